/*
 * Checks what the script expects of the open dialogs and prints a window with its controls. Expect
 * picks an entry from kExpectations by the step's second word, refuses it if it needs a dialog and
 * none is open, and otherwise hands the line to that entry's check. Most checks pair a condition
 * with a function that words what is there now, and let ExpectWithin poll the first and report the
 * second. The commands and hook events come from lists that another thread fills under g_mutex,
 * and looking at them empties them, so the order of steps in a script matters.
 */
#include "checks.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "known_dialogs.h"
#include "windows_seen.h"

namespace driver {

// The frame is printed in screen coordinates, but the controls in the dialog's client coordinates,
// so their numbers stay the same wherever the dialog stands. Only direct children are listed, in
// z-order.
void Dump(HWND dialog) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    std::printf(
        "  window %s style 0x%08lX ex 0x%08lX at (%ld, %ld) %ld x %ld caption %s focus %s\n",
        ClassOf(dialog).c_str(), static_cast<unsigned long>(GetWindowLongA(dialog, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongA(dialog, GWL_EXSTYLE)), frame.left, frame.top,
        frame.right - frame.left, frame.bottom - frame.top, Quote(TextOf(dialog)).c_str(),
        FocusName(dialog).c_str());
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        GetWindowRect(child, &rect);
        // Converting two points treats the RECT as its top left and bottom right corners. With the
        // client area starting at (100, 80) on the screen, a control at (110, 100) is printed at
        // (10, 20).
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        std::printf("  %d %s style 0x%08lX at (%ld, %ld) %ld x %ld %s\n", GetDlgCtrlID(child),
                    ClassOf(child).c_str(),
                    static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)), rect.left,
                    rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    Quote(TextOf(child)).c_str());
    }
}

