// Win32: one connection to the host's named pipe per request. The host
// serves one client at a time; a busy pipe is waited for a few times.
#include "control_channel.h"
#include "control_client.h"
#include "winapi.h"

namespace control_channel {

namespace {

constexpr int kBusyRetries = 3;
constexpr DWORD kBusyWaitMs = 2000;

HANDLE OpenPipe(const std::string& address) {
    for (int attempt = 0; attempt <= kBusyRetries; ++attempt) {
        HANDLE pipe = CreateFileA(address.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return pipe;
        if (GetLastError() != ERROR_PIPE_BUSY) return INVALID_HANDLE_VALUE;
        WaitNamedPipeA(address.c_str(), kBusyWaitMs);
    }
    return INVALID_HANDLE_VALUE;
}

[[nodiscard]] bool WriteAll(HANDLE pipe, const std::string& data) {
    DWORD written = 0;
    return WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
           written == data.size();
}

std::string ReadLine(HANDLE pipe) {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (line.size() < kMaxLine && ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return std::string();
}

}  // namespace

std::string AskHost(const std::string& address, const std::string& request) {
    HANDLE pipe = OpenPipe(address);
    if (pipe == INVALID_HANDLE_VALUE) return std::string();
    std::string answer;
    if (WriteAll(pipe, request + "\n")) answer = ReadLine(pipe);
    CloseHandle(pipe);
    return answer;
}

}  // namespace control_channel
