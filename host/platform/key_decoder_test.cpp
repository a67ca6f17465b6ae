/*
 * Feeds byte strings to KeyDecoder and compares the key codes that come out. The table tests go
 * through decode(), which asks for a key first as if more bytes might come and then as if none
 * will, so cut-off sequences come to an end as well. The tests of bytes arriving in pieces keep
 * one decoder and call feed() and next(false) themselves, since there the waiting is what is
 * checked.
 */
#include "host/platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dvs {
namespace {

constexpr int esc = 27;
constexpr int other = keys::other_special;

// Everything the bytes decode to, with the short wait after an unfinished sequence passing
// without more bytes.
std::vector<int> decode(const std::string& bytes, bool lf_is_enter = false) {
  KeyDecoder d(lf_is_enter);
  d.feed(bytes);
  std::vector<int> out;
  while (!d.empty()) {
    // Unsettled first, so that a whole sequence must decode without the wait; only what is left
    // waiting, such as a lone ESC, is asked for again as settled.
    auto key = d.next(false);
    if (!key) key = d.next(true);
    // No key even when settled, as when the buffer held only a report: there is nothing to push.
    if (!key) break;
    out.push_back(key->code);
  }
  return out;
}

TEST(KeyDecoder, BytesToKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  // Some literals are split in two because a hex escape takes every hex digit after it: \x1b
  // followed directly by a would be read as the one number 1ba, not as ESC and a letter.
  const Case cases[] = {
      {"plain letters", "aZ9", {'a', 'Z', '9'}},
      {"enter is carriage return", "\r", {13}},
      {"backspace from a terminal", "\x7f", {8}},
      {"ctrl-h stays", "\x08", {8}},
      {"line feed stays on a terminal", "\n", {10}},
      {"high bytes stay", "\xe9", {0xe9}},
      {"F4 xterm", "\x1bOS", {keys::f4}},
      {"F4 vt220", "\x1b[14~", {keys::f4}},
      {"F5 xterm", "\x1b[15~", {keys::f5}},
      {"F10 xterm", "\x1b[21~", {keys::f10}},
      {"F4 linux console", "\x1b[[D", {keys::f4}},
      {"F5 linux console", "\x1b[[E", {keys::f5}},
      {"F1 linux console", "\x1b[[A", {other}},
      {"F1 xterm", "\x1bOP", {other}},
      {"F6", "\x1b[17~", {other}},
      {"F11", "\x1b[23~", {other}},
      {"shift-F5", "\x1b[15;2~", {other}},
      {"shift-F4 xterm", "\x1b[1;2S", {other}},
      {"arrow up", "\x1b[A", {other}},
      {"arrow in application mode", "\x1bOA", {other}},
      {"home", "\x1b[1~", {other}},
      {"end", "\x1b[F", {other}},
      {"lone escape", "\x1b", {esc}},
      {"escape then a letter",
       "\x1b"
       "a",
       {esc, 'a'}},
      {"escape escape", "\x1b\x1b", {esc, esc}},
      {"escape then O alone", "\x1bO", {esc, 'O'}},
      {"keys around a sequence", "y\x1b[15~n", {'y', keys::f5, 'n'}},
      {"two sequences in a row", "\x1b[A\x1b[21~", {other, keys::f10}},
      {"sequence cut off by enter", "\x1b[1\r", {other, 13}},
      {"sequence cut off by escape", "\x1b[2\x1b[15~", {other, keys::f5}},
      {"unfinished sequence", "\x1b[1", {other}},
      {"unfinished linux form", "\x1b[[", {other}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

// ESC [ and 40 digits make 42 bytes with no final byte. A key comes even from next(false), so the
// wait for an end is bounded, and none of the digits turns up as typed.
TEST(KeyDecoder, AnOverlongSequenceIsDroppedAsOneKey) {
  std::string noise = "\x1b[" + std::string(40, '1');
  KeyDecoder d;
  d.feed(noise);
  auto key = d.next(false);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->code, other);
  EXPECT_TRUE(d.empty());
}

// Mouse reports and command strings the terminal sends of its own accord are no keys at all.
TEST(KeyDecoder, TerminalReportsAreDroppedWhole) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  // A mouse report takes the three bytes after ESC [ M whatever they are: in the case that looks
  // like keys they are ESC [ A, so only the F5 behind them is a key.
  const Case cases[] = {
      {"mouse click", "\x1b[M !!", {}},
      {"mouse release between keys", "a\x1b[M#5(b", {'a', 'b'}},
      {"mouse far right and down", "\x1b[M\xe0\xff\xfe\r", {13}},
      {"mouse report that looks like keys", "\x1b[M\x1b[A\x1b[15~", {keys::f5}},
      {"two mouse reports", "\x1b[M !!\x1b[M#!!q", {'q'}},
      {"cut-off mouse report", "\x1b[M ", {}},
      {"colour answer ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07x", {'x'}},
      {"colour answer ended by ST",
       "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"
       "y",
       {'y'}},
      {"empty string", "\x1b]\x07z", {'z'}},
      {"string cut off by a key sequence", "\x1b]0;title\x1b[21~", {keys::f10}},
      {"string never ended", "\x1b]0;title", {}},
      {"F10 after a string", "\x1b]0;a\x07\x1b[21~n", {keys::f10, 'n'}},
      {"a device control string", "\x1bP1$r0m\x1b\\a", {'a'}},
      {"a DCS of typed-looking text",
       "\x1bPqhello\x07"
       "b",
       {'b'}},
      {"APC, PM and SOS", "\x1b_x\x1b\\\x1b^y\x07\x1bXz\x1b\\c", {'c'}},
      {"SGR mouse press and release", "\x1b[<0;12;5M\x1b[<0;12;5md", {'d'}},
      {"urxvt mouse", "\x1b[32;12;5Me", {'e'}},
      {"focus in and out", "\x1b[I\x1b[Of", {'f'}},
      {"keys with parameters stay keys",
       "\x1b[15;2~\x1b[1;5A",
       {keys::other_special, keys::other_special}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, AReportArrivingInPiecesWaitsForItsEnd) {
  KeyDecoder d;
  for (std::string piece : {"\x1b[", "M", " ", "!"}) {
    d.feed(piece);
    EXPECT_FALSE(d.next(false).has_value()) << "after " << piece;
    EXPECT_FALSE(d.empty());
  }
  // The pieces so far are five bytes of a six-byte report; this ! completes it, and the same call
  // that drops it goes on to return the k.
  d.feed("!k");
  EXPECT_EQ(d.next(false), Key{'k'});
  d.feed("\x1b]11;rgb:1");
  EXPECT_FALSE(d.next(false).has_value());
  // The ESC at the end may be the first half of ESC \, the string's end, so nothing can be decided
  // until the next byte comes.
  d.feed("111/2222/3333\x1b");
  EXPECT_FALSE(d.next(false).has_value());
  d.feed("\\\r");
  EXPECT_EQ(d.next(false), Key{13});
  EXPECT_TRUE(d.empty());
}

TEST(KeyDecoder, LineFeedFromAPipeIsEnter) {
  EXPECT_EQ(decode("kim\n", true), (std::vector<int>{'k', 'i', 'm', 13}));
  EXPECT_EQ(decode("\x7f", true), (std::vector<int>{8}));
}

TEST(KeyDecoder, ASequenceArrivingInPiecesWaitsForItsEnd) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_FALSE(d.next(false).has_value());
  // ESC [ 1 can still become Home (1~), F4 (14~) or F5 (15~), so no key may be given before the ~.
  d.feed("[1");
  EXPECT_FALSE(d.next(false).has_value());
  d.feed("5");
  EXPECT_FALSE(d.next(false).has_value());
  d.feed("~x");
  EXPECT_EQ(d.next(false), Key{keys::f5});
  EXPECT_EQ(d.next(false), Key{'x'});
  EXPECT_FALSE(d.next(false).has_value());
  EXPECT_TRUE(d.empty());
}

// Keys from a pipe: its bytes, and nothing more once it ends.

}  // namespace
}  // namespace dvs
