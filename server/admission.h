// Whom the door server takes: the caller's board found from the RLogin start-up and the address
// the connection comes from, checked against DVS-server.cfg, and the visit's parameters made
// from it as a drop file gives them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "host/drop_file.h"
#include "server/rlogin_start.h"
#include "server/server_settings.h"

struct sockaddr;

namespace dvs {

// The address the connection comes from, in the IPv6-mapped form of server_settings.h.
struct PeerAddress {
  bool known = false;  // false: not an IPv4 or IPv6 connection
  std::array<unsigned char, 16> bytes{};
  std::string text;  // "203.0.113.5", "2001:db8::5"; "an unknown address" when not known
};
PeerAddress peer_of(const sockaddr* address, unsigned length);
// The peer of the socket `fd` (getpeername): IPv4, IPv6 and IPv4-mapped IPv6 alike.
PeerAddress peer_of_socket(int fd);

// Whether `given` is the board's `secret`, in a time that depends on neither: every byte up to
// the longest field a start-up carries is compared whatever the others gave.
bool same_secret(std::string_view given, std::string_view secret);

// The caller's name as the records keep it: as a drop file's (person_name: letters folded to
// ASCII, no brackets that would let a name pass for a board's tag), blanks around it dropped.
std::string caller_name(std::string_view raw);

struct Admission {
  bool taken = false;
  // Refused: the one line the caller is told, and the reason for the log (never a password).
  std::string told;
  std::string logged;
  // Taken: the visit as a drop file would give it (the node is the caller's to fill in).
  DropFile drop;
  std::string board_tag;
  bool utf8 = false;
  std::string terminal;  // the terminal field, safe for the log
};

// What the caller is told when his board may not send callers here; the log says which check
// failed, the caller is not told (it would tell a stranger which tags and addresses are listed).
constexpr const char* not_listed_text = "This door server takes no callers from your board.";
constexpr const char* no_name_text = "Your name could not be read: the door needs a name.";

Admission admit(const ServerSettings& settings, const PeerAddress& peer, const RloginStart& start);

}  // namespace dvs
