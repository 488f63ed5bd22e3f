// The wizard as an administrator meets it, headless: each scenario runs
// QPIConfigure or InstallCertificate of a fresh module copy over its own
// store, with the terminal dialog manager reading keys from a script, a
// host answering hostctl on its real control channel, and the message
// boxes, help calls and hostctl requests recorded in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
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

enum class Entry { kConfigure, kInstall };

struct Scenario {
    std::string name;
    Entry entry = Entry::kInstall;
    std::vector<std::string> store;                    // store files before the run
    std::string profile;                               // SSL.INI before; empty: none
    std::vector<std::pair<int, std::string>> strings;  // host texts set
    bool server_running = false;                       // the host's answer to "ACTIVE SSL"
    std::string script;
    int result = 0;
    std::vector<std::string> calls;
    std::vector<std::string> profile_after;  // {}: no profile file
    bool generated = false;                  // SERVER.KEY, SERVER.CRT and SERVER.CSR written
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\n";
    return text;
}

const char kBoxGenerationFailed[] =
    "MessageBoxA owner=SSL_GEN_CERT caption=\"Test Interface\" text=\"The server certificate "
    "could not be generated. The reason is in the mail server's log.\" type=0x00010010";

// SSL_ACTIVATE -> SSL_GEN_CERT with the required fields and a password.
std::string FillPage(const char* host, const char* password, const char* again) {
    return Lines({"expect dialog SSL_ACTIVATE", "click 1", "expect dialog SSL_GEN_CERT",
                  "expect focus 102"}) +
           "set 102 " + host + "\n" +
           Lines({"set 114 postmaster@example.test", "set 110 Example Ltd", "set 104 GB"}) +
           "set 117 " + password + "\nset 118 " + again + "\n";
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

// The rest of `line` after its first word and one blank.
std::string Rest(const std::string& line) {
    size_t blank = line.find(' ');
    return blank == std::string::npos ? std::string() : line.substr(blank + 1);
}

// The scenarios both platforms run (the format is described in the file),
// those for Win32 only left out.
std::vector<Scenario> Scenarios() {
    std::vector<Scenario> scenarios;
    std::vector<std::pair<int, std::string>> every;  // texts set for every scenario
    bool in_script = false, win32_only = false;
    for (const std::string& line : ReadLines(SCENARIOS_FILE)) {
        if (in_script) {
            if (line == "end")
                in_script = false;
            else
                scenarios.back().script += line + "\n";
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::string word = line.substr(0, line.find(' '));
        std::string rest = Rest(line);
        if (word == "scenario") {
            if (win32_only) scenarios.pop_back();
            win32_only = false;
            scenarios.emplace_back();
            scenarios.back().name = rest;
            scenarios.back().strings = every;
            continue;
        }
        if (word == "string") {
            size_t blank = rest.find(' ');
            std::pair<int, std::string> text{
                std::atoi(rest.c_str()), blank == std::string::npos ? "" : rest.substr(blank + 1)};
            (scenarios.empty() ? every : scenarios.back().strings).push_back(text);
            continue;
        }
        Scenario& scenario = scenarios.back();
        if (word == "call") {
            scenario.entry = rest == "QPIConfigure" ? Entry::kConfigure : Entry::kInstall;
        } else if (word == "store") {
            std::istringstream names(rest);
            for (std::string name; names >> name;) scenario.store.push_back(name);
        } else if (word == "profile") {
            scenario.profile += rest + "\n";
        } else if (word == "running") {
            scenario.server_running = true;
        } else if (word == "only") {
            win32_only = rest == "win32";
        } else if (word == "result") {
            scenario.result = std::atoi(rest.c_str());
        } else if (word == "record") {
            scenario.calls.push_back(rest);
        } else if (word == "profile-after") {
            scenario.profile_after.push_back(rest);
        } else if (word == "generated") {
            scenario.generated = true;
        } else if (word == "script") {
            in_script = true;
        } else {
            ADD_FAILURE() << "scenario file: " << line;
        }
    }
    if (win32_only) scenarios.pop_back();
    return scenarios;
}

// Puts the store directory where the script says <store>.
std::string WithStore(std::string script, const std::string& store) {
    for (size_t at; (at = script.find("<store>")) != std::string::npos;)
        script.replace(at, 7, store);
    return script;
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

TEST_P(WizardScenario, RunsAsAnAdministratorSeesIt) {
    const Scenario& scenario = GetParam();
    for (const auto& [id, text] : scenario.strings) host_.SetString(id, text);
    for (const std::string& name : scenario.store) PutStoreFile(name.c_str());
    if (!scenario.profile.empty()) {
        fs::create_directories(module_.store());
        WriteFile(module_.store() / "SSL.INI", scenario.profile);
    }
    ASSERT_TRUE(module_.Load());
    wizard_testing::StartRecord(module_.dir());
    const std::string script = WithStore(scenario.script, module_.store().string() + "/");
    PlatformDialogScript(script.c_str(), nullptr);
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
                     "expect dialog SSL_GEN_CERT", "set 102 new.example.test"}) +
                  "set 108 " + city + "\n" +
                  Lines({"set 117 new-pass", "set 118 new-pass", "click 1",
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

INSTANTIATE_TEST_SUITE_P(Wizard, WizardStore, testing::Values([] {
                             Scenario store;
                             store.name = "Store";
                             return store;
                         }()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Wizard, WizardScenario, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return info.param.name;
                         });

}  // namespace
