/*
 * Turns the settings text into a ServerSettings and answers which board an address or tag belongs
 * to. Addresses of both families are kept as 16 bytes, IPv4 in the mapped form, so that one prefix
 * scale of 0 to 128 serves for matching and for comparing how narrow two networks are. Parsing is
 * all or nothing: the first bad line gives an error that names it and no settings. A settings file
 * that does not exist is no error but gives a single board for the loopback addresses.
 */
#include "server/server_settings.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include "host/drop_file.h"
#include "host/platform/platform.h"
#include "host/settings_lines.h"

namespace dvs {

namespace {

constexpr size_t max_settings_size = 4 << 20;

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Digits only, so a sign or blank is refused, and at most six of them, so v cannot overflow.
// `value` is written only on success: a caller's default survives a refusal.
bool whole_number(std::string_view text, int low, int high, int& value) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

bool tag_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool same_tag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A password: printable, no blanks, as long as the client user field it is sent in may be.
bool password_value(std::string_view text) {
  // The same 128 as rlogin_field_limit, and it is written out again in the error text of
  // parse_server_settings; the three have to change together.
  if (text.empty() || text.size() > 128) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) return false;
  return true;
}

// What parse_network puts before the four bytes of an IPv4 address: ten zeros, then two 0xFF.
const unsigned char mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool mapped(const std::array<unsigned char, 16>& address) {
  return std::memcmp(address.data(), mapped_prefix, sizeof mapped_prefix) == 0;
}

bool board_keyword(std::string_view word) {
  return word == "password" || word == "minutes" || word == "name";
}

}  // namespace

bool Network::ipv4() const {
  return prefix >= 96 && mapped(bytes);
}

bool Network::contains(const std::array<unsigned char, 16>& address) const {
  if (mapped(address) != ipv4()) return false;
  int bits = prefix;
  for (size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    // Whole bytes first, then the part byte. An IPv4 /20 is stored as 116: fourteen bytes compare
    // in full, and the fifteenth has 4 bits left, a mask of 0xF0.
    unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((address[i] & mask) != (bytes[i] & mask)) return false;
  }
  return true;
}

std::optional<Network> parse_network(std::string_view text) {
  size_t slash = text.find('/');
  std::string host(text.substr(0, slash));
  if (host.empty() || host.size() > INET6_ADDRSTRLEN) return std::nullopt;
  Network n;
  // A colon decides the family, as no dotted IPv4 address has one.
  bool v4 = host.find(':') == std::string::npos;
  if (v4) {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return std::nullopt;
    n.bytes[10] = n.bytes[11] = 0xFF;
    std::memcpy(n.bytes.data() + 12, &a, 4);
  } else {
    in6_addr a{};
    if (inet_pton(AF_INET6, host.c_str(), &a) != 1) return std::nullopt;
    std::memcpy(n.bytes.data(), &a, 16);
  }
  int most = v4 ? 32 : 128;
  int prefix = most;
  // Without a slash the prefix stays at its most, a single host. A slash with nothing after it is
  // refused, since whole_number takes no empty text.
  if (slash != std::string_view::npos && !whole_number(text.substr(slash + 1), 0, most, prefix))
    return std::nullopt;
  n.prefix = v4 ? prefix + 96 : prefix;
  // The bits past the prefix are the hosts of the network: none may be set, so that
  // "203.0.113.7/24" (meant as a host, or a slip) is refused rather than widened silently.
  Network masked = n;
  for (int i = n.prefix; i < 128; ++i)
    masked.bytes[i / 8] &= static_cast<unsigned char>(~(0x80u >> (i % 8)));
  if (masked.bytes != n.bytes) return std::nullopt;
  return n;
}

std::string address_text(const std::array<unsigned char, 16>& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (mapped(address))
    inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
  else
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
  return text;
}

const ServerBoard* ServerSettings::board_tagged(std::string_view tag) const {
  for (const ServerBoard& b : boards)
    if (same_tag(b.tag, tag)) return &b;
  return nullptr;
}

// The longest matching prefix, or -1 when no network matches. It has to be -1 and not 0, because
// "::/0" is a match with prefix 0.
int ServerBoard::narrowest_at(const std::array<unsigned char, 16>& address) const {
  int narrowest = -1;
  for (const Network& n : networks)
    if (n.prefix > narrowest && n.contains(address)) narrowest = n.prefix;
  return narrowest;
}

std::string ServerBoard::addresses_text() const {
  std::string text;
  for (const std::string& a : addresses) text += (text.empty() ? "" : ", ") + a;
  return text;
}

const ServerBoard* ServerSettings::board_at(const std::array<unsigned char, 16>& address) const {
  const ServerBoard* best = nullptr;
  int best_prefix = -1;
  for (const ServerBoard& b : boards) {
    int prefix = b.narrowest_at(address);
    if (prefix > best_prefix) {
      best = &b;
      best_prefix = prefix;
    }
  }
  return best;
}

ServerSettings loopback_settings() {
  ServerSettings s;
  ServerBoard b;
  b.tag = "LOCAL";
  for (const char* address : {"127.0.0.0/8", "::1"}) {
    // Dereferenced unchecked because both literals parse.
    b.networks.push_back(*parse_network(address));
    b.addresses.push_back(address);
  }
  s.boards.push_back(b);
  return s;
}

