// The league's commands on the in-memory machine: a member sends its standings, the hub tosses
// what its members sent and sends the table back, refused packets go to bad/ and the log, a
// later month waits, a new month keeps last month's table, and a toss failed at any step
// loses nothing.
#include "league/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "records/statistics.h"
#include "tests/league_fixture.h"

namespace dvs::testing {
namespace {

const std::string kastle_stats =
    "12-16-2026\r\n 4500 \r\nAnn Lee, 2 , 1 , 3000 \r\nBob Ray, 0 , 2 , 0 \r\n";

class LeagueCommands : public LeagueTest {};

TEST_F(LeagueCommands, WithoutSettingsThereIsNoLeague) {
  for (const char* command : {"send", "toss", "status"}) {
    LeagueReport report = run(command);
    EXPECT_EQ(report.status, 1) << command;
    ASSERT_EQ(report.problems.size(), 1u) << command;
    EXPECT_EQ(report.problems[0],
              "dvs: no league here: DVS-league.cfg is not in the records folder");
  }
  EXPECT_EQ(files().names(), std::vector<std::string>{});
  file(record_files::league_settings) = member_settings_text() + "zone 21 21\r\n";
  LeagueReport report = run("send");
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.problems,
            std::vector<std::string>{"dvs: DVS-league.cfg line 7: zone is not a zone number from "
                                     "1 to 32767"});
  EXPECT_EQ(files().names(), std::vector<std::string>{record_files::league_settings});
}

TEST_F(LeagueCommands, AMemberSendsItsStandingsAndReplacesWhatTheMailerHasNotSent) {
  be_member();
  file(record_files::user_stats) = kastle_stats;
  LeagueReport report = run("send");
  ASSERT_EQ(report.status, 0) << report.problems[0];
  const std::string flow = "/ftn/outb/00010064.flo";
  EXPECT_EQ(file(flow), "^/ftn/outb/dvs-21-1-101-1.dvl\n");
  std::vector<Packet> sent = queued(flow);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, PacketKind::standings);
  EXPECT_EQ(sent[0].from, kastle_address);
  EXPECT_EQ(sent[0].to, hub_address);
  EXPECT_EQ(sent[0].month, "2026-12");
  EXPECT_EQ(sent[0].serial, 1u);
  EXPECT_EQ(sent[0].computer, 4500);
  EXPECT_EQ(sent[0].players, (std::vector<LeaguePlayer>{{kastle_address, "Ann Lee", 2, 1, 3000},
                                                        {kastle_address, "Bob Ray", 0, 2, 0}}));
  EXPECT_FALSE(exists("/ftn/outb/00010064.bsy"));

  // Not sent yet: the packet is written anew in its place, with the next serial.
  file(record_files::user_stats) += "Cy Fox, 0 , 1 , 0 \r\n";
  ASSERT_EQ(run("send").status, 0);
  sent = queued(flow);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].serial, 2u);
  EXPECT_EQ(sent[0].players.size(), 3u);

  // The mailer sent it (and deleted it and its line): the next is a packet of its own.
  files().folder.erase("/ftn/outb/dvs-21-1-101-1.dvl");
  files().folder.erase(flow);
  ASSERT_EQ(run("send").status, 0);
  EXPECT_EQ(file(flow), "^/ftn/outb/dvs-21-1-101-3.dvl\n");
  EXPECT_EQ(queued(flow)[0].serial, 3u);

  // Statistics of last month: this month's standings are empty.
  file(record_files::user_stats) = "11-30-2026\r\n 12 \r\nAnn Lee, 2 , 1 , 3000 \r\n";
  ASSERT_EQ(run("send").status, 0);
  EXPECT_TRUE(queued(flow)[0].players.empty());
  EXPECT_EQ(queued(flow)[0].computer, 0);
}

