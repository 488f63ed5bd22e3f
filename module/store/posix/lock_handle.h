// What the store's lock holds open while it is held: a file descriptor.
#pragma once

using LockHandle = int;
inline constexpr LockHandle kNoLockHandle = -1;
