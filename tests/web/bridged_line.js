// A line for TestSerialPort (test_serial_port.js) that carries the bytes
// over a WebSocket to the test bridge (serial_bridge.py), which serves a
// simulated device on a pseudo-terminal for each connection. The bridge
// says "ready" (a text message) once its simulator runs; every other
// message is binary: bytes to and from the device. The socket closing
// unasked is the adapter being unplugged.
class BridgedLine {
  constructor(url) {
    this.url = url;
    this.socket = null;
  }

  connect(onBytes, onClosed) {
    var self = this;
    return new Promise(function (resolve, reject) {
      var socket = new WebSocket(self.url);
      var ready = false;
      socket.binaryType = 'arraybuffer';
      socket.onmessage = function (event) {
        if (typeof event.data === 'string') {
          if (event.data === 'ready' && !ready) {
            ready = true;
            self.socket = socket;
            resolve();
          }
          return;
        }
        onBytes(new Uint8Array(event.data));
      };
      socket.onclose = function () {
        if (!ready) {
          reject(new Error('the bridge closed before its simulator was ready'));
          return;
        }
        if (self.socket === socket) {
          self.socket = null;
          onClosed();
        }
      };
    });
  }

  send(bytes) {
    if (!this.socket) return Promise.reject(new Error('the line is closed'));
    this.socket.send(bytes);
    return Promise.resolve();
  }

  close() {
    var socket = this.socket;
    this.socket = null;
    if (socket) socket.close();
  }
}
