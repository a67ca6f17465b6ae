// DVS-league.cfg: a hub's and a member's file read, and a damaged one named by its line.
#include "league/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/league_fixture.h"

namespace dvs::testing {
namespace {

TEST(Settings, AHubsAndAMembersFile) {
  SettingsRead hub = parse_league_settings(hub_settings_text());
  // ASSERT rather than EXPECT: the lines below read through the optional, which must not be empty
  // then.
  ASSERT_TRUE(hub.settings) << hub.error;
  EXPECT_TRUE(hub.settings->is_hub());
  EXPECT_EQ(hub.settings->address, hub_address);
  EXPECT_EQ(hub.settings->board, "Hub BBS");
  EXPECT_EQ(hub.settings->league, "Dravon Kingdoms");
  EXPECT_EQ(hub.settings->outbound, "/ftn/outb");
  EXPECT_EQ(hub.settings->inbound, "/ftn/inb");
  ASSERT_EQ(hub.settings->members.size(), 2u);
  EXPECT_EQ(hub.settings->members[1].address, moat_address);
  EXPECT_EQ(hub.settings->members[1].board, "Moat BBS");

  // LF line ends, tabs, a trailing slash; the zone left out is this board's own.
  SettingsRead member = parse_league_settings(
      "address\t2:5020/99\nboard Kastle BBS ; ours\nleague Dravon Kingdoms\nhub 21:1/100\n"
      "outbound /var/spool/ftn/outb/\ninbound /var/spool/ftn/inb\n");
  ASSERT_TRUE(member.settings) << member.error;
  EXPECT_FALSE(member.settings->is_hub());
  // The text has no zone line, so the 2 comes from the address 2:5020/99.
  EXPECT_EQ(member.settings->zone, 2);
  // The remark after ';' is cut first and the blank before it trimmed afterwards, or the name
  // would end in a blank.
  EXPECT_EQ(member.settings->board, "Kastle BBS");
  EXPECT_EQ(member.settings->outbound, "/var/spool/ftn/outb");
}

TEST(Settings, ADamagedFileNamesItsLine) {
  const std::string member = member_settings_text();
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {member + "zone 21\r\nzone 22\r\n", "line 8: zone is given twice"},
      {member + "colour blue\r\n", "line 7: unknown setting \"colour\""},
      {member + "zone\r\n", "line 7: zone has no value"},
      {member + "zone 0\r\n", "line 7: zone is not a zone number"},
      {"address 21:1\r\n" + member, "line 1: address is not an address zone:net/node (\"21:1\")"},
      {member_settings_text("21:1/101", "\x01\x02"), "line 2: board has no name"},
      {member + "member 21:1/102 Moat BBS\r\n",
       "line 7: member lines belong in the hub's file; this board's hub is 21:1/100"},
      {hub_settings_text() + "member 21:1/102 Moat again\r\n",
       "line 11: member 21:1/102 is given twice"},
      {hub_settings_text() + "member 21:1/100 Hub BBS\r\n",
       "line 11: the hub is not a member of itself"},
      {hub_settings_text() + "member 21:1/103\r\n", "line 11: member 21:1/103 has no board name"},
      {"board B\r\nleague L\r\nhub 1:1/1\r\noutbound /o\r\ninbound /i\r\n",
       "line 6: address is missing"},
      {"address 1:1/2\r\nboard B\r\nleague L\r\nhub 1:1/1\r\noutbound o\r\n",
       "line 5: outbound is not an absolute path (\"o\")"},
      {"address 1:1/2\r\nboard B\r\nleague L\r\nhub 1:1/1\r\noutbound /o\r\ninbound /i\x01\r\n",
       "line 6: inbound is not an absolute path"},
  };
  for (const auto& c : cases) {
    SettingsRead read = parse_league_settings(c.text);
    // A damaged file still counts as present, so it can't pass for a board without a league.
    EXPECT_TRUE(read.present);
    EXPECT_FALSE(read.settings) << c.error;
    // Fifteen characters are the file's name and the blank after it.
    EXPECT_EQ(read.error.substr(0, 15), "DVS-league.cfg ") << read.error;
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.error << "\n got: " << read.error;
  }
  std::string many = hub_settings_text();
  for (int node = 1; node < 500; ++node)
    many += "member 21:2/" + std::to_string(node) + " Board " + std::to_string(node) + "\r\n";
  SettingsRead read = parse_league_settings(many);
  EXPECT_NE(read.error.find("line 508: more than 499 members"), std::string::npos) << read.error;
}

}  // namespace
}  // namespace dvs::testing
