/*
 * Feeds drop files of the four layouts, good and damaged, to the readers and compares the DropFile
 * or the error that comes back. Most tests start from a set of good lines, change one or a few,
 * write the result into the scratch folder `dir` and call read_drop_file_at, so the name lookup,
 * the choice of layout and the parsing all run together. A few call parse_dorinfo, parse_door32,
 * node_of_folder, use_handle, tagged_name or person_name directly. The larger tables for DOOR.SYS
 * and CHAIN.TXT are lists of DropCase checked by expect_case. Line numbers in the tables and
 * messages count from 1, while indexes into the vectors count from 0. Two tests change the working
 * folder of the whole process and put it back before they check anything.
 */
#include "host/drop_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/drop_file_fixture.h"

// The tables name only the fields a case sets; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace dvs::testing {
namespace {

using Comm = DropFile::Comm;
using Layout = DropFile::Layout;

// Bytes shown escaped, so a failing case says which input it was.
std::string shown(const std::string& text) {
  std::string out;
  // The loop variable is unsigned so that a byte such as 0x9B prints as \x9b. As a signed char it
  // would be widened to a negative int, and %02x would print ffffff9b. One escape takes four
  // characters and the closing NUL, which fits the eight bytes of `hex`.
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

TEST_F(DropFileTest, DorinfoFieldsLandWhereTheyBelong) {
  // This is the unchanged DORINFO text that the dorinfo_with cases below vary one line at a time.
  // If it is edited, the values expected here and in the line-end and huge-file tests must follow.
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
  // A DORINFO file never sets the socket, so the -1 here is the default of DropFile left
  // untouched.
  EXPECT_EQ(f.socket_fd, -1);
}

TEST_F(DropFileTest, PortIsTheDigitInTheLastCharacter) {
  // port_number removes one trailing colon and then looks at a single character. "COM2:" becomes
  // "COM2" and gives 2, "COM10" ends in 0 and gives 0, and "COM1::" still ends in a colon after
  // the removal and gives 0. "COM5" gives 5, so the reader itself does not stop at COM4.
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
  // Parity counts only once a 7 is found after the speed: "115200,E,8,1" leaves ",E,8,1", which
  // has no 7, so it stays N with 8 bits in spite of the E. With a 7 the parity starts as E and a
  // later N or O replaces it, which is how "19200,N,7,1" ends as N. Leading blanks in "  57600
  // N81" must be skipped before the speed, or the 7 of 57600 would be taken for a setting.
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
    // line_settings never writes the stop bits, so each case expects the default of 1.
    EXPECT_EQ(read.file.settings.stop_bits, 1) << "line 5: " << c.line;
  }
}

TEST_F(DropFileTest, ColourIsOnForAnyNonZeroGraphicsMode) {
  // The reader asks whether value_of gives something other than 0. Text without a number and an
  // empty line therefore count as 0 and turn colour off, while a leading blank before the 1 does
  // no harm.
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
  // Four hundred nines are far beyond the largest double, about 1.8e308, so this line tests the
  // clamp in set_minutes on a value that cannot be held as a finite number.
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
    // The text is the line itself, not the clamped number: a line of "1000000000000" keeps its
    // thirteen digits although the minutes become 1000000. It passes through clean_name, so the
    // 400-digit line is expected cut to its first 255 characters.
    EXPECT_EQ(read.file.time_left_text, c.line.substr(0, 255)) << "line 12: " << c.line;
  }
}

