// Record files a careless sysop or a hostile caller left damaged, in memory and on the real disk:
// for the tests of every system (records/damaged_files_test.cpp) and of POSIX alone
// (records/posix/).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/control.h"
#include "records/files.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "tests/records_fixture.h"
#include "tests/test_system.h"

namespace dvs::testing {

class DamagedFiles : public RecordsTest {
 protected:
  // The file as it now stands reads without a line skipped.
  void expect_clean(const char* name) {
    std::vector<SkippedLine> skipped;
    if (std::string(name) == record_files::game_records)
      parse_game_records(contents(name), &skipped);
    else
      parse_user_stats(contents(name), &skipped);
    EXPECT_TRUE(skipped.empty()) << name << " line " << skipped[0].line << ": " << skipped[0].why;
  }
  // Runs `work`, which must stop the program; returns the reason it gave.
  template <class Work>
  std::string stop_reason(Work&& work) {
    try {
      work();
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, exit_status::stopped);
      EXPECT_TRUE(screen_shows("FILE ACCESS ERROR - STOPPING"));
      if (!on_disk_) {
        EXPECT_FALSE(files().locked());
      }
      return end.reason;
    }
    ADD_FAILURE() << "the program did not stop";
    return "";
  }
  bool on_disk_ = false;
};

// The first two lines of DVS-user.dat and two players' lines.
inline const std::string header = "12-01-2026\r\n 5 \r\n";
inline const std::string ann = "Ann Lee, 1 , 0 , 10 \r\n";
inline const std::string cy = "Cy Dee, 0 , 1 , 0 \r\n";

// The same on the real disk, where the mode of a file is what the sysop set with chmod (its
// read-only attribute on Windows).
class DamagedFilesOnDisk : public DamagedFiles {
 protected:
  void SetUp() override {
    DamagedFiles::SetUp();
    fake->set_files(make_disk_files());
    on_disk_ = true;
    old_dir_ = std::filesystem::current_path().string();
    dir_ = new_temp_folder("dvs-damaged-").string();
    ASSERT_FALSE(dir_.empty());
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    using std::filesystem::perms;
    std::error_code ignored;
    if (!dir_.empty()) {
      // The folder and the files a test made read-only are writable again, so that they can be
      // removed: Windows removes no read-only file. A link is left alone, not what it names.
      std::filesystem::permissions(dir_,
                                   perms::owner_all | perms::group_read | perms::group_exec |
                                       perms::others_read | perms::others_exec,
                                   ignored);
      for (const auto& e : std::filesystem::directory_iterator(dir_, ignored))
        if (e.symlink_status(ignored).type() == std::filesystem::file_type::regular)
          std::filesystem::permissions(e.path(), perms::owner_write,
                                       std::filesystem::perm_options::add, ignored);
    }
    std::error_code moved;
    std::filesystem::current_path(old_dir_, moved);
    EXPECT_FALSE(moved) << moved.message();
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    DamagedFiles::TearDown();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      result.push_back(e.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }
  std::string dir_, old_dir_;
};

}  // namespace dvs::testing
