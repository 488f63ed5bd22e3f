// The six wizard templates as the built module carries them, against the
// wizard's tables written out here: ids, classes, style bits, texts and
// rectangles in tab order, and the frame every dialog shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dialog_resource.h"
#include "test_support.h"

namespace {

using dialog_resource::Dialog;

// The control kinds, as Win32 style bits.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
// The sunken edge is not in these bits: rows with this style carry WS_EX_CLIENTEDGE in their
// ex_style field.
constexpr uint32_t kExplanation =
    kChild | ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL | WS_BORDER | WS_TABSTOP;
// BS_PUSHBUTTON is zero, so this comes to 0x50010300, and kDefaultButton differs from it only in
// the lowest bit, 0x50010301.
constexpr uint32_t kButton = kChild | BS_PUSHBUTTON | BS_CENTER | WS_TABSTOP;
constexpr uint32_t kDefaultButton = kChild | BS_DEFPUSHBUTTON | BS_CENTER | WS_TABSTOP;
// SS_LEFT is zero too, so a left label is just kChild, 0x50000000; centre adds 1 and right adds 2.
// Labels have no WS_TABSTOP, so the Tab key passes over them.
constexpr uint32_t kLabelLeft = kChild | SS_LEFT;
constexpr uint32_t kLabelRight = kChild | SS_RIGHT;
constexpr uint32_t kLabelCentre = kChild | SS_CENTER;
constexpr uint32_t kEntry = kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// Without ES_AUTOHSCROLL the field takes no more typed text than fits its width. Only the country
// code uses this style.
constexpr uint32_t kEntryFixed = kChild | ES_LEFT | WS_BORDER | WS_TABSTOP;
constexpr uint32_t kPassword = kChild | ES_LEFT | ES_PASSWORD | WS_BORDER | WS_TABSTOP;
// Comes to 0x90C820C0. DS_SETFONT has to be among the bits for a template to carry the point size
// and typeface that the frame test reads.
constexpr uint32_t kFrame =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CONTEXTHELP | DS_SETFONT;

// The table's rows fill these fields by position, so changing the order here means changing every
// row.
struct ExpectedControl {
    unsigned id;
    const char* class_name;
    uint32_t style;
    uint32_t ex_style;
    // In dialog units, relative to the dialog's client area, as the template stores them; nothing
    // is converted to pixels.
    int x, y, cx, cy;
    const char* text;
};

struct ExpectedDialog {
    const char* name;
    int x, y, cx, cy;
    // The order counts: it is the tab order, and it is compared position by position.
    std::vector<ExpectedControl> controls;
};

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<ExpectedDialog>& Expected() {
    // Ids are unique only within one dialog: 101 is an edit in SSL_ACTIVATE and a label in
    // SSL_CONFIG. Row order follows neither ids nor positions. In SSL_GEN_CERT the pair 113, 114
    // comes right after 102, and in SSL_NEW_CERT the No button at x 130 comes before Yes at x 60.
    // Buttons 1, 2, 6, 7 and 9 have the values of IDOK, IDCANCEL, IDYES, IDNO and IDHELP.
    static const std::vector<ExpectedDialog> dialogs = {
        {"SSL_ACTIVATE",
         7,
         8,
         330,
         140,
         {{101, "EDIT", kExplanation, WS_EX_CLIENTEDGE, 5, 5, 320, 110,
           "To activate SSL capabilities ..."},
          {1, "BUTTON", kButton, 0, 60, 120, 50, 14, "OK"},
          {2, "BUTTON", kButton, 0, 140, 120, 50, 14, "Cancel"},
          {9, "BUTTON", kButton, 0, 220, 120, 50, 14, "Help"}}},
        {"SSL_GEN_CERT",
         0,
         0,
         240,
         195,
         {{101, "STATIC", kLabelRight, 0, 5, 5, 110, 8, "Host Name:"},
          {102, "EDIT", kEntry, 0, 120, 3, 115, 12, ""},
          {113, "STATIC", kLabelRight, 0, 5, 20, 110, 8, "Administrator E-Mail Address:"},
          {114, "EDIT", kEntry, 0, 120, 18, 115, 12, ""},
          {109, "STATIC", kLabelRight, 0, 5, 35, 110, 8, "Company or Organization Name:"},
          {110, "EDIT", kEntry, 0, 120, 33, 115, 12, ""},
          {111, "STATIC", kLabelRight, 0, 5, 50, 110, 8, "Department Name:"},
          {112, "EDIT", kEntry, 0, 120, 48, 115, 12, ""},
          {107, "STATIC", kLabelRight, 0, 5, 65, 110, 8, "City Name:"},
          {108, "EDIT", kEntry, 0, 120, 63, 115, 12, ""},
          {105, "STATIC", kLabelRight, 0, 5, 80, 110, 8, "State or Province Name:"},
          {106, "EDIT", kEntry, 0, 120, 78, 115, 12, ""},
          {103, "STATIC", kLabelRight, 0, 5, 95, 110, 8, "Country Name (2 letter code):"},
          {104, "EDIT", kEntryFixed, 0, 120, 93, 115, 12, ""},
          {115, "STATIC", kLabelRight, 0, 5, 110, 110, 8, "Challenge Password:"},
          {117, "EDIT", kPassword, 0, 120, 108, 115, 12, ""},
          {116, "STATIC", kLabelRight, 0, 5, 125, 110, 8, "Re-enter Password:"},
          {118, "EDIT", kPassword, 0, 120, 123, 115, 12, ""},
          {1, "BUTTON", kButton, 0, 55, 155, 130, 14, "Generate Server Certificate"},
          {2, "BUTTON", kButton, 0, 65, 175, 50, 14, "Cancel"},
          {9, "BUTTON", kButton, 0, 125, 175, 50, 14, "Help"}}},
        {"SSL_CERT_DONE",
         0,
         0,
         240,
         120,
         {{101, "EDIT", kExplanation, WS_EX_CLIENTEDGE, 5, 5, 230, 90,
           "A server certificate has been ..."},
          {1, "BUTTON", kButton, 0, 35, 100, 50, 14, "OK"},
          {2, "BUTTON", kButton, 0, 95, 100, 50, 14, "Cancel"},
          {9, "BUTTON", kButton, 0, 155, 100, 50, 14, "Help"}}},
        {"SSL_CONFIG",
         0,
         0,
         240,
         120,
         {{101, "STATIC", kLabelLeft, 0, 5, 5, 228, 8,
           "A server certificate is presently installed."},
          {102, "STATIC", kLabelLeft, 0, 5, 20, 231, 8, "Please select an option:"},
          {103, "BUTTON", kButton, 0, 44, 45, 152, 14, "Return to Previous Menu"},
          {104, "BUTTON", kButton, 0, 44, 65, 152, 14, "Install Certificate from CA"},
          {105, "BUTTON", kButton, 0, 44, 85, 152, 14, "Generate a New Server Certificate"}}},
        {"SSL_INSTALL_CERT",
         0,
         0,
         240,
         120,
         {{101, "EDIT", kExplanation, WS_EX_CLIENTEDGE, 5, 5, 230, 90,
           "To install a server certificate ..."},
          {1, "BUTTON", kButton, 0, 35, 100, 50, 14, "OK"},
          {2, "BUTTON", kButton, 0, 95, 100, 50, 14, "Cancel"},
          {9, "BUTTON", kButton, 0, 155, 100, 50, 14, "Help"}}},
        {"SSL_NEW_CERT",
         0,
         0,
         240,
         80,
         {{101, "STATIC", kLabelCentre, 0, 5, 5, 228, 35,
           "If you continue, your existing server certificate will be destroyed.\n"
           "\n"
           "Are you sure that you want to continue?"},
          {7, "BUTTON", kDefaultButton, 0, 130, 60, 50, 14, "&No"},
          {6, "BUTTON", kButton, 0, 60, 60, 50, 14, "&Yes"}}},
    };
    return dialogs;
}

// Always eight digits, so that two styles line up in a failure message; with the prefix and the
// terminator that takes 11 of the 16 bytes.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// One line per control, so that a difference names the control and field.
std::string Describe(unsigned id, const std::string& class_name, uint32_t style, uint32_t ex_style,
                     int x, int y, int cx, int cy, const std::string& text) {
    // The OK button of SSL_ACTIVATE gives: 1 BUTTON style 0x50010300 ex 0x00000000 at (60, 120) 50
    // x 14 "OK". Line breaks inside a text are kept as they are.
    return std::to_string(id) + " " + class_name + " style " + Hex(style) + " ex " + Hex(ex_style) +
           " at (" + std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(cx) +
           " x " + std::to_string(cy) + " \"" + text + "\"";
}

// Both overloads go through Describe, so the expected and the read lines can differ only in their
// values, not in their format.
std::vector<std::string> Lines(const ExpectedDialog& dialog) {
    std::vector<std::string> lines;
    for (const ExpectedControl& c : dialog.controls) {
        lines.push_back(
            Describe(c.id, c.class_name, c.style, c.ex_style, c.x, c.y, c.cx, c.cy, c.text));
    }
    return lines;
}

std::vector<std::string> Lines(const Dialog& dialog) {
    std::vector<std::string> lines;
    for (const auto& c : dialog.controls) {
        lines.push_back(
            Describe(c.id, c.class_name, c.style, c.ex_style, c.x, c.y, c.cx, c.cy, c.text));
    }
    return lines;
}

// Reads the module's dialogs afresh for each test, since googletest builds a new fixture object
// every time.
class Templates : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        dialogs_ = dialog_resource::ReadModuleDialogs(
            testing_support::ProgramDirectory() + testing_support::ModuleFileName(), &error);
        // A fatal failure here keeps the test body from running. Without it, a loop over an empty
        // dialogs_ would check nothing and still pass.
        ASSERT_FALSE(dialogs_.empty()) << error;
    }
    // Null when no name matches exactly. The pointer leads into dialogs_, so it holds only as long
    // as that vector is left unchanged.
    const Dialog* Find(const std::string& name) const {
        for (const Dialog& dialog : dialogs_) {
            if (dialog.name == name) return &dialog;
        }
        return nullptr;
    }
    std::vector<Dialog> dialogs_;
};