// The board's and the sysop's names are cleaned; the caller's are kept as person_name keeps
// them (letters folded to ASCII, no brackets).
TEST_F(DropFileTest, NamesAreCleanedOfControlsAndHighBytes) {
  // Each input has two expected results. In the escape sequence clean_name drops only the ESC and
  // BEL bytes and leaves "[2J[31mFORD", while person_name also removes the brackets and leaves
  // "2J31mFORD". For "Jos\xc3\xa9" clean_name loses both high bytes, while person_name reads them
  // as one letter and folds it to e. The string with a NUL inside is built with its length, since
  // a plain literal would end at the NUL.
  const struct {
    std::string line;
    std::string name;
    std::string callers;
  } cases[] = {
      {"FORD", "FORD", "FORD"},
      {"", "", ""},
      {"\x1b[2J\x1b[31mFORD\x07", "[2J[31mFORD", "2J31mFORD"},
      {"FO\vRD\tX\x7f", "FORDX", "FORDX"},
      {std::string("FO\0RD", 5), "FORD", "FORD"},
      {"Jos\xc3\xa9", "Jos", "Jose"},
      {"  ford  ", "  ford  ", "  ford  "},  // blanks are start-up's to tidy
      {std::string(1000, 'A'), std::string(255, 'A'), std::string(255, 'A')},
  };
  // Each entry holds the line of the file, the member that line fills, and whether the member is
  // one of the caller's names and so takes the `callers` column. The pointer to member lets one
  // loop check five fields against the same inputs.
  const std::tuple<int, std::string DropFile::*, bool> fields[] = {
      {1, &DropFile::bbs_name, false},
      {2, &DropFile::sysop_first_name, false},
      {3, &DropFile::sysop_last_name, false},
      {7, &DropFile::first_name, true},
      {8, &DropFile::last_name, true}};
  for (const auto& [number, field, callers] : fields) {
    for (const auto& c : cases) {
      DropFileRead read = dorinfo_with(number, c.line);
      ASSERT_TRUE(read.ok) << shown(c.line) << ": " << read.error;
      EXPECT_EQ(read.file.*field, callers ? c.callers : c.name)
          << "line " << number << ": " << shown(c.line);
    }
  }
}

TEST_F(DropFileTest, LineEndsMayBeLfAloneAndTheLastMayBeMissing) {
  std::vector<std::string> lines = dorinfo_lines();
  const std::string crlf = joined(lines);
  std::string unended = crlf;
  // Two bytes are cut because a line end in `crlf` is "\r\n"; what is left ends directly after the
  // digits of the last line.
  unended.resize(unended.size() - 2);
  std::string mixed;
  // Lines at even indexes end in CR LF and those at odd indexes in LF alone, so the splitter has
  // to decide at each line and not once for the file.
  for (size_t i = 0; i < lines.size(); ++i) mixed += lines[i] + (i % 2 ? "\n" : "\r\n");
  const std::string texts[] = {crlf, joined(lines, "\n"), unended, mixed};
  for (const std::string& text : texts) {
    DropFileRead read = read_drop_file_at(write("DORINFO1.DEF", text));
    ASSERT_TRUE(read.ok) << shown(text) << ": " << read.error;
    EXPECT_EQ(read.file.bbs_name, "The Keep BBS") << shown(text);
    // The port is the check that notices a carriage return left on a line: "COM1:\r" would end in
    // neither a colon nor a digit and give port 0. The text fields would hide it, since clean_name
    // and person_name drop control characters.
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
  // A folder with a drop file's name exists as written, so the lookup accepts it, and the refusal
  // has to come from read_regular_file. The path under "nowhere" takes another way: its folder
  // cannot be listed, which gives no match and ends as "no such file".
  ASSERT_TRUE(std::filesystem::create_directory(dir + "/DORINFO3.DEF"));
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
  };
  for (const auto& c : cases) {
    DropFileRead read = read_drop_file_at(c.path);
    EXPECT_FALSE(read.ok) << c.path;
    // The error holds the path as shown_path prints it, with '?' for bytes that are not printable
    // ASCII. The search for the plain path therefore relies on the scratch folder having a
    // printable ASCII name.
    EXPECT_NE(read.error.find(c.path), std::string::npos) << c.path << " -> " << read.error;
    EXPECT_NE(read.error.find(c.says), std::string::npos) << c.path << " -> " << read.error;
  }
}

