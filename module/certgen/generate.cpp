// GenerateServerCertificate: key, self-signed certificate and request.
#include "generate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "extensions.h"
#include "hostbase.h"
#include "openssl_ptr.h"
#include "random_seed.h"
#include "store.h"
#include "store_commit.h"
#include "texts.h"

namespace {

constexpr int kKeyBits = 2048;
constexpr unsigned long kPublicExponent = 65537;
// 3650 * 86400 seconds, below 2147483647, so it also fits a long of 32 bits.
constexpr long kValiditySeconds = 315360000;  // 3650 days
// Counts the tries after the first, so a key write is attempted at most four times.
constexpr int kKeyWriteRetries = 3;

// One generation at a time in this process: two would take the same
// temporary names beside the store files.
std::mutex generation_mutex;

// Returns Generate's failure value, so that a failed step can log its text and leave in one
// statement.
int Fail(const char* line) {
    WriteLog(-1, line);
    return 0;
}

// Fills the key object made before, as RSA_generate_key and
// EVP_PKEY_assign_RSA once did.
[[nodiscard]] bool GenerateRsaKey(EVP_PKEY* key) {
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    BignumPtr exponent(BN_new());
    if (!context || !exponent || !BN_set_word(exponent.get(), kPublicExponent)) return false;
    // These calls report failure as zero or a negative number, so a plain test for zero would let
    // some failures pass.
    if (EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), kKeyBits) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) <= 0)
        return false;
    // EVP_PKEY_generate allocates a key only when the pointer it is given is null. Pointing a
    // local at the caller's object makes it fill that object, and the comparison confirms that no
    // other key came back.
    EVP_PKEY* generated = key;
    return EVP_PKEY_generate(context.get(), &generated) > 0 && generated == key;
}

// Traditional "RSA PRIVATE KEY" PEM with Proc-Type and DEK-Info headers. The
// pass phrase is always given directly, so the empty one encrypts too and
// nothing ever prompts.
[[nodiscard]] bool WritePrivateKey(BIO* bio, EVP_PKEY* key, const char* pass_phrase) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(pass_phrase);
    const int length = static_cast<int>(std::strlen(pass_phrase));
    for (int retries = 0;; ++retries) {
        if (PEM_write_bio_PrivateKey_traditional(bio, key, EVP_des_ede3_cbc(), bytes, length,
                                                 nullptr, nullptr))
            return true;
        // Only a pass phrase problem is tried again; another error ends the loop at once. With
        // retries at 0, 1 and 2 the loop goes on, and at 3 it gives up.
        if (ERR_GET_REASON(ERR_peek_error()) != PEM_R_PROBLEMS_GETTING_PASSWORD ||
            retries >= kKeyWriteRetries)
            return false;
        // Peeking leaves the error queued and reports the oldest one, so without this the next
        // failure would be judged by the error of this attempt.
        ERR_clear_error();
    }
}

// The text is borrowed: the caller's strings must stay valid until the generation returns.
struct SubjectEntry {
    const char* value;
    int nid;
};

// Adds the entries in array order and stops at the first failure. The name may then be partly
// filled, so the caller gives up the whole request.
[[nodiscard]] bool BuildSubject(X509_NAME* name, const SubjectEntry (&entries)[7]) {
    for (const auto& entry : entries)
        if (!add_DN_object(name, entry.value, entry.nid)) return false;
    return true;
}

// Issuer and subject the request's subject, its public key, and a validity
// of exactly 3650 days from one reading of the clock. Serial number, version
// and extensions come after. False when any of them could not be set
// (memory, or a clock beyond what a certificate time holds): such a
// certificate would be signed with an empty name or not parse at all.
[[nodiscard]] bool FillCertificate(X509* certificate, X509_REQ* request) {
    // Using the request's subject as issuer here and as subject below is what makes the
    // certificate self-issued. Both setters copy the name, so the request keeps its own.
    if (X509_set_issuer_name(certificate, X509_REQ_get_subject_name(request)) != 1) return false;
    std::time_t now = std::time(nullptr);
    if (X509_time_adj_ex(X509_getm_notBefore(certificate), 0, 0, &now) == nullptr) return false;
    if (X509_time_adj_ex(X509_getm_notAfter(certificate), 0, kValiditySeconds, &now) == nullptr)
        return false;
    if (X509_set_subject_name(certificate, X509_REQ_get_subject_name(request)) != 1) return false;
    // X509_REQ_get_pubkey hands out a reference of its own, which the holder releases. It yields
    // null if the request has no key yet, so Generate must set the key first.
    EvpPkeyPtr public_key(X509_REQ_get_pubkey(request));
    return public_key && X509_set_pubkey(certificate, public_key.get()) == 1;
}

// Finds the common name among the entries, the one host name used for the alternative names and
// the profile. The empty fallback stands for no host name and is never null, so callers can read
// its first character.
const char* HostName(const SubjectEntry (&entries)[7]) {
    for (const auto& entry : entries)
        if (entry.nid == NID_commonName) return entry.value;
    return "";
}

