// The wizard as an administrator meets it, headless: each scenario runs
// QPIConfigure or InstallCertificate of a fresh module copy over its own
// store, with the terminal dialog manager reading keys from a script, a
// host answering hostctl on its real control channel, and the message
// boxes, help calls and hostctl requests recorded in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "call_record.h"
#include "control_channel.h"
#include "control_server.h"
#include "posix_dialog_script.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HostDir;
using testing_support::ModuleCopy;
using testing_support::ReadLines;
using testing_support::WriteFile;
using wizard_testing::HostWindow;

// Host texts the scenarios set, so that each id is seen where it belongs.
constexpr char kInterfaceName[] = "Test Interface";
constexpr char kFieldRequired[] = "FIELD REQUIRED";
constexpr char kPasswordsDiffer[] = "PASSWORDS DIFFER";
constexpr char kCaption[] = "Test Interface (v1.10 [Not for Export])";

enum class Entry { kConfigure, kInstall };

// Store files before the run.
struct StoreFiles {
    bool key = false;
    bool crt = false;
    bool ca = false;
};

struct Scenario {
    const char* name;
    Entry entry;
    StoreFiles store;
    std::string profile;                               // SSL.INI before; empty: none
    std::vector<std::pair<int, std::string>> strings;  // host texts set
    bool server_running;                               // the host's answer to "ACTIVE SSL"
    std::string script;
    int result;
    std::vector<std::string> calls;
    std::vector<std::string> profile_after;  // {}: no profile file
    bool generated;                          // SERVER.KEY, SERVER.CRT and SERVER.CSR written
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\n";
    return text;
}

const char kBoxRequired[] =
    "MessageBoxA owner=SSL_GEN_CERT caption=\"Test Interface\" text=\"FIELD REQUIRED\" "
    "type=0x00010010";
const char kBoxDiffer[] =
    "MessageBoxA owner=SSL_GEN_CERT caption=\"Test Interface\" text=\"PASSWORDS DIFFER\" "
    "type=0x00010010";
const char kBoxGenerationFailed[] =
    "MessageBoxA owner=SSL_GEN_CERT caption=\"Test Interface\" text=\"The server certificate "
    "could not be generated. The reason is in the mail server's log.\" type=0x00010010";
const char kBoxNoHost[] =
    "MessageBoxA owner=none caption=\"Error\" text=\"Quillpost or Lumen Relay v3.10 or later "
    "must be installed to utilize this SSL module!\" type=0x00010000";

// SSL_ACTIVATE -> SSL_GEN_CERT with the required fields and a password.
std::string FillPage(const char* host, const char* password, const char* again) {
    return Lines({"expect dialog SSL_ACTIVATE", "click 1", "expect dialog SSL_GEN_CERT",
                  "expect focus 102"}) +
           "type " + host + "\n" +
           Lines({"key Tab", "type postmaster@example.test", "key Tab", "type Example Ltd",
                  "key Tab", "key Tab", "key Tab", "key Tab", "type GB", "key Tab"}) +
           "type " + password + "\nkey Tab\ntype " + again + "\n";
}

const std::vector<std::string> kGeneratedProfile = {"[SSL]",
                                                    "HostName=mail.example.test",
                                                    "CountryName=GB",
                                                    "StateName=",
                                                    "CityName=",
                                                    "CompanyName=Example Ltd",
                                                    "DepartmentName=",
                                                    "EMailAddress=postmaster@example.test",
                                                    "ProfileData=KSDYCSMSMOPVHZET"};