TEST_F(DropFileTest, BinaryJunkNeverGivesUnsafeText) {
  // The seed is fixed and the numbers are taken straight from mt19937, whose sequence the C++
  // standard defines, so a failing round fails again on the next run with the same bytes.
  std::mt19937 generator(7);
  for (int round = 0; round < 20; ++round) {
    // The added 1 keeps the junk from being empty, which the remainder by junk.size() below needs,
    // as a remainder by zero is undefined.
    std::string junk(1 + generator() % 4096, '\0');
    for (char& c : junk) c = static_cast<char>(generator());
    // Every third round gets enough line ends to be read as a file.
    if (round % 3 == 0)
      for (int k = 0; k < 40; ++k) junk[generator() % junk.size()] = '\n';
    for (const char* name : {"DORINFO1.DEF", "DOOR32.SYS", "DOOR.SYS", "CHAIN.TXT"}) {
      DropFileRead read = read_drop_file_at(write(name, junk));
      // Being refused is a correct outcome for junk; what matters then is that the reader gives a
      // reason.
      if (!read.ok) {
        EXPECT_FALSE(read.error.empty());
        continue;
      }
      const DropFile& f = read.file;
      for (const std::string* text :
           {&f.bbs_name, &f.sysop_first_name, &f.sysop_last_name, &f.first_name, &f.last_name,
            &f.time_left_text, &f.alias, &f.node}) {
        EXPECT_LE(text->size(), 255u) << name << " round " << round;
        for (unsigned char c : *text)
          EXPECT_TRUE(c >= 32 && c < 127) << name << " round " << round << ": " << shown(*text);
      }
      EXPECT_TRUE(std::isfinite(f.minutes));
      EXPECT_GE(f.port, 0);
      // Ports stay a single digit in all layouts: port_number reads one character, parse_chain_txt
      // turns anything outside 0 to 9 into 0, and DOOR32.SYS leaves the default 0.
      EXPECT_LE(f.port, 9);
    }
  }
}

TEST_F(DropFileTest, OnlyTheStartOfAHugeFileIsRead) {
  // 100 MB without a line end (sparse, so the test writes little): one line, too short.
  std::string endless = write("DORINFO1.DEF", "");
  // resize_file fills the new space with zero bytes, and 100 << 20 is 104857600. The reader takes
  // in at most 65536 bytes, finds no line end among them and reports one line.
  ASSERT_NO_THROW(std::filesystem::resize_file(endless, 100 << 20));
  DropFileRead read = read_drop_file_at(endless);
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.error.find("only 1 lines"), std::string::npos) << read.error;

  // Twelve good lines and 100 MB after them read as usual.
  std::string tailed = write("DORINFO2.DEF", joined(dorinfo_lines()));
  // The zero bytes come after the twelve good lines and within the part that is read, so they must
  // not disturb the fields before them.
  ASSERT_NO_THROW(std::filesystem::resize_file(tailed, 100 << 20));
  read = read_drop_file_at(tailed);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.file.time_left_text, "42");

  // A first line longer than what is read leaves too few lines.
  std::string long_line = std::string(70 * 1024, 'X') + "\r\n" + joined(dorinfo_lines());
  // The first line is 71680 characters long, more than the 65536 that are read, so the good lines
  // behind it are never seen and the file counts as too short.
  read = read_drop_file_at(write("DORINFO3.DEF", long_line));
  EXPECT_FALSE(read.ok);
}

TEST_F(DropFileTest, Door32CommTypeAndHandleSayWhereTheCallerIs) {
  // Only type 2 looks at the handle: -1 means standard input and output, and any other accepted
  // value is a socket, 0 included. The same -1 under type 1 stays serial. comm_handle keeps the
  // number in each case, while socket_fd is filled for sockets alone. The last case shows that
  // blanks around the numbers are allowed.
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
  // The type is compared as a double, so "2.5" must not be cut down to 2 and pass as a socket. A
  // handle has to be whole and lie between -1 and INT_MAX: -2 is too low, 1.5 has a fraction, and
  // 99999999999 is above 2147483647.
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

  // The full name is split at its first blank after the outer blanks are dropped, so "Lee Ann
  // Baker" gives "Lee" and "Ann Baker", and a single word leaves the last name empty. Cleaning
  // comes before the split, which is why the remains of the escape sequences stay attached to the
  // first name.
  const struct {
    const char* real_name;
    const char* first;
    const char* last;
  } names[] = {{"Zaphod", "Zaphod", ""},
               {"Lee Ann Baker", "Lee", "Ann Baker"},
               {"  kim  ", "kim", ""},
               {"\x1b[5mTrillian\x1b[0m Astra", "5mTrillian0m", "Astra"},
               {"", "", ""}};
  for (const auto& n : names) {
    read = door32_with(6, n.real_name);
    ASSERT_TRUE(read.ok) << shown(n.real_name) << ": " << read.error;
    EXPECT_EQ(read.file.first_name, n.first) << shown(n.real_name);
    EXPECT_EQ(read.file.last_name, n.last) << shown(n.real_name);
  }

  // The first element is spelled std::pair because the element type of the list is deduced from
  // it; the bare braces after it have no type of their own.
  for (const auto& [emulation, on] : {std::pair{"0", false}, {"1", true}, {"2", true}}) {
    read = door32_with(10, emulation);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.file.colour_on, on) << "emulation " << emulation;
  }
  read = door32_with(9, "-5");
  ASSERT_TRUE(read.ok) << read.error;
  // A negative time is kept and not raised to 0, because a value below zero is what ends a visit.
  EXPECT_EQ(read.file.minutes, -5);

  // The node number on line 11 is not needed.
  std::vector<std::string> ten = door32_lines();
  ten.pop_back();
  read = read_drop_file_at(write("DOOR32.SYS", joined(ten)));
  EXPECT_TRUE(read.ok) << read.error;
}

