@echo off
rem dvs for a Windows board: runs dvs.exe in this folder, where the records of every node are
rem kept, with the drop file the board names: dvs.bat C:\BBS\TEMP1\DOOR32.SYS
rem The board hands dvs.exe the caller's socket as an inherited handle, as it writes in the
rem drop file; this script passes it on untouched.
cd /d "%~dp0"
dvs.exe %*
