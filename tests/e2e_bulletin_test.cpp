// `dvs --bulletin` with the real binary on a pinned date (faketime): the three formats for an
// empty month and a full one (500 ranks and more callers than that), callers with hostile
// names, the page read back through a real text browser (w3m) and checked by tidy, and the
// record files left exactly as they were.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/door_in_tmux.h"

namespace {

using namespace dvs::e2e;

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    entries[entry.path().filename()] = std::to_string(st.st_mode) + " " +
                                       std::to_string(st.st_mtim.tv_nsec) + " " +
                                       read_file(entry.path()).value_or("");
  }
  return entries;
}

// The lines of a text, split at LF; whether every one ended in CR LF.
std::vector<std::string> crlf_lines(const std::string& text, bool& all_crlf) {
  std::vector<std::string> lines;
  all_crlf = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      all_crlf = false;
      lines.push_back(text.substr(at));
      break;
    }
    if (end == at || text[end - 1] != '\r') all_crlf = false;
    lines.push_back(text.substr(at, end - at - (end > at && text[end - 1] == '\r' ? 1 : 0)));
    at = end + 1;
  }
  return lines;
}

std::string without_sgr(const std::string& line) {
  return std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
}

// Callers' names from the test's own wits: markup, escape sequences, quotes, code page 437.
const std::string script_name = "<script>alert(1)</script>";
const std::string escape_name = "Evil\x1b[2J\x1b]0;pwn\x07 Eve";
const std::string quote_name = "Tom & \"Jerry\" <b>";
const std::string cp437_name = "Jos\x82 Ruiz";  // 0x82 is e with an acute accent

