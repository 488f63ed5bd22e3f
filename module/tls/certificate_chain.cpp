#include "certificate_chain.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <vector>

#include "format.h"
#include "hostbase.h"
#include "openssl_ptr.h"
#include "texts.h"

namespace {

void LogCertificateFailure(uint32_t code) {
    WriteLog(-1, FormatCode(texts::kCertLoadFailed, code).text);
}

// The oldest queued error, the one the line reports; the rest is dropped so
// that the next step reports its own.
uint32_t TakeError() {
    const auto code = static_cast<uint32_t>(ERR_get_error());
    ERR_clear_error();
    return code;
}

X509Ptr ReadCertificate(SSL_CTX* context, BIO* file) {
    return X509Ptr(PEM_read_bio_X509(file, nullptr, SSL_CTX_get_default_passwd_cb(context),
                                     SSL_CTX_get_default_passwd_cb_userdata(context)));
}

// A certificate after the first; null at the file's end (nothing queued) or
// when a block does not read (its errors queued).
X509Ptr ReadIssuer(SSL_CTX* context, BIO* file) {
    X509Ptr certificate = ReadCertificate(context, file);
    if (certificate) return certificate;
    const unsigned long last = ERR_peek_last_error();
    if (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE)
        ERR_clear_error();
    return nullptr;
}

// Read as SSL_CTX_use_certificate_file reads it, so that a file of one
// certificate is taken in, and fails, exactly as before.
BioPtr OpenForReading(const char* path) {
    BioPtr file(BIO_new(BIO_s_file()));
    if (file && BIO_read_filename(file.get(), path) <= 0) file.reset();
    return file;
}

// OpenSSL would take such a certificate and silently drop the key, and every
// handshake would then fail.
bool BelongsToKey(SSL_CTX* context, X509* certificate) {
    EVP_PKEY* key = SSL_CTX_get0_privatekey(context);
    if (key == nullptr || X509_check_private_key(certificate, key) == 1) return true;
    ERR_clear_error();
    return false;
}

}  // namespace

ChainLoad LoadCertificateChain(SSL_CTX* context, const char* path) {
    // Each logged load reports its own error, not one an earlier step left.
    ERR_clear_error();
    BioPtr file = OpenForReading(path);
    X509Ptr leaf = file ? ReadCertificate(context, file.get()) : nullptr;
    if (!leaf) {
        LogCertificateFailure(TakeError());
        return ChainLoad::Failed;
    }
    if (!BelongsToKey(context, leaf.get())) return ChainLoad::NotForKey;

    std::vector<X509Ptr> issuers;
    while (X509Ptr issuer = ReadIssuer(context, file.get())) issuers.push_back(std::move(issuer));
    const uint32_t unread = ERR_peek_error() != 0 ? TakeError() : 0;

    if (SSL_CTX_use_certificate(context, leaf.get()) != 1) {
        LogCertificateFailure(TakeError());
        return ChainLoad::Failed;
    }
    for (X509Ptr& issuer : issuers) {
        if (SSL_CTX_add0_chain_cert(context, issuer.get()) != 1) {
            LogCertificateFailure(TakeError());
            return ChainLoad::Served;
        }
        (void)issuer.release();  // the context owns it now
    }
    if (unread != 0) LogCertificateFailure(unread);
    return ChainLoad::Served;
}
