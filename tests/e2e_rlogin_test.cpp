// The door server end to end: systemd's socket listener (systemd-socket-activate in inetd mode)
// runs the service unit's command line, `dvs --rlogin --records DIR`, for each connection, as
// the dvs-rlogin socket does. Callers come from Debian's rlogin under tmux, from the npm rlogin
// client that boards' door-server modules use, and on bare sockets for what no client sends.
// Every visit is recorded with the caller's board; every refusal is a NUL and one line, one line
// in DVS.LOG and no record touched; a node is given back however its door ends.
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "tests/rlogin_peer.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;

// Boards on the loopback: PEER and FAR send tagged callers (FAR as a network), SYNC sends
// Synchronet's untagged form with a password. 127.0.0.2 is no board's.
const char* const server_cfg =
    "# boards that send callers here\n"
    "board PEER 127.0.0.1 minutes 30 name Peer Board\n"
    "board FAR 127.0.0.0/31 name Far Hills\n"
    "board SYNC 127.0.0.3 password s3cret-word name Sync Point\n"
    "nodes 3\n";

class RloginEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("systemd-socket-activate"))
      GTEST_SKIP() << "systemd-socket-activate is not installed (scripts/setup installs it)";
    // A caller writing to a door that has gone gets EPIPE, not the signal.
    old_sigpipe_ = signal(SIGPIPE, SIG_IGN);
    char dir_template[] = "/tmp/dvs-rlogin-XXXXXX";
    dir_ = mkdtemp(dir_template);
    records_ = dir_ / "records";
    fs::create_directory(records_);
  }
  void TearDown() override {
    listener_.reset();
    if (old_sigpipe_ != SIG_ERR) signal(SIGPIPE, old_sigpipe_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // The listener on a port of its own, running the unit's command line.
  void listen(const char* cfg = server_cfg) {
    if (cfg) std::ofstream(records_ / "DVS-server.cfg") << cfg;
    std::vector<std::string> command = unit_command(records_);
    ASSERT_GE(command.size(), 2u) << "no ExecStart in the configured dvs-rlogin@.service";
    EXPECT_NE(std::find(command.begin(), command.end(), "--rlogin"), command.end());
    listener_ = std::make_unique<Listener>(command, dir_);
    ASSERT_TRUE(listener_->listening()) << listener_->messages();
  }
  int port() const { return listener_->port(); }

  std::string file(const std::string& name) const {
    return read_file(records_ / name).value_or("");
  }
  size_t log_lines() const {
    std::string log = file("DVS.LOG");
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  // Every file of the records folder but the log, with what it holds.
  std::map<std::string, std::string> records() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::directory_iterator(records_))
      if (entry.is_regular_file() && entry.path().filename() != "DVS.LOG")
        all[entry.path().filename().string()] = read_file(entry.path()).value_or("");
    return all;
  }
  // The lines of DVS-user.dat that hold `name`.
  std::vector<std::string> player_lines(const std::string& name) const {
    std::vector<std::string> found;
    std::stringstream s(file("DVS-user.dat"));
    for (std::string line; std::getline(s, line);)
      if (line.find(name) != std::string::npos) found.push_back(line);
    return found;
  }
  // Waits until no door runs for any caller.
  bool no_door_left() {
    return eventually([&] { return listener_->doors().empty(); }, 30s);
  }
  // `dvs --watch` as the sysop runs it: the listing's row of each door, by process id.
  std::map<pid_t, std::string> watch_listing() {
    std::string listing =
        run_command("XDG_RUNTIME_DIR='" + dir_.string() + "' '" + DVS_BINARY + "' --watch 2>&1");
    std::map<pid_t, std::string> rows;
    std::stringstream s(listing);
    for (std::string line; std::getline(s, line);) {
      pid_t pid = std::atoi(line.c_str());
      if (pid > 0) rows[pid] = line;
    }
    return rows;
  }
  // The NODE column of a listing row (the second word).
  static std::string node_of(const std::string& row) {
    char id[32] = "", node[32] = "";
    std::sscanf(row.c_str(), "%31s %31s", id, node);
    return node;
  }
  // The door that has just started for the newest caller: the one not in `before`.
  pid_t new_door(const std::vector<pid_t>& before) {
    pid_t found = -1;
    eventually([&] {
      for (pid_t pid : listener_->doors())
        if (std::find(before.begin(), before.end(), pid) == before.end()) found = pid;
      return found > 0;
    });
    return found;
  }

  // A refusal as every one is sent: the NUL, one line of reason, the connection closed.
  static ::testing::AssertionResult refused(Peer& caller) {
    if (!caller.until_closed(40s))
      return ::testing::AssertionFailure() << "still open after: " << caller.received();
    const std::string& got = caller.received();
    if (got.empty() || got[0] != '\0')
      return ::testing::AssertionFailure() << "no NUL first: " << got;
    std::string line = got.substr(1);
    size_t end = line.find('\n');
    if (end == std::string::npos || end + 1 != line.size() || end < 5)
      return ::testing::AssertionFailure() << "not one line of reason: " << line;
    return ::testing::AssertionSuccess() << line;
  }

  fs::path dir_, records_;
  std::unique_ptr<Listener> listener_;
  sighandler_t old_sigpipe_ = SIG_ERR;
};