// One case of a drop-file table: the lines of the file as a board wrote them (or damaged),
// and what must be read from it; a field left unset is not checked.
struct DropCase {
  // The tables set these fields by name, and C++ wants such initializers in the order of
  // declaration. Moving a field here breaks the cases that name it together with its neighbours.
  const char* what;
  std::vector<std::string> lines;
  const char* error = nullptr;  // a part of the error when the file must be refused
  // An optional is used because 0, false and an empty string are results a case may want to
  // demand; a plain default could not be told apart from "not checked".
  std::optional<int> port;
  std::optional<bool> colour;
  std::optional<double> minutes;
  std::optional<std::string> first, last, alias, node, sysop_first, board;
  std::optional<char> parity;
  std::optional<int> data_bits;
};

void expect_case(const DropCase& c, const DropFileRead& read) {
  // A refused file has no values to compare, since the failure is returned with a fresh DropFile
  // that holds only defaults. The check therefore ends with the error text.
  if (c.error) {
    EXPECT_FALSE(read.ok) << c.what;
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
    return;
  }
  // A fatal assertion leaves only this function, so the loop that called it goes on with the next
  // case.
  ASSERT_TRUE(read.ok) << c.what << ": " << read.error;
  const DropFile& f = read.file;
  // Each expectation set is compared; an unset one stands for "any".
  EXPECT_EQ(c.port.value_or(f.port), f.port) << c.what;
  EXPECT_EQ(c.colour.value_or(f.colour_on), f.colour_on) << c.what;
  // Minutes may come from a division of seconds by 60, so they are compared with the small
  // rounding tolerance of EXPECT_DOUBLE_EQ.
  EXPECT_DOUBLE_EQ(c.minutes.value_or(f.minutes), f.minutes) << c.what;
  EXPECT_EQ(c.first.value_or(f.first_name), f.first_name) << c.what;
  EXPECT_EQ(c.last.value_or(f.last_name), f.last_name) << c.what;
  EXPECT_EQ(c.alias.value_or(f.alias), f.alias) << c.what;
  EXPECT_EQ(c.node.value_or(f.node), f.node) << c.what;
  EXPECT_EQ(c.sysop_first.value_or(f.sysop_first_name), f.sysop_first_name) << c.what;
  EXPECT_EQ(c.board.value_or(f.bbs_name), f.bbs_name) << c.what;
  EXPECT_EQ(c.parity.value_or(f.settings.parity), f.settings.parity) << c.what;
  EXPECT_EQ(c.data_bits.value_or(f.settings.data_bits), f.settings.data_bits) << c.what;
}

