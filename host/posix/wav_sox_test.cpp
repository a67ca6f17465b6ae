// A tune's WAV file as sox reads it: the length it finds is the tune's, to the sample.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/music.h"
#include "host/sound.h"
#include "tests/test_system.h"

namespace dvs::testing {
namespace {

TEST(WavSox, SoxAgreesOnTheLength) {
  ASSERT_EQ(std::system("command -v soxi >/dev/null 2>&1"), 0)
      << "soxi is needed (scripts/setup installs sox)";
  const std::filesystem::path dir = new_temp_folder("dvs-wav-");
  ASSERT_FALSE(dir.empty());
  const std::string path = (dir / "tune8.wav").string();
  EXPECT_EQ(run_shell_command(std::string(DVS_BINARY) + " --tune 8 --wav " + path), 0);
  std::FILE* pipe = popen(("soxi -D " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[64] = {};
  const bool read = std::fgets(buf, sizeof buf, pipe) != nullptr;
  pclose(pipe);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  ASSERT_TRUE(read);
  // Tune 8 lasts 9.7395833 s (worked out note by note in the music tests).
  EXPECT_NEAR(std::atof(buf), total_duration(parse_music(tune_text(8))), 1e-4);
  EXPECT_NEAR(std::atof(buf), 9.7395833, 1e-4);
}

}  // namespace
}  // namespace dvs::testing
