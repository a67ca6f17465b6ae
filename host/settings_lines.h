// The lines of a sysop's settings file (DVS-server.cfg, DVS-league.cfg): one setting a line, a
// keyword and its value, ';' to the end of the line a comment, blank lines and comments passed
// over, and one error line that names the file and the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dvs {

struct SettingsLine {
  size_t number = 0;    // from 1, as an editor counts
  std::string keyword;  // the first word, as written
  std::string value;    // the rest, without the comment and the blanks around it; may be empty
  // The comment began inside a word ("pass;word"): the word's end was taken for the comment.
  bool comment_in_word = false;
};

struct SettingsText {
  std::vector<SettingsLine> lines;  // only the lines with a setting on them
  size_t end = 1;                   // the number after the last line: where "missing" is said
};

// The settings of a file's text: lines ended by CR LF, LF or CR, a byte-order mark dropped.
SettingsText settings_lines(std::string_view text);

// The first word of `rest` (up to a blank or a tab), and `rest` moved past it and its blanks.
std::string_view next_word(std::string_view& rest);

// "DVS-server.cfg line 3: why".
std::string settings_error(std::string_view file, size_t line, std::string_view why);

}  // namespace dvs
