// The drop files a board writes, and the tests' fresh folder to write them in: for the drop-file
// tests of every system (host/drop_file_test.cpp) and of POSIX alone (host/posix/).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/drop_file.h"
#include "tests/test_system.h"

namespace dvs::testing {

// A DORINFO1.DEF as a board writes it; tests change single lines.
inline std::vector<std::string> dorinfo_lines() {
  return {"The Keep BBS", "ARTHUR", "DENT", "COM1", "2400 BAUD,N,8,1", " ", "FORD", "PREFECT",
          "BETELGEUSE",   "1",      "100",  "42"};
}

inline std::vector<std::string> door32_lines() {
  return {"2",  "5", "38400", "Mystic BBS 1.12", "7", "Zaphod Beeblebrox", "Zaph", "100",
          "42", "1", "3"};
}

// DOOR.SYS in its 52 lines; the first 31 are the older layout.
inline std::vector<std::string> door_sys_lines() {
  return {"COM1:",       "38400",
          "8",           "3",
          "38400",       "Y",
          "N",           "Y",
          "Y",           "ANN LEE",
          "ANYTOWN",     "555-1212",
          "555-1212",    "SECRET",
          "100",         "12",
          "12/15/26",    "2700",
          "45",          "GR",
          "24",          "N",
          "1,2,3",       "1",
          "12/31/99",    "42",
          "Z",           "0",
          "0",           "0",
          "9999",        "01/01/80",
          "C:\\BBS",     "C:\\BBS\\GEN",
          "ARTHUR DENT", "Annie",
          "00:00",       "Y",
          "N",           "Y",
          "7",           "0",
          "12/15/26",    "10:00",
          "09:00",       "9999",
          "0",           "0",
          "0",           "",
          "0",           "0"};
}

inline std::vector<std::string> chain_lines() {
  return {"42",
          "Zaph",
          "Zaphod Beeblebrox",
          "",
          "30",
          "M",
          "0.00",
          "12/15/26",
          "80",
          "25",
          "100",
          "0",
          "0",
          "1",
          "1",
          "2700",
          "/sbbs/gfiles",
          "/sbbs/data",
          "node.log",
          "38400",
          "1",
          "Heart of Gold BBS",
          "Ford Prefect",
          "36000",
          "120",
          "0",
          "0",
          "0",
          "0",
          "8N1",
          "38400",
          "2"};
}

inline std::string joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The lines with some replaced (numbered from 1), and the first `count` of them.
inline std::vector<std::string> with(std::vector<std::string> lines,
                                     std::initializer_list<std::pair<int, std::string>> changes) {
  for (const auto& [number, text] : changes) lines[number - 1] = text;
  return lines;
}
inline std::vector<std::string> first_lines(std::vector<std::string> lines, size_t count) {
  lines.resize(count);
  return lines;
}

class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = new_temp_folder("dvs_drop_").string();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }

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

}  // namespace dvs::testing
