// The stored pass phrase and the password callback that hands it to OpenSSL
// while start-up loads the encrypted key.
#pragma once

// RecoverStoredPassphrase: empties the stored pass phrase, then, when the
// profile in module_dir holds both HostName and ProfileData, fills it with
// the unscrambled ProfileData cut to 149 characters.
void RecoverStoredPassphrase(const char* module_dir);

// ClearStoredPassphrase: empties the stored pass phrase.
void ClearStoredPassphrase();

// PassphraseCallback: OpenSSL's pem_password_cb. Writes the debug line, copies
// the stored pass phrase into buffer (never more than size bytes; the
// terminator only when there is room) and returns the number of characters
// copied. The read/write flag and the user data are ignored.
int PassphraseCallback(char* buffer, int size, int rwflag, void* user_data);
