// The music language, as terminals that play ANSI music and BASIC's PLAY read it. Letters may
// be upper or lower case; blanks and anything not listed are skipped.
//
//   T n      tempo: n quarter notes per minute (32-255), 120 at the start of a tune
//   L n      length of the following notes: 1/n of a whole note (1-64), 4 at the start
//   O n      octave of the following notes (0-6), 4 at the start; < and > step it down and up
//   A-G      a note of the current octave and length; "-" after it lowers it a half tone,
//            "+" or "#" raises it; a number after it (1-64) is its own length, and each dot
//            after that makes it half as long again
//   N n      note n of the whole range (1 is O0's C, 84 is O6's B), 0 a rest, current length
//   P n      a rest of 1/n of a whole note (dots as for notes)
//   MN ML MS normal (a note sounds 7/8 of its length), legato (all of it), staccato (3/4);
//            MN at the start
//   MF MB    foreground and background; the speaker always plays in the foreground, so the
//            program waits for the tune either way
//
// A whole note lasts 240 / tempo seconds (four quarter notes of 60 / tempo each). Pitch is
// equal temperament with O4's A at 440 Hz and octaves starting at C: O4's C is middle C,
// 261.63 Hz, and O0's C is 16.35 Hz. A number out of range leaves the setting as it was.
#include "host/music.h"

#include <cctype>
#include <cmath>

namespace dvs {

namespace {

class MusicReader {
 public:
  explicit MusicReader(std::string_view text) : text_(text) {}

  std::vector<Note> read() {
    while (pos_ < text_.size()) {
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_++])));
      switch (c) {
        case 'T':
          if (int n = number(); n >= 32 && n <= 255) tempo_ = n;
          break;
        case 'L':
          if (int n = number(); n >= 1 && n <= 64) length_ = n;
          break;
        case 'O':
          if (int n = number(); n >= 0 && n <= 6) octave_ = n;
          break;
        case '<':
          if (octave_ > 0) --octave_;
          break;
        case '>':
          if (octave_ < 6) ++octave_;
          break;
        case 'M':
          style();
          break;
        case 'N':
          if (int n = number(); n == 0) {
            rest(length_);
          } else if (n >= 1 && n <= 84) {
            tone(note_frequency((n - 1) / 12, (n - 1) % 12), length_);
          }
          break;
        case 'P': {
          int n = number();
          rest(n >= 1 && n <= 64 ? n : length_);
          break;
        }
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
          letter(c);
          break;
        default:
          break;
      }
    }
    return std::move(notes_);
  }

 private:
  // The number at the reading position, or -1 when there is none.
  int number() {
    int n = -1;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      int digit = text_[pos_++] - '0';
      n = n < 0 ? digit : (n > 100000 ? n : n * 10 + digit);
    }
    return n;
  }

  double dots() {
    double factor = 1;
    while (pos_ < text_.size() && text_[pos_] == '.') {
      factor *= 1.5;
      ++pos_;
    }
    return factor;
  }

  void style() {
    if (pos_ >= text_.size()) return;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_])));
    if (c == 'N') articulation_ = 7.0 / 8;
    if (c == 'L') articulation_ = 1;
    if (c == 'S') articulation_ = 3.0 / 4;
    if (c == 'N' || c == 'L' || c == 'S' || c == 'F' || c == 'B') ++pos_;
  }

  void letter(char c) {
    static constexpr int from_c[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int semitone = from_c[c - 'A'];
    if (pos_ < text_.size()) {
      char sign = text_[pos_];
      if (sign == '-') {
        --semitone;
        ++pos_;
      } else if (sign == '+' || sign == '#') {
        ++semitone;
        ++pos_;
      }
    }
    int n = number();
    tone(note_frequency(octave_, semitone), n >= 1 && n <= 64 ? n : length_);
  }

  double seconds(int length) const { return 240.0 / (tempo_ * length); }

  void tone(double frequency, int length) {
    double duration = seconds(length) * dots();
    notes_.push_back(Note{frequency, duration, duration * articulation_});
  }

  void rest(int length) { notes_.push_back(Note{0, seconds(length) * dots(), 0}); }

  std::string_view text_;
  size_t pos_ = 0;
  int tempo_ = 120;
  int length_ = 4;
  int octave_ = 4;
  double articulation_ = 7.0 / 8;
  std::vector<Note> notes_;
};

}  // namespace

std::vector<Note> parse_music(std::string_view tune) {
  return MusicReader(tune).read();
}

double total_duration(const std::vector<Note>& notes) {
  double total = 0;
  for (const Note& note : notes) total += note.duration;
  return total;
}

double note_frequency(int octave, int semitone) {
  int from_a4 = octave * 12 + semitone - (4 * 12 + 9);
  return 440.0 * std::pow(2.0, from_a4 / 12.0);
}

std::vector<int16_t> render_square_wave(const std::vector<Note>& notes, int sample_rate) {
  constexpr int16_t amplitude = 8000;  // about a quarter of full scale
  std::vector<int16_t> samples;
  samples.reserve(static_cast<size_t>(std::llround(total_duration(notes) * sample_rate)));
  // Note boundaries fall on the sample nearest to their time, so long tunes do not drift.
  double start = 0;
  for (const Note& note : notes) {
    long long first = std::llround(start * sample_rate);
    long long sound_end = std::llround((start + note.sounding) * sample_rate);
    long long end = std::llround((start + note.duration) * sample_rate);
    for (long long i = first; i < end; ++i) {
      int16_t value = 0;
      if (note.frequency > 0 && i < sound_end) {
        double phase = std::fmod(static_cast<double>(i - first) * note.frequency / sample_rate, 1);
        value = phase < 0.5 ? amplitude : -amplitude;
      }
      samples.push_back(value);
    }
    start += note.duration;
  }
  return samples;
}

}  // namespace dvs
