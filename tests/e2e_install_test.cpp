// Installed like a package: `cmake --install` into a temporary prefix puts the program in bin/
// and the manual page in share/man/man6/; the installed program tells its version (the one of
// debian/changelog), and the page renders without a warning and covers every option the
// program's usage lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "tests/door_in_tmux.h"

namespace {

using namespace dvs::e2e;

class InstallEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-prefix-XXXXXX";
    prefix_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(prefix_, ec);
  }
  fs::path prefix_;
};

TEST_F(InstallEndToEnd, InstallsTheProgramAndAManualPageThatRendersCleanly) {
  auto [installed, status] = shell("cmake --install '" + std::string(DVS_BUILD_DIR) +
                                   "' --prefix '" + prefix_.string() + "' 2>&1");
  ASSERT_EQ(status, 0) << installed;
  const fs::path program = prefix_ / "bin" / "dvs";
  const fs::path page = prefix_ / "share" / "man" / "man6" / "dvs.6";
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0) << installed;
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_TRUE(fs::exists(page)) << installed;

  auto [version, version_status] =
      shell(std::string(DVS_EMULATOR) + " '" + program.string() + "' --version");
  EXPECT_EQ(version_status, 0);
  EXPECT_EQ(version.rfind("dvs (Dravons and Slingards) ", 0), 0u) << version;
  EXPECT_EQ(std::count(version.begin(), version.end(), '\n'), 1) << version;
  // The version is the one of debian/changelog's first line, "dvs (1.0.0) unstable; ...", and
  // the manual page's header tells the same.
  std::ifstream changelog(fs::path(DVS_SOURCE_DIR) / "debian" / "changelog");
  std::string top;
  std::getline(changelog, top);
  ASSERT_EQ(top.rfind("dvs (", 0), 0u) << top;
  const std::string released = top.substr(5, top.find(')') - 5);
  EXPECT_EQ(version, "dvs (Dravons and Slingards) " + released + ", built for " DVS_BUILT_FOR "\n");
  std::ifstream page_text(page);
  std::string header;
  std::getline(page_text, header);
  EXPECT_NE(header.find("\"dvs " + released + "\""), std::string::npos) << header;

  // groff with every warning on: not a word of it.
  auto [warnings, groff_status] = shell("groff -ww -z -man '" + page.string() + "' 2>&1");
  EXPECT_EQ(groff_status, 0) << warnings;
  EXPECT_EQ(warnings, "");
  // man itself, as a sysop reads it.
  auto [shown, man_status] =
      shell("MANWIDTH=80 MANROFFOPT=-rHY=0 man --warnings -l '" + page.string() + "' 2>&1");
  EXPECT_EQ(man_status, 0);
  EXPECT_EQ(shown.find("warning"), std::string::npos) << shown;
  // The words as one line, however the page was filled.
  std::string rendered;
  for (char c : shown) {
    bool blank = c == ' ' || c == '\n';
    if (!blank || (!rendered.empty() && rendered.back() != ' ')) rendered += blank ? ' ' : c;
  }

  // Every option of the usage, every drop file, the files kept, the environment, the exit
  // statuses and an example are in the page.
  auto [usage, usage_status] =
      shell(std::string(DVS_EMULATOR) + " '" + program.string() + "' --help");
  ASSERT_EQ(usage_status, 0);
  std::set<std::string> options;
  for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    size_t end = usage.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", at + 2);
    options.insert(usage.substr(at, end - at));
  }
  EXPECT_GE(options.size(), 10u) << usage;
  for (const std::string& option : options)
    EXPECT_NE(rendered.find(option), std::string::npos) << option;
  for (const char* text :
       {"DORINFO1.DEF", "DOOR32.SYS", "DOOR.SYS", "CHAIN.TXT", "DVS-user.dat", "DVS-best.asc",
        "DVS-last.asc", "DVS.dat", "DVS.LOG", "DVS_SEED", "XDG_RUNTIME_DIR", "EXIT STATUS",
        "EXAMPLES", "Error accessing DORINFO1.DEF file!", "dvs would start for this caller."})
    EXPECT_NE(rendered.find(text), std::string::npos) << text;
}

}  // namespace
