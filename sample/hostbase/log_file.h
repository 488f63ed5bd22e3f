// One log file of the host, kept open between lines.
#pragma once

#include <string>

class LogFile {
  public:
    // Never closed: a thread may still log while the process exits, and
    // the system closes the file then.
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends text to the file at path in one write. The file is opened
    // again (and made when missing, private to the host's user) whenever
    // path names another file than the open one: another directory at
    // once, the file removed or rotated since within a second (it is
    // looked for at most once a second). Not thread-safe: the caller locks.
    void Append(const std::string& path, const std::string& text);

  private:
    struct State;
    State* state_ = nullptr;
};
