#include "passphrase.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "hostbase.h"
#include "profile.h"
#include "scramble.h"
#include "texts.h"

namespace {

constexpr int kStoredPassphraseSize = 150;

// Written only by start-up and shut-down; read by the callback on the same
// thread while start-up loads the key.
char g_stored_passphrase[kStoredPassphraseSize] = {};

}  // namespace

void ClearStoredPassphrase() {
    std::memset(g_stored_passphrase, 0, sizeof g_stored_passphrase);
}

void RecoverStoredPassphrase(const char* module_dir) {
    ClearStoredPassphrase();
    ProfileValue host_name = ReadProfileValue(module_dir, ProfileKey::HostName);
    ProfileValue profile_data = ReadProfileValue(module_dir, ProfileKey::ProfileData);
    if (host_name.text[0] == '\0' || profile_data.text[0] == '\0') {
        OPENSSL_cleanse(profile_data.text, sizeof profile_data.text);
        OPENSSL_cleanse(host_name.text, sizeof host_name.text);
        return;
    }

    // A ProfileData edited by hand can yield one byte per letter, up to 249;
    // the wizard never stores more than 125. Recover into a buffer that holds
    // any of them and keep what the stored pass phrase can hold.
    char recovered[kScrambleWorkSize] = {};
    UnscrambleProfileData(host_name.text, profile_data.text, recovered);
    std::size_t length = std::min(std::strlen(recovered), sizeof g_stored_passphrase - 1);
    std::memcpy(g_stored_passphrase, recovered, length);
    g_stored_passphrase[length] = '\0';
    // Nothing that reveals the secret outlives this call: the working copy,
    // the scrambled text and the host name that unscrambles it.
    OPENSSL_cleanse(recovered, sizeof recovered);
    OPENSSL_cleanse(profile_data.text, sizeof profile_data.text);
    OPENSSL_cleanse(host_name.text, sizeof host_name.text);
}

int PassphraseCallback(char* buffer, int size, int /*rwflag*/, void* /*user_data*/) {
    WriteDebugLog(-1, texts::kInPasswordCallback);
    if (buffer == nullptr || size <= 0) return 0;
    std::size_t room = static_cast<std::size_t>(size);
    std::size_t length = std::min(std::strlen(g_stored_passphrase), room);
    std::memcpy(buffer, g_stored_passphrase, length);
    if (length < room) buffer[length] = '\0';
    return static_cast<int>(length);
}