// A board's standings are those of the statistics the door would go on with: of the clock's
// month, of the month after it (a clock set back across the 1st) and undated ones (the next
// game keeps their callers) are sent whole, as a member's packet and in the hub's own table;
// of any other month they are empty.
TEST_F(LeagueCommands, TheStandingsAreOfTheStatisticsTheNextGameGoesOnWith) {
  const struct {
    const char* what;
    const char* date;
    bool kept;
  } cases[] = {
      {"of the clock's month", "12-16-2026", true},
      {"of the month after the clock's", "01-02-2027", true},
      {"undated", "not a date", true},
      {"with no date line", "", true},
      {"of the month before", "11-30-2026", false},
      {"of two months after", "02-01-2027", false},
  };
  for (bool hub : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(hub ? "the hub, " : "a member, ") + c.what);
      install(false);
      if (hub)
        be_hub();
      else
        be_member();
      file(record_files::user_stats) = std::string(c.date) + (*c.date ? "\r\n 4500 \r\n" : "") +
                                       "Ann Lee, 2 , 1 , 3000 \r\nBob Ray, 0 , 2 , 0 \r\n";
      LeagueReport report = run("send");
      ASSERT_EQ(report.status, 0) << report.problems[0];
      std::vector<LeaguePlayer> players;
      double computer = 0;
      if (hub) {
        ASSERT_NE(state().board(hub_address), nullptr);
        players = state().board(hub_address)->players;
        computer = state().board(hub_address)->computer;
        EXPECT_EQ(state().month, "2026-12");
      } else {
        std::vector<Packet> sent = queued("/ftn/outb/00010064.flo");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].month, "2026-12");
        players = sent[0].players;
        computer = sent[0].computer;
      }
      const FtnAddress board = hub ? hub_address : kastle_address;
      if (c.kept) {
        EXPECT_EQ(players, (std::vector<LeaguePlayer>{{board, "Ann Lee", 2, 1, 3000},
                                                      {board, "Bob Ray", 0, 2, 0}}));
        EXPECT_EQ(computer, *c.date ? 4500 : 0);
      } else {
        EXPECT_EQ(players, std::vector<LeaguePlayer>{});
        EXPECT_EQ(computer, 0);
      }
    }
  }
}

TEST_F(LeagueCommands, AHubWithTheMailerBusyWithItHoldsTheStandings) {
  be_member();
  file("/ftn/outb/00010064.bsy") = "4242\n";
  const double before = clock().absolute;
  LeagueReport report = run("send");
  EXPECT_EQ(report.status, 1);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("the standings wait: /ftn/outb/00010064.bsy is there"),
            std::string::npos)
      << report.problems[0];
  EXPECT_GE(clock().absolute - before, busy_flag_patience);
  EXPECT_FALSE(exists("/ftn/outb/00010064.flo"));
  EXPECT_FALSE(exists(record_files::league_state));
}

