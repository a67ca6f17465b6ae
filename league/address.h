// The FidoNet-style address of a board of the league (zone:net/node), and where the mailer's
// outbound keeps what is queued for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dvs {

struct FtnAddress {
  int zone = 0;
  int net = 0;
  int node = 0;
  auto operator<=>(const FtnAddress&) const = default;
};

// "21:1/101".
std::string address_text(const FtnAddress& address);

// Reads "zone:net/node" (zone 1-32767, net and node 0-65535; ".0" after the node names the
// node itself; any other point is not a board). With `domain_allowed` an "@domain" may
// follow, as the mailer gives the address it authenticated: "21:1/101@fidonet".
std::optional<FtnAddress> parse_address(std::string_view text, bool domain_allowed = false);

// The mailer's outbound folder for a node (binkd's layout): the outbound of the default zone
// itself, or for another zone the folder beside it named by the zone in three hex digits
// ("/var/spool/ftn/outb.015" for zone 21).
std::string outbound_folder(const std::string& outbound, int default_zone, const FtnAddress& node);

// The node's net and node as eight lower-case hex digits, the name of its flow file and its
// busy flag in its outbound folder: 21:1/100 is "00010064".
std::string node_file_stem(const FtnAddress& node);

}  // namespace dvs
