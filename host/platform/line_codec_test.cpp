// The filters of the caller's bytes, and what the codec makes of them, without a line.
#include "host/platform/line_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dvs {
namespace {

using namespace std::string_literals;

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02x>", c);
      out += buf;
    }
  }
  return out;
}

// A client that asks to compress what it sends (COMPRESS2) is not obliged: what follows is taken
// as it comes, never inflated. Subnegotiations of any length are taken out whole, across reads;
// none spills into the keys.
TEST(SubnegotiationFilter, EverySubnegotiationIsTakenOutWhole) {
  struct Case {
    const char* what;
    std::string wire, passed;
  };
  const std::string overlong = "\xff\xfa\x18" + std::string(70000, 'Z') + "\xff\xf0";
  const Case cases[] = {
      {"COMPRESS2 begins", "a\xff\xfa\x56\xff\xf0\x78\x9c"s, "a\x78\x9c"s},
      {"an overlong one", "b" + overlong + "c", "bc"},
      {"a 255 inside one",
       "\xff\xfa\x18\xff\xff\x01\xff\xf0"
       "d"s,
       "d"},
      {"negotiations pass",
       "\xff\xfb\xfa\xff\xfd\xff"
       "e"s,
       "\xff\xfb\xfa\xff\xfd\xff"
       "e"s},
      {"an escaped 255 passes",
       "\xff\xff"
       "f"s,
       "\xff\xff"
       "f"s},
      {"a command ends one",
       "\xff\xfa\x18"
       "xy\xff\xf1"
       "g"s,
       "\xff\xf1"
       "g"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, and a byte at a time: the state holds across reads.
    SubnegotiationFilter whole, bytewise;
    std::string out, out_bytewise;
    whole.filter(c.wire, out);
    for (char b : c.wire) bytewise.filter(std::string_view(&b, 1), out_bytewise);
    EXPECT_EQ(printable(out), printable(c.passed));
    EXPECT_EQ(printable(out_bytewise), printable(c.passed));
  }
}

// An RLogin client's window-size messages are taken out wherever they come and however they
// are split; every other byte passes, a held-back FF included once the next byte shows it
// starts no message.
TEST(WindowSizeFilter, TakesOutWindowSizeMessagesOnly) {
  struct Case {
    const char* what;
    std::string wire, passed;
  };
  const std::string size = "\xff\xffss\x00\x19\x00\x50\x00\x00\x00\x00"s;
  const Case cases[] = {
      {"one alone", size, ""},
      {"between keys", "ab" + size + "cd", "abcd"},
      {"two together", size + size + "e", "e"},
      {"sizes that look like a marker",
       "\xff\xffss\xff\xffss\xff\xff\xff\xff"
       "f"s,
       "f"},
      {"a lone FF",
       "\xff"
       "g"s,
       "\xff"
       "g"s},
      {"FF FF and a key",
       "\xff\xff"
       "h"s,
       "\xff\xff"
       "h"s},
      {"three FF then a message", "\xff" + size + "i",
       "\xff"
       "i"s},
      {"FF FF s and a key", "\xff\xffsj"s, "\xff\xffsj"s},
      {"FF FF s FF FF s s", "\xff\xffs" + size + "k", "\xff\xffsk"s},
      {"NUL and CR pass", "\r\x00\n"s, "\r\x00\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, a byte at a time, and split at every point.
    WindowSizeFilter whole, bytewise;
    std::string out, out_bytewise;
    whole.filter(c.wire, out);
    for (char b : c.wire) bytewise.filter(std::string_view(&b, 1), out_bytewise);
    EXPECT_EQ(printable(out), printable(c.passed));
    EXPECT_EQ(printable(out_bytewise), printable(c.passed));
    for (size_t at = 1; at < c.wire.size(); ++at) {
      WindowSizeFilter split;
      std::string out_split;
      split.filter(std::string_view(c.wire).substr(0, at), out_split);
      split.filter(std::string_view(c.wire).substr(at), out_split);
      EXPECT_EQ(printable(out_split), printable(c.passed)) << "split at " << at;
    }
  }
}

// Bytes held back for the rest of a message are let go as typed when nothing follows them; a
// message whose start was let go that way is still known by the rest of it, and its sizes never
// pass. Each case: what comes, with a release (nothing followed for a while) at each '|'.
TEST(WindowSizeFilter, HeldBytesAreLetGoAndAMessageIsStillKnownByItsRest) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // a release after each but the last
    std::string passed;
  };
  const std::string sizes = "\x00\x19\x00\x50\x00\x00\x00\x00"s;
  const Case cases[] = {
      {"a lone FF, then a key",
       {"\xff"s, "a"},
       "\xff"
       "a"s},
      {"FF let go, then the rest of a message",
       {"\xff"s, "\xffss" + sizes + "b"},
       "\xff"
       "b"s},
      {"FF FF let go, then the rest",
       {"\xff\xff"s, "ss" + sizes + "c"},
       "\xff\xff"
       "c"s},
      {"FF FF s let go, then the rest", {"\xff\xffs"s, "s" + sizes + "d"}, "\xff\xffsd"s},
      {"FF and FF let go one by one, then the rest",
       {"\xff"s, "\xff"s, "ss" + sizes + "e"},
       "\xff\xff"
       "e"s},
      {"FF let go, then FF and a key", {"\xff"s, "\xffg"s}, "\xff\xffg"s},
      {"FF let go, then s and a key", {"\xff"s, "sh"}, "\xffsh"s},
      // The second FF let go was the message's first: nothing more passes.
      {"FF FF let go, a third FF, then the rest",
       {"\xff\xff"s, "\xffss" + sizes + "i"},
       "\xff\xff"
       "i"s},
      {"a release with nothing held changes nothing", {"j", "", "k"}, "jk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowSizeFilter filter;
    std::string out;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      filter.filter(c.pieces[i], out);
      if (i + 1 < c.pieces.size()) {
        filter.release(out);
        EXPECT_FALSE(filter.holding());
      }
    }
    EXPECT_EQ(printable(out), printable(c.passed));
    EXPECT_FALSE(filter.holding());
  }
  WindowSizeFilter filter;
  std::string out;
  filter.filter("\xff"s, out);
  EXPECT_TRUE(filter.holding());
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace dvs
