// What the store-file layer shares between its platforms.
#include <atomic>

#include "store_files.h"

namespace {

std::atomic<StoreFileHook> g_hook{nullptr};

}  // namespace

// One name per line; a last line without its line end was being written
// when its writer died, before the file it names was made.
bool ParseNotes(const std::string& text, std::vector<std::string>& notes) {
    notes.clear();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string name = text.substr(start, end - start);
        // A note names a file in the store directory, never a path.
        if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return false;
        notes.push_back(name);
    }
    return true;
}

bool StoreLock::Noted(const std::string& name) const {
    for (const auto& each : notes_)
        if (each == name) return true;
    return false;
}

bool StoreLock::Note(const std::string& name) {
    if (!held_) return false;
    if (Noted(name)) return true;
    notes_.push_back(name);
    return AppendNote(name);
}

bool StoreLock::ClearNotes() {
    if (!held_) return false;
    if (notes_.empty()) return true;
    notes_.clear();
    return TruncateNotes();
}

void SetStoreFileHook(StoreFileHook hook) {
    g_hook.store(hook);
}

bool StoreCallAllowed(StoreCall call, const char* path) {
    StoreFileHook hook = g_hook.load();
    return hook == nullptr || hook(call, path);
}
