// Seeding of OpenSSL's generator before a key is made.
#pragma once

// Seeds OpenSSL's generator from the screen where OpenSSL still offers it
// (Win32); elsewhere OpenSSL's own seeding serves.
void SeedRandomFromScreen();
