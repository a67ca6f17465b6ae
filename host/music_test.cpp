#include "host/music.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sound.h"

namespace dvs {
namespace {

// Hand-computed pitches: equal temperament, O4's A = 440 Hz, so a note k half tones from it
// is 440 * 2^(k/12). O1's C is 45 half tones below (3 octaves and 9 half tones).
constexpr double c1 = 32.7032;   // 440 * 2^(-45/12)
constexpr double d1 = 36.7081;   // 440 * 2^(-43/12)
constexpr double e1 = 41.2034;   // 440 * 2^(-41/12)
constexpr double b1 = 61.7354;   // 440 * 2^(-34/12)
constexpr double c2 = 65.4064;   // 440 * 2^(-33/12), twice c1
constexpr double d2 = 73.4162;   // 440 * 2^(-31/12)
constexpr double eb2 = 77.7817;  // 440 * 2^(-30/12), a half tone below E2
constexpr double c4 = 261.6256;  // 440 * 2^(-9/12), middle C

struct Expected {
  double frequency;  // 0 for a rest
  double duration;
};

void expect_notes(const std::string& tune, const std::vector<Expected>& expected) {
  SCOPED_TRACE(tune);
  std::vector<Note> notes = parse_music(tune);
  ASSERT_EQ(notes.size(), expected.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i));
    EXPECT_NEAR(notes[i].frequency, expected[i].frequency, 0.001);
    EXPECT_NEAR(notes[i].duration, expected[i].duration, 1e-9);
    // Normal articulation: a tone sounds 7/8 of its length, a rest not at all.
    EXPECT_NEAR(notes[i].sounding, expected[i].frequency > 0 ? expected[i].duration * 7 / 8 : 0,
                1e-9);
  }
}

TEST(Music, TuneFourHits) {
  // "MFO1T128L64CEB": a whole note at T128 lasts 240/128 = 1.875 s; L64 gives 1.875/64 =
  // 0.029296875 s for each of the three notes, 0.087890625 s in all.
  const double note = 240.0 / 128 / 64;
  EXPECT_DOUBLE_EQ(note, 0.029296875);
  expect_notes(std::string(tune_text(4)), {{c1, note}, {e1, note}, {b1, note}});
  EXPECT_NEAR(total_duration(parse_music(tune_text(4))), 0.087890625, 1e-12);
}

TEST(Music, TuneEightLostGame) {
  // "MFO2T96L2P32CL3CL8CP32L3CP6E-L8DL3DL8CL3CO1L8BO2L1C": a whole note at T96 lasts
  // 240/96 = 2.5 s. P32 = 2.5/32 = 0.078125, L2 = 1.25, L3 = 0.8333.., L8 = 0.3125,
  // P6 = 0.41666.., L1 = 2.5. E- is E flat of octave 2.
  const double whole = 2.5;
  expect_notes(std::string(tune_text(8)), {
                                              {0, whole / 32},   // P32
                                              {c2, whole / 2},   // C (L2)
                                              {c2, whole / 3},   // L3 C
                                              {c2, whole / 8},   // L8 C
                                              {0, whole / 32},   // P32
                                              {c2, whole / 3},   // L3 C
                                              {0, whole / 6},    // P6
                                              {eb2, whole / 3},  // E-
                                              {d2, whole / 8},   // L8 D
                                              {d2, whole / 3},   // L3 D
                                              {c2, whole / 8},   // L8 C
                                              {c2, whole / 3},   // L3 C
                                              {b1, whole / 8},   // O1 L8 B
                                              {c2, whole / 1},   // O2 L1 C
                                          });
  // Rests 0.078125 * 2 + 0.416667; notes 1.25 + 5 * 0.833333 + 4 * 0.3125 + 2.5.
  EXPECT_NEAR(total_duration(parse_music(tune_text(8))), 9.7395833, 1e-6);
}

TEST(Music, LanguageCases) {
  const double quarter_at_120 = 0.5;  // 240 / (120 * 4): the defaults T120 L4
  struct Case {
    std::string tune;
    std::vector<Expected> notes;
  } cases[] = {
      {"C", {{c4, quarter_at_120}}},                                      // defaults: T120 L4 O4
      {"a", {{440, quarter_at_120}}},                                     // lower case
      {"T32L2O1L8dL4C", {{d1, 240.0 / 32 / 8}, {c1, 240.0 / 32 / 4}}},    // tune 5's lower d
      {"mft60o2l8c", {{c2, 240.0 / 60 / 8}}},                             // lower-case commands
      {"C+ C# D-", {{277.1826, 0.5}, {277.1826, 0.5}, {277.1826, 0.5}}},  // sharps and flats
      {"O4C-", {{246.9417, 0.5}}},                              // C flat is B of the octave below
      {"C8 C8.", {{c4, 0.25}, {c4, 0.375}}},                    // length after a note, a dot
      {"P2 P", {{0, 1.0}, {0, 0.5}}},                           // rest; without a number: L
      {"O9L0T5C", {{c4, 0.5}}},                                 // out of range: unchanged
      {"O2>C<<C", {{261.6256 / 2, 0.5}, {261.6256 / 8, 0.5}}},  // octave steps
      {"N49N0", {{c4, 0.5}, {0, 0.5}}},                         // N49 is O4's C
      {"O6B", {{1975.5332, 0.5}}},                              // 440 * 2^(26/12)
      {"", {}},
  };
  for (const Case& c : cases) expect_notes(c.tune, c.notes);
}

TEST(Music, ArticulationStyles) {
  struct Case {
    std::string tune;
    double sounding;
  } cases[] = {{"MLC", 0.5}, {"MSC", 0.375}, {"MLMNC", 0.4375}, {"MBC", 0.4375}, {"MFC", 0.4375}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tune);
    std::vector<Note> notes = parse_music(c.tune);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NEAR(notes[0].duration, 0.5, 1e-12);
    EXPECT_NEAR(notes[0].sounding, c.sounding, 1e-12);
  }
}

TEST(Music, EveryTuneParsesIntoNotes) {
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    std::vector<Note> notes = parse_music(tune_text(n));
    ASSERT_FALSE(notes.empty());
    for (const Note& note : notes) {
      EXPECT_GT(note.duration, 0);
      EXPECT_TRUE(note.frequency == 0 || (note.frequency > 16 && note.frequency < 2000));
    }
  }
}

TEST(Music, SquareWaveFollowsTheNotes) {
  // 100 Hz for 0.1 s sounding 0.05 s, then a 0.05 s rest, at 1000 samples a second.
  std::vector<Note> notes = {{100, 0.1, 0.05}, {0, 0.05, 0}};
  std::vector<int16_t> samples = render_square_wave(notes, 1000);
  ASSERT_EQ(samples.size(), 150u);
  // A period of 10 samples: 5 high, 5 low.
  for (int i = 0; i < 5; ++i) EXPECT_GT(samples[i], 0) << i;
  for (int i = 5; i < 10; ++i) EXPECT_LT(samples[i], 0) << i;
  for (int i = 45; i < 50; ++i) EXPECT_LT(samples[i], 0) << i;
  for (size_t i = 50; i < samples.size(); ++i) EXPECT_EQ(samples[i], 0) << i;
}

TEST(Music, SampleCountMatchesTheDurationOfLongTunes) {
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    std::vector<Note> notes = parse_music(tune_text(n));
    double seconds = render_square_wave(notes).size() / double(default_sample_rate);
    EXPECT_NEAR(seconds, total_duration(notes), 1.0 / default_sample_rate);
  }
}

}  // namespace
}  // namespace dvs
