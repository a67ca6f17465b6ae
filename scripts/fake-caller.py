# A caller on a pseudo-terminal, as a board hands one to a door: runs the door as USER (with
# that user's groups; "-" for this process's own), answers every question as it comes, passes
# two turns, then quits; says how the door ended. The door's stderr goes to ERRORS, what the
# caller saw to SEEN.
#   fake-caller.py USER ERRORS SEEN DOOR...
import os, pty, re, select, sys, time

user, errors, seen = sys.argv[1:4]
door = sys.argv[4:]
answers = [
    ("*[ Press any Key ]*", b" "),
    ("Do you want the ANSI sound effects? [Y/N] -=>", b"n"),
    ("Art thou a [K] King or a [Q] Queen? -=>", b"k"),
    ("What name shall you be known by sire? -=>", b"Bob\r"),
    ("Is this OK? [y/N] -=>", b"y"),
    ("or ? for Help -=>", None),
    ("QUIT!? (You Lose) Are you SURE? -=>", b"y"),
    ("Play again? [Y/N] -=>", b"n"),
]
commands = [b"p", b"p"]
ansi = re.compile(rb"\x1b\[[^A-Za-z\x0e]*[A-Za-z\x0e]")

pid, fd = pty.fork()
if pid == 0:
    os.dup2(os.open(errors, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
    if user != "-":
        door = ["setpriv", "--reuid", user, "--regid", user, "--init-groups", "--"] + door
    os.execvp(door[0], door)

received, mark, status = b"", 0, None
deadline = time.monotonic() + 180
while time.monotonic() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.2)
    if ready:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            chunk = b""
        if chunk:
            received += chunk
            continue
    done, st = os.waitpid(pid, os.WNOHANG)
    if done:
        status = os.waitstatus_to_exitcode(st)
        break
    if ready:
        continue
    # Quiet now: the door waits on the question its last words ask.
    text = ansi.sub(b"", received[mark:]).decode("cp437").rstrip(" ")
    for question, keys in answers:
        if text.endswith(question):
            if keys is None:
                keys = commands.pop(0) if commands else b"q"
            mark = len(received)
            os.write(fd, keys)
            break
if status is None:
    os.kill(pid, 9)
    os.waitpid(pid, 0)
with open(seen, "wb") as f:
    f.write(ansi.sub(b"", received))
print("timed out" if status is None else "exit %d" % status)
