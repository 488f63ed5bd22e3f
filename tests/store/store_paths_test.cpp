// The module directory, the store paths and the two rules over the store
// files, against real files in temporary directories.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "long_paths.h"
#include "module_state.h"
#include "store.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using store_testing::DirectoryOfLength;
using testing_support::Separator;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string InStore(const std::string& name) {
    return std::string("SSL") + Separator() + name;
}

struct CutCase {
    const char* file_name;
    const char* directory;
};

TEST(CutToDirectory, KeepsTextUpToTheLastSeparator) {
    const CutCase cases[] = {
        {"/opt/srv/x.so", "/opt/srv/"},
        {"X.DLL", ""},
        {"/", "/"},
        {"", ""},
#ifdef _WIN32
        {"C:\\Srv\\Modules\\X.DLL", "C:\\Srv\\Modules\\"},
        {"C:\\A/B/X.DLL", "C:\\"},  // the last backslash wins over later slashes
        {"\\", "\\"},
#else
        // Only '/' separates on POSIX: a backslash is part of a name.
        {"C:\\Srv\\Modules\\X.DLL", ""},
        {"/srv/a\\b/x.so", "/srv/a\\b/"},
        {"/srv/a/b\\x.so", "/srv/a/"},
        {"/srv/a\\", "/srv/"},
        {"\\", ""},
#endif
    };
    for (const auto& c : cases) {
        char buffer[kPathBufferSize];
        std::strcpy(buffer, c.file_name);
        CutToDirectory(buffer);
        EXPECT_STREQ(buffer, c.directory) << c.file_name;
    }
}

struct NameCase {
    StoreFile file;
    std::string relative;
};

TEST(StorePaths, RelativeNamesFollowTheModuleDirectoryDirectly) {
    const NameCase cases[] = {
        {StoreFile::Directory, "SSL"},
        {StoreFile::Key, InStore("SERVER.KEY")},
        {StoreFile::Certificate, InStore("SERVER.CRT")},
        {StoreFile::CaCertificate, InStore("SERVER.CA")},
        {StoreFile::Request, InStore("SERVER.CSR")},
        {StoreFile::Profile, InStore("SSL.INI")},
        {StoreFile::Help, "SSL.HLP"},
    };
    const std::string dir = std::string("base") + Separator();
    for (const auto& c : cases) {
        EXPECT_EQ(StoreRelativeName(c.file), c.relative);
        PathBuffer path;
        ASSERT_TRUE(StorePathIn(dir.c_str(), c.file, path)) << c.relative;
        EXPECT_EQ(std::string(path.text), dir + c.relative);
        // An empty module directory leaves the name relative to the current directory.
        ASSERT_TRUE(StorePathIn("", c.file, path));
        EXPECT_EQ(std::string(path.text), c.relative);
    }
}

TEST(StorePaths, WholePathOf259FitsAndLongerIsUnusable) {
    const StoreFile files[] = {StoreFile::Directory,     StoreFile::Key,     StoreFile::Certificate,
                               StoreFile::CaCertificate, StoreFile::Request, StoreFile::Profile,
                               StoreFile::Help};
    for (StoreFile file : files) {
        const std::size_t relative = std::strlen(StoreRelativeName(file));
        const std::string fits(259 - relative, 'd');
        PathBuffer path;
        ASSERT_TRUE(StorePathIn(fits.c_str(), file, path));
        EXPECT_EQ(std::strlen(path.text), 259u);

        const std::string too_long(260 - relative, 'd');
        EXPECT_FALSE(StorePathIn(too_long.c_str(), file, path));
        EXPECT_STREQ(path.text, "");
        const std::string far_too_long(1000, 'd');
        EXPECT_FALSE(StorePathIn(far_too_long.c_str(), file, path));
    }
}

class StoreFiles : public ::testing::Test {
  protected:
    void Put(const std::string& name) {
        fs::create_directories(temp_.path() / "SSL");
        WriteFile(fs::path(dir() + name), "x");
    }
    std::string dir() const { return temp_.dir(); }
    TempDir temp_;
};

TEST_F(StoreFiles, ExistsOnlyForFilesThatAreThere) {
    EXPECT_FALSE(StoreFileExists(dir().c_str(), StoreFile::Key));
    Put(InStore("SERVER.KEY"));
    EXPECT_TRUE(StoreFileExists(dir().c_str(), StoreFile::Key));
    EXPECT_FALSE(StoreFileExists(dir().c_str(), StoreFile::Certificate));
    // The store directory is no file.
    EXPECT_FALSE(StoreFileExists(dir().c_str(), StoreFile::Directory));
}

struct InstalledCase {
    bool key, crt, ca;
    bool installed;
    StoreFile in_use;
};

