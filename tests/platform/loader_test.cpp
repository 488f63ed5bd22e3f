// The POSIX loader: DllMain decides whether a load succeeds, notifications
// come as on Win32, and a module knows its own file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "winapi.h"

namespace platform_test {
namespace {

namespace fs = testing_support::fs;
using testing_support::ProgramDirectory;
using testing_support::ReadLines;
using testing_support::TempDir;

const char kEventModule[] = "libplatform_event_module.so";
const char kPlainModule[] = "libplatform_plain_module.so";

// A copy of a test module in its own directory, so that its notifications
// and its file name are its own.
class ModuleFile {
  public:
    explicit ModuleFile(const char* built_name, const char* copy_name = "module.so")
        : path_(fs::canonical(dir_.path()) / copy_name) {
        fs::copy_file(ProgramDirectory() + built_name, path_);
    }
    std::string path() const { return path_.string(); }
    void RefuseAttach() const { testing_support::WriteFile(path() + ".refuse", ""); }
    std::vector<std::string> Events() const { return ReadLines(path() + ".events"); }
    // Whether the dynamic linker still has it mapped.
    bool Mapped() const {
        void* handle = dlopen(path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) dlclose(handle);
        return handle != nullptr;
    }

  private:
    TempDir dir_;
    fs::path path_;
};

using Events = std::vector<std::string>;

TEST(Loader, AttachOnLoadDetachOnFree) {
    ModuleFile module(kEventModule);
    HMODULE handle = LoadLibraryA(module.path().c_str());
    ASSERT_NE(handle, nullptr);
    // During its attach the module already sees its own file.
    EXPECT_EQ(module.Events(), Events{"attach " + module.path()});
    EXPECT_TRUE(FreeLibrary(handle));
    EXPECT_EQ(module.Events(), (Events{"attach " + module.path(), "detach free"}));
    EXPECT_FALSE(module.Mapped());
}

// A refused attach fails the load; as on Win32 the module gets its detach
// at once, then it is unloaded.
TEST(Loader, RefusedAttachFailsAndUnloads) {
    ModuleFile module(kEventModule);
    module.RefuseAttach();
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(module.path().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(module.Events(), (Events{"attach " + module.path(), "detach free"}));
    EXPECT_FALSE(module.Mapped());
}

TEST(Loader, SecondLoadCountsWithoutAttach) {
    ModuleFile module(kEventModule);
    HMODULE first = LoadLibraryA(module.path().c_str());
    HMODULE second = LoadLibraryA(module.path().c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(module.Events(), Events{"attach " + module.path()});
    EXPECT_TRUE(module.Mapped());
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(module.Events(), (Events{"attach " + module.path(), "detach free"}));
    EXPECT_FALSE(module.Mapped());
}

TEST(Loader, ConcurrentLoadsAttachOnce) {
    ModuleFile module(kEventModule);
    constexpr int kThreads = 8;
    std::vector<HMODULE> handles(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { handles[i] = LoadLibraryA(module.path().c_str()); });
    for (auto& thread : threads) thread.join();
    for (HMODULE handle : handles) EXPECT_EQ(handle, handles[0]);
    threads.clear();
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { EXPECT_TRUE(FreeLibrary(handles[i])); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(module.Events(), (Events{"attach " + module.path(), "detach free"}));
}

TEST(Loader, MissingFileAndUnknownNames) {
    TempDir dir;
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA((dir.path() / "absent.so").string().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    ModuleFile module(kEventModule);
    HMODULE handle = LoadLibraryA(module.path().c_str());
    ASSERT_NE(handle, nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(handle, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(handle));
    EXPECT_FALSE(FreeLibrary(handle)) << "a freed handle is no longer a module";
}

// A module without DllMain loads; the entry point of a library it depends
// on is not taken for its own (that one would record beside this module's
// file, since it would be handed this module's handle).
TEST(Loader, ModuleWithoutEntryPointLoads) {
    ModuleFile module(kPlainModule);
    HMODULE handle = LoadLibraryA(module.path().c_str());
    ASSERT_NE(handle, nullptr);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(handle, "PlainModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(FreeLibrary(handle));
    EXPECT_EQ(module.Events(), Events{});
}

TEST(Loader, ModuleSharesTheLastErrorCode) {
    ModuleFile module(kEventModule);
    HMODULE handle = LoadLibraryA(module.path().c_str());
    ASSERT_NE(handle, nullptr);
    auto set_in_module =
        reinterpret_cast<void (*)(DWORD)>(GetProcAddress(handle, "EventModuleSetLastError"));
    ASSERT_NE(set_in_module, nullptr);
    set_in_module(0xC0DE);
    EXPECT_EQ(GetLastError(), 0xC0DEu);
    EXPECT_TRUE(FreeLibrary(handle));
}

// The module's own file, never the program's, and for a loaded copy the
// copy's file; the name stays right after the directory changes.
TEST(Loader, ModuleFileNameIsTheModulesOwn) {
    ModuleFile module(kEventModule);
    std::string program = fs::canonical("/proc/self/exe").string();
    fs::path previous = fs::current_path();
    fs::current_path(fs::path(module.path()).parent_path());
    HMODULE handle = LoadLibraryA("./module.so");
    fs::current_path(previous);
    ASSERT_NE(handle, nullptr);
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(handle, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), module.path());
    EXPECT_NE(std::string(buffer, length), program);
    length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), program);
    // Cut short, the stand-in still terminates (as Windows since Vista).
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(handle, buffer, 6), 6u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(buffer), module.path().substr(0, 5));
    EXPECT_TRUE(FreeLibrary(handle));

    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(handle, buffer, sizeof buffer), 0u) << "no longer loaded";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Modules still loaded when the process ends get their detach, the last
// loaded first, as on Win32.
TEST(LoaderDeathTest, ExitDetachesInReverseLoadOrder) {
    ModuleFile first(kEventModule, "first.so");
    ModuleFile second(kEventModule, "second.so");
    EXPECT_EXIT(
        {
            if (LoadLibraryA(first.path().c_str()) == nullptr ||
                LoadLibraryA(second.path().c_str()) == nullptr)
                std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "detach [^\n]*second\\.so\ndetach [^\n]*first\\.so");
    EXPECT_EQ(first.Events(), (Events{"attach " + first.path(), "detach exit"}));
    EXPECT_EQ(second.Events(), (Events{"attach " + second.path(), "detach exit"}));
}

// A module loaded afresh, and one loaded after it, still get their detach at
// exit before their static objects go: a host that reloads its module loads
// it after the loader's first exit registration.
TEST(LoaderDeathTest, ExitDetachesReloadedModulesWhileTheirStaticsLive) {
    ModuleFile first(kEventModule, "first.so");
    ModuleFile second(kEventModule, "second.so");
    EXPECT_EXIT(
        {
            for (int load = 0; load < 3; ++load) {
                HMODULE handle = LoadLibraryA(first.path().c_str());
                if (handle == nullptr || !FreeLibrary(handle)) std::_Exit(2);
            }
            if (LoadLibraryA(first.path().c_str()) == nullptr ||
                LoadLibraryA(second.path().c_str()) == nullptr)
                std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "detach [^\n]*second\\.so\ndetach [^\n]*first\\.so\n");
    EXPECT_EQ(second.Events(), (Events{"attach " + second.path(), "detach exit"}));
}

}  // namespace
}  // namespace platform_test