std::vector<Scenario> Scenarios() {
    const StoreFiles none;
    const StoreFiles key_crt{true, true, false};
    return {
        {"NoHostConfigureShowsOnlyTheBox",
         Entry::kConfigure,
         key_crt,
         "",
         {{4518, ""}},
         false,
         Lines({"expect dialog MessageBox", "key Enter", "expect dialog none"}),
         1,
         {kBoxNoHost},
         {},
         false},
        {"NoHostInstallShowsTheBoxAndFails",
         Entry::kInstall,
         none,
         "",
         {{4518, ""}},
         false,
         Lines({"expect dialog MessageBox", "key Enter", "expect dialog none"}),
         -1,
         {kBoxNoHost},
         {},
         false},
        {"KeyAndCertificateOpenTheMenu",
         Entry::kConfigure,
         key_crt,
         "",
         {},
         false,
         Lines({"expect dialog SSL_CONFIG", "expect depth 1",
                "expect screen Test Interface (v1.10 [Not for Export])", "click 103",
                "expect dialog none"}),
         1,
         {},
         {},
         false},
        {"KeyAndCaCertificateOpenTheMenu",
         Entry::kConfigure,
         {true, false, true},
         "",
         {},
         false,
         Lines({"expect dialog SSL_CONFIG", "key Escape", "expect dialog none"}),
         1,
         {},
         {},
         false},
        {"KeyAloneOpensTheIntroduction",
         Entry::kConfigure,
         {true, false, false},
         "",
         {},
         false,
         Lines({"expect dialog SSL_ACTIVATE", "key Escape", "expect dialog none"}),
         1,
         {},
         {},
         false},
        {"CertificatesWithoutKeyOpenTheIntroduction",
         Entry::kConfigure,
         {false, true, true},
         "",
         {},
         false,
         Lines({"expect dialog SSL_ACTIVATE", "click 2", "expect dialog none"}),
         1,
         {},
         {},
         false},
        {"InstallWithAStoreOpensNothing",
         Entry::kInstall,
         key_crt,
         "",
         {},
         false,
         "",
         0,
         {},
         {},
         false},
        {"EmptyFieldsStopInOrder",
         Entry::kInstall,
         none,
         "",
         {},
         false,
         Lines({"expect dialog SSL_ACTIVATE",
                "click 1",
                "expect dialog SSL_GEN_CERT",
                "click 1",
                "expect dialog MessageBox",
                "key Enter",
                "expect dialog SSL_GEN_CERT",
                "expect focus 102",
                "type mail.example.test",
                "click 1",
                "expect dialog MessageBox",
                "key Enter",
                "expect focus 114",
                "type postmaster@example.test",
                "click 1",
                "expect dialog MessageBox",
                "key Enter",
                "expect focus 110",
                "type Example Ltd",
                "click 1",
                "expect dialog MessageBox",
                "key Enter",
                "expect focus 104",
                "click 2",
                "expect dialog none"}),
         0,
         {kBoxRequired, kBoxRequired, kBoxRequired, kBoxRequired},
         {},
         false},
        {"BlanksOnlyHostNameIsRequired",
         Entry::kInstall,
         none,
         "",
         {},
         false,
         FillPage("   ", "a", "a") + Lines({"click 1", "expect dialog MessageBox", "key Enter",
                                            "expect focus 102", "click 2", "expect dialog none"}),
         0,
         {kBoxRequired},
         {},
         false},
        {"PasswordsDifferingInCaseAreRejected",
         Entry::kInstall,
         none,
         "",
         {},
         false,
         FillPage("mail.example.test", "Secret-1", "secret-1") +
             Lines({"key Enter", "expect dialog MessageBox", "key Enter",
                    "expect dialog SSL_GEN_CERT", "expect focus 117", "click 2",
                    "expect dialog none"}),
         0,
         {kBoxDiffer},
         {},
         false},
        {"FirstGenerationWritesTheProfileAndAsksToStart",
         Entry::kInstall,
         none,
         "",
         {},
         false,
         FillPage("mail.example.test", "Secret-1", "Secret-1") +
             Lines({"key Enter", "expect dialog SSL_CERT_DONE", "click 1", "expect dialog none"}),
         0,
         {"hostctl ACTIVE SSL", "hostctl START SSL"},
         kGeneratedProfile,
         true},
        {"RunningServerIsNotStarted",
         Entry::kInstall,
         none,
         "",
         {{4501, "Saved: %s."}},
         true,
         FillPage("mail.example.test", "Secret-1", "Secret-1") +
             Lines({"click 1", "expect dialog SSL_CERT_DONE", "check text", "click 9",
                    "expect dialog Help", "key Escape", "expect dialog SSL_CERT_DONE", "key Escape",
                    "expect dialog none"}),
         0,
         {"hostctl ACTIVE SSL", "text 101 Saved: <dir>SSL/SERVER.CSR.",
          "WinHelpA owner=SSL_CERT_DONE file=<dir>SSL.HLP command=HELP_FINDER data=0"},
         kGeneratedProfile,
         true},
        {"EmptyPasswordsAndOptionalFieldsAreAccepted",
         Entry::kInstall,
         none,
         "",
         {},
         false,
         Lines({"expect dialog SSL_ACTIVATE", "click 1", "type h", "key Tab", "type e", "key Tab",
                "type c", "key Tab", "key Tab", "key Tab", "key Tab", "type GB", "click 1",
                "expect dialog SSL_CERT_DONE", "click 1"}),
         0,
         {"hostctl ACTIVE SSL", "hostctl START SSL"},
         {"[SSL]", "HostName=h", "CountryName=GB", "StateName=", "CityName=", "CompanyName=c",
          "DepartmentName=", "EMailAddress=e", "ProfileData="},
         true},
        {"StoredPassPhraseFillsBothFields",
         Entry::kInstall,
         none,
         Lines({"[SSL]", "HostName=h", "CityName=Leeds", "ProfileData=JMJT"}),
         {},
         false,
         Lines({"expect dialog SSL_ACTIVATE", "click 1", "expect text 102 h",
                "expect text 108 Leeds", "expect text 117 pw", "expect text 118 pw",
                "expect text 104 ", "click 2", "expect dialog none"}),
         0,
         {},
         {"[SSL]", "HostName=h", "CityName=Leeds", "ProfileData=JMJT"},
         false},
        {"CancelDeepInsideClosesEveryPage",
         Entry::kConfigure,
         key_crt,
         "",
         {},
         false,
         Lines({"expect dialog SSL_CONFIG", "click 105", "expect dialog SSL_NEW_CERT", "click 6",
                "expect dialog SSL_ACTIVATE", "click 1", "expect dialog SSL_GEN_CERT",
                "expect depth 4", "click 2", "expect dialog none"}),
         1,
         {},
         {},
         false},
        {"EnterInTheReplacementQuestionMeansNo",
         Entry::kConfigure,
         key_crt,
         "",
         {},
         false,
         Lines({"expect dialog SSL_CONFIG", "click 105", "expect dialog SSL_NEW_CERT", "key Enter",
                "expect dialog none"}),
         1,
         {},
         {},
         false},
        {"HelpButtonsOpenTheirContexts",
         Entry::kConfigure,
         key_crt,
         "",
         {},
         false,
         Lines({"expect dialog SSL_CONFIG", "click 104", "expect dialog SSL_INSTALL_CERT",
                "click 9", "expect dialog Help",
                "expect screen Installing a certificate signed by a certificate authority",
                "key Escape", "expect dialog SSL_INSTALL_CERT", "click 1", "expect dialog none"}),
         1,
         {"WinHelpA owner=SSL_INSTALL_CERT file=<dir>SSL.HLP command=HELP_CONTEXT data=11"},
         {},
         false},
        {"HelpOnTheFirstPages",
         Entry::kInstall,
         none,
         "",
         {},
         false,
         Lines({"expect dialog SSL_ACTIVATE", "click 9", "expect dialog Help",
                "expect screen Activating SSL", "key Escape", "click 1",
                "expect dialog SSL_GEN_CERT", "click 9", "expect dialog Help",
                "expect screen Generating a certificate", "key Escape",
                "expect dialog SSL_GEN_CERT", "key F1", "expect dialog SSL_GEN_CERT", "click 2",
                "expect dialog none"}),
         0,
         {"WinHelpA owner=SSL_ACTIVATE file=<dir>SSL.HLP command=HELP_CONTEXT data=12",
          "WinHelpA owner=SSL_GEN_CERT file=<dir>SSL.HLP command=HELP_CONTEXT data=13"},
         {},
         false},
        {"F1UnderConfigureOpensTheContentsOnce",
         Entry::kConfigure,
         key_crt,
         "",
         {},
         false,
         Lines({"expect dialog SSL_CONFIG", "key F1", "expect dialog Help",
                "expect screen + Help: Contents ---", "key Escape", "expect dialog SSL_CONFIG",
                "click 104", "key F1", "expect dialog Help", "key Escape",
                "expect dialog SSL_INSTALL_CERT", "key Escape", "expect dialog none"}),
         1,
         {"WinHelpA owner=host file=<dir>SSL.HLP command=HELP_FINDER data=0",
          "WinHelpA owner=host file=<dir>SSL.HLP command=HELP_FINDER data=0"},
         {},
         false},
        {"FilledTextsTakeThePathOnce",
         Entry::kConfigure,
         key_crt,
         "",
         {{4517, "Save %s; not %s, %d or 100%%."}},
         false,
         Lines({"expect dialog SSL_CONFIG", "click 104", "expect dialog SSL_INSTALL_CERT",
                "check text", "click 2", "expect dialog none"}),
         1,
         {"text 101 Save <dir>SSL/SERVER.CA; not %s, %d or 100%."},
         {},
         false},
        {"MissingHostTextShowsEmpty",
         Entry::kInstall,
         none,
         "",
         {{4500, ""}, {1023, ""}},
         false,
         Lines({"expect dialog SSL_ACTIVATE", "expect text 101 ", "expect text 9 ",
                "expect text 1 OK", "key Escape", "expect dialog none"}),
         0,
         {},
         {},
         false},
    };
}

