// What the store-file layer shares between its platforms.
#include <atomic>

#include "store_files.h"

namespace {

std::atomic<StoreFileHook> g_hook{nullptr};

}  // namespace

void SetStoreFileHook(StoreFileHook hook) {
    g_hook.store(hook);
}

bool StoreCallAllowed(StoreCall call, const char* path) {
    StoreFileHook hook = g_hook.load();
    return hook == nullptr || hook(call, path);
}
