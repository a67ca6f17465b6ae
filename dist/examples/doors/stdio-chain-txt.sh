#!/bin/sh
# dvs for a board that hands the caller on standard input and output and writes CHAIN.TXT
# (WWIV, Synchronet). The game greets and ranks callers by their handles (--alias); leave it
# out for their real names.
#
# Copy this file to /usr/local/games/, make it executable, and give the board
#     /usr/local/games/stdio-chain-txt.sh /sbbs/node1/CHAIN.TXT
# as the door's command line, with the board's own way to name the node's drop file. The
# user the board runs doors as must be in the group dvs (adduser USER dvs). `dvs --check`
# tells what the door would find: the same line with --check before the drop file, run as
# that user in /var/games/dvs.
set -e
# The records every node shares, and group write on the files the door makes there.
cd /var/games/dvs
umask 002
exec /usr/games/dvs --stdio --alias "$1"
