/*
 * Draws canvases on the terminal through ncurses and turns its input into the same events that a
 * script gives. OpenTerminal checks the terminal and sets its modes, and drawing, measuring and
 * reading need it to have succeeded. CloseTerminal then puts the terminal back as it was. The one
 * piece of state kept here is the ncurses screen, which is null while the terminal is closed.
 */
#include "terminal.h"

#include <curses.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "text_layout.h"
#include "texts.h"

namespace dialogs {

namespace {

SCREEN* screen = nullptr;

// A terminal type we can draw on: known, and able to place the cursor.
bool UsableTerminalType(std::string& reason) {
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') {
        reason = texts::kNoTermType;
        return false;
    }
    int error = 0;
    bool usable = false;
    // With a place for the error, setupterm returns on failure; without one it would print a
    // message and end the program.
    if (setupterm(type, STDOUT_FILENO, &error) == OK) {
        const char* move = tigetstr("cup");
        // tigetstr gives null for a capability the terminal lacks and -1 for a name that is not a
        // string capability.
        usable = move != nullptr && move != reinterpret_cast<char*>(-1);
        // Frees the description loaded for this test; newterm loads its own.
        del_curterm(cur_term);
    }
    if (!usable) reason = Format(texts::kUnusableTerm, type);
    return usable;
}

Event KeyEvent(Key key, char ch = 0) {
    Event event;
    event.type = EventType::Key;
    event.key = KeyPress{key, ch};
    return event;
}

}  // namespace

bool TerminalUsable(std::string& reason) {
    if (!isatty(STDIN_FILENO)) {
        reason = texts::kStdinNotTerminal;
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        reason = texts::kStdoutNotTerminal;
        return false;
    }
    return UsableTerminalType(reason);
}

bool OpenTerminal(std::string& reason) {
    if (!TerminalUsable(reason)) return false;
    // Comes before newterm because ncurses encodes characters beyond ASCII by the locale in force.
    std::setlocale(LC_CTYPE, "");
    // Unlike initscr, newterm returns null on failure instead of ending the program, so the reason
    // can be passed on. The null type means TERM.
    screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        reason = texts::kTerminalFailed;
        return false;
    }
    set_term(screen);
    // Keys now arrive one by one and without echo, and keypad makes single codes of the sequences
    // that arrows and function keys send.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // An Escape is held back this many milliseconds to see whether a sequence follows. The ncurses
    // default of a second would make the key feel dead.
    set_escdelay(25);
    return true;
}

void CloseTerminal() {
    // Makes a second call, or one without an open terminal, harmless.
    if (screen == nullptr) return;
    endwin();
    delscreen(screen);
    screen = nullptr;
}

void TerminalSize(int& cols, int& rows) {
    // getmaxyx is a macro that assigns to its arguments, rows first.
    getmaxyx(stdscr, rows, cols);
}

void ShowOnTerminal(const Canvas& canvas, int col, int row) {
    for (int y = 0; y < canvas.rows(); ++y) {
        for (int x = 0; x < canvas.cols(); ++x) {
            const Cell& cell = canvas.At(x, y);
            attr_t attributes = A_NORMAL;
            if (cell.attributes & kReverse) attributes |= A_REVERSE;
            if (cell.attributes & kBold) attributes |= A_BOLD;
            if (cell.attributes & kUnderline) attributes |= A_UNDERLINE;
            // Texts are 8-bit ANSI; shown as Latin-1, whatever the locale.
            wchar_t text[2] = {wchar_t(static_cast<unsigned char>(cell.ch)), L'\0'};
            cchar_t shown;
            // The cast through unsigned char above keeps 0xE9 at 233 where char is signed. The 0
            // is the default colour pair.
            setcchar(&shown, text, attributes, 0, nullptr);
            mvadd_wch(y, x, &shown);
        }
    }
    // Placed after the cells, since writing them moves the cursor too. A place outside the canvas
    // hides it, like a negative one.
    if (col >= 0 && row >= 0 && col < canvas.cols() && row < canvas.rows()) {
        curs_set(1);
        move(row, col);
    } else {
        curs_set(0);
    }
    refresh();
}

// Waits until there is something to report; keys without a meaning here are skipped. A default
// Event means that the input is gone.
Event NextTerminalEvent() {
    int errors = 0;
    for (;;) {
        wint_t ch = 0;
        int kind = get_wch(&ch);
        if (kind == ERR) {
            // A signal also interrupts the wait; only an input that has hung
            // up or broken never gives a key again.
            pollfd input{STDIN_FILENO, POLLIN, 0};
            bool gone = poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL));
            // Three failures in a row on a dead input end the wait, which would otherwise spin
            // forever.
            if (gone && ++errors >= 3) return Event{};
            if (!gone) errors = 0;
            continue;
        }
        errors = 0;
        // The kind must be tested before the value, because the two ranges overlap: KEY_LEFT is
        // 260, and so is the character U+0104.
        if (kind == KEY_CODE_YES) {
            switch (ch) {
                case KEY_RESIZE: {
                    Event event;
                    event.type = EventType::Resize;
                    // ncurses has already resized its window when it gives this code, so the size
                    // read is the new one.
                    TerminalSize(event.cols, event.rows);
                    return event;
                }
                case KEY_BTAB:
                    return KeyEvent(Key::BackTab);
                case KEY_ENTER:
                    return KeyEvent(Key::Enter);
                case KEY_LEFT:
                    return KeyEvent(Key::Left);
                case KEY_RIGHT:
                    return KeyEvent(Key::Right);
                case KEY_UP:
                    return KeyEvent(Key::Up);
                case KEY_DOWN:
                    return KeyEvent(Key::Down);
                case KEY_HOME:
                    return KeyEvent(Key::Home);
                case KEY_END:
                    return KeyEvent(Key::End);
                case KEY_PPAGE:
                    return KeyEvent(Key::PageUp);
                case KEY_NPAGE:
                    return KeyEvent(Key::PageDown);
                case KEY_BACKSPACE:
                    return KeyEvent(Key::Backspace);
                case KEY_DC:
                    return KeyEvent(Key::Delete);
                default:
                    // Relies on F1 to F12 being consecutive in Key as they are in ncurses:
                    // KEY_F(3) is two past KEY_F(1) and becomes F1 + 2.
                    if (ch >= KEY_F(1) && ch <= KEY_F(12))
                        return KeyEvent(Key(int(Key::F1) + int(ch - KEY_F(1))));
                    continue;
            }
        }
        switch (ch) {
            case '\t':
                return KeyEvent(Key::Tab);
            case '\r':
            case '\n':
                return KeyEvent(Key::Enter);
            case 27:
                return KeyEvent(Key::Escape);
            // Terminals differ in what Backspace sends, 127 or 8, and it may come as KEY_BACKSPACE
            // above.
            case 127:
            case 8:
                return KeyEvent(Key::Backspace);
            case ' ':
                return KeyEvent(Key::Space, ' ');
            default:
                // Printable characters of the 8-bit (Latin-1) range only.
                if ((ch > 0x20 && ch < 0x7f) || (ch >= 0xa0 && ch <= 0xff))
                    return KeyEvent(Key::Char, char(ch));
                // A character such as U+20AC does not fit the 8-bit texts, so it is passed over
                // and the wait goes on.
                continue;
        }
    }
}

}  // namespace dialogs
