// The sysop's keys on the local keyboard (the console's own, or a watcher's): F4 switches the
// local speaker, F5 ends the visit at once, F10 holds a typed chat with the caller. They are
// taken wherever the door reads the local keyboard, so they act inside any wait.
#include <optional>
#include <string>
#include <vector>

#include "host/control.h"
#include "host/input.h"
#include "host/output.h"
#include "host/platform/platform.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

constexpr int escape = 27;

// Set while a chat runs: F10 then opens no second one (a carrier check inside the chat waits,
// and that wait takes the hotkeys too).
bool chatting = false;

// A chat key as it is handled: Enter (13), Backspace (8, Delete included, which today's
// terminals send for it), Escape, or a printable character 32-126. Everything else (control
// characters, bytes above 126, special keys) is -1 and dropped, so nothing the caller sends can
// move the sysop's cursor, ring his bell or colour his screen.
int chat_character(int code) {
  if (code == 127) return 8;
  if (code == 13 || code == 8 || code == escape) return code;
  if (code >= 32 && code <= 126) return code;
  return -1;
}

// The sysop's next key, other hotkeys acted on.
std::optional<int> sysop_key() {
  while (auto key = next_local_key()) {
    if (take_hotkey(*key)) continue;
    return key->special() ? -1 : key->code;
  }
  return std::nullopt;
}

bool caller_byte_waiting() {
  if (visit().run.local_mode) return false;
  Line* line = platform().line();
  return line && line->byte_waiting();
}

// Shows one typed character on both sides, in the typist's colour made bright; true when it
// was Escape, which ends the chat and is not shown (sent alone to the caller it would swallow
// the next letter his terminal gets).
bool show_typed(int code) {
  int c = chat_character(code);
  if (c == escape) return true;
  if (c == 13) {
    print_line("");
  } else if (c == 8) {
    write_local(local_erase);
    send_remote(remote_erase);
  } else if (c != -1) {
    visit().out.bright = true;
    print_prompt(std::string(1, static_cast<char>(c)));
    // Word wrap: a line never runs past column 79, and a blank near its end starts the next.
    int column = platform().screen.column();
    if (column > 79 || (c == ' ' && column > 70)) print_line("");
  }
  return false;
}

void chat_mode() {
  Visit& v = visit();
  // The question a key wait was asking, to be asked again once the chat is over.
  std::vector<PromptPiece> question;
  if (v.in.awaiting == InputState::Awaiting::key) question = question_on_screen();
  // The caller's time stands still while the sysop talks to him.
  double seconds_left = v.run.end_time - static_cast<double>(whole_second());

  Screen& screen = platform().screen;
  int colour = screen.colour(), background = screen.background();
  screen.set_colour(14 + 16, background);
  screen.newline();
  screen.newline();
  screen.write(v.run.sysop_first_name + " - Hit ESC to exit chat mode");
  screen.newline();
  screen.set_colour(colour, background);

  blank_line();
  blank_line();
  v.out.text_colour = 2;
  v.out.bright = true;
  print_line("Hi " + v.run.first_name + "!  This is " +
             joined_name(v.run.sysop_first_name, v.run.sysop_last_name) + ",");

  // Each round takes what either side typed; a round with nothing blocks until something comes
  // (or the next second, for the carrier check).
  for (;;) {
    std::optional<int> local = sysop_key();
    bool remote = caller_byte_waiting();
    check_carrier();
    if (v.in.carrier_lost) return;
    if (!local && !remote) {
      // The sysop has gone (his watcher detached or died, and no terminal here has him): the
      // chat ends as his Escape would end it, and the caller gets his time back.
      if (!platform().sysop_attached()) break;
      idle(Waiting::answer);
      continue;
    }
    v.in.last_key_at = platform().clock().seconds();  // for the sysop's listing of the doors
    if (local) {
      v.out.text_colour = 6;
      if (show_typed(*local)) break;
    }
    if (remote) {
      v.out.text_colour = 3;
      if (show_typed(platform().line()->read_byte())) break;
    }
  }

  v.run.end_time = static_cast<double>(whole_second()) + seconds_left;
  v.in.line_deadline = static_cast<double>(whole_second()) + 240;
  blank_line();
  print_line("Chat mode terminated");
  // What was typed before the chat is dropped. An interrupted line read gets an empty answer;
  // an interrupted key wait asks its question again and waits for the caller's own key, and
  // nothing is answered for him.
  v.in.input_line.clear();
  v.in.type_ahead.clear();
  if (v.in.awaiting == InputState::Awaiting::line) v.in.type_ahead.assign(1, '\r');
  if (v.in.awaiting == InputState::Awaiting::key) ask_again(question);
  if (v.in.awaiting == InputState::Awaiting::command) v.in.chat_ended_wait = true;
}

struct Chatting {
  Chatting() { chatting = true; }
  ~Chatting() { chatting = false; }
};

}  // namespace

bool take_hotkey(Key key) {
  switch (key.code) {
    case keys::f4: {
      SoundState& sound = visit().sound;
      sound.local_sound = !sound.local_sound;
      if (visit().run.local_mode) sound.ansi_sound = sound.local_sound;
      return true;
    }
    case keys::f5:
      // The records already written are whole (each is replaced in one rename under the lock);
      // the game in progress is not recorded. The line is let go at once: what is still queued
      // for a caller who reads nothing does not hold the door.
      if (Line* line = platform().line()) line->hang_up();
      throw ProgramEnd{0};
    case keys::f10:
      if (!chatting) {
        Chatting guard;
        chat_mode();
      }
      return true;
    default:
      return false;
  }
}

}  // namespace dvs
