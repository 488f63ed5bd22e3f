// The terminal dialog manager through scripted input: the Win32 dialog
// rules the wizard relies on, on the wizard's six templates (in a fresh copy
// of the real module) and a few of our own (in a test module).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostbase.h"
#include "test_support.h"
#include "winapi.h"

namespace {

using testing_support::HostDir;
using testing_support::ModuleCopy;
using testing_support::ProgramDirectory;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs modal dialogs, message boxes and a help viewer from text scripts and checks results, focus,
// notifications and screen text. Run installs the script first, because DialogBoxParamA returns
// only when the dialog has ended. While it is open, TestProcedure logs what it receives through
// the global procedure pointer, and a script's check line reaches on_check, where a test can look
// at live windows. Tests that start a dialog, box or viewer without Run install the script
// themselves. The callbacks share file-level pointers, so one test at a time can use them; SetUp
// fills what the dialogs need and TearDown clears it.
constexpr char kCaption[] = "Sample SSL (v1.10 [Not for Export])";

// What the test procedure does, and what it saw.
struct Procedure {
    // Applied in ascending id order, because it is a map. In the single-line fields each entry
    // logs a change event ahead of the first setfocus: 102 and then 114, for example. Filling box
    // 101 logs none, which the tests that index into events rely on.
    std::map<int, std::string> prefill;  // control texts set at WM_INITDIALOG
    bool deselect_explanation = true;    // EM_SETSEL(-1, -1) on 101's EN_SETFOCUS, as the wizard
    // Returned from WM_INITDIALOG. 0 keeps a focus the procedure set itself; TRUE hands the choice
    // back to the dialog manager.
    INT_PTR init_result = 0;
    int init_focus = 0;  // SetFocus to this control at WM_INITDIALOG (0: none)
    // A command: true when handled (else every BN_CLICKED ends the dialog
    // with its id).
    std::function<bool(HWND, int)> on_command;
    // One log for every dialog that runs TestProcedure, nested ones included, so an index counts
    // the events of the inner dialog too. Run does not empty it; a loop that looks at positions or
    // at the last entry clears it before each pass.
    std::vector<std::string> events;
    HWND window = nullptr;  // the last dialog initialised
};

// A dialog procedure is a plain function and cannot carry the fixture, so it finds its settings
// here. TestProcedure dereferences this unchecked: it must be set before any dialog that uses it
// opens.
Procedure* procedure = nullptr;

// Formats the selection as "start-end", where end is the position after the last selected
// character: all of "Text" is "0-4", and a bare caret behind sixteen characters is "16-16".
// EM_GETSEL delivers both numbers through the two pointers.
std::string Selection(HWND dialog, int id) {
    DWORD start = 0;
    DWORD end = 0;
    SendDlgItemMessageA(dialog, id, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                        reinterpret_cast<LPARAM>(&end));
    return std::to_string(start) + "-" + std::to_string(end);
}

// Logs each notification and then acts on it. Focus and change notifications return early, so only
// what remains counts as a command. Unless on_command claims it, a BN_CLICKED ends the dialog with
// the control's id, which is why the tests can read the command that was given straight from Run's
// result.
INT_PTR CALLBACK TestProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    Procedure& p = *procedure;
    if (message == WM_INITDIALOG) {
        p.events.push_back("init");
        p.window = dialog;
        SetWindowTextA(dialog, kCaption);
        // Texts go in before the focus is set, so a field that gets the focus at initialisation
        // already holds its text.
        for (auto& [id, text] : p.prefill) SetDlgItemTextA(dialog, id, text.c_str());
        if (p.init_focus) SetFocus(GetDlgItem(dialog, p.init_focus));
        return p.init_result;
    }
    if (message != WM_COMMAND) return 0;
    int id = LOWORD(wparam);
    int code = HIWORD(wparam);
    if (code == EN_SETFOCUS) {
        // Logged before the deselection below, so the event keeps the selection the control had
        // when it was told of the focus. For a sixteen character text that is "0-16", although a
        // check line afterwards sees "16-16".
        p.events.push_back("setfocus " + std::to_string(id) + " " + Selection(dialog, id));
        if (id == 101 && p.deselect_explanation)
            SendDlgItemMessageA(dialog, 101, EM_SETSEL, WPARAM(-1), -1);
        return 0;
    }
    if (code == EN_KILLFOCUS) {
        p.events.push_back("killfocus " + std::to_string(id));
        return 0;
    }
    if (code == EN_CHANGE) {
        p.events.push_back("change " + std::to_string(id));
        return 0;
    }
    p.events.push_back("command " + std::to_string(id));
    // Returning true means the handler has dealt with the command, and the dialog stays open
    // unless the handler ended it. Returning false leaves the default ending below in force, so a
    // handler can watch a command without changing the outcome.
    if (p.on_command && p.on_command(dialog, id)) return 0;
    if (code == BN_CLICKED) EndDialog(dialog, id);
    return 0;
}

// "check" lines of a script run this.
std::function<void(const std::string&)> on_check;

// The platform takes a plain function with a context pointer; going through on_check lets a test
// use a lambda that captures its locals. With no on_check set, a check line does nothing here.
void CheckCallback(const char* label, void*) {
    if (on_check) on_check(label);
}

// The buffer has ample room for the usual screen: 24 rows of 80 characters with their line ends
// come to 24 * 81 = 1944 bytes.
std::string Screen() {
    char buffer[8192];
    PlatformDialogScreenText(buffer, sizeof buffer);
    return buffer;
}

// Splits at line feeds and keeps the piece after the last one even when it is empty: "a\nb" gives
// two lines, and "a\n" gives "a" and an empty line. The result therefore has at least one element.
std::vector<std::string> ScreenLines() {
    std::vector<std::string> lines;
    std::string screen = Screen();
    size_t start = 0;
    for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(screen.substr(start, end - start));
    lines.push_back(screen.substr(start));
    return lines;
}

// Gives each test a fresh module copy, the module with the TEST_ templates and a procedure with
// default settings. A failed ASSERT in SetUp makes googletest skip the test body, so the tests may
// use both module handles without checking them.
class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(seclayer_.Load());
        wizard_ = seclayer_.handle();
        module_ = LoadLibraryA((ProgramDirectory() + "libdialog_templates_module.so").c_str());
        ASSERT_NE(module_, nullptr);
        procedure = &procedure_;
        PlatformDialogSetCheck(CheckCallback, nullptr);
    }
    void TearDown() override {
        procedure = nullptr;
        // The lambdas stored here capture locals of the test body by reference. Those are gone
        // once the body has returned, so the callback must not outlive it.
        on_check = nullptr;
        PlatformDialogSetCheck(nullptr, nullptr);
        PlatformDialogScript(nullptr, nullptr);
        FreeLibrary(module_);
    }
    // The module that holds a template: the wizard's six are the real ones.
    HMODULE ModuleOf(const char* name) const {
        // rfind with position 0 can match only at the very start, which makes this a prefix test:
        // "SSL_CONFIG" goes to the wizard and "TEST_WRAP" to the test module. The comparison is
        // case-sensitive.
        return std::string(name).rfind("SSL_", 0) == 0 ? wizard_ : module_;
    }
    // Runs a template under the script; the script must be used up cleanly.
    INT_PTR Run(const char* name, const std::string& script, HWND owner = nullptr) {
        // Must come before the modal call, which reads its input from the script. A test that
        // wants dump output sets transcript_ before calling Run; while it is empty no transcript
        // path is passed.
        PlatformDialogScript(script.c_str(), transcript_.empty() ? nullptr : transcript_.c_str());
        INT_PTR result = DialogBoxParamA(ModuleOf(name), name, owner, TestProcedure, 0);
        EXPECT_EQ(PlatformDialogScriptFailures(), 0) << name << " with script:\n" << script;
        return result;
    }
    // Declared ahead of seclayer_ on purpose: members are built in this order and destroyed in
    // reverse, so the host directory exists before the module is loaded and is still there when
    // the copy is destroyed.
    HostDir host_;  // the module's start-up logs there
    ModuleCopy seclayer_;
    HMODULE wizard_ = nullptr;
    HMODULE module_ = nullptr;
    // Lives for the whole test, so settings and events carry over from one Run to the next unless
    // the test resets them.
    Procedure procedure_;
    std::string transcript_;
};

// --- tab order

struct TabCase {
    const char* name;
    // Control ids in the order Tab visits them, beginning with the control that has the focus at
    // the start. Must not be empty, since the script builder takes its first element.
    std::vector<int> order;
};

