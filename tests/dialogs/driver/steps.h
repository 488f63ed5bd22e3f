// The script's verbs, one table.
#pragma once

#include <string>

namespace driver {

// Runs one step; false with `error` set when it fails.
bool Step(const std::string& text, std::string* error);

}  // namespace driver
