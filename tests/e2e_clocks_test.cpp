// Clocks that are wrong for a while, with the real dvs binary under libfaketime: a door whose
// clock is set back across the 1st and on again keeps both months' scoreboards, and a league
// hub that sent once with its clock 35 days ahead takes its members' standings again once the
// clock is right, with none lost. The league's packets are carried from folder to folder by
// hand, as the mailer would carry them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/lines.h"
#include "league/packet.h"
#include "records/statistics.h"
#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
namespace fs = std::filesystem;

// libfaketime of the machine the door is built for.
const char* const faketime_library = DVS_FAKETIME_LIBRARY;

class ClocksEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(faketime_library, R_OK) != 0)
      FAIL() << "faketime is needed (scripts/setup installs it)";
    char dir_template[] = "/tmp/dvs-clocks-XXXXXX";
    folder_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure() && !folder_.empty()) fs::remove_all(folder_, ec);
    if (HasFailure()) std::cerr << "the folders are left in " << folder_ << "\n";
  }

  void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string file(const fs::path& path) { return read_file(path).value_or(""); }

  fs::path folder_;
};

// The door's clock at 00:00:30 on 1 January, set back to 23:59:30 on the 31st and on again, a
// game quit at each: January's games stay January's, December's scoreboard stays last month's,
// and the log says once why the clock's month was not taken. A clock then set back by more
// than a month starts its month as ever.
TEST_F(ClocksEndToEnd, ADoorsClockSetBackAcrossTheFirstLosesNoMonth) {
  write(folder_ / "DORINFO1.DEF", dorinfo_text("COM1", "38400", "ann", "lee", "1", "30"));
  write(folder_ / "DVS-user.dat", "12-20-2026\r\n 900 \r\nDee Cember, 1 , 0 , 500 \r\n");
  const std::string december = "December's scoreboard\r\n";
  write(folder_ / "DVS-best.asc", december);
  const fs::path clock = folder_ / "clock";
  write(clock, "@2027-01-01 00:00:30\n");
  const auto [preloaded, library] = preload(faketime_library);
  setenv(preloaded.c_str(), library.c_str(), 1);
  setenv("FAKETIME_TIMESTAMP_FILE", clock.c_str(), 1);
  setenv("FAKETIME_NO_CACHE", "1", 1);
  setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);  // as a real clock step leaves it
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  for (const char* name : {preloaded.c_str(), "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE",
                           "FAKETIME_DONT_FAKE_MONOTONIC"})
    unsetenv(name);
  ASSERT_TRUE(caller.started());

  // One game quit under each clock: the date of the statistics, the losses of the caller, and
  // what last month's scoreboard holds after it.
  const struct {
    const char* clock;
    const char* date;
    float losses;
    bool december_last;
  } steps[] = {
      {"@2027-01-01 00:00:30\n", "01-01-2027", 1, true},
      {"@2026-12-31 23:59:30\n", "01-01-2027", 2, true},
      {"@2027-01-01 00:01:00\n", "01-01-2027", 3, true},
      {"@2026-11-20 12:00:00\n", "11-20-2026", 1, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.clock);
    write(clock, step.clock);
    ASSERT_TRUE(play_to_prompt(caller, {"q"})) << without_ansi(caller.received());
    dvs::UserStats stats = dvs::parse_user_stats(file(folder_ / "DVS-user.dat"));
    EXPECT_EQ(stats.date, step.date);
    ASSERT_EQ(stats.records.size(), 1u) << file(folder_ / "DVS-user.dat");
    EXPECT_EQ(stats.records[0].losses, step.losses);
    const std::string last = file(folder_ / "DVS-last.asc");
    if (step.december_last)
      EXPECT_EQ(last, december);
    else
      EXPECT_NE(last.find("Scoreboard for the Month of January"), std::string::npos) << last;
  }
  // The log has the sysop's lines too (no terminal shows the local screen).
  std::vector<std::string> kept;
  for (const std::string& line : dvs::split_lines(file(folder_ / "DVS.LOG")))
    if (line.find("DVS statistics") == 0) kept.push_back(line);
  ASSERT_EQ(kept.size(), 1u) << file(folder_ / "DVS.LOG");
  EXPECT_EQ(kept[0].find("DVS statistics of January 2027 kept as this month's: the clock says "
                         "12-31-2026, the month before Date >12-31-2026 "),
            0u)
      << kept[0];
}

