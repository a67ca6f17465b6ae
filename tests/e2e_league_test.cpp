// A league across boards on the real mailer: Debian's binkd for a hub and two members on
// loopback ports, each board with its own records, outbound, inbound and passwords. Games are
// played by the real door on both members; `dvs --league send` queues their standings; the
// members poll the hub, whose binkd runs the toss (its exec line) and queues the table; the
// members poll again and toss it the same way. Then the same mailers carry what must not get
// in: a member claiming to be the other, a wrong checksum, a replay, an unprotected session.
// Built for another machine (an ARM door under its emulator), the hub is this machine's door
// (DVS_HUB_DOOR): the members' packets are written on the one and read on the other, and the
// table goes back the other way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "host/lines.h"
#include "league/packet.h"
#include "records/statistics.h"
#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;

const char* const binkd_path = "/usr/sbin/binkd";

// The hub's door: this machine's own when the tests are of a door built for another.
const char* const hub_door = *DVS_HUB_DOOR ? DVS_HUB_DOOR : DVS_BINARY;

// A child process in a process group of its own, so that it and every session it forks can be
// ended together.
struct Child {
  pid_t pid = -1;
  std::optional<int> status;

  Child(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& output) {
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (chdir(dir.c_str()) != 0) _exit(126);
      int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
  }
  Child(const Child&) = delete;
  ~Child() { stop(); }

  // The exit status, waiting at most `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    eventually(
        [&] {
          int st = 0;
          if (!status && pid > 0 && waitpid(pid, &st, WNOHANG) == pid)
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return status.has_value();
        },
        limit);
    return status;
  }
  // Ends the whole group: politely, then for sure.
  void stop() {
    if (pid <= 0 || status) return;
    kill(-pid, SIGTERM);
    if (!wait_exit(10s)) {
      kill(-pid, SIGKILL);
      wait_exit(10s);
    }
    kill(-pid, SIGKILL);  // sessions it forked and left behind
  }
};

