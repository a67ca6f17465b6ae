// The real `dvs --league` on real folders, without a mailer: files named to the toss that are
// no packets of the inbound, a toss stopped after it took its packets, and sends killed at any
// moment, with the hub's flow file read after each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "host/lines.h"
#include "league/packet.h"
#include "tests/door_in_tmux.h"

extern char** environ;

namespace {

using namespace dvs::e2e;

class LeagueFilesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-league-files-XXXXXX";
    dir_ = mkdtemp(dir_template);
    for (const char* sub : {"records", "outb", "inb", "elsewhere"})
      fs::create_directory(dir_ / sub);
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }

  void be(bool hub) {
    std::string cfg = std::string("address  ") + (hub ? "21:1/100" : "21:1/101") + "\nboard    " +
                      (hub ? "Hub BBS" : "Kastle BBS") +
                      "\nleague   Dravon Kingdoms\nhub      21:1/100\noutbound " +
                      (dir_ / "outb").string() + "\ninbound  " + (dir_ / "inb").string() +
                      "\nzone     21\n";
    if (hub) cfg += "member   21:1/101 Kastle BBS\nmember   21:1/102 Moat BBS\n";
    write(dir_ / "records" / "DVS-league.cfg", cfg);
  }
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string text(const fs::path& path) { return read_file(path).value_or(""); }
  fs::path records() const { return dir_ / "records"; }

  // `dvs --league ARGS` in the records folder; what it said on stdout and stderr, and its status.
  std::pair<std::string, int> league(const std::string& args) {
    return shell(std::string(DVS_BINARY) + " --league " + args + " --records '" +
                 records().string() + "' 2>&1");
  }

  // A member's standings for the hub, as its send writes them.
  static std::string standings(int node, uint64_t serial, const std::string& name) {
    dvs::Packet p;
    p.kind = dvs::PacketKind::standings;
    p.league = "Dravon Kingdoms";
    p.from = {21, 1, node};
    p.to = {21, 1, 100};
    p.board = "Kastle BBS";
    p.month = dvs::month_text(today());
    p.serial = serial;
    p.players = {dvs::LeaguePlayer{p.from, name, 2, 1, 3000}};
    return dvs::packet_text(p);
  }
  static dvs::Date today() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return dvs::Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(LeagueFilesEndToEnd, OnlyPacketsOfTheInboundAreEverMovedToBad) {
  be(true);
  const std::string stats = "12-16-2026\r\n 0 \r\nAnn Lee, 2 , 1 , 3000 \r\n";
  write(records() / "DVS-user.dat", stats);
  write(dir_ / "elsewhere" / "x.dvl", standings(101, 1, "Ann Lee"));
  write(dir_ / "inb" / "notes.txt", "the sysop's notes");
  const struct {
    std::string file;
    std::string protection;
    const char* why;
  } cases[] = {
      {(records() / "DVS-user.dat").string(), "", "not named as a league packet (*.dvl)"},
      {(records() / "DVS-user.dat").string(), "--protected 0 ",
       "not named as a league packet (*.dvl)"},
      {(records() / "DVS-user.dat").string(), "--protected 1 ",
       "not named as a league packet (*.dvl)"},
      {(dir_ / "elsewhere" / "x.dvl").string(), "", "not in the secure inbound"},
      {(dir_ / "elsewhere" / "x.dvl").string(), "--protected 0 ",
       "the mailer's session was not password-protected"},
      {(dir_ / "inb" / "notes.txt").string(), "--protected 1 ",
       "not named as a league packet (*.dvl)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protection + c.file);
    const std::string before = text(c.file);
    auto [said, status] = league("toss " + c.protection + "'" + c.file + "'");
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find(c.why), std::string::npos) << said;
    EXPECT_NE(said.find("left where it lies, " + c.file), std::string::npos) << said;
    EXPECT_EQ(text(c.file), before);
    EXPECT_FALSE(fs::exists(dir_ / "bad"));
  }
  EXPECT_EQ(text(records() / "DVS-user.dat"), stats);
  // A name that is not there: said, status 1, nothing made.
  auto [said, status] = league("toss '" + (dir_ / "inb" / "gone.dvl").string() + "'");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, "dvs: " + (dir_ / "inb" / "gone.dvl").string() + ": no such file\n");
  EXPECT_FALSE(fs::exists(records() / "DVS-league.dat"));
}

