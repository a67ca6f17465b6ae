// The console keyboard: the terminal's bytes (or a pipe's) turned into the keys a PC
// keyboard gives, with the terminal's escape sequences decoded into the special keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/platform/key_decoder.h"
#include "host/platform/platform.h"

namespace dvs {

// The keyboard on a descriptor: a terminal in raw mode, or a pipe whose end means no more keys.
class ConsoleKeyboard : public Keyboard {
 public:
  ConsoleKeyboard(int fd, bool is_terminal);
  std::optional<Key> read_key() override;
  int poll_fd() const override { return closed_ ? -1 : fd_; }
  // Keys already read from the descriptor and not yet taken.
  bool keys_buffered() const { return !decoder_.empty(); }
  // The terminal was hung up (its end read, or an error): the program must end.
  bool hung_up() const { return hung_up_; }
  bool is_terminal() const { return is_terminal_; }
  // The pipe or file the keys came from has reached its end and every key has been taken.
  bool ended() const override { return at_end_ && decoder_.empty(); }

  // How long the rest of an escape sequence may take to arrive after its ESC.
  static constexpr int escape_wait_ms = 30;

 private:
  // Reads what is waiting, waiting up to `timeout_ms` for it; true when bytes came.
  bool fill(int timeout_ms);

  int fd_;
  bool is_terminal_;
  bool closed_ = false;
  bool hung_up_ = false;
  bool at_end_ = false;
  KeyDecoder decoder_;
};

}  // namespace dvs
