/*
 * Builds a mono 16-bit WAV file in memory, a 44-byte header and then the samples, and writes it
 * out in one piece. Numbers go in low byte first through put16 and put32.
 */
#include "host/wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dvs {

namespace {

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

}  // namespace

std::string wav_bytes(const std::vector<int16_t>& samples, int sample_rate) {
  constexpr uint32_t channels = 1, bits = 16, block = channels * bits / 8;
  const uint32_t data_size = static_cast<uint32_t>(samples.size() * block);
  std::string bytes;
  bytes.reserve(44 + data_size);
  bytes += "RIFF";
  // Counts what follows the first eight bytes: three samples make a 50-byte file and 42 here.
  put32(bytes, 36 + data_size);
  bytes += "WAVE";
  bytes += "fmt ";
  put32(bytes, 16);  // size of the PCM format block
  put16(bytes, 1);   // PCM
  put16(bytes, channels);
  put32(bytes, static_cast<uint32_t>(sample_rate));
  put32(bytes, static_cast<uint32_t>(sample_rate) * block);
  put16(bytes, block);
  put16(bytes, bits);
  bytes += "data";
  put32(bytes, data_size);
  // Samples are stored little-endian whatever the machine's byte order.
  for (int16_t s : samples) put16(bytes, static_cast<uint16_t>(s));

  return bytes;
}

bool write_wav(const std::string& path, const std::vector<int16_t>& samples, int sample_rate,
               std::string& error) {
  const std::string bytes = wav_bytes(samples, sample_rate);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Kept at once, because fclose may change errno.
  int write_errno = errno;
  // Buffered bytes may reach the disk only at the close, so a full disk can show first here. The
  // file is closed after a failed write too, and the earlier error is the one reported.
  if (std::fclose(file) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) {
    error = path + ": " + std::strerror(write_errno);
    return false;
  }
  return true;
}

}  // namespace dvs
