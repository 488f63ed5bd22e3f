// Where the dialogs' input comes from: the terminal or a script. Both give
// the dialog loop the same events.
#pragma once

#include <string>

#include "keys.h"

namespace dialogs {

enum class EventType {
    Key,
    Set,  // script: give an edit the focus and type its new text
    Resize,
    Click,   // a button command, as a posted BN_CLICKED
    Close,   // the close box
    Dump,    // script: write the screen and stack to the transcript
    Check,   // script: call the test's callback
    Expect,  // script: compare what is open with what the script expects
    End,     // no more input: every open dialog ends with -1
};

struct Event {
    EventType type = EventType::End;
    KeyPress key;
    int id = 0;    // Click, Set; Expect focus, text
    int cols = 0;  // Resize
    int rows = 0;
    std::string what;  // Expect: dialog, focus, text, screen, depth
    std::string text;  // Dump, Check: the label; Set: the text; Expect: the value
    int line = 0;      // the script line, for messages
};

// --- the script (script.cpp)

// Whether scripted input is in use now (set by the call, or found in the
// environment at the first dialog; false and error set when the script file
// named there cannot be read).
bool ScriptActive(std::string& error);
// The next event of the script; End when it has none left.
Event NextScriptEvent();
// A failure: counted, reported on standard error, the rest dropped.
void ScriptFailed(int line, const std::string& text);
// The scripted screen's size.
void ScriptScreenSize(int& cols, int& rows);
void SetScriptScreenSize(int cols, int rows);
// Appends to the transcript (standard error when none was named).
void WriteTranscript(const std::string& text);
// Calls the test's check callback, if any.
void CallScriptCheck(const std::string& label);
// Counts a failure the manager found (a script that ended too early).
void CountScriptFailure();

}  // namespace dialogs