class WizardScenario : public testing::TestWithParam<Scenario> {
  protected:
    void SetUp() override {
        setenv("SAMPLE_HOST_DIR", host_.path().string().c_str(), 1);
        fs::copy_file(testing_support::ProgramDirectory() + "SSL.HLP",
                      fs::path(module_.dir()) / "SSL.HLP");
        host_.SetString(4510, kInterfaceName);
        host_.SetString(1001, kFieldRequired);
        host_.SetString(4520, kPasswordsDiffer);
        std::string error;
        bool running = GetParam().server_running;
        ASSERT_TRUE(control_.Start(
            control_channel::AddressFor(host_.path().string() + "/"),
            [running](const std::string& request) {
                wizard_testing::Record("hostctl " + request);
                if (request == "ACTIVE SSL") return std::string(running ? "1" : "0");
                return std::string("1");
            },
            error))
            << error;
    }
    void TearDown() override {
        control_.Stop();
        unsetenv("SAMPLE_HOST_DIR");
    }

    void PutStoreFile(const char* name) {
        fs::create_directories(module_.store());
        WriteFile(module_.store() / name, "not read by the wizard\n");
    }

    HostDir host_;
    ModuleCopy module_;
    ControlServer control_;
};

struct CheckContext {
    ModuleCopy* module;
};

