// The door server's systemd units as `cmake --install` puts them: configured for a temporary
// prefix (a tree of its own, only configured: the units are the component "systemd") and for
// the Debian package's layout. systemd itself checks the installed units, their hardening too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/door_in_tmux.h"

namespace {

using namespace dvs::e2e;

class UnitsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "systemd-analyze is not installed (scripts/setup installs systemd)";
    char dir_template[] = "/tmp/dvs-units-XXXXXX";
    dir_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Configures a tree of its own with `options` and installs its units under DESTDIR `root`
  // (empty: none); what cmake said, and whether it went well.
  std::pair<std::string, bool> install_units(const std::string& tree, const std::string& options,
                                             const std::string& root = "") {
    std::string build = (dir_ / tree).string();
    auto [configured, status] = shell("cmake -S '" + std::string(DVS_SOURCE_DIR) + "' -B '" +
                                      build + "' -DDVS_BUILD_TESTS=OFF " + options + " 2>&1");
    if (status != 0) return {configured, false};
    auto [installed, install_status] =
        shell((root.empty() ? "" : "DESTDIR='" + root + "' ") + "cmake --install '" + build +
              "' --component systemd 2>&1");
    return {configured + installed, install_status == 0};
  }
  static std::string line_of(const std::string& text, const std::string& key) {
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  }

  fs::path dir_;
};

TEST_F(UnitsEndToEnd, InstalledUnitsPassSystemdsChecks) {
  const fs::path prefix = dir_ / "prefix";
  const fs::path records = dir_ / "records";
  auto [said, ok] = install_units("tree", "-DCMAKE_INSTALL_PREFIX='" + prefix.string() +
                                              "' -DDVS_RECORDS_DIR='" + records.string() + "'");
  ASSERT_TRUE(ok) << said;
  const fs::path units = prefix / "lib" / "systemd" / "system";
  const fs::path socket = units / "dvs-rlogin.socket";
  const fs::path service = units / "dvs-rlogin@.service";
  ASSERT_TRUE(fs::exists(socket)) << said;
  ASSERT_TRUE(fs::exists(service)) << said;
  // The program where the unit names it: the one built, as the full install would put it.
  fs::create_directories(prefix / "bin");
  fs::copy_file(DVS_BINARY, prefix / "bin" / "dvs");

  std::string text = read_file(service).value_or("");
  EXPECT_EQ(line_of(text, "ExecStart"), "ExecStart=" + (prefix / "bin" / "dvs").string() +
                                            " --rlogin --records " + records.string());
  EXPECT_EQ(line_of(text, "WorkingDirectory"), "WorkingDirectory=" + records.string());
  EXPECT_EQ(line_of(text, "ReadWritePaths"), "ReadWritePaths=" + records.string());
  EXPECT_EQ(text.find('@' + std::string("DVS_")), std::string::npos) << text;
  for (const char* setting :
       {"StandardInput=socket", "StandardOutput=socket", "User=dvs", "Group=dvs", "UMask=0002",
        "NoNewPrivileges=yes", "ProtectSystem=strict", "PrivateTmp=yes", "ProtectHome=yes"})
    EXPECT_NE(text.find(std::string("\n") + setting + "\n"), std::string::npos) << setting;
  std::string socket_text = read_file(socket).value_or("");
  EXPECT_NE(socket_text.find("\nAccept=yes\n"), std::string::npos) << socket_text;
  EXPECT_NE(socket_text.find("\nListenStream=2513\n"), std::string::npos) << socket_text;

  // systemd's own reading of them: not a word (the manual page is checked elsewhere).
  auto [verified, verify_status] = shell("systemd-analyze verify --man=no '" + socket.string() +
                                         "' '" + service.string() + "' 2>&1");
  EXPECT_EQ(verify_status, 0) << verified;
  EXPECT_EQ(verified, "");
  // And its score of the service's exposure: "OK" or better (under 2.0 of 10).
  auto [score, security_status] = shell("systemd-analyze security --offline=yes --threshold=20 '" +
                                        service.string() + "' 2>&1");
  EXPECT_EQ(security_status, 0) << score;
  EXPECT_NE(score.find("Overall exposure level for dvs-rlogin@"), std::string::npos) << score;

  // Without the program where the unit names it, systemd says so: the check has teeth.
  fs::remove(prefix / "bin" / "dvs");
  auto [missing, missing_status] =
      shell("systemd-analyze verify --man=no '" + service.string() + "' 2>&1");
  EXPECT_NE(missing_status, 0) << missing;
  EXPECT_NE(missing.find((prefix / "bin" / "dvs").string()), std::string::npos) << missing;
}

// The Debian package's layout: the program in /usr/games, the units in /lib/systemd/system,
// the records in /var/games/dvs, all under the package's DESTDIR.
TEST_F(UnitsEndToEnd, TheDebianLayoutNamesTheGamesProgram) {
  const fs::path root = dir_ / "root";
  auto [said, ok] = install_units("debian",
                                  "-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games "
                                  "-DDVS_SYSTEMD_UNIT_DIR=/lib/systemd/system",
                                  root.string());
  ASSERT_TRUE(ok) << said;
  std::string text = read_file(root / "lib/systemd/system/dvs-rlogin@.service").value_or("");
  ASSERT_FALSE(text.empty()) << said;
  EXPECT_TRUE(fs::exists(root / "lib/systemd/system/dvs-rlogin.socket")) << said;
  EXPECT_EQ(line_of(text, "ExecStart"),
            "ExecStart=/usr/games/dvs --rlogin --records /var/games/dvs");
  EXPECT_EQ(line_of(text, "WorkingDirectory"), "WorkingDirectory=/var/games/dvs");
  EXPECT_EQ(line_of(text, "ReadWritePaths"), "ReadWritePaths=/var/games/dvs");
  // Nothing else of the package in this component.
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);
}

}  // namespace
