/*
 * Takes one non-empty label from the host as proof of installation.
 */
#include "host_probe.h"

#include "hostbase.h"

bool HostIsInstalled() {
    return GetString(kHostProbeStringId, string_ids::kShortLimit)[0] != '\0';
}
