// Reading a generated store back with OpenSSL, for the generation tests.
#pragma once

#include <openssl/x509.h>

#include <filesystem>
#include <map>
#include <string>

#include "openssl_ptr.h"

namespace certgen_test {

namespace fs = std::filesystem;

// The eight texts, in GenerateServerCertificate's order.
struct Inputs {
    std::string country = "DE";
    std::string state = "Bavaria";
    std::string city = "Munich";
    std::string company = "Example Mail";
    std::string department = "IT";
    std::string host_name = "mail.example.com";
    std::string email = "postmaster@example.com";
    std::string password = "secret";
};

int Generate(const std::string& module_dir, const Inputs& inputs);

struct Generated {
    std::string key_pem;
    std::string certificate_pem;
    std::string request_pem;
    X509Ptr certificate;
    X509ReqPtr request;
};

// The three files of the store under ssl_dir, parsed; null objects when a
// file is missing or does not parse.
Generated ReadStore(const fs::path& ssl_dir);

// The key file decrypted with the pass phrase; null when that fails.
EvpPkeyPtr DecryptKey(const std::string& pem, const std::string& pass_phrase);

// DER of a name.
std::string NameDer(const X509_NAME* name);

// Every entry under dir, recursively, by relative path: a file's bytes, or a
// marker for a directory. Compares whole stores before and after.
std::map<std::string, std::string> Snapshot(const fs::path& dir);

}  // namespace certgen_test
