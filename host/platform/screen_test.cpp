/*
 * Checks the cell model alone, with no view attached: the delayed wrap, scrolling, the status row
 * and control characters.
 */
#include "host/platform/screen.h"

#include <gtest/gtest.h>

namespace dvs {
namespace {

TEST(ScreenModel, WrapsScrollsAndKeepsTheStatusRow) {
  Screen s;
  s.write_status(30, " Dravons and Slingards ", 14, 3);
  s.set_colour(12, 0);
  s.write(std::string(80, 'a'));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 81);  // a full row waits to wrap
  s.write("b");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.cell(2, 1).ch, 'b');
  EXPECT_EQ(s.cell(2, 1).colour, 12);
  for (int i = 0; i < 30; ++i) {
    s.newline();
    s.write("line " + std::to_string(i));
  }
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.row_text(24).substr(0, 7), "line 29");
  EXPECT_EQ(s.row_text(1).substr(0, 7), "line 6 ");
  EXPECT_EQ(s.row_text(25).substr(29, 23), " Dravons and Slingards ");
  EXPECT_EQ(s.cell(25, 30).colour, 14);
  EXPECT_EQ(s.cell(25, 30).background, 3);
}

TEST(ScreenModel, ControlCharacters) {
  Screen s;
  s.write("abc\x1d \x1d");  // the local erase sequence
  // The cursor steps back onto the c, a space blanks it, and the second step back leaves column 3.
  EXPECT_EQ(s.row_text(1).substr(0, 3), "ab ");
  EXPECT_EQ(s.column(), 3);
  s.write("\a\rX");
  EXPECT_EQ(s.bells(), 1);
  EXPECT_EQ(s.row_text(1).substr(0, 3), "Xb ");
  s.write("\n");
  EXPECT_EQ(s.row(), 2);
}

}  // namespace
}  // namespace dvs
