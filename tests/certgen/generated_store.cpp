#include "generated_store.h"

#include <openssl/pem.h>

#include <cstring>

#include "generate.h"
#include "test_support.h"

namespace certgen_test {

int Generate(const std::string& module_dir, const Inputs& in) {
    return GenerateServerCertificateIn(module_dir.c_str(), in.country.c_str(), in.state.c_str(),
                                       in.city.c_str(), in.company.c_str(), in.department.c_str(),
                                       in.host_name.c_str(), in.email.c_str(), in.password.c_str());
}

namespace {

BioPtr MemoryBio(const std::string& bytes) {
    return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

int GivePassPhrase(char* buffer, int size, int, void* user_data) {
    const auto* pass_phrase = static_cast<const std::string*>(user_data);
    int length = static_cast<int>(pass_phrase->size());
    if (length > size) return -1;
    std::memcpy(buffer, pass_phrase->data(), pass_phrase->size());
    return length;
}

}  // namespace

Generated ReadStore(const fs::path& ssl_dir) {
    Generated out;
    out.key_pem = testing_support::ReadFile(ssl_dir / "SERVER.KEY");
    out.certificate_pem = testing_support::ReadFile(ssl_dir / "SERVER.CRT");
    out.request_pem = testing_support::ReadFile(ssl_dir / "SERVER.CSR");
    auto certificate = MemoryBio(out.certificate_pem);
    out.certificate.reset(PEM_read_bio_X509(certificate.get(), nullptr, nullptr, nullptr));
    auto request = MemoryBio(out.request_pem);
    out.request.reset(PEM_read_bio_X509_REQ(request.get(), nullptr, nullptr, nullptr));
    return out;
}

EvpPkeyPtr DecryptKey(const std::string& pem, const std::string& pass_phrase) {
    auto bio = MemoryBio(pem);
    std::string copy = pass_phrase;
    return EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, GivePassPhrase, &copy));
}

std::string NameDer(const X509_NAME* name) {
    unsigned char* der = nullptr;
    int length = i2d_X509_NAME(name, &der);
    if (length <= 0) return {};
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::end(it);
         it.increment(error)) {
        auto relative = fs::relative(it->path(), dir).generic_string();
        entries[relative] =
            it->is_directory() ? std::string("<directory>") : testing_support::ReadFile(it->path());
    }
    return entries;
}

}  // namespace certgen_test
