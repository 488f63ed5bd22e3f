// Ids of the host's string table that this system fetches with GetString,
// and their length limits.
#pragma once

namespace string_ids {

inline constexpr int kShortLimit = 150;
inline constexpr int kLongLimit = 8192;

inline constexpr int kWinsockFailed = 86;
inline constexpr int kFieldRequired = 1001;
inline constexpr int kInterfaceName = 4510;
inline constexpr int kChallengePasswordLabel = 4518;
inline constexpr int kPasswordsDiffer = 4520;

}  // namespace string_ids
