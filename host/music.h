// The music language of PC speaker and ANSI music (tempo, length, octave, notes, rests),
// turned into notes a tone generator can play, and a square-wave rendering of them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dvs {

struct Note {
  double frequency = 0;  // Hz; 0 for a rest
  double duration = 0;   // seconds from the start of this note to the start of the next
  double sounding = 0;   // seconds of it the tone sounds; the rest of `duration` is silent
};

// Reads a tune the way a terminal or a BASIC PLAY reads it; see music.cpp for the language.
std::vector<Note> parse_music(std::string_view tune);

// Seconds the notes take from the first start to the last end.
double total_duration(const std::vector<Note>& notes);

// Equal temperament with O4's A at 440 Hz; octaves run from C to B, so O4 starts at middle C.
// `semitone` counts from C (0) and may step out of the octave (C flat, B sharp).
double note_frequency(int octave, int semitone);

constexpr int default_sample_rate = 22050;

// Mono 16-bit samples of the notes as a square wave, the sound of the PC speaker.
std::vector<int16_t> render_square_wave(const std::vector<Note>& notes,
                                        int sample_rate = default_sample_rate);

}  // namespace dvs
