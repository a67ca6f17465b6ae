// The watch socket on real Unix-domain sockets: a watcher's draw and keys, the one-watcher
// rule, watchers that leave or stop reading, the info line and the socket's permissions.
#include "host/platform/posix/watch_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "host/platform/posix/console.h"

namespace dvs {
namespace {

namespace fs = std::filesystem;

// A client end on `path`, or -1.
int connect_to(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_text(int fd, const std::string& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What the peer sent within `ms`, until it has been quiet for a moment; `closed` tells whether
// the peer has closed its end.
std::string receive(int fd, int ms = 200, bool* closed = nullptr) {
  std::string out;
  char buf[8192];
  if (closed) *closed = false;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, ms) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
    ms = 50;
  }
  return out;
}

class WatchServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-watch-XXXXXX";
    base_ = mkdtemp(dir_template);
    folder_ = (base_ / "dvs").string();
    server_ = std::make_unique<WatchServer>(screen_, folder_);
  }
  void TearDown() override {
    set_watch_info(nullptr);
    server_.reset();
    for (int fd : clients_) close(fd);
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Lets the server take connections and answer them, as the door's waits do.
  void pump(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      pollfd fds[WatchServer::max_poll_fds];
      int n = server_->poll_fds(fds, WatchServer::max_poll_fds);
      poll(fds, static_cast<nfds_t>(n), 20);
      server_->service(fds, n);
    }
  }
  int client(const std::string& request) {
    int fd = connect_to(server_->path());
    EXPECT_GE(fd, 0);
    if (fd < 0) return fd;
    clients_.push_back(fd);
    send_text(fd, request);
    pump();
    return fd;
  }
  int watcher() { return client(std::string(watch_protocol::watch)); }
  void leave_all() {
    for (int fd : clients_) close(fd);
    clients_.clear();
  }
  std::string pid() const { return std::to_string(getpid()); }

  fs::path base_;
  std::string folder_;
  Screen screen_;
  std::unique_ptr<WatchServer> server_;
  std::vector<int> clients_;
};

}  // namespace
}  // namespace dvs

#include "host/platform/watch_server_cases.h"