// Free loopback ports, held together while chosen so that no two are the same.
std::vector<int> free_ports(int n) {
  std::vector<int> fds, ports;
  for (int i = 0; i < n; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    fds.push_back(fd);
    ports.push_back(ntohs(addr.sin_port));
  }
  for (int fd : fds) close(fd);
  return ports;
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

struct Board {
  std::string key;      // a folder name: "hub", "kastle", "moat"
  std::string address;  // 21:1/100
  std::string name;     // Hub BBS
  int port = 0;
  fs::path root;
  fs::path records() const { return root / "records"; }
  fs::path config() const { return root / "binkd.cfg"; }
  fs::path log() const { return root / "mailer.out"; }
  const char* door = DVS_BINARY;  // the dvs the board runs
};

// One player's row of a league table: name and board, as DVS-league.asc shows them.
std::string name_and_board(const std::string& name, const std::string& board) {
  std::string row = name;
  row.resize(24, ' ');
  row += board;
  row.resize(34, ' ');
  return row;
}

class LeagueEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A caller's socket the door has closed is noticed by the reads, not by a signal.
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(access(binkd_path, X_OK), 0) << "binkd is missing: scripts/setup installs it";
    char dir_template[] = "/tmp/dvs-league-XXXXXX";
    dir_ = mkdtemp(dir_template);
    std::vector<int> ports = free_ports(4);
    hub_ = {"hub", "21:1/100", "Hub BBS", ports[0], dir_ / "hub", hub_door};
    kastle_ = {"kastle", "21:1/101", "Kastle BBS", ports[1], dir_ / "kastle"};
    moat_ = {"moat", "21:1/102", "Moat BBS", ports[2], dir_ / "moat"};
    // Kastle's machine under an address the hub has no password for.
    stranger_ = {"stranger", "21:1/199", "Stranger", ports[3], dir_ / "stranger"};
    for (Board* b : {&hub_, &kastle_, &moat_, &stranger_}) {
      for (const char* sub : {"records", "outb", "inb", "inb-unprotected", "partial"})
        fs::create_directories(b->root / sub);
    }
    write_mailer(hub_, {{kastle_, "kastle-pw"}, {moat_, "moat-pw"}});
    write_mailer(kastle_, {{hub_, "kastle-pw"}});
    write_mailer(moat_, {{hub_, "moat-pw"}});
    write_mailer(stranger_, {{hub_, "-"}});
    write(hub_.records() / "DVS-league.cfg",
          "address  21:1/100\nboard    Hub BBS\nleague   Dravon Kingdoms\nhub      21:1/100\n"
          "outbound " +
              (hub_.root / "outb").string() + "\ninbound  " + (hub_.root / "inb").string() +
              "\nzone     21\nmember   21:1/101 Kastle BBS\nmember   21:1/102 Moat BBS\n");
    for (Board* b : {&kastle_, &moat_}) {
      write(b->records() / "DVS-league.cfg",
            "address  " + b->address + "\nboard    " + b->name +
                "\nleague   Dravon Kingdoms\nhub      21:1/100\noutbound " +
                (b->root / "outb").string() + "\ninbound  " + (b->root / "inb").string() + "\n");
    }
  }
  void TearDown() override {
    hub_binkd_.reset();
    std::error_code ec;
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_, ec);
    if (HasFailure()) std::cerr << "the boards are left in " << dir_ << "\n";
  }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string text(const fs::path& path) { return read_file(path).value_or(""); }

  // binkd.cfg: its folders, its links with their passwords, and the toss on every packet.
  void write_mailer(const Board& b, const std::vector<std::pair<Board, std::string>>& links) {
    std::string cfg = "domain fidonet " + (b.root / "outb").string() + " 21\n" + "address " +
                      b.address + "@fidonet\nsysname \"" + b.name +
                      "\"\nsysop \"Sysop\"\nlocation \"Test\"\nnodeinfo 115200,TCP,BINKP\n" +
                      "iport " + std::to_string(b.port) + "\noport " + std::to_string(b.port) +
                      "\ninbound " + (b.root / "inb").string() + "\ninbound-nonsecure " +
                      (b.root / "inb-unprotected").string() + "\ntemp-inbound " +
                      (b.root / "partial").string() + "\nlog " + (b.root / "binkd.log").string() +
                      "\nloglevel 5\nconlog 0\npid-file " + (b.root / "binkd.pid").string() +
                      "\ntry 1\nhold 1s\n" + "exec \"" + b.door + " --league toss --records " +
                      b.records().string() + " --from *A0 --protected *P *F\" *.dvl\n";
    for (const auto& [link, password] : links)
      cfg += "node " + link.address + "@fidonet 127.0.0.1:" + std::to_string(link.port) + " " +
             password + "\n";
    write(b.config(), cfg);
  }

  void start_hub() {
    hub_binkd_ = std::make_unique<Child>(
        std::vector<std::string>{binkd_path, "-s", hub_.config().string()}, hub_.root, hub_.log());
    ASSERT_TRUE(eventually([&] { return accepts(hub_.port); }, 30s))
        << "the hub's binkd does not listen:\n"
        << text(hub_.log()) << text(hub_.root / "binkd.log");
  }

  // One call of a member's mailer to the hub, sending what it has queued and taking what the
  // hub has queued for it.
  static size_t count_in_log(const Board& b, const std::string& what) {
    std::string log = text(b.root / "binkd.log");
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }

  // Every session of the hub's mailer has ended, with the tosses it ran at its end.
  void wait_for_hub_sessions() {
    ASSERT_TRUE(eventually(
        [&] { return count_in_log(hub_, "started server #") == count_in_log(hub_, "] rc("); }, 60s))
        << "a session of the hub did not end\n"
        << text(hub_.root / "binkd.log");
  }

  // One call of a member's mailer to the hub, sending what it has queued and taking what the
  // hub has queued for it; then the tosses it started at both ends have run.
  void poll_hub(const Board& b) {
    auto sessions = [&] { return count_in_log(b, "done (to 21:1/100@fidonet, OK"); };
    const size_t before = sessions();
    Child poll({binkd_path, "-p", "-P", "21:1/100@fidonet", b.config().string()}, b.root, b.log());
    ASSERT_EQ(poll.wait_exit(90s), 0) << b.key << "'s poll of the hub did not end well:\n"
                                      << text(b.log()) << text(b.root / "binkd.log");
    ASSERT_EQ(sessions(), before + 1)
        << b.key << "'s session with the hub failed:\n"
        << text(b.root / "binkd.log") << text(hub_.root / "binkd.log");
    // A toss the member's own mailer ran ended before it did.
    EXPECT_EQ(count_in_log(b, "] Running "), count_in_log(b, "] rc="));
    wait_for_hub_sessions();
  }

  // `dvs --league COMMAND` on a board; its exit status.
  int league(const Board& b, const std::string& command) {
    Child dvs({b.door, "--league", command, "--records", b.records().string()}, b.root,
              b.root / "dvs.out");
    std::optional<int> status = dvs.wait_exit(60s);
    EXPECT_TRUE(status) << "dvs --league " << command << " on " << b.key << " did not end";
    return status.value_or(-1);
  }

  // One visit of the real door on a member, the caller on a socket as a board hands him over.
  // `win` buys assassins at the trading post and sends them until the game ends (with these
  // seeds King Computer falls); otherwise every game is quit. Each game but the last is
  // followed by another.
  void visit(const Board& b, const std::string& first, const std::string& last, bool win, int games,
             const std::string& seed) {
    write(b.records() / "DORINFO1.DEF",
          dorinfo_text("COM1", "38400 BAUD,N,8,1", first, last, "1", "30"));
    Caller caller(b.records(), Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"}, seed);
    ASSERT_TRUE(caller.started());
    int played = 0, prompts = 0;
    bool bought = false, infiltrating = false;
    auto deadline = std::chrono::steady_clock::now() + 180s;
    while (!caller.exited() && std::chrono::steady_clock::now() < deadline) {
      while (caller.pump(150)) {
      }
      std::string shown = without_ansi(caller.received_since_mark());
      shown.erase(shown.find_last_not_of(' ') + 1);
      auto waits_at = [&](const std::string& q) {
        return shown.size() >= q.size() && shown.compare(shown.size() - q.size(), q.size(), q) == 0;
      };
      auto tail = shown.substr(shown.size() > 200 ? shown.size() - 200 : 0);
      std::string keys;
      if (waits_at("*[ Press any Key ]*")) {
        keys = " ";
      } else if (waits_at("ANSI sound effects? [Y/N] -=>")) {
        keys = "n";
      } else if (waits_at("King or a [Q] Queen? -=>")) {
        keys = "k";
      } else if (waits_at("known by sire? -=>")) {
        keys = "\r";
      } else if (waits_at("Is this OK? [y/N] -=>")) {
        keys = "y";
      } else if (waits_at("for Help -=>")) {
        keys = !win ? "q" : ++prompts == 1 ? "t" : "a";
        infiltrating = keys == "a";
      } else if (waits_at("Are you SURE? -=>")) {
        keys = "y";
      } else if (waits_at("(M = MAX) -=>")) {
        keys = "m\r";
      } else if (waits_at("-=>") && tail.find("Total Gold:") != std::string::npos) {
        keys = bought ? "l" : "a";
        bought = true;
      } else if (waits_at("Play again? [Y/N] -=>")) {
        keys = ++played < games ? "y" : "n";
        infiltrating = false;
      } else if (infiltrating) {
        // The door waits a second at every guard the assassin meets, unless a key is pressed:
        // the key is taken by that wait, whatever comes of the guard.
        keys = " ";
      } else {
        continue;
      }
      caller.mark();
      caller.send(keys);
    }
    EXPECT_EQ(caller.exit_status(10s), 0) << without_ansi(caller.received()).substr(0, 4000);
    EXPECT_EQ(played, games) << first << " on " << b.key;
  }

  // The player rows of a league table, from its first section: name and board of each.
  static std::vector<std::string> players_of(const std::string& table) {
    std::vector<std::string> rows;
    std::vector<std::string> lines = dvs::split_lines(table);
    for (size_t i = 5; i < lines.size() && lines[i][0] != '-'; ++i)
      rows.push_back(lines[i].substr(6, 34));
    return rows;
  }

  // Every member's players as their own statistics hold them, ranked as the league ranks
  // them: by score, then fewer losses, then the boards in address order.
  std::vector<std::string> expected_ranking() {
    struct Row {
      std::string name, board;
      double score, losses;
    };
    std::vector<Row> rows;
    for (const Board* b : {&kastle_, &moat_}) {
      dvs::UserStats stats = dvs::parse_user_stats(text(b->records() / "DVS-user.dat"));
      for (const dvs::PlayerRecord& r : stats.records)
        rows.push_back(Row{r.name, b->name, r.score, r.losses});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return dvs::ranks_above(a.score, a.losses, b.score, b.losses);
    });
    std::vector<std::string> names;
    for (const Row& r : rows) names.push_back(name_and_board(r.name, r.board));
    return names;
  }

  // A packet sent from `from`'s outbound as its own mailer sends files.
  void queue_by_hand(const Board& from, const std::string& name, const std::string& bytes) {
    fs::path path = from.root / "outb" / name;
    write(path, bytes);
    std::ofstream(from.root / "outb" / "00010064.flo", std::ios::app)
        << "^" << path.string() << "\n";
  }

  size_t log_lines(const Board& b) {
    return dvs::split_lines(text(b.records() / "DVS.LOG")).size();
  }

  fs::path dir_;
  Board hub_, kastle_, moat_, stranger_;
  std::unique_ptr<Child> hub_binkd_;
};

