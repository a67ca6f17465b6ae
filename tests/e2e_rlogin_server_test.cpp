// The door server end to end: the real dvs binary started as `dvs --rlogin` with a loopback TCP
// connection as its stdin and stdout, as inetd and systemd hand it; the caller's side speaks
// RLogin byte for byte. Games played and recorded with the caller's board, every refusal with
// its one line and its log line and the records untouched, the nodes taken and given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;

// The client's start-up: NUL, client user, server user, terminal, each ended by a NUL.
std::string start_up(const std::string& client, const std::string& server,
                     const std::string& terminal = "ansi-bbs/115200") {
  return std::string(1, '\0') + client + '\0' + server + '\0' + terminal + '\0';
}

class RloginServerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-rlogin-XXXXXX";
    folder_ = mkdtemp(dir_template);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    // A door that closes the connection while the caller still sends must not end the test.
    signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    if (old_runtime_)
      setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string file(const std::string& name) const { return read_file(folder_ / name).value_or(""); }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::string text = file("DVS.LOG");
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // The record files as they stand, to show that a refusal touched none of them.
  std::map<std::string, std::string> records() const {
    std::map<std::string, std::string> files;
    for (const char* name : {"DVS-user.dat", "DVS-best.asc", "DVS-last.asc", "DVS.dat"})
      if (fs::exists(folder_ / name)) files[name] = file(name);
    return files;
  }

  std::unique_ptr<Caller> call(Caller::Via via = Caller::Via::tcp,
                               const std::vector<std::string>& wrapper = {}) {
    return std::make_unique<Caller>(
        folder_, via, std::vector<std::string>{"--rlogin", "--records", folder_.string()}, "7",
        wrapper);
  }
  // A caller of this board with a drop file, on a socket as descriptor 5.
  std::unique_ptr<Caller> call_with_drop_file(const std::string& name, const std::string& text) {
    write(name, text);
    return std::make_unique<Caller>(folder_, Caller::Via::socket,
                                    std::vector<std::string>{"--socket", "5", name});
  }
  // The players of DVS-user.dat, name to "wins losses".
  std::map<std::string, std::string> players() const {
    std::map<std::string, std::string> found;
    std::string text = file("DVS-user.dat");
    size_t at = 0;
    for (int line = 0; at < text.size(); ++line) {
      size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(at, end - at);
      at = end + 2;
      size_t comma = row.find(',');
      if (line < 2 || comma == std::string::npos) continue;
      size_t second = row.find(',', comma + 1);
      auto field = [](std::string t) {
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
      };
      found[row.substr(0, comma)] =
          field(row.substr(comma + 1, second - comma - 1)) + " " +
          field(row.substr(second + 1, row.find(',', second + 1) - second - 1));
    }
    return found;
  }

  // The caller is refused: the NUL, the one line, the connection closed by the door.
  static ::testing::AssertionResult refused_with(Caller& caller, const std::string& line) {
    caller.until([](const std::string&) { return false; }, 20s);  // to the door's end of it
    if (!caller.closed_by_door())
      return ::testing::AssertionFailure() << "still open: " << caller.received();
    std::string expected = std::string(1, '\0') + line + "\r\n";
    if (caller.received() != expected)
      return ::testing::AssertionFailure() << "received \"" << caller.received() << "\"";
    return ::testing::AssertionSuccess();
  }

  // Answers the door's questions up to the command prompt, types the commands, quits the game
  // and leaves; true when the door ended with status 0.
  static bool play_a_game(Caller& caller, const std::vector<std::string>& commands = {}) {
    if (!play_to_prompt(caller, commands)) return false;
    caller.mark();
    caller.send("q");
    if (!caller.until_text("Are you SURE? -=> ")) return false;
    caller.mark();
    caller.send("y");
    // The game's end, its scores and the scoreboard, each with a key to go on, to the question.
    for (int pages = 0; pages < 10; ++pages) {
      bool asked = false;
      caller.until([&](const std::string&) {
        std::string text = without_ansi(caller.received_since_mark());
        asked = text.find("Play again? [Y/N] -=> ") != std::string::npos;
        return asked || text.find("*[ Press any Key ]*") != std::string::npos;
      });
      caller.mark();
      caller.send(asked ? "n" : " ");
      if (asked) return caller.exit_status(20s) == 0;
    }
    return false;
  }

  fs::path folder_;
  std::optional<std::string> old_runtime_;
};

