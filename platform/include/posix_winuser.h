// The Win32 user-interface subset that the wizard and the sample host use, as
// our POSIX stand-ins provide it: modal dialogs from a module's templates run
// by a terminal dialog manager, item texts, message boxes, focus, thread
// hooks and the help viewer. Same names, values and contracts as Win32.
#pragma once

#include "posix_winapi.h"

typedef void* HHOOK;
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wparam, LPARAM lparam);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

typedef struct tagPOINT {
    long x;
    long y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

// --- messages and notifications
#define WM_CLOSE 0x0010
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define BN_CLICKED 0
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define LOWORD(value) ((WORD)(((uintptr_t)(value)) & 0xffff))
#define HIWORD(value) ((WORD)((((uintptr_t)(value)) >> 16) & 0xffff))
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))

// --- command ids
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// --- virtual keys
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF

// --- window, dialog and control styles (as in a dialog template)
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_VSCROLL 0x00200000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTEXTHELP 0x00000400u
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_CONTEXTHELP 0x2000u
#define ES_LEFT 0x0000u
#define ES_MULTILINE 0x0004u
#define ES_PASSWORD 0x0020u
#define ES_AUTOVSCROLL 0x0040u
#define ES_AUTOHSCROLL 0x0080u
#define ES_READONLY 0x0800u
#define BS_PUSHBUTTON 0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CENTER 0x0300u
#define SS_LEFT 0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT 0x0002u
#define SS_NOPREFIX 0x0080u
#define WS_DISABLED 0x08000000u

// --- a module's dialog templates. On Win32 they are resources of the module
// image; here the module exports one table under kDialogTemplatesSymbol,
// which DialogBoxParamA finds on the module's handle.
typedef struct DialogControlTemplate {
    WORD id;
    const char* class_name;  // "BUTTON", "EDIT" or "STATIC"
    DWORD style;
    DWORD ex_style;
    short x, y, cx, cy;  // dialog units
    const char* text;
} DialogControlTemplate;

typedef struct DialogTemplate {
    const char* name;
    DWORD style;
    DWORD ex_style;
    short x, y, cx, cy;  // dialog units
    const char* font_name;
    WORD point_size;
    WORD language;  // e.g. 0x0409, English (United States)
    const DialogControlTemplate* controls;
    int control_count;
} DialogTemplate;

typedef struct DialogTemplateTable {
    const DialogTemplate* templates;
    int count;
} DialogTemplateTable;

#define WINPLAT_DIALOG_TEMPLATES_SYMBOL "WinplatDialogTemplates"

// --- dialogs
#define IS_INTRESOURCE(name) ((((uintptr_t)(name)) >> 16) == 0)
#define MAKEINTRESOURCEA(id) ((LPSTR)(uintptr_t)((WORD)(id)))
#define ERROR_NOT_SUPPORTED 50
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_CONTROL_ID_NOT_FOUND 1421
#define ERROR_INVALID_HOOK_HANDLE 1404
#define ERROR_INVALID_HOOK_FILTER 1426
#define ERROR_INVALID_FILTER_PROC 1427
#define ERROR_HOOK_NEEDS_HMOD 1428
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
// Runs the named template of the module modally with the given owner (may be
// null) and returns the value passed to EndDialog, or -1 when the dialog
// cannot be run (no such template, no usable terminal; the last error says
// which, and a clear line goes to standard error).
WINPLAT_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner,
                                           DLGPROC procedure, LPARAM init_param);
WINPLAT_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
WINPLAT_API HWND WINAPI GetDlgItem(HWND dialog, int id);
// The control id of a dialog's control (0 for anything else).
WINPLAT_API int WINAPI GetDlgCtrlID(HWND control);
WINPLAT_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
WINPLAT_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// Copies at most size - 1 characters and a terminating NUL; returns the count
// copied (0 and an empty text for an unknown item).
WINPLAT_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
WINPLAT_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam,
                                               LPARAM lparam);
WINPLAT_API HWND WINAPI SetFocus(HWND window);
WINPLAT_API HWND WINAPI GetFocus(void);
WINPLAT_API HWND WINAPI SetActiveWindow(HWND window);
WINPLAT_API BOOL WINAPI SetForegroundWindow(HWND window);

// --- message boxes
#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_SETFOREGROUND 0x00010000u
WINPLAT_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// --- thread hooks
#define WH_MSGFILTER (-1)
#define WH_KEYBOARD 2
#define HC_ACTION 0
#define MSGF_DIALOGBOX 0
#define MSGF_MENU 2
// Only hooks of the current thread (module null, thread GetCurrentThreadId()).
WINPLAT_API HHOOK WINAPI SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE module,
                                           DWORD thread_id);
WINPLAT_API BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
WINPLAT_API LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
WINPLAT_API DWORD WINAPI GetCurrentThreadId(void);

// --- help
#define HELP_CONTEXT 0x0001u
#define HELP_QUIT 0x0002u
#define HELP_FINDER 0x000Bu
WINPLAT_API BOOL WINAPI WinHelpA(HWND owner, LPCSTR help_file, UINT command, uintptr_t data);

// --- test seams of the stand-in only: scripted input and read-back.
#include "posix_dialog_script.h"
