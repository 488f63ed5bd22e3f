// A fresh module copy over a store with a 2048-bit key and its self-signed
// certificate, a sample host directory for its logs, and its connection
// exports.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seclayer.h"
#include "test_support.h"

namespace connection_testing {

// The ten debug lines of a successful SSLaccept, in order.
std::vector<std::string> SuccessfulAcceptDebugLines();

// SSLaccept's failure line with its code as the host's log shows it.
inline std::string AcceptFailedLine(uint32_t code) {
    return "Error " + testing_support::UpperHex(code) + " accepting SSL connection";
}

// All bits set: the code of the failures OpenSSL does not report.
inline constexpr DWORD kAllBits = 0xFFFFFFFFu;

// The lines a log is expected to hold, in order.
template <typename... Texts>
std::vector<std::string> Lines(const Texts&... texts) {
    return {std::string(texts)...};
}

inline bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A handle no call ever makes, to see a slot overwritten.
SSL* NotAHandle();

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override;

    testing_support::HostDir host_;
    testing_support::ModuleCopy module_;
    decltype(&SSLaccept) accept_ = nullptr;
    decltype(&SSLconnect) connect_ = nullptr;
    decltype(&SSLfree) free_ = nullptr;
    decltype(&SSLsend) send_ = nullptr;
    decltype(&SSLrecv) recv_ = nullptr;
    decltype(&SSLpending) pending_ = nullptr;
};

}  // namespace connection_testing
