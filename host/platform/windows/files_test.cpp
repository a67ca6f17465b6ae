// What only the Windows disk does: files replaced under their readers, LockFileEx's queue and
// the holders' marks, links, junctions, folders and devices refused, the read-only attribute,
// busy flags placed whole, and the replacing and reading of files beside the records.
#include "host/platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/platform/disk_files_fixture.h"
#include "host/platform/system.h"

namespace dvs {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The real disk, in a fresh temporary folder made the working one.
class WindowsFiles : public DiskFilesTest {
 protected:
  void SetUp() override { use_disk(); }
  void TearDown() override {
    // Read-only files would stay behind.
    std::error_code ignored;
    if (!dir_.empty())
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_, ignored))
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    DiskFilesTest::TearDown();
  }

  std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    EXPECT_TRUE(files_->list(folder, names).ok());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every operation on `name` refused with what it is, and nothing read or written through it.
  void expect_refused(const std::string& name, const std::string& kind) {
    SCOPED_TRACE(name);
    const std::string refused = ": not a regular file (" + kind + ")";
    const std::string open = "open " + name + refused;
    std::string text;
    EXPECT_EQ(files_->read(name, text).text(), open);
    EXPECT_EQ(text, "");
    std::int64_t length = 0;
    EXPECT_EQ(files_->probe(name, length).text(), open);
    std::unique_ptr<WritableFile> file;
    EXPECT_EQ(files_->create(name, name, file).text(), open);
    EXPECT_EQ(files_->append(name, "x").text(), open);
    EXPECT_EQ(files_->append_unsynced(name, "x").text(), open);
    std::unique_ptr<FileLock> lock;
    EXPECT_EQ(files_->lock(name, lock).text(), open);
    EXPECT_EQ(files_->try_lock(name, lock, 0).text(), open);
    std::unique_ptr<QueuedLock> queued;
    EXPECT_EQ(files_->open_queued_lock(name, queued).text(), open);
    EXPECT_EQ(check_regular(name, "write").text(), "write " + name + refused);
    if (kind != "a folder") {
      EXPECT_EQ(files_->check_writable(name).text(), "write " + name + refused);
    }
    const int expected = kind == "a symbolic link" ? ELOOP : EINVAL;
    EXPECT_EQ(files_->read(name, text).error_number(), expected);
  }
};

// A record replaced while another node reads it: the reader reads the old bytes whole from the
// file it opened, the name gives the new ones, and the rename is never refused for it. NTFS
// replaces the file under the reader at once; a file system that cannot (and wine) makes the
// rename wait for the reader to let the old file go.
TEST_F(WindowsFiles, AFileReplacedWhileAnotherReadsItIsWholeForBoth) {
  put("DVS.dat", "the old record");
  put("DVS.dat.tmp", "the new record");
  HANDLE reader =
      CreateFileW(L"DVS.dat", GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  auto renamed =
      std::async(std::launch::async, [&] { return files_->rename("DVS.dat.tmp", "DVS.dat"); });
  // Whichever way the rename goes, it has been asked for while the reader holds the file.
  const bool replaced_under_reader =
      renamed.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
  char bytes[64] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(reader, bytes, sizeof bytes, &n, nullptr));
  EXPECT_EQ(std::string(bytes, n), "the old record");
  CloseHandle(reader);
  FileStatus status = renamed.get();
  EXPECT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(text_of("DVS.dat"), "the new record");
  EXPECT_EQ(names_in("."), std::vector<std::string>{"DVS.dat"});
  RecordProperty("replaced_under_reader", replaced_under_reader ? "yes" : "no");
}