namespace {

// one or more X in a row.
bool CommandsMatch(const std::vector<std::string>& want, const std::vector<std::string>& seen) {
    // `at` counts the seen commands already accounted for. Wanting "1 101/256+" with "1 101/256
    // 101/256" seen, it goes to 1 for the first item, then to 2 and on to 3 for the repeated one,
    // which is the whole list, so they match.
    size_t at = 0;
    for (const std::string& item : want) {
        // A lone "+" is taken literally, since there would be no id left in front of it.
        bool repeated = item.size() > 1 && item.back() == '+';
        std::string id = repeated ? item.substr(0, item.size() - 1) : item;
        if (at >= seen.size() || seen[at] != id) return false;
        ++at;
        while (repeated && at < seen.size() && seen[at] == id) ++at;
    }
    // Commands left over at the end are a mismatch too, so a script has to name everything that
    // arrived.
    return at == seen.size();
}

// Waits for `holds` (bounded); on failure `error` says what was seen.
template <typename Holds, typename Seen>
bool ExpectWithin(Holds holds, Seen seen, const std::string& want, std::string* error) {
    // `seen` is called only after the wait has run out, so the message tells the state at that
    // later moment, not the one that the last poll judged.
    if (WaitFor(holds)) return true;
    *error = "wanted " + want + ", found " + seen();
    return false;
}

// The name is compared exactly, case included, unlike the word "dialog" before it.
bool ExpectDialog(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    const std::string& name = line.words[2];
    auto innermost = [] {
        std::vector<StackEntry> stack = Stack();
        return stack.empty() ? std::string("none") : stack.back().name;
    };
    bool ok = ExpectWithin(
        [&] {
            // The stack is read afresh at each poll, because dialogs open and close on their own
            // thread while this one waits. A window that exists but is not yet visible does not
            // count, so the next step does not act on a half-built dialog.
            std::vector<StackEntry> stack = Stack();
            if (name == "none") return stack.empty();
            return !stack.empty() && stack.back().name == name &&
                   IsWindowVisible(stack.back().window);
        },
        innermost, name, error);
    // A message box is known only by the general name "MessageBox", so its caption and text go to
    // the output to tell which one it was. 0xFFFF is the id of the static control that holds a
    // message box's text.
    if (ok && name == "MessageBox") {
        std::printf("  message box %s: %s\n", Quote(TextOf(Innermost())).c_str(),
                    Quote(TextOf(GetDlgItem(Innermost(), 0xFFFF))).c_str());
    }
    Settle();
    return ok;
}

// The focused control's id of the innermost window; 0 for none (or the
// window itself), as the POSIX dialogs say it.
std::string FocusId() {
    std::string focus = FocusName(Innermost());
    return focus == "none" || focus == "dialog" ? "0" : focus;
}

// Ids are compared as text: "101" matches control 101, while "0101" does not.
bool ExpectFocus(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    return ExpectWithin([&] { return FocusId() == line.words[2]; }, FocusId, line.words[2], error);
}

bool ExpectText(const Line& line, std::string* error) {
    if (line.words.size() < 3) return false;
    // Three words are skipped, "expect text ID", and the remainder is kept with its inner blanks.
    // An absent remainder gives an empty text, which matches an empty control.
    std::string want = RestAfter(line.text, 3);
    auto seen = [&] {
        HWND control = GetDlgItem(Innermost(), std::atoi(line.words[2].c_str()));
        // The answer for a missing control has no quotes around it, so it can never equal the
        // quoted text that is wanted, not even an empty one.
        return control ? Quote(TextOf(control)) : "no control " + line.words[2];
    };
    return ExpectWithin([&] { return seen() == Quote(want); }, seen, Quote(want), error);
}

bool ExpectCaption(const Line& line, std::string* error) {
    std::string want = RestAfter(line.text, 2);
    auto seen = [] { return Quote(TextOf(Innermost())); };
    return ExpectWithin([&] { return seen() == Quote(want); }, seen, Quote(want), error);
}

bool ExpectDepth(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    auto seen = [] { return std::to_string(Stack().size()); };
    return ExpectWithin([&] { return seen() == line.words[2]; }, seen, line.words[2], error);
}

// The innermost window's owner: a dialog's name, "none" or "other" (a
// window that is not one of the dialogs, such as the host's).
std::string OwnerName() {
    HWND owner = GetWindow(Innermost(), GW_OWNER);
    if (!owner) return "none";
    // FindKnown needs the lock, and its result points into g_dialogs, so the name is copied into
    // the return value while the lock is still held.
    std::lock_guard<std::mutex> lock(g_mutex);
    const KnownDialog* known = FindKnown(owner);
    return known ? known->name : "other";
}

bool ExpectOwner(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    return ExpectWithin([&] { return OwnerName() == line.words[2]; }, OwnerName, line.words[2],
                        error);
}

// Some window on the screen, of this process or another (the help viewer),
// shows TEXT in its caption or in one of its controls.
bool ExpectScreen(const Line& line, std::string* error) {
    std::string want = RestAfter(line.text, 2);
    std::string seen;
    // Collects the windows anew at each poll: those ForeignWindows returns, then the ones on the
    // dialogs' stack, each of these as its caption followed by its children's texts on lines of
    // their own. The search is for a substring, case included, so a wanted text with \n in it can
    // span a caption and the control after it.
    auto shows = [&] {
        std::vector<ForeignWindow> windows = ForeignWindows();
        for (const StackEntry& entry : Stack()) {
            ForeignWindow own{entry.window, TextOf(entry.window)};
            for (HWND child = GetWindow(entry.window, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT))
                own.texts += "\n" + TextOf(child);
            windows.push_back(own);
        }
        for (const ForeignWindow& window : windows) {
            if (window.texts.find(want) != std::string::npos) {
                // Kept for the output after the wait, when the window itself may have changed or
                // gone.
                seen = window.texts;
                return true;
            }
        }
        return false;
    };
    if (!ExpectWithin(
            shows, [] { return std::string("no window showing it"); }, Quote(want), error))
        return false;
    std::printf("  shown by %s\n", Quote(seen).c_str());
    return true;
}

bool ExpectOpen(const Line& line, std::string* error) {
    std::string want;
    // Joins the names with single blanks, so extra blanks in the script line make no difference.
    // With no names at all, the wanted text becomes "(none)".
    for (size_t i = 2; i < line.words.size(); ++i) want += (i > 2 ? " " : "") + line.words[i];
    if (want.empty()) want = "(none)";
    return ExpectWithin([&] { return StackText() == want; }, StackText, want, error);
}

// Whether the dialogs' thread is in a menu's loop (the system menu).
std::string MenuState() {
    GUITHREADINFO info = {};
    // GetGUIThreadInfo fails unless cbSize is set beforehand. As the structure starts zeroed, a
    // failed call reads as "none".
    info.cbSize = sizeof info;
    GetGUIThreadInfo(g_ui_thread, &info);
    return (info.flags & GUI_INMENUMODE) ? "open" : "none";
}

bool ExpectMenu(const Line& line, std::string* error) {
    // "expect menu" with no further word means "open".
    std::string want = line.words.size() == 3 ? line.words[2] : "open";
    return ExpectWithin([&] { return MenuState() == want; }, MenuState, want, error);
}

// Waits (bounded) for the commands still on their way: one that another
// process's window causes (the focus coming back when it closes) may come
// after the step before has settled.
bool ExpectCommands(const Line& line, std::string* error) {
    const std::vector<std::string> want(line.words.begin() + 2, line.words.end());
    // Each poll moves the new commands from g_commands to the end of `got`, so they add up over
    // the wait. Wanting "1 2", a first poll that finds only "1" fails, and a later one that brings
    // "2" succeeds. What was taken is gone from g_commands even when the check fails.
    std::vector<std::string> got;
    auto arrived = [&] {
        std::lock_guard<std::mutex> lock(g_mutex);
        got.insert(got.end(), g_commands.begin(), g_commands.end());
        g_commands.clear();
        return CommandsMatch(want, got);
    };
    // With no ids given, this succeeds at the first poll that finds nothing, and a command that
    // comes afterwards is left for the next look.
    if (WaitFor(arrived)) return true;
    std::string seen;
    for (const std::string& id : got) seen += (seen.empty() ? "" : " ") + id;
    *error = "commands were: " + (seen.empty() ? std::string("(none)") : seen);
    return false;
}

// Compares once, without waiting, and the whole list must be equal in order and count. The events
// are cleared whether or not they match, so the next check starts from an empty list.
bool ExpectHooks(const Line& line, std::string* error) {
    std::string want, seen;
    for (size_t i = 2; i < line.words.size(); ++i) want += (i > 2 ? " " : "") + line.words[i];
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string& event : g_hook_events) seen += (seen.empty() ? "" : " ") + event;
        g_hook_events.clear();
    }
    if (seen != want) {
        *error = "hooks saw: " + (seen.empty() ? std::string("(none)") : seen);
        return false;
    }
    return true;
}

