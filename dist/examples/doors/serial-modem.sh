#!/bin/sh
# dvs for a board whose callers come in on a serial modem: the COM port of the drop file
# (DORINFO1.DEF line 4, DOOR.SYS line 1 or CHAIN.TXT line 21) names the line, COM1 to COM4 being
# /dev/ttyS0 to /dev/ttyS3. For another device, put --device /dev/ttyUSB0 before "$1".
# The user the board runs doors as must also be in the group dialout.
#
# Copy this file to /usr/local/games/, make it executable, and give the board
#     /usr/local/games/serial-modem.sh /bbs/node1/DOOR.SYS
# as the door's command line, with the board's own way to name the node's drop file. The
# user the board runs doors as must be in the group dvs (adduser USER dvs). `dvs --check`
# tells what the door would find: the same line with --check before the drop file, run as
# that user in /var/games/dvs.
set -e
# The records every node shares, and group write on the files the door makes there.
cd /var/games/dvs
umask 002
exec /usr/games/dvs "$1"
