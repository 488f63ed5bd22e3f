#include "serve.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "body_memory.h"
#include "control_channel.h"
#include "control_server.h"
#include "files.h"
#include "host_setup.h"
#include "host_texts.h"
#include "hostbase.h"
#include "listener.h"
#include "net.h"
#include "os.h"
#include "reload_request.h"

namespace {

constexpr auto kStopCheck = std::chrono::milliseconds(100);
// What the bodies of messages on their way in may hold in memory at once:
// several large messages are each written once, into the mailbox, and
// beyond this they go to spool files.
constexpr std::size_t kBodyMemory = 64 * 1024 * 1024;
// Kept for the next bodies after a large one.
constexpr std::size_t kBodyMemoryKept = 16 * 1024 * 1024;

std::atomic<bool> stop_requested{false};
std::atomic<bool> reload_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void RequestStop() {
    stop_requested = true;
}

void RequestReload() {
    reload_requested = true;
}

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void SayAndLog(const char* line) {
    Say(line);
    WriteLog(-1, line);
}

// A key and certificate take effect at the module's next load: load it
// afresh, then start the interface as at the host's start.
bool ReloadAndStart(ModuleBinding& module) {
    ModuleBinding::ReloadReport report;
    report.gate_closed = [] { SayAndLog(host_texts::kReloading); };
    report.done = [](bool loaded, bool started, const std::string& error) {
        if (!loaded) return SayAndLog((host_texts::kReloadFailed + error).c_str());
        SayAndLog(host_texts::kReloaded);
        SayAndLog(started ? host_texts::kInterfaceStarted : host_texts::kInterfaceNotStarted);
    };
    return module.Reload(report);
}

// The host's side of hostctl: its one server that can be asked about is
// the SSL interface. It runs only while its module has a key and a
// certificate to serve, so a start request loads the module afresh.
std::string AnswerControl(ModuleBinding& module, const std::string& request) {
    std::string verb;
    std::string server;
    if (!control_channel::ParseRequest(request, verb, server) || server != "SSL")
        return control_channel::kAnswerNo;
    bool yes = false;
    if (verb == control_channel::kAskActive) yes = module.IsServerActive();
    if (verb == control_channel::kAskStart) yes = ReloadAndStart(module);
    // Answered at once: the reload waits for open TLS connections.
    if (verb == control_channel::kAskReload) yes = true, RequestReload();
    return yes ? control_channel::kAnswerYes : control_channel::kAnswerNo;
}

void WatchStandardInput() {
    std::thread([] {
        while (std::fgetc(stdin) != EOF) {
        }
        RequestStop();
    }).detach();
}

void WaitForStop(ModuleBinding& module) {
    while (!stop_requested) {
        if (reload_requested.exchange(false)) ReloadAndStart(module);
        std::this_thread::sleep_for(kStopCheck);
    }
}

}  // namespace

int Serve(const Options& options) {
    // Until every thread of the host is started: they take the block over.
    os::BlockControlSignals();
    os::InstallStopHandlers(RequestStop);
    InstallReloadHandler(RequestReload);
    std::string directory = SettleHostDirectory(options);
    ModuleBinding module;
    if (!BindModule(options, directory, module)) return 1;
    module.gate().SetGrace(std::chrono::seconds(options.reload_grace_seconds));

    files::KeepRunningAtFileSizeLimit();
    Mailbox mailbox(directory);
    // Before any connection can append.
    if (mailbox.Recover()) WriteLog(-1, host_texts::kMailboxCutBack);
    BodyMemory body_memory(kBodyMemory, kBodyMemoryKept);
    SessionSettings settings;
    settings.body_memory = &body_memory;
    settings.host_name = options.host_name;
    settings.timeout = std::chrono::seconds(options.timeout_seconds);
    settings.session_limit = std::chrono::seconds(options.session_limit_seconds);
    if (options.max_message_bytes != 0) settings.max_message_bytes = options.max_message_bytes;
    std::string error;
    {
        Listener listener(module, mailbox, settings, options.max_connections);
        listener.RefuseThreadsWhileExists(options.refuse_threads_file);
        if (!listener.Open(options.plain_port, options.implicit_port, error)) {
            std::fprintf(stderr, "%s%s\n", host_texts::kPrefix, error.c_str());
            return 1;
        }
        bool interface_started = module.StartServer();
        // Before the ports line: whoever reads it may ask the channel at once.
        ControlServer control;
        auto answer = [&module](const std::string& request) {
            return AnswerControl(module, request);
        };
        if (!control.Start(control_channel::AddressFor(directory), answer, error))
            std::fprintf(stderr, "%s%s\n", host_texts::kNoControlChannel, error.c_str());
        std::printf(host_texts::kPortsLine, listener.plain_port(), listener.implicit_port());
        Say("");
        SayAndLog(interface_started ? host_texts::kInterfaceStarted
                                    : host_texts::kInterfaceNotStarted);

        if (!listener.StartAccepting(error)) {
            std::fprintf(stderr, "%s%s\n", host_texts::kPrefix, error.c_str());
            return 1;
        }
        if (options.stop_on_stdin_close) WatchStandardInput();

        // Only this thread takes the control signals from here on.
        os::UnblockControlSignals();
        WaitForStop(module);
        Say(host_texts::kStopping);
        listener.StopAccepting();
        control.Stop();
        if (!listener.Finish(options.grace_seconds)) {
            // A connection thread may still be inside the module: unloading
            // it now could crash the host instead of stopping it.
            SayAndLog(host_texts::kSessionsLeft);
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
    module.ShutDownServer();
    SayAndLog(host_texts::kInterfaceStopped);
    module.Unload();
    net::Cleanup();
    Say(host_texts::kStopped);
    return 0;
}
