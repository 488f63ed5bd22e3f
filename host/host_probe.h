// The host installed probe: a host of version 3.10 or later carries string
// 4518 (the challenge password label), older hosts do not.
#pragma once

#include "string_ids.h"

inline constexpr int kHostProbeStringId = string_ids::kChallengePasswordLabel;

// True when GetString(4518, 150) yields a non-empty text.
bool HostIsInstalled();
