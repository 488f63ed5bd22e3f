// hostctl_query active|start SERVER: calls QPiIsServerActive or
// QPiStartServer of the hostctl library, bound by name at load time as the
// module binds it, and prints the result.
#include <cstdio>
#include <cstring>

#include "hostctl.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostctl_query active|start SERVER\n");
        return 2;
    }
    int result = 0;
    if (std::strcmp(argv[1], "active") == 0) {
        result = QPiIsServerActive(argv[2]);
    } else if (std::strcmp(argv[1], "start") == 0) {
        result = QPiStartServer(argv[2]);
    } else {
        std::fprintf(stderr, "unknown call %s\n", argv[1]);
        return 2;
    }
    std::printf("%d\n", result);
    return 0;
}