// Builds everything in order of need: the key, the request's fields, the certificate filled from
// the request, and last the request's signature. Each step that fails logs its own text and
// returns 0.
int Generate(const char* module_dir, const SubjectEntry (&subject)[7],
             const char* challenge_password, bool with_profile) {
    StoreCommit store(module_dir);
    if (with_profile) store.CommitKeyUnlock(HostName(subject), challenge_password);
    if (!store.CreateBios()) return Fail(texts::kGenBioNew);
    SeedRandomFromScreen();

    EvpPkeyPtr key(EVP_PKEY_new());
    if (!key) return Fail(texts::kGenPkeyNew);
    if (!GenerateRsaKey(key.get())) return Fail(texts::kGenAssignRsa);
    if (!store.Open(StoreFile::Key)) return Fail(texts::kGenWriteFilename);
    // The challenge password is also the pass phrase of the key file. Finish runs only after a
    // complete PEM write, and both must succeed.
    if (!WritePrivateKey(store.bio(StoreFile::Key), key.get(), challenge_password) ||
        !store.Finish(StoreFile::Key))
        return Fail(texts::kGenWriteKey);

    X509ReqPtr request(X509_REQ_new());
    if (!request) return Fail(texts::kGenReqNew);
    // A failed setter belongs to making the request, as X509_REQ_new does.
    if (X509_REQ_set_version(request.get(), 0) != 1) return Fail(texts::kGenReqNew);
    // The name belongs to the request and is edited in place, so it must not be freed here.
    if (!BuildSubject(X509_REQ_get_subject_name(request.get()), subject))
        return Fail(texts::kGenAddDn);
    // An empty password adds no attribute, though the key file above is still encrypted with the
    // empty pass phrase.
    if (*challenge_password != '\0' &&
        !add_attribute_object(request.get(), challenge_password, NID_pkcs9_challengePassword))
        return Fail(texts::kGenAddAttribute);
    if (!AddRequestedExtensions(request.get(), HostName(subject)))
        return Fail(texts::kGenRequestExtensions);
    // Must come before FillCertificate, which takes the certificate's public key from the request.
    if (X509_REQ_set_pubkey(request.get(), key.get()) != 1) return Fail(texts::kGenReqNew);

    X509Ptr certificate(X509_new());
    if (!certificate) return Fail(texts::kGenX509New);
    // Filling the certificate belongs to making it.
    if (!FillCertificate(certificate.get(), request.get())) return Fail(texts::kGenX509New);
    if (!SetRandomSerial(certificate.get())) return Fail(texts::kGenSerial);
    // Needs the public key that FillCertificate has set, since the key identifiers are a digest of
    // it.
    if (!AddServerExtensions(certificate.get(), HostName(subject)))
        return Fail(texts::kGenCertificateExtensions);
    // The signature covers serial number, version, validity and extensions, so nothing in the
    // certificate may change after this. The call returns the signature's size, hence the test for
    // zero only.
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256())) return Fail(texts::kGenX509Sign);
    if (!store.Open(StoreFile::Certificate)) return Fail(texts::kGenWriteFilename);
    if (!PEM_write_bio_X509(store.bio(StoreFile::Certificate), certificate.get()) ||
        !store.Finish(StoreFile::Certificate))
        return Fail(texts::kGenWriteCertificate);

    // Signing can wait until here because the certificate took only the subject and public key
    // from the request. Attributes, extensions and key are all in place by now, as the signature
    // covers them.
    if (!X509_REQ_sign(request.get(), key.get(), EVP_sha256())) return Fail(texts::kGenRequestSign);
    if (!store.Open(StoreFile::Request)) return Fail(texts::kGenWriteFilename);
    if (!PEM_write_bio_X509_REQ(store.bio(StoreFile::Request), request.get()) ||
        !store.Finish(StoreFile::Request))
        return Fail(texts::kGenWriteRequest);

    // The store changes here, all three files or none.
    if (!store.Commit()) return Fail(texts::kGenWriteFilename);
    // Reached only after the commit has succeeded, so 1 means that the new files are in the store.
    return 1;
}

// Common path of the public entry points: it lines the arguments up with their name types and
// serializes the work.
int GenerateInto(const char* module_dir, const char* country, const char* state, const char* city,
                 const char* company, const char* department, const char* host_name,
                 const char* email, const char* challenge_password, bool with_profile) {
    const SubjectEntry subject[7] = {
        {country, NID_countryName},
        {state, NID_stateOrProvinceName},
        {city, NID_localityName},
        {company, NID_organizationName},
        {department, NID_organizationalUnitName},
        {host_name, NID_commonName},
        {email, NID_pkcs9_emailAddress},
    };
    // Held until Generate has returned, so the local StoreCommit is destroyed before the next
    // caller starts. A second caller waits instead of failing.
    std::lock_guard<std::mutex> one_at_a_time(generation_mutex);
    return Generate(module_dir, subject, challenge_password, with_profile);
}

}  // namespace

int GenerateServerCertificateIn(const char* module_dir, const char* country, const char* state,
                                const char* city, const char* company, const char* department,
                                const char* host_name, const char* email,
                                const char* challenge_password) {
    return GenerateInto(module_dir, country, state, city, company, department, host_name, email,
                        challenge_password, false);
}

// Differs from GenerateServerCertificateIn only in the flag, which makes Generate pass the host
// name and challenge password to the store before any file is opened.
int GenerateServerCertificateWithProfileIn(const char* module_dir, const char* country,
                                           const char* state, const char* city, const char* company,
                                           const char* department, const char* host_name,
                                           const char* email, const char* challenge_password) {
    return GenerateInto(module_dir, country, state, city, company, department, host_name, email,
                        challenge_password, true);
}

// Generates into the module's own directory. The path buffer lives on this stack frame, which is
// enough because the work is finished when the call returns.
int GenerateServerCertificate(const char* country, const char* state, const char* city,
                              const char* company, const char* department, const char* host_name,
                              const char* email, const char* challenge_password) {
    PathBuffer module_dir;
    GetModuleDirectory(module_dir.text);
    return GenerateServerCertificateIn(module_dir.text, country, state, city, company, department,
                                       host_name, email, challenge_password);
}
