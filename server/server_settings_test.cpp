// DVS-server.cfg: what reads, what is refused with its line, and how addresses are matched.
#include "server/server_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/platform/memory_files.h"
#include "tests/fixture.h"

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

TEST(ServerSettings, ReadsBoardsNodesAndMinutes) {
  ServerSettingsRead read = parse_server_settings(
      "; the boards that send callers here\r\n"
      "board PEER 203.0.113.0/24 password pass-word ; the board's own\r\n"
      "board v6 2001:db8::/32 name Six;teen\n"
      "  board LOCAL 127.0.0.1   ; this machine\n"
      "nodes 8;\n"
      "minutes 45\n");
  ASSERT_TRUE(read.settings) << read.error;
  const ServerSettings& s = *read.settings;
  EXPECT_TRUE(s.from_file);
  EXPECT_EQ(s.nodes, 8);
  EXPECT_EQ(s.minutes, 45);
  ASSERT_EQ(s.boards.size(), 3u);
  EXPECT_EQ(s.boards[0].tag, "PEER");
  EXPECT_EQ(s.boards[0].addresses, std::vector<std::string>{"203.0.113.0/24"});
  EXPECT_EQ(s.boards[0].password, "pass-word");
  EXPECT_EQ(s.boards[0].minutes, 0);
  // A tag is kept in upper case however the file wrote it; a ';' starts a comment anywhere.
  EXPECT_EQ(s.boards[1].tag, "V6");
  EXPECT_EQ(s.boards[1].name, "Six");
  EXPECT_EQ(s.boards[2].shown_name(), "LOCAL");
  EXPECT_EQ(s.board_tagged("peer"), &s.boards[0]);
  EXPECT_EQ(s.board_tagged("V6"), &s.boards[1]);
  EXPECT_EQ(s.board_tagged("PEER2"), nullptr);

  ServerSettingsRead full = parse_server_settings(
      "board PEER 203.0.113.7 password s3cret minutes 30 name Peer Point BBS\n");
  ASSERT_TRUE(full.settings) << full.error;
  EXPECT_EQ(full.settings->boards[0].password, "s3cret");
  EXPECT_EQ(full.settings->boards[0].minutes, 30);
  EXPECT_EQ(full.settings->boards[0].shown_name(), "Peer Point BBS");
  EXPECT_EQ(full.settings->nodes, default_nodes);
  EXPECT_EQ(full.settings->minutes, default_minutes);
}