// No DVS-server.cfg: a caller from this machine is taken as board LOCAL; the NUL answers his
// start-up before anything else, he is welcomed by name, plays, and is recorded with his board.
TEST_F(RloginServerEndToEnd, ALoopbackCallerPlaysAndIsRecordedWithHisBoard) {
  auto caller = call();
  ASSERT_TRUE(caller->started());
  caller->send(start_up("ann", "Ann Lee"));
  ASSERT_TRUE(caller->until_text("Welcome to Dravons and Slingards Ann!")) << caller->received();
  EXPECT_EQ(caller->received()[0], '\0');
  EXPECT_EQ(caller->received().substr(1, 2), "\x1b[");  // colour, for an ANSI terminal
  EXPECT_TRUE(play_a_game(*caller)) << without_ansi(caller->received()) << caller->errors();
  EXPECT_NE(without_ansi(caller->received()).find("Returning to Local..."), std::string::npos);
  EXPECT_NE(file("DVS-user.dat").find("Ann Lee [LOCAL], 0 , 1 ,"), std::string::npos)
      << file("DVS-user.dat");
  std::vector<std::string> log = log_lines();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].find("RLogin: node 1: Ann Lee of board LOCAL from 127.0.0.1 (terminal "
                        "\"ansi-bbs/115200\")"),
            std::string::npos)
      << file("DVS.LOG");
}

