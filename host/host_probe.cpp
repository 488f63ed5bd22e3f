#include "host_probe.h"

#include "hostbase.h"

bool HostIsInstalled() {
    return GetString(kHostProbeStringId, 150)[0] != '\0';
}
