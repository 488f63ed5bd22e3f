/*
 * Gives dialogs a name and records the commands they receive. RouteDialogImport makes a module's
 * DialogBoxParamA calls arrive at NamedDialogBox, which notes the template name and procedure and
 * starts the real dialog with RoutingProcedure in between. The window does not exist yet at that
 * point, so its first message is what ties the handle to the noted name. From then until
 * WM_NCDESTROY, each message is looked up in g_dialogs and forwarded.
 */
#include "known_dialogs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace driver {

std::mutex g_mutex;
std::vector<KnownDialog> g_dialogs;
std::vector<std::string> g_commands;
std::vector<std::string> g_hook_events;
DWORD g_ui_thread = 0;

namespace {

std::string g_pending_name;  // the template being created on the main thread
DLGPROC g_pending_procedure = nullptr;

using DialogBoxParamAFn = INT_PTR(WINAPI*)(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM);
DialogBoxParamAFn g_real_dialog_box = DialogBoxParamA;

}  // namespace

// The pointer is into the vector, so adding or removing a dialog can invalidate it; it must not be
// kept after g_mutex is released.
const KnownDialog* FindKnown(HWND window) {
    for (const KnownDialog& dialog : g_dialogs) {
        if (dialog.window == window) return &dialog;
    }
    return nullptr;
}

namespace {

// Every message of a named dialog passes here on its way to its procedure.
INT_PTR CALLBACK RoutingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DLGPROC procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const KnownDialog* known = FindKnown(window);
        if (!known) {
            // A window's first message claims the pending name and procedure.
            g_dialogs.push_back({window, g_pending_name, g_pending_procedure});
            known = &g_dialogs.back();
        }
        procedure = known->procedure;
        // EN_CHANGE and EN_UPDATE, which every edit sends for every change,
        // would drown what a script checks.
        if (message == WM_COMMAND && HIWORD(wparam) != EN_CHANGE && HIWORD(wparam) != EN_UPDATE) {
            // A click on button 1 is recorded as "1", and control 101 getting the focus as
            // "101/256".
            g_commands.push_back(HIWORD(wparam) == 0 ? std::to_string(LOWORD(wparam))
                                                     : std::to_string(LOWORD(wparam)) + "/" +
                                                           std::to_string(HIWORD(wparam)));
        }
    }
    // Called without the lock, because the procedure may open another dialog, and NamedDialogBox
    // and the nested messages take the same non-recursive mutex.
    INT_PTR result = procedure ? procedure(window, message, wparam, lparam) : 0;
    // This is the last message a window gets. Forgetting the dialog any sooner would make the next
    // message register it again under whatever name is pending.
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_dialogs.erase(std::remove_if(g_dialogs.begin(), g_dialogs.end(),
                                       [&](const KnownDialog& d) { return d.window == window; }),
                        g_dialogs.end());
    }
    return result;
}

}  // namespace

INT_PTR WINAPI NamedDialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure,
                              LPARAM param) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A template may be given by number instead of by string, and such a value must not be
        // read as a pointer: number 100 becomes "#100".
        g_pending_name = IS_INTRESOURCE(name)
                             ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                             : std::string(name);
        g_pending_procedure = procedure;
    }
    // Returns only when the dialog has ended, so the lock is released before it.
    return g_real_dialog_box(instance, name, owner, RoutingProcedure, param);
}

// Walks the import table of the loaded module and replaces the matching address. Only calls made
// through that table are redirected. False means that no entry matched.
bool RouteDialogImport(HMODULE module) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;
    auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    FARPROC target = GetProcAddress(GetModuleHandleA("user32.dll"), "DialogBoxParamA");
    bool routed = false;
    for (; import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<char*>(base + import->Name), "user32.dll") != 0) continue;
        auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; thunk->u1.Function != 0; ++thunk) {
            // The loader has already put the real addresses in this table, so the entry is found
            // by address, not by name.
            if (reinterpret_cast<FARPROC>(thunk->u1.Function) != target) continue;
            DWORD old_protection = 0;
            // The table's pages may be read-only, so they are made writable for the one store and
            // then get their old protection back.
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE,
                           &old_protection);
            thunk->u1.Function = reinterpret_cast<uintptr_t>(&NamedDialogBox);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old_protection,
                           &old_protection);
            routed = true;
        }
    }
    return routed;
}

}  // namespace driver