// The two forms boards' clients send, over IPv4, IPv6 and IPv4 on a listener of both families:
// one name from two boards is two players; a dumb terminal gets no colour.
TEST_F(RloginServerEndToEnd, TheSameNameFromTwoBoardsIsTwoPlayers) {
  write("DVS-server.cfg",
        "; boards that send callers\r\n"
        "board PEER 127.0.0.1 minutes 20 name Peer Point BBS\r\n"
        "board SIXES ::1 password pass-word-6\r\n"
        "board MAPPED 127.0.0.0/8\r\n");
  struct Case {
    Caller::Via via;
    std::string client, server, terminal;
    const char* returning;
    const char* recorded;
    bool colour;
  };
  const Case cases[] = {
      {Caller::Via::tcp, "ann", "[PEER]Ann Lee", "xtrn=dvs", "Returning to Peer Point Bbs...",
       "Ann Lee [PEER],", true},
      {Caller::Via::tcp6, "pass-word-6", "Ann Lee", "dumb/9600", "Returning to Sixes...",
       "Ann Lee [SIXES],", false},
      {Caller::Via::tcp_mapped, "", "[mapped]Ann Lee", "/", "Returning to Mapped...",
       "Ann Lee [MAPPED],", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    auto caller = call(c.via);
    if (!caller->started() && c.via == Caller::Via::tcp6) {
      std::cerr << "no IPv6 loopback here: the IPv6 case is not tried\n";
      continue;
    }
    ASSERT_TRUE(caller->started());
    caller->send(start_up(c.client, c.server, c.terminal));
    EXPECT_TRUE(play_a_game(*caller)) << without_ansi(caller->received()) << file("DVS.LOG");
    EXPECT_NE(caller->received().find(c.returning), std::string::npos)
        << without_ansi(caller->received());
    EXPECT_EQ(caller->received().find("\x1b[0;") != std::string::npos, c.colour);
    EXPECT_NE(file("DVS-user.dat").find(c.recorded), std::string::npos) << file("DVS-user.dat");
  }
  // Each board's Ann Lee has a game of her own on the scoreboard.
  std::string board = file("DVS-best.asc");
  EXPECT_NE(board.find("Ann Lee [PEER]"), std::string::npos) << board;
  EXPECT_NE(board.find("Ann Lee [MAPPED]"), std::string::npos) << board;
}

// Two long names from one board, cut alike on the scoreboard, are two players: each keeps his
// whole name and the board's tag in the records, whatever case the client and the settings
// wrote the tag in; the scoreboard shows the tag whole on both rows.
TEST_F(RloginServerEndToEnd, TwoLongNamesFromOneTagAreTwoPlayers) {
  write("DVS-server.cfg", "board LongTag8 127.0.0.1\r\n");
  for (const char* user : {"[longtag8]Christopher Robin", "[LONGTAG8]Christopher Robertson"}) {
    SCOPED_TRACE(user);
    auto caller = call();
    ASSERT_TRUE(caller->started());
    caller->send(start_up("", user));
    EXPECT_TRUE(play_a_game(*caller)) << without_ansi(caller->received()) << file("DVS.LOG");
  }
  EXPECT_EQ(players(),
            (std::map<std::string, std::string>{{"Christopher Robin [LONGTAG8]", "0 1"},
                                                {"Christopher Robertson [LONGTAG8]", "0 1"}}))
      << file("DVS-user.dat");
  std::string board = file("DVS-best.asc");
  size_t first = board.find("  Christopher [LONGTAG8]     1     0       1");
  ASSERT_NE(first, std::string::npos) << board;
  EXPECT_NE(board.find("  Christopher [LONGTAG8]     1     0       1", first + 1),
            std::string::npos)
      << board;
  EXPECT_NE(file("DVS.LOG").find("RLogin: node 1: Christopher Robertson of board LONGTAG8"),
            std::string::npos)
      << file("DVS.LOG");
}

// A caller of this board whose drop file gives him a board's tag in his name is no caller of
// that board: the brackets go, and he is a player of his own beside board Peer's Ann Lee.
TEST_F(RloginServerEndToEnd, ADropFileCallerWithATagInHisNameIsNotThatBoardsPlayer) {
  write("DVS-server.cfg", "board Peer 127.0.0.1\r\n");
  auto remote = call();
  ASSERT_TRUE(remote->started());
  remote->send(start_up("", "[peer]Ann Lee"));
  EXPECT_TRUE(play_a_game(*remote)) << without_ansi(remote->received());
  auto local = call_with_drop_file("DORINFO1.DEF",
                                   dorinfo_text("COM1", "38400", "ANN", "LEE [Peer]", "1", "30"));
  ASSERT_TRUE(local->started());
  EXPECT_TRUE(play_a_game(*local)) << without_ansi(local->received()) << local->errors();
  EXPECT_EQ(players(), (std::map<std::string, std::string>{{"Ann Lee [PEER]", "0 1"},
                                                           {"Ann Lee Peer", "0 1"}}))
      << file("DVS-user.dat");
}

// Jürgen is one player whether his board's client sends his name in UTF-8 or in CP437, and one
// player whether his own board writes his drop file in CP437 or in UTF-8: "Jurgen", the same
// name by either way in.
TEST_F(RloginServerEndToEnd, JurgenInUtf8AndInCp437IsOnePlayer) {
  for (const char* user : {"J\xC3\xBCrgen Stein", "J\x81rgen Stein"}) {
    auto caller = call();
    ASSERT_TRUE(caller->started());
    caller->send(start_up("", user));
    EXPECT_TRUE(play_a_game(*caller)) << without_ansi(caller->received());
  }
  auto cp437 = call_with_drop_file("DORINFO1.DEF",
                                   dorinfo_text("COM1", "38400", "J\x81RGEN", "STEIN", "1", "30"));
  ASSERT_TRUE(cp437->started());
  EXPECT_TRUE(play_a_game(*cp437)) << without_ansi(cp437->received()) << cp437->errors();
  auto utf8 = call_with_drop_file("DOOR32.SYS", door32_text(2, 5, "J\xC3\xBCrgen Stein", "30", 1));
  ASSERT_TRUE(utf8->started());
  EXPECT_TRUE(play_a_game(*utf8)) << without_ansi(utf8->received()) << utf8->errors();
  EXPECT_NE(utf8->received().find("Welcome to Dravons and Slingards Jurgen!"), std::string::npos);
  EXPECT_EQ(players(), (std::map<std::string, std::string>{{"Jurgen Stein [LOCAL]", "0 2"},
                                                           {"Jurgen Stein", "0 2"}}))
      << file("DVS-user.dat");
}

// Without DVS-server.cfg both loopbacks are board LOCAL; with it, one board may send from an
// IPv4 and an IPv6 address on its one line.
TEST_F(RloginServerEndToEnd, OneBoardFromBothFamiliesAndTheLoopbacksWithoutSettings) {
  struct Case {
    const char* settings;  // empty: no DVS-server.cfg
    Caller::Via via;
    const char* user;
    const char* logged;
  } cases[] = {
      {"", Caller::Via::tcp6, "[LOCAL]Ann Lee", "Ann Lee of board LOCAL from ::1"},
      {"", Caller::Via::tcp6, "Bo Day", "Bo Day of board LOCAL from ::1"},
      {"", Caller::Via::tcp, "[local]Cy Fox", "Cy Fox of board LOCAL from 127.0.0.1"},
      {"board BOTH 127.0.0.1 ::1\r\n", Caller::Via::tcp6, "[Both]Di Gee",
       "Di Gee of board BOTH from ::1"},
      {"board BOTH 127.0.0.1 ::1\r\n", Caller::Via::tcp, "[BOTH]Ed Ray",
       "Ed Ray of board BOTH from 127.0.0.1"},
      {"board BOTH 127.0.0.1 ::1\r\n", Caller::Via::tcp_mapped, "Fay Lo",
       "Fay Lo of board BOTH from 127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    fs::remove(folder_ / "DVS-server.cfg");
    if (c.settings[0]) write("DVS-server.cfg", c.settings);
    auto caller = call(c.via);
    if (!caller->started() && c.via != Caller::Via::tcp) {
      std::cerr << "no IPv6 loopback here: " << c.user << " is not tried\n";
      continue;
    }
    ASSERT_TRUE(caller->started());
    caller->send(start_up("", c.user));
    EXPECT_TRUE(caller->until_text("Welcome to Dravons and Slingards")) << caller->received();
    EXPECT_NE(file("DVS.LOG").find(c.logged), std::string::npos) << file("DVS.LOG");
    caller->hang_up();
    EXPECT_TRUE(caller->exit_status(20s).has_value());
  }
}

// Every set-up that would turn callers away: `dvs --rlogin --check` says so with status 1 and
// the reason, and a caller is turned away with it said on stderr (the journal under systemd)
// as well as in DVS.LOG where that can be written. Some are tried as a user who is not root,
// as the door server runs: root may write any folder.
TEST_F(RloginServerEndToEnd, EachBadSetUpIsSaidByTheCheckAndToACaller) {
  const std::string folder = fs::canonical(folder_).string();
  const std::string cannot = "This door server cannot take callers now.";
  const std::string fatal = "FILE ACCESS ERROR - STOPPING";
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  struct Case {
    const char* what;
    std::function<void()> set_up;
    bool as_nobody;
    std::string verdict;  // the check's last line, after "dvs would take no callers: "
    std::string told;     // the caller's line, or `fatal` for a door that stops at the start
    std::string said;     // on stderr; empty: nothing
  };
  const std::string pipes =
      "open DVS-node1.lck: not a regular file (a named pipe); open "
      "DVS-node2.lck: not a regular file (a named pipe)";
  const std::string folders =
      "open DVS-node1.lck: not a regular file (a folder); open "
      "DVS-node2.lck: not a regular file (a folder)";
  const std::string semicolon =
      "DVS-server.cfg line 1: board LOCAL: password needs one word of printable characters "
      "without ';', at most 128";
  const Case cases[] = {
      {"every node's lock file a named pipe",
       [&] {
         write("DVS-server.cfg", "nodes 2\r\nboard LOCAL 127.0.0.1\r\n");
         mkfifo((folder_ / "DVS-node1.lck").c_str(), 0600);
         mkfifo((folder_ / "DVS-node2.lck").c_str(), 0600);
       },
       false, "no node's lock file can be used: " + pipes, cannot,
       "dvs: RLogin: refused a caller from 127.0.0.1: no node's lock file can be used: " + pipes},
      {"every node's lock file a folder",
       [&] {
         write("DVS-server.cfg", "nodes 2\r\nboard LOCAL 127.0.0.1\r\n");
         fs::create_directory(folder_ / "DVS-node1.lck");
         fs::create_directory(folder_ / "DVS-node2.lck");
       },
       false, "no node's lock file can be used: " + folders, cannot,
       "dvs: RLogin: refused a caller from 127.0.0.1: no node's lock file can be used: " + folders},
      {"DVS.LOG a link",
       [&] {
         write("elsewhere.log", "");
         fs::create_symlink(folder_ / "elsewhere.log", folder_ / "DVS.LOG");
       },
       false, "error log: open DVS.LOG: not a regular file (a symbolic link)", fatal,
       "dvs: error log: open DVS.LOG: not a regular file (a symbolic link)"},
      {"DVS.LOG a named pipe", [&] { mkfifo((folder_ / "DVS.LOG").c_str(), 0600); }, false,
       "error log: open DVS.LOG: not a regular file (a named pipe)", fatal,
       "dvs: error log: open DVS.LOG: not a regular file (a named pipe)"},
      {"DVS-server.cfg a folder", [&] { fs::create_directory(folder_ / "DVS-server.cfg"); }, false,
       "open DVS-server.cfg: not a regular file (a folder)", cannot,
       "dvs: RLogin: refused a caller from 127.0.0.1: open DVS-server.cfg: not a regular file "
       "(a folder)"},
      {"DVS-server.cfg a link",
       [&] {
         write("elsewhere.cfg", "board LOCAL 127.0.0.1\r\n");
         fs::create_symlink(folder_ / "elsewhere.cfg", folder_ / "DVS-server.cfg");
       },
       false, "open DVS-server.cfg: not a regular file (a symbolic link)", cannot,
       "dvs: RLogin: refused a caller from 127.0.0.1: open DVS-server.cfg: not a regular file "
       "(a symbolic link)"},
      {"DVS-server.cfg not for the door's user to read",
       [&] {
         write("DVS-server.cfg", "board LOCAL 127.0.0.1\r\n");
         chmod((folder_ / "DVS-server.cfg").c_str(), 0600);
       },
       true, "open DVS-server.cfg: Permission denied", cannot,
       "dvs: RLogin: refused a caller from 127.0.0.1: open DVS-server.cfg: Permission denied"},
      {"a password with a ';'",
       [&] { write("DVS-server.cfg", "board LOCAL 127.0.0.1 password ab;cd\r\n"); }, false,
       semicolon, cannot, "dvs: RLogin: refused a caller from 127.0.0.1: " + semicolon},
      {"a records folder the door cannot write", [] {}, true,
       "in the records folder " + folder + ": record files: write .: Permission denied", cannot,
       "dvs: RLogin: refused a caller from 127.0.0.1: the records folder " + folder +
           " cannot be written: write .: Permission denied"},
      {"DVS-server.cfg that lists no board", [&] { write("DVS-server.cfg", "nodes 4\r\n"); }, false,
       "DVS-server.cfg lists no board", "This door server takes no callers from your board.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_nobody && geteuid() != 0) {
      std::cerr << "not root: \"" << c.what << "\" is not tried as another user\n";
      continue;
    }
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    c.set_up();
    // The door's user may read the folder but not write it.
    chmod(folder_.c_str(), c.as_nobody ? 0755 : 0700);
    std::string as_user;
    for (const std::string& word : c.as_nobody ? nobody : std::vector<std::string>{})
      as_user += word + " ";
    auto [report, status] = shell(as_user + "'" + DVS_BINARY + "' --rlogin --check --records '" +
                                  folder_.string() + "' 2>&1");
    EXPECT_EQ(status, 1) << report;
    EXPECT_NE(report.find("\ndvs would take no callers: " + c.verdict + "\n"), std::string::npos)
        << report;

    auto caller = call(Caller::Via::tcp, c.as_nobody ? nobody : std::vector<std::string>{});
    ASSERT_TRUE(caller->started());
    caller->send(start_up("", "Ann Lee"));
    if (c.told == fatal) {
      EXPECT_EQ(caller->exit_status(20s), 1);
      EXPECT_NE(without_ansi(caller->received()).find(fatal), std::string::npos)
          << caller->received();
    } else {
      EXPECT_TRUE(refused_with(*caller, c.told));
      caller->hang_up();
      EXPECT_EQ(caller->exit_status(20s), 0);
    }
    const std::string errors = caller->errors();
    if (c.said.empty()) {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_NE(errors.find(c.said + "\n"), std::string::npos) << errors;
    }
    if (fs::exists(folder_ / "elsewhere.log")) {
      EXPECT_EQ(file("elsewhere.log"), "") << "a line went through the link";
    }
  }
  chmod(folder_.c_str(), 0700);
}

// `dvs --rlogin` keeps none of the descriptors the listener left open beside the connection,
// the lowest (3) among them: a door that held another connection's end would keep its hang-up
// from its own door.
TEST_F(RloginServerEndToEnd, TheDoorKeepsNoDescriptorTheListenerLeftOpen) {
  int ends[2];
  // The reader never blocks: a door that holds the write end fails the test, not hangs it.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  int left_open = fcntl(ends[1], F_DUPFD, 40);
  ASSERT_EQ(left_open, 40);
  close(ends[1]);
  // As a listener would leave it: on 3 and on 40.
  auto caller = call(Caller::Via::tcp, {"/bin/bash", "-c", "exec 3>&40; exec \"$0\" \"$@\""});
  close(left_open);
  ASSERT_TRUE(caller->started());
  caller->send(start_up("", "Ann Lee"));
  ASSERT_TRUE(caller->until_text("*[ Press any Key ]*")) << caller->received() << caller->errors();
  pollfd p{ends[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 10000), 1);
  char byte;
  EXPECT_EQ(read(ends[0], &byte, 1), 0) << "a writer is left";
  EXPECT_FALSE(caller->exited());
  close(ends[0]);
}

// Every refusal: the NUL, one line, the connection closed, one line in DVS.LOG with its reason,
// no record touched and no node taken.
TEST_F(RloginServerEndToEnd, EachRefusalIsOneLineOneLogLineAndNothingTouched) {
  const std::string listed =
      "board PEER 127.0.0.1 password s3cret-word\r\nboard FAR 203.0.113.7\r\n";
  struct Case {
    const char* what;
    std::string settings;  // empty: no DVS-server.cfg
    std::string bytes;
    const char* told;
    const char* logged;
  };
  const std::string not_listed = "This door server takes no callers from your board.";
  const std::string not_rlogin =
      "This is a door server: connect with an RLogin client, as a board sends a caller.";
  const Case cases[] = {
      {"garbage", "", "GET / HTTP/1.0\r\n\r\n", not_rlogin.c_str(),
       "the first byte is 0x47, not a NUL"},
      {"a flood with no NUL", "", std::string(1, '\0') + std::string(100000, 'A'),
       not_rlogin.c_str(), "the client user field is longer than 128 bytes"},
      {"an overlong terminal", "", start_up("", "Ann").substr(0, 6) + std::string(129, 't'),
       not_rlogin.c_str(), "the terminal type field is longer than 128 bytes"},
      {"an unknown tag", "", start_up("", "[PEER]Ann Lee"), not_listed.c_str(),
       "no board has the tag \"PEER\""},
      {"a tag with escapes", listed, start_up("s3cret-word", "[P\x1b[2JER]Ann"), not_listed.c_str(),
       "no board has the tag \"P\\x1B[2JER\""},
      {"a tag with blanks", listed, start_up("s3cret-word", "[PE ER]Ann"), not_listed.c_str(),
       "no board has the tag \"PE ER\""},
      {"an unlisted address", "board FAR 203.0.113.0/24\r\n", start_up("", "Ann Lee"),
       not_listed.c_str(), "no board is listed at 127.0.0.1"},
      {"a tag from another address", listed, start_up("", "[FAR]Ann Lee"), not_listed.c_str(),
       "board FAR sends callers from 203.0.113.7, not from 127.0.0.1"},
      {"a wrong password", listed, start_up("s3cret-wore", "Ann Lee"), not_listed.c_str(),
       "the password for board PEER is wrong"},
      {"no password", listed, start_up("", "[PEER]Ann Lee"), not_listed.c_str(),
       "the password for board PEER is wrong"},
      {"an empty name", "", start_up("", "[LOCAL]"),
       "Your name could not be read: the door "
       "needs a name.",
       "board LOCAL sent no name that reads (\"\")"},
      {"a name of control characters", "", start_up("", "\x01\x1b\x7f\x9b  "),
       "Your name could not be read: the door needs a name.",
       "board LOCAL sent no name that reads (\"\\x01\\x1B\\x7F\\x9B  \")"},
      {"settings that do not read", "nodes none\r\n", start_up("", "Ann"),
       "This door server cannot take callers now.",
       "DVS-server.cfg line 1: nodes is not a whole number from 1 to 999"},
  };
  write("DVS-user.dat", "12-01-2026\r\n 100 \r\nBob Dee,1 ,0 , 500 \r\n");
  const auto before = records();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder_ / "DVS.LOG");
    fs::remove(folder_ / "DVS-server.cfg");
    if (!c.settings.empty()) write("DVS-server.cfg", c.settings);
    // As inetd hands it: stderr is the connection too, and nothing else may reach it.
    auto caller = call(Caller::Via::tcp_all);
    ASSERT_TRUE(caller->started());
    caller->send(c.bytes);
    EXPECT_TRUE(refused_with(*caller, c.told));
    caller->hang_up();  // as a client does once the door has closed its side
    EXPECT_EQ(caller->exit_status(), 0);
    std::vector<std::string> log = log_lines();
    ASSERT_EQ(log.size(), 1u) << file("DVS.LOG");
    EXPECT_NE(log[0].find("RLogin: refused a caller from 127.0.0.1: " + std::string(c.logged)),
              std::string::npos)
        << log[0];
    EXPECT_EQ(log[0].find("s3cret"), std::string::npos);
    EXPECT_EQ(records(), before);
    EXPECT_FALSE(fs::exists(folder_ / "DVS-node1.lck"));
  }
}