// A clock past 03:14:07 UTC on 19 January 2038. A door built for a 32-bit time_t (Debian 12's
// armhf) cannot tell the date then: it refuses to start, says why, and writes nothing, where it
// would have dated the records of 1901. Built for a 64-bit time_t, it goes on as on any day: the
// bulletin of January 2038's records is made.
TEST_F(ClocksEndToEnd, PastJanuary2038ADoorDatesRightOrRefusesToStart) {
  write(folder_ / "DVS-user.dat", "01-02-2038\r\n 900 \r\nAnn Lee, 1 , 0 , 500 \r\n");
  auto [said, status] = shell(
      "cd '" + folder_.string() + "' && env FAKETIME='@2038-01-20 12:00:00' " +
      preload_words(faketime_library) + " " + DVS_BINARY + " --bulletin text scores.txt 2>&1");
  if (sizeof(time_t) < 8) {
    EXPECT_EQ(status, 1) << said;
    EXPECT_EQ(said,
              "dvs: the clock reads past 03:14:07 UTC on 19 January 2038, the last moment this "
              "build of dvs (for a 32-bit time_t) can tell: it would date the records wrong\n");
    EXPECT_FALSE(fs::exists(folder_ / "scores.txt"));
  } else {
    EXPECT_EQ(status, 0) << said;
    const std::string bulletin = file(folder_ / "scores.txt");
    EXPECT_NE(bulletin.find("January"), std::string::npos) << bulletin;
    EXPECT_NE(bulletin.find("Ann Lee"), std::string::npos) << bulletin;
  }
  EXPECT_EQ(file(folder_ / "DVS-user.dat"), "01-02-2038\r\n 900 \r\nAnn Lee, 1 , 0 , 500 \r\n");
}

