/*
 * Puts the same requests to two implementations of `Files` and expects the same contents, errno
 * values and failure texts from both, so code tested against the in-memory folder can count on the
 * disk's behaviour. The parameterised tests reach either one through `files_`, which the fixture
 * sets before each test body. The plain tests after them build their own `MemoryFiles` and drive
 * what the disk cannot offer: failures armed in advance, a scripted queue of other lock holders,
 * and a record of the steps taken and of what has been synced.
 */
#include "host/platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/platform/disk_files_fixture.h"
#include "host/platform/memory_files.h"

namespace dvs {
namespace {

// Files on the real disk, in a fresh temporary folder made the working one, or in memory.
class FilesTest : public DiskFilesTest {
 protected:
  // Decides what `files_` points at, so it has to run before the first request of a test.
  void use(bool real) {
    if (real)
      use_disk();
    else
      files_ = std::make_unique<MemoryFiles>();
  }
};

// The same requests on the real disk and on the in-memory folder the tests use, so the fake is
// known to answer as the disk does.
class FilesContract : public FilesTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter is true for the disk and false for memory. Tests that must set the scene
  // differently on each side read it again through `GetParam()`.
  void SetUp() override { use(GetParam()); }
};

TEST_P(FilesContract, WrittenRenamedAndRemoved) {
  put("a", "first");
  EXPECT_EQ(text_of("a"), "first");
  put("a", "new");  // written from the start, emptied first
  EXPECT_EQ(text_of("a"), "new");

  // The rename replaces an existing "a" and leaves no "b" behind. For a file that cannot be read,
  // `text_of` yields the failure's text in place of the contents, so one comparison checks both
  // the error and its wording.
  put("b", "second");
  ASSERT_TRUE(files_->rename("b", "a").ok());
  EXPECT_EQ(text_of("a"), "second");
  EXPECT_EQ(text_of("b"), "open b: No such file or directory");

  ASSERT_TRUE(files_->remove("a").ok());
  EXPECT_EQ(text_of("a"), "open a: No such file or directory");
}

TEST_P(FilesContract, ProbeCreatesAMissingFileEmpty) {
  // Starts at -1 so that a probe that succeeds without setting the length cannot pass for an empty
  // file.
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
  // The text names the step that failed, which need not be the method called: reading a missing
  // file fails at "open", and `remove` reports "delete". Callers and logs see these words, so both
  // implementations must agree on them to the letter.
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
         // The object outlives its `close`, and a later append has to come back as EBADF rather
         // than write anything.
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
    // Declared inside the loop so that the lock is let go at the end of each round. Held over into
    // round 1, it would make the second `lock` wait for ever on the disk, or fail with EDEADLK in
    // memory.
    std::unique_ptr<FileLock> lock;
    ASSERT_TRUE(files_->lock("L", lock).ok()) << round;
    ASSERT_NE(lock, nullptr);
  }
  std::string text;
  EXPECT_TRUE(files_->read("L", text).ok());  // the lock file is left in the folder
}

TEST_P(FilesContract, ALockAnotherHoldsIsNotWaitedFor) {
  // Another node: the lock taken through a second disk, which the system tells apart from
  // this one's (another open file, another handle); the fake's flag in memory.
  std::unique_ptr<Files> other_node = make_disk_files();
  std::unique_ptr<FileLock> other;
  if (GetParam())
    ASSERT_TRUE(other_node->lock("L", other).ok());
  else
    static_cast<MemoryFiles&>(*files_).held_elsewhere = true;
  std::unique_ptr<FileLock> lock;
  // The patience is in seconds and is really spent on the disk, hence so short a wait. A refused
  // try must leave `lock` null, since a non-null pointer means the lock is held.
  FileStatus status = files_->try_lock("L", lock, 0.03);
  EXPECT_EQ(status.error_number(), EWOULDBLOCK);
  EXPECT_EQ(status.text(), "lock L: Resource temporarily unavailable");
  EXPECT_EQ(lock, nullptr);
  if (GetParam())
    other.reset();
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
  // `list` promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bsy", "a.flo"}));
  EXPECT_EQ(files_->list("gone", names).error_number(), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(RealAndInMemory, FilesContract, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& on) {
                           return on.param ? "Disk" : "Memory";
                         });

// What only the fake does: fail on demand.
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
    // Each step runs only if the one before it went well, so `status` keeps the first failure.
    // With `FileStep::sync` armed, create and append pass, the sync gives "fsync f: Input/output
    // error", and close and rename are skipped, which leaves "g" as "old".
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
  // Called once for each slice waited. The calls leave "100 5", "101 6" and "102 7" in the file;
  // the first two return EWOULDBLOCK, and the third returns 0, which lets the waiter have the
  // lock.
  files.other_holders = [&] {
    files.folder["L"] = lock_mark(100 + slices, 5 + slices) + "\n";
    return ++slices < 3 ? EWOULDBLOCK : 0;
  };
  EXPECT_EQ(lock->wait(1).error_number(), EWOULDBLOCK);
  EXPECT_EQ(lock->mark(), "100 5");
  EXPECT_EQ(lock->wait(1).error_number(), EWOULDBLOCK);
  EXPECT_EQ(lock->mark(), "101 6");
  // While this is set the callback is not asked, so `slices` stays at 2 and the last wait gets the
  // third call.
  files.held_elsewhere = true;  // held for ever, whatever the others would say
  EXPECT_EQ(lock->wait(1).error_number(), EWOULDBLOCK);
  files.held_elsewhere = false;
  EXPECT_TRUE(lock->wait(1).ok());
  // The fake's own mark counts on from the last holder's: 7 in "102 7" becomes 8.
  EXPECT_EQ(lock->mark(), "4242 8");
  EXPECT_TRUE(files.locked());
  lock.reset();
  EXPECT_FALSE(files.locked());
  // Refused slices are recorded as well: one open, then four "lock L" for the four waits.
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
  // A failed sync must leave the renames counted as not yet lasting; only the successful one after
  // it settles both.
  files.fail_next(FileStep::sync, EIO, ".");
  EXPECT_EQ(files.sync_folder(".").text(), "fsync .: Input/output error");
  EXPECT_FALSE(files.renames_synced());
  ASSERT_TRUE(files.sync_folder(".").ok());
  EXPECT_TRUE(files.renames_synced());
  // Comparing the whole folder also shows that the failed rename created no "c" and that no ".tmp"
  // name is left.
  EXPECT_EQ(files.folder, (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}}));
}

TEST(MemoryFilesTest, UnsyncedBytesAreToldApart) {
  MemoryFiles files;
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(files.create("f", "f", file).ok());
  ASSERT_TRUE(file->append("x").ok());
  EXPECT_FALSE(files.synced("f"));
  // The rename is not refused, but the unsynced state follows the bytes to their new name. This
  // lets a test catch code that replaces a file before its contents are on the disk.
  ASSERT_TRUE(files.rename("f", "g").ok());
  EXPECT_FALSE(files.synced("g"));  // renamed before its bytes were synced
  EXPECT_EQ(files.steps, (std::vector<std::string>{"open f", "write f", "rename f g"}));
}

}  // namespace
}  // namespace dvs