TEST_F(LeagueCommands, TheHubTossesItsMembersStandingsAndSendsEachTheTable) {
  be_hub();
  file(record_files::user_stats) = "12-02-2026\r\n 0 \r\nHal Hub, 1 , 0 , 800 \r\n";
  deliver(
      standings(kastle_address, 4, {player("Ann Lee", 2, 1, 3000), player("Bob Ray", 0, 2, 0)}));
  deliver(standings(moat_address, 1, {player("Cy Fox", 1, 0, 5000)}));
  // An older packet of a member waiting beside its newer one is taken first.
  deliver(standings(kastle_address, 3, {player("Ann Lee", 1, 1, 10)}));
  file("/ftn/inb/readme.txt") = "not a packet";

  LeagueReport report = run("toss");
  ASSERT_EQ(report.status, 0) << report.problems[0];
  EXPECT_EQ(in_folder("/ftn/inb"), std::vector<std::string>{"readme.txt"});
  LeagueState s = state();
  EXPECT_EQ(s.board(kastle_address)->serial, 4u);
  EXPECT_EQ(s.board(moat_address)->serial, 1u);

  const std::string table = file(record_files::league_table);
  for (const char* row :
       {"  1   Cy Fox                  Moat BBS       1     1       0  100 %       5,000",
        "  2   Ann Lee                 Kastle BBS     3     2       1   67 %       3,000",
        "  3   Bob Ray                 Kastle BBS     2     0       2    0 %           0"})
    EXPECT_NE(table.find(row), std::string::npos) << row << "\n" << table;
  // The hub's own callers join at its own send.
  EXPECT_EQ(table.find("Hal Hub"), std::string::npos);

  for (const auto& [member, flow] : {std::pair{kastle_address, "/ftn/outb/00010065.flo"},
                                     std::pair{moat_address, "/ftn/outb/00010066.flo"}}) {
    std::vector<Packet> tables = queued(flow);
    ASSERT_EQ(tables.size(), 1u) << flow;
    EXPECT_EQ(tables[0].kind, PacketKind::table);
    EXPECT_EQ(tables[0].to, member);
    EXPECT_EQ(tables[0].players.size(), 3u);
    EXPECT_EQ(tables[0].players[0].name, "Cy Fox");
    EXPECT_EQ(tables[0].boards.size(), 2u);
  }

  ASSERT_EQ(run("send").status, 0);
  EXPECT_NE(file(record_files::league_table).find("Hal Hub                 Hub BBS"),
            std::string::npos);
  // The members' tables not yet sent now hold the hub's callers too.
  EXPECT_EQ(queued("/ftn/outb/00010065.flo")[0].players.size(), 4u);

  LeagueReport status = run("status");
  ASSERT_EQ(status.status, 0);
  std::string said;
  for (const std::string& line : status.said) said += line + "\n";
  EXPECT_NE(said.find("League \"Dravon Kingdoms\": this board is Hub BBS, 21:1/100, the hub"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("  21:1/101    Kastle BBS              last heard from 2026-12-16 12:00:"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("  1  Cy Fox                 Moat BBS: 1 won, 0 lost, score 5000"),
            std::string::npos)
      << said;
}

TEST_F(LeagueCommands, AMemberTheMailerIsBusyWithGetsTheTableLater) {
  be_hub();
  file("/ftn/outb/00010066.bsy") = "31337\n";  // binkd in a session with 21:1/102
  deliver(standings(kastle_address, 1, {player("Ann Lee", 2, 1, 3000)}));
  const double before = clock().absolute;
  LeagueReport report = run("toss");
  EXPECT_GE(clock().absolute - before, busy_flag_patience);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("the league table for 21:1/102 waits: the mailer is busy "
                                    "with it (/ftn/outb/00010066.bsy)"),
            std::string::npos)
      << report.problems[0];
  EXPECT_EQ(queued("/ftn/outb/00010065.flo").size(), 1u);
  EXPECT_FALSE(exists("/ftn/outb/00010066.flo"));
  EXPECT_EQ(text("/ftn/outb/00010066.bsy"), "31337\n");  // the mailer's, left alone

  files().folder.erase("/ftn/outb/00010066.bsy");
  ASSERT_EQ(run("send").status, 0);
  std::vector<Packet> late = queued("/ftn/outb/00010066.flo");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].players.size(), 1u);
  // The member that had its table is not sent it again.
  EXPECT_EQ(queued("/ftn/outb/00010065.flo").size(), 1u);
  EXPECT_EQ(queued("/ftn/outb/00010065.flo")[0].serial, 1u);
}

TEST_F(LeagueCommands, AMemberTakesTheHubsTable) {
  be_member();
  Packet table = standings(hub_address, 7);
  table.kind = PacketKind::table;
  table.to = kastle_address;
  table.boards = {TableBoard{moat_address, "Moat BBS", "-", 1, 1, 0, 5000, 0}};
  table.players = {LeaguePlayer{moat_address, "Cy Fox", 1, 0, 5000}};
  std::string path = deliver(table);
  LeagueReport report = run("toss", {path}, "21:1/100@fidonet", 1);
  ASSERT_EQ(report.status, 0) << report.problems[0];
  EXPECT_NE(
      file(record_files::league_table)
          .find("  1   Cy Fox                  Moat BBS       1     1       0  100 %       5,000"),
      std::string::npos);
  EXPECT_FALSE(exists(path));
  // A member sends nothing back for a table.
  EXPECT_FALSE(exists("/ftn/outb/00010064.flo"));
}