// The records' lock: another handle (another node) waits in slices that end without it, reads
// the holder's mark meanwhile (the lock's region lies beyond the data), and is given the lock
// in the queue when the holder lets it go, leaving its own mark.
TEST_F(WindowsFiles, AQueuedLockPassesFromHolderToWaiterWithEachOnesMark) {
  std::unique_ptr<Files> other_node = make_disk_files();
  std::unique_ptr<QueuedLock> first, second;
  ASSERT_TRUE(files_->open_queued_lock("DVS.lck", first).ok());
  ASSERT_TRUE(other_node->open_queued_lock("DVS.lck", second).ok());
  EXPECT_EQ(first->mark(), "");
  ASSERT_TRUE(first->wait(1).ok());
  const std::string me = std::to_string(GetCurrentProcessId());
  EXPECT_EQ(first->mark(), (me + " 1                             ").substr(0, 31));
  for (int slice = 0; slice < 2; ++slice) {
    FileStatus status = second->wait(0.05);
    EXPECT_EQ(status.error_number(), EWOULDBLOCK);
    EXPECT_EQ(status.text(), "lock DVS.lck: Resource temporarily unavailable");
  }
  std::unique_ptr<FileLock> plain;
  EXPECT_EQ(other_node->try_lock("DVS.lck", plain, 0).error_number(), EWOULDBLOCK);
  long process = 0;
  unsigned long long count = 0;
  ASSERT_TRUE(read_lock_mark(second->mark(), process, count));
  EXPECT_EQ(process, static_cast<long>(GetCurrentProcessId()));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(text_of("DVS.lck").size(), 32u);  // read whole by a third handle while held

  // Let go while the other waits: the waiter has it before its long slice ends.
  FileStatus waited;
  std::thread waiter([&] { waited = second->wait(60); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  first.reset();
  waiter.join();
  ASSERT_TRUE(waited.ok()) << waited.text();
  ASSERT_TRUE(read_lock_mark(second->mark(), process, count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(text_of("DVS.lck").size(), 32u);
  EXPECT_EQ(text_of("DVS.lck").back(), '\n');
  second.reset();
  EXPECT_TRUE(other_node->try_lock("DVS.lck", plain, 0).ok());
}

TEST_F(WindowsFiles, AFolderOrADeviceInAFilesPlaceIsRefusedWithItsReason) {
  std::filesystem::create_directory("folder");
  expect_refused("folder", "a folder");
  expect_refused("NUL", "a device");
  EXPECT_TRUE(std::filesystem::is_empty("folder"));
}

// A junction to `target` at `name`, as any user may make one.
bool make_junction(const std::wstring& name, const std::wstring& target) {
  if (!CreateDirectoryW(name.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileW(name.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  wchar_t full[MAX_PATH];
  GetFullPathNameW(target.c_str(), MAX_PATH, full, nullptr);
  const std::wstring substitute = std::wstring(L"\\??\\") + full;
  const WORD bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  // REPARSE_DATA_BUFFER's mount point form: the tag, the length, the offsets and lengths of the
  // substitute and print names, then the names, each ending in a NUL.
  struct {
    DWORD tag;
    WORD length, reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    wchar_t names[MAX_PATH + 8];
  } data{};
  data.tag = IO_REPARSE_TAG_MOUNT_POINT;
  data.substitute_length = bytes;
  data.print_offset = static_cast<WORD>(bytes + sizeof(wchar_t));
  std::memcpy(data.names, substitute.data(), bytes);
  data.length = static_cast<WORD>(8 + bytes + 2 * sizeof(wchar_t));
  DWORD returned = 0;
  BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data, 8 + data.length, nullptr, 0,
                              &returned, nullptr);
  CloseHandle(folder);
  if (!made) RemoveDirectoryW(name.c_str());
  return made;
}

bool is_reparse_point(const wchar_t* name) {
  DWORD attributes = GetFileAttributesW(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A link in a file's place (to a file others may not read, or dangling, to make one outside the
// folder) or a junction to another folder: refused by every operation, and nothing read,
// written or created through it. Symbolic links need the developer mode or an administrator,
// junctions nothing; wine makes neither.
TEST_F(WindowsFiles, ALinkOrAJunctionInAFilesPlaceIsRefused) {
  put("secret", "not for callers");
  std::filesystem::create_directory("outside");
  const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  std::vector<std::string> made;
  if (CreateSymbolicLinkW(L"link", L"secret", unprivileged) && is_reparse_point(L"link"))
    made.push_back("link");
  if (CreateSymbolicLinkW(L"dangling", L"outside\\new", unprivileged) &&
      is_reparse_point(L"dangling"))
    made.push_back("dangling");
  if (make_junction(L"junction", L"outside") && is_reparse_point(L"junction"))
    made.push_back("junction");
  if (made.empty()) GTEST_SKIP() << "this system makes neither links nor junctions";
  for (const std::string& name : made) expect_refused(name, "a symbolic link");
  EXPECT_EQ(text_of("secret"), "not for callers");
  EXPECT_TRUE(std::filesystem::is_empty("outside"));
  // A busy flag is not made through one either.
  for (const std::string& name : made)
    EXPECT_EQ(files_->create_new(name, "x").error_number(), EEXIST);
  EXPECT_TRUE(std::filesystem::is_empty("outside"));
}

TEST_F(WindowsFiles, TheReadOnlyAttributeMakesAFileNotWritable) {
  struct Case {
    const char* name;
    DWORD attributes;  // 0: the name left missing
    const char* text;
  };
  std::filesystem::create_directory("folder");
  const Case cases[] = {
      {"writable", FILE_ATTRIBUTE_NORMAL, ""},
      {"read-only", FILE_ATTRIBUTE_READONLY, "write read-only: Permission denied"},
      {"hidden read-only", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
       "write hidden read-only: Permission denied"},
      {"missing", 0, ""},
      {"folder", FILE_ATTRIBUTE_READONLY, ""},  // a folder's attribute means nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring name(c.name, c.name + std::strlen(c.name));
    if (c.attributes != 0) {
      if (std::string(c.name) != "folder") put(c.name, "x");
      ASSERT_TRUE(SetFileAttributesW(name.c_str(), c.attributes));
    }
    FileStatus status = files_->check_writable(c.name);
    EXPECT_EQ(status.text(), c.text);
    if (!status.ok()) {
      EXPECT_EQ(status.error_number(), EACCES);
    }
  }
}

// A busy flag is there whole or not at all: a node that looks for it while it is made finds
// nothing or all of it, never an empty or half-written flag, and nothing is left beside it.
TEST_F(WindowsFiles, ABusyFlagIsNeverSeenEmptyOrHalfWritten) {
  const std::string flag = "dvs 1 2026-12-16T12:00:00\n" + std::string(1 << 20, 'x');
  std::unique_ptr<Files> other_node = make_disk_files();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> made{false};
    std::vector<std::string> seen;  // what the other node read that was neither
    std::thread looker([&] {
      for (bool last = false; !last;) {
        last = made.load();
        std::string text;
        FileStatus status = other_node->read("node.bsy", text);
        if (status.ok() && text == flag) return;
        if (status.error_number() != ENOENT)
          seen.push_back(status.ok() ? std::to_string(text.size()) + " bytes" : status.text());
      }
      seen.push_back("never found");
    });
    FileStatus status = files_->create_new("node.bsy", flag);
    made = true;
    looker.join();
    ASSERT_TRUE(status.ok()) << status.text();
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_EQ(names_in("."), std::vector<std::string>{"node.bsy"});
    EXPECT_EQ(files_->create_new("node.bsy", "dvs 2\n").text(), "create node.bsy: File exists");
    EXPECT_EQ(names_in("."), std::vector<std::string>{"node.bsy"});
    ASSERT_TRUE(files_->remove("node.bsy").ok());
  }
  std::filesystem::create_directory("folder.bsy");
  EXPECT_EQ(files_->create_new("folder.bsy", "x").error_number(), EEXIST);
}

// The files beside the records: a bulletin replaced whole, a drop file read only when regular.
TEST_F(WindowsFiles, AFileBesideTheRecordsIsReplacedWholeAndReadOnlyWhenRegular) {
  EXPECT_EQ(replace_file("DVS-best.asc", "first\r\n"), "");
  EXPECT_EQ(replace_file("DVS-best.asc", "second\r\n"), "");
  EXPECT_EQ(text_of("DVS-best.asc"), "second\r\n");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(replace_file("folder", "x"), "write folder: not a regular file (a folder)");
  EXPECT_EQ(
      replace_file("gone\\DVS-best.asc", "x").rfind("cannot write gone\\DVS-best.asc.tmp.", 0), 0u);
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"DVS-best.asc", "folder"}));

  struct Case {
    const char* path;
    size_t most;
    const char* error;
    const char* text;
  };
  const Case cases[] = {
      {"DVS-best.asc", 100, "", "second\r\n"},        {"DVS-best.asc", 3, "", "sec"},
      {"gone", 100, "No such file or directory", ""}, {"folder", 100, "not a regular file", ""},
      {"NUL", 100, "not a regular file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text;
    EXPECT_EQ(read_regular_file(c.path, c.most, text), c.error);
    if (*c.error == '\0') {
      EXPECT_EQ(text, c.text);
    }
  }
}

}  // namespace
}  // namespace dvs
