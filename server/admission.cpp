/*
 * Turns a caller's socket address and RLogin start-up into an Admission, either a refusal or a
 * filled drop file. IPv4 and IPv6 peers are first brought to one 16-byte form, so the board checks
 * need not know the family. The checks then run in order: known address, board, password, name;
 * the first to fail ends the matter. No state is kept between calls.
 */
#include "server/admission.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace dvs {

namespace {

Admission refused(std::string told, std::string logged) {
  Admission a;
  a.told = std::move(told);
  a.logged = std::move(logged);
  return a;
}

// Strips spaces only. Text with no other character returns early, since substr from npos would
// throw.
std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

PeerAddress peer_of(const sockaddr* address, unsigned length) {
  PeerAddress peer;
  peer.text = "an unknown address";
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    // The address is copied into a local of its own type once the length shows it is whole.
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    peer.bytes[10] = peer.bytes[11] = 0xFF;
    std::memcpy(peer.bytes.data() + 12, &in.sin_addr, 4);
    peer.known = true;
  } else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    // An IPv4 caller on a listener of both families comes as ::ffff:a.b.c.d: the same form.
    std::memcpy(peer.bytes.data(), &in6.sin6_addr, 16);
    peer.known = true;
  }
  if (peer.known) peer.text = address_text(peer.bytes);
  return peer;
}

PeerAddress peer_of_socket(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    PeerAddress peer;
    peer.text = "an unknown address";
    return peer;
  }
  return peer_of(reinterpret_cast<const sockaddr*>(&storage), length);
}

bool same_secret(std::string_view given, std::string_view secret) {
  unsigned char a[rlogin_field_limit + 1] = {}, b[rlogin_field_limit + 1] = {};
  std::memcpy(a, given.data(), std::min(given.size(), rlogin_field_limit));
  std::memcpy(b, secret.data(), std::min(secret.size(), rlogin_field_limit));
  // The buffers are zero-padded and hold no more than the limit, so lengths must count too:
  // "s3cret" and "s3cret" plus a NUL fill them alike. Two equal strings over the limit also
  // compare as different.
  volatile unsigned difference = (given.size() != secret.size()) |
                                 (given.size() > rlogin_field_limit) |
                                 (secret.size() > rlogin_field_limit);
  for (size_t i = 0; i < sizeof a; ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

std::string caller_name(std::string_view raw) {
  // Trimming comes second because dropping brackets can bare blanks: " [ ] " becomes blanks, then
  // empty.
  return trimmed(person_name(raw));
}

Admission admit(const ServerSettings& settings, const PeerAddress& peer, const RloginStart& start) {
  if (!peer.known)
    return refused(not_listed_text, "the connection is not from an IPv4 or IPv6 address");
  ServerUser user = split_server_user(start.server_user);
  const ServerBoard* board = nullptr;
  if (user.tagged) {
    // A tag alone is not enough: the board it names must also list the peer's address.
    board = settings.board_tagged(user.tag);
    if (!board)
      return refused(not_listed_text, "no board has the tag \"" + loggable(user.tag) + "\"");
    if (!board->sends_from(peer.bytes))
      return refused(not_listed_text, "board " + board->tag + " sends callers from " +
                                          board->addresses_text() + ", not from " + peer.text);
  } else {
    board = settings.board_at(peer.bytes);
    if (!board) return refused(not_listed_text, "no board is listed at " + peer.text);
  }
  // A board with a password gives it in the client user field in either form.
  if (!board->password.empty() && !same_secret(start.client_user, board->password))
    return refused(not_listed_text, "the password for board " + board->tag + " is wrong");

  std::string name = caller_name(user.name);
  if (name.empty())
    return refused(no_name_text, "board " + board->tag + " sent no name that reads (\"" +
                                     loggable(user.name) + "\")");

  TerminalType terminal = read_terminal(start.terminal);
  Admission a;
  a.taken = true;
  a.board_tag = board->tag;
  a.utf8 = terminal.utf8;
  a.terminal = loggable(start.terminal);
  DropFile& drop = a.drop;
  drop.comm = DropFile::Comm::rlogin;
  drop.bbs_name = board->shown_name();
  drop.sysop_first_name = "The";
  drop.sysop_last_name = "Sysop";
  // The name is trimmed and not empty, so a blank is never first. Without one, npos makes substr
  // take the whole name as the first name.
  size_t blank = name.find(' ');
  drop.first_name = name.substr(0, blank);
  drop.last_name = blank == std::string::npos ? "" : trimmed(name.substr(blank + 1));
  drop.board_tag = board->tag;
  // A board's minutes of 0 or less mean it sets none, and the server's figure stands.
  int minutes = board->minutes > 0 ? board->minutes : settings.minutes;
  drop.minutes = minutes;
  drop.time_left_text = std::to_string(minutes);
  drop.colour_on = terminal.colour;
  return a;
}

}  // namespace dvs
