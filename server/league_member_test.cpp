// A door server in a league: its callers are recorded with their boards' tags, and their
// standings travel to the hub and come back in the league table as any board's callers do,
// each board's player of one name apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/drop_file.h"
#include "tests/league_fixture.h"

namespace dvs::testing {
namespace {

class DoorServerInALeague : public LeagueTest {};

TEST_F(DoorServerInALeague, ItsCallersStandingsTravelWithTheirBoards) {
  // The door server is member 21:1/101; two boards sent it an Ann Lee.
  be_member();
  const std::string peer = tagged_name("Ann Lee", "PEER"), sixes = tagged_name("Ann Lee", "SIXES");
  file(record_files::user_stats) = "12-16-2026\r\n 4500 \r\n" + peer + ", 2 , 1 , 3000 \r\n" +
                                   sixes + ", 0 , 2 , 0 \r\nAnn Lee, 1 , 0 , 700 \r\n";
  ASSERT_EQ(run("send").status, 0);
  std::vector<Packet> sent = queued("/ftn/outb/00010064.flo");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].players,
            (std::vector<LeaguePlayer>{{kastle_address, "Ann Lee [PEER]", 2, 1, 3000},
                                       {kastle_address, "Ann Lee [SIXES]", 0, 2, 0},
                                       {kastle_address, "Ann Lee", 1, 0, 700}}));

  // At the hub, the packet as the mailer left it.
  be_hub();
  files().folder.erase(record_files::user_stats);
  deliver(sent[0]);
  ASSERT_EQ(run("toss").status, 0);
  const std::string table = file(record_files::league_table);
  for (const char* row :
       {"  1   Ann Lee [PEER]          Kastle BBS     3     2       1   67 %       3,000",
        "  2   Ann Lee                 Kastle BBS     1     1       0  100 %         700",
        "  3   Ann Lee [SIXES]         Kastle BBS     2     0       2    0 %           0"})
    EXPECT_NE(table.find(row), std::string::npos) << row << "\n" << table;
}

}  // namespace
}  // namespace dvs::testing
