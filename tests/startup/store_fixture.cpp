/*
 * Builds the inputs and the expected results for tests of start-up. The two load-error functions
 * run OpenSSL's own loaders in a short-lived context, so a test compares the module's log with
 * what the library reports instead of with a fixed number. The writers produce keys and
 * certificates and throw when a step fails, which keeps a test from running on a broken input.
 * StoreTest places such files in the store of its module copy, which has to happen before the
 * module is loaded for start-up to find them.
 */
#include "store_fixture.h"

// The module makes this call on purpose (it takes only RSA keys); the
// expected results are made the same way.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "openssl_ptr.h"

#include "scramble.h"

namespace startup_testing {

fs::path Fixture(const std::string& name) {
    return fs::path(testing_support::ProgramDirectory()) / "startup_fixtures" / name;
}

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    // Sets both the C runtime's copy of the environment and the process's own, since readers may
    // use getenv or the Win32 call.
    _putenv_s(name, value.c_str());
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

namespace {

// OpenSSL takes the returned length as the size of the pass phrase, so no terminating zero is
// written. A pass phrase longer than the offered buffer is cut: with a size of 1024, 1100 bytes
// give 1024.
int GivePassphrase(char* buffer, int size, int, void* user_data) {
    const auto* passphrase = static_cast<const std::string*>(user_data);
    int length = static_cast<int>(std::min<std::size_t>(passphrase->size(), size));
    std::memcpy(buffer, passphrase->data(), length);
    return length;
}

struct LevelOneContext {
    LevelOneContext() : context(SSL_CTX_new(TLS_method())) {
        // Set explicitly so that the result does not depend on the default level of the OpenSSL
        // build, which may refuse keys that level 1 takes.
        SSL_CTX_set_security_level(context, 1);
    }
    ~LevelOneContext() { SSL_CTX_free(context); }
    SSL_CTX* context;
};

}  // namespace

uint32_t KeyLoadError(const fs::path& key, const std::string& passphrase) {
    LevelOneContext level_one;
    SSL_CTX_set_default_passwd_cb(level_one.context, GivePassphrase);
    // The context keeps only this pointer; passphrase outlives it because the context ends with
    // this function. The cast is for the signature, as the callback only reads.
    SSL_CTX_set_default_passwd_cb_userdata(level_one.context,
                                           const_cast<std::string*>(&passphrase));
    // The error queue belongs to the thread and ERR_get_error takes its oldest entry, so an error
    // left from earlier work would otherwise be returned as this load's.
    ERR_clear_error();
    if (SSL_CTX_use_RSAPrivateKey_file(level_one.context, key.string().c_str(), SSL_FILETYPE_PEM) ==
        1)
        return 0;
    return static_cast<uint32_t>(ERR_get_error());
}

uint32_t CertificateLoadError(const fs::path& certificate) {
    LevelOneContext level_one;
    ERR_clear_error();
    if (SSL_CTX_use_certificate_file(level_one.context, certificate.string().c_str(),
                                     SSL_FILETYPE_PEM) == 1)
        return 0;
    return static_cast<uint32_t>(ERR_get_error());
}

std::string Scrambled(const std::string& host_name, const std::string& passphrase) {
    // Each byte becomes two letters, plus one place for the end: "abc" needs 7. The final resize
    // drops what was not filled, as with 600 bytes, of which 499 take part and give 998 letters.
    std::string out(2 * passphrase.size() + 1, '\0');
    ScrambleProfileData(host_name.c_str(), passphrase.c_str(), out.data());
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string Unscrambled(const std::string& host_name, const std::string& profile_data) {
    // Sized for one byte per letter, more than pairs need. A recovered zero byte ends the result
    // early, since the length is taken with strlen.
    std::string out(profile_data.size() + 1, '\0');
    UnscrambleProfileData(host_name.c_str(), profile_data.c_str(), out.data());
    out.resize(std::strlen(out.c_str()));
    return out;
}

void WriteEncryptedKey(const fs::path& plain, const fs::path& out, const std::string& passphrase) {
    BioPtr in(BIO_new_file(plain.string().c_str(), "r"));
    EvpPkeyPtr key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
    BioPtr written(BIO_new_file(out.string().c_str(), "w"));
    // OpenSSL's parameter is not const, though the bytes are only read. Giving them with their
    // length means that no callback or prompt is used.
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(passphrase.data()));
    if (!key || !written ||
        !PEM_write_bio_PrivateKey_traditional(written.get(), key.get(), EVP_des_ede3_cbc(), bytes,
                                              static_cast<int>(passphrase.size()), nullptr,
                                              nullptr))
        throw std::runtime_error("cannot write an encrypted key to " + out.string());
}

void WriteCertificate(const fs::path& key, const fs::path& out, const std::string& common_name,
                      std::time_t not_before, std::time_t not_after) {
    BioPtr in(BIO_new_file(key.string().c_str(), "r"));
    EvpPkeyPtr pkey(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
    X509Ptr certificate(X509_new());
    X509NamePtr name(X509_NAME_new());
    const auto* cn = reinterpret_cast<const unsigned char*>(common_name.c_str());
    BioPtr written(BIO_new_file(out.string().c_str(), "w"));
    // The null checks come first because the later calls use these objects. Version 2 means X.509
    // v3, as the field counts from 0. One name serves as subject and issuer, and the signature
    // comes after every field it covers. X509_sign returns the signature's size, so 0 is its
    // failure. The two times are not compared, so an expired certificate can be made as well.
    if (!pkey || !certificate || !name || !written || X509_set_version(certificate.get(), 2) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) != 1 ||
        X509_NAME_add_entry_by_NID(name.get(), NID_commonName, MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
        X509_set_subject_name(certificate.get(), name.get()) != 1 ||
        X509_set_issuer_name(certificate.get(), name.get()) != 1 ||
        ASN1_TIME_set(X509_getm_notBefore(certificate.get()), not_before) == nullptr ||
        ASN1_TIME_set(X509_getm_notAfter(certificate.get()), not_after) == nullptr ||
        X509_set_pubkey(certificate.get(), pkey.get()) != 1 ||
        X509_sign(certificate.get(), pkey.get(), EVP_sha256()) == 0 ||
        PEM_write_bio_X509(written.get(), certificate.get()) != 1)
        throw std::runtime_error("cannot write a certificate to " + out.string());
}

fs::path StoreTest::StorePath(const std::string& store_name) const {
    return module_.store() / store_name;
}

std::string StoreTest::ModulePath(const std::string& store_name) const {
    // Joined as text and not through fs::path, because it is compared with log lines character by
    // character.
    return module_.dir() + "SSL" + testing_support::Separator() + store_name;
}

void StoreTest::Put(const std::string& store_name, const fs::path& from) {
    fs::create_directories(module_.store());
    fs::copy_file(from, StorePath(store_name), fs::copy_options::overwrite_existing);
}

void StoreTest::PutText(const std::string& store_name, const std::string& text) {
    fs::create_directories(module_.store());
    testing_support::WriteFile(StorePath(store_name), text);
}

void StoreTest::WriteProfile(const std::string& host_name, const std::string& profile_data) {
    PutText("SSL.INI",
            "[SSL]\r\nHostName=" + host_name + "\r\nProfileData=" + profile_data + "\r\n");
}

}  // namespace startup_testing