// Reads the selection once. START and END are character positions with END just past the last
// selected one, so "0 3" is the first three characters and two equal numbers are a bare caret.
bool ExpectSelection(const Line& line, std::string* error) {
    if (line.words.size() != 5) return false;
    HWND control = ControlOf(line.dialog, line.words[2], error);
    if (!control) return false;
    DWORD start = 0, end = 0;
    // The positions are fetched through the pointers because the message's return value has only
    // 16 bits for each.
    SendMessageA(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    std::string seen = std::to_string(start) + " " + std::to_string(end);
    if (seen != line.words[3] + " " + line.words[4]) {
        *error = "selection is " + seen;
        return false;
    }
    return true;
}

// Measures the text, and the text with its last character doubled, against the edit's formatting
// rectangle. In a field 100 wide, a text of 98 that grows to 103 passes; one of 90 that grows to
// 95 fails, as there is still room, and so does one that is already 101 wide. An empty text fails
// because it has no last character to repeat.
bool ExpectFull(const Line& line, std::string* error) {
    if (line.words.size() != 3) return false;
    HWND control = ControlOf(line.dialog, line.words[2], error);
    if (!control) return false;
    std::string text = TextOf(control);
    RECT format = {};
    SendMessageA(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(control);
    // A fresh device context has the system's default font, so without the control's own font
    // selected the widths would be those of other letters. The old font goes back before the
    // context is released.
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE size = {}, more = {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    std::string longer = text + (text.empty() ? std::string() : text.substr(text.size() - 1));
    GetTextExtentPoint32A(dc, longer.c_str(), static_cast<int>(longer.size()), &more);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    long room = format.right - format.left;
    if (text.empty() || size.cx > room || more.cx <= room) {
        *error = "text " + Quote(text) + " is " + std::to_string(size.cx) +
                 " wide, one more character " + std::to_string(more.cx) + ", the field " +
                 std::to_string(room);
        return false;
    }
    std::printf("  %zu characters, %ld of %ld wide\n", text.size(), size.cx, room);
    return true;
}

struct Expectation {
    const char* what;
    bool needs_dialog;
    StepFn check;
};

// What "expect" looks at. The first seven are the POSIX dialogs' own; the
// rest read what only real Win32 windows have. Each waits (bounded) for
// its condition, except those that take what was seen since the last look.
constexpr Expectation kExpectations[] = {
    {.what = "dialog", .needs_dialog = false, .check = ExpectDialog},
    {.what = "focus", .needs_dialog = true, .check = ExpectFocus},
    {.what = "text", .needs_dialog = true, .check = ExpectText},
    {.what = "caption", .needs_dialog = true, .check = ExpectCaption},
    {.what = "depth", .needs_dialog = false, .check = ExpectDepth},
    {.what = "owner", .needs_dialog = true, .check = ExpectOwner},
    {.what = "screen", .needs_dialog = false, .check = ExpectScreen},
    {.what = "open", .needs_dialog = false, .check = ExpectOpen},
    {.what = "menu", .needs_dialog = false, .check = ExpectMenu},
    {.what = "commands", .needs_dialog = false, .check = ExpectCommands},
    {.what = "hooks", .needs_dialog = false, .check = ExpectHooks},
    {.what = "selection", .needs_dialog = true, .check = ExpectSelection},
    {.what = "full", .needs_dialog = true, .check = ExpectFull},
};

}  // namespace

// False with `error` left untouched means that the line itself is malformed: too few words, an
// unknown WHAT, or a wrong number of arguments. The caller words that case, so a check that did
// read its line has to set `error` when it fails.
bool Expect(const Line& line, std::string* error) {
    if (line.words.size() < 2) return false;
    for (const Expectation& expectation : kExpectations) {
        if (!Is(line.words[1], expectation.what)) continue;
        if (expectation.needs_dialog && !line.dialog) {
            *error = "no dialog is open";
            return false;
        }
        return expectation.check(line, error);
    }
    return false;
}

}  // namespace driver
