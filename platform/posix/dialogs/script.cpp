// Scripted input (the format is described in posix_dialog_script.h), and
// the script's checks: what "dump" writes and what "expect" compares, read
// from the open dialogs.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manager.h"
#include "posix_dialog_script.h"
#include "text_layout.h"
#include "texts.h"

namespace dialogs {

namespace {

// The single script's state, shared by the functions below. Lines stay as text until
// NextScriptEvent needs them, so a mistake in a later line shows up only when the run gets there.
struct Script {
    // Stays true after the last line has been used; PlatformDialogScript with null clears it.
    bool active = false;
    bool environment_read = false;
    std::vector<std::string> lines;
    // Counts from 0 and already points past the line whose events are in pending.
    size_t next_line = 0;
    std::deque<Event> pending;  // the keys of one "key" or "type" line
    std::string transcript_path;
    int failures = 0;
    int cols = 80;
    int rows = 24;
    // Load leaves the check and its context alone, so they may be set before or after the script.
    PlatformDialogCheckProc check = nullptr;
    void* check_context = nullptr;
};

// Built at the first call, so the exported functions below can be used even while other static
// objects are still being set up.
Script& State() {
    static Script script;
    return script;
}

// Starts a script from its first line with the counters and the screen size reset, so nothing of
// an earlier script leaks into it. The text is copied line by line.
void Load(Script& script, const std::string& text, const char* transcript_path) {
    script.active = true;
    script.lines.clear();
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A file with CR LF line ends would otherwise give words such as "Tab" with a carriage
        // return stuck to them.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        script.lines.push_back(line);
    }
    script.next_line = 0;
    script.pending.clear();
    script.transcript_path = transcript_path ? transcript_path : "";
    script.failures = 0;
    script.cols = 80;
    script.rows = 24;
}

// The first word of text (and text loses it and the blank after it).
std::string Word(std::string& text) {
    // Only blanks separate words. From "12  a b" the word is "12" and " a b" is left: one blank
    // goes, and a second one belongs to the text that follows.
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        text.clear();
        return {};
    }
    size_t end = text.find(' ', start);
    std::string word =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    text = end == std::string::npos ? std::string() : text.substr(end + 1);
    return word;
}

// The whole word must be a decimal number: "12x" fails because the parse stops at the x. A number
// too long for strtol comes back as its limit, which the range test refuses. The value is
// untouched on failure.
bool Number(const std::string& word, int& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    long number = std::strtol(word.c_str(), &end, 10);
    if (*end != '\0' || number < -1000000 || number > 1000000) return false;
    value = int(number);
    return true;
}

bool Is(const std::string& word, const char* name) {
    return strcasecmp(word.c_str(), name) == 0;
}

// Turns one line into events; false when it is not a command.
bool Parse(Script& script, std::string rest, int line) {
    // Word eats what it returns, so rest holds the arguments from here on; that is why the line is
    // passed by value.
    std::string command = Word(rest);
    Event event;
    // The line number travels with the event, so that a failed "expect" can name its line when it
    // is carried out later.
    event.line = line;
    if (Is(command, "key")) {
        event.type = EventType::Key;
        if (!KeyByName(Word(rest), event.key)) return false;
        int count = 1;
        std::string count_word = Word(rest);
        // Without a count the key is pressed once; "key Tab 3" queues three events, and a count of
        // 0 or one that is not a number makes the line invalid.
        if (!count_word.empty() && (!Number(count_word, count) || count < 1)) return false;
        for (int i = 0; i < count; ++i) script.pending.push_back(event);
        return true;
    }
    if (Is(command, "type")) {
        event.type = EventType::Key;
        // Further blanks at the start are typed too. A bare "type" queues nothing, and
        // NextScriptEvent then goes on to the next line.
        for (char ch : rest) {
            // A blank has a key of its own but still carries its character, the same event as
            // NextTerminalEvent makes for it.
            event.key = ch == ' ' ? KeyPress{Key::Space, ' '} : KeyPress{Key::Char, ch};
            script.pending.push_back(event);
        }
        return true;
    }
    if (Is(command, "set")) {
        event.type = EventType::Set;
        if (!Number(Word(rest), event.id)) return false;
        event.text = rest;
    } else if (Is(command, "click")) {
        event.type = EventType::Click;
        if (!Number(Word(rest), event.id)) return false;
    } else if (Is(command, "close")) {
        event.type = EventType::Close;
    } else if (Is(command, "resize")) {
        event.type = EventType::Resize;
        // The two sides of || run in order, so "resize 100 30" gives 100 columns and 30 rows. Both
        // must lie between 1 and 1000.
        if (!Number(Word(rest), event.cols) || !Number(Word(rest), event.rows) || event.cols < 1 ||
            event.rows < 1 || event.cols > 1000 || event.rows > 1000)
            return false;
    } else if (Is(command, "dump") || Is(command, "check")) {
        event.type = Is(command, "dump") ? EventType::Dump : EventType::Check;
        event.text = rest;
    } else if (Is(command, "expect")) {
        event.type = EventType::Expect;
        // Kept as the script spells it, so Expect has to compare it without regard to case as
        // well.
        event.what = Word(rest);
        // The id field does double duty: a control's id for "focus", the number of open dialogs
        // for "depth".
        if (Is(event.what, "focus") || Is(event.what, "depth")) {
            if (!Number(Word(rest), event.id)) return false;
        } else if (Is(event.what, "text")) {
            if (!Number(Word(rest), event.id)) return false;
            event.text = rest;
        } else if (Is(event.what, "dialog") || Is(event.what, "owner")) {
            event.text = Word(rest);
        } else if (Is(event.what, "screen") || Is(event.what, "caption") ||
                   Is(event.what, "stack")) {
            event.text = rest;
        } else {
            // Refusing unknown words here lets Expect treat whatever it does not recognise as
            // "screen".
            return false;
        }
    } else {
        return false;
    }
    // Commands other than "key" and "type", which have returned by now, queue one event.
    script.pending.push_back(event);
    return true;
}

}  // namespace