ServerSettingsRead parse_server_settings(const std::string& text) {
  ServerSettingsRead read;
  ServerSettings s;
  s.from_file = true;
  bool nodes_seen = false, minutes_seen = false;
  // `s` is filled apart from `read` and moved into it only after the last line, so a failure part
  // way never hands out half the settings.
  auto fail = [&](size_t line, const std::string& why) {
    read.error = settings_error(server_files::settings, line, why);
    return read;
  };
  for (const SettingsLine& setting : settings_lines(text).lines) {
    const size_t n = setting.number;
    const std::string& keyword = setting.keyword;
    std::string_view rest = setting.value;
    if (rest.empty()) return fail(n, clean_name(keyword) + " has no value");
    if (keyword == "nodes" || keyword == "minutes") {
      bool& seen = keyword == "nodes" ? nodes_seen : minutes_seen;
      if (seen) return fail(n, keyword + " is given twice");
      seen = true;
      int high = keyword == "nodes" ? most_nodes : 1440;
      if (!whole_number(rest, 1, high, keyword == "nodes" ? s.nodes : s.minutes))
        return fail(n, keyword + " is not a whole number from 1 to " + std::to_string(high));
    } else if (keyword == "board") {
      ServerBoard b;
      b.tag = std::string(next_word(rest));
      bool tag_ok = b.tag.size() <= most_tag;
      for (char c : b.tag) tag_ok = tag_ok && tag_character(c);
      if (!tag_ok)
        return fail(n, "board tag \"" + clean_name(b.tag) + "\" is not 1 to " +
                           std::to_string(most_tag) + " letters, digits, '-' or '_'");
      // One case for a tag wherever it is shown and recorded, however the file wrote it.
      for (char& c : b.tag)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (s.board_tagged(b.tag)) return fail(n, "board " + b.tag + " is given twice");
      // Its addresses: every word up to the first of password, minutes or name.
      while (!rest.empty()) {
        // next_word takes the word off `rest`, so a keyword has to be put back for the option loop
        // below.
        std::string_view before = rest;
        std::string_view address = next_word(rest);
        if (board_keyword(address)) {
          rest = before;
          break;
        }
        std::optional<Network> network = parse_network(address);
        if (!network)
          return fail(n, "board " + b.tag + ": \"" + clean_name(address) +
                             "\" is not an IPv4 or IPv6 address or network (203.0.113.0/24)" +
                             (b.networks.empty() ? "" : ", nor password, minutes or name"));
        b.networks.push_back(*network);
        b.addresses.push_back(std::string(address));
      }
      if (b.networks.empty())
        return fail(n, "board " + b.tag +
                           " has no address: an IPv4 or IPv6 address or network (203.0.113.0/24) "
                           "follows the tag");
      bool password_seen = false, minutes_given = false;
      // The options come in any order, except that name takes all that is left of the line: a
      // "password" after it is part of the name.
      while (!rest.empty()) {
        std::string word(next_word(rest));
        if (word == "name") {
          b.name = std::string(trimmed(clean_name(rest)));
          if (b.name.empty()) return fail(n, "board " + b.tag + ": name has no value");
          rest = {};
        } else if (word == "password") {
          if (password_seen) return fail(n, "board " + b.tag + ": password is given twice");
          password_seen = true;
          std::string_view secret = next_word(rest);
          // A ';' in the secret would start a comment and leave only its first part: refused,
          // as any password that is not one word. The secret itself is never repeated, not
          // even in an error.
          bool cut = rest.empty() && setting.comment_in_word;
          // With words still to come, the comment cut a later word and not the secret, hence the
          // test for an empty `rest`. "password ab;cd" would otherwise be taken as "ab".
          if (cut || !password_value(secret))
            return fail(n, "board " + b.tag +
                               ": password needs one word of printable characters without ';', "
                               "at most 128");
          b.password = std::string(secret);
        } else if (word == "minutes") {
          if (minutes_given) return fail(n, "board " + b.tag + ": minutes is given twice");
          minutes_given = true;
          if (!whole_number(next_word(rest), 1, 1440, b.minutes))
            return fail(n, "board " + b.tag + ": minutes is not a whole number from 1 to 1440");
        } else {
          return fail(n, "board " + b.tag + ": \"" + clean_name(word) +
                             "\" is not password, minutes or name");
        }
      }
      // Tested before the board is added, so exactly most_boards are allowed.
      if (s.boards.size() == most_boards)
        return fail(n, "more than " + std::to_string(most_boards) + " boards");
      s.boards.push_back(std::move(b));
    } else {
      return fail(n, "unknown setting \"" + clean_name(keyword) + "\"");
    }
  }
  read.settings = std::move(s);
  return read;
}

ServerSettingsRead read_server_settings() {
  std::string text;
  // One byte over the limit is asked for, so that a file of exactly the limit can be told from a
  // larger one.
  FileStatus status = platform().files().read(server_files::settings, text, max_settings_size + 1);
  // Only a missing file means the loopback board. One that exists but cannot be read is an error,
  // so its boards are not silently replaced.
  if (!status.ok() && status.error_number() == ENOENT)
    return ServerSettingsRead{loopback_settings(), ""};
  if (!status.ok()) return ServerSettingsRead{std::nullopt, status.text()};
  if (text.size() > max_settings_size)
    return ServerSettingsRead{std::nullopt, std::string(server_files::settings) + ": larger than " +
                                                std::to_string(max_settings_size >> 20) + " MB"};
  return parse_server_settings(text);
}

}  // namespace dvs
