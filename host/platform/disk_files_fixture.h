// A test's own folder of real files: fresh under the system's temporary folder, made the working
// one, and removed at the end with all it holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "host/platform/files.h"

namespace dvs {

class DiskFilesTest : public ::testing::Test {
 protected:
  void use_disk() {
    old_dir_ = std::filesystem::current_path();
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("dvs-files-" + std::to_string(random()) + "-" + std::to_string(random()));
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    std::filesystem::current_path(dir_);
    files_ = make_disk_files();
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::filesystem::current_path(old_dir_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Writes `text` as the whole of the file `name`.
  void put(const std::string& name, const std::string& text) {
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(files_->create(name, name, file).ok());
    ASSERT_TRUE(file->append(text).ok());
    ASSERT_TRUE(file->sync().ok());
    ASSERT_TRUE(file->close().ok());
  }
  // What the file `name` holds, or why it does not read.
  std::string text_of(const std::string& name) {
    std::string text;
    FileStatus status = files_->read(name, text);
    return status.ok() ? text : status.text();
  }

  std::unique_ptr<Files> files_;
  std::filesystem::path dir_, old_dir_;
};

}  // namespace dvs