// A script given by PlatformDialogScript wins over the environment, which is looked at once at
// most. False with error untouched means that there is no script to run; error is written when the
// file cannot be opened.
bool ScriptActive(std::string& error) {
    Script& script = State();
    if (!script.active && !script.environment_read) {
        script.environment_read = true;
        if (const char* path = std::getenv("WINPLAT_DIALOG_SCRIPT"); path && *path) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                error = Format(texts::kScriptUnreadable, path);
                return false;
            }
            std::ostringstream text;
            text << in.rdbuf();
            Load(script, text.str(), std::getenv("WINPLAT_DIALOG_TRANSCRIPT"));
        }
    }
    return script.active;
}

// Gives the queued events first, then parses lines until one queues something. When the lines run
// out, the result is a default Event.
Event NextScriptEvent() {
    Script& script = State();
    while (script.pending.empty() && script.next_line < script.lines.size()) {
        // Blank lines and comments count too, so the number is the one an editor shows.
        int line_number = int(script.next_line) + 1;
        const std::string& line = script.lines[script.next_line++];
        size_t start = line.find_first_not_of(" \t");
        // A '#' starts a comment only as the first character after the indent; "type #" types it.
        if (start == std::string::npos || line[start] == '#') continue;
        // ScriptFailed moves next_line to the end, so this loop stops after the first bad line.
        if (!Parse(script, line.substr(start), line_number))
            ScriptFailed(line_number, Format(texts::kScriptUnknown, line.c_str()));
    }
    if (script.pending.empty()) return Event{};
    Event event = script.pending.front();
    script.pending.pop_front();
    return event;
}

// The first failure ends the script: the queued events are dropped and the remaining lines
// skipped, since later steps would run against a state they do not expect.
void ScriptFailed(int line, const std::string& text) {
    Script& script = State();
    ++script.failures;
    std::fprintf(stderr, "%s\n", Format(texts::kScriptLine, line, text.c_str()).c_str());
    script.pending.clear();
    script.next_line = script.lines.size();
}

void ScriptScreenSize(int& cols, int& rows) {
    cols = State().cols;
    rows = State().rows;
}

void SetScriptScreenSize(int cols, int rows) {
    State().cols = cols;
    State().rows = rows;
}

// Opened to append and closed at each call, so dumps follow one another and are in the file even
// if the process dies later. Without a path the text goes to standard error.
void WriteTranscript(const std::string& text) {
    const std::string& path = State().transcript_path;
    FILE* out = path.empty() ? stderr : std::fopen(path.c_str(), "a");
    if (out == nullptr) return;
    std::fputs(text.c_str(), out);
    if (out != stderr) std::fclose(out);
}

void CallScriptCheck(const std::string& label) {
    // The label points into the caller's string; a check that wants to keep it has to copy it.
    if (State().check) State().check(label.c_str(), State().check_context);
}

// A script that ended while dialogs were open counts as a failure; the
// manager reports it.
void CountScriptFailure() {
    ++State().failures;
}

// --- the checks

namespace {

// Keeps a text with line breaks on one line of the transcript. Since Expect quotes both sides, a
// backslash and an n in a script mean those two characters, not a line break.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char ch : text) {
        if (ch == '\r')
            quoted += "\\r";
        else if (ch == '\n')
            quoted += "\\n";
        else if (ch == '"' || ch == '\\')
            quoted += std::string("\\") + ch;
        else
            quoted += ch;
    }
    return quoted + "\"";
}

