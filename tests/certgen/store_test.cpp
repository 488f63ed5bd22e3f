// How a generation changes the store: created when missing, replaced as a
// whole, left as it was after a failure.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "generate.h"
#include "generated_store.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using certgen_test::Inputs;
using certgen_test::Snapshot;
using testing_support::HostDir;
using testing_support::TempDir;

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

const std::set<std::string> kThreeFiles = {"SERVER.CRT", "SERVER.CSR", "SERVER.KEY"};

// Key, certificate and request of the store belong together.
void ExpectOneIdentity(const fs::path& ssl_dir, const std::string& password) {
    auto store = certgen_test::ReadStore(ssl_dir);
    ASSERT_TRUE(store.certificate && store.request);
    EvpPkeyPtr key = certgen_test::DecryptKey(store.key_pem, password);
    ASSERT_TRUE(key) << "key does not open with " << password;
    EXPECT_EQ(X509_check_private_key(store.certificate.get(), key.get()), 1);
    EXPECT_EQ(EVP_PKEY_eq(X509_REQ_get0_pubkey(store.request.get()), key.get()), 1);
}

class Store : public testing::Test {
  protected:
    fs::path ssl() const { return module.path() / "SSL"; }
    HostDir host;
    TempDir module;
};

TEST_F(Store, MissingStoreDirectoryIsCreatedWithTheThreeFiles) {
    ASSERT_FALSE(fs::exists(ssl()));
    ASSERT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 1);
    EXPECT_TRUE(fs::is_directory(ssl()));
    EXPECT_EQ(Names(ssl()), kThreeFiles);
    ExpectOneIdentity(ssl(), Inputs{}.password);
    EXPECT_TRUE(host.LogLines().empty());
}

TEST_F(Store, SecondGenerationReplacesTheThreeAndKeepsAuthorityCertificateAndProfile) {
    ASSERT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 1);
    testing_support::WriteFile(ssl() / "SERVER.CA", "certificate from an authority\n");
    testing_support::WriteFile(ssl() / "SSL.INI", "[SSL]\r\nHostName=mail.example.com\r\n");
    auto before = Snapshot(ssl());

    Inputs second;
    second.host_name = "other.example.com";
    second.password = "another";
    ASSERT_EQ(certgen_test::Generate(module.dir(), second), 1);
    auto after = Snapshot(ssl());
    for (const char* name : {"SERVER.KEY", "SERVER.CRT", "SERVER.CSR"})
        EXPECT_NE(after[name], before[name]) << name;
    EXPECT_EQ(after["SERVER.CA"], before["SERVER.CA"]);
    EXPECT_EQ(after["SSL.INI"], before["SSL.INI"]);
    EXPECT_EQ(after.size(), before.size()) << "no file of the generation left behind";
    ExpectOneIdentity(ssl(), second.password);
}

// Generations asked for at once in one process take turns: every one
// succeeds, and the store ends as one of them wrote it, never a mixture.
TEST_F(Store, GenerationsFromSeveralThreadsLeaveOneConsistentStore) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 4;
    std::vector<std::string> passwords;
    for (int i = 0; i < kThreads; ++i) passwords.push_back("password-" + std::to_string(i));
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            Inputs inputs;
            inputs.password = passwords[i];
            for (int round = 0; round < kRounds; ++round)
                if (certgen_test::Generate(module.dir(), inputs) != 1) ++failures[i];
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(Names(ssl()), kThreeFiles);
    auto store = certgen_test::ReadStore(ssl());
    std::string winner;
    for (const auto& password : passwords)
        if (certgen_test::DecryptKey(store.key_pem, password)) winner = password;
    ASSERT_FALSE(winner.empty()) << "the key opens with none of the passwords";
    ExpectOneIdentity(ssl(), winner);
    EXPECT_TRUE(host.LogLines().empty());
}

// A store file's name taken by a directory: the generation fails where it
// would put its file in place, and nothing in the store changes.
class NameTakenByDirectory : public testing::TestWithParam<const char*> {
  protected:
    HostDir host;
    TempDir module;
};

TEST_P(NameTakenByDirectory, FailsWithOneLineAndLeavesTheStoreAsItWas) {
    fs::path ssl = module.path() / "SSL";
    ASSERT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 1);
    fs::remove(ssl / GetParam());
    fs::create_directory(ssl / GetParam());
    testing_support::WriteFile(ssl / GetParam() / "inside", "kept");
    auto before = Snapshot(ssl);
    host.ClearLogs();

    Inputs second;
    second.password = "another";
    EXPECT_EQ(certgen_test::Generate(module.dir(), second), 0);
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"SSL:  Error from BIO_write_filename"});
    EXPECT_EQ(Snapshot(ssl), before);
}

INSTANTIATE_TEST_SUITE_P(EachFile, NameTakenByDirectory,
                         testing::Values("SERVER.KEY", "SERVER.CRT", "SERVER.CSR"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(name.find('.') + 1);
                         });

TEST(StoreWithoutFiles, FailedFirstGenerationLeavesNothingBehind) {
    HostDir host;
    TempDir module;
    fs::path ssl = module.path() / "SSL";
    fs::create_directories(ssl / "SERVER.CRT");
    EXPECT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 0);
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"SSL:  Error from BIO_write_filename"});
    EXPECT_EQ(Names(ssl), std::set<std::string>{"SERVER.CRT"});
}

// A directory where the profile should be: the store's files stay readable,
// and start-up finds no pass phrase, so the key fails to load with its one
// line; the load itself succeeds.
TEST(StoreWithDirectoryForProfile, LoadsAndReportsTheLockedKey) {
    HostDir host;
    testing_support::ModuleCopy module;
    ASSERT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 1);
    fs::create_directories(module.store() / "SSL.INI");
    host.ClearLogs();
    ASSERT_TRUE(module.Load());
    module.Unload();
    std::vector<std::string> lines = host.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error ", 0), 0u) << lines[0];
    const std::string tail = " from SSL_CTX_use_RSAPrivateKey_file";
    ASSERT_GT(lines[0].size(), tail.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
    EXPECT_EQ(Names(module.store()),
              (std::set<std::string>{"SERVER.CRT", "SERVER.CSR", "SERVER.KEY", "SSL.INI"}));
    ExpectOneIdentity(module.store(), Inputs{}.password);
}

#ifdef _WIN32
// Win32 replaces no file that another program holds open without delete
// sharing (a backup or virus scanner reading it, say). The request has been
// put in place by then; it goes back to its old contents.
TEST(StoreOnWin32, CertificateHeldOpenFailsAndTheRequestIsRestored) {
    HostDir host;
    TempDir module;
    fs::path ssl = module.path() / "SSL";
    ASSERT_EQ(certgen_test::Generate(module.dir(), Inputs{}), 1);
    auto before = Snapshot(ssl);
    host.ClearLogs();
    HANDLE held = CreateFileA((ssl / "SERVER.CRT").string().c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    int result = certgen_test::Generate(module.dir(), Inputs{});
    CloseHandle(held);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.LogLines(), std::vector<std::string>{"SSL:  Error from BIO_write_filename"});
    EXPECT_EQ(Snapshot(ssl), before);
}
#endif

}  // namespace