TEST(ServerSettings, RefusesAFileThatDoesNotReadNamingTheLine) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"nodes 0", "DVS-server.cfg line 1: nodes is not a whole number from 1 to 9999"},
      {"nodes 10000", "DVS-server.cfg line 1: nodes is not a whole number from 1 to 9999"},
      {"\nminutes 2h", "DVS-server.cfg line 2: minutes is not a whole number from 1 to 1440"},
      {"nodes 2\nnodes 3", "DVS-server.cfg line 2: nodes is given twice"},
      {"nodes", "DVS-server.cfg line 1: nodes has no value"},
      {"node 3", "DVS-server.cfg line 1: unknown setting \"node\""},
      {"board [PEER] 1.2.3.4",
       "DVS-server.cfg line 1: board tag \"[PEER]\" is not 1 to 8 letters, digits, '-' or '_'"},
      {"board LONGTAG99 1.2.3.4",
       "DVS-server.cfg line 1: board tag \"LONGTAG99\" is not 1 to 8 letters, digits, '-' or '_'"},
      {"board PEER",
       "DVS-server.cfg line 1: board PEER has no address: an IPv4 or IPv6 address or network "
       "(203.0.113.0/24) follows the tag"},
      {"board PEER password s3cret",
       "DVS-server.cfg line 1: board PEER has no address: an IPv4 or IPv6 address or network "
       "(203.0.113.0/24) follows the tag"},
      {"board PEER bbs.example.org",
       "DVS-server.cfg line 1: board PEER: \"bbs.example.org\" is not an IPv4 or IPv6 address or "
       "network (203.0.113.0/24)"},
      {"board PEER 203.0.113.7/24",
       "DVS-server.cfg line 1: board PEER: \"203.0.113.7/24\" is not an IPv4 or IPv6 address or "
       "network (203.0.113.0/24)"},
      {"board PEER 203.0.113.7 203.0.113.300 2001:db8::7",
       "DVS-server.cfg line 1: board PEER: \"203.0.113.300\" is not an IPv4 or IPv6 address or "
       "network (203.0.113.0/24), nor password, minutes or name"},
      {"board PEER 1.2.3.4\nboard peer 1.2.3.5",
       "DVS-server.cfg line 2: board PEER is given twice"},
      {"board PEER 1.2.3.4 password",
       "DVS-server.cfg line 1: board PEER: password needs one word "
       "of printable characters without ';', at most 128"},
      {"board PEER 1.2.3.4 password " + std::string(129, 'p'),
       "DVS-server.cfg line 1: board PEER: password needs one word of printable characters "
       "without ';', at most 128"},
      // A ';' would cut the secret short: "ab" would be taken for "ab;cd" without a word.
      {"nodes 4\nboard PEER 1.2.3.4 password ab;cd",
       "DVS-server.cfg line 2: board PEER: password needs one word of printable characters "
       "without ';', at most 128"},
      {"board PEER 1.2.3.4 password ab;",
       "DVS-server.cfg line 1: board PEER: password needs one word of printable characters "
       "without ';', at most 128"},
      {"board PEER 1.2.3.4 password ;cd",
       "DVS-server.cfg line 1: board PEER: password needs one word of printable characters "
       "without ';', at most 128"},
      {"board PEER 1.2.3.4 password s3cret password other",
       "DVS-server.cfg line 1: board PEER: password is given twice"},
      {"board PEER 1.2.3.4 minutes 0",
       "DVS-server.cfg line 1: board PEER: minutes is not a whole number from 1 to 1440"},
      {"board PEER 1.2.3.4 name", "DVS-server.cfg line 1: board PEER: name has no value"},
      {"board PEER 1.2.3.4 minutes 5 minutes 6",
       "DVS-server.cfg line 1: board PEER: minutes is given twice"},
      {"board PEER 1.2.3.4 secret hunter2",
       "DVS-server.cfg line 1: board PEER: \"secret\" is not an IPv4 or IPv6 address or network "
       "(203.0.113.0/24), nor password, minutes or name"},
      {"board PEER 1.2.3.4 minutes 5 2001:db8::1",
       "DVS-server.cfg line 1: board PEER: \"2001:db8::1\" is not password, minutes or name"},
  };
  for (const Case& c : cases) {
    ServerSettingsRead read = parse_server_settings(c.text);
    EXPECT_FALSE(read.settings) << c.text;
    EXPECT_EQ(read.error, c.error) << c.text;
  }
  // A password is never repeated in an error.
  for (const char* text :
       {"board PEER 1.2.3.4 password hunter\x01two", "board PEER 1.2.3.4 password hunter;two"}) {
    ServerSettingsRead read = parse_server_settings(text);
    EXPECT_FALSE(read.settings);
    EXPECT_EQ(read.error.find("hunter"), std::string::npos) << read.error;
  }
}

// One board may send from several addresses and networks, of both families, on its one line.
TEST(ServerSettings, OneBoardSendsFromSeveralAddressesOfBothFamilies) {
  ServerSettingsRead read = parse_server_settings(
      "board PEER 203.0.113.7 2001:db8:40::/48 198.51.100.0/24 password s3cret name Peer\n"
      "board NEXT 203.0.113.0/24\n");
  ASSERT_TRUE(read.settings) << read.error;
  const ServerSettings& s = *read.settings;
  const ServerBoard& peer = s.boards[0];
  EXPECT_EQ(peer.addresses,
            (std::vector<std::string>{"203.0.113.7", "2001:db8:40::/48", "198.51.100.0/24"}));
  EXPECT_EQ(peer.addresses_text(), "203.0.113.7, 2001:db8:40::/48, 198.51.100.0/24");
  EXPECT_EQ(peer.password, "s3cret");
  EXPECT_EQ(peer.shown_name(), "Peer");
  for (const char* from : {"203.0.113.7", "2001:db8:40::9", "198.51.100.200", "::ffff:203.0.113.7"})
    EXPECT_TRUE(peer.sends_from(address(from))) << from;
  for (const char* from : {"203.0.113.8", "2001:db8:41::9"})
    EXPECT_FALSE(peer.sends_from(address(from))) << from;
  // Without a tag the narrowest network of any board's names the board.
  EXPECT_EQ(s.board_at(address("203.0.113.7"))->tag, "PEER");
  EXPECT_EQ(s.board_at(address("203.0.113.8"))->tag, "NEXT");
  EXPECT_EQ(s.board_at(address("2001:db8:40::1"))->tag, "PEER");
}

// A DVS-server.cfg that is there but cannot be read stops the door server with the reason; only
// a missing one gives the loopback's settings.
class ServerSettingsFile : public testing::DoorTest {};

