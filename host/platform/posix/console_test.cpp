// The console on a pseudo-terminal: raw mode, the mirrored screen, keys, signals and the
// terminal put back on the way out.
#include "host/platform/posix/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/control.h"
#include "tests/fd_helpers.h"

namespace dvs {
namespace {

using testing::same_modes;

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    if (master >= 0) close(master);
    close(slave);
  }

  // What the program wrote to the terminal so far.
  std::string drain() {
    std::string out;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Types keys and lets them reach the program's side of the terminal.
  void type(const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    for (int tries = 0; tries < 200; ++tries) {
      int waiting = 0;
      ioctl(slave, FIONREAD, &waiting);
      if (waiting >= static_cast<int>(keys.size())) return;
      pollfd p{slave, POLLIN, 0};
      poll(&p, 1, 10);
    }
  }
  termios now() {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }

  int master = -1, slave = -1;
  termios before{};
};

TEST_F(Console, RawWhileRunningAndPutBackByShutdownTwice) {
  {
    ConsolePlatform console(slave, slave);
    EXPECT_TRUE(console.mirrors_screen());
    termios raw = now();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts
    EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    std::string start = drain();
    EXPECT_NE(start.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(start.find("\x1b[1;24r"), std::string::npos);

    console.screen.write("Hello \xc9");
    EXPECT_NE(drain().find("Hello ╔"), std::string::npos);

    console.shutdown();
    EXPECT_TRUE(same_modes(now(), before));
    // Off the alternate screen, what the screen showed stays on the terminal as plain text.
    EXPECT_EQ(drain(), std::string(terminal_restore) + "Hello ╔\r\n");
    // After the shutdown the screen is kept_in_memory only, and a second shutdown (the
    // destructor's) sends nothing more.
    console.screen.write("after");
    console.shutdown();
    EXPECT_EQ(drain(), "");
    EXPECT_EQ(console.screen.row_text(1).substr(0, 12),
              "Hello \xc9"
              "after");
  }
  EXPECT_EQ(drain(), "");
  EXPECT_TRUE(same_modes(now(), before));
}

// A terminal too small for the screen is told so and drawn on no more, until it is made big
// enough; the screen goes on in memory meanwhile.
TEST_F(Console, ATerminalTooSmallIsToldSoUntilItIsBigEnough) {
  auto resize = [&](unsigned short cols, unsigned short rows) {
    winsize ws{rows, cols, 0, 0};
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
    raise(SIGWINCH);  // the test is not the terminal's foreground: say it ourselves
  };
  winsize small{20, 70, 0, 0};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &small), 0);
  ConsolePlatform console(slave, slave);
  std::string out = drain();
  EXPECT_NE(out.find("dvs needs a terminal of at least 80 columns and 25 rows; this one has 70x20"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("\x1b[1;24r"), std::string::npos) << out;

  console.screen.write("kept_in_memory");
  console.screen.write_status(30, " Dravons and Slingards ", 14, 3);
  EXPECT_EQ(drain(), "");

  // Big enough: the whole screen is drawn at the next wait.
  resize(80, 25);
  console.wait(console.clock().seconds() + 0.01, Waiting::answer);
  out = drain();
  EXPECT_NE(out.find("\x1b[1;24r"), std::string::npos) << out;
  EXPECT_NE(out.find("kept_in_memory"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[25;30H"), std::string::npos) << out;
  EXPECT_NE(out.find(" Dravons and Slingards "), std::string::npos) << out;

  // Smaller again: the next update draws nothing but the message.
  resize(80, 24);
  console.screen.write("hidden");
  out = drain();
  EXPECT_NE(out.find("this one has 80x24"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
  resize(100, 30);
  console.wait(console.clock().seconds() + 0.01, Waiting::answer);
  EXPECT_NE(drain().find("kept_in_memoryhidden"), std::string::npos);
}

TEST_F(Console, KeysFromTheTerminal) {
  ConsolePlatform console(slave, slave);
  type("k\r\x7f\x1b[15~\x1bOS\x1b[[E\x1b[A\x1b");
  std::vector<int> got;
  while (auto key = console.keyboard().read_key()) got.push_back(key->code);
  EXPECT_EQ(got,
            (std::vector<int>{'k', 13, 8, keys::f5, keys::f4, keys::f5, keys::other_special, 27}));
}

TEST_F(Console, WaitReturnsWhenAKeyIsWaiting) {
  ConsolePlatform console(slave, slave);
  type("x");
  // Far enough away that only the key can have ended the wait.
  double until = console.clock().seconds() + 20;
  console.wait(until, Waiting::answer);
  EXPECT_LT(console.clock().seconds(), until);
  EXPECT_EQ(console.keyboard().read_key(), Key{'x'});
}

TEST_F(Console, AnEndingSignalEndsTheProgramOnceAtTheNextWait) {
  struct sigaction original {};
  sigaction(SIGTERM, nullptr, &original);
  {
    ConsolePlatform console(slave, slave);
    raise(SIGTERM);
    std::optional<int> status;
    try {
      console.wait(console.clock().seconds() + 20, Waiting::answer);
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(status, 128 + SIGTERM);
    // Only once: what the program does on its way out is not cut short again.
    EXPECT_NO_THROW(console.screen.write("Goodbye"));
    EXPECT_NO_THROW(console.wait(console.clock().seconds(), Waiting::time));
    console.shutdown();
  }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, original.sa_handler);
  EXPECT_TRUE(same_modes(now(), before));
}

TEST_F(Console, AnEndingSignalEndsTheProgramAtTheNextScreenUpdate) {
  ConsolePlatform console(slave, slave);
  raise(SIGINT);
  std::optional<int> status;
  try {
    console.screen.write("x");
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 128 + SIGINT);
}

TEST_F(Console, AHungUpTerminalEndsTheProgram) {
  ConsolePlatform console(slave, slave);
  drain();
  close(master);
  master = -1;
  std::optional<int> status;
  try {
    for (int i = 0; i < 3 && !status; ++i) {
      console.screen.write("anyone there?");
      console.keyboard().read_key();
      console.wait(console.clock().seconds() + 20, Waiting::answer);
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 128 + SIGHUP);
}

// A crash puts the terminal back before the program dies of it.
TEST_F(Console, ACrashPutsTheTerminalBack) {
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS}) {
    SCOPED_TRACE(strsignal(sig));
    drain();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      ConsolePlatform console(slave, slave);
      console.screen.write("crashing");
      raise(sig);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    std::string out = drain();
    EXPECT_NE(out.find("crashing"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - terminal_restore.size()), terminal_restore);
    EXPECT_TRUE(same_modes(now(), before));
  }
}

TEST_F(Console, WithoutATerminalTheScreenIsKeptInMemory) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    ConsolePlatform console(fds[0], fds[1]);
    EXPECT_FALSE(console.mirrors_screen());
    console.screen.write("quiet");
    EXPECT_EQ(console.screen.row_text(1).substr(0, 5), "quiet");
    ASSERT_EQ(write(master, "z", 1), 1);  // the terminal is not this console's keyboard
    EXPECT_FALSE(console.keyboard().read_key().has_value());
  }
  close(fds[1]);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 0);  // nothing was written to the output pipe
  close(fds[0]);
}

TEST(LocalClock, IsTheTimeOfDay) {
  LocalClock clock;
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  double expected = local.tm_hour * 3600.0 + local.tm_min * 60 + local.tm_sec;
  double got = clock.seconds();
  double diff = got - expected;
  if (diff < -43200) diff += 86400;  // midnight passed between the two readings
  EXPECT_GE(diff, 0);
  EXPECT_LT(diff, 5);
  Date d = clock.today();
  EXPECT_EQ(d.year, local.tm_year + 1900);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
}

}  // namespace
}  // namespace dvs