void CheckTexts(const char* label, void* context) {
    auto* module = static_cast<ModuleCopy*>(context);
    HWND stack[8];
    int depth = PlatformDialogStack(stack, 8);
    if (depth == 0) return;
    char text[2048] = "";
    GetDlgItemTextA(stack[depth - 1], 101, text, sizeof text);
    std::string shown = text;
    std::string dir = module->dir();
    if (shown.find(dir) != std::string::npos) shown.replace(shown.find(dir), dir.size(), "<dir>");
    if (std::string(label) == "text") wizard_testing::Record("text 101 " + shown);
}

TEST_P(WizardScenario, RunsAsAnAdministratorSeesIt) {
    const Scenario& scenario = GetParam();
    for (const auto& [id, text] : scenario.strings) host_.SetString(id, text);
    if (scenario.store.key) PutStoreFile("SERVER.KEY");
    if (scenario.store.crt) PutStoreFile("SERVER.CRT");
    if (scenario.store.ca) PutStoreFile("SERVER.CA");
    if (!scenario.profile.empty()) {
        fs::create_directories(module_.store());
        WriteFile(module_.store() / "SSL.INI", scenario.profile);
    }
    ASSERT_TRUE(module_.Load());
    wizard_testing::StartRecord(module_.dir());
    PlatformDialogScript(scenario.script.c_str(), nullptr);
    PlatformDialogSetCheck(CheckTexts, &module_);
    int result = 0;
    if (scenario.entry == Entry::kConfigure) {
        auto configure = module_.Export<int(WINAPI*)(HWND)>("QPIConfigure");
        ASSERT_NE(configure, nullptr);
        result = configure(HostWindow());
    } else {
        auto install = module_.Export<int(WINAPI*)(DWORD)>("InstallCertificate");
        ASSERT_NE(install, nullptr);
        result = install(0);
    }
    EXPECT_EQ(PlatformDialogScriptFailures(), 0);
    PlatformDialogSetCheck(nullptr, nullptr);
    PlatformDialogScript(nullptr, nullptr);
    EXPECT_EQ(result, scenario.result);
    EXPECT_EQ(wizard_testing::TakeRecord(), scenario.calls);
    EXPECT_EQ(ReadLines(module_.store() / "SSL.INI"), scenario.profile_after);
    for (const char* name : {"SERVER.KEY", "SERVER.CRT", "SERVER.CSR"}) {
        bool replaced =
            fs::exists(module_.store() / name) &&
            testing_support::ReadFile(module_.store() / name).find("BEGIN") != std::string::npos;
        EXPECT_EQ(replaced, scenario.generated) << name;
    }
}

