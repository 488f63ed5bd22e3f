#include "spool.h"

#include <algorithm>
#include <cstring>

#include "body_memory.h"
#include "files.h"

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;
// Small messages, the most, take a small block; larger ones grow by large
// blocks, so that a body is never moved to a larger one.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kBlock = BodyMemory::kBlock;

}  // namespace

Spool::Spool(const std::string& directory, BodyMemory* memory, std::size_t max_in_memory)
    : directory_(directory), memory_(memory), max_in_memory_(max_in_memory) {}

Spool::~Spool() {
    if (file_ != nullptr) std::fclose(file_);
    GiveBack();
}

void Spool::GiveBack() {
    for (Block& block : blocks_) memory_->GiveBlock(std::move(block.data), block.size);
    blocks_.clear();
    filling_ = 0;
    held_ = 0;
}

void Spool::AddLine(std::string_view line) {
    if (failed_) return;
    bool quote = line.substr(0, 5) == "From ";
    std::size_t add = line.size() + 1 + (quote ? 1 : 0);
    if (file_ == nullptr && !blocks_.empty() && !quote) {
        // The common case, a line that fits where the body is being filled.
        Block& block = blocks_[filling_];
        if (block.size - block.used >= add) {
            char* at = block.data.get() + block.used;
            std::memcpy(at, line.data(), line.size());
            at[line.size()] = '\n';
            block.used += add;
            size_ += add;
            return;
        }
    }
    if (file_ == nullptr && !Hold(add)) Spill();
    if (failed_) return;
    if (quote) Append(">");
    Append(line);
    Append("\n");
    size_ += add;
    if (file_ != nullptr && pending_.size() >= kWriteChunk) WritePending();
}

// Room in memory for more bytes after the body so far, in new blocks that
// the host's body memory gives and the bound allows.
bool Spool::Hold(std::size_t more) {
    std::size_t room = blocks_.empty() ? 0 : blocks_.back().size - blocks_.back().used;
    while (room < more) {
        std::size_t size = blocks_.empty() ? kFirstBlock : kBlock;
        if (memory_ == nullptr || held_ + size > max_in_memory_) return false;
        std::unique_ptr<char[]> data = memory_->TakeBlock(size);
        if (data == nullptr) return false;
        held_ += size;
        blocks_.push_back(Block{std::move(data), size, 0});
        room += size;
    }
    return true;
}

// The body goes on in a file: what memory holds so far is written there
// first and the memory given back.
void Spool::Spill() {
    file_ = files::OpenAnonymous(directory_);
    if (file_ == nullptr) {
        failed_ = true;
        return;
    }
    for (const Block& block : blocks_)
        failed_ |= std::fwrite(block.data.get(), 1, block.used, file_) != block.used;
    GiveBack();
}

void Spool::Append(std::string_view text) {
    if (file_ != nullptr) {
        pending_.append(text);
        return;
    }
    // Hold made the room.
    while (!text.empty()) {
        Block& block = blocks_[filling_];
        if (block.used == block.size) {
            ++filling_;
            continue;
        }
        std::size_t take = std::min(block.size - block.used, text.size());
        std::memcpy(block.data.get() + block.used, text.data(), take);
        block.used += take;
        text.remove_prefix(take);
    }
}

void Spool::WritePending() {
    failed_ |= std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size();
    pending_.clear();
}

bool Spool::WriteTo(std::FILE* into) {
    if (failed_) return false;
    if (file_ != nullptr) return CopyFileTo(into);
    for (const Block& block : blocks_) {
        if (std::fwrite(block.data.get(), 1, block.used, into) != block.used) return false;
    }
    return true;
}

bool Spool::CopyFileTo(std::FILE* into) {
    WritePending();
    if (!ok() || std::fflush(file_) != 0) return false;
    // Inside the system where it can: the body is not read into the
    // process only to be written out again.
    switch (files::AppendInSystem(file_, into, static_cast<long long>(size_))) {
        case files::Copy::kDone:
            return true;
        case files::Copy::kFailed:
            return false;
        case files::Copy::kUnsupported:
            break;
    }
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    char chunk[kCopyChunk];
    std::size_t copied = 0;
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, file_);
        if (got > 0 && std::fwrite(chunk, 1, got, into) != got) return false;
        copied += got;
        if (got < sizeof chunk) break;
    }
    return std::ferror(file_) == 0 && copied == size_;
}
