// The terminal dialog manager through scripted input: the Win32 dialog
// rules the wizard relies on, on the wizard's six templates (a test module
// holds them) and a few of our own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "winapi.h"

namespace {

using testing_support::ProgramDirectory;

// What a test procedure saw.
struct Seen {
    std::vector<std::string> events;
    int initdialog_focus = -1;
};

Seen* seen = nullptr;

std::string Describe(UINT message, WPARAM wparam) {
    if (message == WM_INITDIALOG) return "init";
    return "command " + std::to_string(LOWORD(wparam)) + " " + std::to_string(HIWORD(wparam));
}

// Ends on every button command with the command's id; records commands.
INT_PTR CALLBACK Recorder(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message != WM_INITDIALOG && message != WM_COMMAND) return 0;
    if (seen) seen->events.push_back(Describe(message, wparam));
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) EndDialog(dialog, LOWORD(wparam));
    return 0;
}

class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = LoadLibraryA((ProgramDirectory() + "libdialog_templates_module.so").c_str());
        ASSERT_NE(module_, nullptr);
        seen = &seen_;
    }
    void TearDown() override {
        seen = nullptr;
        PlatformDialogScript(nullptr, nullptr);
        FreeLibrary(module_);
    }
    INT_PTR Run(const char* name, const std::string& script, DLGPROC procedure = Recorder) {
        PlatformDialogScript(script.c_str(), nullptr);
        return DialogBoxParamA(module_, name, nullptr, procedure, 0);
    }
    HMODULE module_ = nullptr;
    Seen seen_;
};

TEST_F(DialogsTest, EscapeEndsWithCommandTwo) {
    EXPECT_EQ(Run("SSL_ACTIVATE", "expect dialog SSL_ACTIVATE\nkey Escape\n"), 2);
    EXPECT_EQ(PlatformDialogScriptFailures(), 0);
}

}  // namespace
