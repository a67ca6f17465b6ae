#include "host/drop_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace dvs {
namespace {

using Comm = DropFile::Comm;
using Layout = DropFile::Layout;

// A DORINFO1.DEF as a board writes it; tests change single lines.
std::vector<std::string> dorinfo_lines() {
  return {"The Keep BBS", "ARTHUR", "DENT", "COM1", "2400 BAUD,N,8,1", " ", "FORD", "PREFECT",
          "BETELGEUSE",   "1",      "100",  "42"};
}

std::vector<std::string> door32_lines() {
  return {"2",  "5", "38400", "Mystic BBS 1.12", "7", "Zaphod Beeblebrox", "Zaph", "100",
          "42", "1", "3"};
}

std::string joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Bytes shown escaped, so a failing case says which input it was.
std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dvs_drop_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Writes a DORINFO1.DEF with line `number` (1-based) replaced and reads it back.
  DropFileRead dorinfo_with(int number, const std::string& line) {
    std::vector<std::string> lines = dorinfo_lines();
    lines[number - 1] = line;
    return read_drop_file_at(write("DORINFO1.DEF", joined(lines)));
  }

  DropFileRead door32_with(int number, const std::string& line) {
    std::vector<std::string> lines = door32_lines();
    lines[number - 1] = line;
    return read_drop_file_at(write("DOOR32.SYS", joined(lines)));
  }

  std::string dir;
};

TEST_F(DropFileTest, DorinfoFieldsLandWhereTheyBelong) {
  DropFileRead read = read_drop_file_at(write("DORINFO1.DEF", joined(dorinfo_lines())));
  ASSERT_TRUE(read.ok) << read.error;
  const DropFile& f = read.file;
  EXPECT_EQ(f.layout, Layout::dorinfo);
  EXPECT_EQ(f.comm, Comm::from_port);
  EXPECT_EQ(f.bbs_name, "The Keep BBS");
  EXPECT_EQ(f.sysop_first_name, "ARTHUR");
  EXPECT_EQ(f.sysop_last_name, "DENT");
  EXPECT_EQ(f.first_name, "FORD");
  EXPECT_EQ(f.last_name, "PREFECT");
  EXPECT_EQ(f.port, 1);
  EXPECT_EQ(f.settings.parity, 'N');
  EXPECT_EQ(f.settings.data_bits, 8);
  EXPECT_EQ(f.settings.stop_bits, 1);
  EXPECT_TRUE(f.colour_on);
  EXPECT_EQ(f.minutes, 42);
  EXPECT_EQ(f.time_left_text, "42");
  EXPECT_EQ(f.socket_fd, -1);
}

TEST_F(DropFileTest, PortIsTheDigitInTheLastCharacter) {
  const struct {
    const char* line;
    int port;
  } cases[] = {{"COM0", 0},  {"COM1", 1},  {"COM2:", 2}, {"COM3", 3},   {"COM4", 4},
               {"COM10", 0}, {"LOCAL", 0}, {"", 0},      {"COM1::", 0}, {"COM5", 5}};
  for (const auto& c : cases) {
    DropFileRead read = dorinfo_with(4, c.line);
    ASSERT_TRUE(read.ok) << c.line << ": " << read.error;
    EXPECT_EQ(read.file.port, c.port) << "line 4: " << c.line;
  }
}

// The speed itself never picks the data bits: only the settings after it do.
TEST_F(DropFileTest, LineSettingsComeFromTheItemsAfterTheSpeed) {
  const struct {
    const char* line;
    char parity;
    int data_bits;
  } cases[] = {
      {"2400 BAUD,N,8,1", 'N', 8},
      {"57600 BAUD,N,8,1", 'N', 8},
      {"57600", 'N', 8},
      {"57600 BAUD", 'N', 8},
      {"2400 BAUD,E,7,1", 'E', 7},
      {"2400 baud,o,7,1", 'O', 7},
      {"19200,N,7,1", 'N', 7},
      {"9600,e,7,1", 'E', 7},
      {"", 'N', 8},
      {"115200,E,8,1", 'N', 8},
      // A blank separates the settings as well as a comma does.
      {"9600 E71", 'E', 7},
      {"9600 o71", 'O', 7},
      {"9600 N71", 'N', 7},
      {"  57600 N81", 'N', 8},
      {"2400 BAUD E,7,1", 'E', 7},
  };
  for (const auto& c : cases) {
    DropFileRead read = dorinfo_with(5, c.line);
    ASSERT_TRUE(read.ok) << c.line << ": " << read.error;
    EXPECT_EQ(read.file.settings.parity, c.parity) << "line 5: " << c.line;
    EXPECT_EQ(read.file.settings.data_bits, c.data_bits) << "line 5: " << c.line;
    EXPECT_EQ(read.file.settings.stop_bits, 1) << "line 5: " << c.line;
  }
}

