/*
 * Checks the WAV output from both ends: the door's program run through the shell with --tune and
 * --wav, and write_wav called directly. The files are read back as raw bytes and their header
 * fields picked out by offset, so the expectations do not lean on the code that wrote them.
 * Everything is written under a temporary folder made for each test.
 */
#include "host/wav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "host/music.h"
#include "host/sound.h"
#include "tests/test_system.h"

namespace dvs::testing {
namespace {

// A file that cannot be opened reads as empty, which the size checks in the tests then catch.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian number by starting at its highest byte: fe ff gives 0xfffe. The cast keeps
// bytes from 0x80 up from being sign-extended. The caller makes sure that at + size lies within
// the string.
uint32_t le(const std::string& bytes, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

struct CommandResult {
  int status;
  std::string err;
};

// Runs a shell command line and returns its exit status and what it wrote on stderr.
CommandResult run_command(const std::string& command, const std::string& dir) {
  std::string err_file = dir + "/stderr.txt";
  int status = run_shell_command(command + " 2>" + err_file);
  return CommandResult{status, read_file(err_file)};
}

class Wav : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = new_temp_folder("dvs_wav_").string();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    // The error code form does not throw, so a failed removal does not fail the test.
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
};

TEST_F(Wav, TuneFourWrittenWithItsParsedLength) {
  const std::string path = dir + "/tune4.wav";
  CommandResult result = run_command(std::string(DVS_BINARY) + " --tune 4 --wav " + path, dir);
  ASSERT_EQ(result.status, 0) << result.err;

  const double seconds = total_duration(parse_music(tune_text(4)));  // 3 * 240/128/64 s
  std::string wav = read_file(path);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(wav, 16, 4), 16u);  // PCM format block
  EXPECT_EQ(le(wav, 20, 2), 1u);   // PCM
  EXPECT_EQ(le(wav, 22, 2), 1u);   // mono
  const uint32_t rate = le(wav, 24, 4);
  EXPECT_EQ(rate, static_cast<uint32_t>(default_sample_rate));
  EXPECT_EQ(le(wav, 28, 4), rate * 2);  // bytes a second
  EXPECT_EQ(le(wav, 32, 2), 2u);        // bytes a sample
  EXPECT_EQ(le(wav, 34, 2), 16u);       // bits a sample
  EXPECT_EQ(wav.substr(36, 4), "data");
  const uint32_t data_size = le(wav, 40, 4);
  EXPECT_EQ(data_size, wav.size() - 44);
  // A file holds whole samples, so its length may differ from the exact duration by up to one
  // sample.
  EXPECT_NEAR(data_size / 2.0 / rate, seconds, 1.0 / rate);
  // Not all silence: the tones are there.
  bool loud = false;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) loud = loud || le(wav, i, 2) != 0;
  EXPECT_TRUE(loud);
}

// A tune and a file must be given together and with nothing else: the last row is a good request
// spoiled by /L.
TEST_F(Wav, BadRequestsFailWithAMessage) {
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"--tune 0 --wav " + dir + "/x.wav", "no tune 0"},
      {"--tune 11 --wav " + dir + "/x.wav", "no tune 11"},
      {"--tune four --wav " + dir + "/x.wav", "no tune four"},
      {"--tune 4 --wav " + dir + "/missing/x.wav", "cannot write"},
      {"--tune 4", "usage"},
      {"--wav " + dir + "/x.wav", "usage"},
      {"--tune 4 --wav " + dir + "/x.wav /L", "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CommandResult result = run_command(std::string(DVS_BINARY) + " " + c.args, dir);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
  // Five rows name this file, and each must be refused before it is created.
  EXPECT_FALSE(std::filesystem::exists(dir + "/x.wav"));
}

TEST_F(Wav, WriterReportsAnUnwritableFile) {
  std::string error;
  EXPECT_FALSE(write_wav(dir + "/no/such/dir.wav", {1, 2, 3}, 8000, error));
  EXPECT_NE(error.find("dir.wav"), std::string::npos);
  ASSERT_TRUE(write_wav(dir + "/three.wav", {1, -2, 3}, 8000, error));
  std::string wav = read_file(dir + "/three.wav");
  // 44 header bytes and three samples of two bytes.
  ASSERT_EQ(wav.size(), 50u);
  EXPECT_EQ(le(wav, 44, 2), 1u);
  EXPECT_EQ(le(wav, 46, 2), 0xfffeu);  // -2, little-endian two's complement
  EXPECT_EQ(le(wav, 48, 2), 3u);
}

}  // namespace
}  // namespace dvs::testing
