/*
 * Keeps the queues of typed and outgoing bytes for a line whose reads and writes a derived class
 * supplies; once dropped_ is set, these methods call none of them.
 */
#include "host/platform/buffered_line.h"

namespace dvs {

void BufferedLine::send(std::string_view bytes) {
  if (dropped_) return;
  encode(bytes);
  drain();
}

bool BufferedLine::byte_waiting() {
  // A fill() may return true and still leave in_ empty, so reading goes on until a key is there or
  // nothing more has come.
  while (!dropped_ && in_pos_ == in_.size() && fill()) {
  }
  if (!dropped_ && in_pos_ == in_.size()) input_quiet();
  return !dropped_ && in_pos_ < in_.size();
}

int BufferedLine::read_byte() {
  if (!byte_waiting()) return -1;
  unsigned char c = static_cast<unsigned char>(in_[in_pos_++]);
  if (in_pos_ == in_.size()) {
    in_.clear();
    in_pos_ = 0;
  }
  return c;
}

bool BufferedLine::carrier() {
  if (!dropped_) write_some();  // what an earlier send left queued goes on its way
  if (!dropped_ && in_pos_ == in_.size()) fill();  // only a read sees a stream's end
  if (!dropped_) watch_hang_up();
  if (!dropped_ && !carrier_detect()) hang_up();
  return !dropped_;
}

void BufferedLine::send_rest_and_hang_up() {
  if (!dropped_ && !out_.empty()) {
    // A time-out here must not keep the line from ending.
    try {
      drain();
    } catch (const LineTimeout&) {
    }
  }
  hang_up();
}

void BufferedLine::hang_up() {
  dropped_ = true;
  in_.clear();
  in_pos_ = 0;
  out_.clear();
}

}  // namespace dvs
