// The door server's settings: DVS-server.cfg in the records folder names the boards that may
// send it callers over RLogin. Without the file only callers from this machine are taken.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvs {

namespace server_files {
constexpr const char* settings = "DVS-server.cfg";
}  // namespace server_files

// A host address or a network, IPv4 and IPv6 alike: IPv4 is kept in its IPv6-mapped form
// (::ffff:a.b.c.d, its prefix 96 longer), so one comparison serves both. The families stay
// apart: an IPv4 network holds IPv4 addresses only, and an IPv6 network (::/0 too) IPv6
// addresses only, though ::ffff:0:0/96 lies inside ::/0.
struct Network {
  std::array<unsigned char, 16> bytes{};
  int prefix = 128;
  // Written as IPv4, or in the mapped form with a prefix of 96 or more.
  bool ipv4() const;
  bool contains(const std::array<unsigned char, 16>& address) const;
};
// "203.0.113.7", "203.0.113.0/24", "2001:db8::1", "2001:db8::/32"; nothing else (no host names:
// a name would make the address check as good as the name service).
std::optional<Network> parse_network(std::string_view text);
// An address in the mapped form as people write it: IPv4 dotted, IPv6 as inet_ntop does.
std::string address_text(const std::array<unsigned char, 16>& address);

struct ServerBoard {
  std::string tag;  // 1-8 letters, digits, '-' or '_', kept in upper case
  // Where the board sends its callers from: one or more addresses and networks, of either
  // family, and the same as written in the file.
  std::vector<Network> networks;
  std::vector<std::string> addresses;
  std::string password;  // empty: none
  int minutes = 0;       // 0: the server's default
  std::string name;      // empty: the tag stands for the name
  const std::string& shown_name() const { return name.empty() ? tag : name; }
  // The prefix of the narrowest of its networks that holds `address`; -1 when none does.
  int narrowest_at(const std::array<unsigned char, 16>& address) const;
  bool sends_from(const std::array<unsigned char, 16>& address) const {
    return narrowest_at(address) >= 0;
  }
  // Its addresses as written, joined: "203.0.113.7, 2001:db8::7".
  std::string addresses_text() const;
};

constexpr int default_nodes = 32;
constexpr int default_minutes = 60;
constexpr int most_nodes = 9999;
constexpr size_t most_boards = 10000;
constexpr size_t most_tag = 8;

struct ServerSettings {
  std::vector<ServerBoard> boards;
  int nodes = default_nodes;
  int minutes = default_minutes;
  bool from_file = false;  // false: no DVS-server.cfg, the loopback only

  // The board with this tag, in any case; nullptr when none.
  const ServerBoard* board_tagged(std::string_view tag) const;
  // The board whose network holds `address` most narrowly (the first listed of equals).
  const ServerBoard* board_at(const std::array<unsigned char, 16>& address) const;
};

// With no DVS-server.cfg: one board, tag LOCAL, from 127.0.0.0/8 and ::1.
ServerSettings loopback_settings();

struct ServerSettingsRead {
  std::optional<ServerSettings> settings;
  // One line naming the line and what is wrong: "DVS-server.cfg line 3: ...".
  std::string error;
};

// Reads DVS-server.cfg from the working folder; a missing file gives loopback_settings(), one
// that is there but does not read (a folder, a link, no permission) the reason.
ServerSettingsRead read_server_settings();
// The same on the file's text.
ServerSettingsRead parse_server_settings(const std::string& text);

}  // namespace dvs
