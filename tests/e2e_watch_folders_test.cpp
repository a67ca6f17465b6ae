// The watch sockets' folders with the real dvs binary: doors of two users sharing a records
// folder as the README sets it up (the group's folder with its setgid bit, umask 002, no
// XDG_RUNTIME_DIR) are each watchable, and `dvs --watch` run as each user lists that user's
// doors; a folder its group may write is refused by the door and passed over by the client.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;

// A group and two users of it, made for one test with groupadd and useradd and removed with
// it. Another test on the machine may hold the user database's lock for a moment: each command
// is tried again for some seconds.
class BoardUsers {
 public:
  BoardUsers() {
    std::random_device dice;
    std::string tag = std::to_string(getpid() % 100000) + "x" + std::to_string(dice() % 10000);
    group_ = "dvsg" + tag;
    if (!run("groupadd --system " + group_)) return;
    group_made_ = true;
    for (const char* who : {"a", "b"}) {
      std::string name = "dvs" + std::string(who) + tag;
      if (!run("useradd --system --no-create-home --no-user-group --gid " + group_ +
               " --home-dir /nonexistent --shell /usr/sbin/nologin " + name))
        return;
      names_.push_back(name);
      passwd* pw = getpwnam(name.c_str());
      if (!pw) return;
      uids_.push_back(pw->pw_uid);
    }
    if (group* gr = getgrnam(group_.c_str())) gid_ = gr->gr_gid;
  }
  ~BoardUsers() {
    for (const std::string& name : names_) run("userdel " + name);
    if (group_made_) run("groupdel " + group_);
  }
  BoardUsers(const BoardUsers&) = delete;
  BoardUsers& operator=(const BoardUsers&) = delete;

  bool made() const { return uids_.size() == 2 && gid_; }
  const std::string& name(int i) const { return names_[i]; }
  uid_t uid(int i) const { return uids_[i]; }
  gid_t gid() const { return *gid_; }
  // The words that run a command as user `i`, with his groups and the umask of the README's
  // set-up.
  std::string as(int i) const {
    return "umask 002 && exec setpriv --reuid=" + names_[i] + " --regid=" + group_ +
           " --init-groups";
  }

 private:
  static bool run(const std::string& command) {
    return eventually([&] { return shell(command + " >/dev/null 2>&1").second == 0; }, 20s);
  }

  std::string group_;
  bool group_made_ = false;
  std::vector<std::string> names_;
  std::vector<uid_t> uids_;
  std::optional<gid_t> gid_;
};

class WatchFoldersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-folders-XXXXXX";
    base_ = mkdtemp(dir_template);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
  }
  void TearDown() override {
    if (old_runtime_)
      setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }

  fs::path base_;
  std::optional<std::string> old_runtime_;
};

// The row `dvs --watch` lists for the door `pid`: its ID and node columns.
std::string row_start(pid_t pid, const std::string& node) {
  char row[32];
  std::snprintf(row, sizeof row, "%-8d %-6s ", static_cast<int>(pid), node.c_str());
  return row;
}