TEST_F(DialogsTest, TabAndShiftTabFollowTheTemplateOrderOfTabStops) {
    const TabCase cases[] = {
        {"SSL_ACTIVATE", {101, 1, 2, 9}},
        {"SSL_GEN_CERT", {102, 114, 110, 112, 108, 106, 104, 117, 118, 1, 2, 9}},
        {"SSL_CERT_DONE", {101, 1, 2, 9}},
        {"SSL_CONFIG", {103, 104, 105}},
        {"SSL_INSTALL_CERT", {101, 1, 2, 9}},
        {"SSL_NEW_CERT", {7, 6}},
    };
    for (const auto& c : cases) {
        std::string script;
        // Checks the focus before each Tab, so the last Tab has to wrap to the first stop. The
        // reverse walk starts there and its first S-Tab must wrap to the last. For {7, 6}: expect
        // 7, Tab, expect 6, Tab, expect 7, S-Tab, expect 6, S-Tab, expect 7.
        for (int id : c.order) script += "expect focus " + std::to_string(id) + "\nkey Tab\n";
        script += "expect focus " + std::to_string(c.order.front()) + "\n";
        for (auto id = c.order.rbegin(); id != c.order.rend(); ++id)
            script += "key S-Tab\nexpect focus " + std::to_string(*id) + "\n";
        script += "key Escape\n";
        EXPECT_EQ(Run(c.name, script), IDCANCEL) << c.name;
    }
}

// --- Enter and Escape

struct CommandCase {
    const char* name;
    const char* keys;  // script lines before the key
    // Used in two ways: the Enter test stores a bare key name and puts "key " before it, while the
    // mnemonics test stores a complete script line such as "type y".
    const char* key;
    // The id the dialog must end with, which is the id of the command because TestProcedure ends
    // the dialog with it.
    INT_PTR command;
};

// Each row moves the focus with its script lines, presses one key and reads the command from the
// dialog's result. A number after a key repeats it: in SSL_GEN_CERT "key Tab 4" goes from 102 to
// 108, still a field, so Enter gives 1. Command 1 needs no such tab stop: SSL_CONFIG has only 103
// to 105 and still yields 1 at the start.
TEST_F(DialogsTest, EnterGivesTheFocusedButtonElseTheDefaultElseOne) {
    const CommandCase cases[] = {
        // a field has the focus, no default button: 1 (starts generation)
        {"SSL_GEN_CERT", "", "Enter", 1},
        {"SSL_GEN_CERT", "key Tab 4\n", "Enter", 1},
        // the explanation box has the focus: 1
        {"SSL_ACTIVATE", "", "Enter", 1},
        // a focused button
        {"SSL_ACTIVATE", "key Tab 2\n", "Enter", 2},
        {"SSL_ACTIVATE", "key S-Tab\n", "Enter", 9},
        {"SSL_GEN_CERT", "key S-Tab\n", "Enter", 9},
        {"SSL_CONFIG", "key Tab\n", "Enter", 104},
        // the initial focus does not make a button the default; Tab does,
        // and a move back into a field gives the template's default again
        {"SSL_CONFIG", "", "Enter", 1},
        {"SSL_CONFIG", "key Tab\nkey S-Tab\n", "Enter", 103},
        {"SSL_GEN_CERT", "key S-Tab\nkey Tab\n", "Enter", 1},
        // the default button, focused at the start; a focused other button wins
        {"SSL_NEW_CERT", "", "Enter", 7},
        {"SSL_NEW_CERT", "key Tab\n", "Enter", 6},
        // a field has the focus and the default button is not 1
        {"TEST_DEFAULT", "", "Enter", 5},
        {"TEST_DEFAULT", "key S-Tab\n", "Enter", 1},
        // nothing can have the focus
        {"TEST_LABEL_ONLY", "", "Enter", 1},
        // Space presses the focused button, and a field takes it as text
        {"SSL_NEW_CERT", "key Tab\n", "Space", 6},
        {"SSL_CONFIG", "key S-Tab\n", "Space", 105},
    };
    for (const auto& c : cases) {
        procedure_.events.clear();
        EXPECT_EQ(Run(c.name, std::string(c.keys) + "key " + c.key + "\n"), c.command)
            << c.name << " after " << c.keys;
    }
}

TEST_F(DialogsTest, EnterInTheExplanationBoxMovesTheFocusToTheDefaultButtonFirst) {
    procedure_.prefill = {{101, "Text"}};
    int focus_at_command = 0;
    // Reads the focus from inside the command, the only moment that shows the move came first. It
    // returns false so that the dialog still ends with the command's id.
    procedure_.on_command = [&](HWND, int id) {
        if (id == 1) focus_at_command = GetDlgCtrlID(GetFocus());
        return false;
    };
    EXPECT_EQ(Run("SSL_ACTIVATE", "key Enter\n"), IDOK);
    EXPECT_EQ(focus_at_command, 1);
    EXPECT_EQ(procedure_.events,
              (std::vector<std::string>{"init", "setfocus 101 0-4", "killfocus 101", "command 1"}));
}

// Three ways out must look the same to the procedure. The result alone would not show that, since
// a manager could end the dialog by itself; the last event proves that command 2 went through the
// procedure first.
TEST_F(DialogsTest, EscapeAndTheCloseBoxGiveCommandTwoInEveryDialog) {
    for (const char* name : {"SSL_ACTIVATE", "SSL_GEN_CERT", "SSL_CERT_DONE", "SSL_CONFIG",
                             "SSL_INSTALL_CERT", "SSL_NEW_CERT", "TEST_LABEL_ONLY"}) {
        for (const char* line : {"key Escape\n", "key Tab\nkey Escape\n", "close\n"}) {
            procedure_.events.clear();
            EXPECT_EQ(Run(name, line), IDCANCEL) << name << ": " << line;
            EXPECT_EQ(procedure_.events.back(), "command 2") << name << ": " << line;
        }
    }
}

// Mnemonics work whatever the case of the letter and wherever the focus is, and they press the
// button at once. Arrows only move the focus, so those rows need Enter to show where it went:
// Right three times from 103 passes 104 and 105 and wraps to 103.
TEST_F(DialogsTest, MnemonicsAndArrowsActOnButtons) {
    const CommandCase cases[] = {
        {"SSL_NEW_CERT", "", "type y", 6},
        {"SSL_NEW_CERT", "key Tab\n", "type N", 7},
        // arrows move among the buttons of the group, wrapping
        {"SSL_CONFIG", "key Down\n", "key Enter", 104},
        {"SSL_CONFIG", "key Up\n", "key Enter", 105},
        {"SSL_CONFIG", "key Right 3\n", "key Enter", 103},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.name, std::string(c.keys) + c.key + "\n"), c.command)
            << c.name << " after " << c.keys << c.key;
}

// --- focus

TEST_F(DialogsTest, TabbingIntoAnEditSelectsItsTextBeforeItGetsTheFocus) {
    procedure_.prefill = {{102, "host.example"}, {114, "old@example.org"}};
    EXPECT_EQ(Run("SSL_GEN_CERT",
                  "key Tab\ntype new@example.org\nexpect text 114 new@example.org\n"
                  "key Escape\n"),
              IDCANCEL);
    std::vector<std::string> expected = {
        "init",          "change 102",        "change 114", "setfocus 102 0-12",
        "killfocus 102", "setfocus 114 0-15", "change 114", "change 114",
    };
    // Guards the slice below, which would run past the end of a shorter log. Only the beginning is
    // compared, because each further character typed adds another change event and the list stops
    // after the second.
    ASSERT_GE(procedure_.events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(procedure_.events.begin(),
                                       procedure_.events.begin() + long(expected.size())),
              expected);
}

// Box 101 is one of four tab stops, so "key Tab 4" leaves it and comes back. The second check
// therefore tests the deselection on re-entry as well as on opening, and selection_seen keeps the
// value from that later check.
TEST_F(DialogsTest, AProcedureThatDeselectsOnSetFocusHasTheLastWord) {
    procedure_.prefill = {{101, "Some explanation"}};
    std::string selection_seen;
    on_check = [&](const std::string&) {
        HWND dialogs[4];
        // Fills the array from the outermost dialog inwards. Only one is open here, so element 0
        // is the dialog under test; code that may have a box on top takes the last element
        // instead.
        PlatformDialogStack(dialogs, 4);
        selection_seen = Selection(dialogs[0], 101);
    };
    EXPECT_EQ(Run("SSL_ACTIVATE", "check start\nkey Tab 4\ncheck again\nkey Escape\n"), IDCANCEL);
    EXPECT_EQ(procedure_.events[1], "setfocus 101 0-16");  // selected when told
    EXPECT_EQ(selection_seen, "16-16");                    // and not selected after
    procedure_.events.clear();
    procedure_.deselect_explanation = false;
    EXPECT_EQ(Run("SSL_ACTIVATE", "check start\nkey Escape\n"), IDCANCEL);
    EXPECT_EQ(selection_seen, "0-16");
}