TEST_F(DropFileTest, DoorSysCases) {
  const std::vector<std::string> full = door_sys_lines();
  const DropCase cases[] = {
      {.what = "52 lines",
       .lines = full,
       .port = 1,
       .colour = true,
       .minutes = 45,
       .first = "ANN",
       .last = "LEE",
       .alias = "Annie",
       .node = "3",
       .sysop_first = "ARTHUR",
       .board = "the board",
       .parity = 'N',
       .data_bits = 8},
      {.what = "31 lines: no sysop, no handle",
       .lines = first_lines(full, 31),
       .first = "ANN",
       .alias = "",
       .node = "3",
       .sysop_first = "The"},
      {.what = "20 lines are enough", .lines = first_lines(full, 20), .minutes = 45},
      {.what = "19 lines are short", .lines = first_lines(full, 19), .error = "only 19 lines"},
      {.what = "empty", .lines = {}, .error = "only 0 lines, 20 needed"},
      {.what = "a lost line shifts the graphics mode",
       .lines =
           [&] {
             std::vector<std::string> lines = full;
             lines.erase(lines.begin() + 11);
             return lines;
           }(),
       .error = "line 20 is no graphics mode"},
      {.what = "port line no port", .lines = with(full, {{1, "ANN LEE"}}), .error = "line 1"},
      {.what = "node not a number", .lines = with(full, {{4, "three"}}), .error = "line 4"},
      {.what = "no time at all",
       .lines = with(full, {{18, "x"}, {19, "y"}}),
       .error = "line 19 is no minutes left"},
      {.what = "COM0: local", .lines = with(full, {{1, "COM0:"}}), .port = 0},
      {.what = "COM2 without colon", .lines = with(full, {{1, "COM2"}}), .port = 2},
      {.what = "com4: lower case", .lines = with(full, {{1, "com4:"}}), .port = 4},
      {.what = "COM10: is local", .lines = with(full, {{1, "COM10:"}}), .port = 0},
      {.what = "GR", .lines = with(full, {{20, "GR"}}), .colour = true},
      {.what = "RIP", .lines = with(full, {{20, "RIP"}}), .colour = true},
      {.what = "NG", .lines = with(full, {{20, "NG"}}), .colour = false},
      {.what = "7E", .lines = with(full, {{20, "7E"}}), .colour = false},
      {.what = "gr in lower case", .lines = with(full, {{20, " gr "}}), .colour = true},
      {.what = "seconds win", .lines = with(full, {{18, "90"}, {19, "45"}}), .minutes = 1.5},
      {.what = "seconds 0: minutes", .lines = with(full, {{18, "0"}, {19, "30"}}), .minutes = 30},
      {.what = "seconds no number: minutes",
       .lines = with(full, {{18, "n/a"}, {19, "12"}}),
       .minutes = 12},
      {.what = "seven data bits", .lines = with(full, {{3, "7"}}), .parity = 'E', .data_bits = 7},
      {.what = "empty handle", .lines = with(full, {{36, "  "}}), .alias = ""},
      {.what = "one-word name",
       .lines = with(full, {{10, "  Cher "}}),
       .first = "Cher",
       .last = ""},
      {.what = "name with controls",
       .lines = with(full, {{10, "\x1b[31mANN\x07 LEE"},
                            {36,
                             "\x1b]0;x\x07"
                             "Ann"}}),
       .first = "31mANN",  // a caller's name keeps no brackets
       .last = "LEE",
       .alias = "0;xAnn"},
  };
  for (const DropCase& c : cases)
    expect_case(c, read_drop_file_at(write("DOOR.SYS", joined(c.lines))));
}

TEST_F(DropFileTest, ChainTxtCases) {
  const std::vector<std::string> full = chain_lines();
  const DropCase cases[] = {
      {.what = "32 lines",
       .lines = full,
       .port = 1,
       .colour = true,
       .minutes = 45,
       .first = "Zaphod",
       .last = "Beeblebrox",
       .alias = "Zaph",
       .node = "2",
       .sysop_first = "Ford",
       .board = "Heart of Gold BBS",
       .parity = 'N',
       .data_bits = 8},
      {.what = "23 lines: no framing, no node line",
       .lines = first_lines(full, 23),
       .board = "Heart of Gold BBS",
       .parity = 'N'},
      {.what = "22 lines are short", .lines = first_lines(full, 22), .error = "only 22 lines, 23"},
      {.what = "a lost line shifts the seconds",
       .lines =
           [&] {
             std::vector<std::string> lines = full;
             lines.erase(lines.begin() + 4);
             return lines;
           }(),
       .error = "line 16 is no seconds left"},
      {.what = "ANSI flag junk", .lines = with(full, {{14, "Y"}}), .error = "line 14"},
      {.what = "user number junk", .lines = with(full, {{1, "Zaph"}}), .error = "line 1"},
      {.what = "seconds junk", .lines = with(full, {{16, "lots"}}), .error = "line 16"},
      {.what = "port junk", .lines = with(full, {{21, "Heart"}}), .error = "line 21"},
      {.what = "ANSI 0", .lines = with(full, {{14, "0"}}), .colour = false},
      {.what = "ANSI 1", .lines = with(full, {{14, " 1"}}), .colour = true},
      {.what = "speed KB is local", .lines = with(full, {{20, "KB"}}), .port = 0},
      {.what = "speed kb is local", .lines = with(full, {{20, "kb"}}), .port = 0},
      {.what = "speed 0 is local", .lines = with(full, {{20, "0"}}), .port = 0},
      {.what = "port 0 is local", .lines = with(full, {{21, "0"}}), .port = 0},
      {.what = "port 4", .lines = with(full, {{21, "4"}}), .port = 4},
      {.what = "seconds", .lines = with(full, {{16, "30"}}), .minutes = 0.5},
      {.what = "7E1", .lines = with(full, {{30, "7E1"}}), .parity = 'E', .data_bits = 7},
      {.what = "7o1", .lines = with(full, {{30, "7o1"}}), .parity = 'O', .data_bits = 7},
      {.what = "junk framing", .lines = with(full, {{30, "?"}}), .parity = 'N', .data_bits = 8},
      {.what = "empty handle", .lines = with(full, {{2, ""}}), .alias = ""},
      {.what = "node line junk", .lines = with(full, {{32, "node two"}}), .node = ""},
  };
  for (const DropCase& c : cases)
    expect_case(c, read_drop_file_at(write("CHAIN.TXT", joined(c.lines))));
}