TEST_F(LeagueCommands, RefusedPacketsGoToBadAndTheLogAndChangeNothing) {
  be_hub();
  deliver(standings(kastle_address, 4, {player("Ann Lee", 2, 1, 3000)}));
  ASSERT_EQ(run("toss").status, 0);
  const std::string table = file(record_files::league_table);
  const std::string taken = file(record_files::league_state);
  const std::string tables_queued = file("/ftn/outb/00010065.flo");

  auto corrupt = [](Packet p) {
    std::string t = packet_text(p);
    return t.replace(t.find("3000"), 4, "9000");
  };
  const struct {
    const char* what;
    std::string bytes;
    std::string from;  // as the mailer gives it
    int protected_session;
    bool named;  // given on the command line, as the mailer's exec line does
    const char* why;
  } cases[] = {
      {"a member claiming to be the other",
       packet_text(standings(moat_address, 9, {player("Ann Lee", 9, 0, 99999)})),
       "21:1/101@fidonet", 1, true,
       "from 21:1/101 (it claims 21:1/102): it claims to be from 21:1/102 but the mailer's "
       "session was with 21:1/101"},
      {"a wrong checksum", corrupt(standings(kastle_address, 5, {player("Ann Lee", 2, 1, 3000)})),
       "21:1/101@fidonet", 1, true, "from 21:1/101: wrong checksum"},
      {"a replay", packet_text(standings(kastle_address, 4, {player("Ann Lee", 9, 0, 99999)})), "",
       -1, false, "from 21:1/101: serial 4 is not above 4, the last taken from 21:1/101"},
      {"an unprotected session",
       packet_text(standings(kastle_address, 5, {player("Ann Lee", 9, 0, 99999)})),
       "21:1/199@fidonet", 0, true,
       "from 21:1/199: the mailer's session was not password-protected"},
      {"a stranger", packet_text(standings({21, 1, 199}, 5)), "", -1, false,
       "from 21:1/199: 21:1/199 is not a member of the league"},
      {"too large", std::string(256 * 1024 + 1, 'x'), "", -1, false,
       "from an unknown sender: larger than 256 KB"},
  };
  int logged = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("x") + std::to_string(logged) + ".dvl";
    file("/ftn/inb/" + name) = c.bytes;
    LeagueReport report =
        c.named ? run("toss", {"/ftn/inb/" + name}, c.from, c.protected_session) : run("toss");
    EXPECT_EQ(report.status, 1);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("refused " + name + " " + c.why), std::string::npos)
        << report.problems[0];
    EXPECT_EQ(text("/ftn/bad/" + name), c.bytes);
    EXPECT_FALSE(exists("/ftn/inb/" + name));
    std::vector<std::string> log = split_lines(text("DVS.LOG"));
    ASSERT_EQ(log.size(), static_cast<size_t>(++logged));
    EXPECT_EQ(log.back(), "DVS League refused " + name + " " + c.why + "; kept as /ftn/bad/" +
                              name + " Date >12-16-2026 12:00:00");
    EXPECT_EQ(file(record_files::league_table), table);
    EXPECT_EQ(file(record_files::league_state), taken);
    EXPECT_EQ(text("/ftn/outb/00010065.flo"), tables_queued);
  }
  // A file outside the secure inbound is taken only when the mailer vouches for its session.
  file("/tmp/x.dvl") = packet_text(standings(kastle_address, 5));
  LeagueReport report = run("toss", {"/tmp/x.dvl"});
  EXPECT_NE(report.problems[0].find("not in the secure inbound /ftn/inb"), std::string::npos)
      << report.problems[0];
  // The same name refused again is kept beside the first.
  file("/ftn/inb/x1.dvl") = cases[1].bytes;
  run("toss");
  EXPECT_TRUE(exists("/ftn/bad/x1.dvl.1"));
}