// The state a toss killed between writing the state and removing its packets leaves: the
// packet taken and still in the inbound. The next toss removes it with one line, status 0.
TEST_F(LeagueFilesEndToEnd, APacketATossTookBeforeItWasStoppedIsRemovedQuietly) {
  be(true);
  const std::string bytes = standings(101, 7, "Ann Lee");
  write(dir_ / "inb" / "dvs-21-1-101-7.dvl", bytes);
  auto [first, first_status] = league("toss");
  ASSERT_EQ(first_status, 0) << first;
  const std::string state = text(records() / "DVS-league.dat");
  const std::string table = text(records() / "DVS-league.asc");
  ASSERT_FALSE(fs::exists(dir_ / "inb" / "dvs-21-1-101-7.dvl"));
  write(dir_ / "inb" / "dvs-21-1-101-7.dvl", bytes);

  auto [said, status] = league("toss");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("already taken dvs-21-1-101-7.dvl from 21:1/101 (serial 7); removed"),
            std::string::npos)
      << said;
  EXPECT_TRUE(names_in(dir_ / "inb").empty());
  EXPECT_FALSE(fs::exists(dir_ / "bad"));
  EXPECT_EQ(text(records() / "DVS-league.dat"), state);
  EXPECT_EQ(text(records() / "DVS-league.asc"), table);
  std::vector<std::string> log = dvs::split_lines(text(records() / "DVS.LOG"));
  ASSERT_EQ(log.size(), 1u) << text(records() / "DVS.LOG");
  EXPECT_EQ(log[0].find("DVS League already taken dvs-21-1-101-7.dvl"), 0u) << log[0];

  // The same serial with other bytes is a replay, refused as ever.
  write(dir_ / "inb" / "dvs-21-1-101-7.dvl", standings(101, 7, "Ann Leigh"));
  auto [replay, replay_status] = league("toss");
  EXPECT_EQ(replay_status, 1);
  EXPECT_NE(replay.find("serial 7 is not above 7"), std::string::npos) << replay;
  EXPECT_TRUE(fs::exists(dir_ / "bad" / "dvs-21-1-101-7.dvl"));
}

// Sends killed at every moment they may be: after each, the hub's flow file lists at most one
// packet of this board; the next send that is not killed leaves exactly one, the newest, and
// it reads.
TEST_F(LeagueFilesEndToEnd, KilledSendsLeaveAtMostOnePacketListedForTheHub) {
  be(false);
  write(records() / "DVS-user.dat", "12-16-2026\r\n 0 \r\nAnn Lee, 2 , 1 , 3000 \r\n");
  const fs::path flow = dir_ / "outb" / "00010064.flo";
  write(flow, "^" + (dir_ / "outb" / "netmail.pkt").string() + "\n");  // the mailer's own
  auto listed = [&] {
    std::vector<std::string> ours;
    for (const std::string& line : dvs::split_lines(text(flow)))
      if (line.find("/dvs-21-1-101-") != std::string::npos) ours.push_back(line.substr(1));
    return ours;
  };
  std::mt19937 draw(20261216);
  const std::string dvs = DVS_BINARY;
  const std::string records_folder = records().string();
  for (int round = 0; round < 51; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<char*> argv;
    std::vector<std::string> args = {dvs, "--league", "send", "--records", records_folder};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Killed anywhere from before it starts to after it has ended: where does not matter.
    usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(draw));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The busy flag a killed send left is taken over by the next.
    EXPECT_LE(listed().size(), 1u) << text(flow);
  }
  auto [said, status] = league("send");
  ASSERT_EQ(status, 0) << said;
  std::vector<std::string> ours = listed();
  ASSERT_EQ(ours.size(), 1u) << text(flow);
  dvs::PacketRead read = dvs::read_packet(text(ours[0]));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_NE(said.find("as " + ours[0]), std::string::npos) << said;
  EXPECT_EQ(text(flow).find("^" + (dir_ / "outb" / "netmail.pkt").string() + "\n"), 0u);
  // No packet of this board lies in the outbound but the one listed.
  size_t packets = 0;
  for (const std::string& name : names_in(dir_ / "outb"))
    if (name.find(".dvl") != std::string::npos) ++packets;
  EXPECT_EQ(packets, 1u);
}

}  // namespace