// The start-up may come a byte at a time: over 9 seconds it is taken, and one that is still
// not whole after the 10 seconds is refused (over 13 here, so that a slow start of the door on
// a loaded machine cannot bring it within the limit).
TEST_F(RloginServerEndToEnd, AStartUpInPiecesIsTakenWithinTenSecondsAndRefusedAfter) {
  const std::string bytes = start_up("", "Ann Lee", "ansi/38400");
  auto slow = call();
  auto slower = call();
  ASSERT_TRUE(slow->started() && slower->started());
  const auto t0 = std::chrono::steady_clock::now();
  // Each client sends its bytes evenly, the last at its end.
  auto at = [&](std::chrono::milliseconds over, size_t i) {
    return t0 + over * static_cast<long>(i + 1) / static_cast<long>(bytes.size());
  };
  size_t sent_slow = 0, sent_slower = 0;
  while (sent_slower < bytes.size()) {
    auto now = std::chrono::steady_clock::now();
    if (sent_slow < bytes.size() && now >= at(9000ms, sent_slow))
      slow->send(bytes.substr(sent_slow++, 1));
    if (now >= at(13000ms, sent_slower)) slower->send(bytes.substr(sent_slower++, 1));
    slow->pump(10);
    slower->pump(10);
  }
  EXPECT_TRUE(slow->until_text("Welcome to Dravons and Slingards Ann!")) << slow->received();
  EXPECT_TRUE(refused_with(
      *slower, "This is a door server: connect with an RLogin client, as a board sends a caller."));
  EXPECT_NE(file("DVS.LOG").find("the start-up was not complete within 10 seconds"),
            std::string::npos)
      << file("DVS.LOG");
}