TEST_F(DialogsTest, InitialFocus) {
    // Returning 0 without a focus of its own: the first tab stop.
    EXPECT_EQ(Run("SSL_GEN_CERT", "expect focus 102\nkey Escape\n"), IDCANCEL);
    // Returning TRUE: the first tab stop, whatever the procedure set.
    procedure_.init_result = TRUE;
    // Has to be ignored in the next run, where TRUE is returned, and obeyed in the one after it,
    // where the result is 0 and this setting is still in place.
    procedure_.init_focus = 118;
    EXPECT_EQ(Run("SSL_GEN_CERT", "expect focus 102\nkey Escape\n"), IDCANCEL);
    // Returning 0 after SetFocus: that control.
    procedure_.init_result = 0;
    EXPECT_EQ(Run("SSL_GEN_CERT", "expect focus 118\nkey Tab\nexpect focus 1\nkey Escape\n"),
              IDCANCEL);
    // Nothing that takes the focus.
    procedure_.init_focus = 0;
    EXPECT_EQ(Run("TEST_LABEL_ONLY", "expect focus 0\nkey Tab\nexpect focus 0\nkey Escape\n"),
              IDCANCEL);
}

// --- editing

struct EditCase {
    const char* keys;
    const char* text;
};

// Field 102 opens with the focus and all of "abcdef" selected, so a first Backspace empties it.
// Home, End or an arrow drops the selection first: Home, Right 2 and X insert after the b and give
// "abXcdef". At either end, moving or deleting further changes nothing. In the last row the second
// blank after "type" is text, so the result keeps it.
TEST_F(DialogsTest, KeysEditAField) {
    const EditCase cases[] = {
        {"type Z", "Z"},  // the selection made on entry is replaced
        {"key Backspace", ""},
        {"key Delete", ""},
        {"key End\nkey Backspace", "abcde"},
        {"key Home\nkey Delete", "bcdef"},
        {"key Home\nkey Right 2\ntype X", "abXcdef"},
        {"key End\nkey Left 3\nkey Backspace", "abdef"},
        {"key Home\nkey Left\nkey Backspace\ntype >", ">abcdef"},
        {"key End\nkey Right\nkey Delete\ntype <", "abcdef<"},
        {"key End\ntype  x y", "abcdef x y"},
    };
    for (const auto& c : cases) {
        // Set again for every row, so each one starts from the same six characters whatever the
        // row before typed.
        procedure_.prefill = {{102, "abcdef"}};
        EXPECT_EQ(Run("SSL_GEN_CERT",
                      std::string(c.keys) + "\nexpect text 102 " + c.text + "\nkey Escape\n"),
                  IDCANCEL)
            << c.keys;
    }
}

struct WidthCase {
    int field;
    const char* shown_after_label;  // the screen row from the label on
    const char* text;
};

