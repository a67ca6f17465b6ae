// The sysop's side end to end: the real dvs binary with a caller on a socket pair, watched over
// its watch socket (by the protocol spoken here, and by the real `dvs --watch` on an 80x25
// terminal under tmux). The watcher sees the door's screen, chats with the caller with F10 and
// ends the door with F5; the records stay whole.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;

// The sysop's end of a door's watch socket.
class Watcher {
 public:
  explicit Watcher(const fs::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    type("WATCH\n");
  }
  ~Watcher() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  void type(const std::string& keys) {
    ASSERT_EQ(send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keys.size()));
  }
  // Takes what the door sent, waiting up to `ms` for the first of it.
  void pump(int ms = 0) {
    char buf[8192];
    pollfd p{fd_, POLLIN, 0};
    while (!closed_ && poll(&p, 1, ms) > 0) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return;
      }
      seen_.append(buf, static_cast<size_t>(n));
      ms = 0;
    }
  }
  // Waits until the text (colour and cursor sequences taken out) holds `text`.
  bool until_shown(const std::string& text) {
    return eventually([&] {
      pump(20);
      return without_ansi(seen_).find(text) != std::string::npos;
    });
  }
  bool until_closed() {
    return eventually([&] {
      pump(20);
      return closed_;
    });
  }
  const std::string& seen() const { return seen_; }

 private:
  int fd_ = -1;
  std::string seen_;
  bool closed_ = false;
};

class SysopEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-sysop-XXXXXX";
    folder_ = mkdtemp(dir_template);
    // The door's watch socket goes in a folder of this test's own.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    std::ofstream(folder_ / "DORINFO1.DEF", std::ios::binary)
        << dorinfo_text("COM1", "38400", "ann", "lee", "1", "30");
  }
  void TearDown() override {
    if (old_runtime_)
      setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  fs::path socket_of(const Caller& caller) const {
    return folder_ / "dvs" / (std::to_string(caller.pid()) + ".sock");
  }
  // The caller's door started and its watch socket there for a watcher.
  ::testing::AssertionResult watchable(Caller& caller) {
    if (!caller.started()) return ::testing::AssertionFailure() << "the door did not start";
    if (!eventually([&] {
          caller.pump(20);
          return fs::exists(socket_of(caller));
        }))
      return ::testing::AssertionFailure() << "no watch socket: " << caller.errors();
    return ::testing::AssertionSuccess();
  }
  std::string file(const std::string& name) const { return read_file(folder_ / name).value_or(""); }

  // Waits until the caller has received `text`, colour taken out, since the mark.
  static bool caller_sees(Caller& caller, const std::string& text) {
    return caller.until([&](const std::string&) {
      return without_ansi(caller.received_since_mark()).find(text) != std::string::npos;
    });
  }

  fs::path folder_;
  std::optional<std::string> old_runtime_;
};

