#!/bin/sh
# dvs for a board that hands the caller as an inherited telnet socket, and names the socket's
# descriptor on the command line: the first word is the descriptor, the second the drop file
# (DORINFO1.DEF, DOOR.SYS or CHAIN.TXT).
#
# Copy this file to /usr/local/games/, make it executable, and give the board
#     /usr/local/games/telnet-socket.sh 5 /bbs/node1/DORINFO1.DEF
# as the door's command line, with the board's own way to name the node's drop file. The
# user the board runs doors as must be in the group dvs (adduser USER dvs). `dvs --check`
# tells what the door would find: the same line with --check before the drop file, run as
# that user in /var/games/dvs.
set -e
# The records every node shares, and group write on the files the door makes there.
cd /var/games/dvs
umask 002
exec /usr/games/dvs --socket "$1" "$2"
