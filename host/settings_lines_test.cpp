// The one reader of the sysop's settings files: which lines hold a setting, their numbers,
// keyword and value, and where a comment cut a word.
#include "host/settings_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dvs {
namespace {

TEST(SettingsLines, KeywordsValuesNumbersAndComments) {
  SettingsText read = settings_lines(
      "\xEF\xBB\xBF; a comment\r\n"
      "\r\n"
      "  nodes\t 4  \r\n"
      "board PEER 203.0.113.7   name Peer  Point ; where it is\n"
      "password ab;cd\n"
      "name x ;y\r"
      "; the end\n"
      "   \t\n"
      "alone");
  struct Expected {
    size_t number;
    const char* keyword;
    const char* value;
    bool comment_in_word;
  } expected[] = {
      {3, "nodes", "4", false},    {4, "board", "PEER 203.0.113.7   name Peer  Point", false},
      {5, "password", "ab", true}, {6, "name", "x", false},
      {9, "alone", "", false},
  };
  // Stops the test on a wrong count, since the loop below indexes `expected` by the lines read and
  // could run past its end.
  ASSERT_EQ(read.lines.size(), std::size(expected));
  for (size_t i = 0; i < read.lines.size(); ++i) {
    const SettingsLine& line = read.lines[i];
    EXPECT_EQ(line.number, expected[i].number) << i;
    EXPECT_EQ(line.keyword, expected[i].keyword) << i;
    EXPECT_EQ(line.value, expected[i].value) << i;
    EXPECT_EQ(line.comment_in_word, expected[i].comment_in_word) << i;
  }
  EXPECT_EQ(read.end, 10u);
  EXPECT_EQ(settings_lines("").end, 1u);
  EXPECT_EQ(settings_error("DVS-server.cfg", 3, "nodes is given twice"),
            "DVS-server.cfg line 3: nodes is given twice");

  std::string_view rest = "  one two\t three  ";
  EXPECT_EQ(next_word(rest), "one");
  EXPECT_EQ(next_word(rest), "two");
  // The blanks at the far end are gone too, because next_word trims what it leaves on both sides.
  EXPECT_EQ(rest, "three");
  EXPECT_EQ(next_word(rest), "three");
  EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace dvs