// The fields are 30 columns wide. Of the sixty characters typed, 104 and 117 accept the first 30
// and drop the rest. Field 102 stores all sixty and shows the last 29, leaving the thirtieth
// column for the caret.
TEST_F(DialogsTest, AFieldWithoutHorizontalScrollingTakesOnlyWhatFitsItsWidth) {
    const std::string sixty(60, 'A');
    const WidthCase cases[] = {
        {104, "Country Name (2 letter code): AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA |",
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {117, "Challenge Password: ****************************** |",
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        // a scrolling field takes all and shows its end, the caret after it
        {102, "Host Name: AAAAAAAAAAAAAAAAAAAAAAAAAAAAA_ |",
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    };
    for (const auto& c : cases) {
        procedure_.init_focus = c.field;
        EXPECT_EQ(Run("SSL_GEN_CERT", "type " + sixty + "\nexpect text " + std::to_string(c.field) +
                                          " " + c.text + "\nexpect screen " + c.shown_after_label +
                                          "\nkey Escape\n"),
                  IDCANCEL)
            << c.field;
    }
}

// A page that opens over stored values shows each from its first character,
// whatever the order of layout, focus and SetDlgItemTextA: the manager's
// initial focus selects the whole text before the first layout has given
// the field its width.
struct OpenCase {
    const char* name;
    std::map<int, std::string> prefill;  // set at WM_INITDIALOG, before layout
    int init_focus;                      // SetFocus at WM_INITDIALOG (0: the manager's)
    const char* script;                  // "check" sets 114 after layout
    const char* shown;                   // a screen row's text from the label on
};

TEST_F(DialogsTest, AFieldShowsItsTextFromTheFirstCharacterWhenThePageOpens) {
    const OpenCase cases[] = {
        {"SetBeforeLayoutFocusedFirst",
         {{102, "mail.example.test"}},
         0,
         "",
         "Host Name: mail.example.test_____________ |"},
        {"SetBeforeLayoutFocusedByTheProcedure",
         {{114, "postmaster@example.test"}},
         114,
         "",
         "Address: postmaster@example.test_______ |"},
        {"SetAfterLayoutThenTabbedInto",
         {},
         0,
         "check\nkey Tab\n",
         "Address: postmaster@example.test_______ |"},
        {"SetAfterLayoutWhileFocused",
         {},
         114,
         "check\n",
         "Address: postmaster@example.test_______ |"},
    };
    for (const auto& c : cases) {
        procedure_.prefill = c.prefill;
        procedure_.init_focus = c.init_focus;
        on_check = [](const std::string&) {
            HWND dialogs[4];
            PlatformDialogStack(dialogs, 4);
            SetDlgItemTextA(dialogs[0], 114, "postmaster@example.test");
        };
        EXPECT_EQ(Run("SSL_GEN_CERT",
                      std::string(c.script) + "expect screen " + c.shown + "\nkey Escape\n"),
                  IDCANCEL)
            << c.name;
    }
}

TEST_F(DialogsTest, MaskedFieldsShowOneStarPerCharacter) {
    // One field is filled at initialisation and the other typed into, since both ways must mask.
    // "Secret 1" has 8 characters and "pre-filled" has 10, so the rows show 8 and 10 stars. The
    // text read back is the real one; the masking affects only the picture.
    procedure_.prefill = {{118, "pre-filled"}};
    procedure_.init_focus = 117;
    EXPECT_EQ(Run("SSL_GEN_CERT",
                  "type Secret 1\n"
                  "expect screen Challenge Password: ********______________________ |\n"
                  "expect screen Re-enter Password: **********____________________ |\n"
                  "expect text 117 Secret 1\n"
                  "expect text 118 pre-filled\nkey Escape\n"),
              IDCANCEL);
    EXPECT_EQ(Screen().find("Secret"), std::string::npos);
}

struct BufferCase {
    int size;
    // Characters copied, without the closing NUL.
    UINT count;
    std::string buffer;  // the whole buffer afterwards ('#' was there before)
};

// With room for 5, "Hello" becomes "Hell" and a NUL, the count is 4, and the sixth byte keeps its
// '#'. Room for 1 gives just the NUL, and room for 0 leaves the buffer untouched. The expected
// strings pass their length of 6 explicitly, because otherwise they would stop at the embedded
// NUL.
TEST_F(DialogsTest, GetDlgItemTextCopiesAtMostSizeLessOneAndANul) {
    const BufferCase cases[] = {
        {0, 0, std::string("######")},     {1, 0, std::string("\0#####", 6)},
        {2, 1, std::string("H\0####", 6)}, {5, 4, std::string("Hell\0#", 6)},
        {6, 5, std::string("Hello\0", 6)},
    };
    procedure_.prefill = {{102, "Hello"}};
    std::vector<std::string> failures;
    on_check = [&](const std::string&) {
        HWND dialog = nullptr;
        PlatformDialogStack(&dialog, 1);
        for (const auto& c : cases) {
            char buffer[6];
            // Marks every byte, so that a write beyond the given size shows up in the comparison
            // of the whole buffer.
            std::fill(buffer, buffer + 6, '#');
            UINT count = GetDlgItemTextA(dialog, 102, buffer, c.size);
            if (count != c.count || std::string(buffer, 6) != c.buffer)
                failures.push_back("size " + std::to_string(c.size));
        }
        char big[300];
        if (GetDlgItemTextA(dialog, 102, big, sizeof big) != 5 || std::string(big) != "Hello")
            failures.push_back("size 300");
        // The buffer still holds "Hello" from the call above, so an empty string here proves that
        // a failed lookup clears the output as well as returning 0.
        if (GetDlgItemTextA(dialog, 999, big, sizeof big) != 0 || big[0] != '\0')
            failures.push_back("unknown id");
        // a field of 300 characters read into room for 250
        std::string long_text(300, 'x');
        SetDlgItemTextA(dialog, 114, long_text.c_str());
        char room[250];
        if (GetDlgItemTextA(dialog, 114, room, sizeof room) != 249 ||
            std::string(room) != long_text.substr(0, 249))
            failures.push_back("size 250");
    };
    EXPECT_EQ(Run("SSL_GEN_CERT", "check buffers\nkey Escape\n"), IDCANCEL);
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// --- the explanation box and the multi-line label

// The first text row of a box on the screen: length characters from
// column at, on the row under the one that starts with the box's top edge.
std::string FirstBoxLine(const std::string& top_edge = "| +---", size_t at = 3, size_t length = 7) {
    auto lines = ScreenLines();
    for (size_t row = 0; row + 1 < lines.size(); ++row)
        if (lines[row].rfind(top_edge, 0) == 0) return lines[row + 1].substr(at, length);
    return "no box";
}

struct ScrollCase {
    const char* keys;
    const char* first_line;
};

TEST_F(DialogsTest, TheExplanationBoxScrollsWithArrowAndPageKeys) {
    std::string text;
    for (int line = 1; line <= 30; ++line)
        text += (line > 1 ? "\r\n" : "") + std::string(line < 10 ? "Line 0" : "Line ") +
                std::to_string(line);
    const ScrollCase cases[] = {
        {"", "Line 01"},
        {"key Down", "Line 02"},
        {"key Down 3\nkey Up", "Line 03"},
        {"key Up", "Line 01"},
        {"key PgDn", "Line 11"},
        {"key PgDn 2\nkey PgUp", "Line 10"},  // back from the last page
        {"key PgDn 9", "Line 20"},            // the last page, no further
        {"key End", "Line 20"},
        {"key End\nkey Home", "Line 01"},
    };
    for (const auto& c : cases) {
        procedure_.prefill = {{101, text}};
        std::string seen;
        // Captured while the dialog is open, after the row's keys have taken effect and before
        // Escape closes it.
        on_check = [&](const std::string&) { seen = FirstBoxLine(); };
        EXPECT_EQ(Run("SSL_ACTIVATE", std::string(c.keys) + "\ncheck\nkey Escape\n"), IDCANCEL);
        EXPECT_EQ(seen, c.first_line) << c.keys;
    }
}

TEST_F(DialogsTest, AnExplanationShowsWholeWhereAnotherScaleFitsTheScreen) {
    // 15 lines: more than the box's rows at 4 x 8, as many as a taller box
    // that still fits 80 x 24 holds; the text set at initialisation, or
    // once the dialog is on the screen.
    std::string text;
    for (int line = 1; line <= 15; ++line)
        text += (line > 1 ? "\r\n" : "") + std::string(line < 10 ? "Line 0" : "Line ") +
                std::to_string(line);
    struct WholeCase {
        const char* name;
        bool at_init;
    };
    for (const WholeCase c :
         {WholeCase{"set at initialisation", true}, WholeCase{"set while shown", false}}) {
        // Without this the text of the first case would still be set at initialisation, and the
        // second would no longer test a text that arrives later.
        procedure_.prefill.clear();
        if (c.at_init) procedure_.prefill = {{101, text}};
        on_check = [&](const std::string&) {
            if (!c.at_init) SetDlgItemTextA(procedure_.window, 101, text.c_str());
        };
        EXPECT_EQ(Run("SSL_ACTIVATE",
                      "check\nexpect screen | |Line 01\nexpect screen | |Line 15\nkey Escape\n"),
                  IDCANCEL)
            << c.name;
    }
}

TEST_F(DialogsTest, AMultiLineLabelWrapsItsWordsInsideItsRectangle) {
    // Three lines in a rectangle of two rows at 4 x 8: the scale changes so
    // that all its words show.
    EXPECT_EQ(Run("TEST_WRAP",
                  "expect screen |  one two three four five six seven  |\n"
                  "expect screen |  eight nine ten eleven twelve       |\n"
                  "key Escape\n"),
              IDCANCEL);
    // The text with its empty line, centred.
    EXPECT_EQ(Run("SSL_NEW_CERT",
                  "expect screen | If you continue, your existing server certificate will be  |\n"
                  "expect screen |                        destroyed.                          |\n"
                  "expect screen |                                                            |\n"
                  "expect screen |          Are you sure that you want to continue?           |\n"
                  "key Escape\n"),
              IDCANCEL);
}

// --- nesting, owners and modality

TEST_F(DialogsTest, OnlyTheInnermostOfNestedDialogsTakesInput) {
    // Declared first so that the directory outlives the run and the reading of the transcript the
    // dump line produces.
    TempDir temp;
    transcript_ = (temp.path() / "transcript.txt").string();
    INT_PTR inner_result = 0;
    // Handles both dialogs, as they share TestProcedure. Enter in the outer one gives command 1
    // and opens the inner page; Escape there gives 2, which is not claimed and ends that page. The
    // limit on events lets a later command 1 end its dialog in the usual way instead of opening
    // yet another page.
    procedure_.on_command = [&](HWND dialog, int id) {
        if (id != 1 || procedure_.events.size() > 8) return false;
        // The wizard's flow: open the next page, then end with its result.
        inner_result = DialogBoxParamA(wizard_, "SSL_CERT_DONE", dialog, TestProcedure, 0);
        // Adding 100 tells this result apart from a direct ending: the inner 2 becomes 102, which
        // Run must return. The handler then returns true, so that TestProcedure does not end the
        // dialog again with 1.
        EndDialog(dialog, 100 + inner_result);
        return true;
    };
    EXPECT_EQ(Run("SSL_ACTIVATE",
                  "key Enter\n"
                  "expect depth 2\nexpect dialog SSL_CERT_DONE\n"
                  "key Tab 2\nexpect focus 2\n"
                  "dump nested\n"
                  "key Escape\n"),
              102);
    EXPECT_EQ(inner_result, 2);
    std::string dump = ReadFile(transcript_);
    EXPECT_NE(dump.find("--- stack\n"
                        "SSL_ACTIVATE \"Sample SSL (v1.10 [Not for Export])\" focus 1 owner none\n"
                        "SSL_CERT_DONE \"Sample SSL (v1.10 [Not for Export])\" focus 2 owner "
                        "SSL_ACTIVATE\n"),
              std::string::npos)
        << dump;
    // The inner page's client area stands at (0, 0) of its owner's, so its
    // frame covers the owner's top left corner, as on Win32.
    EXPECT_NE(dump.find("=== nested\n"
                        "+ Sample SSL (v1.10 [Not for Export]) -----------------[?][X]+-----------"
                        "[?][X]+\n"
                        "|                                                            |           "
                        "      |\n"),
              std::string::npos)
        << dump;
}

// --- message boxes

TEST_F(DialogsTest, AMessageBoxIsCentredOverItsOwnerAndGivesOk) {
    std::vector<int> results;
    std::vector<std::string> screens;
    // Claims command 9, so SSL_CONFIG stays open and the script can raise the box three times,
    // closing it with Escape, with Enter and by its close box. With a single OK button all three
    // must give IDOK. The final Escape belongs to the dialog underneath.
    procedure_.on_command = [&](HWND dialog, int id) {
        if (id != 9) return false;
        results.push_back(MessageBoxA(dialog, "A required field is empty.", "Sample SSL",
                                      MB_OK | MB_ICONERROR | MB_SETFOREGROUND));
        return true;
    };
    on_check = [&](const std::string&) { screens.push_back(Screen()); };
    EXPECT_EQ(Run("SSL_CONFIG",
                  "click 9\n"
                  "expect dialog MessageBox\nexpect depth 2\n"
                  "expect text 65535 A required field is empty.\n"
                  "expect focus 1\ncheck\nkey Escape\n"
                  "expect dialog SSL_CONFIG\n"
                  "click 9\nkey Enter\nclick 9\nclose\nkey Escape\n"),
              IDCANCEL);
    EXPECT_EQ(results, (std::vector<int>{IDOK, IDOK, IDOK}));
    // Makes the index below valid. The expected position is plain arithmetic: the box is 36
    // columns wide and its owner 62, so the left edge stands at column (62 - 36) / 2 = 13.
    ASSERT_EQ(screens.size(), 1u);
    // Centred over SSL_CONFIG (columns 0 to 61, rows 0 to 16), over its buttons.
    EXPECT_NE(screens[0].find("|            + Sample SSL -------------------[X]+            |\n"
                              "|            |                                  |            |\n"
                              "|            |  (X) A required field is empty.  |            |\n"
                              "|           [|                                  |]           |\n"
                              "|            |            [>  OK  <]            |            |\n"
                              "|           [|                                  |]           |\n"
                              "|            +----------------------------------+            |\n"),
              std::string::npos)
        << screens[0];
}

// No template is involved, so the script is installed directly and its failures are read here, as
// Run would do.
TEST_F(DialogsTest, AMessageBoxWithoutOwnerIsCentredOnTheScreen) {
    PlatformDialogScript(
        "expect screen      + Sample SSL "
        "-----------------------------------------------------[X]+\n"
        "expect screen      |  (X) Quillpost or Lumen Relay v3.10 or later must be installed to  "
        "|\n"
        "expect screen      |      utilize this SSL module!                                      "
        "|\n"
        "key Enter\n",
        nullptr);
    EXPECT_EQ(MessageBoxA(nullptr,
                          "Quillpost or Lumen Relay v3.10 or later must be installed to utilize "
                          "this SSL module!",
                          "Sample SSL", MB_OK | MB_ICONERROR),
              IDOK);
    EXPECT_EQ(PlatformDialogScriptFailures(), 0);
    // A kind of box that is not supported returns 0, MessageBoxA's failure value, even though a
    // key is waiting in the script.
    PlatformDialogScript("key Enter\n", nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, "two buttons", "Error", 1 /* MB_OKCANCEL */), 0);
}

// --- hooks

struct HookTrace {
    std::vector<std::string> calls;
    // 0 in this field and the next means that hook lets every key pass.
    UINT kb_swallows = 0;  // virtual key whose key-down the keyboard hook swallows
    UINT mf_swallows = 0;  // ... the message-filter hook
    // Counts swallowed key-downs, each standing for one opening of the help. With both hooks
    // willing to react, it shows whether a single press opened it twice.
    int help_opened = 0;
};

// Where the hook functions, which have no context argument, find their record. It points to a
// local of the running test, so it is set before any key is played with a recording hook installed
// and set back to null afterwards.
HookTrace* trace = nullptr;

// Upper-case digits without a prefix, the form the expected traces use: VK_F1 is "70", WM_KEYDOWN
// "100" and WM_KEYUP "101".
std::string Hex(uintptr_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
    return text;
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wparam, LPARAM lparam) {
    // Bit 31 of a keyboard hook's lparam is the transition state, set when the key is being
    // released.
    bool up = (DWORD(lparam) & 0x80000000u) != 0;
    trace->calls.push_back("kb " + std::to_string(code) + " " + Hex(wparam) +
                           (up ? " up" : " down"));
    // Only the press is swallowed. The release returns 0 and goes on to the message filter, which
    // is why a swallowed F1 still ends with "mf 0 101 70" in the trace.
    if (!up && wparam == trace->kb_swallows) {
        ++trace->help_opened;
        return 1;
    }
    return 0;
}

LRESULT CALLBACK MessageFilterHook(int code, WPARAM, LPARAM lparam) {
    // A message-filter hook receives a pointer to the whole message, so press and release are told
    // apart by the message number and not by a flag bit as in the keyboard hook.
    const MSG* msg = reinterpret_cast<const MSG*>(lparam);
    trace->calls.push_back("mf " + std::to_string(code) + " " + Hex(msg->message) + " " +
                           Hex(msg->wParam));
    if (msg->message == WM_KEYDOWN && msg->wParam == trace->mf_swallows) {
        ++trace->help_opened;
        return 1;
    }
    return 0;
}

struct HookCase {
    const char* key;
    UINT kb_swallows;
    UINT mf_swallows;
    std::vector<std::string> calls;
    int focus_after;  // in SSL_CONFIG, which starts at 103
};

// A press passes the keyboard hook, then the message filter, then the dialog, and a nonzero return
// stops it there. Tab shows the last step: it moves the focus from 103 to 104 unless either hook
// swallows it. When both would react to F1, the keyboard hook stops the press before the filter
// sees it, so the help count stays at 1.
TEST_F(DialogsTest, KeysReachTheHooksDownThenUpKeyboardHookFirst) {
    const HookCase cases[] = {
        {"F1", 0, 0, {"kb 0 70 down", "mf 0 100 70", "kb 0 70 up", "mf 0 101 70"}, 103},
        // the keyboard hook swallows: no message filter, no dialog
        {"F1", VK_F1, 0, {"kb 0 70 down", "kb 0 70 up", "mf 0 101 70"}, 103},
        {"F1", VK_F1, VK_F1, {"kb 0 70 down", "kb 0 70 up", "mf 0 101 70"}, 103},
        {"F1", 0, VK_F1, {"kb 0 70 down", "mf 0 100 70", "kb 0 70 up", "mf 0 101 70"}, 103},
        {"Tab", 0, 0, {"kb 0 9 down", "mf 0 100 9", "kb 0 9 up", "mf 0 101 9"}, 104},
        {"Tab", VK_TAB, 0, {"kb 0 9 down", "kb 0 9 up", "mf 0 101 9"}, 103},
        {"Tab", 0, VK_TAB, {"kb 0 9 down", "mf 0 100 9", "kb 0 9 up", "mf 0 101 9"}, 103},
    };
    for (const auto& c : cases) {
        HookTrace hooks;
        hooks.kb_swallows = c.kb_swallows;
        hooks.mf_swallows = c.mf_swallows;
        trace = &hooks;
        HHOOK keyboard =
            SetWindowsHookExA(WH_KEYBOARD, KeyboardHook, nullptr, GetCurrentThreadId());
        HHOOK filter =
            SetWindowsHookExA(WH_MSGFILTER, MessageFilterHook, nullptr, GetCurrentThreadId());
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(filter, nullptr);
        std::vector<std::string> calls;
        int focus = 0;
        on_check = [&](const std::string&) {
            // Copied at the check line, because the Escape that closes the dialog also passes
            // through the hooks and would add its own calls to the record.
            calls = hooks.calls;
            focus = GetDlgCtrlID(GetFocus());
        };
        EXPECT_EQ(Run("SSL_CONFIG", std::string("key ") + c.key + "\ncheck\nkey Escape\n"),
                  IDCANCEL);
        // Both hooks must be gone before trace is cleared, since they use it without a check and
        // later dialogs in this loop would call them.
        EXPECT_TRUE(UnhookWindowsHookEx(filter));
        EXPECT_TRUE(UnhookWindowsHookEx(keyboard));
        trace = nullptr;
        EXPECT_EQ(calls, c.calls) << c.key << " " << c.kb_swallows << " " << c.mf_swallows;
        EXPECT_EQ(focus, c.focus_after) << c.key << " " << c.kb_swallows << " " << c.mf_swallows;
        // One press with both hooks reacting opens help once.
        EXPECT_EQ(hooks.help_opened, (c.kb_swallows || c.mf_swallows) ? 1 : 0);
    }
}

LRESULT CALLBACK NewerKeyboardHook(int code, WPARAM wparam, LPARAM lparam) {
    bool up = (DWORD(lparam) & 0x80000000u) != 0;
    trace->calls.push_back(std::string("newer ") + (up ? "up" : "down"));
    // Here kb_swallows is a mode and not a key: 1 swallows F1 on press and on release alike, so
    // the filter sees neither, 2 passes the call to the older hook, and 0 lets the key through
    // without asking it.
    if (trace->kb_swallows == 1 && wparam == VK_F1) return 1;
    // Returning the older hook's answer leaves the decision to it. It compares the key with the
    // same field, now 2, so it does not swallow F1 and the filter runs next.
    if (trace->kb_swallows == 2) return CallNextHookEx(nullptr, code, wparam, lparam);
    return 0;
}

TEST_F(DialogsTest, TheNewestHookRunsFirstAndTheOlderOnlyThroughCallNextHookEx) {
    struct ChainCase {
        UINT newer_does;  // 0 returns 0, 1 swallows, 2 passes on
        std::vector<std::string> calls;
    };
    const ChainCase cases[] = {
        {0, {"newer down", "mf 0 100 70", "newer up", "mf 0 101 70"}},
        {1, {"newer down", "newer up"}},
        {2, {"newer down", "kb 0 70 down", "mf 0 100 70", "newer up", "kb 0 70 up", "mf 0 101 70"}},
    };
    for (const auto& c : cases) {
        HookTrace hooks;
        trace = &hooks;
        // The order of installation is what is being tested: the older keyboard hook has to be set
        // before the newer one further down. The message filter is a separate chain and its place
        // between them does not matter.
        HHOOK older = SetWindowsHookExA(WH_KEYBOARD, KeyboardHook, nullptr, GetCurrentThreadId());
        HHOOK filter =
            SetWindowsHookExA(WH_MSGFILTER, MessageFilterHook, nullptr, GetCurrentThreadId());
        HHOOK newer =
            SetWindowsHookExA(WH_KEYBOARD, NewerKeyboardHook, nullptr, GetCurrentThreadId());
        hooks.kb_swallows = c.newer_does;
        std::vector<std::string> calls;
        // Takes the calls made for F1 alone, before Escape adds more.
        on_check = [&](const std::string&) { calls = hooks.calls; };
        EXPECT_EQ(Run("SSL_CONFIG", "key F1\ncheck\nkey Escape\n"), IDCANCEL);
        UnhookWindowsHookEx(newer);
        UnhookWindowsHookEx(filter);
        UnhookWindowsHookEx(older);
        trace = nullptr;
        EXPECT_EQ(calls, c.calls) << c.newer_does;
    }
}

TEST_F(DialogsTest, HooksAreOnlyForTheCurrentThreadAndUnhookOnce) {
    // Clears any earlier code, so that the error read after the first refusal must come from that
    // call.
    SetLastError(0);
    // Thread id 0 asks for a hook on all threads. The other refusals below are a different thread,
    // a hook type that is not offered, and a missing procedure.
    EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD, KeyboardHook, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HOOK_NEEDS_HMOD));
    EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD, KeyboardHook, nullptr, GetCurrentThreadId() + 1),
              nullptr);
    EXPECT_EQ(
        SetWindowsHookExA(13 /* WH_KEYBOARD_LL */, KeyboardHook, nullptr, GetCurrentThreadId()),
        nullptr);
    EXPECT_EQ(SetWindowsHookExA(WH_MSGFILTER, nullptr, nullptr, GetCurrentThreadId()), nullptr);
    HHOOK hook = SetWindowsHookExA(WH_MSGFILTER, MessageFilterHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HOOK_HANDLE));
    // An unhooked hook is never called again.
    HookTrace hooks;
    // Gives the removed hook somewhere to write, so a wrongly kept one would show up as a recorded
    // call.
    trace = &hooks;
    EXPECT_EQ(Run("SSL_CONFIG", "key F1\nkey Escape\n"), IDCANCEL);
    trace = nullptr;
    EXPECT_EQ(hooks.calls, std::vector<std::string>{});
}

