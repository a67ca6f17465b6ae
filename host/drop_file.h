// Drop-file readers: turn the file a board leaves for the door (DORINFOn.DEF, DOOR32.SYS,
// DOOR.SYS or CHAIN.TXT) into plain values that start-up applies to the visit. Each format is
// one small reader giving the same DropFile. Nothing here touches the screen.
#pragma once

#include <string>
#include <string_view>

namespace dvs {

struct LineSettings {
  char parity = 'N';
  int data_bits = 8;
  int stop_bits = 1;
};

struct DropFile {
  enum class Layout { dorinfo, door32, door_sys, chain_txt };
  // How the caller is reached: DORINFO1.DEF, DOOR.SYS and CHAIN.TXT name a port (`from_port`);
  // DOOR32.SYS names a comm type and handle.
  // `rlogin` is stdin/stdout carrying an RLogin connection whose start-up has been read.
  enum class Comm { from_port, local, serial, socket, stdio, rlogin };

  Layout layout = Layout::dorinfo;
  std::string bbs_name, sysop_first_name, sysop_last_name, first_name, last_name;
  // The caller's handle where the format has one (empty otherwise); `use_handle` makes it the
  // name the game uses.
  std::string alias;
  // The board's node, digits only; empty where the file does not tell it.
  std::string node;
  int lines = 0;  // how many lines the file has (DOOR.SYS comes in 52 and 31 lines)
  int port = 0;   // 0 = local caller; 1-4 = COM1-COM4
  LineSettings settings;
  bool colour_on = true;
  // Minutes the caller has left as written, kept within +-1,000,000 so that any arithmetic on
  // it stays finite; a visit is capped at three hours anyway and any negative value ends it.
  double minutes = 0;
  std::string time_left_text;  // the minutes line as read, shown until the first refresh
  Comm comm = Comm::from_port;
  int comm_handle = -1;  // DOOR32.SYS line 2 as written (serial and socket types)
  int socket_fd = -1;    // the inherited socket of DOOR32.SYS comm type 2
  // The caller's own board, for a caller another board sent to this door (the door server);
  // empty for a caller of this board. It stands after his name wherever he is recorded.
  std::string board_tag;
};

// What reading a drop file gave: the values, or one line saying which file and what is wrong.
struct DropFileRead {
  bool ok = false;
  DropFile file;
  std::string error;
};

// Reads the drop file at `path`. A path that does not exist as written is looked up in its
// folder without regard to case. The name tells the layout, in any case: "door32.sys",
// "door.sys" and "chain.txt" are those; every other name (DORINFO1.DEF, DORINFO2.DEF, ...) is
// the DORINFO layout. Only the first 64 KiB are read.
DropFileRead read_drop_file_at(const std::string& path);

// The same on the file's text, for the layout named; `name` is the file's path, which gives
// DORINFOn.DEF its node and names the file in errors.
DropFileRead parse_dorinfo(std::string_view text, const std::string& name);
DropFileRead parse_door32(std::string_view text, const std::string& name);
// DOOR.SYS, 52 lines or the older 31 (what is present is read; under 20 lines is damaged).
DropFileRead parse_door_sys(std::string_view text, const std::string& name);
// CHAIN.TXT. Without a node line (line 32) the node is left empty: read_drop_file_at takes it
// from the folder's name then.
DropFileRead parse_chain_txt(std::string_view text, const std::string& name);

// The file's format as sysops know it: "DORINFO1.DEF", "DOOR32.SYS", "DOOR.SYS", "CHAIN.TXT".
const char* layout_name(DropFile::Layout layout);

// The caller's handle becomes his first and last name, when the file gave one that is not
// blank; otherwise the real name stays.
void use_handle(DropFile& file);

// The node number in the name of the folder that holds `path` ("/sbbs/node3/CHAIN.TXT" gives
// "3"): the last digits in that name; empty when it has none.
std::string node_of_folder(const std::string& path);

// `path` as written if it exists, else the one entry of its folder whose name equals its file
// part without regard to case; empty when there is none (or more than one).
std::string find_any_case(const std::string& path);

// The port number of a DORINFO port line: the digit in its last character once a trailing
// colon is removed; 0 (local) for anything else, so COM10 is 0.
int port_number(std::string_view port_line);

// Parity and data bits from a speed line such as "2400 BAUD,E,7,1" or "9600 E71". Only what
// follows the speed counts, so the 7 of "57600" does not choose seven data bits; a speed alone
// is N,8,1.
LineSettings line_settings(std::string_view speed_line);

// A player's name with his board's tag after it, "Ann Lee [PEER]", the tag in upper case
// whatever case it came in. The name is kept whole: a record is one player, and the scoreboard
// cuts only what it shows (records/statistics.h).
std::string tagged_name(const std::string& name, const std::string& tag);

// A caller's name from outside (a drop file's line, an RLogin start-up) as the door keeps it.
// Letters outside ASCII are folded to their ASCII letter ("Jurgen"): the bytes are read as
// UTF-8 where they are well-formed UTF-8, else as CP437, so one person is one name whichever
// his board sends. Brackets are dropped (a tag in brackets is only the door server's to add),
// then the name is cleaned as clean_name cleans.
std::string person_name(std::string_view raw);

// A name from a file made safe to show and store: control characters, DEL and bytes above 127
// dropped, cut at 255 characters.
std::string clean_name(std::string_view text);

// A drop file's path as said to the sysop: every byte a name would lose (control characters,
// ESC among them, DEL, and bytes above 127, the C1 controls among them) shows as '?', so that
// a path a board or a caller made cannot command the terminal that reads the message.
std::string shown_path(std::string_view path);

}  // namespace dvs
