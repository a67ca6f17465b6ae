// Tests of the record files: each test runs in a fresh temporary folder of its own.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/files.h"
#include "records/game_records.h"
#include "tests/fixture.h"

namespace dvs::testing {

class RecordsTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "dvs-records-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_dir_.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    DoorTest::TearDown();
  }

  static bool exists(const char* name) { return std::filesystem::exists(name); }
  static std::string contents(const char* name) { return read_file(name); }
  static void write(const char* name, const std::string& text) { rewrite_file(name, text); }
  // The names in the folder, sorted.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The first row of the local screen showing a text, or 0; and the colour it shows in.
  int row_of(const std::string& text) const {
    for (int r = 1; r <= 24; ++r)
      if (fake->screen.row_text(r).find(text) != std::string::npos) return r;
    return 0;
  }
  int colour_of(const std::string& text) const {
    int r = row_of(text);
    if (r == 0) return -1;
    int c = static_cast<int>(fake->screen.row_text(r).find(text)) + 1;
    return fake->screen.cell(r, c).colour;
  }
  static int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
      ++n;
    return n;
  }

  std::string dir_;

 private:
  std::string old_dir_;
};

}  // namespace dvs::testing
