/*
 * Gates the wizard on a host string probe; both entry points come in as parameters, so each
 * platform binds them its own way.
 */
#include "certsetup.h"

#include "string_ids.h"
#include "texts.h"

int RunCertsetup(GetStringProc get_string, InstallCertificateProc install_certificate) {
    const char* probe = get_string(string_ids::kChallengePasswordLabel, string_ids::kShortLimit);
    if (probe[0] != '\0') {
        (void)install_certificate(0);
        return 0;
    }
    MessageBoxA(nullptr, texts::kHostMissing, texts::kErrorCaption, MB_OK | MB_SETFOREGROUND);
    return -1;
}
