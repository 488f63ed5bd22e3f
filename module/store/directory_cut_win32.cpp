#include <cstring>

#include "store.h"

// A backslash wins over forward slashes: C:\A/B/X.DLL gives C:\.
void CutToDirectory(char* file_name) {
    char* cut = std::strrchr(file_name, '\\');
    if (cut == nullptr) cut = std::strrchr(file_name, '/');
    if (cut == nullptr) {
        file_name[0] = '\0';
        return;
    }
    cut[1] = '\0';
}
