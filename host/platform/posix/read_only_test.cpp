#include "host/platform/read_only.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace dvs {
namespace {

namespace fs = std::filesystem;

class ReadOnlyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dvs_read_only_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::ofstream(dir + "/DVS.dat") << "5 \r\n";
  }
  void TearDown() override {
    chmod(dir.c_str(), 0700);
    fs::remove_all(dir);
  }
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path());
      names[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return names;
  }
  std::string dir;
  std::unique_ptr<Files> files = make_read_only_files();
};

// Every step of a record file's rewrite goes through as the real disk would take it, and the
// folder is the same afterwards.
TEST_F(ReadOnlyFilesTest, ARewriteGoesThroughAndChangesNothing) {
  const auto before = folder();
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(files->create(dir + "/DVS.dat.tmp", dir + "/DVS.dat", file).ok());
  EXPECT_TRUE(file->append("9 \r\n").ok());
  EXPECT_TRUE(file->sync().ok());
  EXPECT_TRUE(file->close().ok());
  EXPECT_FALSE(file->close().ok());
  EXPECT_TRUE(files->rename(dir + "/DVS.dat.tmp", dir + "/DVS.dat").ok());
  EXPECT_TRUE(files->append(dir + "/DVS.LOG", "line\r\n").ok());
  // A file made here is there to remove, once; one that never was is not.
  ASSERT_TRUE(files->create(dir + "/DVS.tmp", "", file).ok());
  EXPECT_TRUE(files->remove(dir + "/DVS.tmp").ok());
  EXPECT_EQ(files->remove(dir + "/DVS.tmp").error_number(), ENOENT);
  std::int64_t length = -1;
  EXPECT_TRUE(files->probe(dir + "/DVS-user.dat", length).ok());
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(files->probe(dir + "/DVS.dat", length).ok());
  EXPECT_EQ(length, 4);
  std::string text;
  EXPECT_TRUE(files->read(dir + "/DVS.dat", text).ok());
  EXPECT_EQ(text, "5 \r\n");
  EXPECT_EQ(folder(), before);
}

// Where the door could not write, neither can the look: the same failures, naming the file.
TEST_F(ReadOnlyFilesTest, AFolderOrFileTheDoorCannotWriteFailsTheSame) {
  ASSERT_EQ(chmod((dir + "/DVS.dat").c_str(), 0444), 0);
  std::unique_ptr<WritableFile> file;
  FileStatus status = files->rename(dir + "/DVS.dat.tmp", dir + "/DVS.dat");
  EXPECT_EQ(status.error_number(), EACCES);
  EXPECT_NE(status.text().find("DVS.dat"), std::string::npos) << status.text();
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  status = files->create(dir + "/DVS-user.dat.tmp", "", file);
  EXPECT_EQ(status.error_number(), EACCES);
  EXPECT_NE(status.text().find(dir), std::string::npos) << status.text();
  EXPECT_EQ(files->append(dir + "/DVS.LOG", "x").error_number(), EACCES);
  EXPECT_EQ(files->check_writable(dir).error_number(), EACCES);
}

// The lock is shared: it keeps out a door that would write, waits for one that is writing, and
// makes no lock file where there is none.
TEST_F(ReadOnlyFilesTest, TheLockIsSharedAndMadeNowhere) {
  const std::string lock_file = dir + "/DVS.lck";
  std::unique_ptr<FileLock> lock;
  ASSERT_TRUE(files->try_lock(lock_file, lock, 0).ok());
  EXPECT_FALSE(fs::exists(lock_file));
  lock.reset();

  std::unique_ptr<Files> disk = make_disk_files();
  std::unique_ptr<FileLock> door;
  ASSERT_TRUE(disk->try_lock(lock_file, door, 0).ok());  // a door writing now
  EXPECT_EQ(files->try_lock(lock_file, lock, 0.05).error_number(), EWOULDBLOCK);
  door.reset();
  ASSERT_TRUE(files->try_lock(lock_file, lock, 0).ok());
  std::unique_ptr<FileLock> second;
  EXPECT_TRUE(files->try_lock(lock_file, second, 0).ok());  // readers share it
  EXPECT_EQ(disk->try_lock(lock_file, door, 0.05).error_number(), EWOULDBLOCK);
  lock.reset();
  second.reset();
  EXPECT_TRUE(disk->try_lock(lock_file, door, 0).ok());
}

// The records' lock as the door waits for it: shared here, waited for in slices while a door
// writes, and never marked, so the doors waiting behind it see nothing taken.
TEST_F(ReadOnlyFilesTest, TheQueuedLockIsSharedAndLeavesNoMark) {
  const std::string lock_file = dir + "/DVS.lck";
  std::unique_ptr<QueuedLock> lock;
  ASSERT_TRUE(files->open_queued_lock(lock_file, lock).ok());
  EXPECT_TRUE(lock->wait(0.05).ok());
  EXPECT_EQ(lock->mark(), "");
  EXPECT_FALSE(fs::exists(lock_file));
  lock.reset();

  std::unique_ptr<Files> disk = make_disk_files();
  std::unique_ptr<QueuedLock> door;
  ASSERT_TRUE(disk->open_queued_lock(lock_file, door).ok());
  ASSERT_TRUE(door->wait(0.05).ok());  // a door writing now
  const std::string marked = door->mark();
  ASSERT_TRUE(files->open_queued_lock(lock_file, lock).ok());
  EXPECT_EQ(lock->wait(0.05).error_number(), EWOULDBLOCK);
  EXPECT_EQ(lock->mark(), marked);
  door.reset();
  EXPECT_TRUE(lock->wait(0.05).ok());
  EXPECT_EQ(lock->mark(), marked);
}

}  // namespace
}  // namespace dvs
