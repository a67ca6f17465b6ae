// `dvs --watch` against a door's watch socket served in this process: the listing, attaching a
// pseudo-terminal, detaching, the door's end, a terminal too small, refusals and wrong use.
#include "sysop/watch_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "host/platform/posix/watch_server.h"
#include "tests/fd_helpers.h"

namespace dvs {
namespace {

namespace fs = std::filesystem;

// What the far end holds: up to `first_ms` for the first bytes, then until 20 ms of quiet.
std::string read_available(int fd, int first_ms = 100) {
  return testing::arrived(fd, first_ms, 20);
}

class WatchClient : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-client-XXXXXX";
    base_ = mkdtemp(dir_template);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    server_ = std::make_unique<WatchServer>(screen_, watch_folder());
    ASSERT_EQ(pipe(err_), 0);
  }
  void TearDown() override {
    if (client_.joinable()) client_.join();
    set_watch_info(nullptr);
    server_.reset();
    if (old_runtime_)
      setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    for (int fd : {err_[0], err_[1], master_, slave_})
      if (fd >= 0) close(fd);
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  void open_terminal(unsigned short cols, unsigned short rows) {
    winsize ws{rows, cols, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &modes_before_), 0);
  }
  // Runs `dvs --watch id` on its own thread, on the terminal (or on `out` when given).
  void start(const std::string& id, int out = -1) {
    done_ = false;
    int in = slave_, to = out >= 0 ? out : slave_;
    client_ = std::thread([this, id, in, to] {
      status_ = watch_main(id, in, to, err_[1]);
      done_ = true;
    });
  }
  // Serves the door's socket, as its waits do, until `done` or a few seconds have passed.
  bool serve_until(const std::function<bool()>& done, int rounds = 250) {
    for (int i = 0; i < rounds; ++i) {
      if (done()) return true;
      if (server_) {
        pollfd fds[WatchServer::max_poll_fds];
        int n = server_->poll_fds(fds, WatchServer::max_poll_fds);
        poll(fds, static_cast<nfds_t>(n), 20);
        server_->service(fds, n);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return done();
  }
  // The socket a door killed before it could remove it leaves: bound, its process gone.
  void leave_stale_socket(std::string& stale) {
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    stale = watch_socket_path(watch_folder(), dead);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  int finish() {
    EXPECT_TRUE(serve_until([&] { return done_.load(); }));
    client_.join();
    return status_;
  }
  // What the terminal shows piles up in `shown_`; true once it holds `text`.
  bool terminal_shows(const std::string& text) {
    return serve_until([&] {
      shown_ += read_available(master_, 10);
      return shown_.find(text) != std::string::npos;
    });
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void new_errors() {
    for (int& fd : err_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    ASSERT_EQ(pipe(err_), 0);
  }
  std::string errors() {
    close(err_[1]);
    err_[1] = -1;
    return read_available(err_[0]);
  }

  fs::path base_;
  std::optional<std::string> old_runtime_;
  Screen screen_;
  std::unique_ptr<WatchServer> server_;
  int err_[2] = {-1, -1};
  int master_ = -1, slave_ = -1;
  termios modes_before_{};
  std::thread client_;
  std::atomic<bool> done_{false};
  int status_ = -1;
  std::string shown_;
};

TEST_F(WatchClient, ListsTheRunningDoorsAndClearsAwayDeadOnes) {
  set_watch_info([] { return WatchInfo{"4", "Ann Lee", " 12:00", 30}; });
  // A socket left by a door that died, and a file that is no socket of a door.
  std::string stale;
  ASSERT_NO_FATAL_FAILURE(leave_stale_socket(stale));
  std::ofstream(watch_folder() + "/notes.txt") << "x";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  start("", out[1]);
  EXPECT_EQ(finish(), 0);
  close(out[1]);
  std::string listing = read_available(out[0]);
  close(out[0]);
  char row[128];
  std::snprintf(row, sizeof row, "%-8d %-6s %-30s %9s %6s\n", getpid(), "4", "Ann Lee", "12:00",
                "30");
  EXPECT_EQ(listing,
            "ID       NODE   CALLER                         TIME LEFT   IDLE\n" + std::string(row));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(watch_folder() + "/notes.txt"));

  server_.reset();
  ASSERT_EQ(pipe(out), 0);
  start("", out[1]);
  EXPECT_EQ(finish(), 0);
  close(out[1]);
  EXPECT_EQ(read_available(out[0]), "No doors are running now.\n");
  close(out[0]);
}

TEST_F(WatchClient, AttachesShowsTheScreenSendsKeysAndDetaches) {
  open_terminal(80, 25);
  screen_.write("What is your REAL name? -=> ");
  screen_.write_status(30, " Dravons and Slingards ", 14, 3);
  start(std::to_string(getpid()));
  ASSERT_TRUE(terminal_shows("name?")) << shown_;
  EXPECT_NE(shown_.find("Dravons and Slingards"), std::string::npos);
  EXPECT_TRUE(server_->watched());
  termios raw{};
  tcgetattr(slave_, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);

  // Keys typed here are the door's local keys; the door's screen shows up here.
  type("k\x1b[21~\xff");
  std::vector<int> got;
  serve_until([&] {
    while (auto key = server_->read_key()) got.push_back(key->code);
    return got.size() >= 3;
  });
  EXPECT_EQ(got, (std::vector<int>{'k', keys::f10, 0xff}));
  screen_.write("Kim");
  ASSERT_TRUE(terminal_shows("Kim"));

  type(std::string(1, detach_key));
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(
      terminal_shows("dvs: detached from door " + std::to_string(getpid()) + ", which goes on"))
      << shown_;
  EXPECT_NE(shown_.find(terminal_restore), std::string::npos);
  serve_until([&] { return !server_->watched(); });
  EXPECT_FALSE(server_->watched());
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, modes_before_.c_lflag);
  EXPECT_EQ(after.c_iflag, modes_before_.c_iflag);
  EXPECT_EQ(after.c_oflag, modes_before_.c_oflag);
  EXPECT_EQ(errors(), "");
}

TEST_F(WatchClient, TheDoorsEndIsSaid) {
  open_terminal(80, 25);
  start(std::to_string(getpid()));
  ASSERT_TRUE(serve_until([&] { return server_->watched(); }));
  server_.reset();
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(terminal_shows("dvs: door " + std::to_string(getpid()) + " has ended")) << shown_;
}

TEST_F(WatchClient, ATerminalTooSmallWaitsForAResize) {
  open_terminal(70, 20);
  screen_.write("What is your REAL name? -=> ");
  start(std::to_string(getpid()));
  ASSERT_TRUE(
      terminal_shows("dvs --watch needs a terminal of at least 80 columns and 25 rows; "
                     "this one has 70x20"))
      << shown_;
  ASSERT_TRUE(serve_until([&] { return server_->watched(); }));
  serve_until([] { return false; }, 10);  // the door's first draw comes and is not shown
  shown_ += read_available(master_);
  EXPECT_EQ(shown_.find("name?"), std::string::npos) << shown_;

  winsize ws{25, 80, 0, 0};
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  pthread_kill(client_.native_handle(), SIGWINCH);
  EXPECT_TRUE(terminal_shows("name?")) << shown_;
  type(std::string(1, detach_key));
  EXPECT_EQ(finish(), 0);
}

TEST_F(WatchClient, RefusalsAndWrongUse) {
  open_terminal(80, 25);
  // Somebody watches already.
  int first = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, server_->path().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(send(first, "WATCH\n", 6, 0), 6);
  ASSERT_TRUE(serve_until([&] { return server_->watched(); }));

  struct Case {
    std::string id;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {std::to_string(getpid()), 1,
       "dvs: node " + std::to_string(getpid()) + " is already being watched\n"},
      {"999999999", 1, "dvs: no door with ID 999999999 is running\n"},
      {"12ab", 2, "usage: dvs --watch [ID]   (ID: a door's number from the list)\n"},
      {"0", 2, "usage: dvs --watch [ID]   (ID: a door's number from the list)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    new_errors();
    start(c.id);
    EXPECT_EQ(finish(), c.status);
    EXPECT_EQ(errors(), c.error);
  }
  close(first);

  // Attaching needs a terminal.
  new_errors();
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  EXPECT_EQ(watch_main(std::to_string(getpid()), in[0], err_[1], err_[1]), 2);
  EXPECT_EQ(errors(), "dvs: dvs --watch " + std::to_string(getpid()) + " needs a terminal\n");
  close(in[0]);
  close(in[1]);
}

// A fake door on a socket of the folder: answers one request with `answer`, as the user
// `uid` when it is given (bound as this user, listening as that one, which is what the peer's
// credentials then say). Returns its process id.
pid_t fake_door(const std::string& folder, const std::string& answer, uid_t uid = geteuid()) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = watch_socket_path(folder, getpid());
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(1);
    if (uid != geteuid() && setuid(uid) != 0) _exit(1);
    if (listen(fd, 4) != 0) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    int conn = accept(fd, nullptr, nullptr);
    char request[16];
    if (conn >= 0 && read(conn, request, sizeof request) > 0)
      (void)!write(conn, answer.data(), answer.size());
    pause();
    _exit(0);
  }
  char c;
  if (read(ready[0], &c, 1) != 1) pid = -1;
  close(ready[0]);
  close(ready[1]);
  return pid;
}

std::string listing(int err_fd) {
  int out[2];
  if (pipe(out) != 0) return "";
  std::thread client([&] { watch_main("", -1, out[1], err_fd); });
  client.join();
  close(out[1]);
  std::string text = read_available(out[0]);
  close(out[0]);
  return text;
}

// What a door says of itself is shown cut to its column and with nothing but printable text:
// a fake door's escape sequences (a clipboard write, a screen clear) never reach the terminal,
// and a long name neither glues rows together nor hides a live door.
TEST_F(WatchClient, ListedFieldsAreCutAndCleaned) {
  set_watch_info([] { return WatchInfo{"7", std::string(510, 'N'), " 12:00", 3}; });
  std::string hostile =
      "\t9\t\x1b]52;c;aGVsbG8=\x07\x9b"
      "2J"
      "Eve\x1b[2J\t 1:00\t5\n";
  pid_t door = fake_door(watch_folder(), "1" + hostile);
  ASSERT_GT(door, 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  start("", out[1]);
  EXPECT_EQ(finish(), 0);
  close(out[1]);
  std::string text = read_available(out[0]);
  close(out[0]);
  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x9b'), std::string::npos) << text;
  EXPECT_EQ(text.find("not answering"), std::string::npos) << text;
  char row[128];
  std::snprintf(row, sizeof row, "%-8d %-6s %-30s %9s %6s\n", getpid(), "7",
                std::string(30, 'N').c_str(), "12:00", "3");
  EXPECT_NE(text.find(row), std::string::npos) << text;
  EXPECT_NE(text.find("]52;c;aGVsbG8=2JEve[2J"), std::string::npos) << text;  // as plain text
}

// Another user's socket in one of this user's folders is not listened to; a folder another
// user owns, or anyone may write into, is passed over with a word to the sysop, and a door
// will not listen there either.
TEST_F(WatchClient, SocketsAndFoldersOfOtherUsersAreNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to play a second user";
  server_.reset();
  ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
  pid_t other =
      fake_door(watch_folder(), std::string("1\tX\t\x1b]52;c;eA==\x07\t 1:00\t0\n"), 65534);
  ASSERT_GT(other, 0);
  std::string text = listing(err_[1]);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(text, "No doors are running now.\n");

  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    const char* problem;
  };
  const Case cases[] = {{"another user's", 65534, 0700, "belongs to another user"},
                        {"anyone's to write", 0, 0777, "may be written by other users"},
                        {"its group's to write", 0, 0770, "may be written by other users"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chown(watch_folder().c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(watch_folder().c_str(), c.mode), 0);
    new_errors();
    EXPECT_EQ(listing(err_[1]), "No doors are running now.\n");
    std::string said = errors();
    EXPECT_NE(said.find("dvs: passing over " + watch_folder() + " " + c.problem), std::string::npos)
        << said;
    try {
      WatchServer refused(screen_, watch_folder());
      ADD_FAILURE() << "a door listened in " << c.what << " folder";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
    }
  }
  ASSERT_EQ(chown(watch_folder().c_str(), 0, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(watch_folder().c_str(), 0700), 0);
}

// A door starting up clears away the sockets of doors that were killed.
TEST_F(WatchClient, ADoorRemovesStaleSocketsAsItStarts) {
  server_.reset();
  std::string stale;
  ASSERT_NO_FATAL_FAILURE(leave_stale_socket(stale));
  ASSERT_TRUE(fs::exists(stale));
  server_ = std::make_unique<WatchServer>(screen_, watch_folder());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(server_->path()));
}

// What a door mirrors is shown without the command strings and C1 controls a terminal would
// act on, across reads; everything the door's own screen is drawn with passes.
}  // namespace
}  // namespace dvs
