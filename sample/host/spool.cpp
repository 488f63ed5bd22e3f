#include "spool.h"

#include "files.h"

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;

}  // namespace

Spool::Spool(const std::string& directory) : file_(files::OpenAnonymous(directory)) {}

Spool::~Spool() {
    if (file_ != nullptr) std::fclose(file_);
}

void Spool::AddLine(const std::string& line) {
    if (!ok()) return;
    bool quote = line.compare(0, 5, "From ") == 0;
    if (quote) pending_ += '>';
    pending_ += line;
    pending_ += '\n';
    size_ += line.size() + 1 + (quote ? 1 : 0);
    if (pending_.size() >= kWriteChunk) WritePending();
}

void Spool::WritePending() {
    failed_ |= std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size();
    pending_.clear();
}

bool Spool::CopyTo(std::FILE* into) {
    if (ok()) WritePending();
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
