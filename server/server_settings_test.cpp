// DVS-server.cfg: what reads, what is refused with its line, and how addresses are matched.
#include "server/server_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dvs {
namespace {

// Gives the 16 bytes of a single address by way of parse_network(), so IPv4 comes back in the
// mapped form that contains() and board_at() expect. A text that does not parse fails the test and
// yields zero bytes.
std::array<unsigned char, 16> address(const char* text) {
  std::optional<Network> n = parse_network(text);
  EXPECT_TRUE(n) << text;
  return n ? n->bytes : std::array<unsigned char, 16>{};
}

// The first text mixes line endings, indentation and trailing comments; the second has the same
// kind of board line without a ';' in it, to show each option arriving.
TEST(ServerSettings, ReadsBoardsNodesAndMinutes) {
  ServerSettingsRead read = parse_server_settings(
      "; the boards that send callers here\r\n"
      "board PEER 203.0.113.0/24 password pass;word minutes 30 name Peer   Point BBS\r\n"
      "board v6 2001:db8::/32 name Six\n"
      "  board LOCAL 127.0.0.1   ; this machine\n"
      "nodes 8\n"
      "minutes 45\n");
  // An assertion, since the settings are dereferenced on the next line.
  ASSERT_TRUE(read.settings) << read.error;
  const ServerSettings& s = *read.settings;
  EXPECT_TRUE(s.from_file);
  EXPECT_EQ(s.nodes, 8);
  EXPECT_EQ(s.minutes, 45);
  ASSERT_EQ(s.boards.size(), 3u);
  // A ';' starts a comment, in a password too: this one is "pass" and the rest is lost, which is
  // why the README says a password holds no ';'.
  EXPECT_EQ(s.boards[0].tag, "PEER");
  EXPECT_EQ(s.boards[0].address, "203.0.113.0/24");
  EXPECT_EQ(s.boards[0].password, "pass");
  // The minutes stood behind the ';' and went with the comment, so the board has 0, the server's
  // default.
  EXPECT_EQ(s.boards[0].minutes, 0);
  EXPECT_EQ(s.boards[1].name, "Six");
  // This board was given no name, so its tag is shown.
  EXPECT_EQ(s.boards[2].shown_name(), "LOCAL");
  // Compared as pointers: the lookup must return the entry in the list itself, and find "PEER" by
  // "peer".
  EXPECT_EQ(s.board_tagged("peer"), &s.boards[0]);
  EXPECT_EQ(s.board_tagged("V6"), &s.boards[1]);
  EXPECT_EQ(s.board_tagged("PEER2"), nullptr);

  ServerSettingsRead full = parse_server_settings(
      "board PEER 203.0.113.7 password s3cret minutes 30 name Peer Point BBS\n");
  ASSERT_TRUE(full.settings) << full.error;
  EXPECT_EQ(full.settings->boards[0].password, "s3cret");
  EXPECT_EQ(full.settings->boards[0].minutes, 30);
  EXPECT_EQ(full.settings->boards[0].shown_name(), "Peer Point BBS");
  // The second text sets neither nodes nor minutes for the server; the 30 minutes belong to the
  // board alone.
  EXPECT_EQ(full.settings->nodes, default_nodes);
  EXPECT_EQ(full.settings->minutes, default_minutes);
}

// Each row pins the whole message, so a change of wording must be made here too. The blank line
// before "minutes 2h" shows that empty lines are counted. "board PEER" alone fails at the address,
// which is read as an empty word. The last row shows that an unknown option is quoted by its own
// word, without the value after it.
TEST(ServerSettings, RefusesAFileThatDoesNotReadNamingTheLine) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"nodes 0", "DVS-server.cfg line 1: nodes is not a whole number from 1 to 999"},
      {"nodes 1000", "DVS-server.cfg line 1: nodes is not a whole number from 1 to 999"},
      {"\nminutes 2h", "DVS-server.cfg line 2: minutes is not a whole number from 1 to 1440"},
      {"nodes 2\nnodes 3", "DVS-server.cfg line 2: nodes is given twice"},
      {"nodes", "DVS-server.cfg line 1: nodes has no value"},
      {"node 3", "DVS-server.cfg line 1: unknown setting \"node\""},
      {"board [PEER] 1.2.3.4",
       "DVS-server.cfg line 1: board tag \"[PEER]\" is not 1 to 8 letters, digits, '-' or '_'"},
      {"board LONGTAG99 1.2.3.4",
       "DVS-server.cfg line 1: board tag \"LONGTAG99\" is not 1 to 8 letters, digits, '-' or '_'"},
      {"board PEER",
       "DVS-server.cfg line 1: board PEER: \"\" is not an IPv4 or IPv6 address or "
       "network (203.0.113.0/24)"},
      {"board PEER bbs.example.org",
       "DVS-server.cfg line 1: board PEER: \"bbs.example.org\" is not an IPv4 or IPv6 address or "
       "network (203.0.113.0/24)"},
      {"board PEER 203.0.113.7/24",
       "DVS-server.cfg line 1: board PEER: \"203.0.113.7/24\" is not an IPv4 or IPv6 address or "
       "network (203.0.113.0/24)"},
      {"board PEER 1.2.3.4\nboard peer 1.2.3.5",
       "DVS-server.cfg line 2: board peer is given twice"},
      {"board PEER 1.2.3.4 password",
       "DVS-server.cfg line 1: board PEER: password needs one word "
       "of printable characters, at most 128"},
      {"board PEER 1.2.3.4 password " + std::string(129, 'p'),
       "DVS-server.cfg line 1: board PEER: password needs one word of printable characters, at "
       "most 128"},
      {"board PEER 1.2.3.4 minutes 0",
       "DVS-server.cfg line 1: board PEER: minutes is not a whole number from 1 to 1440"},
      {"board PEER 1.2.3.4 name", "DVS-server.cfg line 1: board PEER: name has no value"},
      {"board PEER 1.2.3.4 minutes 5 minutes 6",
       "DVS-server.cfg line 1: board PEER: \"minutes\" "
       "is not password, minutes or name (or is given "
       "twice)"},
      {"board PEER 1.2.3.4 secret hunter2",
       "DVS-server.cfg line 1: board PEER: \"secret\" is not "
       "password, minutes or name (or is given twice)"},
  };
  for (const Case& c : cases) {
    ServerSettingsRead read = parse_server_settings(c.text);
    // A refused text must leave no settings at all, not those read before the bad line.
    EXPECT_FALSE(read.settings) << c.text;
    EXPECT_EQ(read.error, c.error) << c.text;
  }
  // A password is never repeated in an error.
  ServerSettingsRead read = parse_server_settings("board PEER 1.2.3.4 password hunter\x01two");
  // The control character makes the password invalid. The message must say so without quoting any
  // part of it.
  EXPECT_EQ(read.error.find("hunter"), std::string::npos) << read.error;
}