// The npm client's two forms of terminal type: `xtrn=dvs/115200` and ENiGMA's bare `/`. Ann of
// two boards is two players; each visit ends by its own board's name.
TEST_F(RloginEndToEnd, NpmClientCallersFromTwoBoardsAreRecordedApart) {
  if (!have_npm_rlogin())
    GTEST_SKIP() << "node or the npm rlogin client is missing (scripts/setup)";
  listen();
  const struct {
    const char* server_user;
    const char* terminal_type;
    const char* speed;
    const char* board_name;
  } visits[] = {{"[PEER]Ann Lee", "xtrn=dvs", "115200", "Peer Board"},
                {"[FAR]Ann Lee", "", "", "Far Hills"}};
  for (const auto& v : visits) {
    SCOPED_TRACE(v.server_user);
    NpmCaller ann(port(), "ann", v.server_user, v.terminal_type, v.speed);
    ASSERT_TRUE(ann.until_text("Welcome to Dravons and Slingards Ann!")) << ann.received();
    ASSERT_TRUE(ann.until_text("*[ Press any Key ]*")) << ann.since_mark();
    // A window-size message at a key wait is taken out: no key, nothing said.
    ann.mark();
    ann.send_window_size();
    ann.pump(1500);
    EXPECT_EQ(ann.since_mark(), "");
    ASSERT_TRUE(play_as_ann(ann, true)) << ann.since_mark();
    EXPECT_NE(without_ansi(ann.received()).find(std::string("Returning to ") + v.board_name),
              std::string::npos)
        << without_ansi(ann.received());
    EXPECT_TRUE(no_door_left());
  }
  // Two players named Ann Lee, each with her board, one game quit each.
  std::vector<std::string> anns = player_lines("Ann Lee");
  ASSERT_EQ(anns.size(), 2u) << file("DVS-user.dat");
  EXPECT_NE(anns[0], anns[1]);
  EXPECT_EQ(std::count_if(anns.begin(), anns.end(),
                          [](const std::string& l) { return l.find("PEER") != std::string::npos; }),
            1)
      << file("DVS-user.dat");
  EXPECT_EQ(std::count_if(anns.begin(), anns.end(),
                          [](const std::string& l) { return l.find("FAR") != std::string::npos; }),
            1)
      << file("DVS-user.dat");
  for (const std::string& line : anns)
    EXPECT_NE(line.find(", 0 , 1 , 0"), std::string::npos) << line;
  std::string best = file("DVS-best.asc");
  EXPECT_NE(best.find("PEER"), std::string::npos) << best;
  EXPECT_NE(best.find("FAR"), std::string::npos) << best;
}

