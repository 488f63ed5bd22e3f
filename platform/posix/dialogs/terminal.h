// The real terminal through ncurses: opened when the first dialog of a
// stack starts, closed when the last one ends.
#pragma once

#include <string>

#include "canvas.h"
#include "input.h"

namespace dialogs {

// Whether standard input and output are a terminal of a usable type; false
// with the reason when not. Takes nothing over.
bool TerminalUsable(std::string& reason);
// Checks as TerminalUsable does, then takes the terminal over. False, with
// the reason, when it cannot.
bool OpenTerminal(std::string& reason);
void CloseTerminal();
void TerminalSize(int& cols, int& rows);
// Shows the canvas; the cursor at (col, row), or hidden when col < 0.
void ShowOnTerminal(const Canvas& canvas, int col, int row);
// Waits for the next key or resize.
Event NextTerminalEvent();

}  // namespace dialogs