// Where the file tells the node: DORINFOn.DEF by its name, DOOR32.SYS on line 11, DOOR.SYS on
// line 4, CHAIN.TXT on line 32 or else by the name of its folder.
TEST_F(DropFileTest, EveryFormatGivesItsNode) {
  ASSERT_TRUE(std::filesystem::create_directory(dir + "/node7"));
  ASSERT_TRUE(std::filesystem::create_directory(dir + "/doors"));
  // In "dorinfo12.def" the part between the 7 characters of the head and the 4 of the tail is
  // "12". "DORINFO.DEF" has nothing between them and gives no node. The CHAIN.TXT cases with 31
  // lines stop one short of the node line, so the folder's name is used, and "doors" has no digit
  // to offer.
  const struct {
    std::string path;
    std::string text;
    std::string node;
  } cases[] = {
      {"DORINFO1.DEF", joined(dorinfo_lines()), "1"},
      {"dorinfo12.def", joined(dorinfo_lines()), "12"},
      {"DORINFO.DEF", joined(dorinfo_lines()), ""},
      {"DROP.DEF", joined(dorinfo_lines()), ""},
      {"DOOR32.SYS", joined(door32_lines()), "3"},
      {"DOOR32.SYS", joined(first_lines(door32_lines(), 10)), ""},
      {"DOOR.SYS", joined(with(door_sys_lines(), {{4, " 17 "}})), "17"},
      {"CHAIN.TXT", joined(chain_lines()), "2"},
      {"node7/CHAIN.TXT", joined(first_lines(chain_lines(), 31)), "7"},
      {"node7/chain.txt", joined(first_lines(chain_lines(), 23)), "7"},
      {"doors/CHAIN.TXT", joined(first_lines(chain_lines(), 31)), ""},
  };
  for (const auto& c : cases) {
    DropFileRead read = read_drop_file_at(write(c.path, c.text));
    ASSERT_TRUE(read.ok) << c.path << ": " << read.error;
    EXPECT_EQ(read.file.node, c.node) << c.path;
    // The file is removed so that the next case does not meet a leftover whose name differs only
    // in case, as with CHAIN.TXT and chain.txt in node7.
    ASSERT_TRUE(std::filesystem::remove(dir + "/" + c.path)) << c.path;
  }
  // These folders need not exist: when the path cannot be resolved, node_of_folder works on the
  // name as written. With a closing slash the part before it is the folder, so "/sbbs/node12/"
  // also gives 12.
  EXPECT_EQ(node_of_folder("/sbbs/node12/CHAIN.TXT"), "12");
  EXPECT_EQ(node_of_folder("/sbbs/node12/"), "12");
  EXPECT_EQ(node_of_folder("/CHAIN.TXT"), "");
  const std::filesystem::path here = std::filesystem::current_path();
  // A bare file name lies in ".", which has no digits until it is resolved to the real folder.
  // Both results are taken while node7 is the working folder, and the old folder is restored
  // before they are compared.
  std::filesystem::current_path(dir + "/node7");
  std::string relative = node_of_folder("CHAIN.TXT"), dotted = node_of_folder("./CHAIN.TXT");
  std::filesystem::current_path(here);
  EXPECT_EQ(relative, "7");
  EXPECT_EQ(dotted, "7");
}