TEST_F(SysopEndToEnd, AWatcherChatsWithTheCallerThenEndsTheDoorWithF5) {
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(watchable(caller));
  Watcher watcher(socket_of(caller));
  ASSERT_TRUE(watcher.connected());

  // The first game is quit and recorded; the second waits at its command prompt.
  ASSERT_TRUE(play_to_prompt(caller, {"q"}, [&] { watcher.pump(); }))
      << without_ansi(caller.received());
  ASSERT_TRUE(watcher.until_shown("Play again? [Y/N] -=> ")) << watcher.seen();
  EXPECT_EQ(watcher.seen().rfind("OK\n", 0), 0u);
  // The watcher has the caller's screen: the game's text and the status row with his name.
  EXPECT_NE(watcher.seen().find("Welcome to Dravons and Slingards Ann!"), std::string::npos);
  size_t status = watcher.seen().rfind("\x1b[25;1H");
  ASSERT_NE(status, std::string::npos);
  EXPECT_EQ(without_ansi(watcher.seen().substr(status, 40)).rfind("Ann Lee", 0), 0u)
      << watcher.seen().substr(status, 40);
  std::string stats_after_first_game = file("DVS-user.dat");
  ASSERT_NE(stats_after_first_game.find("Ann Lee, 0 , 1 , 0 \r\n"), std::string::npos)
      << stats_after_first_game;

  // F10 from the watcher: the caller is greeted; the sysop's own line is his alone.
  caller.mark();
  watcher.type("\x1b[21~");
  ASSERT_TRUE(caller_sees(caller, "Hi Ann!  This is Sysop Smith,")) << caller.received();
  ASSERT_TRUE(watcher.until_shown("Sysop - Hit ESC to exit chat mode"));
  watcher.type("Hello Ann");
  ASSERT_TRUE(caller_sees(caller, "Hello Ann"));
  // In bright cyan, each letter.
  EXPECT_NE(caller.received_since_mark().find("\x1b[0;36;40;1mH\x1b[0;36;40;1me"),
            std::string::npos);
  caller.send("hi");
  ASSERT_TRUE(watcher.until_shown("Hello Annhi"));
  EXPECT_EQ(caller.received_since_mark().find("Hit ESC"), std::string::npos);

  // The caller's ESC ends it, and he gets the status screen and his prompt again.
  caller.send("\x1b");
  ASSERT_TRUE(caller_sees(caller, "Chat mode terminated"));
  ASSERT_TRUE(watcher.until_shown("Chat mode terminated"));
  ASSERT_TRUE(caller.until([&](const std::string&) {
    std::string text = without_ansi(caller.received_since_mark());
    return text.find(command_prompt, text.find("Chat mode terminated")) != std::string::npos;
  })) << without_ansi(caller.received_since_mark());
  caller.pump(300);
  EXPECT_FALSE(caller.exited());

  // F5 from the watcher: the door ends at once, says nothing and closes the caller's line.
  caller.mark();
  watcher.type("\x1b[15~");
  EXPECT_EQ(caller.exit_status(10s), 0);
  EXPECT_TRUE(eventually([&] {
    caller.pump(20);
    return caller.closed_by_door();
  }));
  EXPECT_EQ(caller.received_since_mark(), "");
  EXPECT_TRUE(watcher.until_closed());
  EXPECT_FALSE(fs::exists(socket_of(caller)));

  // The records hold the first game, whole; nothing of the second.
  EXPECT_EQ(file("DVS-user.dat"), stats_after_first_game);
  std::string board = file("DVS-best.asc");
  EXPECT_NE(board.find("Ann Lee"), std::string::npos) << board;
  EXPECT_EQ(board.substr(board.size() - 2), "\r\n");
  std::string records = file("DVS.dat");
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 9) << records;
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A caller on a board's pseudo-terminal stops reading while the door has much to say: the
// watcher's F5 still ends the door at once.
TEST_F(SysopEndToEnd, F5EndsADoorWhoseCallerStoppedReading) {
  Caller caller(folder_, Caller::Via::pty, {"--stdio", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());
  Watcher watcher(socket_of(caller));
  ASSERT_TRUE(watcher.connected());
  ASSERT_TRUE(watcher.until_shown("for Help -=>")) << watcher.seen();

  // A thousand help screens asked for and none read: the terminal's buffer fills and the door's
  // sends wait on the caller.
  caller.send(std::string(1000, '?'));
  int queued = 0;
  ASSERT_TRUE(eventually(
      [&] {
        watcher.pump();
        int before = queued;
        std::this_thread::sleep_for(300ms);
        ioctl(caller.fd(), FIONREAD, &queued);
        return queued > 0 && queued == before;
      },
      30s))
      << "the door never waited on the caller";
  EXPECT_FALSE(caller.exited());

  auto pressed = std::chrono::steady_clock::now();
  watcher.type("\x1b[15~");
  ASSERT_TRUE(eventually([&] { return caller.exited(); }, 15s));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s);
  EXPECT_EQ(caller.exit_status(), 0);
  EXPECT_FALSE(fs::exists(socket_of(caller)));
}

// The sysop chats with a caller at the command prompt: afterwards the caller gets the status
// screen and the prompt again, and the next question waits for his own answer.
TEST_F(SysopEndToEnd, AfterAChatAtThePromptTheCallerGetsTheScreenAgain) {
  Caller caller(folder_, Caller::Via::pty, {"--stdio", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());
  Watcher watcher(socket_of(caller));
  ASSERT_TRUE(watcher.connected());
  caller.mark();
  watcher.type("\x1b[21~");
  ASSERT_TRUE(caller_sees(caller, "Hi Ann!  This is Sysop Smith,")) << caller.received();
  watcher.type("Hello");
  ASSERT_TRUE(caller_sees(caller, "Hello"));
  caller.send("\x1b");
  ASSERT_TRUE(caller_sees(caller, "Chat mode terminated"));
  ASSERT_TRUE(caller.until([&](const std::string&) {
    std::string text = without_ansi(caller.received_since_mark());
    size_t end = text.find("Chat mode terminated");
    return text.find("Month # 1", end) != std::string::npos &&
           text.find(command_prompt, end) != std::string::npos;
  })) << without_ansi(caller.received_since_mark());

  // The draft's quantity question is asked and waits: no empty answer was left behind.
  caller.mark();
  caller.send("d");
  ASSERT_TRUE(caller_sees(caller, "into the army? [0 -")) << caller.received_since_mark();
  caller.pump(1500);
  std::string text = without_ansi(caller.received_since_mark());
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "-=> ") << text;
  EXPECT_EQ(text.find(command_prompt), std::string::npos) << text;
  caller.send("10\r");
  ASSERT_TRUE(caller_sees(caller, "Done. You now have")) << caller.received_since_mark();
  caller.hang_up();
  EXPECT_EQ(caller.exit_status(10s), 0);
}

