// What the store's lock holds open while it is held: a file HANDLE.
#pragma once

using LockHandle = void*;
inline constexpr LockHandle kNoLockHandle = nullptr;
