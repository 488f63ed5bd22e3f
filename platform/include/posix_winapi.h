// The subset of the Win32 API that this system uses, as our POSIX stand-ins
// provide it (libwinplat). Same names, same contracts, as the module and the
// sample host use them.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define WINPLAT_API extern "C" __attribute__((visibility("default")))

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef unsigned long u_long;
typedef uint16_t WORD;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HWND;
typedef void* HMODULE;
typedef HMODULE HINSTANCE;
typedef int SOCKET;
typedef void* FARPROC;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
#define MAKEWORD(lo, hi) ((WORD)(((uint8_t)(lo)) | ((WORD)((uint8_t)(hi))) << 8))

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_PARAMETER 87
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_DLL_INIT_FAILED 1114

// The library entry point every module loaded by LoadLibraryA exports.
typedef BOOL(WINAPI* DllMainProc)(HINSTANCE instance, DWORD reason, LPVOID reserved);

// --- last-error code: one per thread, shared by every library in the process.
WINPLAT_API void WINAPI SetLastError(DWORD code);
WINPLAT_API DWORD WINAPI GetLastError(void);

// --- loader (LoadLibrary semantics): dlopen, then DllMain(PROCESS_ATTACH);
// a FALSE answer is followed by PROCESS_DETACH (as on Win32), unloads the
// library again and fails the load (ERROR_DLL_INIT_FAILED). The handle is
// also the module's instance handle. FreeLibrary runs PROCESS_DETACH, then
// unloads; modules still loaded at exit are detached in reverse load order.
WINPLAT_API HMODULE WINAPI LoadLibraryA(LPCSTR file_name);
WINPLAT_API BOOL WINAPI FreeLibrary(HMODULE module);
WINPLAT_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);

// --- the full file name of a module's own file (null: the program's file).
// Writes at most size - 1 characters and a terminator; a longer name is cut,
// the result is size and the last error ERROR_INSUFFICIENT_BUFFER, as on Win32.
#define ERROR_INSUFFICIENT_BUFFER 122
WINPLAT_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// --- private profile (INI) files.
WINPLAT_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_text,
                                                  LPSTR buffer, DWORD size, LPCSTR file_name);
WINPLAT_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                                   LPCSTR file_name);

// --- directories. Security attributes are not supported: pass null.
WINPLAT_API BOOL WINAPI CreateDirectoryA(LPCSTR path, LPVOID security_attributes);

// --- WinSock start-up. The first WSAStartup of the process also makes a
// peer that has gone away harmless (SIGPIPE ignored when it is at its
// default disposition).
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
} WSADATA;
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAENOTSOCK 10038
#define WSASYSNOTREADY 10091
#define WSANOTINITIALISED 10093
// 0 on success, else a WinSock error code (the last error is not set).
WINPLAT_API int WINAPI WSAStartup(WORD version, WSADATA* data);
WINPLAT_API int WINAPI WSACleanup(void);
WINPLAT_API int WINAPI closesocket(SOCKET socket);

// ioctlsocket with FIONREAD: the number of bytes waiting on the socket.
#ifndef FIONREAD
#define FIONREAD 0x541B
#endif
WINPLAT_API int WINAPI ioctlsocket(SOCKET socket, long command, u_long* argument);

// Whether the socket can be read without waiting: SOCKET_ERROR, 0 (nothing to
// read yet) or 1 (readable, which includes a peer that has closed). Uses
// poll, so descriptors at or above FD_SETSIZE work.
WINPLAT_API int SocketReadableNow(SOCKET socket);

// Test seam of the stand-in only: the next WSAStartup calls of this process
// fail (count of failures to simulate). No such seam exists on Win32.
WINPLAT_API void PlatformFailWSAStartup(int count);
// Test view of the stand-in only: WSAStartup calls not yet matched by WSACleanup.
WINPLAT_API int PlatformWinsockUsers(void);