// --alias: the handle, split as a name; a blank handle leaves the real name.
TEST_F(DropFileTest, TheHandleReplacesTheRealNameWhenThereIsOne) {
  // The handle replaces both names together, so "Zaph" clears the last name and does not become
  // "Zaph Beeblebrox". The blanks between the words of "  Lone   Wolf  " are dropped from the
  // second part once the name is split at the first of them.
  const struct {
    std::string alias;
    std::string first, last;
  } cases[] = {{"Dark Knight", "Dark", "Knight"},
               {"Zaph", "Zaph", ""},
               {"  Lone   Wolf  ", "Lone", "Wolf"},
               {"", "Zaphod", "Beeblebrox"},
               {"   ", "Zaphod", "Beeblebrox"}};
  for (const auto& c : cases) {
    DropFile file;
    file.first_name = "Zaphod";
    file.last_name = "Beeblebrox";
    file.alias = c.alias;
    use_handle(file);
    EXPECT_EQ(file.first_name, c.first) << "[" << c.alias << "]";
    EXPECT_EQ(file.last_name, c.last) << "[" << c.alias << "]";
  }
}

TEST_F(DropFileTest, NamesAreFoundInAnyCaseAndTellTheLayout) {
  const struct {
    const char* written;
    const char* asked;
    Layout layout;
  } cases[] = {
      {"dorinfo1.def", "DORINFO1.DEF", Layout::dorinfo},
      {"DORINFO1.DEF", "dorinfo1.def", Layout::dorinfo},
      {"DorInfo2.Def", "DORINFO2.DEF", Layout::dorinfo},
      {"door32.sys", "DOOR32.SYS", Layout::door32},
      {"DOOR32.SYS", "door32.sys", Layout::door32},
      {"Door32.Sys", "dOOR32.sYS", Layout::door32},
      {"door.sys", "DOOR.SYS", Layout::door_sys},
      {"Door.Sys", "door.SYS", Layout::door_sys},
      {"chain.txt", "CHAIN.TXT", Layout::chain_txt},
      {"CHAIN.TXT", "Chain.Txt", Layout::chain_txt},
  };
  for (const auto& c : cases) {
    // The folder is emptied for each case. With both "dorinfo1.def" and "DORINFO1.DEF" present,
    // the exact name would be found at once and the search without regard to case would not be
    // tested.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    // The text has to fit the layout the name will choose, since DOOR32.SYS, DOOR.SYS and
    // CHAIN.TXT refuse lines that do not match their own form.
    std::vector<std::string> lines = c.layout == Layout::door32      ? door32_lines()
                                     : c.layout == Layout::door_sys  ? door_sys_lines()
                                     : c.layout == Layout::chain_txt ? chain_lines()
                                                                     : dorinfo_lines();
    write(c.written, joined(lines));
    DropFileRead read = read_drop_file_at(dir + "/" + c.asked);
    ASSERT_TRUE(read.ok) << c.written << " asked as " << c.asked << ": " << read.error;
    EXPECT_EQ(read.file.layout, c.layout) << c.asked;
    EXPECT_FALSE(read.file.time_left_text.empty()) << c.asked;
  }
}

TEST_F(DropFileTest, ARelativeNameIsFoundInTheWorkingFolder) {
  write("dorinfo1.def", joined(dorinfo_lines()));
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  DropFileRead read = read_drop_file_at("DORINFO1.DEF");
  // The working folder is restored before the assertion, because a failed ASSERT_TRUE returns at
  // once and would leave the tests after this one running in the scratch folder.
  std::filesystem::current_path(here);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.file.bbs_name, "The Keep BBS");
}

// A caller from another board is recorded as "Name [TAG]": his whole name, the tag in upper case.
TEST(TaggedName, KeepsTheWholeNameAndTheTagInUpperCase) {
  EXPECT_EQ(tagged_name("Ann Lee", "PEER"), "Ann Lee [PEER]");
  EXPECT_EQ(tagged_name("Ann Lee", "Peer"), "Ann Lee [PEER]");
  // The tag's letters are raised and its digit stays as it is; the name before it is neither cut
  // nor changed.
  EXPECT_EQ(tagged_name("Christopher Robin", "longtag8"), "Christopher Robin [LONGTAG8]");
}

