// The loader's exit registration: however often a host loads and frees its
// modules, the loader holds one registration in the process's exit registry,
// not one per load. This program's own registry calls stand in front of the
// C library's and count the live registrations made from the platform layer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "test_support.h"
#include "winapi.h"

namespace {

std::mutex registry_lock;
// Never destroyed: registrations come and go until the very end.
std::vector<void*>& PlatformKeys() {
    static auto* keys = new std::vector<void*>;
    return *keys;
}

bool FromPlatformLayer(void (*function)(void*)) {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(function), &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libwinplat") != nullptr;
}

std::size_t PlatformRegistrations() {
    std::lock_guard<std::mutex> hold(registry_lock);
    return PlatformKeys().size();
}

}  // namespace

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* key) {
    using Fn = int (*)(void (*)(void*), void*, void*);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    int result = real(function, argument, key);
    if (result == 0 && FromPlatformLayer(function)) {
        std::lock_guard<std::mutex> hold(registry_lock);
        PlatformKeys().push_back(key);
    }
    return result;
}

extern "C" void __cxa_finalize(void* key) {
    using Fn = void (*)(void*);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "__cxa_finalize"));
    {
        std::lock_guard<std::mutex> hold(registry_lock);
        std::erase_if(PlatformKeys(), [key](void* held) { return key == nullptr || held == key; });
    }
    real(key);
}

namespace platform_test {
namespace {

namespace fs = testing_support::fs;

TEST(ExitRegistration, OneForAllLoadsAndFrees) {
    testing_support::TempDir dir;
    const fs::path copies[] = {fs::canonical(dir.path()) / "first.so",
                               fs::canonical(dir.path()) / "second.so"};
    for (const fs::path& copy : copies)
        fs::copy_file(testing_support::ProgramDirectory() + "libplatform_event_module.so", copy);
    std::size_t before = PlatformRegistrations();

    HMODULE kept = LoadLibraryA(copies[1].c_str());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(PlatformRegistrations(), before + 1);
    // As a host reloads its module, beside another that stays loaded.
    for (int load = 0; load < 50; ++load) {
        HMODULE handle = LoadLibraryA(copies[0].c_str());
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(FreeLibrary(handle));
        ASSERT_EQ(PlatformRegistrations(), before + 1) << "after load " << load;
    }
    ASSERT_TRUE(FreeLibrary(kept));
    EXPECT_LE(PlatformRegistrations(), before + 1);
}

}  // namespace
}  // namespace platform_test
