#!/bin/sh
# dvs for a board that hands the caller on standard input and output and writes
# DORINFO1.DEF (Synchronet's standard I/O doors, ENiGMA½, Magicka, WWIV, Mystic on Linux).
#
# Copy this file to /usr/local/games/, make it executable, and give the board
#     /usr/local/games/stdio-dorinfo.sh /bbs/node1/DORINFO1.DEF
# as the door's command line, with the board's own way to name the node's drop file. The
# user the board runs doors as must be in the group dvs (adduser USER dvs). `dvs --check`
# tells what the door would find: the same line with --check before the drop file, run as
# that user in /var/games/dvs.
set -e
# The records every node shares, and group write on the files the door makes there.
cd /var/games/dvs
umask 002
exec /usr/games/dvs --stdio "$1"
