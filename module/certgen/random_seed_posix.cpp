#include "random_seed.h"

// OpenSSL seeds itself from the system's generator.
void SeedRandomFromScreen() {}
