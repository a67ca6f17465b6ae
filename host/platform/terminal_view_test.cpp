#include "host/platform/terminal_view.h"

#include <gtest/gtest.h>

#include <string>

namespace dvs {
namespace {

TEST(Cp437Glyph, BoxCharactersAndOthers) {
  struct Case {
    int code;
    const char* glyph;
  };
  const Case cases[] = {
      {201, "╔"}, {187, "╗"}, {200, "╚"}, {188, "╝"}, {205, "═"}, {186, "║"}, {203, "╦"},
      {202, "╩"}, {204, "╠"}, {185, "╣"}, {254, "■"}, {'A', "A"}, {' ', " "}, {0, " "},
      {1, "☺"},   {127, "⌂"}, {128, "Ç"}, {176, "░"}, {219, "█"}, {225, "ß"}, {255, "\u00a0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(cp437_glyph(static_cast<uint8_t>(c.code)), c.glyph);
  }
}

TEST(SgrOf, PcColoursBecomeAnsiColours) {
  struct Case {
    int colour, background;
    const char* sgr;
  };
  const Case cases[] = {
      {7, 0, "\x1b[0;37;40m"},       // light grey on black
      {1, 0, "\x1b[0;34;40m"},       // blue
      {4, 0, "\x1b[0;31;40m"},       // red
      {6, 0, "\x1b[0;33;40m"},       // brown
      {3, 0, "\x1b[0;36;40m"},       // cyan
      {11, 1, "\x1b[0;1;36;44m"},    // light cyan on blue
      {14, 3, "\x1b[0;1;33;46m"},    // yellow on cyan
      {12, 1, "\x1b[0;1;31;44m"},    // light red on blue
      {30, 0, "\x1b[0;1;5;33;40m"},  // blinking yellow
      {20, 0, "\x1b[0;5;31;40m"},    // blinking red
      {8, 0, "\x1b[0;1;30;40m"},     // dark grey
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colour) + " on " + std::to_string(c.background));
    EXPECT_EQ(sgr_of(c.colour, c.background), c.sgr);
  }
}

class View : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.start(screen);
    screen.set_view(&view_);
  }
  // The bytes written since the last call.
  std::string take() {
    std::string b;
    b.swap(bytes);
    return b;
  }

  std::string bytes;
  Screen screen;
  TerminalView view_{[this](std::string_view b) { bytes += b; }};
};

TEST_F(View, StartTakesTheAlternateScreenAndSetsTheScrollRegion) {
  EXPECT_EQ(take(), "\x1b[?1049h\x1b[0;37;40m\x1b[2J\x1b[1;24r");
}

TEST_F(View, StartDrawsWhatTheScreenAlreadyHolds) {
  Screen s;
  s.set_colour(14, 0);
  s.write("Hi");
  std::string out;
  TerminalView v([&](std::string_view b) { out += b; });
  v.start(s);
  EXPECT_EQ(out, "\x1b[?1049h\x1b[0;37;40m\x1b[2J\x1b[1;24r\x1b[0;1;33;40mHi");
}

TEST_F(View, TextInColourWithGlyphs) {
  take();
  screen.set_colour(14, 1);
  screen.write("\xc9\xcd\xbb ok");
  EXPECT_EQ(take(), "\x1b[0;1;33;44m╔═╗ ok");
  // The same colour again is not sent again; the cursor is already where the text goes.
  screen.write("\xfe");
  EXPECT_EQ(take(), "■");
  screen.set_colour(20, 0);
  screen.write("!");
  EXPECT_EQ(take(), "\x1b[0;5;31;40m!");
}

TEST_F(View, NewLinesPlaceTheCursorAndTheBellPassesThrough) {
  take();
  screen.write("ab");
  screen.newline();
  screen.write("\a");
  EXPECT_EQ(take(), "ab\x1b[2;1H\a");
}

TEST_F(View, StatusRowIsWrittenInPlaceAndTheCursorGoesBack) {
  screen.move_cursor(5, 10);
  take();
  screen.write_status(72, " 480:00  ", 11, 1);
  EXPECT_EQ(take(), "\x1b[25;72H\x1b[0;1;36;44m 480:00  \x1b[5;10H");
}

TEST_F(View, TheBottomRowScrollsOnlyTheScrollRegion) {
  screen.move_cursor(24, 1);
  screen.set_colour(2, 0);
  screen.write("last");
  take();
  screen.newline();
  // Black background for the new row, then an index at the bottom margin (row 24).
  EXPECT_EQ(take(),
            "\x1b[0;37;40m\x1b[24;1H\x1b"
            "D");
  screen.write("next");
  EXPECT_EQ(take(), "\x1b[0;32;40mnext");
}

TEST_F(View, AFullRowWrapsOntoTheNextRow) {
  screen.move_cursor(3, 79);
  take();
  screen.write("xyz");
  // After column 80 the terminal's cursor is not trusted: the next row is addressed.
  EXPECT_EQ(take(), "xy\x1b[4;1Hz");
}

// The console's view and a watcher's follow one screen: both get the same bytes, and either
// can come and go without the other noticing.
TEST_F(View, ASecondViewFollowsTheSameScreen) {
  std::string second;
  TerminalView watcher([&](std::string_view b) { second += b; });
  screen.write("before");
  watcher.start(screen);
  screen.set_view(&watcher, Screen::ViewSlot::watcher);
  take();
  second.clear();

  screen.set_colour(14, 1);
  screen.write("\xc9 both");
  screen.newline();
  screen.write_status(72, " 479:59", 11, 1);
  std::string first = take();
  EXPECT_NE(first.find("╔ both"), std::string::npos) << first;
  EXPECT_EQ(second, first);

  screen.set_view(nullptr, Screen::ViewSlot::watcher);
  second.clear();
  screen.write("only the console");
  EXPECT_NE(take().find("only the console"), std::string::npos);
  EXPECT_EQ(second, "");

  screen.set_view(&watcher, Screen::ViewSlot::watcher);
  screen.set_view(nullptr);
  take();
  screen.write("only the watcher");
  EXPECT_EQ(take(), "");
  EXPECT_NE(second.find("only the watcher"), std::string::npos);
  screen.set_view(nullptr, Screen::ViewSlot::watcher);
}

TEST(PlainText, RowsFromTheFirstToTheLastWithTextWithoutColours) {
  Screen s;
  EXPECT_EQ(plain_text(s), "");
  s.move_cursor(3, 1);
  s.set_colour(14, 1);
  s.write("Play again? [Y/N] -=> N   ");
  s.newline();
  s.newline();
  s.set_colour(3, 0);
  s.write("Returning to DOS... \xcd\xcd");
  s.write_status(1, "Kim", 11, 1);  // the status row stays out
  EXPECT_EQ(plain_text(s), "Play again? [Y/N] -=> N\r\n\r\nReturning to DOS... ══\r\n");
}

}  // namespace
}  // namespace dvs