// --- help

constexpr char kHelpFile[] =
    ".topic 0 Contents\r\n"
    "Sample SSL help.\r\n"
    "\r\n"
    "  11  Installing a certificate from a CA\r\n"
    ".topic 11 Installing a CA certificate\r\n"
    "Save the certificate as SERVER.CA.\r\n"
    ".topic 12 Activating SSL\r\n"
    "First line of topic 12.\n"
    "Second line of topic 12.\n";

struct HelpCase {
    const char* content;  // null: no file
    UINT command;
    // The topic number for HELP_CONTEXT; the contents commands pass 0.
    uintptr_t data;
    BOOL result;
    const char* dialog;
    const char* screen;  // a text on the screen; "%s" stands for the file's path
};

// Covers a good file, a missing topic, a missing file and several damaged ones. The damage cases
// show that the first line must be the contents topic and that a topic number must be numeric; an
// empty file counts as damaged too. An unsupported command returns FALSE and opens nothing.
TEST_F(DialogsTest, WinHelpShowsTopicsAndSaysWhatIsWrongWithAFile) {
    const HelpCase cases[] = {
        {kHelpFile, HELP_FINDER, 0, TRUE, "Help", " + Help: Contents ----"},
        {kHelpFile, HELP_FINDER, 0, TRUE, "Help", " | |Sample SSL help.  "},
        {kHelpFile, HELP_FINDER, 0, TRUE, "Help", " | |  11  Installing a certificate from a CA  "},
        {kHelpFile, HELP_CONTEXT, 11, TRUE, "Help", " | |Save the certificate as SERVER.CA.  "},
        {kHelpFile, HELP_CONTEXT, 12, TRUE, "Help", " | |Second line of topic 12.  "},
        {kHelpFile, HELP_CONTEXT, 12, TRUE, "Help", " + Help: Activating SSL ----"},
        {kHelpFile, HELP_CONTEXT, 13, FALSE, "MessageBox", "The help file %s has no topic 13."},
        {nullptr, HELP_FINDER, 0, FALSE, "MessageBox", "Cannot open the help file %s."},
        {"Sample SSL help.\n.topic 0 Contents\n", HELP_FINDER, 0, FALSE, "MessageBox",
         "The help file %s is damaged: it does not begin with a contents topic (.topic 0)."},
        {".topic 5 Five\n.topic 0 Contents\n", HELP_FINDER, 0, FALSE, "MessageBox",
         "The help file %s is damaged: it does not begin with a contents topic (.topic 0)."},
        {".topic 0 Contents\n.topic x Bad\n", HELP_FINDER, 0, FALSE, "MessageBox",
         "The help file %s is damaged: it does not begin with a contents topic (.topic 0)."},
        {"", HELP_FINDER, 0, FALSE, "MessageBox",
         "The help file %s is damaged: it does not begin with a contents topic (.topic 0)."},
        {kHelpFile, 0x0004u /* HELP_SETCONTENTS */, 0, FALSE, "none", ""},
    };
    for (const auto& c : cases) {
        TempDir temp;
        std::string path = (temp.path() / "SSL.HLP").string();
        if (c.content) WriteFile(path, c.content);
        std::string screen = c.screen;
        // The path lies in a temporary directory made for each row, so it can only be filled in
        // here.
        if (auto at = screen.find("%s"); at != std::string::npos) screen.replace(at, 2, path);
        // What a person sees: the viewer's screen, or the message box's text.
        std::string seen;
        on_check = [&](const std::string&) {
            HWND dialogs[4];
            int open = PlatformDialogStack(dialogs, 4);
            char text[1024] = "";
            // The innermost dialog is the last of those open, and 0xFFFF is the id under which a
            // message box keeps its text. Reading the control avoids the line breaks that the box
            // puts into a long message on the screen.
            if (open > 0) GetDlgItemTextA(dialogs[open - 1], 0xFFFF, text, sizeof text);
            seen = std::string(c.dialog) == "Help" ? Screen() : text;
        };
        // The row that opens nothing has no check line, so seen stays empty and equals its empty
        // expected text.
        std::string script =
            std::string(c.dialog) == "none"
                ? "expect dialog none\n"
                : "expect dialog " + std::string(c.dialog) + "\ncheck\nkey Escape\n";
        PlatformDialogScript(script.c_str(), nullptr);
        EXPECT_EQ(WinHelpA(nullptr, path.c_str(), c.command, c.data), c.result) << c.screen;
        EXPECT_EQ(PlatformDialogScriptFailures(), 0) << c.screen;
        // The viewer is searched for a fragment of its screen, while a box's text must match as a
        // whole.
        if (std::string(c.dialog) == "Help")
            EXPECT_NE(seen.find(screen), std::string::npos) << seen;
        else
            EXPECT_EQ(seen, screen);
    }
}