TEST_F(LeagueEndToEnd, StandingsTravelByTheMailerAndWhatIsFalseStaysOut) {
  // Games on both members, by the real door; the two boards' callers at the same time.
  std::thread moat_callers([&] {
    visit(moat_, "cy", "fox", true, 1, "3");
    visit(moat_, "di", "oak", false, 2, "7");
  });
  visit(kastle_, "ann", "lee", true, 1, "2");
  visit(kastle_, "bob", "ray", false, 1, "7");
  moat_callers.join();
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> ranking = expected_ranking();
  ASSERT_EQ(ranking.size(), 4u);

  ASSERT_EQ(league(kastle_, "send"), 0) << text(kastle_.root / "dvs.out");
  ASSERT_EQ(league(moat_, "send"), 0) << text(moat_.root / "dvs.out");
  // Kept for the replay further on: the mailer deletes what it has sent.
  std::string kastle_packet;
  for (const auto& e : fs::directory_iterator(kastle_.root / "outb"))
    if (e.path().extension() == ".dvl") kastle_packet = text(e.path());
  ASSERT_NE(kastle_packet.find("kind standings"), std::string::npos);

  start_hub();
  ASSERT_FALSE(HasFailure());
  const fs::path hub_table = hub_.records() / "DVS-league.asc";
  poll_hub(kastle_);
  ASSERT_TRUE(eventually([&] { return players_of(text(hub_table)).size() == 2; }, 60s))
      << text(hub_table) << text(hub_.root / "binkd.log");
  poll_hub(moat_);
  ASSERT_TRUE(eventually([&] { return players_of(text(hub_table)) == ranking; }, 60s))
      << text(hub_table) << text(hub_.root / "binkd.log");
  // The second round brings each member the table with both members' players.
  for (const Board* b : {&kastle_, &moat_}) {
    poll_hub(*b);
    const fs::path table = b->records() / "DVS-league.asc";
    EXPECT_TRUE(eventually([&] { return players_of(text(table)) == ranking; }, 60s))
        << b->key << ":\n"
        << text(table) << text(b->root / "binkd.log") << text(b->root / "mailer.out");
  }
  const std::string table = text(hub_table);
  for (const Board* b : {&kastle_, &moat_})
    EXPECT_EQ(text(b->records() / "DVS-league.asc"), table) << b->key;
  EXPECT_NE(table.find("Kastle BBS"), std::string::npos);
  EXPECT_EQ(league(hub_, "status"), 0);
  EXPECT_NE(
      text(hub_.root / "dvs.out").find("  21:1/102    Moat BBS                last heard from"),
      std::string::npos)
      << text(hub_.root / "dvs.out");
  EXPECT_EQ(log_lines(hub_), 0u) << text(hub_.records() / "DVS.LOG");

  // What must not get in, each carried by the same mailers, each refused, logged and kept in
  // bad/ beside the hub's inbound; the table stays as it is.
  const std::string hub_state = text(hub_.records() / "DVS-league.dat");
  dvs::PacketRead original = dvs::read_packet(kastle_packet);
  ASSERT_TRUE(original.ok) << original.error;
  dvs::Packet forged = original.packet;
  forged.from = dvs::FtnAddress{21, 1, 102};
  forged.serial = 1000;
  for (dvs::LeaguePlayer& p : forged.players) {
    p.board = forged.from;
    p.score = 99999999;
  }
  dvs::Packet raised = original.packet;
  raised.serial = 1001;
  raised.players[0].score += 1000000;
  std::string corrupt = dvs::packet_text(raised);
  corrupt.replace(corrupt.find("1001"), 4, "1002");
  dvs::Packet unprotected = raised;
  unprotected.serial = 1003;
  // Kastle's first packet with a row changed, under its serial, which the hub has taken.
  dvs::Packet replayed = original.packet;
  replayed.players[0].score += 1;

  const struct {
    const char* what;
    const Board* by;
    std::string name;
    std::string bytes;
    const char* why;
  } falsehoods[] = {
      {"Kastle claiming to be Moat", &kastle_, "forged.dvl", dvs::packet_text(forged),
       "from 21:1/101 (it claims 21:1/102): it claims to be from 21:1/102 but the mailer's "
       "session was with 21:1/101"},
      {"a wrong checksum", &kastle_, "corrupt.dvl", corrupt, "from 21:1/101: wrong checksum"},
      {"a replay", &kastle_, "replay.dvl", dvs::packet_text(replayed),
       "from 21:1/101: serial 1 is not above 1, the last taken from 21:1/101"},
      {"an unprotected session", &stranger_, "unprotected.dvl", dvs::packet_text(unprotected),
       "from 21:1/199: the mailer's session was not password-protected"},
  };
  // Only the secure inbound's packets go to bad/: binkd's other inbound keeps its own.
  auto kept_in = [&](const std::string& name) {
    return name == "unprotected.dvl" ? hub_.root / "inb-unprotected" / name
                                     : hub_.root / "bad" / name;
  };
  size_t logged = 0;
  for (const auto& f : falsehoods) {
    SCOPED_TRACE(f.what);
    queue_by_hand(*f.by, f.name, f.bytes);
    poll_hub(*f.by);
    ++logged;
    ASSERT_TRUE(eventually([&] { return log_lines(hub_) == logged; }, 60s))
        << text(hub_.root / "binkd.log");
    std::string line = dvs::split_lines(text(hub_.records() / "DVS.LOG")).back();
    EXPECT_EQ(line.find("DVS League refused " + f.name + " " + f.why), 0u) << line;
    EXPECT_EQ(text(kept_in(f.name)), f.bytes);
    EXPECT_EQ(text(hub_table), table);
    EXPECT_EQ(text(hub_.records() / "DVS-league.dat"), hub_state);
  }
  // The very packet the hub took, sent again (a session that broke before the mailer knew it
  // was sent): removed with one line, nothing refused, nothing changed.
  queue_by_hand(kastle_, "again.dvl", kastle_packet);
  poll_hub(kastle_);
  ++logged;
  ASSERT_TRUE(eventually([&] { return log_lines(hub_) == logged; }, 60s))
      << text(hub_.root / "binkd.log");
  std::string line = dvs::split_lines(text(hub_.records() / "DVS.LOG")).back();
  EXPECT_EQ(line.find("DVS League already taken again.dvl from 21:1/101 (serial 1); removed"), 0u)
      << line;
  EXPECT_FALSE(fs::exists(hub_.root / "inb" / "again.dvl"));
  EXPECT_FALSE(fs::exists(hub_.root / "bad" / "again.dvl"));
  EXPECT_EQ(text(hub_table), table);
  EXPECT_EQ(text(hub_.records() / "DVS-league.dat"), hub_state);
  // Nothing new went out to the members either.
  for (const auto& e : fs::directory_iterator(hub_.root / "outb"))
    EXPECT_NE(e.path().extension(), ".dvl") << e.path();
}

}  // namespace
