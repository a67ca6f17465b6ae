// The real dvs binary started by a board for a remote caller: drop files of every kind, the
// caller on a socket pair and on a pseudo-terminal, the exact bytes the caller receives, and
// the caller hanging up at every kind of question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"
#include "tests/refused_call.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;

// What the caller answers to each question, found by its text.
struct Answer {
  const char* question;
  std::string keys;
};

struct InheritedCase {
  const char* what;
  std::string file, text;
  std::vector<std::string> arguments;
  int socket_fd;
  int refused;  // close_range fails with this errno, or 0
};

class RemoteEndToEnd : public ::testing::Test {
 protected:
  void holds_nothing_left_open(const std::vector<InheritedCase>& cases);

  void SetUp() override {
    char dir_template[] = "/tmp/dvs-board-XXXXXX";
    folder_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  // The question the door waits on: the last of `answers` whose text ends what it sent, once
  // the line has been quiet for a moment.
  static const Answer* waiting_on(Caller& caller, const std::vector<Answer>& answers) {
    while (caller.pump(150)) {
    }
    std::string text = without_ansi(caller.received_since_mark());
    size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos) return nullptr;
    text.resize(end + 1);
    for (const Answer& a : answers) {
      std::string q = a.question;
      size_t qend = q.find_last_not_of(' ');
      q.resize(qend + 1);
      if (text.size() >= q.size() && text.compare(text.size() - q.size(), q.size(), q) == 0)
        return &a;
    }
    return nullptr;
  }

  // Plays until the door ends: every question in `answers` is answered as it comes (the
  // command prompt with each of `commands` in turn, then Q). Returns the exit status.
  std::optional<int> play(Caller& caller, std::vector<Answer> answers,
                          const std::vector<std::string>& commands = {}) {
    size_t next_command = 0;
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!caller.exited() && std::chrono::steady_clock::now() < deadline) {
      const Answer* a = waiting_on(caller, answers);
      if (!a) continue;
      std::string keys = a->keys;
      if (std::string(a->question).find("for Help -=>") != std::string::npos)
        keys = next_command < commands.size() ? commands[next_command++] : "q";
      caller.mark();
      caller.send(keys);
    }
    return caller.exit_status(5s);
  }

  static std::string today_mm_dd_yyyy() {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &t);
    return text;
  }

  static std::vector<Answer> usual_answers() {
    return {{"*[ Press any Key ]*", " "},
            {"Do you want the ANSI sound effects? [Y/N] -=> ", "n"},
            {"Art thou a [K] King or a [Q] Queen? -=> ", "k"},
            {"What name shall you be known by sire? -=> ", "Bob\r"},
            {"Is this OK? [y/N] -=> ", "y"},
            {"*  A,C,D,F,K,P,Q,R,S,T,Z,$ or ? for Help -=> ", "q"},
            {"QUIT!? (You Lose) Are you SURE? -=> ", "y"},
            {"Play again? [Y/N] -=> ", "n"}};
  }

  std::string file(const std::string& name) { return read_file(folder_ / name).value_or(""); }

  fs::path folder_;
};

