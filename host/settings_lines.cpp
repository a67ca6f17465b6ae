/*
 * Turns a settings file's text into keywords and values that keep their line numbers.
 * settings_lines cuts each line at its first ';', trims it and has next_word split off the
 * keyword; what next_word leaves behind is the value.
 */
#include "host/settings_lines.h"

#include "host/lines.h"

namespace dvs {

namespace {

constexpr const char* blanks = " \t";

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// The word and `rest` are views into the caller's text, which must outlive both. A blank `rest`
// gives an empty word.
std::string_view next_word(std::string_view& rest) {
  rest = trimmed(rest);
  size_t blank = rest.find_first_of(blanks);
  std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : trimmed(rest.substr(blank));
  return word;
}

SettingsText settings_lines(std::string_view text) {
  SettingsText settings;
  std::vector<std::string> lines = split_lines(text);
  settings.end = lines.size() + 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    size_t comment = line.find(';');
    // Looked at before the cut below removes the evidence: "ab;cd" sets it, while "x ;y" and a ';'
    // at the line's start do not.
    bool in_word = comment != std::string_view::npos && comment > 0 && line[comment - 1] != ' ' &&
                   line[comment - 1] != '\t';
    // Without a ';' the position is npos, and substr keeps the whole line.
    line = trimmed(line.substr(0, comment));
    if (line.empty()) continue;
    SettingsLine setting;
    setting.number = i + 1;
    // This call moves `line` past the keyword, so the value must be taken after it.
    setting.keyword = std::string(next_word(line));
    setting.value = std::string(line);
    setting.comment_in_word = in_word;
    settings.lines.push_back(std::move(setting));
  }
  return settings;
}

std::string settings_error(std::string_view file, size_t line, std::string_view why) {
  return std::string(file) + " line " + std::to_string(line) + ": " + std::string(why);
}

}  // namespace dvs