TEST_F(DropFileTest, ColourIsOnForAnyNonZeroGraphicsMode) {
  const struct {
    const char* line;
    bool on;
  } cases[] = {{"0", false}, {"1", true}, {"2", true}, {" 1", true}, {"abc", false}, {"", false}};
  for (const auto& c : cases) {
    DropFileRead read = dorinfo_with(10, c.line);
    ASSERT_TRUE(read.ok) << c.line << ": " << read.error;
    EXPECT_EQ(read.file.colour_on, c.on) << "line 10: " << c.line;
  }
}

TEST_F(DropFileTest, MinutesStayFiniteWhateverTheBoardWrote) {
  const std::string huge(400, '9');
  const struct {
    std::string line;
    double minutes;
  } cases[] = {
      {"0", 0},
      {"30", 30},
      {"500", 500},
      {"-5", -5},
      {"1000000000000", 1e6},  // beyond any visit: kept at the bound
      {"-1000000000000", -1e6},
      {"1e12", 1},  // a number ends at the first character that is no digit
      {"abc", 0},
      {huge, 1e6},
      {"-" + huge, -1e6},
  };
  for (const auto& c : cases) {
    DropFileRead read = dorinfo_with(12, c.line);
    ASSERT_TRUE(read.ok) << c.line << ": " << read.error;
    EXPECT_TRUE(std::isfinite(read.file.minutes)) << "line 12: " << c.line;
    EXPECT_EQ(read.file.minutes, c.minutes) << "line 12: " << c.line;
    EXPECT_EQ(read.file.time_left_text, c.line.substr(0, 255)) << "line 12: " << c.line;
  }
}

TEST_F(DropFileTest, NamesAreCleanedOfControlsAndHighBytes) {
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {"FORD", "FORD"},
      {"", ""},
      {"\x1b[2J\x1b[31mFORD\x07", "[2J[31mFORD"},
      {"FO\vRD\tX\x7f", "FORDX"},
      {std::string("FO\0RD", 5), "FORD"},
      {"Jos\xc3\xa9", "Jos"},
      {"  ford  ", "  ford  "},  // blanks are start-up's to tidy
      {std::string(1000, 'A'), std::string(255, 'A')},
  };
  const std::pair<int, std::string DropFile::*> fields[] = {{1, &DropFile::bbs_name},
                                                            {2, &DropFile::sysop_first_name},
                                                            {3, &DropFile::sysop_last_name},
                                                            {7, &DropFile::first_name},
                                                            {8, &DropFile::last_name}};
  for (const auto& [number, field] : fields) {
    for (const auto& c : cases) {
      DropFileRead read = dorinfo_with(number, c.line);
      ASSERT_TRUE(read.ok) << shown(c.line) << ": " << read.error;
      EXPECT_EQ(read.file.*field, c.name) << "line " << number << ": " << shown(c.line);
    }
  }
}

TEST_F(DropFileTest, LineEndsMayBeLfAloneAndTheLastMayBeMissing) {
  std::vector<std::string> lines = dorinfo_lines();
  const std::string crlf = joined(lines);
  std::string unended = crlf;
  unended.resize(unended.size() - 2);
  std::string mixed;
  for (size_t i = 0; i < lines.size(); ++i) mixed += lines[i] + (i % 2 ? "\n" : "\r\n");
  const std::string texts[] = {crlf, joined(lines, "\n"), unended, mixed};
  for (const std::string& text : texts) {
    DropFileRead read = read_drop_file_at(write("DORINFO1.DEF", text));
    ASSERT_TRUE(read.ok) << shown(text) << ": " << read.error;
    EXPECT_EQ(read.file.bbs_name, "The Keep BBS") << shown(text);
    EXPECT_EQ(read.file.port, 1) << shown(text);
    EXPECT_EQ(read.file.last_name, "PREFECT") << shown(text);
    EXPECT_EQ(read.file.time_left_text, "42") << shown(text);
  }
}

