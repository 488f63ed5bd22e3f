// Every fixed text of the module, once. Log lines are compared whole against
// these in the tests. Texts that the host translates come from its string
// table by id instead (see host/string_ids.h).
#pragma once

#include "path_separator.h"

namespace texts {

// --- start-up (no prefix on its failure lines)
inline constexpr char kCtxNewFailed[] = "SSL Support failed, SSL_CTX_new failed";
inline constexpr char kKeyLoadFailed[] = "Error %X from SSL_CTX_use_RSAPrivateKey_file";
inline constexpr char kCertLoadFailed[] = "Error %X from SSL_CTX_use_certificate_file";
// The certificate file (full path) is not taken in: the key it was made for
// is not the store's.
inline constexpr char kCertNotForKey[] =
    "Error loading certificate %s, it does not match the private key";
// The certificate in use (full path) with its dates as "YYYY-MM-DD hh:mm:ss
// UTC": taken in, but refused by every client that checks it, or soon.
inline constexpr char kCertExpired[] = "SSL:  Certificate %s has expired, it was valid until %s";
inline constexpr char kCertNotYetValid[] =
    "SSL:  Certificate %s is not yet valid, it is valid from %s until %s";
inline constexpr char kCertExpiresSoon[] =
    "SSL:  Certificate %s expires soon, it is valid until %s";
// A date in those lines (year, month, day, hour, minute, second), and the
// text of one that does not read.
inline constexpr char kCertDate[] = "%04d-%02d-%02d %02d:%02d:%02d UTC";
inline constexpr char kCertDateUnknown[] = "?";
inline constexpr char kInPasswordCallback[] = "SSL:  In password callback";

// --- connection calls
inline constexpr char kBeforeSslNew[] = "SSL Debug:  Before SSL_new";
inline constexpr char kAfterSslNew[] = "SSL Debug:  After SSL_new";
inline constexpr char kBeforeSslClear[] = "SSL Debug:  Before SSL_clear";
inline constexpr char kAfterSslClear[] = "SSL Debug:  After SSL_clear";
inline constexpr char kBeforeSslSetFd[] = "SSL Debug:  Before SSL_set_fd";
inline constexpr char kAfterSslSetFd[] = "SSL Debug:  After SSL_set_fd";
inline constexpr char kBeforeSslAccept[] = "SSL Debug:  Before SSL_accept";
inline constexpr char kAfterSslAccept[] = "SSL Debug:  After SSL_accept";
inline constexpr char kBeforeGetCipher[] = "SSL Debug:  Before SSL_get_current_cipher";
inline constexpr char kAfterGetCipher[] = "SSL Debug:  After SSL_get_current_cipher";
inline constexpr char kCipherIs[] = "SSL:  Cipher is %s %s";
inline constexpr char kSetFdFailed[] = "Error %X from SSL_set_fd";
inline constexpr char kAcceptFailed[] = "Error %X accepting SSL connection";
inline constexpr char kConnectFailed[] = "Error %X making SSL connection";
inline constexpr char kClosedByClient[] =
    "Error accepting SSL connection, socket closed by client.";
inline constexpr char kInvalidCipher[] = "Error accepting SSL connection, invalid cipher.";

// --- host installed probe (interface control calls, wizard, launcher)
inline constexpr char kHostMissing[] =
    "Quillpost or Lumen Relay v3.10 or later must be installed to utilize this SSL module!";
inline constexpr char kHostMissingLog[] =
    "SSL:  Quillpost or Lumen Relay v3.10 or later must be installed to utilize this SSL "
    "module!";
inline constexpr char kErrorCaption[] = "Error";

// --- generation
inline constexpr char kGenBioNew[] = "SSL:  Error from BIO_new";
inline constexpr char kGenPkeyNew[] = "SSL:  Error from EVP_PKEY_new";
inline constexpr char kGenAssignRsa[] = "SSL:  Error from EVP_PKEY_assign_RSA";
inline constexpr char kGenWriteFilename[] = "SSL:  Error from BIO_write_filename";
inline constexpr char kGenWriteKey[] = "SSL:  Error from PEM_write_bio_PrivateKey";
inline constexpr char kGenReqNew[] = "SSL:  Error from X509_REQ_new";
inline constexpr char kGenAddDn[] = "SSL:  Error from add_DN_object";
inline constexpr char kGenAddAttribute[] = "SSL:  Error from add_attribute_object";
inline constexpr char kGenX509New[] = "SSL:  Error from X509_new";
inline constexpr char kGenX509Sign[] = "SSL:  Error from X509_sign";
// The serial number, the version 3 extensions and the extension request.
inline constexpr char kGenSerial[] = "SSL:  Error from X509_set_serialNumber";
inline constexpr char kGenCertificateExtensions[] = "SSL:  Error from X509_add1_ext_i2d";
inline constexpr char kGenRequestExtensions[] = "SSL:  Error from X509_REQ_add_extensions";
// Checked as well, since a failed write must not be committed to the store.
inline constexpr char kGenWriteCertificate[] = "SSL:  Error from PEM_write_bio_X509";
inline constexpr char kGenRequestSign[] = "SSL:  Error from X509_REQ_sign";
inline constexpr char kGenWriteRequest[] = "SSL:  Error from PEM_write_bio_X509_REQ";
// Names of a generation's own files beside each store file: the new contents
// before they replace it, and the old contents until the store is committed.
inline constexpr char kGenNewSuffix[] = ".new";
inline constexpr char kGenOldSuffix[] = ".old";
// The commit record's lines: the generation, then one line per file with
// its size, checksum, temporary and backup, then the end mark.
inline constexpr char kRecordGeneration[] = "generation";
inline constexpr char kRecordEnd[] = "end";
// In a record's file line, in place of the backup's name: no file to back up.
inline constexpr char kRecordNoBackup[] = "-";

// --- wizard: the message after a failed generation, in the form of the
// certificate page's two host-text messages; the generator has logged why.
inline constexpr char kGenerationFailedMessage[] =
    "The server certificate could not be generated. The reason is in the mail server's log.";

// --- wizard captions
inline constexpr char kCaptionOpen[] = " (";
inline constexpr char kCaptionVersion[] = "v1.10 [Not for Export]";
inline constexpr char kCaptionClose[] = ")";

// --- wizard dialog templates (names of the module's templates)
inline constexpr char kTemplateActivate[] = "SSL_ACTIVATE";
inline constexpr char kTemplateGenCert[] = "SSL_GEN_CERT";
inline constexpr char kTemplateCertDone[] = "SSL_CERT_DONE";
inline constexpr char kTemplateConfig[] = "SSL_CONFIG";
inline constexpr char kTemplateInstallCert[] = "SSL_INSTALL_CERT";
inline constexpr char kTemplateNewCert[] = "SSL_NEW_CERT";

// --- store and profile
inline constexpr char kProfileSection[] = "SSL";
inline constexpr char kServerName[] = "SSL";

// Store files relative to the module directory. The separator inside a
// relative name is the platform's own (common/<platform>/path_separator.h),
// the store's one platform difference.
#define SECLAYER_STORE_DIR "SSL" SECLAYER_PATH_SEPARATOR
inline constexpr char kStoreDirectory[] = "SSL";
inline constexpr char kStoreKeyFile[] = SECLAYER_STORE_DIR "SERVER.KEY";
inline constexpr char kStoreCertificateFile[] = SECLAYER_STORE_DIR "SERVER.CRT";
inline constexpr char kStoreCaCertificateFile[] = SECLAYER_STORE_DIR "SERVER.CA";
inline constexpr char kStoreRequestFile[] = SECLAYER_STORE_DIR "SERVER.CSR";
inline constexpr char kStoreProfileFile[] = SECLAYER_STORE_DIR "SSL.INI";
inline constexpr char kStoreHelpFile[] = "SSL.HLP";
// A generation's own files in the store directory: its commit record, the
// undo record it becomes when the commit fails midway, and the lock file
// that keeps a live generation's files from being repaired away.
inline constexpr char kStoreCommitRecord[] = SECLAYER_STORE_DIR "SERVER.GEN";
inline constexpr char kStoreUndoRecord[] = SECLAYER_STORE_DIR "SERVER.UND";
inline constexpr char kStoreLockFile[] = SECLAYER_STORE_DIR "SERVER.LCK";
#undef SECLAYER_STORE_DIR

// Profile keys of section "SSL", in the order the wizard writes them.
inline constexpr char kKeyHostName[] = "HostName";
inline constexpr char kKeyCountryName[] = "CountryName";
inline constexpr char kKeyStateName[] = "StateName";
inline constexpr char kKeyCityName[] = "CityName";
inline constexpr char kKeyCompanyName[] = "CompanyName";
inline constexpr char kKeyDepartmentName[] = "DepartmentName";
inline constexpr char kKeyEMailAddress[] = "EMailAddress";
inline constexpr char kKeyProfileData[] = "ProfileData";

}  // namespace texts
