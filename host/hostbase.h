// The host's common library, bound by name at load time. Every call uses the
// Windows standard calling convention.
#pragma once

#include "winapi.h"

#ifdef HOSTBASE_BUILD
#ifdef _WIN32
#define HOSTBASE_API extern "C" __declspec(dllexport)
#else
#define HOSTBASE_API extern "C" __attribute__((visibility("default")))
#endif
#else
#define HOSTBASE_API extern "C"
#endif

// GetString: the host's text for a string id, cut to at most limit - 1
// characters (limit 150 for labels and messages, 8192 for long texts). The
// text belongs to the host and stays valid across at least one further call;
// an unknown id yields an empty text, never null.
HOSTBASE_API const char* WINAPI GetString(int id, int limit);

// WriteLog: appends one line to the host's log. The first argument is -1.
// Safe from many threads at once; the result is ignored by every caller.
HOSTBASE_API int WINAPI WriteLog(int channel, const char* line);

// WriteDebugLog: appends one line to the host's debug log when the host
// records debug output. The first argument is -1.
HOSTBASE_API int WINAPI WriteDebugLog(int channel, const char* line);

// Exist: non-zero when the file at the full path exists.
HOSTBASE_API int WINAPI Exist(const char* path);

// The dialog procedure form used by QPDialogBoxParam.
typedef INT_PTR(CALLBACK* HostDialogProc)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// QPDialogBoxParam: runs the named dialog template of the given module
// modally and returns when it ends; callers ignore the result.
HOSTBASE_API INT_PTR WINAPI QPDialogBoxParam(HINSTANCE module, const char* template_name,
                                             HWND owner, HostDialogProc procedure, LPARAM param);