TEST_F(DialogsTest, TheHelpViewerScrollsAndItsKeysNeverReachTheHooks) {
    TempDir temp;
    std::string path = (temp.path() / "SSL.HLP").string();
    std::string content = ".topic 0 Contents\n";
    for (int line = 1; line <= 40; ++line) content += "Help line " + std::to_string(line) + "\n";
    WriteFile(path, content);
    HookTrace hooks;
    trace = &hooks;
    HHOOK keyboard = SetWindowsHookExA(WH_KEYBOARD, KeyboardHook, nullptr, GetCurrentThreadId());
    std::vector<std::string> first_lines;
    on_check = [&](const std::string&) { first_lines.push_back(FirstBoxLine(" | +---", 4, 12)); };
    PlatformDialogScript(
        "check\nkey PgDn\ncheck\nkey Down\ncheck\nkey End\ncheck\n"
        "key PgUp\ncheck\nkey F1\nkey Tab\nkey Up\ncheck\nkey Escape\n",
        nullptr);
    EXPECT_TRUE(WinHelpA(nullptr, path.c_str(), HELP_FINDER, 0));
    EXPECT_EQ(PlatformDialogScriptFailures(), 0);
    UnhookWindowsHookEx(keyboard);
    trace = nullptr;
    EXPECT_EQ(hooks.calls, std::vector<std::string>{});
    EXPECT_EQ(first_lines,
              (std::vector<std::string>{"Help line 1 ", "Help line 17", "Help line 18",
                                        "Help line 24", "Help line 8 ", "Help line 7 "}));
}

// A help file with links: the contents links to 11 and 12; 11 is long
// enough to scroll and links on to 12, to 0 and to a topic the file lacks.
std::string LinkedHelpFile() {
    std::string file =
        ".title Sample Help\n"
        ".topic 0 Contents\n"
        "Sample SSL help.\n"
        "\n"
        "- [[11|Installing a CA certificate]]\n"
        "- [[12|Activating SSL]]\n"
        ".topic 11 Installing a CA certificate\n";
    // Pushes the links below the first screenful, so that reaching one with Tab has to scroll.
    for (int line = 1; line <= 30; ++line) file += "Topic 11 line " + std::to_string(line) + "\n";
    // The order matters to the tests: the second link leads back to the contents, and the last one
    // goes to topic 99, which the file does not have, so that Shift-Tab from no link lands on it.
    file += "See [[12|activating]], [[0|the contents]] or [[99|nowhere]].\n";
    return file + ".topic 12 Activating SSL\nTopic 12 text.\n";
}

