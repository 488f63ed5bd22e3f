/*
 * Makes the host's log calls leave kLogCallsCode as the thread's last error, while each line still
 * goes through hostbase. On Win32, PatchImport rewrites the module's import slots so that its
 * calls land in the Tapped wrappers, which forward through the saved addresses. Elsewhere the
 * program defines the two functions itself and finds hostbase's with dlsym, so TapHostLogs has
 * nothing to patch. On both routes the forwarding call comes first and SetLastError last, so the
 * code hostbase leaves is overwritten.
 */
#include "log_tap.h"

#include "hostbase.h"

#ifdef _WIN32
#include <cstring>
#else
#include <dlfcn.h>
#endif

namespace connection_testing {
namespace {

using LogFn = int(WINAPI*)(int, const char*);

#ifdef _WIN32
// One saved address per function for the whole process. PatchImport fills it before it redirects
// the slot, so the wrapper has a target from its first call.
LogFn g_write_log = nullptr;
LogFn g_write_debug_log = nullptr;

int WINAPI TappedWriteLog(int channel, const char* line) {
    const int result = g_write_log(channel, line);
    SetLastError(kLogCallsCode);
    return result;
}

int WINAPI TappedWriteDebugLog(int channel, const char* line) {
    const int result = g_write_debug_log(channel, line);
    SetLastError(kLogCallsCode);
    return result;
}

// Points the module's import of hostbase.dll!name at replacement; the
// import's address before is kept in original. False when there is none.
bool PatchImport(HMODULE module, const char* name, LogFn replacement, LogFn* original) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "hostbase.dll") != 0)
            continue;
        // The loader replaces FirstThunk's entries with function addresses, while
        // OriginalFirstThunk keeps the names. The two arrays run in parallel, so both pointers
        // advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &protection))
                return false;
            // A second tap of the same module finds the replacement already in the slot. Saving
            // that as the original would make the wrapper call itself without end.
            if (reinterpret_cast<LogFn>(slots->u1.Function) != replacement)
                *original = reinterpret_cast<LogFn>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}
#endif

}  // namespace

#ifdef _WIN32
bool TapHostLogs(HMODULE module) {
    return PatchImport(module, "WriteLog", TappedWriteLog, &g_write_log) &&
           PatchImport(module, "WriteDebugLog", TappedWriteDebugLog, &g_write_debug_log);
}
#else
bool TapHostLogs(HMODULE) {
    return true;
}
#endif

}  // namespace connection_testing

#ifndef _WIN32
// Defined in this program, these come before hostbase's in every lookup,
// the modules' included.
namespace {

using LogFn = int (*)(int, const char*);

LogFn Next(const char* name) {
    // RTLD_NEXT starts the search after this program, so it passes over the definitions below;
    // finding those again would recurse.
    return reinterpret_cast<LogFn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

HOSTBASE_API int WINAPI WriteLog(int channel, const char* line) {
    static const LogFn next = Next("WriteLog");
    const int result = next(channel, line);
    SetLastError(connection_testing::kLogCallsCode);
    return result;
}

HOSTBASE_API int WINAPI WriteDebugLog(int channel, const char* line) {
    static const LogFn next = Next("WriteDebugLog");
    const int result = next(channel, line);
    SetLastError(connection_testing::kLogCallsCode);
    return result;
}
#endif