TEST_F(DropFileTest, ShortMissingAndUnreadableFilesAreErrorsNamingTheFile) {
  std::vector<std::string> eleven = dorinfo_lines();
  eleven.pop_back();
  std::string short_path = write("DORINFO1.DEF", joined(eleven));
  std::string empty_path = write("DORINFO2.DEF", "");
  std::string door32_path = write("DOOR32.SYS", "2\r\n5\r\n38400\r\nMystic\r\n");
  ASSERT_EQ(mkdir((dir + "/DORINFO3.DEF").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir + "/DORINFO4.DEF").c_str(), 0600), 0);  // would block an open for ever
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {short_path, "only 11 lines, 12 needed"},
      {empty_path, "only 0 lines, 12 needed"},
      {door32_path, "only 4 lines, 10 needed"},
      {dir + "/DORINFO9.DEF", "no such file"},
      {dir + "/nowhere/DORINFO1.DEF", "no such file"},
      {dir + "/DORINFO3.DEF", "not a regular file"},
      {dir + "/DORINFO4.DEF", "not a regular file"},
  };
  for (const auto& c : cases) {
    DropFileRead read = read_drop_file_at(c.path);
    EXPECT_FALSE(read.ok) << c.path;
    EXPECT_NE(read.error.find(c.path), std::string::npos) << c.path << " -> " << read.error;
    EXPECT_NE(read.error.find(c.says), std::string::npos) << c.path << " -> " << read.error;
  }
}

TEST_F(DropFileTest, BinaryJunkNeverGivesUnsafeText) {
  std::mt19937 generator(7);
  for (int round = 0; round < 20; ++round) {
    std::string junk(1 + generator() % 4096, '\0');
    for (char& c : junk) c = static_cast<char>(generator());
    // Every third round gets enough line ends to be read as a file.
    if (round % 3 == 0)
      for (int k = 0; k < 40; ++k) junk[generator() % junk.size()] = '\n';
    for (const char* name : {"DORINFO1.DEF", "DOOR32.SYS"}) {
      DropFileRead read = read_drop_file_at(write(name, junk));
      if (!read.ok) {
        EXPECT_FALSE(read.error.empty());
        continue;
      }
      const DropFile& f = read.file;
      for (const std::string* text : {&f.bbs_name, &f.sysop_first_name, &f.sysop_last_name,
                                      &f.first_name, &f.last_name, &f.time_left_text}) {
        EXPECT_LE(text->size(), 255u) << name << " round " << round;
        for (unsigned char c : *text)
          EXPECT_TRUE(c >= 32 && c < 127) << name << " round " << round << ": " << shown(*text);
      }
      EXPECT_TRUE(std::isfinite(f.minutes));
      EXPECT_GE(f.port, 0);
      EXPECT_LE(f.port, 9);
    }
  }
}

TEST_F(DropFileTest, OnlyTheStartOfAHugeFileIsRead) {
  // 100 MB without a line end (sparse, so the test writes little): one line, too short.
  std::string endless = write("DORINFO1.DEF", "");
  ASSERT_EQ(truncate(endless.c_str(), 100 << 20), 0);
  DropFileRead read = read_drop_file_at(endless);
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.error.find("only 1 lines"), std::string::npos) << read.error;

  // Twelve good lines and 100 MB after them read as usual.
  std::string tailed = write("DORINFO2.DEF", joined(dorinfo_lines()));
  ASSERT_EQ(truncate(tailed.c_str(), 100 << 20), 0);
  read = read_drop_file_at(tailed);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.file.time_left_text, "42");

  // A first line longer than what is read leaves too few lines.
  std::string long_line = std::string(70 * 1024, 'X') + "\r\n" + joined(dorinfo_lines());
  read = read_drop_file_at(write("DORINFO3.DEF", long_line));
  EXPECT_FALSE(read.ok);
}

TEST_F(DropFileTest, Door32CommTypeAndHandleSayWhereTheCallerIs) {
  const struct {
    const char* type;
    const char* handle;
    Comm comm;
    int handle_kept;
    int socket_fd;
  } cases[] = {
      {"0", "0", Comm::local, 0, -1},      {"1", "1", Comm::serial, 1, -1},
      {"2", "5", Comm::socket, 5, 5},      {"2", "-1", Comm::stdio, -1, -1},
      {"1", "-1", Comm::serial, -1, -1},   {"2", "0", Comm::socket, 0, 0},
      {" 2", "17 ", Comm::socket, 17, 17},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = door32_lines();
    lines[0] = c.type;
    lines[1] = c.handle;
    DropFileRead read = read_drop_file_at(write("DOOR32.SYS", joined(lines)));
    ASSERT_TRUE(read.ok) << c.type << "/" << c.handle << ": " << read.error;
    EXPECT_EQ(read.file.layout, Layout::door32);
    EXPECT_EQ(read.file.comm, c.comm) << c.type << "/" << c.handle;
    EXPECT_EQ(read.file.comm_handle, c.handle_kept) << c.type << "/" << c.handle;
    EXPECT_EQ(read.file.socket_fd, c.socket_fd) << c.type << "/" << c.handle;
    EXPECT_EQ(read.file.port, 0);
  }
}