// An owner as a script names it: the name of one of our dialogs, "none", or
// "other" for a window that is not ours (a host's).
std::string OwnerName(const Dialog& dialog) {
    // Goes by the raw handle and not by dialog.owner, so that having no owner and having a foreign
    // one can be told apart.
    if (dialog.owner_handle == nullptr) return "none";
    Dialog* owner = DialogFromHandle(dialog.owner_handle);
    return owner ? owner->name : "other";
}

// One open dialog, as "dump" and "expect stack" show it.
std::string StackLine(const Dialog& dialog) {
    // For example: MessageBox "Error" focus 1 owner none type 0x10. Focus 0 means that no control
    // has it.
    std::string line = dialog.name + " " + Quoted(dialog.caption) + " focus " +
                       std::to_string(dialog.focus ? dialog.focus->id : 0) + " owner " +
                       OwnerName(dialog);
    return dialog.details.empty() ? line : line + " " + dialog.details;
}

}  // namespace

// The stack section lists the dialogs from the outermost in, the controls section those of the
// innermost alone. Render's cursor place is not used.
std::string DumpText(const std::string& label) {
    int col = 0;
    int row = 0;
    std::string text = "=== " + label + "\n" + Render(col, row).Lines() + "\n--- stack\n";
    for (Dialog* dialog : M().stack) text += StackLine(*dialog) + "\n";
    text += "--- controls\n";
    if (Dialog* dialog = Innermost())
        for (auto& control : dialog->controls)
            text += std::to_string(control->id) + " " + control->ops->kind + " " +
                    Quoted(control->text) + "\n";
    return text + "---\n";
}

// Each kind of check is brought down to two strings that must match exactly, so one comparison and
// one message at the end serve them all.
void Expect(const Event& event) {
    Dialog* dialog = Innermost();
    std::string expected;
    std::string found;
    if (strcasecmp(event.what.c_str(), "dialog") == 0) {
        expected = event.text;
        // Lets "expect dialog none" pass when nothing is open.
        found = dialog ? dialog->name : "none";
    } else if (strcasecmp(event.what.c_str(), "focus") == 0) {
        expected = std::to_string(event.id);
        found = std::to_string(dialog && dialog->focus ? dialog->focus->id : 0);
    } else if (strcasecmp(event.what.c_str(), "depth") == 0) {
        expected = std::to_string(event.id);
        found = std::to_string(M().stack.size());
    } else if (strcasecmp(event.what.c_str(), "owner") == 0) {
        expected = event.text;
        found = dialog ? OwnerName(*dialog) : "no dialog";
    } else if (strcasecmp(event.what.c_str(), "caption") == 0) {
        expected = Quoted(event.text);
        found = dialog ? Quoted(dialog->caption) : "no dialog";
    } else if (strcasecmp(event.what.c_str(), "stack") == 0) {
        expected = event.text;
        found = dialog ? StackLine(*dialog) : "no dialog";
    } else if (strcasecmp(event.what.c_str(), "text") == 0) {
        expected = Quoted(event.text);
        Control* control = dialog ? FindControl(*dialog, event.id) : nullptr;
        found = control ? Quoted(control->text) : "no control " + std::to_string(event.id);
    } else {  // screen
        int col = 0;
        int row = 0;
        std::string lines = Render(col, row).Lines();
        expected = Quoted(event.text);
        // A search and not a comparison: on a match, found is made equal to expected so that the
        // common test below passes. An empty text is found on any screen.
        found = lines.find(event.text) != std::string::npos ? expected : "a screen without it";
    }
    if (expected != found)
        ScriptFailed(event.line, Format(texts::kScriptExpected, event.what.c_str(),
                                        expected.c_str(), found.c_str()));
}

}  // namespace dialogs

WINPLAT_API void PlatformDialogScript(const char* script, const char* transcript_path) {
    auto& state = dialogs::State();
    state.environment_read = true;  // the call decides from now on
    // Null switches scripting off and clears the failures, while an empty string is a script
    // without lines and leaves it on.
    if (script == nullptr) {
        state.active = false;
        state.lines.clear();
        state.pending.clear();
        state.failures = 0;
        return;
    }
    dialogs::Load(state, script, transcript_path);
}

// The count outlives the end of the script; the next call of PlatformDialogScript resets it.
WINPLAT_API int PlatformDialogScriptFailures(void) {
    return dialogs::State().failures;
}

// The context is handed back as it is, so it must stay valid for as long as the check is set; null
// as the check removes it.
WINPLAT_API void PlatformDialogSetCheck(PlatformDialogCheckProc check, void* context) {
    dialogs::State().check = check;
    dialogs::State().check_context = context;
}
