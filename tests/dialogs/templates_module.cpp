// A module with dialog templates for the dialog manager's tests: the six
// wizard templates as their tables give them, and a few of our own for
// rules those six cannot show.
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
constexpr DWORD kFixedField = kChild | ES_LEFT | WS_BORDER | WS_TABSTOP;
constexpr DWORD kPassword = kFixedField | ES_PASSWORD;
constexpr DWORD kRight = kChild | SS_RIGHT;
constexpr DWORD kLeft = kChild | SS_LEFT;
constexpr DWORD kCentre = kChild | SS_CENTER;

const DialogControlTemplate kActivate[] = {
    {101, "EDIT", kExplanation, WS_EX_CLIENTEDGE, 5, 5, 320, 110,
     "To activate SSL capabilities ..."},
    {1, "BUTTON", kButton, 0, 60, 120, 50, 14, "OK"},
    {2, "BUTTON", kButton, 0, 140, 120, 50, 14, "Cancel"},
    {9, "BUTTON", kButton, 0, 220, 120, 50, 14, "Help"},
};

const DialogControlTemplate kGenCert[] = {
    {101, "STATIC", kRight, 0, 5, 5, 110, 8, "Host Name:"},
    {102, "EDIT", kField, 0, 120, 3, 115, 12, ""},
    {113, "STATIC", kRight, 0, 5, 20, 110, 8, "Administrator E-Mail Address:"},
    {114, "EDIT", kField, 0, 120, 18, 115, 12, ""},
    {109, "STATIC", kRight, 0, 5, 35, 110, 8, "Company or Organization Name:"},
    {110, "EDIT", kField, 0, 120, 33, 115, 12, ""},
    {111, "STATIC", kRight, 0, 5, 50, 110, 8, "Department Name:"},
    {112, "EDIT", kField, 0, 120, 48, 115, 12, ""},
    {107, "STATIC", kRight, 0, 5, 65, 110, 8, "City Name:"},
    {108, "EDIT", kField, 0, 120, 63, 115, 12, ""},
    {105, "STATIC", kRight, 0, 5, 80, 110, 8, "State or Province Name:"},
    {106, "EDIT", kField, 0, 120, 78, 115, 12, ""},
    {103, "STATIC", kRight, 0, 5, 95, 110, 8, "Country Name (2 letter code):"},
    {104, "EDIT", kFixedField, 0, 120, 93, 115, 12, ""},
    {115, "STATIC", kRight, 0, 5, 110, 110, 8, "Challenge Password:"},
    {117, "EDIT", kPassword, 0, 120, 108, 115, 12, ""},
    {116, "STATIC", kRight, 0, 5, 125, 110, 8, "Re-enter Password:"},
    {118, "EDIT", kPassword, 0, 120, 123, 115, 12, ""},
    {1, "BUTTON", kButton, 0, 55, 155, 130, 14, "Generate Server Certificate"},
    {2, "BUTTON", kButton, 0, 65, 175, 50, 14, "Cancel"},
    {9, "BUTTON", kButton, 0, 125, 175, 50, 14, "Help"},
};

const DialogControlTemplate kCertDone[] = {
    {101, "EDIT", kExplanation, WS_EX_CLIENTEDGE, 5, 5, 230, 90,
     "A server certificate has been ..."},
    {1, "BUTTON", kButton, 0, 35, 100, 50, 14, "OK"},
    {2, "BUTTON", kButton, 0, 95, 100, 50, 14, "Cancel"},
    {9, "BUTTON", kButton, 0, 155, 100, 50, 14, "Help"},
};

const DialogControlTemplate kConfig[] = {
    {101, "STATIC", kLeft, 0, 5, 5, 228, 8, "A server certificate is presently installed."},
    {102, "STATIC", kLeft, 0, 5, 20, 231, 8, "Please select an option:"},
    {103, "BUTTON", kButton, 0, 44, 45, 152, 14, "Return to Previous Menu"},
    {104, "BUTTON", kButton, 0, 44, 65, 152, 14, "Install Certificate from CA"},
    {105, "BUTTON", kButton, 0, 44, 85, 152, 14, "Generate a New Server Certificate"},
};

const DialogControlTemplate kInstallCert[] = {
    {101, "EDIT", kExplanation, WS_EX_CLIENTEDGE, 5, 5, 230, 90,
     "To install a server certificate ..."},
    {1, "BUTTON", kButton, 0, 35, 100, 50, 14, "OK"},
    {2, "BUTTON", kButton, 0, 95, 100, 50, 14, "Cancel"},
    {9, "BUTTON", kButton, 0, 155, 100, 50, 14, "Help"},
};

const DialogControlTemplate kNewCert[] = {
    {101, "STATIC", kCentre, 0, 5, 5, 228, 35,
     "If you continue, your existing server certificate will be destroyed.\r\n\r\n"
     "Are you sure that you want to continue?"},
    {7, "BUTTON", kDefault, 0, 130, 60, 50, 14, "&No"},
    {6, "BUTTON", kButton, 0, 60, 60, 50, 14, "&Yes"},
};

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
    TEMPLATE("SSL_ACTIVATE", 7, 8, 330, 140, kActivate),
    TEMPLATE("SSL_GEN_CERT", 0, 0, 240, 195, kGenCert),
    TEMPLATE("SSL_CERT_DONE", 0, 0, 240, 120, kCertDone),
    TEMPLATE("SSL_CONFIG", 0, 0, 240, 120, kConfig),
    TEMPLATE("SSL_INSTALL_CERT", 0, 0, 240, 120, kInstallCert),
    TEMPLATE("SSL_NEW_CERT", 0, 0, 240, 80, kNewCert),
    TEMPLATE("TEST_DEFAULT", 0, 0, 120, 45, kDefaultTest),
    TEMPLATE("TEST_LABEL_ONLY", 0, 0, 120, 20, kLabelOnly),
    TEMPLATE("TEST_BAD_CLASS", 0, 0, 120, 50, kBadClass),
};

}  // namespace

extern "C" __attribute__((visibility("default")))
const DialogTemplateTable WinplatDialogTemplates = {kTemplates,
                                                    int(sizeof kTemplates / sizeof kTemplates[0])};