struct NavigationCase {
    const char* name;
    const char* keys;     // script lines after the viewer opens on the contents
    const char* caption;  // the viewer's caption then
    const char* seen;     // a text on the screen then
};

// The contents has two links, so "key Tab 3" wraps to the first, topic 11. In the row about a
// scrolled topic, the second link of topic 11 opens the contents again and Backspace must return
// to topic 11 with its last line still visible, not to its top.
TEST_F(DialogsTest, TheHelpViewerFollowsLinksAndGoesBack) {
    const NavigationCase cases[] = {
        {"no link has the focus at first: Enter does nothing", "key Enter\n", "Help: Contents",
         "Sample SSL help."},
        {"Tab, Enter follows the first link", "key Tab\nkey Enter\n",
         "Help: Installing a CA certificate", "Topic 11 line 1 "},
        {"Tab twice, the second link", "key Tab\nkey Tab\nkey Enter\n", "Help: Activating SSL",
         "Topic 12 text."},
        {"Tab goes round to the first link", "key Tab 3\nkey Enter\n",
         "Help: Installing a CA certificate", "Topic 11 line 1 "},
        {"Shift-Tab from none is the last link", "key S-Tab\nkey Enter\n", "Help: Activating SSL",
         "Topic 12 text."},
        {"Backspace goes back", "key Tab\nkey Enter\nkey Backspace\n", "Help: Contents",
         "Sample SSL help."},
        {"Backspace on the first topic stays", "key Backspace\n", "Help: Contents",
         "Sample SSL help."},
        {"a link far down scrolls into view", "key Tab\nkey Enter\nkey Tab\n",
         "Help: Installing a CA certificate", "See activating, the contents or nowhere."},
        {"two links deep and back twice",
         "key Tab\nkey Enter\nkey Tab\nkey Enter\nkey Backspace\nkey Backspace\n", "Help: Contents",
         "Sample SSL help."},
        {"back to a scrolled topic, scrolled as it was",
         "key Tab\nkey Enter\nkey Tab 2\nkey Enter\nkey Backspace\n",
         "Help: Installing a CA certificate", "See activating, the contents or nowhere."},
        {"F1 shows the viewer's keys", "key F1\n", "Help: Contents",
         "Tab: link  Enter: follow  Backspace: back  Arrows: scroll  Esc: close"},
    };
    TempDir temp;
    std::string path = (temp.path() / "SSL.HLP").string();
    WriteFile(path, LinkedHelpFile());
    for (const auto& c : cases) {
        std::string screen;
        on_check = [&](const std::string&) { screen = Screen(); };
        // The caption is compared after the keys and before Escape, so it names the topic that is
        // open at that point.
        std::string script = std::string("expect dialog Help\n") + c.keys +
                             "check\nexpect dialog Help\nexpect caption " + c.caption +
                             "\nkey Escape\n";
        PlatformDialogScript(script.c_str(), nullptr);
        EXPECT_TRUE(WinHelpA(nullptr, path.c_str(), HELP_FINDER, 0)) << c.name;
        EXPECT_EQ(PlatformDialogScriptFailures(), 0) << c.name;
        EXPECT_NE(screen.find(c.seen), std::string::npos) << c.name << "\n" << screen;
    }
}

TEST_F(DialogsTest, ALinkToATopicTheFileLacksSaysSoAndTheViewerStays) {
    TempDir temp;
    std::string path = (temp.path() / "SSL.HLP").string();
    WriteFile(path, LinkedHelpFile());
    std::string box;
    std::string after;
    // The script checks twice and the label tells which: "box" reads the message while the box is
    // on top, and "after" reads the name of the innermost dialog once the box is closed. "Help"
    // there proves that the viewer is still open.
    on_check = [&](const std::string& label) {
        HWND dialogs[4];
        int open = PlatformDialogStack(dialogs, 4);
        char text[1024] = "";
        if (label == "box" && open > 0)
            GetDlgItemTextA(dialogs[open - 1], 0xFFFF, text, sizeof text);
        if (label == "after" && open > 0) PlatformDialogName(dialogs[open - 1], text, sizeof text);
        (label == "box" ? box : after) = text;
    };
    PlatformDialogScript(
        "expect dialog Help\nkey S-Tab\nkey Enter\nexpect dialog MessageBox\n"
        "expect owner Help\ncheck box\nkey Enter\ncheck after\n"
        "expect caption Help: Installing a CA certificate\nkey Escape\n",
        nullptr);
    EXPECT_TRUE(WinHelpA(nullptr, path.c_str(), HELP_CONTEXT, 11));
    EXPECT_EQ(PlatformDialogScriptFailures(), 0);
    EXPECT_EQ(after, "Help");
    EXPECT_EQ(box, "The help file " + path + " has no topic 99.");
}

// --- the screen's size

TEST_F(DialogsTest, ATerminalTooSmallShowsANoticeUntilItGrows) {
    // The dialog needs 64 columns, so at 50 only the notice shows. The Tab, the typed x, the Enter
    // and the click made then must all be lost: once the terminal has grown again, 102 still has
    // the focus and no text. Escape is the exception and cancels even at 40 x 10.
    std::string notice;
    on_check = [&](const std::string&) { notice = Screen(); };
    EXPECT_EQ(Run("SSL_GEN_CERT",
                  "resize 50 24\ncheck\n"
                  "key Tab\ntype x\nkey Enter\nclick 1\n"
                  "resize 80 24\nexpect focus 102\nexpect text 102 \n"
                  "expect screen Administrator E-Mail Address: ____\n"
                  "resize 40 10\nkey Escape\n"),
              IDCANCEL);
    EXPECT_NE(notice.find("\n  The terminal is too small for this dialog: it\n"
                          "    needs 64 x 14 characters and has 50 x 24.\n"
                          "  Enlarge the window, or press Escape to cancel\n"
                          "                   the dialog.\n"),
              std::string::npos)
        << notice;
}

// Every text must be found whole on the opening screen. The blanks and brackets in the expected
// strings count, so a button that came out narrower than its frame fails as well.
TEST_F(DialogsTest, EverySixFitsEightyByTwentyFourWithEveryTextWhole) {
    struct FitCase {
        const char* name;
        std::vector<std::string> texts;
    };
    const FitCase cases[] = {
        {"SSL_ACTIVATE",
         {"To activate SSL capabilities ...", "[    OK    ]", "[  Cancel  ]", "[   Help   ]"}},
        {"SSL_GEN_CERT",
         {"  Host Name: ", " Administrator E-Mail Address: ", " Company or Organization Name: ",
          " Department Name: ", " City Name: ", " State or Province Name: ",
          " Country Name (2 letter code): ", " Challenge Password: ", " Re-enter Password: ",
          "[  Generate Server Certificate   ]", "[  Cancel   ]", "[   Help    ]"}},
        {"SSL_CERT_DONE", {"A server certificate has been ...", "OK", "Cancel", "Help"}},
        {"SSL_CONFIG",
         {"A server certificate is presently installed.",
          "Please select an option:", "Return to Previous Menu", "Install Certificate from CA",
          "Generate a New Server Certificate"}},
        {"SSL_INSTALL_CERT", {"To install a server certificate ...", "OK", "Cancel", "Help"}},
        {"SSL_NEW_CERT",
         {"If you continue, your existing server certificate will be", "destroyed.",
          "Are you sure that you want to continue?", "[    Yes    ]", "   No   "}},
    };
    for (const auto& c : cases) {
        std::string script;
        for (const auto& text : c.texts) script += "expect screen " + text + "\n";
        EXPECT_EQ(Run(c.name, script + "key Escape\n"), IDCANCEL) << c.name;
    }
}

TEST_F(DialogsTest, ATextTooLongForItsControlAtAnyScaleIsCutNotTheDialog) {
    // 113 is the label in front of field 114. Only 29 characters of the new text fit, up to "adm",
    // and the rows above and below must stay exactly where they were.
    procedure_.prefill = {{113,
                           "The e-mail address of the administrator who looks after this "
                           "server, written out in full:"}};
    std::string screen;
    on_check = [&](const std::string&) { screen = Screen(); };
    EXPECT_EQ(Run("SSL_GEN_CERT", "check\nkey Escape\n"), IDCANCEL);
    EXPECT_EQ(screen.find("too small"), std::string::npos) << screen;
    // The layout the template gets with its own texts; only that label is cut.
    EXPECT_NE(screen.find("|                    Host Name: ______________________________ |\n"
                          "| The e-mail address of the adm ______________________________ |\n"
                          "| Company or Organization Name: ______________________________ |\n"),
              std::string::npos)
        << screen;
}

// --- the script itself and failures