TEST_F(LeagueCommands, ALaterMonthWaitsAndANewMonthKeepsLastMonthsTable) {
  be_hub();
  deliver(standings(kastle_address, 1, {player("Ann Lee", 2, 1, 3000)}));
  ASSERT_EQ(run("toss").status, 0);
  const std::string december = file(record_files::league_table);
  std::string january =
      deliver(standings(kastle_address, 2, {player("Ann Lee", 1, 0, 7)}, "2027-01"));
  LeagueReport report = run("toss");
  EXPECT_EQ(report.status, 0);
  EXPECT_NE(report.said[0].find("waits: of 2027-01, a month still to come here"),
            std::string::npos);
  EXPECT_TRUE(exists(january));
  EXPECT_EQ(file(record_files::league_table), december);

  clock().absolute += 16 * 86400;  // 1 January 2027
  ASSERT_EQ(run("toss").status, 0);
  EXPECT_FALSE(exists(january));
  EXPECT_EQ(file(record_files::league_last), december);
  const std::string now = file(record_files::league_table);
  EXPECT_NE(now.find("for the Month of January"), std::string::npos) << now;
  EXPECT_NE(now.find("  1   Ann Lee                 Kastle BBS     1     1       0"),
            std::string::npos)
      << now;
  // December's last packets come too late.
  deliver(standings(moat_address, 3, {}, "2026-12"));
  report = run("toss");
  EXPECT_NE(report.problems[0].find("of 2026-12, a month before the table's 2027-01"),
            std::string::npos);
}

// One send of the hub with its clock 35 days ahead starts January's table and queues it; with
// the clock right again the table turns back to December, says so in the status and the log,
// takes the members' standings again and loses none taken before.
TEST_F(LeagueCommands, AHubsClockAheadForOneSendKeepsNoStandingsOut) {
  be_hub();
  file(record_files::user_stats) = "12-02-2026\r\n 0 \r\nHal Hub, 1 , 0 , 800 \r\n";
  deliver(standings(kastle_address, 1, {player("Ann Lee", 2, 1, 3000)}));
  deliver(standings(moat_address, 1, {player("Cy Fox", 1, 0, 5000)}));
  ASSERT_EQ(run("toss").status, 0);
  ASSERT_EQ(run("send").status, 0);
  const std::string december = file(record_files::league_table);
  ASSERT_NE(december.find("Hal Hub"), std::string::npos) << december;

  const double ahead = 35 * 86400.0;
  clock().absolute += ahead;
  ASSERT_EQ(run("send").status, 0);
  EXPECT_NE(file(record_files::league_table).find("Month of January"), std::string::npos);
  EXPECT_EQ(queued("/ftn/outb/00010065.flo")[0].month, "2027-01");
  clock().absolute -= ahead;

  auto said = [](const LeagueReport& r) {
    std::string all;
    for (const std::string& line : r.said) all += line + "\n";
    return all;
  };
  const std::string later =
      "The table of 2027-01 is of a month later than the clock's, 2026-12, and not the month to "
      "merge into: the next send (or toss of a packet) turns it back to 2026-12";
  EXPECT_NE(said(run("status")).find(later), std::string::npos);
  EXPECT_FALSE(exists("DVS.LOG"));

  deliver(standings(kastle_address, 2, {player("Ann Lee", 3, 1, 3500)}));
  LeagueReport report = run("toss");
  ASSERT_EQ(report.status, 0) << report.problems[0];
  const std::string turned =
      "DVS League table of 2027-01 is of a month later than the clock's, 2026-12, and not the "
      "month to merge into: back to 2026-12, whose standings are taken again";
  EXPECT_NE(said(report).find("dvs: " + turned), std::string::npos) << said(report);
  EXPECT_EQ(text("DVS.LOG"), turned + " Date >12-16-2026 12:00:00\r\n");
  EXPECT_EQ(in_folder("/ftn/inb"), std::vector<std::string>{});
  EXPECT_EQ(state().board(kastle_address)->serial, 2u);

  // December's table: Kastle's new standings, Moat's and the hub's as taken before.
  const std::string table = file(record_files::league_table);
  for (const char* row :
       {"  1   Cy Fox                  Moat BBS       1     1       0  100 %       5,000",
        "  2   Ann Lee                 Kastle BBS     4     3       1   75 %       3,500",
        "  3   Hal Hub                 Hub BBS        1     1       0  100 %         800"})
    EXPECT_NE(table.find(row), std::string::npos) << row << "\n" << table;
  EXPECT_NE(table.find("Month of December"), std::string::npos);
  // Each member's January table, not yet sent, is written over with December's.
  for (const char* flow : {"/ftn/outb/00010065.flo", "/ftn/outb/00010066.flo"}) {
    std::vector<Packet> tables = queued(flow);
    ASSERT_EQ(tables.size(), 1u) << flow;
    EXPECT_EQ(tables[0].month, "2026-12") << flow;
    EXPECT_EQ(tables[0].players.size(), 3u) << flow;
  }
  EXPECT_EQ(said(run("status")).find("a month later than the clock's"), std::string::npos);

  // January when it comes: December's table is last month's.
  clock().absolute += 16 * 86400.0;
  deliver(standings(kastle_address, 3, {player("Ann Lee", 1, 0, 10)}, "2027-01"));
  ASSERT_EQ(run("toss").status, 0);
  EXPECT_EQ(file(record_files::league_last), table);
  EXPECT_EQ(split_lines(text("DVS.LOG")).size(), 1u);
}

