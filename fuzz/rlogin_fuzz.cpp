// The door server's outside input: the RLogin start-up reader and everything made of what it
// reads (the server user's tag and name, the terminal, the admission against settings), and the
// window-size filter on the line. The first byte chooses where the input is cut into pieces;
// every way of cutting must give what the whole gives, and the reader and the filter must keep
// their bounds: no field over 128 bytes, nothing taken past the start-up, no byte of a
// window-size message passed on, and never more bytes passed than came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/platform/posix/stream_line.h"
#include "records/statistics.h"
#include "server/admission.h"
#include "server/rlogin_start.h"
#include "server/server_settings.h"

namespace {

// What the filter must pass: the input with each FF FF 73 73 and the eight bytes after it taken
// out, found by a plain scan of the whole.
std::string without_window_sizes(std::string_view wire) {
  std::string out;
  for (size_t i = 0; i < wire.size();) {
    if (wire.substr(i, 4) == "\xff\xffss") {
      i += 12;
      continue;
    }
    out += wire[i++];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  dvs::RloginReader whole, pieces;
  size_t taken_whole = whole.take(bytes);
  size_t taken_pieces = 0;
  for (size_t at = 0; at < bytes.size(); at += step)
    taken_pieces += pieces.take(bytes.substr(at, step));
  if (taken_whole != taken_pieces || whole.state() != pieces.state() ||
      whole.reason() != pieces.reason())
    std::abort();
  if (taken_whole > bytes.size()) std::abort();
  whole.ended(false);
  if (whole.state() == dvs::RloginReader::State::complete) {
    const dvs::RloginStart& s = whole.start();
    for (const std::string* field : {&s.client_user, &s.server_user, &s.terminal})
      if (field->size() > dvs::rlogin_field_limit || field->find('\0') != std::string::npos)
        std::abort();
    if (pieces.start().server_user != s.server_user) std::abort();
    dvs::read_terminal(s.terminal);
    static const dvs::ServerSettings settings = *dvs::parse_server_settings(
                                                     "board PEER 127.0.0.1 password pw\n"
                                                     "board V6 ::1 name Six\n")
                                                     .settings;
    dvs::PeerAddress peer;
    peer.known = true;
    peer.bytes = dvs::parse_network(bytes.size() % 2 ? "127.0.0.1" : "::1")->bytes;
    dvs::Admission a = dvs::admit(settings, peer, s);
    if (a.taken) {
      std::string recorded =
          dvs::tagged_name(a.drop.first_name + " " + a.drop.last_name, a.board_tag);
      // The scoreboard shows at most its column, and always the whole tag.
      std::string shown = dvs::column_name(recorded);
      if (shown.size() > dvs::name_column ||
          shown.find(" [" + a.board_tag + "]") == std::string::npos)
        std::abort();
      for (char c : a.drop.first_name + a.drop.last_name)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126 || c == '[' ||
            c == ']')
          std::abort();
    }
    for (char c : a.logged)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) std::abort();
  }

  // The same bytes as what a client types on the line.
  dvs::WindowSizeFilter filter_whole, filter_pieces;
  std::string out_whole, out_pieces;
  filter_whole.filter(bytes, out_whole);
  for (size_t at = 0; at < bytes.size(); at += step)
    filter_pieces.filter(bytes.substr(at, step), out_pieces);
  // What is held back at the end (the start of a marker) passes once the next byte shows it
  // starts no message; a byte that cannot start one lets it go.
  filter_whole.filter("x", out_whole);
  filter_pieces.filter("x", out_pieces);
  if (out_whole != out_pieces) std::abort();
  if (out_whole.size() > bytes.size() + 1) std::abort();
  std::string expected = without_window_sizes(std::string(bytes) + "x");
  // A message cut off at the end takes the "x" as one of its sizes.
  if (out_whole != expected) std::abort();
  return 0;
}
