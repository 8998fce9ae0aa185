// For the window tests: what the main list shows, written to stderr.
#pragma once

namespace derur {

class MainWindow;

// After each change of the list (coalesced to one line per turn of the
// loop): "derur: list " and a JSON object with the shown box's index, its
// entry in the account box, the text of every cell row by row, and whether
// a session runs ("中止" enabled; a change of it also writes a line).
void TraceShownList(MainWindow& window);

}  // namespace derur