// A member that took a table of a month later than its clock (both clocks ahead) takes the
// hub's table of its clock's month once the clocks are right again.
TEST_F(LeagueCommands, AMembersTableAheadOfItsClockTurnsBack) {
  be_member();
  auto table_of = [](uint64_t serial, const std::string& month, const std::string& name) {
    Packet table = standings(hub_address, serial, {}, month);
    table.kind = PacketKind::table;
    table.to = kastle_address;
    table.boards = {TableBoard{moat_address, "Moat BBS", "-", 1, 1, 0, 5000, 0}};
    table.players = {LeaguePlayer{moat_address, name, 1, 0, 5000}};
    return table;
  };
  const double ahead = 35 * 86400.0;
  clock().absolute += ahead;
  deliver(table_of(7, "2027-01", "Jan Ahead"));
  ASSERT_EQ(run("toss").status, 0);
  clock().absolute -= ahead;
  deliver(table_of(8, "2026-12", "Dee Cember"));
  LeagueReport report = run("toss");
  ASSERT_EQ(report.status, 0) << report.problems[0];
  EXPECT_NE(file(record_files::league_table).find("Dee Cember"), std::string::npos);
  EXPECT_EQ(state().month, "2026-12");
  EXPECT_NE(text("DVS.LOG").find("DVS League table of 2027-01 is of a month later"),
            std::string::npos);
}

TEST_F(LeagueCommands, ATossFailedAtAnyStepLosesNothing) {
  auto set_up = [&] {
    install(false);
    be_hub();
    deliver(standings(kastle_address, 1, {player("Ann Lee", 2, 1, 3000)}));
    deliver(standings(moat_address, 1, {player("Cy Fox", 1, 0, 5000)}));
  };
  set_up();
  files().steps.clear();
  ASSERT_EQ(run("toss").status, 0);
  const std::vector<std::string> steps = files().steps;
  const std::string table = file(record_files::league_table);
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("failing step " + std::to_string(k) + ": " + steps[k]);
    set_up();
    files().fail_step(k, EIO);
    run("toss");
    // The machine goes down there; the next toss (and the next send, for a table that waits)
    // finds everything: every member's standings in the table, no packet left to take.
    run("toss");
    run("send");
    EXPECT_EQ(file(record_files::league_table), table);
    EXPECT_TRUE(in_folder("/ftn/inb").empty());
    for (const char* flow : {"/ftn/outb/00010065.flo", "/ftn/outb/00010066.flo"}) {
      std::vector<Packet> tables = queued(flow);
      ASSERT_FALSE(tables.empty()) << flow;
      EXPECT_EQ(tables.back().players.size(), 2u) << flow;
    }
    for (const std::string& name : files().names())
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// Files named on the command line: only a packet of the inbound is ever moved to bad/. A record
// file, a file elsewhere or one not named as a packet is refused where it lies, whatever the
// session; a name that is not there is said.
TEST_F(LeagueCommands, ANamedFileOutsideTheInboundOrNotAPacketIsLeftWhereItLies) {
  be_hub();
  file(record_files::user_stats) = kastle_stats;
  file("/tmp/x.dvl") = packet_text(standings(kastle_address, 5));
  file("/ftn/inb/readme.txt") = "not a packet";
  const struct {
    const char* what;
    std::string path;
    int protected_session;
    const char* why;
  } cases[] = {
      {"the month's statistics", record_files::user_stats, -1, "not named as a league packet"},
      {"the month's statistics, unprotected", record_files::user_stats, 0,
       "not named as a league packet"},
      {"the month's statistics, vouched for", record_files::user_stats, 1,
       "not named as a league packet"},
      {"a packet elsewhere", "/tmp/x.dvl", -1, "not in the secure inbound /ftn/inb"},
      {"a packet elsewhere, unprotected", "/tmp/x.dvl", 0,
       "the mailer's session was not password-protected"},
      {"not a packet in the inbound", "/ftn/inb/readme.txt", 1, "not named as a league packet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = file(c.path);
    LeagueReport report = run("toss", {c.path}, "", c.protected_session);
    EXPECT_EQ(report.status, 1);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find(c.why), std::string::npos) << report.problems[0];
    EXPECT_NE(report.problems[0].find("left where it lies, " + c.path), std::string::npos)
        << report.problems[0];
    EXPECT_EQ(text(c.path), before);
    EXPECT_TRUE(in_folder("/ftn/bad").empty());
  }
  // A name that is not there is an error, said; the others named are tossed all the same.
  std::string there = deliver(standings(moat_address, 1, {player("Cy Fox", 1, 0, 5000)}));
  LeagueReport report = run("toss", {"/ftn/inb/gone.dvl", there}, "", 1);
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.problems, std::vector<std::string>{"dvs: /ftn/inb/gone.dvl: no such file"});
  EXPECT_FALSE(exists(there));
  EXPECT_EQ(state().board(moat_address)->serial, 1u);
  report = run("toss", {"/ftn/inb/gone.dvl"});
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.problems, std::vector<std::string>{"dvs: /ftn/inb/gone.dvl: no such file"});
}

