// Win32: one named pipe instance, local clients only, served one client at a
// time; a second host for the same directory finds the name taken. Only the
// host's own user and the administrators may open it.
// sddl.h needs windows.h first.
#include "winapi.h"

#include <sddl.h>

#include "control_channel.h"
#include "control_server.h"

namespace {

// The running user's SID in its string form, empty when unknown.
std::string OwnUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
    std::string sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    char* text = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, &buffer[0], size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// Full access for the user and the administrators, none for anyone else
// (protected: no entries inherited).
[[nodiscard]] bool PrivateSecurity(PSECURITY_DESCRIPTOR& descriptor) {
    std::string user = OwnUserSid();
    if (user.empty()) return false;
    std::string sddl = "D:P(A;;GA;;;" + user + ")(A;;GA;;;BA)";
    return ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr) != 0;
}

constexpr DWORD kBufferSize = 512;
constexpr int kWakeAttempts = 10;
constexpr DWORD kWakeWaitMs = 500;

std::string ReadRequest(HANDLE pipe) {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (line.size() < control_channel::kMaxLine && ReadFile(pipe, &c, 1, &got, nullptr) &&
           got == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return std::string();
}

}  // namespace

bool ControlServer::Start(const std::string& address, Handler handler, std::string& error) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!PrivateSecurity(descriptor)) {
        error = "cannot describe the control channel's access (error " +
                std::to_string(GetLastError()) + ")";
        return false;
    }
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    HANDLE pipe = CreateNamedPipeA(
        address.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        kBufferSize, kBufferSize, 0, &security);
    LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE) {
        error = "cannot open " + address + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    address_ = address;
    handler_ = std::move(handler);
    channel_ = reinterpret_cast<std::intptr_t>(pipe);
    thread_ = std::thread(&ControlServer::Run, this);
    return true;
}

void ControlServer::Run() {
    HANDLE pipe = reinterpret_cast<HANDLE>(channel_);
    while (!stop_) {
        bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        if (connected && !stop_) {
            std::string answer = handler_(ReadRequest(pipe)) + "\n";
            DWORD written = 0;
            WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr);
            FlushFileBuffers(pipe);
        }
        DisconnectNamedPipe(pipe);
    }
}

void ControlServer::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    // ConnectNamedPipe waits without end; a client of our own wakes it.
    for (int attempt = 0; attempt < kWakeAttempts; ++attempt) {
        HANDLE wake = CreateFileA(address_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (wake != INVALID_HANDLE_VALUE) {
            CloseHandle(wake);
            break;
        }
        if (GetLastError() != ERROR_PIPE_BUSY) break;
        WaitNamedPipeA(address_.c_str(), kWakeWaitMs);
    }
    thread_.join();
    CloseHandle(reinterpret_cast<HANDLE>(channel_));
    channel_ = -1;
}