// Generations whose key the module's next start-up must unlock with what the
// wizard stored: the pass phrase comes back from the profile only as the
// reader returns HostName and ProfileData (blanks dropped, 249 characters).
class WizardStore : public WizardScenario {
  protected:
    // Runs InstallCertificate (or QPIConfigure) with the script; no failures.
    void RunWizard(Entry entry, const std::string& script) {
        ASSERT_TRUE(module_.Load());
        wizard_testing::StartRecord(module_.dir());
        PlatformDialogScript(script.c_str(), nullptr);
        PlatformDialogSetCheck(RecordField, nullptr);
        if (entry == Entry::kConfigure)
            module_.Export<int(WINAPI*)(HWND)>("QPIConfigure")(HostWindow());
        else
            module_.Export<int(WINAPI*)(DWORD)>("InstallCertificate")(0);
        EXPECT_EQ(PlatformDialogScriptFailures(), 0);
        PlatformDialogSetCheck(nullptr, nullptr);
        PlatformDialogScript(nullptr, nullptr);
    }

    // A fresh load over the store: true when start-up logged nothing (the
    // key unlocked, the certificate loaded) and the interface starts.
    bool NextStartUpServes() {
        module_.Unload();
        host_.ClearLogs();
        if (!module_.Load()) return false;
        bool started = module_.Export<int(WINAPI*)()>("QPIStartServer")() == 1;
        EXPECT_EQ(host_.LogLines(), std::vector<std::string>{});
        return started && host_.LogLines().empty();
    }

    // "check FIELD-ID": records the field's text.
    static void RecordField(const char* label, void*) {
        HWND stack[8];
        int depth = PlatformDialogStack(stack, 8);
        char text[1024] = "";
        GetDlgItemTextA(stack[depth - 1], std::atoi(label), text, sizeof text);
        wizard_testing::Record(text);
    }

    std::string ProfileValue(const std::string& key) {
        for (const std::string& line : ReadLines(module_.store() / "SSL.INI"))
            if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        return "(none)";
    }
};

// A host name with a blank in front: stored as typed, read back without it,
// and the pass phrase scrambled under what is read back.
TEST_P(WizardStore, LeadingBlankInTheHostNameStillUnlocksTheKey) {
    RunWizard(Entry::kInstall, FillPage(" mail.example.test", "Secret-1", "Secret-1") +
                                   Lines({"click 1", "expect dialog SSL_CERT_DONE", "click 1"}));
    EXPECT_EQ(ProfileValue("HostName"), " mail.example.test");
    EXPECT_EQ(ProfileValue("ProfileData"), "KSDYCSMSMOPVHZET");
    EXPECT_TRUE(NextStartUpServes());
}

// The password fields take only what fits their width; the longest pass
// phrase they accept must still come back whole through the profile.
TEST_P(WizardStore, LongestPassPhraseTheFieldsTakeUnlocksTheKey) {
    const std::string typed(130, 'p');
    RunWizard(Entry::kInstall,
              FillPage("mail.example.test", typed.c_str(), typed.c_str()) +
                  Lines({"check 117", "click 1", "expect dialog SSL_CERT_DONE", "click 1"}));
    std::vector<std::string> record = wizard_testing::TakeRecord();
    ASSERT_FALSE(record.empty());
    const std::string taken = record.front();
    RecordProperty("password_characters", static_cast<int>(taken.size()));
    std::printf("password fields took %zu characters\n", taken.size());
    EXPECT_GT(taken.size(), 8u);
    EXPECT_LT(taken.size(), typed.size());
    EXPECT_EQ(ProfileValue("ProfileData").size(), 2 * taken.size());
    EXPECT_TRUE(NextStartUpServes());
}