namespace dvs {
namespace {

TEST_F(WatchServerTest, OwnerOnlyAndRemovedAtTheEnd) {
  struct stat st {};
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(server_->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(server_->path(), folder_ + "/" + std::to_string(getpid()) + ".sock");
  std::string path = server_->path();
  server_.reset();
  EXPECT_FALSE(fs::exists(path));

  // A folder that is there already is made private; one of another kind is refused.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  server_ = std::make_unique<WatchServer>(screen_, folder_);
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string file = (base_ / "file").string();
  { std::ofstream(file) << "x"; }
  EXPECT_THROW(WatchServer(screen_, file), std::system_error);
  fs::create_symlink(folder_, base_ / "link");
  EXPECT_THROW(WatchServer(screen_, (base_ / "link").string()), std::system_error);
}

// The rules for the sockets' folder, and for the shared parent of the users' own folders that
// doors without XDG_RUNTIME_DIR use (.dvs-watch/UID): what the rule says of each, and that a door
// listens in the folders it accepts (making what is missing, the parent open to all with the
// sticky bit, its own folder owner only) and in no other, leaving nothing in them.
TEST_F(WatchServerTest, FolderRules) {
  server_.reset();
  // `none`: a folder of its own (as under XDG_RUNTIME_DIR), in no shared parent.
  enum Kind { none, missing, folder, link, file };
  struct Case {
    const char* what;
    Kind parent;  // .dvs-watch
    mode_t parent_mode;
    Kind own;  // the user's own folder
    mode_t own_mode;
    bool parent_named;    // whether the problem is the parent's
    const char* problem;  // what the rule says, after the folder's name; nullptr when fine
  };
  const char* written = " may be written by other users";
  const char* not_sticky = " may be written by other users and has no sticky bit";
  const char* a_link = " is a symbolic link, not a folder";
  const Case cases[] = {
      {"a folder of one's own", none, 0, folder, 0700, false, nullptr},
      {"one others may read", none, 0, folder, 0755, false, nullptr},
      {"not there yet", none, 0, missing, 0, false, nullptr},
      {"its group's to write", none, 0, folder, 0770, false, written},
      {"its group's to write and enter", none, 0, folder, 0730, false, written},
      {"anyone's to write", none, 0, folder, 0703, false, written},
      {"a symbolic link", none, 0, link, 0, false, a_link},
      {"a file", none, 0, file, 0600, false, " is not a folder"},
      {"in a shared parent not there yet", missing, 0, missing, 0, false, nullptr},
      {"in a shared parent as /tmp", folder, 01777, folder, 0700, false, nullptr},
      {"made in a shared parent as /tmp", folder, 01777, missing, 0, false, nullptr},
      {"in a parent only its owner writes", folder, 0755, folder, 0700, false, nullptr},
      {"made in a group's sticky parent", folder, 01770, missing, 0, false, nullptr},
      {"its group's to write in a shared parent", folder, 01777, folder, 0770, false, written},
      {"a symbolic link in a shared parent", folder, 01777, link, 0, false, a_link},
      {"in a parent anyone may write, not sticky", folder, 0777, missing, 0, true, not_sticky},
      {"in a parent its group may write, not sticky", folder, 0770, folder, 0700, true, not_sticky},
      {"in a parent that is a symbolic link", link, 0, missing, 0, true, a_link},
      {"in a parent that is a file", file, 0644, missing, 0, true, " is not a folder"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path top = base_ / ("case" + std::to_string(++n));
    // Where a planted link leads: the door must make nothing there.
    fs::path elsewhere = top / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_EQ(chmod(elsewhere.c_str(), 01777), 0);
    fs::path parent = c.parent == none ? top : top / ".dvs-watch";
    fs::path own = parent / (c.parent == none ? "dvs" : std::to_string(geteuid()));
    for (const auto& [kind, path, mode] :
         {std::tuple(c.parent, parent, c.parent_mode), std::tuple(c.own, own, c.own_mode)}) {
      if (kind == folder) fs::create_directory(path);
      if (kind == link) fs::create_directory_symlink(elsewhere, path);
      if (kind == file) std::ofstream(path) << "x";
      if (kind == folder || kind == file) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
      }
    }
    std::string problem = c.problem ? (c.parent_named ? parent : own).string() + c.problem : "";

    EXPECT_EQ(shared_watch_parent(own.string()), c.parent == none ? "" : parent.string());
    EXPECT_EQ(watch_folder_problem(own.string()), problem);
    try {
      WatchServer door(screen_, own.string());
      EXPECT_EQ(c.problem, nullptr) << "listened in " << own;
      struct stat st {};
      ASSERT_EQ(lstat(own.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, geteuid());
      ASSERT_EQ(lstat(parent.c_str(), &st), 0);
      // Made open to all and sticky, or left as it was.
      EXPECT_EQ(st.st_mode & 07777, c.parent == missing  ? 01777u
                                    : c.parent == folder ? c.parent_mode
                                                         : st.st_mode & 07777);
      EXPECT_TRUE(fs::exists(door.path()));
    } catch (const std::system_error& e) {
      ASSERT_NE(c.problem, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(c.own != folder || fs::is_empty(own));
  }
}

// Someone else on the machine cannot watch, even where the socket's mode would let him in.
TEST_F(WatchServerTest, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(server_->path().c_str(), 0666), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = connect_to(server_->path());
    if (fd < 0) _exit(4);
    send(fd, "WATCH\n", 6, MSG_NOSIGNAL);
    bool closed = false;
    std::string got = receive(fd, 3000, &closed);
    _exit(closed && got.empty() ? 0 : 5);
  }
  int status = 0;
  for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) pump(1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(server_->watched());
}

// The door as it runs for a remote caller: no terminal at all; the watcher is the only local
// screen and keyboard, served from the door's waits.
TEST_F(WatchServerTest, AHeadlessConsoleIsWatchedFromItsWaits) {
  server_.reset();
  ConsolePlatform console(-1, -1, ConsoleOptions{true, folder_});
  EXPECT_FALSE(console.mirrors_screen());
  ASSERT_NE(console.watch_server(), nullptr);
  console.screen.write("What is your REAL name? -=> ");
  int w = connect_to(console.watch_server()->path());
  ASSERT_GE(w, 0);
  clients_.push_back(w);
  send_text(w, std::string(watch_protocol::watch) + "K");
  double until = console.clock().seconds() + 20;
  while (!console.watch_server()->watched() && console.clock().seconds() < until)
    console.wait(until, Waiting::answer);
  EXPECT_NE(receive(w).find("name?"), std::string::npos);
  // The key that came with the request, then F10 typed later: each ends a wait at once.
  console.wait(until, Waiting::answer);
  EXPECT_EQ(console.keyboard().read_key(), Key{'K'});
  send_text(w, "\x1b[21~");
  console.wait(until, Waiting::answer);
  EXPECT_LT(console.clock().seconds(), until);
  EXPECT_EQ(console.keyboard().read_key(), Key{keys::f10});
  EXPECT_FALSE(console.keyboard().read_key().has_value());
  std::string path = console.watch_server()->path();
  console.shutdown();
  EXPECT_FALSE(fs::exists(path));
}

// A crash takes the socket with it.
TEST_F(WatchServerTest, ACrashRemovesTheSocket) {
  server_.reset();
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    ConsolePlatform console(-1, -1, ConsoleOptions{true, folder_});
    char c;
    if (write(ready[1], "x", 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
    raise(SIGSEGV);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::string path = watch_socket_path(folder_, child);
  EXPECT_TRUE(fs::exists(path));
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  EXPECT_FALSE(fs::exists(path));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace
}  // namespace dvs