// A toss stopped after it wrote the state and before it removed the packets: the next finds
// them, taken already, the very same bytes, and removes them with a line each, status 0. A
// packet of a taken serial with other bytes is a replay still.
TEST_F(LeagueCommands, PacketsTakenByAStoppedTossAreRemovedQuietlyByTheNext) {
  be_hub();
  std::vector<std::string> paths = {
      deliver(standings(kastle_address, 3, {player("Ann Lee", 1, 1, 10)})),
      deliver(standings(kastle_address, 4, {player("Ann Lee", 2, 1, 3000)})),
      deliver(standings(moat_address, 1, {player("Cy Fox", 1, 0, 5000)}))};
  for (const std::string& path : paths) files().fail_next(FileStep::remove, EIO, path);
  ASSERT_EQ(run("toss").status, 0);
  for (const std::string& path : paths) ASSERT_TRUE(exists(path)) << path;
  const std::string taken = file(record_files::league_state);
  const std::string table = file(record_files::league_table);
  EXPECT_EQ(
      state().board(kastle_address)->taken,
      (std::vector<TakenPacket>{{3, crc32_of(file(paths[0]))}, {4, crc32_of(file(paths[1]))}}));
  const size_t logged = split_lines(text("DVS.LOG")).size();

  LeagueReport report = run("toss");
  EXPECT_EQ(report.status, 0) << report.problems[0];
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(in_folder("/ftn/inb").empty());
  EXPECT_TRUE(in_folder("/ftn/bad").empty());
  EXPECT_EQ(file(record_files::league_state), taken);
  EXPECT_EQ(file(record_files::league_table), table);
  std::vector<std::string> log = split_lines(text("DVS.LOG"));
  ASSERT_EQ(log.size(), logged + 3);
  EXPECT_EQ(log[logged],
            "DVS League already taken dvs-21-1-101-3.dvl from 21:1/101 (serial 3); removed Date "
            ">12-16-2026 12:00:00");

  // The mailer's exec line names it, in a session with its sender: the same.
  files().fail_next(FileStep::remove, EIO, deliver(standings(kastle_address, 5)));
  ASSERT_EQ(run("toss").status, 0);
  report = run("toss", {"/ftn/inb/dvs-21-1-101-5.dvl"}, "21:1/101@fidonet", 1);
  EXPECT_EQ(report.status, 0);
  EXPECT_FALSE(exists("/ftn/inb/dvs-21-1-101-5.dvl"));
  // Another sender's session with those bytes, or a taken serial with bytes of its own, is
  // refused as before.
  for (const auto& [bytes, from] :
       {std::pair{packet_text(standings(kastle_address, 5)), std::string("21:1/102@fidonet")},
        std::pair{packet_text(standings(kastle_address, 5, {player("Ann Lee", 9, 0, 99999)})),
                  std::string("21:1/101@fidonet")}}) {
    file("/ftn/inb/again.dvl") = bytes;
    report = run("toss", {"/ftn/inb/again.dvl"}, from, 1);
    EXPECT_EQ(report.status, 1);
    EXPECT_TRUE(exists("/ftn/bad/again.dvl"));
    files().folder.erase("/ftn/bad/again.dvl");
  }

  // The state of a board from before packets were known by their bytes still reads.
  LeagueState older;
  std::string why;
  std::string text_before = taken;
  for (size_t at; (at = text_before.find("taken ")) != std::string::npos;)
    text_before.erase(at, text_before.find('\n', at) + 1 - at);
  ASSERT_TRUE(parse_state(text_before, older, why)) << why;
  EXPECT_EQ(older.board(kastle_address)->serial, 4u);
  EXPECT_TRUE(older.board(kastle_address)->taken.empty());
}