TEST_F(ServerSettingsFile, OneThatCannotBeReadIsAReasonNotTheLoopback) {
  MemoryFiles& files = fake->fake_files();
  ServerSettingsRead none = read_server_settings();
  ASSERT_TRUE(none.settings) << none.error;
  EXPECT_FALSE(none.settings->from_file);

  files.folder["DVS-server.cfg"] = "board PEER 203.0.113.7\r\n";
  files.fail_next(FileStep::open, EACCES, "DVS-server.cfg");
  ServerSettingsRead refused = read_server_settings();
  EXPECT_FALSE(refused.settings);
  EXPECT_EQ(refused.error, "open DVS-server.cfg: Permission denied");

  // On the disk: a folder, a link (to a file that reads) and a named pipe in the file's place.
  namespace fs = std::filesystem;
  char dir_template[] = "/tmp/dvs-server-cfg-XXXXXX";
  const fs::path folder = mkdtemp(dir_template);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  fake->set_files(make_disk_files());
  std::ofstream("elsewhere.cfg") << "board PEER 203.0.113.7\r\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"a folder", [] { fs::create_directory("DVS-server.cfg"); },
       "open DVS-server.cfg: not a regular file (a folder)"},
      {"a link", [] { fs::create_symlink("elsewhere.cfg", "DVS-server.cfg"); },
       "open DVS-server.cfg: not a regular file (a symbolic link)"},
      {"a link to nothing", [] { fs::create_symlink("nowhere.cfg", "DVS-server.cfg"); },
       "open DVS-server.cfg: not a regular file (a symbolic link)"},
      {"a named pipe", [] { mkfifo("DVS-server.cfg", 0600); },
       "open DVS-server.cfg: not a regular file (a named pipe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("DVS-server.cfg");
    c.make();
    ServerSettingsRead read = read_server_settings();
    EXPECT_FALSE(read.settings);
    EXPECT_EQ(read.error, c.error);
  }
  fs::current_path(before);
  std::error_code ec;
  fs::remove_all(folder, ec);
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
      // The families stay apart: an IPv6 network takes no IPv4 caller, though a listener of
      // both families hands him as ::ffff:a.b.c.d, which lies inside ::/0.
      {"::/0", "2001:db8::1", true},
      {"::/0", "203.0.113.4", false},
      {"::/0", "::ffff:127.0.0.1", false},
      {"::/64", "::ffff:127.0.0.1", false},
      {"::ffff:0:0/96", "198.51.100.1", true},
      {"::ffff:0:0/96", "2001:db8::1", false},
  };
  for (const Case& c : cases) {
    std::optional<Network> n = parse_network(c.network);
    ASSERT_TRUE(n) << c.network;
    EXPECT_EQ(n->contains(address(c.address)), c.inside) << c.network << " " << c.address;
  }
  for (const char* bad : {"", "1.2.3", "1.2.3.4/33", "1.2.3.4/", "1.2.3.4/-1", "::1/129", "::g",
                          "1.2.3.4/8x", "localhost", "1.2.3.4 "})
    EXPECT_FALSE(parse_network(bad)) << bad;
  EXPECT_EQ(address_text(address("203.0.113.5")), "203.0.113.5");
  EXPECT_EQ(address_text(address("::ffff:203.0.113.5")), "203.0.113.5");
  EXPECT_EQ(address_text(address("2001:db8::5")), "2001:db8::5");
}

// Without a tag the board is the one at the address, the narrowest network first.
TEST(ServerSettings, TheNarrowestNetworkNamesTheBoard) {
  ServerSettingsRead read = parse_server_settings(
      "board WIDE 203.0.113.0/24\nboard HOST 203.0.113.7\nboard ALSO 203.0.113.0/24\n");
  ASSERT_TRUE(read.settings) << read.error;
  const ServerSettings& s = *read.settings;
  EXPECT_EQ(s.board_at(address("203.0.113.7"))->tag, "HOST");
  EXPECT_EQ(s.board_at(address("203.0.113.8"))->tag, "WIDE");
  EXPECT_EQ(s.board_at(address("203.0.114.8")), nullptr);

  ServerSettings local = loopback_settings();
  EXPECT_FALSE(local.from_file);
  ASSERT_EQ(local.boards.size(), 1u);  // one board LOCAL of both loopbacks, by tag too
  EXPECT_EQ(local.board_tagged("local"), &local.boards[0]);
  EXPECT_TRUE(local.boards[0].sends_from(address("::1")));
  EXPECT_TRUE(local.boards[0].sends_from(address("127.0.0.1")));
  EXPECT_EQ(local.board_at(address("127.0.0.1"))->tag, "LOCAL");
  EXPECT_EQ(local.board_at(address("127.1.2.3"))->tag, "LOCAL");
  EXPECT_EQ(local.board_at(address("::1"))->tag, "LOCAL");
  EXPECT_EQ(local.board_at(address("::ffff:127.0.0.1"))->tag, "LOCAL");
  EXPECT_EQ(local.board_at(address("192.168.1.2")), nullptr);
  EXPECT_EQ(local.nodes, default_nodes);
}

}  // namespace
}  // namespace dvs
