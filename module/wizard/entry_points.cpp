// The wizard's two entry points: QPIConfigure for the host's configuration
// screen, InstallCertificate for certsetup.
#include "host_probe.h"
#include "seclayer.h"
#include "store.h"
#include "texts.h"
#include "wizard.h"

namespace {

// The probe's box: no owner, OK only, no icon, in front.
int ShowHostMissing() {
    return MessageBoxA(nullptr, texts::kHostMissing, texts::kErrorCaption,
                       MB_OK | MB_SETFOREGROUND);
}

}  // namespace

SECLAYER_API int WINAPI QPIConfigure(HWND owner) {
    if (!HostIsInstalled()) return ShowHostMissing();
    wizard::g_help_owner = owner;
    // Hooks of this thread only: the wizard's dialogs run on it.
    HHOOK keyboard =
        SetWindowsHookExA(WH_KEYBOARD, wizard::KeyboardHelpHook, nullptr, GetCurrentThreadId());
    HHOOK filter = SetWindowsHookExA(WH_MSGFILTER, wizard::MessageFilterHelpHook, nullptr,
                                     GetCurrentThreadId());

    char module_dir[kPathBufferSize];
    GetModuleDirectory(module_dir);
    if (CertificateInstalled(module_dir))
        wizard::RunPage(texts::kTemplateConfig, owner, wizard::ConfigProc);
    else
        wizard::RunPage(texts::kTemplateActivate, owner, wizard::ActivateProc);

    if (filter != nullptr) (void)UnhookWindowsHookEx(filter);
    // The result of the last removal; a hook that was never installed has
    // nothing to remove, which counts as a failed removal (0).
    return keyboard != nullptr ? UnhookWindowsHookEx(keyboard) : FALSE;
}

SECLAYER_API int WINAPI InstallCertificate(DWORD /*unused*/) {
    if (!HostIsInstalled()) {
        ShowHostMissing();
        return -1;
    }
    char module_dir[kPathBufferSize];
    GetModuleDirectory(module_dir);
    if (!CertificateInstalled(module_dir))
        wizard::RunPage(texts::kTemplateActivate, nullptr, wizard::ActivateProc);
    return 0;
}
