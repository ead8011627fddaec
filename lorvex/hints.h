// Lines that follow a reading error and say how to mend the slips people
// make first when they write a list by hand.
//
// The error's own text stays its first line; each hint is a further line
// indented by two spaces, the way the tool's multi-line messages go on.
#pragma once

#include <string>
#include <string_view>

#include "lorvex/error.h"

namespace lorvex {

// `err` with the line "  <hint>" appended; its cause and trace stay.
Error WithHint(const Error& err, std::string_view hint);

// For a syntax error ("yaml: line N: ...") of `bytes`: when a line up to
// line N is indented with a tab, says which one and that indentation is
// spaces only. Any other error is returned as it is.
Error WithTabHint(const Error& err, std::string_view bytes);

// For a syntax error of an item list whose first line is "[]" (the empty
// list an edited copy starts as) with items below it: says to delete that
// line. Any other error is returned as it is.
Error WithEmptyListHint(const Error& err, std::string_view bytes);

// The first line, 1-based, that opens a conflict of git's text merge:
// "<<<<<<<" alone or followed by a space; 0 when there is none.
size_t ConflictMarkerLine(std::string_view bytes);

// For any reading error of a list file that holds a line of git's conflict
// markers ("<<<<<<<" and its "=======" and ">>>>>>>" lines, left by git's
// text merge where lorvex-merge-driver did not merge the file): says which
// line, how to mend the file and how to register the driver. Any other error
// is returned as it is.
Error WithConflictMarkersHint(const Error& err, std::string_view bytes);

}  // namespace lorvex