// Connections that open and close at once (a port scanner, a client given up), many at a time:
// each door ends with its one log line, no record is made and no node stays taken; the caller
// after them gets node 1.
TEST_F(RloginServerEndToEnd, ConnectionsThatOpenAndCloseLeaveNothingBehind) {
  constexpr int connections = 300, at_once = 30;
  for (int done = 0; done < connections; done += at_once) {
    std::vector<std::unique_ptr<Caller>> batch;
    for (int i = 0; i < at_once; ++i) {
      batch.push_back(call());
      ASSERT_TRUE(batch.back()->started());
      // Half send a piece of a start-up first.
      if (i % 2) batch.back()->send(std::string("\0ann\0", 5));
      batch.back()->hang_up();
    }
    for (auto& caller : batch) EXPECT_EQ(caller->exit_status(30s), 0);
  }
  std::vector<std::string> log = log_lines();
  EXPECT_EQ(log.size(), static_cast<size_t>(connections));
  for (const std::string& line : log)
    ASSERT_NE(line.find("RLogin: refused a caller from 127.0.0.1: the connection ended before "
                        "the start-up was complete"),
              std::string::npos)
        << line;
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(fs::exists(folder_ / "DVS-node1.lck"));

  auto caller = call();
  caller->send(start_up("", "Ann Lee"));
  EXPECT_TRUE(caller->until_text("Welcome to Dravons and Slingards Ann!")) << caller->received();
  EXPECT_NE(file("DVS.LOG").find("RLogin: node 1: Ann Lee"), std::string::npos);
}

