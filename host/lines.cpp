/*
 * Cuts a text into lines from the front of a view, copying each one, so the result outlives the
 * text.
 */
#include "host/lines.h"

namespace dvs {

std::vector<std::string> split_lines(std::string_view text) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  while (text.substr(0, 3) == byte_order_mark) text.remove_prefix(3);
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    size_t next = end + 1;
    // CR LF counts as one end, so "a\r\nb" gives two lines, while "a\n\nb" keeps its empty middle
    // line.
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    text.remove_prefix(next);
  }
  return lines;
}

}  // namespace dvs