// A whole game on a socket, from the first colour to "Returning to": the bytes at a few
// points are exactly what an ANSI terminal must be sent.
TEST_F(RemoteEndToEnd, AWholeGameOnASocketWithTheExactBytes) {
  write("DORINFO1.DEF", dorinfo_text("COM1", "38400 BAUD,N,8,1", "ann", "lee", "1", "30"));
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());

  std::vector<Answer> answers = usual_answers();
  // The ruler's name typed with a slip: x, then Delete, as today's terminals send Backspace.
  answers[3].keys =
      "Box\x7f"
      "b\r";
  EXPECT_EQ(play(caller, answers, {"p", "p"}), 0) << without_ansi(caller.received());
  const std::string& got = caller.received();

  // The first thing sent is a colour, in the door's own form.
  ASSERT_EQ(got.substr(0, 2), "\x1b[");
  EXPECT_EQ(got.substr(0, got.find('m') + 1), "\x1b[0;36;40m") << got.substr(0, 40);
  // A bright prompt, the echo of the answer in upper case in the plain colour, its line end.
  EXPECT_NE(got.find("\x1b[0;32;40;1mDo you want the ANSI sound effects? [Y/N] -=> "
                     "\x1b[0;32;40mN\r\n"),
            std::string::npos);
  // The typed name is echoed, the slip erased with backspace-blank-backspace.
  EXPECT_NE(got.find("-=> Box\b \bb\x1b[0;32;40m\r\n"), std::string::npos);
  EXPECT_NE(got.find("\"King Bob\" Is this OK? [y/N] -=> "), std::string::npos);
  // A row of the status screen, in its colours.
  EXPECT_NE(without_ansi(got).find("King Bob"), std::string::npos);
  EXPECT_NE(without_ansi(got).find("Returning to Hidden Valley Bbs..."), std::string::npos);
  // Lines end in CR LF, never a bare LF.
  for (size_t i = got.find('\n'); i != std::string::npos; i = got.find('\n', i + 1))
    ASSERT_EQ(got[i - 1], '\r') << "at byte " << i;

  // The game was recorded under the name the drop file gave.
  EXPECT_NE(file("DVS-user.dat").find("Ann Lee,"), std::string::npos) << file("DVS-user.dat");
  EXPECT_EQ(caller.errors(), "Caller on telnet socket 5\n");
}

// Every escape character the caller received that does not start ANSI music.
size_t escapes_besides_music(const std::string& got) {
  size_t n = 0;
  for (size_t i = got.find('\x1b'); i != std::string::npos; i = got.find('\x1b', i + 1))
    if (got.compare(i, 3, "\x1b[M") != 0) ++n;
  return n;
}

// Colour off in the drop file: no colour sequence reaches the caller in a whole game (the
// sound question's demonstration is ANSI music, which is sent whatever the colour).
TEST_F(RemoteEndToEnd, ColourOffSendsNoColourAtAll) {
  write("DORINFO1.DEF", dorinfo_text("COM1", "2400", "ann", "", "0", "30", true));
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  EXPECT_EQ(play(caller, usual_answers(), {"p"}), 0) << without_ansi(caller.received());
  EXPECT_NE(caller.received().find("Returning to Hidden Valley Bbs..."), std::string::npos)
      << without_ansi(caller.received()) << caller.errors();
  EXPECT_EQ(escapes_besides_music(caller.received()), 0u);
}

