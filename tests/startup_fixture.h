// Start-up on the fake machine, from the name question or a drop file: for the start-up tests of
// every system (host/startup_test.cpp) and of POSIX alone (host/posix/).
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/control.h"
#include "host/startup.h"
#include "tests/fixture.h"
#include "tests/test_system.h"

namespace dvs::testing {

class StartUp : public DoorTest {
 protected:
  void TearDown() override {
    unset_environment("DVS_SEED");
    DoorTest::TearDown();
  }

  // Sets up a local visit with these answers to the name question.
  void start_local(const std::vector<std::string>& answers) {
    for (const std::string& a : answers) keyboard().script.answer(a + "\r");
    set_up_visit("/L");
  }

  int times_asked() const {
    int n = 0;
    for (const std::string& line : screen_lines())
      if (line.rfind("What is your REAL name? -=>", 0) == 0) ++n;
    return n;
  }

  // The status row's cells from..to (1-based, inclusive) as text, and whether all of them
  // have this colour.
  std::string status_text(int from, int to) const {
    return fake->screen.row_text(25).substr(from - 1, to - from + 1);
  }
  bool status_colour(int from, int to, int colour, int background) const {
    for (int c = from; c <= to; ++c) {
      const Cell& cell = fake->screen.cell(25, c);
      if (cell.colour != colour || cell.background != background) return false;
    }
    return true;
  }
};

// A remote start-up on the fake machine: the drop file written to a folder of the test's own,
// the caller's line the fake one.
class DropFileStartUp : public StartUp {
 protected:
  void SetUp() override {
    StartUp::SetUp();
    folder_ = new_temp_folder("dvs-startup-").string();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    StartUp::TearDown();
  }
  static std::string dorinfo(const std::string& port, const std::string& speed,
                             const std::string& minutes) {
    std::string text;
    for (const std::string& line :
         {std::string("Hidden Valley BBS"), std::string("SYSOP"), std::string("SMITH"), port, speed,
          std::string("0"), std::string("ANN"), std::string("LEE"), std::string("Anytown"),
          std::string("1"), std::string("100"), minutes})
      text += line + "\r\n";
    return text;
  }
  // Starts the visit from this drop file; how it ended when it did not go on to the game.
  std::optional<ProgramEnd> start(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    try {
      set_up_visit(folder_ + "/" + name);
    } catch (const ProgramEnd& end) {
      return end;
    }
    return std::nullopt;
  }

  std::string folder_;
};

}  // namespace dvs::testing
