// Record files on a POSIX disk alone: a folder whose mode keeps the door from writing in it, and
// a link or a named pipe where a league's file should be.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "records/files.h"
#include "tests/damaged_files_fixture.h"

namespace dvs::testing {
namespace {

TEST_F(DamagedFilesOnDisk, AReadOnlyFolderIsFoundAtTheStart) {
  write(record_files::user_stats, header + ann);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(stop_reason([] { check_records_folder(); }),
            "record files: write .: Permission denied");
  EXPECT_EQ(stop_reason([&] { play("Bob Day", true, 1, 0); }),
            "record files: write .: Permission denied");
  EXPECT_EQ(contents(record_files::user_stats), header + ann);
}

// On a board in a league the door only reads the league's files, but a link or special file in
// their place stops it at the start, as one in a record file's place does, not at "$" in the
// middle of a game; on a board outside any league they are never looked at. (A folder there is
// AFolderInALeagueFilesPlaceIsFoundAtTheStart, on every system.)
TEST_F(DamagedFilesOnDisk, ALinkOrSpecialFileInALeagueFilesPlaceIsFoundAtTheStart) {
  struct Plant {
    const char* what;
    void (*make)(const char* name);
    const char* kind;
  };
  const Plant plants[] = {
      {"a link", [](const char* name) { symlink("/etc/passwd", name); }, "a symbolic link"},
      {"a named pipe", [](const char* name) { mkfifo(name, 0666); }, "a named pipe"},
  };
  write(record_files::user_stats, header + ann);
  for (const char* name : record_files::league_files) {
    for (const Plant& plant : plants) {
      SCOPED_TRACE(std::string(plant.what) + " as " + name);
      std::error_code ignored;
      for (const char* other : record_files::league_files) std::filesystem::remove(other, ignored);
      if (std::string(name) != record_files::league_settings)
        write(record_files::league_settings, "address 21:1/101\r\n");
      plant.make(name);
      EXPECT_EQ(
          stop_reason([] { check_records_folder(); }),
          std::string("record files: open ") + name + ": not a regular file (" + plant.kind + ")");
      // Without the league's settings the rest of the league's files are nothing to the door.
      if (std::string(name) != record_files::league_settings) {
        std::filesystem::remove(record_files::league_settings);
        check_records_folder();
      }
    }
  }
  EXPECT_EQ(contents(record_files::user_stats), header + ann);
}

}  // namespace
}  // namespace dvs::testing