TEST_F(DialogsTest, AScriptThatEndsEarlyEndsEveryDialogWithMinusOne) {
    INT_PTR inner = 0;
    procedure_.on_command = [&](HWND dialog, int id) {
        if (id != 1) return false;
        inner = DialogBoxParamA(wizard_, "SSL_GEN_CERT", dialog, TestProcedure, 0);
        EndDialog(dialog, inner);
        return true;
    };
    // Run is not used here, because it demands a script without failures. The script stops while
    // the inner dialog waits for input, so that one ends with -1 and the outer handler passes the
    // value on; together they count as one failure.
    PlatformDialogScript("key Enter\nexpect dialog SSL_GEN_CERT\n", nullptr);
    EXPECT_EQ(DialogBoxParamA(wizard_, "SSL_ACTIVATE", nullptr, TestProcedure, 0), -1);
    EXPECT_EQ(inner, -1);
    EXPECT_EQ(PlatformDialogScriptFailures(), 1);
    for (const char* bad :
         {"press Enter\n", "key NoSuchKey\n", "expect focus x\n", "expect dialog SSL_GEN_CERT\n",
          "expect text 101 nothing\n", "expect screen Not shown anywhere\n", "expect depth 2\n"}) {
        // Each script starts a new count, so the expected number stays at 2 for every line and
        // does not grow. The result shows that nothing after a bad line is obeyed: had the Escape
        // been played, the dialog would have ended with IDCANCEL.
        PlatformDialogScript((std::string(bad) + "key Escape\n").c_str(), nullptr);
        EXPECT_EQ(DialogBoxParamA(wizard_, "SSL_CONFIG", nullptr, TestProcedure, 0), -1) << bad;
        EXPECT_EQ(PlatformDialogScriptFailures(), 2) << bad;
    }
}

TEST_F(DialogsTest, EndDialogDuringInitialisationNeedsNoInput) {
    procedure_.on_command = nullptr;
    struct Ender {
        // Ends the dialog from WM_INITDIALOG with the creation parameter as its result, so 42 must
        // come back. With an empty script, any attempt to read input would end in -1 instead.
        static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM, LPARAM param) {
            if (message == WM_INITDIALOG) EndDialog(dialog, param);
            return 0;
        }
    };
    PlatformDialogScript("", nullptr);
    EXPECT_EQ(DialogBoxParamA(wizard_, "SSL_CONFIG", nullptr, Ender::Procedure, 42), 42);
    EXPECT_EQ(PlatformDialogScriptFailures(), 0);
}

TEST_F(DialogsTest, DialogBoxParamFailsWithMinusOneWhenTheTemplateCannotRun) {
    // Installed before the failing calls to show that none of them reads it. The dialog at the end
    // still finds its Escape, and it opens by a lower-case name, since template names match
    // without regard to case.
    PlatformDialogScript("key Escape\n", nullptr);
    struct FailCase {
        HINSTANCE instance;
        const char* name;
        DWORD error;
    };
    HMODULE without = LoadLibraryA((ProgramDirectory() + "libplatform_plain_module.so").c_str());
    HMODULE dependent =
        LoadLibraryA((ProgramDirectory() + "libdialog_dependent_module.so").c_str());
    ASSERT_NE(dependent, nullptr);
    // Its address serves as a handle that is not null but belongs to no loaded module.
    int not_a_module = 0;
    // The two resource errors are different. A module that has templates but not the one asked for
    // gives ERROR_RESOURCE_NAME_NOT_FOUND. The plain module, the dependent one and the template
    // with the bad class give ERROR_RESOURCE_DATA_NOT_FOUND.
    const FailCase cases[] = {
        {wizard_, "SSL_NO_SUCH", DWORD(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {wizard_, nullptr, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {wizard_, MAKEINTRESOURCEA(5), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {module_, "SSL_CONFIG", DWORD(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {module_, "TEST_BAD_CLASS", DWORD(ERROR_RESOURCE_DATA_NOT_FOUND)},
        {without, "SSL_CONFIG", DWORD(ERROR_RESOURCE_DATA_NOT_FOUND)},
        // the templates of a module it depends on are not its own
        {dependent, "TEST_DEFAULT", DWORD(ERROR_RESOURCE_DATA_NOT_FOUND)},
        {&not_a_module, "SSL_CONFIG", DWORD(ERROR_INVALID_HANDLE)},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(DialogBoxParamA(c.instance, c.name, nullptr, TestProcedure, 0), -1) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << (c.name && !IS_INTRESOURCE(c.name) ? c.name : "#");
    }
    if (without) FreeLibrary(without);
    FreeLibrary(dependent);
    // The script was not touched: the next dialog still reads it.
    EXPECT_EQ(DialogBoxParamA(wizard_, "ssl_config", nullptr, TestProcedure, 0), IDCANCEL);
}

TEST_F(DialogsTest, CallsOnHandlesThatAreNoLongerOpenFailQuietly) {
    HWND stale_dialog = nullptr;
    HWND stale_field = nullptr;
    // Collects the handles while the dialog is open; every call after Run then uses them when they
    // are stale.
    on_check = [&](const std::string&) {
        PlatformDialogStack(&stale_dialog, 1);
        stale_field = GetDlgItem(stale_dialog, 102);
    };
    EXPECT_EQ(Run("SSL_GEN_CERT", "check\nkey Escape\n"), IDCANCEL);
    // Without a handle that was valid once, the calls below would test null instead of a stale
    // window.
    ASSERT_NE(stale_field, nullptr);
    char buffer[8] = "#";
    EXPECT_EQ(GetDlgItemTextA(stale_dialog, 102, buffer, sizeof buffer), 0u);
    EXPECT_FALSE(SetWindowTextA(stale_field, "x"));
    EXPECT_FALSE(SetDlgItemTextA(stale_dialog, 102, "x"));
    EXPECT_FALSE(EndDialog(stale_dialog, 1));
    EXPECT_EQ(GetDlgItem(stale_dialog, 102), nullptr);
    EXPECT_EQ(SetFocus(stale_field), nullptr);
    EXPECT_EQ(SendDlgItemMessageA(stale_dialog, 102, EM_SETSEL, 0, -1), 0);
    EXPECT_EQ(GetFocus(), nullptr);
    // Asks only for the number of open dialogs; with room for none, the null array is not written
    // to.
    EXPECT_EQ(PlatformDialogStack(nullptr, 0), 0);
}

// Logs the creation parameter before handing over, so "param 7" stands ahead of the inner dialog's
// own "init" in the shared log.
INT_PTR CALLBACK ParamRecorder(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) procedure->events.push_back("param " + std::to_string(lparam));
    return TestProcedure(dialog, message, wparam, lparam);
}

TEST_F(DialogsTest, TheSampleHostRunsTheModulesTemplateThroughTheDialogManager) {
    INT_PTR inner = 0;
    // Opens the inner dialog through the host's function instead of calling the dialog manager
    // directly. Claiming command 9 keeps SSL_ACTIVATE open, and the script then finds it on top
    // again and closes it with its own Escape.
    procedure_.on_command = [&](HWND dialog, int id) {
        if (id != 9) return false;
        inner = QPDialogBoxParam(wizard_, "SSL_CONFIG", dialog, ParamRecorder, 7);
        return true;
    };
    EXPECT_EQ(Run("SSL_ACTIVATE",
                  "click 9\nexpect dialog SSL_CONFIG\nexpect owner SSL_ACTIVATE\n"
                  "key Escape\nexpect dialog SSL_ACTIVATE\nkey Escape\n"),
              IDCANCEL);
    EXPECT_EQ(inner, IDCANCEL);
    // The first three entries belong to the outer dialog: its init, the focus on 101 and command
    // 9.
    EXPECT_EQ(procedure_.events[3], "param 7");
}

// --- the scripted screen is the terminal's picture

TEST_F(DialogsTest, TheScriptedScreenOfEachOfTheSixIsItsTerminalCapture) {
    for (const char* name : {"SSL_ACTIVATE", "SSL_GEN_CERT", "SSL_CERT_DONE", "SSL_CONFIG",
                             "SSL_INSTALL_CERT", "SSL_NEW_CERT"}) {
        std::string golden = ReadFile(std::string(DIALOGS_GOLDEN_DIR) + name + ".txt");
        // Stops before the erase below, which throws when the text has no cursor line, as with an
        // empty file.
        ASSERT_FALSE(golden.empty()) << name;
        // The capture ends with the cursor's line, which the script does not show.
        golden.erase(golden.rfind("cursor "));
        std::string screen;
        // Screen returns no line end after its last row, while the stored capture has one once its
        // cursor line is removed.
        on_check = [&](const std::string&) { screen = Screen() + "\n"; };
        EXPECT_EQ(Run(name, "check\nkey Escape\n"), IDCANCEL);
        EXPECT_EQ(screen, golden) << name;
    }
}

}  // namespace
