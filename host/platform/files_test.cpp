#include "host/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/platform/memory_files.h"

namespace dvs {
namespace {

// Files on the real disk, in a fresh temporary folder made the working one, or in memory.
class FilesTest : public ::testing::Test {
 protected:
  void use(bool real) {
    if (!real) {
      files_ = std::make_unique<MemoryFiles>();
      return;
    }
    old_dir_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "dvs-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    files_ = make_posix_files();
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::filesystem::current_path(old_dir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void put(const std::string& name, const std::string& text) {
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(files_->create(name, name, file).ok());
    ASSERT_TRUE(file->append(text).ok());
    ASSERT_TRUE(file->sync().ok());
    ASSERT_TRUE(file->close().ok());
  }
  std::string text_of(const std::string& name) {
    std::string text;
    FileStatus status = files_->read(name, text);
    return status.ok() ? text : status.text();
  }

  std::unique_ptr<Files> files_;
  std::filesystem::path dir_, old_dir_;
};

// The same requests on the real disk and on the in-memory folder the tests use, so the fake is
// known to answer as the disk does.
class FilesContract : public FilesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { use(GetParam()); }
};

TEST_P(FilesContract, WrittenRenamedAndRemoved) {
  put("a", "first");
  EXPECT_EQ(text_of("a"), "first");
  put("a", "new");  // written from the start, emptied first
  EXPECT_EQ(text_of("a"), "new");

  put("b", "second");
  ASSERT_TRUE(files_->rename("b", "a").ok());
  EXPECT_EQ(text_of("a"), "second");
  EXPECT_EQ(text_of("b"), "open b: No such file or directory");

  ASSERT_TRUE(files_->remove("a").ok());
  EXPECT_EQ(text_of("a"), "open a: No such file or directory");
}

TEST_P(FilesContract, ProbeCreatesAMissingFileEmpty) {
  std::int64_t length = -1;
  ASSERT_TRUE(files_->probe("p", length).ok());
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text_of("p"), "");
  put("p", "12345");
  ASSERT_TRUE(files_->probe("p", length).ok());
  EXPECT_EQ(length, 5);
}

TEST_P(FilesContract, AppendAddsAtTheEndAndCreatesAMissingFile) {
  ASSERT_TRUE(files_->append("log", "one\r\n").ok());
  ASSERT_TRUE(files_->append("log", "two\r\n").ok());
  EXPECT_EQ(text_of("log"), "one\r\ntwo\r\n");
}

TEST_P(FilesContract, FailuresSayWhatWasDoneAndWhy) {
  struct Case {
    const char* what;
    std::function<FileStatus(Files&)> request;
    int error_number;
    const char* text;
  };
  const Case cases[] = {
      {"read",
       [](Files& f) {
         std::string text;
         return f.read("gone", text);
       },
       ENOENT, "open gone: No such file or directory"},
      {"rename", [](Files& f) { return f.rename("gone", "there"); }, ENOENT,
       "rename gone: No such file or directory"},
      {"remove", [](Files& f) { return f.remove("gone"); }, ENOENT,
       "delete gone: No such file or directory"},
      {"write after close",
       [](Files& f) {
         std::unique_ptr<WritableFile> file;
         EXPECT_TRUE(f.create("w", "w", file).ok());
         EXPECT_TRUE(file->close().ok());
         return file->append("late");
       },
       EBADF, "write w: Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileStatus status = c.request(*files_);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.error_number(), c.error_number);
    EXPECT_EQ(status.text(), c.text);
  }
}

TEST_P(FilesContract, TheLockIsTakenAgainOnceLetGo) {
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(files_->lock("L", lock).ok()) << round;
    ASSERT_NE(lock, nullptr);
  }
  std::string text;
  EXPECT_TRUE(files_->read("L", text).ok());  // the lock file is left in the folder
}

TEST_P(FilesContract, ALockAnotherHoldsIsNotWaitedFor) {
  // Another node: a second open of the lock file on the disk, the fake's flag in memory.
  int other = -1;
  if (GetParam()) {
    other = ::open("L", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
  } else {
    static_cast<MemoryFiles&>(*files_).held_elsewhere = true;
  }
  std::unique_ptr<FileLock> lock;
  FileStatus status = files_->try_lock("L", lock, 0.03);
  EXPECT_EQ(status.error_number(), EWOULDBLOCK);
  EXPECT_EQ(status.text(), "lock L: Resource temporarily unavailable");
  EXPECT_EQ(lock, nullptr);
  if (GetParam())
    ::close(other);
  else
    static_cast<MemoryFiles&>(*files_).held_elsewhere = false;
  EXPECT_TRUE(files_->try_lock("L", lock, 0).ok());
  EXPECT_NE(lock, nullptr);
}

TEST_P(FilesContract, TheMailersFoldersListedMadeAndFlagged) {
  ASSERT_TRUE(files_->make_folder("in").ok());
  ASSERT_TRUE(files_->make_folder("in").ok());  // there already
  ASSERT_TRUE(files_->create_new("in/a.bsy", "dvs 1\n").ok());
  FileStatus again = files_->create_new("in/a.bsy", "dvs 2\n");
  EXPECT_EQ(again.error_number(), EEXIST);
  EXPECT_EQ(again.text(), "create in/a.bsy: File exists");
  EXPECT_EQ(text_of("in/a.bsy"), "dvs 1\n");
  ASSERT_TRUE(files_->append_unsynced("in/a.flo", "^/x\n").ok());
  ASSERT_TRUE(files_->append_unsynced("in/a.flo", "^/y\n").ok());
  EXPECT_EQ(text_of("in/a.flo"), "^/x\n^/y\n");
  EXPECT_TRUE(files_->sync_all("in").ok());
  std::vector<std::string> names;
  ASSERT_TRUE(files_->list("in", names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bsy", "a.flo"}));
  EXPECT_EQ(files_->list("gone", names).error_number(), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(RealAndInMemory, FilesContract, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& on) {
                           return on.param ? "Disk" : "Memory";
                         });

// What only the real disk does.
class PosixFiles : public FilesTest {
 protected:
  void SetUp() override { use(true); }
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

// What only the fake does: fail on demand.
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

TEST(MemoryFilesTest, EachStepFailsOnceOnDemandAndChangesNothing) {
  struct Case {
    FileStep step;
    const char* text;
  };
  const Case cases[] = {
      {FileStep::open, "open f: Input/output error"},
      {FileStep::write, "write f: Input/output error"},
      {FileStep::sync, "fsync f: Input/output error"},
      {FileStep::close, "close f: Input/output error"},
      {FileStep::rename, "rename f: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MemoryFiles files;
    files.folder["g"] = "old";
    files.fail_next(c.step, EIO, "f");
    std::unique_ptr<WritableFile> file;
    FileStatus status = files.create("f", "g", file);
    if (status.ok()) status = file->append("new");
    if (status.ok()) status = file->sync();
    if (status.ok()) status = file->close();
    if (status.ok()) status = files.rename("f", "g");
    EXPECT_EQ(status.text(), c.text);
    EXPECT_EQ(files.folder["g"], "old");
    // Once only: the same steps go through now.
    std::unique_ptr<WritableFile> again;
    ASSERT_TRUE(files.create("f", "g", again).ok());
    EXPECT_TRUE(again->append("new").ok());
    EXPECT_TRUE(again->sync().ok());
    EXPECT_TRUE(files.rename("f", "g").ok());
    EXPECT_EQ(files.folder["g"], "new");
  }
}

TEST(MemoryFilesTest, ReadRemoveAndLockFailOnDemandToo) {
  MemoryFiles files;
  files.folder["f"] = "text";
  std::string text;
  files.fail_next(FileStep::read, EIO);
  EXPECT_EQ(files.read("f", text).text(), "read f: Input/output error");
  files.fail_next(FileStep::remove, EACCES, "f");
  EXPECT_EQ(files.remove("f").text(), "delete f: Permission denied");
  EXPECT_TRUE(files.exists("f"));
  std::unique_ptr<FileLock> lock;
  files.fail_next(FileStep::lock, ENOLCK);
  EXPECT_EQ(files.lock("L", lock).text(), "lock L: No locks available");
  EXPECT_FALSE(files.locked());
}

TEST(MemoryFilesTest, ASecondLockWhileTheFirstIsHeldIsAnError) {
  // On the disk it would wait for ever.
  MemoryFiles files;
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(files.lock("L", first).ok());
  EXPECT_EQ(files.lock("L", second).error_number(), EDEADLK);
  first.reset();
  EXPECT_TRUE(files.lock("L", second).ok());
}

// The fake's controls of a lock other nodes hold: a test decides what each slice of the wait
// ends with, and changes the holders' mark in between.
TEST(MemoryFilesTest, AQueuedLockWaitsAsTheOtherHoldersSay) {
  MemoryFiles files;
  std::unique_ptr<QueuedLock> lock;
  ASSERT_TRUE(files.open_queued_lock("L", lock).ok());
  int slices = 0;
  files.other_holders = [&] {
    files.folder["L"] = lock_mark(100 + slices, 5 + slices) + "\n";
    return ++slices < 3 ? EWOULDBLOCK : 0;
  };
  EXPECT_EQ(lock->wait(1).error_number(), EWOULDBLOCK);
  EXPECT_EQ(lock->mark(), "100 5");
  EXPECT_EQ(lock->wait(1).error_number(), EWOULDBLOCK);
  EXPECT_EQ(lock->mark(), "101 6");
  files.held_elsewhere = true;  // held for ever, whatever the others would say
  EXPECT_EQ(lock->wait(1).error_number(), EWOULDBLOCK);
  files.held_elsewhere = false;
  EXPECT_TRUE(lock->wait(1).ok());
  EXPECT_EQ(lock->mark(), "4242 8");
  EXPECT_TRUE(files.locked());
  lock.reset();
  EXPECT_FALSE(files.locked());
  EXPECT_EQ(files.steps, (std::vector<std::string>{"open L", "lock L", "lock L", "lock L", "lock L",
                                                   "unlock L"}));
}

// A rename that waits for the folder's sync is told apart until the folder is synced.
TEST(MemoryFilesTest, RenamesLastOnceTheFolderIsSynced) {
  MemoryFiles files;
  files.folder["a.tmp"] = "a";
  files.folder["b.tmp"] = "b";
  ASSERT_TRUE(files.rename_unsynced("a.tmp", "a").ok());
  EXPECT_FALSE(files.renames_synced());
  EXPECT_FALSE(files.rename_unsynced("missing", "c").ok());
  ASSERT_TRUE(files.rename_unsynced("b.tmp", "b").ok());
  files.fail_next(FileStep::sync, EIO, ".");
  EXPECT_EQ(files.sync_folder(".").text(), "fsync .: Input/output error");
  EXPECT_FALSE(files.renames_synced());
  ASSERT_TRUE(files.sync_folder(".").ok());
  EXPECT_TRUE(files.renames_synced());
  EXPECT_EQ(files.folder, (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}}));
}

TEST(MemoryFilesTest, UnsyncedBytesAreToldApart) {
  MemoryFiles files;
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(files.create("f", "f", file).ok());
  ASSERT_TRUE(file->append("x").ok());
  EXPECT_FALSE(files.synced("f"));
  ASSERT_TRUE(files.rename("f", "g").ok());
  EXPECT_FALSE(files.synced("g"));  // renamed before its bytes were synced
  EXPECT_EQ(files.steps, (std::vector<std::string>{"open f", "write f", "rename f g"}));
}

}  // namespace
}  // namespace dvs