TEST_F(WatchFoldersEndToEnd, EachUserOfASharedRecordsFolderWatchesHisOwnDoors) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make two users for the doors";
  BoardUsers users;
  ASSERT_TRUE(users.made()) << "groupadd or useradd failed";

  // Everything the users run or share lies under a folder they can reach, wherever the build
  // is: a copy of the binary, and the records folder as the README makes it.
  ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
  const fs::path dvs = base_ / "dvs";
  fs::copy_file(DVS_BINARY, dvs);
  ASSERT_EQ(chmod(dvs.c_str(), 0755), 0);
  const fs::path records = base_ / "records";
  fs::create_directory(records);
  ASSERT_EQ(chown(records.c_str(), 0, users.gid()), 0);
  ASSERT_EQ(chmod(records.c_str(), 02775), 0);
  std::ofstream(records / "DORINFO1.DEF", std::ios::binary)
      << dorinfo_text("COM1", "38400", "ann", "lee", "1", "30");
  std::ofstream(records / "DORINFO2.DEF", std::ios::binary)
      << dorinfo_text("COM2", "38400", "bob", "ray", "1", "30");
  unsetenv("XDG_RUNTIME_DIR");

  // One door for each user, each on its node, its stderr kept apart.
  const char* drop_files[] = {"DORINFO1.DEF", "DORINFO2.DEF"};
  std::vector<std::unique_ptr<Caller>> callers;
  for (int i = 0; i < 2; ++i) {
    std::string script =
        users.as(i) + " '" + dvs.string() + "' \"$@\" 2>stderr" + std::to_string(i);
    callers.push_back(std::make_unique<Caller>(
        records, Caller::Via::socket, std::vector<std::string>{"--socket", "5", drop_files[i]}, "7",
        std::vector<std::string>{"/bin/sh", "-c", "shift; " + script, "sh"}));
    ASSERT_TRUE(callers[i]->started());
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(users.name(i));
    Caller& caller = *callers[i];
    ASSERT_TRUE(caller.until_text("*[ Press any Key ]*"))
        << read_file(records / ("stderr" + std::to_string(i))).value_or("");
    fs::path own = records / ".dvs-watch" / std::to_string(users.uid(i));
    fs::path socket = own / (std::to_string(caller.pid()) + ".sock");
    EXPECT_TRUE(eventually([&] { return fs::exists(socket); })) << socket;
    std::string said = read_file(records / ("stderr" + std::to_string(i))).value_or("");
    EXPECT_EQ(said.find("cannot be watched"), std::string::npos) << said;
    struct stat st {};
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, users.uid(i));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // The shared parent: open to every user, sticky as /tmp is.
  struct stat st {};
  ASSERT_EQ(lstat((records / ".dvs-watch").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 01777, 01777u);

  // The sysop, as each user, lists that user's door from the records folder, and only it.
  const char* names[] = {"Ann Lee", "Bob Ray"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(users.name(i));
    auto [listed, status] = shell("cd '" + records.string() + "' && " + users.as(i) + " '" +
                                  dvs.string() + "' --watch 2>&1");
    EXPECT_EQ(status, 0);
    size_t row = listed.find(row_start(callers[i]->pid(), std::to_string(i + 1)));
    ASSERT_NE(row, std::string::npos) << listed;
    EXPECT_EQ(listed.substr(row + 16, 7), names[i]) << listed;
    EXPECT_EQ(listed.find(std::to_string(callers[1 - i]->pid())), std::string::npos) << listed;
    EXPECT_EQ(listed.find(names[1 - i]), std::string::npos) << listed;
    EXPECT_EQ(listed.find("passing over"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("not answering"), std::string::npos) << listed;
  }

  for (int i = 0; i < 2; ++i) {
    callers[i]->hang_up();
    EXPECT_EQ(callers[i]->exit_status(10s), 0);
    EXPECT_TRUE(fs::is_empty(records / ".dvs-watch" / std::to_string(users.uid(i))));
  }
}

// A folder of the door's own user that its group may write: members of the group could plant
// sockets in it. The real door is not offered to watchers there and says why, on stderr and in
// its log, and plays on; the real client passes the folder over and says why.
TEST_F(WatchFoldersEndToEnd, AFolderItsGroupMayWriteIsRefused) {
  const fs::path folder = base_ / "dvs";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
  const std::string problem = folder.string() + " may be written by other users";
  setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  const fs::path board = base_ / "board";
  fs::create_directory(board);
  std::ofstream(board / "DORINFO1.DEF", std::ios::binary)
      << dorinfo_text("COM1", "38400", "ann", "lee", "1", "30");

  Caller caller(board, Caller::Via::socket, {"--socket", "5", "DORINFO1.DEF"});
  ASSERT_TRUE(caller.started());
  ASSERT_TRUE(caller.until_text("*[ Press any Key ]*")) << caller.errors();
  EXPECT_NE(caller.errors().find("dvs: this door cannot be watched: " + problem), std::string::npos)
      << caller.errors();
  EXPECT_NE(read_file(board / "DVS.LOG").value_or("").find("cannot be watched: " + problem),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(folder));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0770u);  // left as the sysop made it

  auto [listed, status] = shell("cd '" + board.string() + "' && '" DVS_BINARY "' --watch 2>&1");
  EXPECT_EQ(status, 0);
  EXPECT_NE(listed.find("dvs: passing over " + problem + "\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("No doors are running now."), std::string::npos) << listed;

  // The door plays on without watchers.
  ASSERT_TRUE(play_to_prompt(caller, {})) << without_ansi(caller.received());
  caller.hang_up();
  EXPECT_EQ(caller.exit_status(10s), 0);
}

}  // namespace
