// The caller on a real socket pair, a pipe and a pseudo-terminal: Enter, telnet, UTF-8, the
// carrier, bounded sends and the terminal put back.
#include "host/platform/posix/stream_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fd_helpers.h"

namespace dvs {
namespace {

using testing::arrived;
using testing::same_modes;

using namespace std::string_literals;

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "<%02x>", c);
      out += buf;
    }
  }
  return out;
}

// Everything the line has for the door now.
std::string typed(Line& line) {
  std::string got;
  while (line.byte_waiting()) got += static_cast<char>(line.read_byte());
  return got;
}

void put(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class Socket : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ours = fds[0];
    theirs = fds[1];
  }
  void TearDown() override {
    close(ours);
    if (theirs >= 0) close(theirs);
  }
  // Makes the far end slow to fill, so that a caller who reads nothing is quickly found out.
  void small_buffers() {
    int size = 4096;
    setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(theirs, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  int ours = -1, theirs = -1;
};

TEST_F(Socket, EveryFormOfEnterIsOneCarriageReturn) {
  // Each piece arrives as a read of its own.
  struct Case {
    std::vector<std::string> pieces;
    std::string door_gets;
  } cases[] = {
      {{"a\r"}, "a\r"},         {{"a\r\n"}, "a\r"},
      {{"a\r\0"s}, "a\r"},      {{"a\n"}, "a\r"},
      {{"a\r", "\n"}, "a\r"},   {{"a\r", "\0b"s}, "a\rb"},
      {{"\r\r\n\n"}, "\r\r\r"}, {{"\r\n\r\n", "\r", "x"}, "\r\r\rx"},
      {{"\0"s}, "\0"s},
  };
  for (bool telnet : {false, true}) {
    for (const Case& c : cases) {
      int fds[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
      std::string got;
      {
        StreamLine line(fds[0], fds[0], {.telnet = telnet});
        for (const std::string& piece : c.pieces) {
          put(fds[1], piece);
          got += typed(line);
        }
      }
      std::string input;
      for (const std::string& piece : c.pieces) input += piece + "|";
      EXPECT_EQ(printable(got), printable(c.door_gets))
          << "pieces " << printable(input) << (telnet ? " over telnet" : "");
      close(fds[0]);
      close(fds[1]);
    }
  }
}

// On the line: a lone FF becomes a key once its hold has passed with nothing after it, and the
// line asks a wait to look again when the hold ends; while the hold lasts, the rest of a message
// coming in another read takes the whole message out.
TEST_F(Socket, AnRloginLineLetsALoneFFGoAfterItsHold) {
  {
    StreamLine line(ours, ours, {.rlogin = true, .rlogin_hold = 0});
    EXPECT_EQ(line.wake_within_ms(), -1);
    put(theirs, "\xff"s);
    EXPECT_EQ(printable(typed(line)), "<ff>");
    EXPECT_EQ(line.wake_within_ms(), -1);
    // Read by the carrier's check, and let go when a wait asks how soon to look again: a wait
    // that takes no keys is not woken over and over for it.
    put(theirs, "\xff"s);
    EXPECT_TRUE(line.carrier());
    EXPECT_EQ(line.wake_within_ms(), -1);
    EXPECT_EQ(printable(typed(line)), "<ff>");
  }
  {
    StreamLine line(ours, ours, {.rlogin = true, .rlogin_hold = 3600});
    put(theirs, "\xff"s);
    EXPECT_EQ(typed(line), "");
    int wake = line.wake_within_ms();
    EXPECT_GT(wake, 0);
    EXPECT_LE(wake, 60000);
    put(theirs,
        "\xffss\x00\x19\x00\x50\x00\x00\x00\x00"
        "a"s);
    EXPECT_EQ(typed(line), "a");
    EXPECT_EQ(line.wake_within_ms(), -1);
  }
}

TEST_F(Socket, AnRloginLineTakesOutWindowSizesAndKeepsEnterOnce) {
  StreamLine line(ours, ours, {.rlogin = true});
  put(theirs, "a\xff\xffss\x00\x19"s);
  std::string got = typed(line);
  put(theirs,
      "\x00\x50\x00\x00\x00\x00"
      "b\r\nc\r\x00"
      "d\n"s);
  got += typed(line);
  EXPECT_EQ(printable(got), printable("ab\rc\rd\r"));
}

TEST_F(Socket, CompressionAndOverlongSubnegotiationsNeverBecomeKeys) {
  StreamLine line(ours, ours, {.telnet = true});
  // COMPRESS2 turned on, then a zlib stream that would inflate to 64 KB of 'Z'.
  put(theirs, "a\xff\xfa\x56\xff\xf0"s);
  std::string deflated = "\x78\x9c\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\xf5\x4f"s;
  put(theirs, deflated);
  std::string got = typed(line);
  // A subnegotiation of 70,000 bytes, in pieces.
  put(theirs, "\xff\xfa\x18"s);
  for (int i = 0; i < 7; ++i) {
    put(theirs, std::string(10000, 'Z'));
    got += typed(line);
  }
  put(theirs,
      "\xff\xf0"
      "b"s);
  got += typed(line);
  EXPECT_EQ(got.find('Z'), std::string::npos);
  EXPECT_LE(got.size(), 2 + deflated.size());  // what came, no more
  EXPECT_EQ(got.front(), 'a');
  EXPECT_EQ(got.back(), 'b');
}

TEST_F(Socket, TelnetCommandsAreTakenOutAndNotAnswered) {
  StreamLine line(ours, ours, {.telnet = true});
  // clang-format off
  const std::string pieces[] = {
      "a\xff\xfd\x01" "b"s,                          // DO ECHO
      "\xff\xfb\x03\xff\xfe\x22" "c"s,               // WILL SGA, DONT LINEMODE
      "\xff\xfa\x18\x00" "ANSI\xff\xf0" "d"s,         // SB TTYPE IS ANSI SE
      "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s,        // SB NAWS 80x24 SE
      "\xff"s, "\xfd"s, "\x18" "e"s,                   // DO TTYPE cut into three reads
      "\xff\xfa\x18"s, "\x00" "xy\xff"s, "\xf0" "f"s,  // a subnegotiation cut up
      "\xff\xf1\xff\xf6" "g"s,                       // NOP, AYT
      "\xff\xff\r\0" "h\r\n"s,                       // an escaped 0xFF, two Enters
  };
  // clang-format on
  std::string got;
  for (const std::string& piece : pieces) {
    put(theirs, piece);
    got += typed(line);
  }
  EXPECT_EQ(printable(got), printable("abcdefg\xff\rh\r"));
  EXPECT_TRUE(line.carrier());
  EXPECT_EQ(printable(arrived(theirs, 100)), "");  // no answer to any of it
}

TEST_F(Socket, WhatIsSentReachesTheCallerAsHisTerminalWantsIt) {
  const std::string music = "\x1b[MFT120L8CDE\x0e";
  struct Case {
    bool telnet, utf8;
    std::string sent, wire;
  } cases[] = {
      {false, false, "\x1b[1;31mA\xdb\xff\r\n\x07\x08 \x08",
       "\x1b[1;31mA\xdb\xff\r\n\x07\x08 \x08"},
      {true, false,
       "a\xff"
       "b\xff\xff",
       "a\xff\xff"
       "b\xff\xff\xff\xff"},
      {false, true, "\xdb\xb0\xb1\xb2", "█░▒▓"},
      {false, true, "\xc9\xcd\xbb\x82\xe1", "╔═╗éß"},
      {false, true, "\x1b[0;1;33mHi\r\n\x07\x08 \x08", "\x1b[0;1;33mHi\r\n\x07\x08 \x08"},
      {false, true, music, music},
      {true, true, "\xff\xdb", "\u00a0█"},  // no 0xFF left to double
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    {
      StreamLine line(fds[0], fds[0], {.telnet = c.telnet, .utf8 = c.utf8});
      line.send(c.sent);
    }
    EXPECT_EQ(printable(arrived(fds[1])), printable(c.wire))
        << "sent " << printable(c.sent) << " telnet " << c.telnet << " utf8 " << c.utf8;
    close(fds[0]);
    close(fds[1]);
  }
}

TEST_F(Socket, TheCarrierDropsForGoodWhenTheConnectionEnds) {
  enum How { close_it, stop_writing, reset };
  for (How how : {close_it, stop_writing, reset}) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    StreamLine line(fds[0], fds[0]);
    put(fds[1], "Y");
    ASSERT_TRUE(line.carrier());
    ASSERT_EQ(line.poll_fd(), fds[0]);
    if (how == stop_writing) {
      shutdown(fds[1], SHUT_WR);
      EXPECT_EQ(typed(line), "Y") << "typed before the end is read";
      EXPECT_FALSE(line.carrier()) << "half close";
    } else {
      if (how == reset) line.send("unread");  // left unread by the far end as it goes
      close(fds[1]);
      fds[1] = -1;
      EXPECT_FALSE(line.carrier()) << how;
    }
    EXPECT_FALSE(line.byte_waiting()) << how;
    EXPECT_EQ(line.poll_fd(), -1) << how;
    line.send("Still there?\r\n");  // dropped without a word or a signal
    EXPECT_FALSE(line.carrier()) << how;
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
}

TEST_F(Socket, AWriteToAGoneCallerNeverRaisesSigpipe) {
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(2);
        StreamLine line(fds[0], fds[0]);
        close(fds[1]);
        line.send("Hello\r\n");
        line.send("Anyone?\r\n");
        _exit(line.carrier() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        int out[2];
        if (pipe(out) != 0) _exit(2);
        close(out[0]);
        StreamLine line(ours, out[1]);
        line.send("Hello\r\n");
        _exit(line.carrier() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Socket, ACallerWhoStopsReadingCostsOneBoundAndLosesNothing) {
  small_buffers();
  StreamLine line(ours, ours, {.limits = {.bound = 0.2}});
  std::string screen;
  for (int i = 0; screen.size() < 40000; ++i) screen += "Line " + std::to_string(i) + "\r\n";

  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(line.send(screen), LineTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(line.carrier());

  // The caller reads again: what was queued follows, in order, once send("") is retried.
  std::string got;
  for (int round = 0; round < 1000; ++round) {
    got += arrived(theirs, 10);
    try {
      line.send("");
      break;
    } catch (const LineTimeout&) {
    }
  }
  got += arrived(theirs);
  EXPECT_EQ(got.size(), screen.size());
  EXPECT_TRUE(got == screen);
}

TEST_F(Socket, AQueueGrownPastItsLimitMeansTheCallerIsGone) {
  small_buffers();
  StreamLine line(ours, ours, {.limits = {.bound = 0.1, .queue_limit = 16384}});
  line.send(std::string(65536, 'x'));  // no LineTimeout: the carrier has dropped instead
  EXPECT_FALSE(line.carrier());
}

volatile sig_atomic_t alarms = 0;
void on_alarm(int) {
  alarms = alarms + 1;
}

TEST_F(Socket, ASignalWhileWaitingToSendEndsTheWait) {
  small_buffers();
  StreamLine line(ours, ours, {.limits = {.bound = 30}});
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, &old);  // no SA_RESTART
  itimerval in_50ms{{0, 0}, {0, 50000}};
  setitimer(ITIMER_REAL, &in_50ms, nullptr);

  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(line.send(std::string(100000, 'x')), LineTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(alarms, 1);
  EXPECT_TRUE(line.carrier());
  sigaction(SIGALRM, &old, nullptr);
  close(theirs);  // or the end of the line would give the rest its 30 seconds
  theirs = -1;
}

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE((before.c_lflag & ECHO) && (before.c_lflag & ICANON) && (before.c_iflag & ICRNL) &&
                (before.c_oflag & ONLCR))
        << "a new terminal starts in line mode with echo";
    flags_before = fcntl(slave, F_GETFL);
  }
  void TearDown() override {
    if (master >= 0) close(master);
    close(slave);
  }
  // Types keys at the caller's end and lets them reach the door's end.
  void type(const std::string& keys) {
    put(master, keys);
    for (int tries = 0; tries < 200; ++tries) {
      int waiting = 0;
      ioctl(slave, FIONREAD, &waiting);
      if (waiting >= static_cast<int>(keys.size())) return;
      usleep(5000);
    }
  }
  termios now() {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  int master = -1, slave = -1;
  termios before{};
  int flags_before = 0;
};

TEST_F(Pty, TheTerminalIsRawWhileTheLineLivesAndPutBackAfter) {
  {
    StreamLine line(slave, slave);
    termios raw = now();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    type("ab\x03\r\n\xe9");  // Ctrl-C is a key; CR LF one Enter; 8 bits pass
    EXPECT_EQ(printable(typed(line)), printable("ab\x03\r\xe9"));
    EXPECT_EQ(printable(arrived(master, 100)), "") << "nothing echoed";
    line.send("x\n\r");
    EXPECT_EQ(printable(arrived(master)), printable("x\n\r")) << "nothing translated";
  }
  EXPECT_TRUE(same_modes(now(), before));
  EXPECT_EQ(fcntl(slave, F_GETFL), flags_before);
}

TEST_F(Pty, RestoreAndTheSignalSafeRestorePutTheTerminalBack) {
  StreamLine line(slave, slave);
  ASSERT_FALSE(same_modes(now(), before));
  line.restore();
  EXPECT_TRUE(same_modes(now(), before));
  EXPECT_EQ(fcntl(slave, F_GETFL), flags_before);

  // A crash: the handler puts the terminal back before the process dies.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StreamLine doomed(slave, slave);
    signal(SIGABRT, [](int) {
      FdLine::restore_now();
      _exit(7);
    });
    termios raw{};
    tcgetattr(slave, &raw);
    if (raw.c_lflag & ECHO) _exit(1);
    abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_TRUE(same_modes(now(), before));
  EXPECT_EQ(fcntl(slave, F_GETFL), flags_before);
}

TEST_F(Pty, TheCallerHangingUpDropsTheCarrier) {
  StreamLine line(slave, slave);
  ASSERT_TRUE(line.carrier());
  close(master);
  master = -1;
  EXPECT_FALSE(line.carrier());
  EXPECT_FALSE(line.byte_waiting());
  line.send("Goodbye\r\n");
}

// Only a connected socket can be a telnet caller's line: a terminal or a pipe would have the
// door play on it beside whoever reads it already. The door and dvs --check say the same.
TEST(TelnetSocketProblem, OnlyAConnectedSocketIsACallersLine) {
  int pair[2], pipe_ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  int closed = dup(pipe_ends[0]);
  close(closed);
  const struct {
    const char* what;
    int fd;
    std::string problem;
  } cases[] = {
      {"a connected socket", pair[0], ""},
      {"a pipe", pipe_ends[0], "descriptor " + std::to_string(pipe_ends[0]) + " is not a socket"},
      {"a terminal", slave, "descriptor " + std::to_string(slave) + " is not a socket"},
      {"a socket with no peer", listening,
       "socket " + std::to_string(listening) + " is not connected"},
      {"a closed descriptor", closed, "descriptor " + std::to_string(closed) + " is not open"},
      {"no descriptor", -1, "descriptor -1 is not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(telnet_socket_problem(c.fd), c.problem);
  }
  for (int fd : {pair[0], pair[1], pipe_ends[0], pipe_ends[1], master, slave, listening}) close(fd);
}

}  // namespace
}  // namespace dvs
