// What a caller's line does with its bytes whatever carries them (descriptors here, Winsock
// and COM handles on Windows): the keys typed wait to be read with Enter made one byte 13, what
// is sent is queued and goes out within a bound, and once the connection or the carrier has
// gone the caller is gone for good.
#pragma once

#include <string>
#include <string_view>

#include "host/platform/line_codec.h"
#include "host/platform/platform.h"

namespace dvs {

class BufferedLine : public Line {
 public:
  // Queues the bytes and writes them within the bound (drain); throws LineTimeout with the rest
  // still queued. Dropped silently once the carrier is gone.
  void send(std::string_view bytes) override;
  bool byte_waiting() override;
  int read_byte() override;
  // False for ever once the connection has ended (end of file, a read or write error, a
  // hang-up) or, on a serial line, carrier detect has gone low.
  bool carrier() override;
  // The caller is gone: nothing more is read or sent, and carrier() is false from now on.
  void hang_up() override;

 protected:
  // One read of what has come, without waiting; false when nothing did (hang_up() when the
  // caller is gone).
  virtual bool fill() = 0;
  // Writes what the line takes now of the queue, without waiting.
  virtual void write_some() = 0;
  // Writes the queue within the bound, waiting for the line as the system waits; throws
  // LineTimeout when the caller has taken nothing by then (or the sysop's keys came).
  virtual void drain() = 0;
  // Looks for a hang-up the line's reads have not seen yet.
  virtual void watch_hang_up() {}
  // Bytes that came over the wire; the default takes them all as typed.
  virtual void received(std::string_view wire) { typed(wire); }
  // Nothing more has come for now and nothing typed is waiting: bytes held back to see what
  // follows them may be let go.
  virtual void input_quiet() {}
  // Puts bytes to send on the queue in their wire form; the default sends them as they are.
  virtual void encode(std::string_view bytes) { queue(bytes); }
  // A serial line's carrier detect; true where there is none to watch.
  virtual bool carrier_detect() { return true; }

  // The line's end: what is still queued goes out within its bound, then the caller is hung up.
  void send_rest_and_hang_up();

  void typed(std::string_view bytes) { enter_.typed(bytes, in_); }
  void queue(std::string_view wire) { out_ += wire; }

  bool dropped_ = false;
  std::string out_;  // queued for the caller, in its wire form

 private:
  EnterFolding enter_;
  std::string in_;  // typed and not yet read
  size_t in_pos_ = 0;
};

}  // namespace dvs