// A field of 300 characters contributes 249 (the city here). A directory
// in place of the request, which generation cannot back up, makes it
// fail: the other values stay,
// but HostName and ProfileData go back to what unlocks the old key, which
// the failed generation left in place. The page says so and stays open as
// typed; nothing asks the host to start and no result page follows.
TEST_P(WizardStore, FailedGenerationKeepsWhatUnlocksTheOldKey) {
    RunWizard(Entry::kInstall, FillPage("old.example.test", "old-pass", "old-pass") +
                                   Lines({"click 1", "expect dialog SSL_CERT_DONE", "click 1"}));
    const std::string old_key = testing_support::ReadFile(module_.store() / "SERVER.KEY");
    ASSERT_NE(old_key.find("ENCRYPTED"), std::string::npos);
    ASSERT_EQ(ProfileValue("ProfileData"), "LUBYKUHWPZENAVFS");

    fs::remove(module_.store() / "SERVER.CSR");
    fs::create_directories(module_.store() / "SERVER.CSR" / "in-the-way");
    const std::string city(300, 'c');
    RunWizard(Entry::kConfigure,
              Lines({"expect dialog SSL_CONFIG", "click 105", "click 6", "click 1",
                     "expect dialog SSL_GEN_CERT", "key Backspace 40", "type new.example.test",
                     "key Tab", "key Tab", "key Tab", "key Tab"}) +
                  "type " + city + "\n" +
                  Lines({"key Tab", "key Tab", "key Tab", "key Backspace 40", "type new-pass",
                         "key Tab", "key Backspace 40", "type new-pass", "click 1",
                         "expect dialog MessageBox", "key Enter", "expect dialog SSL_GEN_CERT",
                         "expect depth 4", "expect text 102 new.example.test"}) +
                  "expect text 108 " + city + "\n" +
                  Lines({"expect text 117 new-pass", "expect text 118 new-pass", "click 2",
                         "expect dialog none"}));
    EXPECT_EQ(wizard_testing::TakeRecord(), std::vector<std::string>{kBoxGenerationFailed});
    EXPECT_EQ(ProfileValue("CityName"), std::string(249, 'c'));
    EXPECT_EQ(ProfileValue("HostName"), "old.example.test");
    EXPECT_EQ(ProfileValue("ProfileData"), "LUBYKUHWPZENAVFS");
    EXPECT_EQ(testing_support::ReadFile(module_.store() / "SERVER.KEY"), old_key);
    EXPECT_EQ(host_.LogLines(), std::vector<std::string>{"SSL:  Error from BIO_write_filename"});
    EXPECT_TRUE(NextStartUpServes());
}

// A first generation that fails (a directory where the certificate goes)
// leaves the administrator on the page; once the way is clear, Generate
// again makes the store, and only then is the host asked to start.
TEST_P(WizardStore, FailedFirstGenerationCanBeTriedAgainFromThePage) {
    const fs::path in_the_way = module_.store() / "SERVER.CRT";
    fs::create_directories(in_the_way / "in-the-way");
    ASSERT_TRUE(module_.Load());
    wizard_testing::StartRecord(module_.dir());
    const std::string script =
        FillPage("mail.example.test", "Secret-1", "Secret-1") +
        Lines({"click 1", "expect dialog MessageBox", "key Enter", "expect dialog SSL_GEN_CERT",
               "expect text 102 mail.example.test", "expect text 110 Example Ltd",
               "expect text 117 Secret-1", "check clear the way", "click 1",
               "expect dialog SSL_CERT_DONE", "click 1", "expect dialog none"});
    PlatformDialogScript(script.c_str(), nullptr);
    PlatformDialogSetCheck(
        [](const char*, void* path) { fs::remove_all(*static_cast<fs::path*>(path)); },
        const_cast<fs::path*>(&in_the_way));
    EXPECT_EQ(module_.Export<int(WINAPI*)(DWORD)>("InstallCertificate")(0), 0);
    EXPECT_EQ(PlatformDialogScriptFailures(), 0);
    PlatformDialogSetCheck(nullptr, nullptr);
    PlatformDialogScript(nullptr, nullptr);
    EXPECT_EQ(wizard_testing::TakeRecord(),
              (std::vector<std::string>{kBoxGenerationFailed, "hostctl ACTIVE SSL",
                                        "hostctl START SSL"}));
    EXPECT_EQ(ReadLines(module_.store() / "SSL.INI"), kGeneratedProfile);
    EXPECT_TRUE(NextStartUpServes());
}

INSTANTIATE_TEST_SUITE_P(
    Wizard, WizardStore,
    testing::Values(Scenario{"Store", Entry::kInstall, {}, "", {}, false, "", 0, {}, {}, false}),
    [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Wizard, WizardScenario, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return info.param.name;
                         });

}  // namespace
