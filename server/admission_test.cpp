// Whom the door server takes and as whom: the two forms of the start-up against the settings,
// the password, the caller's name and the visit made of it; the peer's address read from real
// sockets.
#include "server/admission.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/fake_board.h"

namespace dvs {
namespace {

PeerAddress peer(const char* text) {
  PeerAddress p;
  std::optional<Network> n = parse_network(text);
  EXPECT_TRUE(n) << text;
  p.known = true;
  p.bytes = n->bytes;
  p.text = address_text(p.bytes);
  return p;
}

// Each board serves a different check: PEER has a network, minutes and a name; LOCKED has a
// password and leaves the rest to defaults; LONGTAG1 has minutes far above the others; "both" is
// written in small letters, is reported as BOTH, and lists an IPv4 address and an IPv6 network.
// The server's minutes come last and still apply to LOCKED above them.
ServerSettings settings() {
  ServerSettingsRead read = parse_server_settings(
      "board PEER 203.0.113.0/24 minutes 20 name Peer Point BBS\n"
      "board LOCKED 198.51.100.7 password s3cret-word\n"
      "board LONGTAG1 192.0.2.1 minutes 500\n"
      "board both 192.0.2.50 2001:db8:50::/48\n"
      "minutes 45\n");
  EXPECT_TRUE(read.settings) << read.error;
  return *read.settings;
}

TEST(Admission, TakesTheTwoFormsAndRefusesTheRest) {
  struct Case {
    const char* what;
    const char* from;
    RloginStart start;
    const char* tag;     // taken: the board; refused: empty
    const char* logged;  // refused: the log's reason
  } cases[] = {
      {"tagged, from its network", "203.0.113.9", {"x", "[PEER]Ann Lee", "ansi/9600"}, "PEER", ""},
      {"tag in another case", "203.0.113.9", {"", "[peer]Ann Lee", "/"}, "PEER", ""},
      {"tagless, by address", "203.0.113.200", {"", "Ann Lee", "/"}, "PEER", ""},
      {"tagless with its password", "198.51.100.7", {"s3cret-word", "Ann", ""}, "LOCKED", ""},
      {"tagged with its password",
       "198.51.100.7",
       {"s3cret-word", "[LOCKED]Ann", ""},
       "LOCKED",
       ""},
      {"a wrong password",
       "198.51.100.7",
       {"s3cret-wordx", "Ann", ""},
       "",
       "the password for board LOCKED is wrong"},
      {"a password cut short",
       "198.51.100.7",
       {"s3cret-wor", "Ann", ""},
       "",
       "the password for board LOCKED is wrong"},
      {"no password, tagged",
       "198.51.100.7",
       {"Ann", "[LOCKED]Ann", ""},
       "",
       "the password for board LOCKED is wrong"},
      {"an unknown tag", "203.0.113.9", {"", "[NOPE]Ann", ""}, "", "no board has the tag \"NOPE\""},
      {"a tag of escapes",
       "203.0.113.9",
       {"", "[\x1b[0m]Ann", ""},
       "",
       "no board has the tag \"\\x1B[0m\""},
      {"a tag from elsewhere",
       "192.0.2.1",
       {"", "[PEER]Ann", ""},
       "",
       "board PEER sends callers from 203.0.113.0/24, not from 192.0.2.1"},
      {"an unlisted address", "192.0.2.2", {"", "Ann", ""}, "", "no board is listed at 192.0.2.2"},
      {"an unlisted IPv6 address",
       "2001:db8::1",
       {"", "Ann", ""},
       "",
       "no board is listed at 2001:db8::1"},
      {"IPv4 mapped into IPv6", "::ffff:203.0.113.9", {"", "Ann", ""}, "PEER", ""},
      {"one board, IPv4", "192.0.2.50", {"", "[BOTH]Ann", ""}, "BOTH", ""},
      {"one board, IPv6", "2001:db8:50::9", {"", "[Both]Ann", ""}, "BOTH", ""},
      {"one board, IPv6, tagless", "2001:db8:50::9", {"", "Ann", ""}, "BOTH", ""},
      {"one board, IPv4 mapped", "::ffff:192.0.2.50", {"", "Ann", ""}, "BOTH", ""},
      {"one board, from neither",
       "2001:db8:51::9",
       {"", "[BOTH]Ann", ""},
       "",
       "board BOTH sends callers from 192.0.2.50, 2001:db8:50::/48, not from 2001:db8:51::9"},
      {"an empty name",
       "203.0.113.9",
       {"", "[PEER]", ""},
       "",
       "board PEER sent no name that reads (\"\")"},
      {"a name of blanks and brackets",
       "203.0.113.9",
       {"", "[PEER] [ ] ", ""},
       "",
       "board PEER sent no name that reads (\" [ ] \")"},
      {"a name of control bytes",
       "203.0.113.9",
       {"", "\x07\x1b\x9b", ""},
       "",
       "board PEER sent no name that reads (\"\\x07\\x1B\\x9B\")"},
  };
  const ServerSettings s = settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Admission a = admit(s, peer(c.from), c.start);
    // An empty tag in the row marks an expected refusal. EXPECT lets the later rows run after a
    // mismatch, and the logged reason is printed with it.
    EXPECT_EQ(a.taken, c.tag[0] != '\0') << a.logged;
    if (a.taken) {
      EXPECT_EQ(a.board_tag, c.tag);
      EXPECT_EQ(a.drop.board_tag, c.tag);
    } else {
      EXPECT_EQ(a.logged, c.logged);
      // The password and both near misses in the table begin with these letters, so neither the
      // right secret nor what the caller gave may show in the reason.
      EXPECT_EQ(a.logged.find("s3cret"), std::string::npos);
      EXPECT_FALSE(a.told.empty());
    }
  }
  // Who the caller is told he is not: the same line whichever check failed.
  EXPECT_EQ(admit(s, peer("192.0.2.2"), {"", "Ann", ""}).told,
            admit(s, peer("198.51.100.7"), {"wrong", "Ann", ""}).told);
  // A default PeerAddress has known false, so admit refuses it before looking for a board.
  PeerAddress unknown;
  EXPECT_EQ(admit(s, unknown, {"", "Ann", ""}).logged,
            "the connection is not from an IPv4 or IPv6 address");
}

// The visit as a drop file would give it: the name cleaned and split, the board's name, its
// minutes or the default, colour and UTF-8 from the terminal.
TEST(Admission, MakesTheVisitsParameters) {
  const ServerSettings s = settings();
  // The tag goes first, then the control byte and the brackets, then the outer blanks. The split
  // at the first blank leaves "ann" and "van the lee", the extra blank between them trimmed away.
  Admission a = admit(s, peer("203.0.113.9"), {"", "[PEER] ann  \x01van [the] lee ", "dumb/2400"});
  ASSERT_TRUE(a.taken);
  EXPECT_EQ(a.drop.comm, DropFile::Comm::rlogin);
  EXPECT_EQ(a.drop.first_name, "ann");
  EXPECT_EQ(a.drop.last_name, "van the lee");
  EXPECT_EQ(a.drop.bbs_name, "Peer Point BBS");
  EXPECT_EQ(a.drop.minutes, 20);
  EXPECT_EQ(a.drop.time_left_text, "20");
  EXPECT_FALSE(a.drop.colour_on);
  EXPECT_FALSE(a.utf8);

  // Found by address and let in by the password in the client user field. A name of one word
  // leaves the last name empty.
  Admission b = admit(s, peer("198.51.100.7"), {"s3cret-word", "Bo", "xterm-utf8/38400"});
  ASSERT_TRUE(b.taken);
  EXPECT_EQ(b.drop.first_name, "Bo");
  EXPECT_EQ(b.drop.last_name, "");
  EXPECT_EQ(b.drop.bbs_name, "LOCKED");  // no name: the tag stands for it
  EXPECT_EQ(b.drop.minutes, 45);         // the server's default
  EXPECT_TRUE(b.drop.colour_on);
  EXPECT_TRUE(b.utf8);

  Admission c = admit(s, peer("192.0.2.1"), {"", "Cy", "xtrn=dvs"});
  ASSERT_TRUE(c.taken);
  // admit passes a board's minutes on without a cap.
  EXPECT_EQ(c.drop.minutes, 500);  // start-up holds a visit to three hours
  EXPECT_EQ(c.terminal, "xtrn=dvs");
}

TEST(Admission, ComparesSecretsWholly) {
  EXPECT_TRUE(same_secret("s3cret", "s3cret"));
  // A field of 128 bytes must still match in full, so the limit may not fall below that.
  EXPECT_TRUE(same_secret(std::string(128, 'p'), std::string(128, 'p')));
  EXPECT_FALSE(same_secret("s3cret", "s3cre"));
  EXPECT_FALSE(same_secret("s3cre", "s3cret"));
  EXPECT_FALSE(same_secret("S3cret", "s3cret"));
  EXPECT_FALSE(same_secret("", "s3cret"));
  // The explicit length 7 keeps the trailing NUL in the string. Padded with zeros, both secrets
  // look the same, and only the lengths 7 and 6 tell them apart.
  EXPECT_FALSE(same_secret(std::string("s3cret\0", 7), "s3cret"));
  // Past the longest field, a difference still counts.
  EXPECT_FALSE(same_secret(std::string(128, 'p') + "x", std::string(128, 'p')));
  // The first 129 bytes agree here, so the difference lies in the lengths, 129 and 130.
  EXPECT_FALSE(same_secret(std::string(129, 'p'), std::string(129, 'p') + "q"));
}

// Only the escape byte and the bracket of a colour sequence go, so its "31m" stays in the name.
// The last two rows spell the same letter as UTF-8 and as a single byte above ASCII, and both must
// fold to "u". A name of control bytes comes out empty, which admit refuses.
TEST(Admission, CleansTheCallersName) {
  struct Case {
    const char* raw;
    const char* name;
  } cases[] = {
      {"Ann Lee", "Ann Lee"},     {"  Ann Lee  ", "Ann Lee"}, {"Ann\x1b[31mLee", "Ann31mLee"},
      {"Ann [PEER]", "Ann PEER"}, {"\x01\x02", ""},           {"J\xc3\xbcrgen", "Jurgen"},
      {"J\x81rgen", "Jurgen"}};
  for (const Case& c : cases) EXPECT_EQ(caller_name(c.raw), c.name) << c.raw;
}

// Without DVS-server.cfg both loopbacks are the one board LOCAL, by address and by tag.
TEST(Admission, WithoutSettingsBothLoopbacksAreBoardLocal) {
  const ServerSettings s = loopback_settings();
  for (const char* from : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"}) {
    for (const char* user : {"Ann Lee", "[LOCAL]Ann Lee", "[local]Ann Lee"}) {
      Admission a = admit(s, peer(from), {"", user, ""});
      EXPECT_TRUE(a.taken) << from << " " << user << ": " << a.logged;
      EXPECT_EQ(a.board_tag, "LOCAL") << from << " " << user;
    }
  }
  // ::1 is listed as a single address, so its neighbour ::2 is turned away even with the right
  // tag.
  EXPECT_EQ(admit(s, peer("::2"), {"", "[LOCAL]Ann", ""}).logged,
            "board LOCAL sends callers from 127.0.0.0/8, ::1, not from ::2");
  EXPECT_EQ(admit(s, peer("192.0.2.1"), {"", "Ann", ""}).logged, "no board is listed at 192.0.2.1");
}

// The address is the connection's own, read from the socket: IPv4, IPv6, and IPv4 on a
// listener of both families; a socket with no address of either family is not known.
TEST(Admission, ReadsThePeersAddressFromTheSocket) {
  struct Case {
    int family;
    // With AF_INET6, true asks for an IPv4 caller on the IPv6 listener, whose address must still
    // read as plain IPv4.
    bool mapped;
    const char* text;
  } cases[] = {
      {AF_INET, false, "127.0.0.1"}, {AF_INET6, false, "::1"}, {AF_INET6, true, "127.0.0.1"}};
  for (const Case& c : cases) {
    int ours = -1, theirs = -1;
    if (!e2e::loopback_pair(c.family, c.mapped, ours, theirs)) {
      // Holds only for the IPv6 rows: a machine without IPv6 skips them with a note, but a missing
      // IPv4 loopback fails the test.
      ASSERT_EQ(c.family, AF_INET6) << "no IPv4 loopback connection";
      std::cerr << "no IPv6 loopback here: " << c.text << " is not tried\n";
      continue;
    }
    PeerAddress p = peer_of_socket(theirs);
    EXPECT_TRUE(p.known);
    EXPECT_EQ(p.text, c.text);
    // Checks the bytes as well as the text, since the board is looked up by the bytes.
    EXPECT_TRUE(loopback_settings().board_at(p.bytes)) << c.text;
    close(ours);
    close(theirs);
  }
  int pair[2];
  // These sockets have a peer but no IP address, so peer_of finds neither family. The descriptor
  // -1 below takes the other path, where getpeername itself fails. Both must end as not known.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_FALSE(peer_of_socket(pair[0]).known);
  EXPECT_FALSE(peer_of_socket(-1).known);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace dvs
