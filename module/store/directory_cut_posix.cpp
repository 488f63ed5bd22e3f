#include <cstring>

#include "store.h"

// Only '/' separates here; a backslash is an ordinary character of a file
// name, so /srv/a\b/x.so lies in /srv/a\b/.
void CutToDirectory(char* file_name) {
    char* cut = std::strrchr(file_name, '/');
    if (cut == nullptr) {
        file_name[0] = '\0';
        return;
    }
    cut[1] = '\0';
}
