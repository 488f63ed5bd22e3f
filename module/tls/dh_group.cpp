/*
 * Turns the prime and generator byte arrays into an EVP_PKEY that holds Diffie-Hellman parameters.
 * The numbers pass through a parameter builder into an OSSL_PARAM array, from which the key object
 * is made. A failed step returns null, and the smart pointers free what was built so far.
 */
#include "dh_group.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <memory>

namespace {

using ParamBldPtr =
    std::unique_ptr<OSSL_PARAM_BLD, OpenSslFree<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, OpenSslFree<OSSL_PARAM, OSSL_PARAM_free>>;

// Most significant byte first: 01 00 gives 256.
[[nodiscard]] BignumPtr BigEndianNumber(const unsigned char* bytes, int length) {
    return BignumPtr(BN_bin2bn(bytes, length, nullptr));
}

}  // namespace

// OpenSSL 3 takes DH groups as EVP_PKEY parameters rather than as DH
// objects; the numbers are the same.
EvpPkeyPtr BuildDHParameters() {
    BignumPtr prime = BigEndianNumber(kDhPrime.data(), static_cast<int>(kDhPrime.size()));
    BignumPtr generator =
        BigEndianNumber(kDhGenerator.data(), static_cast<int>(kDhGenerator.size()));
    if (!prime || !generator) return nullptr;

    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_FFC_P, prime.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_FFC_G, generator.get()))
        return nullptr;
    // The builder only refers to the numbers until this call copies them, so prime and generator
    // must live at least this long.
    ParamsPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    if (!params) return nullptr;

    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    EVP_PKEY* group = nullptr;
    // EVP_PKEY_KEY_PARAMETERS takes in the group alone, with no public or private key.
    if (!context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &group, EVP_PKEY_KEY_PARAMETERS, params.get()) <= 0)
        return nullptr;
    return EvpPkeyPtr(group);
}