// A hub and one member on their own folders. The hub sends once with its clock 35 days ahead
// and queues an empty January table; with the clock right again its status says so, its toss
// turns the table back to December (and logs it), takes the member's new standings, keeps the
// other member's and its own, and the member takes December's table in turn.
TEST_F(ClocksEndToEnd, AHubsClockAheadForOneSendKeepsNoStandingsOut) {
  struct Board {
    fs::path root;
    fs::path records() const { return root / "records"; }
  };
  const Board hub{folder_ / "hub"}, kastle{folder_ / "kastle"}, moat{folder_ / "moat"};
  for (const Board* b : {&hub, &kastle, &moat})
    for (const char* sub : {"records", "outb", "inb"}) fs::create_directories(b->root / sub);
  write(hub.records() / "DVS-league.cfg",
        "address  21:1/100\nboard    Hub BBS\nleague   Dravon Kingdoms\nhub      21:1/100\n"
        "outbound " +
            (hub.root / "outb").string() + "\ninbound  " + (hub.root / "inb").string() +
            "\nzone     21\nmember   21:1/101 Kastle BBS\nmember   21:1/102 Moat BBS\n");
  const std::pair<const Board*, std::string> members[] = {
      {&kastle, "21:1/101\nboard    Kastle BBS"}, {&moat, "21:1/102\nboard    Moat BBS"}};
  for (const auto& [b, who] : members)
    write(b->records() / "DVS-league.cfg",
          "address  " + who + "\nleague   Dravon Kingdoms\nhub      21:1/100\noutbound " +
              (b->root / "outb").string() + "\ninbound  " + (b->root / "inb").string() + "\n");
  write(hub.records() / "DVS-user.dat", "12-02-2026\r\n 0 \r\nHal Hub, 1 , 0 , 800 \r\n");
  write(kastle.records() / "DVS-user.dat", "12-03-2026\r\n 0 \r\nAnn Lee, 2 , 1 , 3000 \r\n");
  write(moat.records() / "DVS-user.dat", "12-04-2026\r\n 0 \r\nCy Fox, 1 , 0 , 5000 \r\n");

  // `dvs --league COMMAND` on a board at a moment: its output and exit status.
  auto league = [&](const Board& b, const std::string& command, const std::string& when) {
    return shell("env FAKETIME='@" + when + "' " + preload_words(faketime_library) + " " +
                 DVS_BINARY + " --league " + command + " --records '" + b.records().string() +
                 "' 2>&1");
  };
  // What `from` has queued for `to`, carried into `to`'s inbound as the mailer would, and
  // the months of the packets carried.
  auto carry = [&](const Board& from, const std::string& flow, const Board& to) {
    std::vector<std::string> months;
    for (const std::string& line : dvs::split_lines(file(from.root / "outb" / flow))) {
      fs::path packet = line.substr(1);
      dvs::PacketRead read = dvs::read_packet(file(packet));
      EXPECT_TRUE(read.ok) << packet << ": " << read.error;
      months.push_back(read.packet.month);
      fs::rename(packet, to.root / "inb" / packet.filename());
    }
    fs::remove(from.root / "outb" / flow);
    return months;
  };
  const std::string to_hub = "00010064.flo", to_kastle = "00010065.flo";
  const std::string on_the_16th = "2026-12-16 12:00:00", on_the_17th = "2026-12-17 12:00:00";

  for (const Board* b : {&kastle, &moat}) {
    auto [out, status] = league(*b, "send", on_the_16th);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(carry(*b, to_hub, hub), std::vector<std::string>{"2026-12"});
  }
  auto [tossed, toss_status] = league(hub, "toss", on_the_16th);
  ASSERT_EQ(toss_status, 0) << tossed;
  ASSERT_EQ(league(hub, "send", on_the_16th).second, 0);
  const fs::path hub_table = hub.records() / "DVS-league.asc";
  const std::string december = file(hub_table);
  for (const char* name : {"Ann Lee", "Cy Fox", "Hal Hub"})
    ASSERT_NE(december.find(name), std::string::npos) << december;

  // The send with the clock ahead: January's table, empty, queued for every member.
  auto [ahead, ahead_status] = league(hub, "send", "2027-01-20 12:00:00");
  ASSERT_EQ(ahead_status, 0) << ahead;
  EXPECT_NE(file(hub_table).find("Month of January"), std::string::npos);
  EXPECT_EQ(file(hub.records() / "DVS-league-last.asc"), december);

  // Clock right again: Kastle's standings grow and come to the hub.
  write(kastle.records() / "DVS-user.dat",
        "12-17-2026\r\n 0 \r\nAnn Lee, 3 , 1 , 3500 \r\nBob Ray, 0 , 1 , 0 \r\n");
  ASSERT_EQ(league(kastle, "send", on_the_17th).second, 0);
  carry(kastle, to_hub, hub);
  auto [status, status_status] = league(hub, "status", on_the_17th);
  EXPECT_EQ(status_status, 0);
  EXPECT_NE(status.find("The table of 2027-01 is of a month later than the clock's, 2026-12, and "
                        "not the month to merge into"),
            std::string::npos)
      << status;
  EXPECT_FALSE(fs::exists(hub.records() / "DVS.LOG"));

  auto [back, back_status] = league(hub, "toss", on_the_17th);
  ASSERT_EQ(back_status, 0) << back;
  EXPECT_TRUE(fs::is_empty(hub.root / "inb")) << back;
  EXPECT_FALSE(fs::exists(hub.root / "bad"));
  const std::vector<std::string> log = dvs::split_lines(file(hub.records() / "DVS.LOG"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].find("DVS League table of 2027-01 is of a month later than the clock's, "
                        "2026-12, and not the month to merge into: back to 2026-12, whose "
                        "standings are taken again Date >12-17-2026 12:00:"),
            0u)
      << log[0];
  const std::string table = file(hub_table);
  EXPECT_NE(table.find("Month of December"), std::string::npos) << table;
  for (const char* row :
       {"  1   Cy Fox                  Moat BBS       1     1       0  100 %       5,000",
        "  2   Ann Lee                 Kastle BBS     4     3       1   75 %       3,500",
        "  3   Hal Hub                 Hub BBS        1     1       0  100 %         800",
        "  4   Bob Ray                 Kastle BBS     1     0       1    0 %           0"})
    EXPECT_NE(table.find(row), std::string::npos) << row << "\n" << table;
  status = league(hub, "status", on_the_17th).first;
  EXPECT_EQ(status.find("a month later than the clock's"), std::string::npos) << status;

  // The member is sent December's table (January's, never carried, was written over) and
  // takes it.
  EXPECT_EQ(carry(hub, to_kastle, kastle), std::vector<std::string>{"2026-12"});
  auto [taken, taken_status] = league(kastle, "toss", on_the_17th);
  ASSERT_EQ(taken_status, 0) << taken;
  EXPECT_EQ(file(kastle.records() / "DVS-league.asc"), table);
}

}  // namespace
