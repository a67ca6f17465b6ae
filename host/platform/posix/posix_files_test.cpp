// What only the POSIX disk does: modes and groups passed on, links and special files refused,
// the sticky bit, file size limits, and the wait for a flock ended by signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/platform/disk_files_fixture.h"
#include "host/platform/files.h"

namespace dvs {
namespace {

// The real disk, in a fresh temporary folder made the working one.
class PosixFiles : public DiskFilesTest {
 protected:
  void SetUp() override { use_disk(); }
};

TEST_F(PosixFiles, ANewFileTakesThePermissionsOfTheOneItReplaces) {
  put("old", "x");
  ASSERT_EQ(chmod("old", 0640), 0);
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(files_->create("old.tmp", "old", file).ok());
  ASSERT_TRUE(file->close().ok());
  struct stat st;
  ASSERT_EQ(stat("old.tmp", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Whatever stands in a file's place that is not a regular file of the folder is refused by
// every operation, at once and without reading, writing or creating anything through it: a link
// (to a file others may not read, or dangling, to make one outside the folder), a named pipe
// (which would block the door while it holds the lock), a folder, a device.
TEST_F(PosixFiles, ALinkOrASpecialFileInTheWayIsRefusedWithItsReason) {
  put("secret", "not for callers");
  ASSERT_EQ(symlink("secret", "link"), 0);
  ASSERT_EQ(symlink("outside/new", "dangling"), 0);
  std::filesystem::create_directory("outside");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::filesystem::create_directory("folder");
  ASSERT_EQ(symlink("/dev/null", "device"), 0);
  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {{"link", "a symbolic link"},
                        {"dangling", "a symbolic link"},
                        {"pipe", "a named pipe"},
                        {"folder", "a folder"},
                        {"device", "a symbolic link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string refused = std::string(": not a regular file (") + c.kind + ")";
    std::string text;
    EXPECT_EQ(files_->read(c.name, text).text(), std::string("open ") + c.name + refused);
    EXPECT_EQ(text, "");
    std::int64_t length = 0;
    EXPECT_EQ(files_->probe(c.name, length).text(), std::string("open ") + c.name + refused);
    std::unique_ptr<WritableFile> file;
    EXPECT_EQ(files_->create(c.name, "secret", file).text(),
              std::string("open ") + c.name + refused);
    EXPECT_EQ(files_->append(c.name, "x").text(), std::string("open ") + c.name + refused);
    std::unique_ptr<FileLock> lock;
    EXPECT_EQ(files_->lock(c.name, lock).text(), std::string("open ") + c.name + refused);
    EXPECT_EQ(files_->try_lock(c.name, lock, 0).text(), std::string("open ") + c.name + refused);
    if (std::string(c.name) != "folder") {
      EXPECT_EQ(files_->check_writable(c.name).text(), std::string("write ") + c.name + refused);
    }
  }
  EXPECT_EQ(text_of("secret"), "not for callers");
  EXPECT_FALSE(std::filesystem::exists("outside/new"));
  // A device reached by its own name is refused as a device.
  std::int64_t length = 0;
  EXPECT_EQ(files_->probe("/dev/null", length).text(),
            "open /dev/null: not a regular file (a device)");
}

// A replaced file keeps its group as well as its mode, so that the doors of several users that
// share the folder through a group can all go on using it.
TEST_F(PosixFiles, ANewFileTakesTheGroupOfTheOneItReplaces) {
  put("old", "x");
  gid_t other = getgid() == 0 ? 1 : getgid();
  if (chown("old", static_cast<uid_t>(-1), other) != 0)
    GTEST_SKIP() << "this user can give a file no other group";
  ASSERT_EQ(chmod("old", 0664), 0);
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(files_->create("old.tmp", "old", file).ok());
  ASSERT_TRUE(file->close().ok());
  struct stat st;
  ASSERT_EQ(stat("old.tmp", &st), 0);
  EXPECT_EQ(st.st_gid, other);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// In a sticky folder (1777, as /tmp) a door may write another user's file but not rename over
// it: that is found before the game, not at its end. Run as another user in a child process.
TEST_F(PosixFiles, AFileOfAnotherUserInAStickyFolderCannotBeReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to play a second user";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // the other user reaches the folder
  std::filesystem::create_directory("shared");
  ASSERT_EQ(chmod("shared", 01777), 0);
  put("shared/theirs", "x");
  ASSERT_EQ(chmod("shared/theirs", 0666), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    std::string text = files_->check_writable("shared/theirs").text();
    _exit(text == "replace shared/theirs: it belongs to another user in a folder only owners may "
                  "replace files in (the sticky bit)"
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Its owner may.
  EXPECT_TRUE(files_->check_writable("shared/theirs").ok());
}

// Reading stops at what is asked for.
TEST_F(PosixFiles, AReadMayStopEarly) {
  put("long", std::string(100000, 'x'));
  std::string text;
  ASSERT_TRUE(files_->read("long", text, 70000).ok());
  EXPECT_EQ(text.size(), 70000u);
}

TEST_F(PosixFiles, ABusyFlagIsNotMadeThroughALink) {
  ASSERT_EQ(symlink("elsewhere", "node.bsy"), 0);
  EXPECT_EQ(files_->create_new("node.bsy", "x").error_number(), EEXIST);
  EXPECT_FALSE(std::filesystem::exists("elsewhere"));
}

// A busy flag is there whole or not at all: one whose bytes cannot be written (a file size
// limit, a full disk) leaves nothing at its name, where an empty flag would be taken for the
// mailer's by every later command. A flag made leaves nothing beside it and can be read by
// whoever may read the folder's new files (another user's command judges it by its content).
TEST_F(PosixFiles, ABusyFlagIsThereWholeOrNotAtAll) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(100);
    FileStatus status = files_->create_new("node.bsy", "dvs 1 2026-12-16T12:00:00\n");
    _exit(status.error_number() == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write did not fail with EFBIG";
  std::vector<std::string> names;
  ASSERT_TRUE(files_->list(".", names).ok());
  EXPECT_EQ(names, std::vector<std::string>{});

  const mode_t old_mask = umask(022);
  FileStatus made = files_->create_new("node.bsy", "dvs 1 2026-12-16T12:00:00\n");
  umask(old_mask);
  ASSERT_TRUE(made.ok()) << made.text();
  ASSERT_TRUE(files_->list(".", names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"node.bsy"});
  EXPECT_EQ(text_of("node.bsy"), "dvs 1 2026-12-16T12:00:00\n");
  struct stat st {};
  ASSERT_EQ(stat("node.bsy", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(files_->create_new("node.bsy", "dvs 2\n").text(), "create node.bsy: File exists");
  ASSERT_TRUE(files_->list(".", names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"node.bsy"});
}

TEST_F(PosixFiles, AFileOrFolderWithoutWritePermissionIsNotWritable) {
  // The mode decides, even for the superuser, whom access() would let write anything.
  struct Case {
    const char* name;
    mode_t mode;
    const char* text;
  };
  std::filesystem::create_directory("folder");
  const Case cases[] = {
      {"writable", 0644, ""},
      {"owner only", 0200, ""},
      {"read-only", 0444, "write read-only: Permission denied"},
      {"no permissions", 0000, "write no permissions: Permission denied"},
      {"missing", 0777, ""},
      {"folder", 0555, "write folder: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "missing") {
      if (std::string(c.name) != "folder") put(c.name, "x");
      ASSERT_EQ(chmod(c.name, c.mode), 0);
    }
    EXPECT_EQ(files_->check_writable(c.name).text(), c.text);
  }
  chmod("folder", 0755);
}

// The records' lock on the disk: waited for in the kernel's queue in slices, and each holder
// leaves its mark, the same length every time, for the nodes that wait.
TEST_F(PosixFiles, AQueuedLockWaitsInSlicesAndEachHolderLeavesItsMark) {
  std::unique_ptr<QueuedLock> first, second;
  ASSERT_TRUE(files_->open_queued_lock("L", first).ok());
  ASSERT_TRUE(files_->open_queued_lock("L", second).ok());
  EXPECT_EQ(first->mark(), "");
  ASSERT_TRUE(first->wait(1).ok());
  const std::string me = std::to_string(getpid());
  EXPECT_EQ(first->mark(), (me + " 1                             ").substr(0, 31));
  // Another node waits: each slice ends without the lock, and the mark is the holder's.
  for (int slice = 0; slice < 2; ++slice) {
    FileStatus status = second->wait(0.02);
    EXPECT_EQ(status.error_number(), EWOULDBLOCK);
    EXPECT_EQ(status.text(), "lock L: Resource temporarily unavailable");
  }
  long process = 0;
  unsigned long long count = 0;
  ASSERT_TRUE(read_lock_mark(second->mark(), process, count));
  EXPECT_EQ(process, getpid());
  EXPECT_EQ(count, 1u);
  first.reset();
  ASSERT_TRUE(second->wait(1).ok());
  ASSERT_TRUE(read_lock_mark(second->mark(), process, count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(text_of("L").size(), 32u);
  EXPECT_EQ(text_of("L").back(), '\n');
}

void on_test_signal(int) {}

// A signal ends the wait at once, whatever is left of the slice; the timer's own signal ends only
// the wait of the thread it was set for.
TEST_F(PosixFiles, ASignalEndsTheWaitForALockAndTheSliceEndsOnlyItsOwnThread) {
  int held = ::open("L", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::unique_ptr<QueuedLock> lock;
  ASSERT_TRUE(files_->open_queued_lock("L", lock).ok());

  struct sigaction sa {
  }, old{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_test_signal;  // no SA_RESTART, as the console catches its signals
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
  std::atomic<bool> done{false};
  const pthread_t waiter = pthread_self();
  // Sent again and again until it is seen: one that came before the wait began is not lost to
  // the test. A wait the signal does not end runs out its minute and fails on its errno.
  std::thread sender([&] {
    while (!done) {
      pthread_kill(waiter, SIGUSR2);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  FileStatus status = lock->wait(60);
  done = true;
  sender.join();
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_EQ(status.error_number(), EINTR);

  // The slice of a wait in another thread: this one, blocked in a read, is not interrupted.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::thread other([&] {
    FileStatus slice = lock->wait(0.05);
    char byte = slice.error_number() == EWOULDBLOCK ? 'y' : 'n';
    EXPECT_EQ(::write(pipe_fds[1], &byte, 1), 1);
  });
  char byte = 0;
  ssize_t got = ::read(pipe_fds[0], &byte, 1);
  const int read_error = errno;
  if (got != 1) ::close(held);  // lets the other thread's wait end, so that it can be joined
  other.join();
  EXPECT_EQ(got, 1) << std::strerror(read_error);
  EXPECT_EQ(byte, 'y');
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(held);
}

}  // namespace
}  // namespace dvs