// The board's pseudo-terminal in line mode with echo on: the door takes it raw (no echo of its
// own, Enter as LF, Ctrl-C a key), plays a game on it and puts it back.
TEST_F(RemoteEndToEnd, AGameOnTheBoardsPseudoTerminal) {
  write("DORINFO1.DEF", dorinfo_text("COM0", "38400", "ann", "lee", "1", "30"));
  Caller caller(folder_, Caller::Via::pty, {"--stdio", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  std::vector<Answer> answers = usual_answers();
  // Enter as the terminal's line feed, and a Ctrl-C in the name that must not stop the door.
  answers[3].keys = "B\x03ob\n";
  EXPECT_EQ(play(caller, answers, {"p"}), 0) << without_ansi(caller.received());
  std::string text = without_ansi(caller.received());
  EXPECT_NE(text.find("Returning to Hidden Valley Bbs..."), std::string::npos);
  // Each answer shows once: the terminal did not echo it as well.
  EXPECT_EQ(text.find("-=> NN"), std::string::npos);
  EXPECT_NE(text.find("-=> N\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"King Bob\" Is this OK?"), std::string::npos);
}

// DOOR32.SYS naming the socket, and handle -1 for stdin and stdout.
TEST_F(RemoteEndToEnd, Door32NamesTheCallersLine) {
  write("door32.sys", door32_text(2, 5, "Ann Lee", "30", 1));
  {
    Caller caller(folder_, Caller::Via::socket, {"DOOR32.SYS"});
    ASSERT_TRUE(caller.started());
    EXPECT_EQ(play(caller, usual_answers()), 0) << without_ansi(caller.received());
    EXPECT_NE(caller.received().find("Returning to Mystic Bbs 1.12..."), std::string::npos)
        << without_ansi(caller.received());
  }
  write("door32.sys", door32_text(2, -1, "Ann Lee", "30", 0));
  Caller caller(folder_, Caller::Via::pty, {"DOOR32.SYS"});
  ASSERT_TRUE(caller.started());
  EXPECT_EQ(play(caller, usual_answers()), 0) << without_ansi(caller.received());
  EXPECT_EQ(escapes_besides_music(caller.received()), 0u);  // emulation 0 is plain text
}

// The caller hangs up at each kind of question: the door ends within seconds; once the game
// has begun it is recorded as a quit, and the record files stay whole.
TEST_F(RemoteEndToEnd, HangingUpEndsTheVisitAndRecordsTheQuit) {
  struct Case {
    const char* where;
    Caller::Via via;
    std::vector<std::string> commands;  // what is typed at the command prompt before that
    const char* hang_up_after;          // the text at which the caller goes
    bool recorded;                      // the game had begun: a loss is recorded
  };
  const Case cases[] = {
      {"profile question", Caller::Via::socket, {}, "What name shall you be known by", false},
      {"yes/no question", Caller::Via::pty, {}, "ANSI sound effects? [Y/N] -=> ", false},
      {"quantity", Caller::Via::socket, {"d"}, "into the army? [0 -", true},
      {"quantity on the terminal", Caller::Via::pty, {"d"}, "into the army? [0 -", true},
      {"status screen", Caller::Via::socket, {"p"}, "Month # 2", true},
      {"King Computer's turn", Caller::Via::socket, {"p"}, "Thinking", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    fs::remove(folder_ / "DVS-user.dat");
    write("DORINFO1.DEF", dorinfo_text("COM1", "38400", "hang", "up", "1", "30"));
    std::vector<std::string> options =
        c.via == Caller::Via::socket ? std::vector<std::string>{"--socket", "5", "DORINFO1.DEF"}
                                     : std::vector<std::string>{"--stdio", "DORINFO1.DEF"};
    Caller caller(folder_, c.via, options, "3");
    ASSERT_TRUE(caller.started());
    // Answer everything until the text appears, then go.
    std::vector<Answer> answers = usual_answers();
    size_t next_command = 0;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    auto reached = [&] {
      return without_ansi(caller.received_since_mark()).find(c.hang_up_after) != std::string::npos;
    };
    while (std::chrono::steady_clock::now() < deadline && !caller.exited()) {
      if (reached()) break;
      const Answer* a = waiting_on(caller, answers);
      if (!a) continue;
      if (reached()) break;
      std::string keys = a->keys;
      if (std::string(a->question).find("for Help") != std::string::npos)
        keys = next_command < c.commands.size() ? c.commands[next_command++] : "p";
      caller.mark();
      caller.send(keys);
    }
    ASSERT_TRUE(reached()) << without_ansi(caller.received());
    caller.hang_up();
    auto status = caller.exit_status(10s);
    ASSERT_TRUE(status.has_value()) << "the door did not end after the caller hung up";
    EXPECT_EQ(*status, 0);
    std::string stats = file("DVS-user.dat");
    if (c.recorded) {
      EXPECT_NE(stats.find("Hang Up, 0 , 1 , 0 \r\n"), std::string::npos) << stats;
      std::string board = file("DVS-best.asc");
      EXPECT_NE(board.find("Hang Up"), std::string::npos) << board;
    } else {
      EXPECT_EQ(stats.find("Hang Up"), std::string::npos) << stats;
    }
  }
}

// A caller who stops reading does not hang the door: its sends wait a bound and are tried
// again under the carrier check, so when he hangs up the door ends and records the quit.
TEST_F(RemoteEndToEnd, ACallerWhoStopsReadingDoesNotHangTheDoor) {
  write("DORINFO1.DEF", dorinfo_text("COM1", "38400", "slow", "reader", "1", "30"));
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  std::vector<Answer> answers = usual_answers();
  auto deadline = std::chrono::steady_clock::now() + 60s;
  const Answer* a = nullptr;
  while (std::chrono::steady_clock::now() < deadline && !caller.exited()) {
    a = waiting_on(caller, answers);
    if (!a) continue;
    if (std::string(a->question).find("for Help") != std::string::npos) break;
    caller.mark();
    caller.send(a->keys);
  }
  ASSERT_TRUE(a && std::string(a->question).find("for Help") != std::string::npos);
  // Three thousand help screens asked for, and none of them read.
  caller.send(std::string(3000, '?'));
  std::this_thread::sleep_for(12s);
  EXPECT_FALSE(caller.exited());
  caller.hang_up();
  auto status = caller.exit_status(30s);
  ASSERT_TRUE(status.has_value()) << "the door did not end after the caller hung up";
  EXPECT_EQ(*status, 0);
  EXPECT_NE(file("DVS-user.dat").find("Slow Reader, 0 , 1 , 0 \r\n"), std::string::npos)
      << file("DVS-user.dat");
}

// A caller on a board's pseudo-terminal who hangs up while the door waits for his key: the
// door notices at once (the three-second carrier pause, no more) and records the quit.
TEST_F(RemoteEndToEnd, AHangUpAtAKeyWaitEndsTheDoorAtOnce) {
  write("DORINFO1.DEF", dorinfo_text("COM1", "38400", "key", "wait", "1", "30"));
  Caller caller(folder_, Caller::Via::pty, {"--stdio", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());
  // Passing the turn ends in the month's report and its key wait.
  caller.mark();
  caller.send("p");
  ASSERT_TRUE(caller.until_text("*[ Press any Key ]*")) << without_ansi(caller.received());
  auto hung_up = std::chrono::steady_clock::now();
  caller.hang_up();
  ASSERT_TRUE(eventually([&] { return caller.exited(); }, 15s));
  EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 5s);
  EXPECT_EQ(caller.exit_status(), 0);
  EXPECT_NE(file("DVS-user.dat").find("Key Wait, 0 , 1 , 0 \r\n"), std::string::npos)
      << file("DVS-user.dat");
}

// One socket on stdin, stdout and stderr: the sysop's lines never reach the caller, and the log
// keeps each of them with its moment.
TEST_F(RemoteEndToEnd, SysopLinesStayOffACallersSocketOnStderrAndGoToTheLog) {
  write("DORINFO1.DEF", dorinfo_text("COM1", "38400", "one", "socket", "1", "30"));
  // A damaged line in the statistics: the door skips it and tells the sysop.
  write("DVS-user.dat", "12-01-2026\r\n 0 \r\nBad Line, x , 1 , 0 \r\n");
  Caller caller(folder_, Caller::Via::one_socket, {"--stdio", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());
  // A quantity no game value holds: the debug line is the sysop's.
  ASSERT_TRUE(buy_more_than_a_float_holds(caller)) << without_ansi(caller.received());
  ASSERT_TRUE(caller.until_text(command_prompt)) << without_ansi(caller.received_since_mark());
  EXPECT_EQ(play(caller, usual_answers()), 0);

  std::string log = file("DVS.LOG");
  for (const char* line :
       {"Caller on standard input and output", "DVS DEBUG Error Trap Entry ERL=  21000   ERR=  6 ",
        "dvs: DVS-user.dat line 3 skipped"}) {
    EXPECT_EQ(caller.received().find(line), std::string::npos) << line;
    // mm-dd-yyyy hh:mm:ss, then the line.
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    ASSERT_GE(at, 20u);
    EXPECT_EQ(log[at - 1], ' ');
    EXPECT_EQ(log.substr(at - 20, 11), today_mm_dd_yyyy() + " ") << log;
  }
  EXPECT_EQ(caller.received().find("DVS DEBUG"), std::string::npos);

  // A drop file the door cannot use: the caller is told nothing, the log has the sysop's line.
  write("DORINFO1.DEF", "Hidden Valley BBS\r\n");
  Caller bad(folder_, Caller::Via::one_socket, {"--stdio", "DORINFO1.DEF"});
  ASSERT_TRUE(bad.started());
  EXPECT_EQ(bad.exit_status(), 1);
  EXPECT_EQ(bad.received(), "");
  EXPECT_NE(file("DVS.LOG").find(" Error accessing DORINFO1.DEF file!\r\n"), std::string::npos)
      << file("DVS.LOG");
  // And why the door stopped.
  EXPECT_NE(file("DVS.LOG").find(" dvs: DORINFO1.DEF: only 1 lines, 12 needed\r\n"),
            std::string::npos)
      << file("DVS.LOG");
}

// Drop files that cannot be used: the door says so on stderr and stops.
TEST_F(RemoteEndToEnd, AnUnusableDropFileStopsTheDoor) {
  write("DORINFO1.DEF", "Hidden Valley BBS\r\nSYSOP\r\n");  // far too short
  Caller caller(folder_, Caller::Via::pty, {"--stdio", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  EXPECT_EQ(caller.exit_status(), 1);
  EXPECT_NE(caller.errors().find("Error accessing DORINFO1.DEF file!"), std::string::npos)
      << caller.errors();
  EXPECT_NE(caller.errors().find("DORINFO1.DEF"), std::string::npos);
}

// --socket naming a descriptor that is no socket (the caller's terminal on standard input, or
// /dev/null) is refused at start, as dvs --check refuses it: status 1, the reason said on
// stderr, and nothing of the game played on it.
TEST_F(RemoteEndToEnd, ASocketThatIsNoSocketIsRefusedAtStart) {
  write("DORINFO1.DEF", dorinfo_text("COM1", "38400", "ann", "lee", "1", "30"));
  const struct {
    const char* what;
    Caller::Via via;
  } cases[] = {{"the caller's terminal", Caller::Via::pty}, {"/dev/null", Caller::Via::socket}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Caller caller(folder_, c.via, {"--socket", "0", "DORINFO1.DEF"});
    ASSERT_TRUE(caller.started());
    EXPECT_EQ(caller.exit_status(), 1) << without_ansi(caller.received());
    EXPECT_NE(caller.errors().find("dvs: descriptor 0 is not a socket\n"), std::string::npos)
        << caller.errors();
    EXPECT_EQ(caller.received().find("Press any Key"), std::string::npos)
        << without_ansi(caller.received());
  }
}

// What the board had open is not the door's: a pipe whose write end the board left open reads
// its end once the board closes its own end, while the door plays on. The caller's socket,
// named in DOOR32.SYS or on the command line, is kept, on 3 (the lowest a board can hand over)
// as on 5; and where the kernel refuses close_range (an old one, or a seccomp filter) the door
// closes them one by one.
// Each case's door, started with a pipe end the board left open, plays to the welcome holding
// no end of it, then to the end of a game.
void RemoteEndToEnd::holds_nothing_left_open(const std::vector<InheritedCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file, c.text);
    int ends[2];
    // The reader never blocks: a door that holds the write end fails the test, not hangs it.
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    // The board's end, above the door's own: no close-on-exec, so the door inherits it.
    int left_open = fcntl(ends[1], F_DUPFD, 40);
    ASSERT_GE(left_open, 40);
    close(ends[1]);
    const int refused = c.refused;
    std::function<bool()> refuse;
    if (refused) refuse = [refused] { return dvs::testing::refuse_close_range(refused); };
    Caller caller(folder_, Caller::Via::socket, c.arguments, "7", {}, c.socket_fd, refuse);
    close(left_open);
    ASSERT_TRUE(caller.started());
    ASSERT_TRUE(caller.until_text("*[ Press any Key ]*"))
        << without_ansi(caller.received()) << caller.errors();
    // No writer is left: the door, still playing, holds no end of it.
    pollfd p{ends[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), 0);
    EXPECT_FALSE(caller.exited());
    close(ends[0]);
    EXPECT_EQ(play(caller, usual_answers()), 0) << without_ansi(caller.received());
  }
}

TEST_F(RemoteEndToEnd, TheDoorHoldsNoDescriptorTheBoardLeftOpen) {
  holds_nothing_left_open({{"DOOR32.SYS handle 5",
                            "door32.sys",
                            door32_text(2, 5, "Ann Lee", "30", 1),
                            {"DOOR32.SYS"},
                            5,
                            0},
                           {"--socket 5",
                            "DORINFO1.DEF",
                            dorinfo_text("COM1", "38400", "ann", "lee", "1", "30"),
                            {"--socket", "5", "DORINFO1.DEF"},
                            5,
                            0},
                           {"DOOR32.SYS handle 3",
                            "door32.sys",
                            door32_text(2, 3, "Ann Lee", "30", 1),
                            {"DOOR32.SYS"},
                            3,
                            0},
                           {"--socket 3",
                            "DORINFO1.DEF",
                            dorinfo_text("COM1", "38400", "ann", "lee", "1", "30"),
                            {"--socket", "3", "DORINFO1.DEF"},
                            3,
                            0}});
}

TEST_F(RemoteEndToEnd, WhereCloseRangeIsRefusedTheDoorClosesWhatTheBoardLeftOpenAllTheSame) {
  if (*DVS_EMULATOR) GTEST_SKIP() << "qemu-user installs no seccomp filter for the door it runs";
  holds_nothing_left_open({{"DOOR32.SYS handle 3, close_range missing (an old kernel)",
                            "door32.sys",
                            door32_text(2, 3, "Ann Lee", "30", 1),
                            {"DOOR32.SYS"},
                            3,
                            ENOSYS},
                           {"--socket 5, close_range refused (a seccomp filter)",
                            "DORINFO1.DEF",
                            dorinfo_text("COM1", "38400", "ann", "lee", "1", "30"),
                            {"--socket", "5", "DORINFO1.DEF"},
                            5,
                            EPERM}});
}

// DOOR32.SYS comm type 1 names the caller's serial line by an open handle: the door keeps that
// one (it opens the line as /dev/fd/6) and closes the pipe end the board left open beside it.
TEST_F(RemoteEndToEnd, ASerialHandleFromDoor32IsKeptAndNothingElse) {
  write("door32.sys", door32_text(1, 6, "Ann Lee", "30", 1));
  int master = -1, slave = -1;
  termios modes{};
  cfmakeraw(&modes);
  cfsetospeed(&modes, B38400);
  cfsetispeed(&modes, B38400);
  ASSERT_EQ(openpty(&master, &slave, nullptr, &modes, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    if (chdir(folder_.c_str()) != 0) _exit(126);
    setenv("DVS_SEED", "7", 1);
    // The line on 6 and the board's own pipe end on 7, both inherited (moved out of the way
    // first, which also clears close-on-exec).
    int line = fcntl(slave, F_DUPFD, 50), board = fcntl(ends[1], F_DUPFD, 50);
    if (dup2(line, 6) != 6 || dup2(board, 7) != 7) _exit(125);
    int null = open("/dev/null", O_RDWR);
    int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    execl(DVS_BINARY, DVS_BINARY, "DOOR32.SYS", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  close(ends[1]);
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (received.find("*[ Press any Key ]*") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(received.find("*[ Press any Key ]*"), std::string::npos)
      << without_ansi(received) << file("stderr");
  pollfd p{ends[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 10000), 1);
  char byte;
  EXPECT_EQ(read(ends[0], &byte, 1), 0);
  EXPECT_EQ(waitpid(door, nullptr, WNOHANG), 0);  // still playing
  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);
  close(ends[0]);
  close(master);
}

}  // namespace