// The sysop's watcher goes while he chats: the chat ends as his Escape would, and the caller
// gets his prompt again. Mouse reports and device control strings from the watcher at a key
// wait are no keys.
TEST_F(SysopEndToEnd, AChatEndsWhenTheWatcherGoesAndReportsAreNoKeys) {
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(watchable(caller));
  {
    Watcher watcher(socket_of(caller));
    ASSERT_TRUE(watcher.connected());
    ASSERT_TRUE(caller_sees(caller, "*[ Press any Key ]*")) << without_ansi(caller.received());
    caller.pump(300);
    caller.mark();
    watcher.type("\x1b[<0;10;5M\x1b[<0;10;5m\x1bP1$r0m\x1b\\\x1b[I");
    caller.pump(1500);
    EXPECT_EQ(caller.received_since_mark(), "") << "the key wait went on";
  }
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());
  {
    Watcher watcher(socket_of(caller));
    ASSERT_TRUE(watcher.connected());
    caller.mark();
    watcher.type("\x1b[21~");
    ASSERT_TRUE(caller_sees(caller, "Hi Ann!  This is Sysop Smith,")) << caller.received();
    watcher.type("brb");
    ASSERT_TRUE(caller_sees(caller, "brb"));
  }  // the sysop's watch client closes
  ASSERT_TRUE(caller.until([&](const std::string&) {
    std::string text = without_ansi(caller.received_since_mark());
    size_t end = text.find("Chat mode terminated");
    return end != std::string::npos && text.find(command_prompt, end) != std::string::npos;
  })) << without_ansi(caller.received_since_mark());
  caller.hang_up();
  EXPECT_EQ(caller.exit_status(10s), 0);
}

TEST_F(SysopEndToEnd, DvsWatchOnATerminalShowsTheDoorsScreenAndChats) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: dvs --watch is not tried on a terminal";
  Caller caller(folder_, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());

  fs::create_directory(folder_ / "sysop");
  DoorInTmux watch("--watch " + std::to_string(caller.pid()), (folder_ / "sysop").string(),
                   "XDG_RUNTIME_DIR='" + folder_.string() + "'");
  // The 25 rows of the door's screen: the status row, name at column 1 and the title at
  // columns 30-52, and the status screen with the prompt above it.
  ASSERT_TRUE(eventually([&] { return watch.row(25).rfind("Ann Lee ", 0) == 0; }))
      << watch.screen() << watch.errors();
  std::string status = watch.row(25);
  ASSERT_GT(status.size(), 75u) << status;  // the time, its trailing blanks trimmed
  EXPECT_EQ(status.substr(29, 23), " Dravons and Slingards ");
  EXPECT_TRUE(seconds_of(status.substr(71)).has_value()) << status;
  EXPECT_TRUE(watch.shows("Month # 1")) << watch.screen();
  EXPECT_TRUE(watch.shows("for Help -=>")) << watch.screen();

  // F10, typing and Escape on the sysop's terminal.
  caller.mark();
  watch.send("F10");
  ASSERT_TRUE(eventually([&] { return watch.shows("Sysop - Hit ESC to exit chat mode"); }))
      << watch.screen();
  ASSERT_TRUE(caller_sees(caller, "Hi Ann!  This is Sysop Smith,"));
  watch.send("-l 'Hello Ann'");
  ASSERT_TRUE(caller_sees(caller, "Hello Ann"));
  caller.send("hi there");
  ASSERT_TRUE(eventually([&] { return watch.shows("Hello Annhi there"); })) << watch.screen();
  watch.send("Escape");
  ASSERT_TRUE(caller_sees(caller, "Chat mode terminated"));
  ASSERT_TRUE(eventually([&] { return watch.shows("Chat mode terminated"); })) << watch.screen();

  // Ctrl-] lets the door go on without the watcher.
  watch.send("C-]");
  ASSERT_TRUE(eventually([&] { return watch.exit_status().has_value(); })) << watch.screen();
  EXPECT_EQ(watch.exit_status(), 0);
  EXPECT_TRUE(watch.kept("dvs: detached from door " + std::to_string(caller.pid())));
  caller.pump(300);
  EXPECT_FALSE(caller.exited());
  caller.hang_up();
  EXPECT_EQ(caller.exit_status(10s), 0);
}

}  // namespace
