/*
 * Adds indented advice to a reading error after searching the bytes for the slip behind it. The
 * functions that take an error and the bytes return the error unchanged unless they find their
 * evidence. Hints are added by wrapping, so the syntax line stays reachable and a hinted error can
 * go through a further check.
 */
#include "lorvex/hints.h"

namespace lorvex {
namespace {

// The first line, 1-based and at most `last`, whose indentation holds a tab;
// 0 when there is none.
size_t FirstTabIndentedLine(std::string_view bytes, size_t last) {
  size_t line = 1;
  size_t start = 0;
  while (line <= last && start < bytes.size()) {
    // Stops at the first character that is neither space nor tab, so a tab inside a line's text
    // does not count.
    for (size_t i = start; i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t'); ++i) {
      if (bytes[i] == '\t') return line;
    }
    const size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
    ++line;
  }
  return 0;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

Error WithHint(const Error& err, std::string_view hint) {
  return Error::Wrap(err.text() + "\n  " + std::string(hint), err);
}

Error WithTabHint(const Error& err, std::string_view bytes) {
  const size_t error_line = err.SyntaxLine();
  if (error_line == 0) return err;
  const size_t tab_line = FirstTabIndentedLine(bytes, error_line);
  if (tab_line == 0) return err;
  return WithHint(err, "line " + std::to_string(tab_line) +
                           " is indented with a tab: YAML indents with spaces only");
}

Error WithEmptyListHint(const Error& err, std::string_view bytes) {
  if (err.SyntaxLine() == 0) return err;
  const size_t nl = bytes.find('\n');
  // Without a line feed there is no line below the "[]", hence no items to keep.
  if (nl == std::string_view::npos) return err;
  std::string_view first = bytes.substr(0, nl);
  while (first.ends_with(' ') || first.ends_with('\r')) first.remove_suffix(1);
  // "[]" with only blank lines below it is a valid empty list, so the error must have another
  // reason.
  if (first != "[]" || IsBlank(bytes.substr(nl + 1))) return err;
  return WithHint(err,
                  "the first line \"[]\" is the empty list the copy began as: delete that line "
                  "and keep the items below it");
}

size_t ConflictMarkerLine(std::string_view bytes) {
  constexpr std::string_view kOpen = "<<<<<<<";
  size_t line = 1;
  for (size_t start = 0; start < bytes.size(); ++line) {
    size_t nl = bytes.find('\n', start);
    // A last line without a line feed ends at the end of the bytes; start then becomes size + 1,
    // which ends the loop.
    if (nl == std::string_view::npos) nl = bytes.size();
    std::string_view text = bytes.substr(start, nl - start);
    if (text.ends_with('\r')) text.remove_suffix(1);
    // The size is tested first, which keeps the index 7 in range. In a line of eight angles that
    // index holds another "<", so it opens no conflict.
    if (text.starts_with(kOpen) && (text.size() == kOpen.size() || text[kOpen.size()] == ' ')) {
      return line;
    }
    start = nl + 1;
  }
  return 0;
}

Error WithConflictMarkersHint(const Error& err, std::string_view bytes) {
  // WithHint wraps whatever it is given, so without this return a file that reads well but holds
  // such a line would come back as a failure.
  if (err.ok()) return err;
  const size_t line = ConflictMarkerLine(bytes);
  if (line == 0) return err;
  return WithHint(
      WithHint(err, "line " + std::to_string(line) +
                        " opens a conflict of git's text merge (<<<<<<<, =======, >>>>>>>): "
                        "lorvex-merge-driver did not merge this file"),
      "keep the lines you want and delete the three marker lines, then register the driver "
      "for the lists: lorvex-sync -setup (man lorvex-merge-driver tells how by hand)");
}

}  // namespace lorvex