// Debian's rlogin on a terminal: the caller types, the door plays on the connection.
TEST_F(RloginEndToEnd, DebianRloginCallerPlaysAGameOnATerminal) {
  if (!have_tmux() || !have_tool("rlogin"))
    GTEST_SKIP() << "tmux or rlogin (rsh-redone-client) is not installed (scripts/setup)";
  listen();
  std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g remain-on-exit on\n";
  auto tmux = [&](const std::string& args) {
    return run_command("env -u TMUX tmux -S '" + (dir_ / "tmux.sock").string() + "' -f '" +
                       (dir_ / "tmux.conf").string() + "' " + args + " 2>/dev/null");
  };
  tmux("new-session -d -x 80 -y 25 -s caller \"rlogin -l '[PEER]Ann Lee' -p " +
       std::to_string(port()) + " 127.0.0.1\"");
  auto screen = [&] { return tmux("capture-pane -p -J -S - -t caller"); };
  ASSERT_TRUE(eventually(
      [&] { return screen().find("Welcome to Dravons and Slingards Ann!") != std::string::npos; },
      30s))
      << screen() << listener_->messages();
  // Each question as it shows on the last line written, answered with tmux's keys.
  const std::pair<const char*, const char*> answers[] = {
      {"*[ Press any Key ]*", "Space"},
      {"ANSI sound effects? [Y/N] -=>", "n"},
      {"Art thou a [K] King or a [Q] Queen? -=>", "q"},
      {"What name shall you be known by M'Lady? -=>", "Enter"},
      {"Is this OK? [y/N] -=>", "y"},
      {"for Help -=>", "q"},
      {"Are you SURE? -=>", "y"},
      {"Play again? [Y/N] -=>", "n"}};
  auto deadline = std::chrono::steady_clock::now() + 120s;
  size_t answered = 0;
  while (std::chrono::steady_clock::now() < deadline &&
         screen().find("Returning to Peer Board") == std::string::npos) {
    std::string shown = tmux("capture-pane -p -t caller");
    std::string last;
    std::stringstream rows(shown);
    for (std::string row; std::getline(rows, row);)
      if (row.find_first_not_of(' ') != std::string::npos) last = row;
    bool sent = false;
    for (const auto& [question, keys] : answers) {
      if (last.find(question) == std::string::npos) continue;
      tmux(std::string("send-keys -t caller ") + keys);
      ++answered;
      sent = true;
      eventually([&] { return tmux("capture-pane -p -t caller") != shown; });
      break;
    }
    if (!sent) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(screen().find("Returning to Peer Board"), std::string::npos) << screen();
  EXPECT_GE(answered, 8u);
  EXPECT_NE(screen().find("Queen Ann"), std::string::npos) << screen();
  EXPECT_TRUE(no_door_left());
  std::vector<std::string> anns = player_lines("Ann Lee");
  ASSERT_EQ(anns.size(), 1u) << file("DVS-user.dat");
  EXPECT_NE(anns[0].find("PEER"), std::string::npos) << anns[0];
  EXPECT_NE(anns[0].find(", 0 , 1 , 0"), std::string::npos) << anns[0];
  tmux("kill-server");
}

// With no DVS-server.cfg a board on this machine sends its callers at once, as LOCAL; one who
// hangs up at the command prompt has quit his game, and his door and node are gone.
TEST_F(RloginEndToEnd, AHangUpIsRecordedAsAQuitAndTheNodeGivenBack) {
  if (!have_npm_rlogin())
    GTEST_SKIP() << "node or the npm rlogin client is missing (scripts/setup)";
  listen(nullptr);
  {
    NpmCaller ann(port(), "", "Ann Lee", "ansi-bbs", "115200");
    ASSERT_TRUE(ann.until_text("Welcome to Dravons and Slingards Ann!")) << ann.received();
    ASSERT_TRUE(play_as_ann(ann, false)) << ann.since_mark();
    ASSERT_EQ(listener_->doors().size(), 1u);
    ann.hang_up();
  }
  EXPECT_TRUE(no_door_left());
  std::vector<std::string> anns = player_lines("Ann Lee");
  ASSERT_EQ(anns.size(), 1u) << file("DVS-user.dat");
  EXPECT_NE(anns[0].find("LOCAL"), std::string::npos) << anns[0];
  EXPECT_NE(anns[0].find(", 0 , 1 , 0"), std::string::npos) << anns[0];
  EXPECT_NE(file("DVS-best.asc").find("Ann Lee"), std::string::npos) << file("DVS-best.asc");

  // The node is free for the next caller: node 1 again.
  RawCaller bob(port());
  bob.send(RawCaller::startup("bob", "Bob Ray"));
  ASSERT_TRUE(bob.until_text("*[ Press any Key ]*")) << bob.received();
  auto rows = watch_listing();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(node_of(rows.begin()->second), "1") << rows.begin()->second;
}

// The sysop's `dvs --watch` lists each caller with his node; F5 from a watcher ends one visit
// and gives its node back, and the other caller goes on.
TEST_F(RloginEndToEnd, TheWatchListsTheNodesAndF5EndsAVisit) {
  listen();
  std::vector<pid_t> before = listener_->doors();
  RawCaller ann(port());
  ann.send(RawCaller::startup("ann", "[PEER]Ann Lee"));
  ASSERT_TRUE(ann.until_text("*[ Press any Key ]*")) << ann.received();
  pid_t ann_door = new_door(before);
  before = listener_->doors();
  RawCaller bob(port());
  bob.send(RawCaller::startup("bob", "[FAR]Bob Ray", "ansi/38400"));
  ASSERT_TRUE(bob.until_text("*[ Press any Key ]*")) << bob.received();
  pid_t bob_door = new_door(before);
  ASSERT_GT(ann_door, 0);
  ASSERT_GT(bob_door, 0);

  std::map<pid_t, std::string> rows;
  ASSERT_TRUE(eventually([&] {
    rows = watch_listing();
    return rows.count(ann_door) && rows.count(bob_door);
  })) << run_command("XDG_RUNTIME_DIR='" + dir_.string() + "' '" + DVS_BINARY + "' --watch 2>&1");
  EXPECT_EQ(node_of(rows[ann_door]), "1") << rows[ann_door];
  EXPECT_EQ(node_of(rows[bob_door]), "2") << rows[bob_door];
  EXPECT_NE(rows[ann_door].find("Ann Lee"), std::string::npos) << rows[ann_door];
  EXPECT_NE(rows[bob_door].find("Bob Ray"), std::string::npos) << rows[bob_door];

  // F5 from a watcher on Ann's door.
  fs::path socket = dir_ / "dvs" / (std::to_string(ann_door) + ".sock");
  int watcher = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(watcher, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << socket;
  ASSERT_EQ(send(watcher, "WATCH\n", 6, MSG_NOSIGNAL), 6);
  std::string seen;
  ASSERT_TRUE(eventually([&] {
    char buf[4096];
    pollfd p{watcher, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      ssize_t n = recv(watcher, buf, sizeof buf, 0);
      if (n <= 0) return true;
      seen.append(buf, static_cast<size_t>(n));
    }
    return seen.find("Press any Key") != std::string::npos;
  })) << seen;
  ASSERT_EQ(seen.rfind("OK\n", 0), 0u) << seen;
  ASSERT_EQ(send(watcher, "\x1b[15~", 5, MSG_NOSIGNAL), 5);
  EXPECT_TRUE(ann.until_closed()) << "F5 did not end Ann's visit";
  EXPECT_TRUE(eventually([&] {
    auto doors = listener_->doors();
    return std::find(doors.begin(), doors.end(), ann_door) == doors.end();
  }));
  close(watcher);
  EXPECT_FALSE(fs::exists(socket));
  // Bob plays on; the next caller takes the lowest free node, Ann's.
  bob.mark();
  bob.send(" ");
  EXPECT_TRUE(bob.until_text("ANSI sound effects?")) << bob.since_mark();
  before = listener_->doors();
  RawCaller cy(port());
  cy.send(RawCaller::startup("cy", "[PEER]Cy Young"));
  ASSERT_TRUE(cy.until_text("*[ Press any Key ]*")) << cy.received();
  pid_t cy_door = new_door(before);
  rows = watch_listing();
  EXPECT_EQ(node_of(rows[cy_door]), "1") << rows[cy_door];
}

// Every way a start-up can fail, and the ways boards' clients send one that must be taken.
TEST_F(RloginEndToEnd, RefusalsAreOneLineInTheLogAndTouchNoRecord) {
  listen();
  // A first visit, so there are records to keep.
  {
    RawCaller ann(port());
    ann.send(RawCaller::startup("ann", "[PEER]Ann Lee"));
    ASSERT_TRUE(play_as_ann(ann, true)) << ann.since_mark();
  }
  ASSERT_TRUE(no_door_left());
  const auto kept = records();
  ASSERT_TRUE(kept.count("DVS-user.dat")) << "the first visit was not recorded";

  const std::string long_field(200, 'a');
  struct Case {
    const char* what;
    const char* from;
    std::string bytes;
    double over_seconds;  // sent a byte at a time over this many seconds; 0: at once
    bool then_close;      // the caller closes at once after sending
  };
  const Case cases[] = {
      {"garbage", "127.0.0.1", "GET / HTTP/1.0\r\n\r\n", 0, false},
      {"a flood with no NUL", "127.0.0.1", std::string("\0ann\0", 5) + std::string(70000, 'A'), 0,
       false},
      {"a field over 128 bytes", "127.0.0.1", RawCaller::startup("ann", "[PEER]" + long_field), 0,
       false},
      {"a terminal type over 128 bytes", "127.0.0.1",
       RawCaller::startup("ann", "[PEER]Ann Lee", long_field + "/115200"), 0, false},
      {"an unknown tag", "127.0.0.1", RawCaller::startup("ann", "[NOPE]Ann Lee"), 0, false},
      {"a tag from another address", "127.0.0.2", RawCaller::startup("ann", "[PEER]Ann Lee"), 0,
       false},
      {"an unlisted address", "127.0.0.2", RawCaller::startup("ann", "Ann Lee"), 0, false},
      {"a wrong password", "127.0.0.3", RawCaller::startup("not-the-word", "Ann Lee"), 0, false},
      {"no password", "127.0.0.3", RawCaller::startup("", "Ann Lee"), 0, false},
      {"a name of control characters", "127.0.0.1",
       RawCaller::startup("ann", "[PEER]\x01\x02\x1b\x7f"), 0, false},
      {"an empty name", "127.0.0.1", RawCaller::startup("ann", "[PEER]"), 0, false},
      {"a tag with a space", "127.0.0.1", RawCaller::startup("ann", "[PE ER]Ann Lee"), 0, false},
      {"a tag in brackets", "127.0.0.1", RawCaller::startup("ann", "[[PEER]]Ann Lee"), 0, false},
      {"a tag with an escape", "127.0.0.1", RawCaller::startup("ann", "[\x1b[31mPEER]Ann Lee"), 0,
       false},
      {"a start-up never finished", "127.0.0.1", std::string("\0ann\0[PEER]Ann", 14), 0, false},
      {"a start-up in pieces over 14 s", "127.0.0.1", RawCaller::startup("ann", "[PEER]Ann Lee"),
       14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t lines_before = log_lines();
    RawCaller caller(port(), c.from);
    ASSERT_TRUE(caller.connected());
    if (c.over_seconds > 0) {
      auto pause = std::chrono::duration<double>(c.over_seconds / c.bytes.size());
      for (char byte : c.bytes) {
        caller.send(std::string(1, byte));
        std::this_thread::sleep_for(pause);
        caller.pump(0);
        if (caller.closed_by_door()) break;
      }
    } else {
      caller.send(c.bytes);
    }
    auto result = refused(caller);
    EXPECT_TRUE(result);
    EXPECT_EQ(caller.received().find("s3cret-word"), std::string::npos);
    EXPECT_TRUE(no_door_left());
    EXPECT_EQ(log_lines(), lines_before + 1) << file("DVS.LOG");
    EXPECT_EQ(records(), kept);
  }
  // Connections that open and close at once: no door is left, no record touched.
  for (int i = 0; i < 200; ++i) RawCaller gone(port());
  EXPECT_TRUE(no_door_left());
  EXPECT_EQ(records(), kept);
  // The password is in no line of the log.
  EXPECT_EQ(file("DVS.LOG").find("s3cret-word"), std::string::npos) << file("DVS.LOG");
  EXPECT_EQ(file("DVS.LOG").find("not-the-word"), std::string::npos) << file("DVS.LOG");
}

TEST_F(RloginEndToEnd, TheFormsBoardsSendAreTaken) {
  listen();
  const struct {
    const char* what;
    const char* from;
    std::string bytes;
    double over_seconds;
    std::string enter;  // the Enter key the client sends
  } cases[] = {
      {"Synchronet's untagged form with its password", "127.0.0.3",
       RawCaller::startup("s3cret-word", "Ann Lee", "ansi-bbs/115200"), 0, "\r\n"},
      {"a door code and no speed", "127.0.0.1",
       RawCaller::startup("ann", "[PEER]Ann Lee", "xtrn=dvs/"), 0, std::string("\r\0", 2)},
      {"a start-up in pieces over 5 s", "127.0.0.1", RawCaller::startup("ann", "[PEER]Ann Lee"), 5,
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawCaller ann(port(), c.from);
    ASSERT_TRUE(ann.connected());
    if (c.over_seconds > 0) {
      auto pause = std::chrono::duration<double>(c.over_seconds / c.bytes.size());
      for (char byte : c.bytes) {
        ann.send(std::string(1, byte));
        std::this_thread::sleep_for(pause);
      }
    } else {
      ann.send(c.bytes);
    }
    ASSERT_TRUE(ann.until_text("Welcome to Dravons and Slingards Ann!")) << ann.received();
    EXPECT_EQ(ann.received()[0], '\0');
    // Her Enter, whichever the client sends, answers the name question once.
    ASSERT_TRUE(ann.until_text("*[ Press any Key ]*"));
    for (const char* keys : {" ", "n", "q"}) {
      ann.mark();
      ann.send(keys);
      ASSERT_TRUE(ann.until_text("-=> ")) << ann.since_mark();
    }
    ann.mark();
    ann.send(c.enter);
    ASSERT_TRUE(ann.until_text("Is this OK? [y/N] -=> ")) << ann.since_mark();
    ann.pump(500);
    EXPECT_EQ(ann.since_mark().find("Is this OK?"), ann.since_mark().rfind("Is this OK?"))
        << "an Enter was taken twice: " << ann.since_mark();
    ann.hang_up();
    EXPECT_TRUE(no_door_left());
  }
  EXPECT_EQ(file("DVS.LOG").find("s3cret-word"), std::string::npos) << file("DVS.LOG");
}

// Every node busy: the next caller is told so and let go. A node freed by a hang-up, and one
// freed by `kill -9` of its door, is taken by the next caller.
TEST_F(RloginEndToEnd, AllNodesBusyThenFreedByAHangUpAndByKill9) {
  listen("board PEER 127.0.0.1\nnodes 2\n");
  std::vector<std::unique_ptr<RawCaller>> in;
  std::vector<pid_t> doors;
  auto take = [&](const std::string& name) -> ::testing::AssertionResult {
    std::vector<pid_t> before = listener_->doors();
    auto caller = std::make_unique<RawCaller>(port());
    caller->send(RawCaller::startup("x", "[PEER]" + name));
    if (!caller->until_text("*[ Press any Key ]*"))
      return ::testing::AssertionFailure() << name << " was not taken: " << caller->received();
    doors.push_back(new_door(before));
    in.push_back(std::move(caller));
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(take("Ann Lee"));
  ASSERT_TRUE(take("Bob Ray"));
  const auto kept = records();
  size_t lines_before = log_lines();
  {
    RawCaller cy(port());
    cy.send(RawCaller::startup("x", "[PEER]Cy Young"));
    EXPECT_TRUE(refused(cy));
    EXPECT_TRUE(eventually([&] { return listener_->doors().size() == 2; }));
    EXPECT_EQ(log_lines(), lines_before + 1) << file("DVS.LOG");
    EXPECT_EQ(records(), kept);
  }

  // Ann hangs up: her node is Cy's.
  in[0]->hang_up();
  ASSERT_TRUE(eventually([&] { return listener_->doors().size() == 1; }, 30s));
  ASSERT_TRUE(take("Cy Young"));
  auto rows = watch_listing();
  EXPECT_EQ(node_of(rows[doors.back()]), "1") << rows[doors.back()];

  // Bob's door is killed outright: the lock on his node goes with it, and Di gets it.
  ASSERT_EQ(kill(doors[1], SIGKILL), 0);
  EXPECT_TRUE(in[1]->until_closed());
  ASSERT_TRUE(eventually([&] { return listener_->doors().size() == 1; }, 30s));
  ASSERT_TRUE(take("Di Ross"));
  rows = watch_listing();
  EXPECT_EQ(node_of(rows[doors.back()]), "2") << rows[doors.back()];
}

}  // namespace
