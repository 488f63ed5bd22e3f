/*
 * Carries out two host commands, each returning 0 when done and 1 after a message on stderr.
 * Configure loads the module into this process, calls its QPIConfigure with a host window, then
 * takes down the window and the module. AskReload loads nothing: it sends one request over the
 * control channel whose address comes from the settled directory, so both commands must be given
 * options that lead to the running host's directory.
 */
#include "configure_action.h"

#include <cstdio>

#include "control_channel.h"
#include "control_client.h"
#include "host_setup.h"
#include "host_texts.h"
#include "host_window.h"
#include "os.h"

namespace {

using ConfigureProc = int(WINAPI*)(HWND owner);

}  // namespace

int Configure(const Options& options) {
    std::string directory = SettleHostDirectory(options);
    std::string file = options.module_file.empty() ? directory + os::ModuleFileName()
                                                   : os::AbsolutePath(options.module_file);
    // The module's start-up runs in this process too: the wizard is part of
    // the module, and only its store files are shared with the running host.
    HMODULE module = LoadLibraryA(file.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "%s%s (error %lu)\n", host_texts::kCannotLoadModule, file.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    auto configure = reinterpret_cast<ConfigureProc>(
        reinterpret_cast<void*>(GetProcAddress(module, "QPIConfigure")));
    // A library without this entry has still been loaded, so it is released before the error
    // return.
    if (configure == nullptr) {
        std::fprintf(stderr, "%s%s\n", host_texts::kNoConfigureEntry, file.c_str());
        FreeLibrary(module);
        return 1;
    }
    HWND window = CreateHostWindow();
    int result = configure(window);
    DestroyHostWindow(window);
    FreeLibrary(module);
    // The wizard's own result is only printed; the command returns 0 whatever it was.
    std::printf(host_texts::kConfigureClosed, result);
    std::printf("\n");
    return 0;
}

int AskReload(const Options& options) {
    std::string directory = SettleHostDirectory(options);
    std::string answer = control_channel::AskHost(
        control_channel::AddressFor(directory), std::string(control_channel::kAskReload) + " SSL");
    // Only the exact yes counts, so any other answer also ends in the message below.
    if (answer != control_channel::kAnswerYes) {
        std::fprintf(stderr, "%s%s\n", host_texts::kNoHostAnswers, directory.c_str());
        return 1;
    }
    std::printf("%s\n", host_texts::kReloadRequested);
    return 0;
}