// A node is held while the visit lasts: with one node the next caller is told every node is
// busy; the node comes back when its caller hangs up, and when its door is killed outright.
TEST_F(RloginServerEndToEnd, ANodeIsHeldForTheVisitAndGivenBackHoweverItEnds) {
  write("DVS-server.cfg", "nodes 1\r\nboard LOCAL 127.0.0.1\r\n");
  auto first = call();
  ASSERT_TRUE(first->started());
  first->send(start_up("", "Ann Lee"));
  ASSERT_TRUE(play_to_prompt(*first, {})) << without_ansi(first->received());
  {
    auto busy = call();
    busy->send(start_up("", "Bob Dee"));
    EXPECT_TRUE(
        refused_with(*busy, "Every node of this door server is busy; please call again later."));
    busy->hang_up();
    EXPECT_EQ(busy->exit_status(), 0);
  }
  EXPECT_NE(file("DVS.LOG").find("every node (1) is busy"), std::string::npos) << file("DVS.LOG");

  // The node is listed by dvs --watch with the caller and his board.
  auto [listing, status] = shell("'" + std::string(DVS_BINARY) + "' --watch");
  EXPECT_EQ(status, 0);
  EXPECT_NE(listing.find(" 1      Ann Lee [LOCAL]"), std::string::npos) << listing;

  first->hang_up();
  EXPECT_EQ(first->exit_status(20s), 0);
  EXPECT_NE(file("DVS-user.dat").find("Ann Lee [LOCAL], 0 , 1 ,"), std::string::npos)
      << "a hang-up is recorded as a quit: " << file("DVS-user.dat");

  auto second = call();
  second->send(start_up("", "Cy Fox"));
  ASSERT_TRUE(second->until_text("Welcome to Dravons and Slingards Cy!")) << second->received();
  kill(second->pid(), SIGKILL);
  EXPECT_TRUE(second->exited() || second->exit_status(10s).has_value());

  auto third = call();
  third->send(start_up("", "Di Gee"));
  EXPECT_TRUE(third->until_text("Welcome to Dravons and Slingards Di!")) << third->received();
  EXPECT_NE(file("DVS.LOG").find("RLogin: node 1: Di Gee"), std::string::npos) << file("DVS.LOG");
}