TEST_F(DropFileTest, Door32RejectsUnknownTypesAndImpossibleHandles) {
  const struct {
    int number;
    std::string line;
  } cases[] = {{1, "3"},
               {1, "-1"},
               {1, "2.5"},
               {2, "-2"},
               {2, "1.5"},
               {2, "99999999999"},
               {2, std::string(400, '9')}};
  for (const auto& c : cases) {
    DropFileRead read = door32_with(c.number, c.line);
    EXPECT_FALSE(read.ok) << "line " << c.number << ": " << c.line;
    EXPECT_NE(read.error.find("DOOR32.SYS"), std::string::npos) << read.error;
  }
}

TEST_F(DropFileTest, Door32NamesMinutesAndEmulation) {
  DropFileRead read = read_drop_file_at(write("DOOR32.SYS", joined(door32_lines(), "\n")));
  ASSERT_TRUE(read.ok) << read.error;
  const DropFile& f = read.file;
  EXPECT_EQ(f.bbs_name, "Mystic BBS 1.12");
  EXPECT_EQ(f.sysop_first_name, "The");
  EXPECT_EQ(f.sysop_last_name, "Sysop");
  EXPECT_EQ(f.first_name, "Zaphod");
  EXPECT_EQ(f.last_name, "Beeblebrox");
  EXPECT_EQ(f.minutes, 42);
  EXPECT_EQ(f.time_left_text, "42");
  EXPECT_TRUE(f.colour_on);

  const struct {
    const char* real_name;
    const char* first;
    const char* last;
  } names[] = {{"Zaphod", "Zaphod", ""},
               {"Lee Ann Baker", "Lee", "Ann Baker"},
               {"  kim  ", "kim", ""},
               {"\x1b[5mTrillian\x1b[0m Astra", "[5mTrillian[0m", "Astra"},
               {"", "", ""}};
  for (const auto& n : names) {
    read = door32_with(6, n.real_name);
    ASSERT_TRUE(read.ok) << shown(n.real_name) << ": " << read.error;
    EXPECT_EQ(read.file.first_name, n.first) << shown(n.real_name);
    EXPECT_EQ(read.file.last_name, n.last) << shown(n.real_name);
  }

  for (const auto& [emulation, on] : {std::pair{"0", false}, {"1", true}, {"2", true}}) {
    read = door32_with(10, emulation);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.file.colour_on, on) << "emulation " << emulation;
  }
  read = door32_with(9, "-5");
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.file.minutes, -5);

  // The node number on line 11 is not needed.
  std::vector<std::string> ten = door32_lines();
  ten.pop_back();
  read = read_drop_file_at(write("DOOR32.SYS", joined(ten)));
  EXPECT_TRUE(read.ok) << read.error;
}

TEST_F(DropFileTest, NamesAreFoundInAnyCaseAndTellTheLayout) {
  const struct {
    const char* written;
    const char* asked;
    bool door32;
  } cases[] = {
      {"dorinfo1.def", "DORINFO1.DEF", false}, {"DORINFO1.DEF", "dorinfo1.def", false},
      {"DorInfo2.Def", "DORINFO2.DEF", false}, {"door32.sys", "DOOR32.SYS", true},
      {"DOOR32.SYS", "door32.sys", true},      {"Door32.Sys", "dOOR32.sYS", true},
  };
  for (const auto& c : cases) {
    std::system(("rm -f " + dir + "/*").c_str());
    write(c.written, c.door32 ? joined(door32_lines()) : joined(dorinfo_lines()));
    DropFileRead read = read_drop_file_at(dir + "/" + c.asked);
    ASSERT_TRUE(read.ok) << c.written << " asked as " << c.asked << ": " << read.error;
    EXPECT_EQ(read.file.layout, c.door32 ? Layout::door32 : Layout::dorinfo) << c.asked;
    EXPECT_EQ(read.file.time_left_text, "42") << c.asked;
  }
}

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

TEST_F(DropFileTest, ARelativeNameIsFoundInTheWorkingFolder) {
  write("dorinfo1.def", joined(dorinfo_lines()));
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  DropFileRead read = read_drop_file_at("DORINFO1.DEF");
  ASSERT_EQ(chdir(here), 0);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.file.bbs_name, "The Keep BBS");
}

}  // namespace
}  // namespace dvs