TEST_F(Templates, TheModuleHoldsExactlyTheSixDialogs) {
    std::vector<std::string> names;
    for (const Dialog& dialog : dialogs_) names.push_back(dialog.name);
    // The order of the dialogs in the module is not under test, so the names are sorted to match
    // the alphabetical list below. Comparing whole vectors also catches an extra or a doubled
    // name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"SSL_ACTIVATE", "SSL_CERT_DONE", "SSL_CONFIG",
                                        "SSL_GEN_CERT", "SSL_INSTALL_CERT", "SSL_NEW_CERT"}));
}

TEST_F(Templates, EachDialogHasItsPlaceSizeAndControlsInTabOrder) {
    // Walks the expected table, so a dialog that only the module has goes unnoticed here; the test
    // of the names covers that.
    for (const ExpectedDialog& expected : Expected()) {
        SCOPED_TRACE(expected.name);
        const Dialog* dialog = Find(expected.name);
        // Fatal, because the lines below dereference the pointer; the dialogs after a missing one
        // are then not checked.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->x, expected.x);
        EXPECT_EQ(dialog->y, expected.y);
        EXPECT_EQ(dialog->cx, expected.cx);
        EXPECT_EQ(dialog->cy, expected.cy);
        // Fails on a missing, extra or moved control as well as on a changed field.
        EXPECT_EQ(Lines(*dialog), Lines(expected));
        for (const auto& control : dialog->controls) {
            // Checked separately because Describe leaves this field out.
            EXPECT_EQ(control.extra, 0u) << "control " << control.id << " has creation data";
        }
    }
}

TEST_F(Templates, EveryDialogSharesTheFrame) {
    // Walks what the module holds rather than the expected table, so an added dialog must have the
    // same frame.
    for (const Dialog& dialog : dialogs_) {
        SCOPED_TRACE(dialog.name);
        // Compared as hex text so that a failure shows the style bits instead of a decimal number.
        EXPECT_EQ(Hex(dialog.style), Hex(kFrame));
        // The context-help caption button, also where the dialog manager does
        // not derive it from DS_CONTEXTHELP.
        EXPECT_EQ(Hex(dialog.ex_style), Hex(WS_EX_CONTEXTHELP));
        EXPECT_EQ(dialog.font, "MS Sans Serif");
        EXPECT_EQ(dialog.point_size, 8u);
        EXPECT_EQ(dialog.caption, "");
        EXPECT_EQ(dialog.menu, "");
        EXPECT_EQ(dialog.class_name, "");
        // English (United States) and no other language.
        EXPECT_EQ(dialog.languages, std::vector<unsigned>{0x0409});
    }
}

}  // namespace
