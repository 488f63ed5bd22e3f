// Gives back, when this DLL is unloaded, what the static MinGW runtime
// linked into each of our DLLs takes for itself and never frees, so that a
// host can reload the module as often as it likes:
// - every thread-local-storage index the DLL's code still holds: the
//   thread library takes one and keeps it, and the process's indices would
//   run out after a few hundred loads;
// - the C++ library's emergency exception buffer (about 19 KB a load).
//
// The DLL's calls to TlsAlloc and TlsFree all go through its import
// pointers; this file defines those two pointers itself, so that the
// linker takes them instead of kernel32's, and keeps a list of the indices
// taken. Linked into every DLL we build (cmake/Exports.cmake), never into a
// program.
#include <windows.h>

#include <cstddef>

// The C++ library's own release of its emergency exception buffer (made for
// leak checkers); nothing throws once it has run.
namespace __gnu_cxx {
void __freeres();
}

namespace {

using TlsAllocFn = DWORD(WINAPI*)();
using TlsFreeFn = BOOL(WINAPI*)(DWORD);

// The system's own calls; kernel32 is in every process before any DLL.
template <typename Fn>
Fn SystemCall(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Far more than the DLL takes (the thread library's one and OpenSSL's
// handful); an index beyond them is simply not given back.
constexpr std::size_t kMaxHeld = 64;
SRWLOCK g_lock = SRWLOCK_INIT;
DWORD g_held[kMaxHeld];
std::size_t g_count = 0;

DWORD WINAPI TrackedTlsAlloc() {
    const DWORD index = SystemCall<TlsAllocFn>("TlsAlloc")();
    if (index == TLS_OUT_OF_INDEXES) return index;
    AcquireSRWLockExclusive(&g_lock);
    if (g_count < kMaxHeld) g_held[g_count++] = index;
    ReleaseSRWLockExclusive(&g_lock);
    return index;
}

BOOL WINAPI TrackedTlsFree(DWORD index) {
    AcquireSRWLockExclusive(&g_lock);
    for (std::size_t i = 0; i < g_count; ++i) {
        if (g_held[i] == index) {
            g_held[i] = g_held[--g_count];
            break;
        }
    }
    ReleaseSRWLockExclusive(&g_lock);
    return SystemCall<TlsFreeFn>("TlsFree")(index);
}

// Runs in the C runtime's part of the DLL's detach, after DllMain (and so
// after OpenSSL's clean-up) and after every other static destructor of the
// DLL: constructed first, destroyed last. At process exit it does no harm.
struct ReleaseAtUnload {
    ~ReleaseAtUnload() {
        __gnu_cxx::__freeres();
        auto release = SystemCall<TlsFreeFn>("TlsFree");
        AcquireSRWLockExclusive(&g_lock);
        while (g_count > 0) release(g_held[--g_count]);
        ReleaseSRWLockExclusive(&g_lock);
    }
};
ReleaseAtUnload g_release_at_unload __attribute__((init_priority(101)));

}  // namespace

// The import pointers, under the names the compiler gives dllimport calls
// on 32-bit Windows.
extern "C" {
TlsAllocFn seclayer_tls_alloc_pointer __asm__("__imp__TlsAlloc@0") = TrackedTlsAlloc;
TlsFreeFn seclayer_tls_free_pointer __asm__("__imp__TlsFree@4") = TrackedTlsFree;
}
