#include "certificate_in_use.h"

#include "certificate_chain.h"
#include "hostbase.h"
#include "store.h"

void LoadCertificateInUse(SSL_CTX* context, const char* module_dir) {
    PathBuffer path;
    if (!StorePathIn(module_dir, CertificateInUse(module_dir), path) || Exist(path.text) == 0)
        return;
    (void)LoadCertificateChain(context, path.text);
}
