/*
 * Turns board addresses into text and back, and derives the outbound names from them. Parsing
 * checks and cuts off the optional domain, then the point, and leaves three plain numbers; one bad
 * part rejects the whole address.
 */
#include "league/address.h"

#include <cstdio>

namespace dvs {

namespace {

// A whole number of at most five digits within [lowest, highest], all of `text`.
bool small_number(std::string_view text, int lowest, int highest, int& value) {
  // Five digits keep `v` at 99999 or less, so it cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lowest || v > highest) return false;
  value = v;
  return true;
}

}  // namespace

std::string address_text(const FtnAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node);
}

std::optional<FtnAddress> parse_address(std::string_view text, bool domain_allowed) {
  // The domain is checked but not kept in the result.
  size_t at = text.find('@');
  if (at != std::string_view::npos) {
    std::string_view domain = text.substr(at + 1);
    if (!domain_allowed || domain.empty()) return std::nullopt;
    for (char c : domain) {
      bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
      if (!word) return std::nullopt;
    }
    text = text.substr(0, at);
  }
  size_t colon = text.find(':');
  size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return std::nullopt;
  // A second slash stays in this part and fails the digit test: "21:1/2/3" leaves "2/3".
  std::string_view node_part = text.substr(slash + 1);
  size_t dot = node_part.find('.');
  if (dot != std::string_view::npos) {
    // Only the node itself: "21:1/101.0".
    if (node_part.substr(dot + 1) != "0") return std::nullopt;
    node_part = node_part.substr(0, dot);
  }
  FtnAddress address;
  if (!small_number(text.substr(0, colon), 1, 32767, address.zone) ||
      !small_number(text.substr(colon + 1, slash - colon - 1), 0, 65535, address.net) ||
      !small_number(node_part, 0, 65535, address.node))
    return std::nullopt;
  return address;
}

std::string outbound_folder(const std::string& outbound, int default_zone, const FtnAddress& node) {
  if (node.zone == default_zone) return outbound;
  char suffix[16];
  // Three digits are the least, not the most: zone 21 gives ".015", zone 4096 ".1000".
  std::snprintf(suffix, sizeof suffix, ".%03x", node.zone);
  return outbound + suffix;
}

std::string node_file_stem(const FtnAddress& node) {
  char stem[16];
  // Parsed numbers stop at 65535, ffff, so each fills exactly four digits and the stem stays eight
  // long.
  std::snprintf(stem, sizeof stem, "%04x%04x", node.net, node.node);
  return stem;
}

}  // namespace dvs
