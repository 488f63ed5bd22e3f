// What every page shares: running a page through the host, the caption,
// host texts, the path-filled texts and help.
#include <cstring>

#include "hostbase.h"
#include "module_state.h"
#include "profile_value.h"
#include "seclayer.h"
#include "store.h"
#include "string_ids.h"
#include "texts.h"
#include "wizard.h"

namespace wizard {

namespace {

// Appends text to the zero-terminated buffer of the given size, cutting it
// where the buffer ends.
void Append(char* buffer, std::size_t size, const char* text) {
    std::size_t used = std::strlen(buffer);
    // One byte is held back for the terminator: with a size of 500 and 490 characters used, 9 more
    // fit. The buffer must already hold a terminated text shorter than size, or this unsigned
    // subtraction wraps.
    std::size_t room = size - 1 - used;
    std::size_t count = std::strlen(text);
    if (count > room) count = room;
    std::memcpy(buffer + used, text, count);
    buffer[used + count] = '\0';
}

}  // namespace

void RunPage(const char* template_name, HWND owner, DLGPROC procedure) {
    (void)QPDialogBoxParam(g_module_instance, template_name, owner, procedure, 0);
}

void SetInterfaceCaption(HWND dialog) {
    // The name buffer holds any text of limit 150.
    char name[string_ids::kShortLimit] = "";
    DWORD status1 = 0;
    DWORD status2 = 0;
    QPICheckInterfaceStatus(name, &status1, &status2);
    char caption[kCaptionSize] = "";
    // Append writes at the current end, so the order of these four calls is the order of the
    // caption; a name that fills the buffer pushes out the later parts.
    Append(caption, sizeof caption, name);
    Append(caption, sizeof caption, texts::kCaptionOpen);
    Append(caption, sizeof caption, texts::kCaptionVersion);
    Append(caption, sizeof caption, texts::kCaptionClose);
    SetWindowTextA(dialog, caption);
}

void SetHostText(HWND dialog, int item, int string_id, int limit) {
    SetDlgItemTextA(dialog, item, GetString(string_id, limit));
}

void FillPathFormat(const char* format, const char* path, char* out) {
    std::size_t used = 0;
    const std::size_t room = kFilledTextSize - 1;
    bool path_used = false;
    // For example, "50%% in %s, %s" with the path C:\a gives "50% in C:\a, %s".
    for (const char* p = format; *p != '\0' && used < room; ++p) {
        // Tested before "%s", so that "%%s" comes out as a literal "%s" and leaves the path for a
        // later one. At the end of the format p[1] is just the terminator.
        if (p[0] == '%' && p[1] == '%') {
            out[used++] = '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !path_used) {
            // The path is copied, not scanned, so a percent sign inside it stands as it is.
            for (const char* q = path; *q != '\0' && used < room; ++q) out[used++] = *q;
            path_used = true;
            ++p;
        } else {
            out[used++] = *p;
        }
    }
    out[used] = '\0';
}

void HelpFilePath(char* buffer) {
    PathBuffer path{};
    if (!StorePath(StoreFile::Help, path)) path.text[0] = '\0';
    // Copies the whole array, not just the string: however short the path, buffer needs room for
    // sizeof path.text bytes.
    std::memcpy(buffer, path.text, sizeof path.text);
}

void OpenHelp(HWND owner, UINT command, uintptr_t data) {
    char file[kPathBufferSize];
    HelpFilePath(file);
    WinHelpA(owner, file, command, data);
}

bool ReadsBackEmpty(const char* text) {
    // Asks the profile's own reading rule instead of looking for blanks here, so that
    // GenerateFromPage refuses a host name by the same rule.
    return ProfileValueAsRead(text).empty();
}

}  // namespace wizard
