// profile_bench FILE [MEGABYTES [blank]]: makes FILE a profile of MEGABYTES
// (10 by default) of short key lines in one section, or of empty lines with
// "blank" (the most lines a file of that size can hold), with section "SSL"
// at its end,
// then reads HostName once and writes it once through the private profile
// calls. Run it under /usr/bin/time -v: the peak resident size and the
// elapsed time are the figures; the program prints the time of each call.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "winapi.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: profile_bench FILE [MEGABYTES]\n");
        return 2;
    }
    const std::size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10) << 20;
    {
        std::string text = "[Other]\r\n";
        const bool blank = argc > 3 && std::string(argv[3]) == "blank";
        if (blank) text.append(size, '\n');
        for (std::size_t i = 0; !blank && text.size() < size; ++i) {
            text += 'K';
            text += std::to_string(i);
            text += "=v\r\n";
        }
        text += "[SSL]\r\nHostName=mail.example.com\r\n";
        std::FILE* file = std::fopen(argv[1], "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) return 1;
        std::fclose(file);
    }
    char value[250];
    auto started = std::chrono::steady_clock::now();
    GetPrivateProfileStringA("SSL", "HostName", "", value, sizeof value, argv[1]);
    std::printf("read %.3f s (%s)\n", Seconds(started), value);
    started = std::chrono::steady_clock::now();
    BOOL written = WritePrivateProfileStringA("SSL", "HostName", "relay.example.com", argv[1]);
    std::printf("write %.3f s (%s)\n", Seconds(started), written ? "ok" : "failed");
    return written ? 0 : 1;
}
