// WAV files of rendered tunes, for hearing a tune on a machine without a speaker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvs {

// Mono 16-bit PCM samples as the bytes of a WAV file.
std::string wav_bytes(const std::vector<int16_t>& samples, int sample_rate);

// Writes mono 16-bit PCM samples as a WAV file. Returns false and says why in `error` when the
// file cannot be written.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples, int sample_rate,
               std::string& error);

}  // namespace dvs
