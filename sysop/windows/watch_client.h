// `dvs --watch` on Windows, beside sysop/watch_client.h: the console a door's screen is shown
// on, as the attach sees it (so that the attach can be driven without one), the console's keys
// as a terminal sends them, and the door's bytes cut into writes a console takes whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/platform/windows/win.h"
#include "sysop/watch_client.h"

namespace dvs {

// As watch_main(id), on the given handles (standard input, output and error in the program).
int watch_main(const std::string& id, HANDLE in, HANDLE out, HANDLE err);

// The bytes an xterm sends for a console's key event, appended to `bytes`: F1-F12, the arrows
// and the editing keys as its escape sequences, other keys as their code page 437 character
// (those without one, and the keys' releases, give nothing; Alt with the number pad's digits
// gives its character as Alt is let go). True for the detach key, which gives no bytes.
bool console_key_bytes(const KEY_EVENT_RECORD& key, std::string& bytes);

// The door's bytes as whole writes: a console that is handed part of an escape sequence or of a
// UTF-8 character in one write and the rest in the next shows it wrong, so a write never ends
// inside one; what is held waits for the next bytes.
class WholeWrites {
 public:
  // What may be written now.
  std::string take(std::string_view bytes);

  // Past this a "sequence" is noise, written as it came.
  static constexpr size_t longest_held = 256;

 private:
  std::string held_;
};

// The console the door's screen is shown on and the keys are typed on.
class WatchConsole {
 public:
  virtual ~WatchConsole() = default;
  // Signalled while input records wait.
  virtual HANDLE input_event() = 0;
  // The records waiting now (none when there are none); never blocks.
  virtual std::vector<INPUT_RECORD> read_input() = 0;
  // Shows UTF-8 text with its escape sequences in one write; false when the console has gone.
  virtual bool show(std::string_view text) = 0;
  // The columns and rows of its window, when they can be told.
  virtual std::optional<std::pair<int, int>> size() = 0;
  // Puts it in raw keys and escape sequences; false when it cannot show them.
  virtual bool enter() = 0;
  // Puts it back as it was found.
  virtual void leave() = 0;
};

// Attaches `console` to the door with process id `pid` until the detach key, the door's end or
// `stop` (an event; may be null). Refusals go to `err`. Returns the exit status, as
// watch_main's (130 when stopped).
int watch_attach(long pid, WatchConsole& console, HANDLE err, HANDLE stop);

}  // namespace dvs
