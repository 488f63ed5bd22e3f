#include "module_state.h"
#include "store.h"
#include "winapi.h"

void GetModuleDirectory(char* buffer) {
    const DWORD length = GetModuleFileNameA(g_module_instance, buffer, kPathBufferSize);
    buffer[kPathBufferSize - 1] = '\0';
    if (length == 0) {
        buffer[0] = '\0';
        return;
    }
    // A name cut by the limit may have lost part of its directory, and
    // cutting it again would name a parent directory. Left whole, its 259
    // characters leave no room for any relative name, so every store path
    // is unusable instead of naming another directory's files.
    if (length >= kPathBufferSize) return;
    CutToDirectory(buffer);
}