// A caller who hangs up gives his node back at once: nobody sees a door server's screen, so its
// door does not leave "(**CARRIER DROPPED**)" up for a pause. Ann's door runs on a clock a
// thousand times slower than the wall's (libfaketime), on which a pause of three seconds would
// last most of an hour: her door ends, and the next caller gets the one node, only because it
// does not pause at all. The log names her node and her. Her door, waiting at the welcome, has
// not loaded the sound library.
TEST_F(RloginServerEndToEnd, AHangUpGivesTheNodeBackAtOnce) {
  if (access(DVS_FAKETIME_LIBRARY, R_OK) != 0)
    FAIL() << "libfaketime is needed (scripts/setup installs faketime)";
  const auto [preloaded, library] = preload(DVS_FAKETIME_LIBRARY);
  write("DVS-server.cfg", "nodes 1\r\nboard LOCAL 127.0.0.1\r\n");
  Caller ann(folder_, Caller::Via::tcp, {"--rlogin", "--records", folder_.string()}, "7",
             {"/usr/bin/env", preloaded + "=" + library, "FAKETIME=+0 x0.001"});
  ASSERT_TRUE(ann.started());
  ann.send(start_up("", "Ann Lee"));
  ASSERT_TRUE(ann.until_text("Welcome to Dravons and Slingards Ann!")) << ann.received();
  std::string maps = read_file("/proc/" + std::to_string(ann.pid()) + "/maps").value_or("");
  EXPECT_NE(maps.find("libfaketime"), std::string::npos) << "the door's clock is not slowed";
  EXPECT_EQ(maps.find("libasound"), std::string::npos);

  ann.hang_up();
  EXPECT_EQ(ann.exit_status(30s), 0) << file("DVS.LOG");
  auto bo = call();
  bo->send(start_up("", "Bo Dee"));
  EXPECT_TRUE(bo->until_text("Welcome to Dravons and Slingards Bo!")) << bo->received();
  std::vector<std::string> log = log_lines();
  auto line_with = [&](const std::string& text) {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].find(text) != std::string::npos) return static_cast<long>(i);
    return -1L;
  };
  long dropped =
      line_with("(**CARRIER DROPPED**) Returning to bbs! Node 1: Ann Lee [LOCAL] hung up");
  EXPECT_GE(dropped, 0) << file("DVS.LOG");
  EXPECT_GT(line_with("RLogin: node 1: Bo Dee"), dropped) << file("DVS.LOG");
}

