/*
 * Checks that MirrorFilter drops command strings and C1 controls but passes what draws the screen,
 * and that shown_field cuts and cleans a field. Each case runs through one filter whole and
 * through another byte by byte. Both must give the same text, which proves that a sequence may be
 * split between calls at any point.
 */
#include <gtest/gtest.h>

#include <string>

#include "sysop/watch_client.h"

namespace dvs {
namespace {

TEST(MirrorFilter, CommandStringsAndC1ControlsAreTakenOut) {
  struct Case {
    const char* what;
    std::string bytes, shown;
  };
  const Case cases[] = {
      {"screen drawing passes", "\x1b[?1049h\x1b[2J\x1b[1;24r\x1b[0;36;40mHi\x1b[25;72H",
       "\x1b[?1049h\x1b[2J\x1b[1;24r\x1b[0;36;40mHi\x1b[25;72H"},
      {"box drawing passes", "\xe2\x95\x90\xe2\x96\xa0", "\xe2\x95\x90\xe2\x96\xa0"},
      {"a clipboard write",
       "a\x1b]52;c;aGVsbG8=\x07"
       "b",
       "ab"},
      {"a title ended by ST", "\x1b]0;owned\x1b\\c", "c"},
      {"a device control string",
       "\x1b"
       "P1$r0m\x1b\\d",
       "d"},
      {"APC, PM, SOS", "\x1b_x\x1b\\\x1b^y\x07\x1bXz\x1b\\e", "e"},
      {"C1 controls",
       "f\xc2\x9b"
       "2J\xc2\x9d"
       "g\xc2\xa0",
       "f2Jg\xc2\xa0"},
      {"a string cut off by a sequence", "\x1b]2;x\x1b[1mh", "\x1b[1mh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MirrorFilter whole, bytewise;
    EXPECT_EQ(whole.filter(c.bytes), c.shown);
    std::string pieces;
    for (char b : c.bytes) pieces += bytewise.filter(std::string_view(&b, 1));
    EXPECT_EQ(pieces, c.shown);
  }
  // The ESC is dropped without using up width, so the six columns hold the six printable
  // characters after it.
  EXPECT_EQ(shown_field("\x1b]52;c;x\x07Ann\xc3\xa9", 6), "]52;c;");
  EXPECT_EQ(shown_field("Ann\x01 Lee", 30), "Ann Lee");
}

}  // namespace
}  // namespace dvs
