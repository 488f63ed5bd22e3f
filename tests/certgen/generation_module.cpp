// The module's code as a module of its own with one export more: the
// generation call that the wizard makes inside the module, so that a test
// runs it in a loaded copy, where it must find that copy's own directory.
#include "generate.h"
#include "winapi.h"

extern "C"
#ifndef _WIN32
    __attribute__((visibility("default")))
#endif
    int WINAPI
    GenerateInModule(const char* country, const char* state, const char* city, const char* company,
                     const char* department, const char* host_name, const char* email,
                     const char* challenge_password) {
    return GenerateServerCertificate(country, state, city, company, department, host_name, email,
                                     challenge_password);
}