// However a send is stopped, the hub's flow file lists at most one unsent packet of this board,
// and the next send leaves exactly one, the newest; the mailer's own lines stay as they were.
TEST_F(LeagueCommands, AtMostOneUnsentPacketIsListedForTheHub) {
  const std::string flow = "/ftn/outb/00010064.flo";
  auto ours = [&] {
    std::vector<std::string> listed;
    for (const std::string& line : split_lines(text(flow)))
      if (line.find("/dvs-21-1-101-") != std::string::npos) listed.push_back(line);
    return listed;
  };
  auto set_up = [&] {
    install(false);
    be_member();
    file(record_files::user_stats) = kastle_stats;
    file(flow) = "^/ftn/outb/netmail.pkt\r\n";  // the mailer's own
    file("/ftn/outb/netmail.pkt") = "mail";
    ASSERT_EQ(run("send").status, 0);
  };
  set_up();
  files().steps.clear();
  ASSERT_EQ(run("send").status, 0);
  const std::vector<std::string> steps = files().steps;
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("failing step " + std::to_string(k) + ": " + steps[k]);
    set_up();
    files().fail_step(k, EIO);
    run("send");
    EXPECT_LE(ours().size(), 1u) << text(flow);
    ASSERT_EQ(run("send").status, 0);
    ASSERT_EQ(ours().size(), 1u) << text(flow);
    PacketRead sent = read_packet(text(ours()[0].substr(1)));
    ASSERT_TRUE(sent.ok) << sent.error;
    EXPECT_EQ(sent.packet.serial, state().sent);
    EXPECT_EQ(text(flow).substr(0, 24), "^/ftn/outb/netmail.pkt\r\n");
    EXPECT_EQ(text("/ftn/outb/netmail.pkt"), "mail");
  }

  // What killed sends of an earlier version left: three packets listed, one of them gone, and
  // the state naming a packet never written. One is kept, written anew; the rest are removed.
  set_up();
  file(flow) +=
      "^/ftn/outb/dvs-21-1-101-7.dvl\n^/ftn/outb/dvs-21-1-101-8.dvl\n"
      "^/ftn/outb/dvs-21-1-101-9.dvl\n";
  file("/ftn/outb/dvs-21-1-101-7.dvl") = "old";
  file("/ftn/outb/dvs-21-1-101-9.dvl") = "old";
  ASSERT_EQ(run("send").status, 0);
  ASSERT_EQ(ours().size(), 1u) << text(flow);
  EXPECT_EQ(split_lines(text(flow)).size(), 2u) << text(flow);
  EXPECT_EQ(in_folder("/ftn/outb").size(), 3u);  // the flow file, the mail and one packet
}

}  // namespace
}  // namespace dvs::testing
