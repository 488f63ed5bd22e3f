/*
 * Asks the program at the other end of standard output for a picture of a rectangle of the screen
 * and waits on standard input for its reply.
 */
#include "screenshot.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace driver {

bool ScreenshotStep(const Line& line, std::string* error) {
    const std::vector<std::string>& words = line.words;
    if (words.size() != 2 && !(words.size() == 3 && words[2] == "screen")) return false;
    RECT rect;
    GetWindowRect(line.dialog, &rect);
    if (words.size() == 3)
        rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // The runner captures the screen, crops it and answers one line.
    std::printf("SCREENSHOT %s %ld %ld %ld %ld\n", words[1].c_str(), rect.left, rect.top,
                rect.right - rect.left, rect.bottom - rect.top);
    // Output to a pipe is buffered; without the flush the request could stay here while both sides
    // wait for each other.
    std::fflush(stdout);
    char answer[256] = "";
    // End of input counts as a failure, as does a reply that does not start with "ok".
    if (!std::fgets(answer, sizeof answer, stdin) || std::strncmp(answer, "ok", 2) != 0) {
        *error = "no screenshot: " + std::string(answer);
        return false;
    }
    return true;
}

}  // namespace driver
