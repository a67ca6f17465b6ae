// A caller sent by a board's door-server module: the npm rlogin client connects, and this
// script passes what comes on its standard input to the door and what the door sends to its
// standard output, byte for byte. SIGUSR1 sends a window-size message (80x25); the script ends
// when the connection does, with status 0, or 3 when the door did not answer the start-up.
//
//   node caller.js HOST PORT CLIENT_USER SERVER_USER TERMINAL_TYPE [SPEED]
//
// An empty TERMINAL_TYPE and no SPEED send "/" as ENiGMA's module does.
'use strict';
const net = require('net');
const RLogin = require('rlogin');

let answered = false;
const finish = (status) => process.stdout.end(() => process.exit(status));
// The client tells nothing of a connection closed before the door's NUL: watch its socket.
const connect = net.Socket.prototype.connect;
net.Socket.prototype.connect = function (...args) {
  this.on('close', () => {
    if (!answered) finish(3);
  });
  return connect.apply(this, args);
};

const [host, port, clientUsername, serverUsername, terminalType, speed] = process.argv.slice(2);
const rlogin = new RLogin({
  host,
  port: Number(port),
  clientUsername,
  serverUsername,
  terminalType,
  terminalSpeed: speed === undefined || speed === '' ? '' : Number(speed),
});
rlogin.rows = 25;
rlogin.columns = 80;
rlogin.on('error', (err) => {
  // The client complains of a speed that is not a number, and sends it all the same.
  if (String(err).includes('terminalSpeed')) return;
  process.stderr.write(`caller.js: ${err}\n`);
});
rlogin.on('connect', (ok) => {
  answered = ok;
  if (!ok) {
    process.stderr.write('caller.js: the door did not answer the start-up with a NUL\n');
    finish(3);
  }
});
rlogin.on('data', (data) => process.stdout.write(data));
rlogin.on('disconnect', () => finish(answered ? 0 : 3));
process.on('SIGUSR1', () => rlogin.sendWCCS());
process.stdin.on('data', (data) => {
  if (rlogin.connected) rlogin.send(data);
});
process.stdin.on('end', () => rlogin.disconnect());
rlogin.connect();
