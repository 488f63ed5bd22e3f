// A fresh module copy over its own store, a sample host directory for its
// logs, the store files made at build time, and the OpenSSL results a test
// compares the module's log lines with.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "test_support.h"

namespace startup_testing {

namespace fs = std::filesystem;

// A file made at build time (bin/startup_fixtures/NAME).
fs::path Fixture(const std::string& name);

// Sets a variable of the process's environment, for every copy of OpenSSL
// in it (on Win32 each module copy carries its own).
void SetEnvironment(const char* name, const std::string& value);

// The first error OpenSSL queues when a context at security level 1 loads
// the PEM key file with the given pass phrase, as start-up does; 0 when it
// loads.
uint32_t KeyLoadError(const fs::path& key, const std::string& passphrase);
// The same for a PEM certificate file.
uint32_t CertificateLoadError(const fs::path& certificate);

// The profile text of a pass phrase scrambled under a host name.
std::string Scrambled(const std::string& host_name, const std::string& passphrase);

class StoreTest : public ::testing::Test {
  protected:
    // Puts a file into the store under its store name (SERVER.KEY, ...).
    void Put(const std::string& store_name, const fs::path& from);
    void PutText(const std::string& store_name, const std::string& text);
    // Writes SSL.INI with the two keys start-up reads.
    void WriteProfile(const std::string& host_name, const std::string& profile_data);
    fs::path StorePath(const std::string& store_name) const;
    // A store file's path as the module names it in its log lines.
    std::string ModulePath(const std::string& store_name) const;

    testing_support::HostDir host_;
    testing_support::ModuleCopy module_;
};

}  // namespace startup_testing

namespace startup_testing {

// Writes the plain PEM key at plain as a traditional PEM key encrypted with
// DES-EDE3-CBC under the pass phrase (any bytes but 0).
void WriteEncryptedKey(const fs::path& plain, const fs::path& out, const std::string& passphrase);

// Writes a self-signed PEM certificate for the plain PEM key at key, with the
// given common name and validity (seconds since 1970, UTC).
void WriteCertificate(const fs::path& key, const fs::path& out, const std::string& common_name,
                      std::time_t not_before, std::time_t not_after);

// The pass phrase start-up recovers from a profile text, before any cut.
std::string Unscrambled(const std::string& host_name, const std::string& profile_data);

}  // namespace startup_testing
