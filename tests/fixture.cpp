/*
 * Turns what the fake machine recorded into plain values a test can compare: bytes sent, tunes
 * played and screen rows. All of it is read through `fake`, so install() must have run first. The
 * line splitting works on the colour-free text.
 */
#include "tests/fixture.h"

namespace dvs::testing {

std::string DoorTest::sent_text() const {
  const std::string& s = fake->fake_line().sent;
  std::string text;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && !((s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= 'a' && s[j] <= 'z'))) ++j;
      // Only sequences ending in m are dropped; ESC[2J, or one cut off at the end, stays whole.
      if (j < s.size() && s[j] == 'm') {
        i = j;
        continue;
      }
    }
    text += s[i];
  }
  return text;
}

// Text after the last CR LF is left out: "a\r\nb" gives just "a".
std::vector<std::string> DoorTest::sent_lines() const {
  std::vector<std::string> result;
  std::string text = sent_text();
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    result.push_back(text.substr(start, end - start));
  return result;
}

std::vector<int> DoorTest::tune_numbers() const {
  std::vector<int> numbers;
  for (const std::string& t : fake->fake_speaker().tunes)
    for (int n = 1; n <= 10; ++n)
      if (t == tune_text(n)) numbers.push_back(n);
  return numbers;
}

std::vector<std::string> DoorTest::screen_lines() const {
  std::vector<std::string> lines;
  for (int r = 1; r <= 24; ++r) {
    std::string row = fake->screen.row_text(r);
    size_t end = row.find_last_not_of(' ');
    // Skipping blank rows means an index in the result is not a row number.
    if (end == std::string::npos) continue;
    lines.push_back(row.substr(0, end + 1));
  }
  return lines;
}

// Row 25 is searched too, unlike in screen_lines(); text running over two rows is not found.
bool DoorTest::screen_shows(const std::string& text) const {
  for (int r = 1; r <= 25; ++r)
    if (fake->screen.row_text(r).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace dvs::testing