// Gives the file a real group that new files of this process do not get: one of the user's
// other groups, or as the superuser any group of the system's. That group, or nothing when no
// such group can be given.
std::optional<gid_t> give_another_group(const fs::path& file) {
  std::vector<gid_t> groups;
  if (geteuid() == 0) {
    setgrent();
    while (group* g = getgrent()) groups.push_back(g->gr_gid);
    endgrent();
  } else {
    groups.resize(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(
        std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  }
  for (gid_t gid : groups)
    if (gid != getegid() && chown(file.c_str(), static_cast<uid_t>(-1), gid) == 0) return gid;
  return std::nullopt;
}

class BulletinEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-bulletin-XXXXXX";
    folder_ = mkdtemp(dir_template);
    if (access(DVS_FAKETIME_LIBRARY, R_OK) != 0 ||
        std::system("command -v w3m >/dev/null && command -v tidy >/dev/null") != 0)
      FAIL() << "libfaketime, w3m and tidy are needed (scripts/setup installs them)";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // dvs --bulletin in the records folder on 4 July 2026; its status, and its stdout when no file
  // is named.
  std::pair<std::string, int> bulletin(const std::string& format, const std::string& file = "") {
    return shell("cd '" + folder_.string() + "' && " + on_the_fourth() + " " + DVS_BINARY +
                 " --bulletin " + format + (file.empty() ? "" : " " + file) + " 2>bulletin.err");
  }
  // The environment that starts the door's clock at noon on 4 July 2026 (libfaketime).
  static std::string on_the_fourth() {
    return "env FAKETIME='@2026-07-04 12:00:00' " + preload_words(DVS_FAKETIME_LIBRARY);
  }
  std::string file(const std::string& name) { return read_file(folder_ / name).value_or(""); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  // A month of `callers` callers, dated `date`: rank i has 1000 * (callers + 1 - i) points;
  // the first four have the hostile names.
  void write_month(const std::string& date, int callers) {
    std::string text = date + "\r\n 777777 \r\n";
    for (int i = 1; i <= callers; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Player %03d", i);
      std::string who = i == 1   ? script_name
                        : i == 2 ? escape_name
                        : i == 3 ? quote_name
                        : i == 4 ? cp437_name
                                 : name;
      text += who + ", " + std::to_string(i % 7 + 1) + " , " + std::to_string(i % 3) + " , " +
              std::to_string(1000 * (callers + 1 - i)) + " \r\n";
    }
    write("DVS-user.dat", text);
    write("DVS.dat",
          " 3 \r\nKing Quick\r\nKing Computer\r\n 41 \r\nKing Computer\r\nQueen <i>Slow</i>\r\n"
          " 12 \r\nKing Last\r\nKing Computer\r\n");
  }

  fs::path folder_;
};

TEST_F(BulletinEndToEnd, AnEmptyMonthInEveryFormatAndNothingMadeInTheFolder) {
  // No record file at all; then only last month's statistics: this month is empty either way.
  for (bool last_month : {false, true}) {
    SCOPED_TRACE(last_month ? "last month's statistics" : "no records");
    if (last_month) write_month("06-30-2026", 3);
    auto before = snapshot(folder_);
    auto [html_out, html_status] = bulletin("html", "scores.html");
    ASSERT_EQ(html_status, 0) << file("bulletin.err");
    std::string html = file("scores.html");
    EXPECT_NE(html.find("<title>Dravons and Slingards Scoreboard for the Month of July</title>"),
              std::string::npos)
        << html;
    auto [tidied, tidy_status] =
        shell("tidy -e -q '" + (folder_ / "scores.html").string() + "' 2>&1");
    EXPECT_EQ(tidy_status, 0) << tidied;
    auto [page, w3m_status] =
        shell("w3m -dump -cols 100 -T text/html '" + (folder_ / "scores.html").string() + "'");
    EXPECT_EQ(w3m_status, 0);
    EXPECT_NE(page.find("Scoreboard for the Month of July"), std::string::npos) << page;
    EXPECT_NE(page.find("No games have been played this month."), std::string::npos) << page;
    EXPECT_NE(page.find("King Computer"), std::string::npos) << page;
    EXPECT_EQ(page.find("Player"), std::string::npos) << page;

    auto [text, text_status] = bulletin("text");
    ASSERT_EQ(text_status, 0) << file("bulletin.err");
    bool crlf = false;
    std::vector<std::string> lines = crlf_lines(text, crlf);
    EXPECT_TRUE(crlf);
    ASSERT_GE(lines.size(), 15u) << text;
    EXPECT_EQ(lines[1], "* Dravons and Slingards Scoreboard for the Month of July *");
    EXPECT_EQ(lines[3], "Rank  Name                   Games  Wins  Losses  Win %       Score");
    EXPECT_EQ(lines[4], std::string(68, '-'));
    EXPECT_EQ(lines[5], std::string(68, '-'));  // no caller rows
    if (!last_month) {
      EXPECT_NE(text.find("No game has been recorded yet."), std::string::npos) << text;
    }

    auto [ansi, ansi_status] = bulletin("ansi");
    ASSERT_EQ(ansi_status, 0) << file("bulletin.err");
    EXPECT_NE(ansi.find("Scoreboard for the Month of July"), std::string::npos);
    EXPECT_NE(ansi.find("No games have been played this month."), std::string::npos);

    fs::remove(folder_ / "scores.html");
    fs::remove(folder_ / "bulletin.err");
    auto after = snapshot(folder_);
    before.erase("bulletin.err");
    EXPECT_EQ(after, before);  // no lock file, no records made
  }
}

TEST_F(BulletinEndToEnd, AFullMonthOf500RanksWithHostileNamesInEveryFormat) {
  write_month("07-01-2026", 520);
  auto before = snapshot(folder_);

  // The page, through the real browser: every rank, name and score in order, the 501st not.
  auto [none, html_status] = bulletin("html", "scores.html");
  ASSERT_EQ(html_status, 0) << file("bulletin.err");
  std::string html = file("scores.html");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos);  // nothing from outside
  auto [tidied, tidy_status] =
      shell("tidy -e -q '" + (folder_ / "scores.html").string() + "' 2>&1");
  EXPECT_EQ(tidy_status, 0) << tidied;
  auto [page, w3m_status] =
      shell("w3m -dump -cols 120 -T text/html '" + (folder_ / "scores.html").string() + "'");
  ASSERT_EQ(w3m_status, 0);
  size_t at = 0;
  for (int rank = 1; rank <= 500; ++rank) {
    char name[32];
    std::snprintf(name, sizeof name, "Player %03d", rank);
    std::string who = rank == 1   ? script_name
                      : rank == 2 ? "Evil[2J]0;pwn Eve"
                      : rank == 3 ? quote_name
                      : rank == 4 ? "Jos\xc3\xa9 Ruiz"
                                  : name;
    std::string score = std::to_string(521 - rank);
    std::string expected_row = std::to_string(rank) + " " + who;
    size_t found = page.find(who, at);
    ASSERT_NE(found, std::string::npos) << "rank " << rank << " after byte " << at;
    size_t line_start = page.rfind('\n', found) + 1;
    std::string line = page.substr(line_start, page.find('\n', found) - line_start);
    EXPECT_TRUE(std::regex_search(line, std::regex("^\\s*" + std::to_string(rank) + "\\s")))
        << line;
    EXPECT_NE(line.find(score + ",000"), std::string::npos) << line;
    at = found + who.size();
  }
  EXPECT_EQ(page.find("Player 501"), std::string::npos);
  EXPECT_NE(page.find("King Computer"), std::string::npos);
  EXPECT_NE(page.find("The longest game was 41 months won by King Computer vs. Queen <i>Slow</i>."),
            std::string::npos)
      << page;

  // Plain text: DVS-best.asc's table, CR LF, no control byte.
  auto [text, text_status] = bulletin("text");
  ASSERT_EQ(text_status, 0);
  bool crlf = false;
  std::vector<std::string> lines = crlf_lines(text, crlf);
  EXPECT_TRUE(crlf);
  ASSERT_GT(lines.size(), 514u);
  EXPECT_EQ(lines[5].substr(0, 28), "  1   <script>alert(1)</scri");
  EXPECT_EQ(lines[6].substr(0, 23), "  2   Evil[2J]0;pwn Eve");
  EXPECT_EQ(lines[504], "500   Player 500                 6     4       2   67 %      21,000");
  EXPECT_EQ(lines[505], std::string(68, '-'));
  for (char c : text)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') << int(c);

  // For the board's menu: colours only, in 80 columns.
  auto [ansi, ansi_status] = bulletin("ansi");
  ASSERT_EQ(ansi_status, 0);
  std::vector<std::string> rows = crlf_lines(ansi, crlf);
  EXPECT_TRUE(crlf);
  size_t ranked = 0;
  for (const std::string& row : rows) {
    std::string shown = without_sgr(row);
    EXPECT_LE(shown.size(), 79u) << shown;
    for (char c : shown) EXPECT_GE(static_cast<unsigned char>(c), 32) << shown;
    if (std::regex_search(shown, std::regex("^\\s*[0-9]+   Player"))) ++ranked;
  }
  EXPECT_EQ(ranked, 496u);  // 500 ranks, four of them the hostile names
  EXPECT_NE(ansi.find("Jos\x82 Ruiz"), std::string::npos);  // code page 437 as it is
  EXPECT_NE(ansi.find('\xc4'), std::string::npos);          // the rules drawn in code page 437

  fs::remove(folder_ / "scores.html");
  fs::remove(folder_ / "bulletin.err");
  EXPECT_EQ(snapshot(folder_), before);
}

TEST_F(BulletinEndToEnd, AFileThatCannotBeWrittenOrAnUnknownFormatIsSaid) {
  auto [out, status] = bulletin("html", "no/such/folder/scores.html");
  EXPECT_EQ(status, 1);
  EXPECT_NE(file("bulletin.err").find("no/such/folder/scores.html.tmp"), std::string::npos)
      << file("bulletin.err");
  auto [out2, status2] = bulletin("pdf");
  EXPECT_EQ(status2, 2);
  EXPECT_NE(file("bulletin.err").find("the formats are ansi, text and html"), std::string::npos);
}

// Names of the folder's entries, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A FILE that is not a regular file is refused with what it is, status 1, and left as it was: a
// device is not replaced (nor written), a link keeps pointing at its target, which is not
// written, and a named pipe does not hold the command.
TEST_F(BulletinEndToEnd, AFileThatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  write_month("07-01-2026", 3);
  write("target.html", "the sysop's page");
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> plant;  // false when it cannot be made here
    const char* kind;
  };
  const Case cases[] = {
      {"a named pipe", [](const fs::path& p) { return mkfifo(p.c_str(), 0644) == 0; },
       "a named pipe"},
      {"a symbolic link",
       [&](const fs::path& p) {
         return symlink((folder_ / "target.html").c_str(), p.c_str()) == 0;
       },
       "a symbolic link"},
      {"a dangling symbolic link",
       [&](const fs::path& p) { return symlink((folder_ / "nowhere").c_str(), p.c_str()) == 0; },
       "a symbolic link"},
      {"a folder", [](const fs::path& p) { return mkdir(p.c_str(), 0755) == 0; }, "a folder"},
      // The null device's numbers: as the superuser, the bulletin would have replaced it.
      {"a device",
       [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path planted = folder_ / "scores.html";
    write("bulletin.err", "");
    std::error_code ec;
    fs::remove(planted, ec);
    if (!c.plant(planted)) {
      EXPECT_EQ(std::string(c.what), "a device") << "cannot plant " << c.what;
      continue;  // making a device needs the superuser
    }
    struct stat before {};
    ASSERT_EQ(lstat(planted.c_str(), &before), 0);
    const std::vector<std::string> names = names_in(folder_);
    auto [out, status] = shell("cd '" + folder_.string() + "' && timeout 60 " + DVS_BINARY +
                               " --bulletin html scores.html 2>bulletin.err");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(file("bulletin.err"),
              std::string("dvs: write scores.html: not a regular file (") + c.kind + ")\n");
    struct stat after {};
    ASSERT_EQ(lstat(planted.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(file("target.html"), "the sysop's page");
    EXPECT_FALSE(fs::exists(folder_ / "nowhere"));
    EXPECT_EQ(names_in(folder_), names);  // no temporary file left
  }
}

// The temporary file has a name no one can plant beforehand: a named pipe where a fixed name
// would be holds nothing up and is left alone. The bulletin keeps the mode of the file it
// replaces, or gets the umask's, and the group of the file it replaces; a write that fails
// leaves no temporary file and the old bulletin whole.
TEST_F(BulletinEndToEnd, TheTemporaryFileIsTheCommandsOwnAndTakesTheFilesModeAndGroup) {
  write_month("07-01-2026", 6);
  ASSERT_EQ(mkfifo((folder_ / "scores.html.tmp").c_str(), 0666), 0);
  auto run = [&](const std::string& before) {
    return shell("cd '" + folder_.string() + "' && " + before + " " + on_the_fourth() +
                 " timeout 60 " + DVS_BINARY + " --bulletin html scores.html 2>bulletin.err");
  };
  auto mode = [&](const char* name) {
    struct stat st {};
    lstat((folder_ / name).c_str(), &st);
    return st.st_mode;
  };
  for (const auto& [umask_text, expected] : {std::pair{"027", 0640u}, std::pair{"022", 0644u}}) {
    SCOPED_TRACE(std::string("umask ") + umask_text);
    fs::remove(folder_ / "scores.html");
    auto [out, status] = run(std::string("umask ") + umask_text + " &&");
    ASSERT_EQ(status, 0) << file("bulletin.err");
    EXPECT_TRUE(S_ISREG(mode("scores.html")));
    EXPECT_EQ(mode("scores.html") & 07777, expected);
  }
  EXPECT_NE(file("scores.html").find("Player 005"), std::string::npos);
  EXPECT_TRUE(S_ISFIFO(mode("scores.html.tmp")));

  // Replaced: the mode the sysop gave it stays, whatever the umask.
  ASSERT_EQ(chmod((folder_ / "scores.html").c_str(), 0604), 0);
  write("scores.html", "old");
  auto [out, status] = run("umask 077 &&");
  ASSERT_EQ(status, 0) << file("bulletin.err");
  EXPECT_EQ(mode("scores.html") & 07777, 0604u);
  EXPECT_NE(file("scores.html").find("Player 005"), std::string::npos);

  // A file size limit fails the write: said, status 1, the old bulletin whole, nothing left.
  write("scores.html", "the last good bulletin");
  const std::vector<std::string> names = names_in(folder_);
  auto [limited, limited_status] = run("prlimit --fsize=200 --");
  EXPECT_EQ(limited_status, 1);
  EXPECT_NE(file("bulletin.err").find("File too large"), std::string::npos) << file("bulletin.err");
  EXPECT_EQ(file("scores.html"), "the last good bulletin");
  EXPECT_EQ(names_in(folder_), names);

  // Replaced: the group the sysop gave it (the web server's, say) stays too, whatever group
  // the command's new files get.
  const std::optional<gid_t> group = give_another_group(folder_ / "scores.html");
  if (!group) GTEST_SKIP() << "this user can give a file no group but his own";
  auto [again, again_status] = run("");
  ASSERT_EQ(again_status, 0) << file("bulletin.err");
  struct stat st {};
  ASSERT_EQ(lstat((folder_ / "scores.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, *group);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_NE(file("scores.html").find("Player 005"), std::string::npos);
}

}  // namespace
