// A module with dialog templates for rules that the wizard's six (in the
// real module) cannot show.
#include "winapi.h"

namespace {

constexpr DWORD kFrame =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CONTEXTHELP | DS_SETFONT;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kExplanation =
    kChild | ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON | BS_CENTER | WS_TABSTOP;
constexpr DWORD kDefault = kChild | BS_DEFPUSHBUTTON | BS_CENTER | WS_TABSTOP;
constexpr DWORD kField = kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kLeft = kChild | SS_LEFT;

// A field and a default button that is not button 1, with the field first.
const DialogControlTemplate kDefaultTest[] = {
    {10, "EDIT", kField, 0, 5, 5, 100, 12, ""},
    {5, "BUTTON", kDefault, 0, 5, 25, 50, 14, "Go"},
    {1, "BUTTON", kButton, 0, 60, 25, 50, 14, "OK"},
};

// Nothing that takes the focus.
const DialogControlTemplate kLabelOnly[] = {
    {10, "STATIC", kLeft, 0, 5, 5, 100, 8, "Only a label"},
};

// A label with more words than its rectangle holds at 4 x 8 units a cell.
const DialogControlTemplate kWrap[] = {
    {10, "STATIC", kLeft, 0, 5, 5, 100, 16,
     "one two three four five six seven eight nine ten eleven twelve"},
    {1, "BUTTON", kButton, 0, 5, 25, 50, 14, "OK"},
};

// A class the manager does not have.
const DialogControlTemplate kBadClass[] = {
    {10, "LISTBOX", kChild, 0, 5, 5, 100, 40, ""},
};

#define TEMPLATE(name, x, y, cx, cy, controls)                                               \
    {                                                                                        \
        name, kFrame, WS_EX_CONTEXTHELP, x, y, cx, cy, "MS Sans Serif", 8, 0x0409, controls, \
            int(sizeof controls / sizeof controls[0])                                        \
    }

const DialogTemplate kTemplates[] = {
    TEMPLATE("TEST_DEFAULT", 0, 0, 120, 45, kDefaultTest),
    TEMPLATE("TEST_LABEL_ONLY", 0, 0, 120, 20, kLabelOnly),
    TEMPLATE("TEST_BAD_CLASS", 0, 0, 120, 50, kBadClass),
    TEMPLATE("TEST_WRAP", 0, 0, 110, 45, kWrap),
};

}  // namespace

extern "C" __attribute__((visibility("default")))
const DialogTemplateTable WinplatDialogTemplates = {kTemplates,
                                                    int(sizeof kTemplates / sizeof kTemplates[0])};

// For the module that depends on this one.
extern "C" __attribute__((visibility("default"))) int DialogTestTemplatesDependency() {
    return 1;
}