TEST_F(StoreFiles, InstalledNeedsTheKeyAndOneCertificate) {
    const InstalledCase cases[] = {
        {false, false, false, false, StoreFile::Certificate},
        {true, false, false, false, StoreFile::Certificate},
        {false, true, false, false, StoreFile::Certificate},
        {false, false, true, false, StoreFile::CaCertificate},
        {false, true, true, false, StoreFile::CaCertificate},
        {true, true, false, true, StoreFile::Certificate},
        {true, false, true, true, StoreFile::CaCertificate},
        {true, true, true, true, StoreFile::CaCertificate},
    };
    for (const auto& c : cases) {
        TempDir store;
        fs::create_directories(store.path() / "SSL");
        if (c.key) WriteFile(fs::path(store.dir() + InStore("SERVER.KEY")), "k");
        if (c.crt) WriteFile(fs::path(store.dir() + InStore("SERVER.CRT")), "c");
        if (c.ca) WriteFile(fs::path(store.dir() + InStore("SERVER.CA")), "a");
        SCOPED_TRACE(testing::Message() << "key " << c.key << " crt " << c.crt << " ca " << c.ca);
        EXPECT_EQ(CertificateInstalled(store.dir().c_str()), c.installed);
        EXPECT_EQ(CertificateInUse(store.dir().c_str()), c.in_use);
    }
}

TEST_F(StoreFiles, PathOf259IsTestedAndLongerNeverNamesTheCutFile) {
    const std::string key = InStore("SERVER.KEY");
    // Module directory + relative name of exactly 259 characters: usable.
    const std::string fits = DirectoryOfLength(temp_, 259 - key.size());
    fs::create_directories(fs::path(fits + "SSL"));
    WriteFile(fs::path(fits + key), "k");
    EXPECT_TRUE(StoreFileExists(fits.c_str(), StoreFile::Key));

    // One more character: the path cut to 259 would name SERVER.KE, which
    // exists; the store must not take it for the key.
    TempDir other;
    const std::string too_long = DirectoryOfLength(other, 260 - key.size());
    fs::create_directories(fs::path(too_long + "SSL"));
    const std::string cut = (too_long + key).substr(0, 259);
    WriteFile(fs::path(cut), "k");
    ASSERT_TRUE(fs::exists(fs::path(cut)));
    EXPECT_FALSE(StoreFileExists(too_long.c_str(), StoreFile::Key));
}

TEST(GetModuleDirectory, IsTheDirectoryOfTheModulesOwnFile) {
    HINSTANCE saved = g_module_instance;
    // The program's own file when no module instance is recorded.
    g_module_instance = nullptr;
    char buffer[kPathBufferSize];
    GetModuleDirectory(buffer);
    EXPECT_EQ(std::string(buffer), testing_support::ProgramDirectory());

    // A module copied into a directory of its own: that directory, not the program's.
    testing_support::ModuleCopy copy;
    ASSERT_TRUE(copy.Load());
    g_module_instance = copy.handle();
    GetModuleDirectory(buffer);
    EXPECT_EQ(std::string(buffer), copy.dir());
    g_module_instance = saved;
}

// A backslash is an ordinary character of a POSIX directory name: the module
// in /tmp/x/a\b/ keeps its store in /tmp/x/a\b/SSL/, never in /tmp/x/a\ or
// a directory named after the text behind the backslash.
TEST(GetModuleDirectory, BackslashInAPosixDirectoryNameIsPartOfTheName) {
    if (Separator() == '\\') GTEST_SKIP() << "a backslash separates on Win32";
    TempDir temp;
    const fs::path dir = temp.path() / "a\\b";
    fs::create_directories(dir / "SSL");
    const fs::path module = dir / testing_support::ModuleFileName();
    fs::copy_file(fs::path(testing_support::ProgramDirectory() + testing_support::ModuleFileName()),
                  module);
    HMODULE handle = LoadLibraryA(module.string().c_str());
    ASSERT_NE(handle, nullptr);
    HINSTANCE saved = g_module_instance;
    g_module_instance = handle;
    char buffer[kPathBufferSize];
    GetModuleDirectory(buffer);
    g_module_instance = saved;
    FreeLibrary(handle);
    EXPECT_EQ(std::string(buffer), dir.string() + "/");
    WriteFile(dir / "SSL" / "SERVER.KEY", "k");
    EXPECT_TRUE(StoreFileExists(buffer, StoreFile::Key));
}

TEST(GetModuleDirectory, AFileNameBeyondTheLimitMakesEveryStorePathUnusable) {
    // Win32 loads no module from beyond MAX_PATH, and its file calls cannot
    // clean such a directory up again.
    if (Separator() == '\\') GTEST_SKIP() << "no module file name beyond 259 characters on Win32";
    TempDir temp;
    // A directory of 300 characters: its name cut at 259 would end in a
    // parent directory.
    const std::string dir = DirectoryOfLength(temp, 300);
    const std::string module = dir + testing_support::ModuleFileName();
    fs::copy_file(fs::path(testing_support::ProgramDirectory() + testing_support::ModuleFileName()),
                  fs::path(module));
    HMODULE handle = LoadLibraryA(module.c_str());
    ASSERT_NE(handle, nullptr);

    HINSTANCE saved = g_module_instance;
    g_module_instance = handle;
    char buffer[kPathBufferSize];
    GetModuleDirectory(buffer);
    g_module_instance = saved;
    FreeLibrary(handle);

    const StoreFile files[] = {StoreFile::Directory,     StoreFile::Key,     StoreFile::Certificate,
                               StoreFile::CaCertificate, StoreFile::Request, StoreFile::Profile,
                               StoreFile::Help};
    for (StoreFile file : files) {
        PathBuffer path;
        EXPECT_FALSE(StorePathIn(buffer, file, path)) << StoreRelativeName(file);
    }
}

}  // namespace