TEST(ServerSettings, MatchesAddressesOfBothFamilies) {
  struct Case {
    const char* network;
    const char* address;
    bool inside;
  } cases[] = {
      {"203.0.113.7", "203.0.113.7", true},
      {"203.0.113.7", "203.0.113.8", false},
      {"203.0.113.0/24", "203.0.113.255", true},
      {"203.0.113.0/24", "203.0.114.0", false},
      {"203.0.113.128/25", "203.0.113.127", false},
      {"203.0.113.128/25", "203.0.113.200", true},
      {"0.0.0.0/0", "198.51.100.1", true},
      {"0.0.0.0/0", "2001:db8::1", false},  // every IPv4 address, and no IPv6 one
      {"10.0.0.0/7", "11.255.0.1", true},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"127.0.0.0/8", "::ffff:127.0.0.9", true},  // IPv4 on a listener of both families
      {"::ffff:203.0.113.0/120", "203.0.113.4", true},
  };
  for (const Case& c : cases) {
    std::optional<Network> n = parse_network(c.network);
    // Stops at the first network that does not parse, because it is dereferenced below.
    ASSERT_TRUE(n) << c.network;
    EXPECT_EQ(n->contains(address(c.address)), c.inside) << c.network << " " << c.address;
  }
  // Each is wrong in one way: an empty or short address, a prefix past 32 or 128, a prefix with no
  // digits, a sign or a letter, a host name, and a trailing blank, which parse_network() does not
  // trim.
  for (const char* bad : {"", "1.2.3", "1.2.3.4/33", "1.2.3.4/", "1.2.3.4/-1", "::1/129", "::g",
                          "1.2.3.4/8x", "localhost", "1.2.3.4 "})
    EXPECT_FALSE(parse_network(bad)) << bad;
  // IPv4 is printed dotted whether it was written so or in the mapped form, since both give the
  // same 16 bytes.
  EXPECT_EQ(address_text(address("203.0.113.5")), "203.0.113.5");
  EXPECT_EQ(address_text(address("::ffff:203.0.113.5")), "203.0.113.5");
  EXPECT_EQ(address_text(address("2001:db8::5")), "2001:db8::5");
}

// Without a tag the board is the one at the address, the narrowest network first.
TEST(ServerSettings, TheNarrowestNetworkNamesTheBoard) {
  // WIDE and ALSO share one network under two tags, which is allowed: only a tag may not be
  // repeated. HOST comes after WIDE, so it can win only by its longer prefix.
  ServerSettingsRead read = parse_server_settings(
      "board WIDE 203.0.113.0/24\nboard HOST 203.0.113.7\nboard ALSO 203.0.113.0/24\n");
  ASSERT_TRUE(read.settings) << read.error;
  const ServerSettings& s = *read.settings;
  EXPECT_EQ(s.board_at(address("203.0.113.7"))->tag, "HOST");
  // Outside HOST, WIDE and ALSO are equally narrow, and the one listed first is taken.
  EXPECT_EQ(s.board_at(address("203.0.113.8"))->tag, "WIDE");
  EXPECT_EQ(s.board_at(address("203.0.114.8")), nullptr);

  ServerSettings local = loopback_settings();
  EXPECT_FALSE(local.from_file);
  EXPECT_EQ(local.board_at(address("127.0.0.1"))->tag, "LOCAL");
  EXPECT_EQ(local.board_at(address("127.1.2.3"))->tag, "LOCAL");
  EXPECT_EQ(local.board_at(address("::1"))->tag, "LOCAL");
  // This is how a listener of both families shows an IPv4 caller from this machine; it matches the
  // IPv4 entry, not ::1.
  EXPECT_EQ(local.board_at(address("::ffff:127.0.0.1"))->tag, "LOCAL");
  // A private address is not the loopback, so without a file a caller from the local network has
  // no board.
  EXPECT_EQ(local.board_at(address("192.168.1.2")), nullptr);
  EXPECT_EQ(local.nodes, default_nodes);
}

}  // namespace
}  // namespace dvs
