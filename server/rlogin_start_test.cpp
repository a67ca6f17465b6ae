// The RLogin start-up reader, the server user's two forms and the terminal field.
#include "server/rlogin_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dvs {
namespace {

// Builds the bytes a client would send: the leading NUL, then each field with its own NUL. The
// NULs are added as characters because a C string would end at the first of them. Passing fewer
// than three fields gives a start-up that is well formed so far but unfinished.
std::string nul_ended(std::vector<std::string> fields) {
  std::string bytes(1, '\0');
  for (const std::string& f : fields) bytes += f + '\0';
  return bytes;
}

// One row of the table. The start fields are compared only when the state is complete, while the
// reason is compared in every row and so must be "" where nothing was refused.
struct StartCase {
  const char* what;
  std::string bytes;
  RloginReader::State state;
  RloginStart start;   // when complete
  const char* reason;  // when refused
};

// The outcome must depend on the bytes alone and not on how the network cut them, so each row is
// replayed in several divisions with a fresh reader. The rows of 128 and 129 bytes stand on either
// side of the field limit, once for each field, which also checks that the reason names the right
// one.
TEST(RloginReader, ReadsOrRefusesTheStartUpInAnyPieces) {
  const std::string field_128(128, 'x');
  const std::vector<StartCase> cases = {
      {"whole",
       nul_ended({"ann", "[PEER]Ann Lee", "ansi-bbs/115200"}),
       RloginReader::State::complete,
       {"ann", "[PEER]Ann Lee", "ansi-bbs/115200"},
       ""},
      {"all fields empty", nul_ended({"", "", ""}), RloginReader::State::complete, {}, ""},
      {"fields of 128 bytes",
       nul_ended({field_128, field_128, field_128}),
       RloginReader::State::complete,
       {field_128, field_128, field_128},
       ""},
      {"a client user of 129",
       nul_ended({field_128 + "x", "Ann", "/"}),
       RloginReader::State::refused,
       {},
       "the client user field is longer than 128 bytes"},
      {"a server user of 129",
       nul_ended({"", field_128 + "x", "/"}),
       RloginReader::State::refused,
       {},
       "the server user field is longer than 128 bytes"},
      {"a terminal of 129",
       nul_ended({"", "Ann", field_128 + "x"}),
       RloginReader::State::refused,
       {},
       "the terminal type field is longer than 128 bytes"},
      {"not a NUL first",
       "GET / HTTP/1.1\r\n",
       RloginReader::State::refused,
       {},
       "the first byte is 0x47, not a NUL"},
      {"a telnet client",
       "\xff\xfd\x18",
       RloginReader::State::refused,
       {},
       "the first byte is 0xFF, not a NUL"},
      {"two fields only", nul_ended({"ann", "Ann"}), RloginReader::State::reading, {}, ""},
  };
  for (const StartCase& c : cases) {
    // Whole, and in every split into two pieces, and a byte at a time.
    std::vector<std::vector<std::string>> splits = {{c.bytes}};
    // The cuts fall after byte 1, 8, 15 and so on; the first of them leaves the leading NUL alone
    // in a piece, so field_ must survive between calls.
    for (size_t at = 1; at < c.bytes.size(); at += 7)
      splits.push_back({c.bytes.substr(0, at), c.bytes.substr(at)});
    std::vector<std::string> bytes;
    // The count and character constructor is needed so that a NUL becomes a string of one byte
    // instead of an empty one.
    for (char b : c.bytes) bytes.push_back(std::string(1, b));
    splits.push_back(bytes);
    for (const auto& pieces : splits) {
      SCOPED_TRACE(std::string(c.what) + " in " + std::to_string(pieces.size()) + " pieces");
      RloginReader reader;
      // Pieces are still offered after a refusal; the reader takes 0 bytes of them and its reason
      // must not change.
      for (const std::string& piece : pieces) reader.take(piece);
      // An assertion, because the fields checked below mean nothing in another state.
      ASSERT_EQ(reader.state(), c.state) << reader.reason();
      if (c.state == RloginReader::State::complete) {
        EXPECT_EQ(reader.start().client_user, c.start.client_user);
        EXPECT_EQ(reader.start().server_user, c.start.server_user);
        EXPECT_EQ(reader.start().terminal, c.start.terminal);
      }
      EXPECT_EQ(reader.reason(), c.reason);
    }
  }
}

// The bytes after the start-up are not the reader's: they are left for the line, and a reader
// that has decided takes nothing more.
TEST(RloginReader, TakesNothingPastTheStartUp) {
  const std::string start = nul_ended({"", "Ann", "ansi/9600"});
  RloginReader reader;
  // The start-up and the bytes behind it come in one piece, so the returned count is the caller's
  // only way to know where the rest begins.
  EXPECT_EQ(reader.take(start + "\xff\xffss12345678y"), start.size());
  EXPECT_EQ(reader.take("more"), 0u);
  EXPECT_EQ(reader.state(), RloginReader::State::complete);

  RloginReader refused;
  EXPECT_EQ(refused.take("X\0\0\0"), 1u);
  // A time-out reported after the refusal must not replace the reason already given.
  refused.ended(true);
  EXPECT_EQ(refused.reason(), "the first byte is 0x58, not a NUL");
}

TEST(RloginReader, AnEndBeforeTheStartUpIsWholeIsARefusal) {
  for (bool timed_out : {false, true}) {
    RloginReader reader;
    // The length is given because the text holds NULs. The 8 bytes are the first NUL, "ann" with
    // its NUL and "Ann" without one, so the reader stops inside the second field.
    reader.take(std::string("\0ann\0Ann", 8));
    reader.ended(timed_out);
    EXPECT_EQ(reader.state(), RloginReader::State::refused);
    // The "10" comes from rlogin_start_limit, so this text changes with that constant.
    EXPECT_EQ(reader.reason(), timed_out ? "the start-up was not complete within 10 seconds"
                                         : "the connection ended before the start-up was complete");
  }
}

// The tag counts only when the bracket is the very first byte and is closed somewhere; the first
// closing bracket ends it, so "[A]]Ann" leaves "]Ann" as the name. "[]Ann" is tagged with an empty
// tag, which is why callers must look at `tagged` and not at whether the tag is empty. What
// characters a tag may hold is not judged here, as "[PE ER]Ann" shows.
TEST(RloginStart, SplitsTheServerUserIntoTagAndName) {
  struct Case {
    const char* field;
    bool tagged;
    const char* tag;
    const char* name;
  } cases[] = {
      {"[PEER]Ann Lee", true, "PEER", "Ann Lee"},
      {"Ann Lee", false, "", "Ann Lee"},
      {"[]Ann", true, "", "Ann"},
      {"[PE ER]Ann", true, "PE ER", "Ann"},
      {"[PEER Ann", false, "", "[PEER Ann"},
      {"Ann [PEER]", false, "", "Ann [PEER]"},
      {"[A]]Ann", true, "A", "]Ann"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    ServerUser user = split_server_user(c.field);
    EXPECT_EQ(user.tagged, c.tagged) << c.field;
    EXPECT_EQ(user.tag, c.tag) << c.field;
    EXPECT_EQ(user.name, c.name) << c.field;
  }
}

// The type is compared in lower case, while a door code keeps the case it was sent in. A speed
// that is missing, not made of digits or longer than nine digits reads as 0 and does not spoil the
// type: "ansi/99999999999" has eleven digits and is still "ansi". Only the exact type "dumb" turns
// colour off, so an empty field keeps it on.
TEST(RloginStart, ReadsTheTerminalField) {
  struct Case {
    const char* field;
    const char* type;
    long speed;
    const char* door;
    bool colour, utf8;
  } cases[] = {
      {"ansi-bbs/115200", "ansi-bbs", 115200, "", true, false},
      {"/", "", 0, "", true, false},
      {"", "", 0, "", true, false},
      {"xtrn=dvs", "", 0, "dvs", true, false},
      {"XTRN=LORD", "", 0, "LORD", true, false},
      {"dumb/9600", "dumb", 9600, "", false, false},
      {"DUMB", "dumb", 0, "", false, false},
      {"xterm-utf8/38400", "xterm-utf8", 38400, "", true, true},
      {"ansi-UTF-8/", "ansi-utf-8", 0, "", true, true},
      {"ansi/fast", "ansi", 0, "", true, false},
      {"ansi/99999999999", "ansi", 0, "", true, false},
  };
  for (const Case& c : cases) {
    TerminalType t = read_terminal(c.field);
    EXPECT_EQ(t.type, c.type) << c.field;
    EXPECT_EQ(t.speed, c.speed) << c.field;
    EXPECT_EQ(t.door_code, c.door) << c.field;
    EXPECT_EQ(t.colour, c.colour) << c.field;
    EXPECT_EQ(t.utf8, c.utf8) << c.field;
  }
}

TEST(RloginStart, LogsOutsideBytesOnlyAsPrintableText) {
  EXPECT_EQ(loggable("Ann Lee"), "Ann Lee");
  // Escape, carriage return, line feed and the backslash become \xNN, while "[2J" is printable and
  // stays.
  EXPECT_EQ(loggable("\x1b[2J\r\n\\"), "\\x1B[2J\\x0D\\x0A\\x5C");
  EXPECT_EQ(loggable(std::string(50, 'a'), 40), std::string(40, 'a') + "...");
  // The length is given so that the leading NUL is part of the input.
  EXPECT_EQ(loggable(std::string("\0\xff", 2)), "\\x00\\xFF");
}

}  // namespace
}  // namespace dvs
