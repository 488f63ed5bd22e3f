#ifndef _WIN32

#include "random_seed.h"

// OpenSSL seeds itself from the system's generator.
void SeedRandomFromScreen() {}

#endif