// One rule for a caller's name from a drop file and from an RLogin start-up: UTF-8 where the
// bytes are UTF-8, else CP437; letters outside ASCII folded to ASCII, brackets and everything
// else that is not printable ASCII dropped.
TEST(PersonName, FoldsLettersOfUtf8AndCp437AndDropsBrackets) {
  struct Case {
    // Some inputs are written as two literals because a hex escape takes in all hex digits that
    // follow it: "\x9F" followed directly by e would be read as one longer number. The choice
    // between UTF-8 and CP437 is made for the whole name, so one byte that does not fit sends all
    // the others through CP437 too.
    std::string raw;
    const char* kept;
  } cases[] = {
      {"J\xC3\xBCrgen", "Jurgen"},  // UTF-8
      {"J\x81rgen", "Jurgen"},      // CP437
      {"J\xFCrgen", "Jrgen"},       // Latin-1 is neither: 0xFC is CP437's 'ⁿ'
      {"\xC3\x89lodie Cr\xC3\xA8vecoeur", "Elodie Crevecoeur"},
      {"\x90lodie Cr\x8Avecoeur", "Elodie Crevecoeur"},  // the same in CP437
      {"Stra\xC3\x9F"
       "e",
       "Strasse"},
      {"Stra\xE1"
       "e",
       "Strasse"},  // CP437's sharp s
      {"\xC3\x86sa \xC5\x92rsted", "AEsa OErsted"},
      {"\x92sa", "AEsa"},
      {"\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82w", "Lukasz Zolw"},
      {"Se\xC3\xB1or \xA5"
       "o",
       "Seor No"},  // not UTF-8 as a whole: all CP437, 0xA5 'Ñ'
      {"Se\xA4or", "Senor"},
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD Lee", " Lee"},  // Cyrillic has no ASCII letter
      {"\xE2\x82\xAC"
       "5",
       "5"},  // a euro sign is no letter
      {"\xC0\x80"
       "A",
       "CA"},                    // an overlong NUL is no UTF-8: CP437 '└', 'Ç'
      {"\xED\xA0\x80x", "aCx"},  // a surrogate is no UTF-8: CP437 'φ', 'á', 'Ç'
      {"Lee [Peer]", "Lee Peer"},
      {"[PEER]Ann", "PEERAnn"},
      {"Ann\x1b[2J\x07", "Ann2J"},
      {"\x9B"
       "31m",
       "31m"},  // CP437's cent sign, never a C1 control
  };
  for (const Case& c : cases) EXPECT_EQ(person_name(c.raw), c.kept) << c.raw;
  // person_name ends in clean_name, so its limit of 255 holds here as well, counted after the
  // folding.
  EXPECT_EQ(person_name(std::string(300, 'a')).size(), 255u);
}

// A drop file's caller never carries a board's tag, and his letters are folded as an RLogin
// caller's are.
TEST_F(DropFileTest, ACallersNameKeepsNoBracketsAndFoldsItsLetters) {
  // The two parsers are called on text alone, without a file on disk; the name passed in serves
  // only for the node and for error messages.
  std::vector<std::string> lines = dorinfo_lines();
  lines[6] = "ANN";
  lines[7] = "LEE [Peer]";
  DropFileRead dorinfo = parse_dorinfo(joined(lines), "DORINFO1.DEF");
  ASSERT_TRUE(dorinfo.ok) << dorinfo.error;
  EXPECT_EQ(dorinfo.file.last_name, "LEE Peer");
  DropFileRead door32 = parse_door32(
      "2\r\n5\r\n38400\r\nBBS\r\n1\r\nJ\x81rgen [X]\r\n[Jo]\r\n1\r\n30\r\n1\r\n", "DOOR32.SYS");
  ASSERT_TRUE(door32.ok) << door32.error;
  EXPECT_EQ(door32.file.first_name, "Jurgen");
  EXPECT_EQ(door32.file.last_name, "X");
  EXPECT_EQ(door32.file.alias, "Jo");
}

}  // namespace
}  // namespace dvs::testing
