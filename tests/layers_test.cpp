// The layers of the source tree and which may include which, checked on the sources as they
// are: host/platform/ stands alone, host/ sees only itself, the game and the records sit on the
// host, and what the program runs never includes test-only code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = DVS_SOURCE_DIR;

struct Layer {
  const char* folder;                // the files directly in it (host/ leaves out host/platform/)
  std::vector<std::string> may_use;  // folders (ending in /) and single headers it may include
};

const Layer layers[] = {
    // The console ends the program on a signal (ProgramEnd) and the speaker plays parsed tunes:
    // the two things of the host the platform knows.
    {"host/platform", {"host/platform/", "host/control.h", "host/music.h"}},
    // The error log is appended under the records' lock, which the records own.
    {"host", {"host/", "records/files.h"}},
    // The game reaches the records at the end of each game and for the $ command; the records
    // read the war and start the next game.
    {"game", {"game/", "host/", "records/"}},
    {"records", {"records/", "host/", "game/"}},
    // The sysop's commands look at the door's start-up and the records, never at the game.
    {"sysop", {"sysop/", "host/", "records/"}},
    // The league across boards stands on the records and the host, never on the game.
    {"league", {"league/", "records/", "host/"}},
    // The door server hands start-up a caller as a drop file would; it keeps the records'
    // files through the host and the records, never through the game.
    {"server", {"server/", "host/", "records/"}},
};

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The project's own headers a file includes.
std::vector<std::string> includes_of(const fs::path& file) {
  std::vector<std::string> found;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!starts_with(line, "#include \"")) continue;
    size_t end = line.find('"', 10);
    if (end != std::string::npos) found.push_back(line.substr(10, end - 10));
  }
  return found;
}

// The test-only sources as CMake lists them, and their headers, relative to the source folder.
std::set<std::string> testing_files() {
  std::set<std::string> files;
  std::stringstream list(DVS_TESTING_SOURCES);
  for (std::string source; std::getline(list, source, ',');) {
    std::string relative = fs::relative(source, source_dir).string();
    files.insert(relative);
    files.insert(relative.substr(0, relative.rfind('.')) + ".h");
  }
  return files;
}

bool is_test(const std::string& relative) {
  return relative.size() > 9 && relative.compare(relative.size() - 9, 9, "_test.cpp") == 0;
}

TEST(Layers, EachFolderIncludesOnlyWhatItsLayerMayUse) {
  const std::set<std::string> testing = testing_files();
  ASSERT_FALSE(testing.empty());
  int files_read = 0;
  for (const Layer& layer : layers) {
    for (const auto& entry : fs::directory_iterator(source_dir / layer.folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      const std::string relative = fs::relative(entry.path(), source_dir).string();
      if (is_test(relative) || testing.count(relative)) continue;
      ++files_read;
      for (const std::string& header : includes_of(entry.path())) {
        bool allowed = false;
        for (const std::string& use : layer.may_use)
          allowed = allowed || (use.back() == '/' ? starts_with(header, use) : header == use);
        EXPECT_TRUE(allowed) << relative << " includes " << header;
        EXPECT_EQ(testing.count(header), 0u)
            << relative << " is part of the program but includes test-only " << header;
        EXPECT_FALSE(starts_with(header, "tests/")) << relative << " includes " << header;
      }
    }
  }
  EXPECT_GT(files_read, 50);
}

// The files of the source tree: git's list in a checkout, else every file outside the build
// folders.
std::vector<fs::path> tracked_files() {
  std::vector<fs::path> files;
  const std::string command = "git -C '" + source_dir.string() + "' ls-files -z 2>/dev/null";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string name;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
      if (c != '\0') {
        name += static_cast<char>(c);
      } else {
        files.push_back(source_dir / name);
        name.clear();
      }
    }
    if (pclose(pipe) == 0 && !files.empty()) return files;
    files.clear();
  }
  for (auto it = fs::recursive_directory_iterator(source_dir); it != fs::end(it); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == ".git" || starts_with(name, "build"))) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files.push_back(it->path());
    }
  }
  return files;
}

TEST(SourceTree, NoFileHoldsTheMarkersOfAnUnresolvedMerge) {
  // Spelled in two halves so that this file does not hold them.
  const std::string ours = std::string(7, '<') + " ";
  const std::string theirs = std::string(7, '>') + " ";
  const std::vector<fs::path> files = tracked_files();
  ASSERT_GT(files.size(), 50u);
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      EXPECT_FALSE(starts_with(line, ours) || starts_with(line, theirs) ||
                   line == ours.substr(0, 7) || line == theirs.substr(0, 7))
          << fs::relative(file, source_dir).string() << ":" << number << " " << line;
    }
  }
}

}  // namespace