// A lone FF typed at "*[ Press any Key ]*" is that key: with nothing after it, it is let go as
// typed within a fraction of a second (the key wait would end by itself after 33 seconds).
TEST_F(RloginServerEndToEnd, ALoneFFIsAKeyAtPressAnyKey) {
  auto caller = call();
  ASSERT_TRUE(caller->started());
  caller->send(start_up("", "Ann Lee"));
  ASSERT_TRUE(caller->until_text("*[ Press any Key ]*")) << without_ansi(caller->received());
  caller->mark();
  caller->send("\xff");
  EXPECT_TRUE(caller->until_text("Do you want the ANSI sound effects? [Y/N] -=> "))
      << without_ansi(caller->received());
}

// A window-size message at any moment, split across reads, is taken out and never typed: one
// right after the start-up, as clients send when asked, one before each answer, and one in the
// middle of the ruler's name, in two writes.
TEST_F(RloginServerEndToEnd, AWindowSizeMessageNeverBecomesKeys) {
  auto caller = call();
  ASSERT_TRUE(caller->started());
  // 25 rows, 80 columns ('P'), no pixels: as keys, "ss" and 'P' would be typed into the name.
  const std::string message = std::string("\xff\xffss\0\x19\0P\0\0\0\0", 12);
  caller->send(start_up("", "Ann Lee") + message);
  const std::pair<const char*, const char*> answers[] = {
      {"*[ Press any Key ]*", " "},
      {"Do you want the ANSI sound effects? [Y/N] -=> ", "n"},
      {"Art thou a [K] King or a [Q] Queen? -=> ", "k"}};
  for (const auto& [question, keys] : answers) {
    ASSERT_TRUE(caller->until_text(question)) << without_ansi(caller->received());
    caller->mark();
    caller->send(message + keys);
  }
  ASSERT_TRUE(caller->until_text("What name shall you be known by sire? -=> "))
      << without_ansi(caller->received());
  caller->mark();
  caller->send("Bo" + message.substr(0, 5));
  std::this_thread::sleep_for(100ms);  // so that the door mostly reads the message in two pieces
  caller->send(message.substr(5) + "b\r");
  EXPECT_TRUE(caller->until_text("\"King Bob\" Is this OK? [y/N] -=> "))
      << without_ansi(caller->received());
}

// `dvs --rlogin --check` lists the boards (never a password) and the nodes, says whether the
// door server would take callers, and writes nothing.
TEST_F(RloginServerEndToEnd, TheCheckListsTheBoardsAndWritesNothing) {
  const std::string dvs = "'" + std::string(DVS_BINARY) + "' --rlogin --check --records '" +
                          folder_.string() + "' 2>&1";
  {
    auto [report, status] = shell(dvs);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("only callers from this machine are taken, as board LOCAL"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("dvs would take callers from these boards.\n"), std::string::npos);
  }
  write("DVS-server.cfg",
        "board PEER 203.0.113.0/24 password s3cret-word minutes 30 name Peer BBS\r\n"
        "board V6 2001:db8::/32\r\nnodes 4\r\nminutes 45\r\n");
  std::set<std::string> before;
  for (const auto& e : fs::directory_iterator(folder_)) before.insert(e.path().filename());
  auto [report, status] = shell(dvs);
  EXPECT_EQ(status, 0) << report;
  for (const char* line :
       {"board PEER: from 203.0.113.0/24, minutes 30, a password, shown as \"Peer BBS\"\n",
        "board V6: from 2001:db8::/32, minutes 45 (the default), no password, shown as \"V6\"\n",
        "nodes: 4 (DVS-node1.lck ... in the records folder), 0 busy now\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
  EXPECT_EQ(report.find("s3cret"), std::string::npos) << report;
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator(folder_)) after.insert(e.path().filename());
  EXPECT_EQ(after, before);

  // A node whose lock file cannot be used is named; the others still take callers.
  mkfifo((folder_ / "DVS-node2.lck").c_str(), 0600);
  auto [one_less, one_less_status] = shell(dvs);
  EXPECT_EQ(one_less_status, 0) << one_less;
  for (const char* line :
       {"nodes: 4 (DVS-node1.lck ... in the records folder), 0 busy now, 1 whose lock file "
        "cannot be used\n",
        "  cannot be used: open DVS-node2.lck: not a regular file (a named pipe)\n",
        "dvs would take callers from these boards.\n"})
    EXPECT_NE(one_less.find(line), std::string::npos) << line << one_less;
  fs::remove(folder_ / "DVS-node2.lck");

  write("DVS-server.cfg", "board PEER 203.0.113.0/24\r\nboard PEER 198.51.100.1\r\n");
  auto [bad, bad_status] = shell(dvs);
  EXPECT_EQ(bad_status, 1) << bad;
  EXPECT_NE(
      bad.find("dvs would take no callers: DVS-server.cfg line 2: board PEER is given twice\n"),
      std::string::npos)
      << bad;
}

}  // namespace
