// What the receiver accepts from a client beyond the commands' grammar:
// characters in command lines, the SIZE parameter of MAIL, and how message
// data is read line by line (the end of data only at CR LF . CR LF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace smtp_input {

// A command line (its CR LF already gone) holding a NUL or a CR: a CR
// there is a bare one. Such a line is refused whole.
[[nodiscard]] bool HasForbiddenCharacter(std::string_view line);

enum class DeclaredSize { kNone, kWithin, kOver, kMalformed };

// The SIZE=n parameter among MAIL's parameters (the text after the path,
// RFC 1870), compared with the limit.
DeclaredSize CheckDeclaredSize(const std::string& parameters, std::size_t limit);

// Message data after the 354 reply, one line at a time as the transport
// reads them (a bare LF ends a line too, as widely used receivers take it).
class DataReader {
  public:
    enum class Step { kText, kEnd };

    // The line (without its line end; crlf: it ended in CR LF) is either
    // the end of data or text, dot-unstuffed in place.
    Step Take(std::string_view& line, bool crlf);

    // A NUL or a bare CR came in the data: the message is refused.
    bool forbidden() const { return forbidden_; }

  private:
    bool after_crlf_ = true;  // the DATA command's own line end
    bool forbidden_ = false;
};

}  // namespace smtp_input
