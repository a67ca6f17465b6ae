// What only a POSIX disk holds for a drop file: a named pipe in its place, a folder named with
// control bytes, and two files whose names differ only in case.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/drop_file.h"
#include "tests/drop_file_fixture.h"

namespace dvs::testing {
namespace {

// A named pipe in a drop file's place would block an open for ever: it is refused, as a folder
// there is.
TEST_F(DropFileTest, ANamedPipeIsAnErrorNamingTheFile) {
  const std::string path = dir + "/DORINFO4.DEF";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  DropFileRead read = read_drop_file_at(path);
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.error.find(path), std::string::npos) << read.error;
  EXPECT_NE(read.error.find("not a regular file"), std::string::npos) << read.error;
}

// Every message that names the file goes to the sysop's terminal: a path holding ESC, C1 or
// other control bytes (a folder anyone could name) shows them as '?', as a name loses them.
TEST_F(DropFileTest, APathInAMessageCannotCommandTheTerminal) {
  const std::string odd =
      "a\x1b]0;owned\x07"
      "b\x9b"
      "2Jc\x7f\x01\xc3\xa9";
  const std::string folder = dir + "/" + odd;
  const std::string shown = dir + "/a?]0;owned?b?2Jc????";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::ofstream(folder + "/DORINFO1.DEF", std::ios::binary) << "Hidden Valley BBS\r\n";
  std::ofstream(folder + "/DOOR.SYS", std::ios::binary)
      << joined(with(door_sys_lines(), {{4, "three"}}));
  ASSERT_EQ(mkfifo((folder + "/DORINFO4.DEF").c_str(), 0600), 0);
  const struct {
    std::string name, says;
  } cases[] = {
      {"DORINFO1.DEF", "only 1 lines, 12 needed"},
      {"DOOR.SYS", "line 4 is "},
      {"DORINFO4.DEF", "not a regular file"},
      {"DORINFO9.DEF", "no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropFileRead read = read_drop_file_at(folder + "/" + c.name);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error.rfind(shown + "/" + c.name + ": " + c.says, 0), 0u) << read.error;
    for (char ch : read.error) {
      unsigned char byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte >= 32 && byte < 127) << read.error;
    }
  }
}

// A folder whose names keep their case may hold a board's file in two spellings.
TEST_F(DropFileTest, AnExactNameWinsAndTwoOtherSpellingsAreAnError) {
  std::vector<std::string> lines = dorinfo_lines();
  write("DORINFO1.DEF", joined(lines));
  lines[11] = "7";
  write("dorinfo1.def", joined(lines));

  EXPECT_EQ(find_any_case(dir + "/DORINFO1.DEF"), dir + "/DORINFO1.DEF");
  EXPECT_EQ(read_drop_file_at(dir + "/dorinfo1.def").file.time_left_text, "7");
  EXPECT_EQ(read_drop_file_at(dir + "/DORINFO1.DEF").file.time_left_text, "42");

  DropFileRead read = read_drop_file_at(dir + "/DorInfo1.def");
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.error.find("several"), std::string::npos) << read.error;
  EXPECT_EQ(find_any_case(dir + "/DorInfo1.def"), "");
}

}  // namespace
}  // namespace dvs::testing
