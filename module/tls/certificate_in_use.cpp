/*
 * Chooses the certificate file, loads it into the TLS context and has its dates reported. The
 * private key must be in the context first, since without one the load compares nothing and a
 * mismatch passes.
 */
#include "certificate_in_use.h"

#include "certificate_chain.h"
#include "certificate_validity.h"
#include "format.h"
#include "hostbase.h"
#include "store.h"
#include "texts.h"

namespace {

[[nodiscard]] bool ExistingStoreFile(const char* module_dir, StoreFile file, PathBuffer& path) {
    return StorePathIn(module_dir, file, path) && Exist(path.text) != 0;
}

ChainLoad LoadLoggingMismatch(SSL_CTX* context, const PathBuffer& path) {
    const ChainLoad result = LoadCertificateChain(context, path.text);
    if (result == ChainLoad::NotForKey)
        WriteLog(-1, FormatOne(texts::kCertNotForKey, path.text).text);
    return result;
}

}  // namespace

void LoadCertificateInUse(SSL_CTX* context, const char* module_dir) {
    const StoreFile file = CertificateInUse(module_dir);
    PathBuffer path;
    if (!ExistingStoreFile(module_dir, file, path)) return;
    // A SERVER.CA for another key (left from before a new generation, or the
    // wrong file saved): the self-signed certificate keeps TLS offered.
    ChainLoad result = LoadLoggingMismatch(context, path);
    // The existence check comes last because it overwrites path. Without a second file, result
    // stays NotForKey and no dates are reported.
    if (result == ChainLoad::NotForKey && file == StoreFile::CaCertificate &&
        ExistingStoreFile(module_dir, StoreFile::Certificate, path))
        result = LoadLoggingMismatch(context, path);
    // Served includes a chain cut short at a bad issuer. The context keeps ownership of the
    // certificate.
    if (result == ChainLoad::Served) ReportValidity(SSL_CTX_get0_certificate(context), path.text);
}
