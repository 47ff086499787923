// A stand-in for the browser's serial ports, for tests: TestSerialPort has
// the shape of a Web Serial SerialPort (open({baudRate}), readable and
// writable streams, close(), getInfo() of a CP210x, a 'disconnect' event),
// and TestSerial the shape of navigator.serial (getPorts(), requestPort()).
// What the port carries comes from a line object:
//
//   line.connect(onBytes, onClosed) -> Promise   the port opened
//   line.send(Uint8Array)          -> Promise    bytes the program wrote
//   line.close()                                  the port closed
//
// onBytes(Uint8Array) hands bytes to the program; onClosed() says the line is
// gone (the adapter unplugged). ScriptedLine (below) is a line a test drives
// by hand; tests/web/bridged_line.js carries the bytes over a WebSocket to
// the simulator.
//
// Loaded before a program under Node (--pre-js) and as a page script in the
// browser; it defines globals only.

var kTestUsbVendorId = 0x10C4;   // the CP210x adapter
var kTestUsbProductId = 0xEA60;

function TestSerialError(name, message) {
  var error = new Error(message);
  error.name = name;
  return error;
}

class TestSerialPort extends EventTarget {
  constructor(line, info) {
    super();
    this.line = line;
    this.info = info || { usbVendorId: kTestUsbVendorId, usbProductId: kTestUsbProductId };
    this.readable = null;
    this.writable = null;
    this.openOptions = null;   // what the last open() asked for
    this.opens = 0;
    this.failNextOpen = null;  // an error name: the next open() fails so
  }

  getInfo() {
    return Object.assign({}, this.info);
  }

  async open(options) {
    if (this.readable || this.writable) throw TestSerialError('InvalidStateError', 'The port is already open.');
    if (!options || !options.baudRate) throw new TypeError('open() needs a baudRate');
    if (this.failNextOpen) {
      var name = this.failNextOpen;
      this.failNextOpen = null;
      throw TestSerialError(name, 'Failed to open serial port.');
    }
    this.openOptions = Object.assign({}, options);
    var self = this;
    var source;
    var readable = new ReadableStream({
      start: function (controller) { source = controller; },
    });
    var writable = new WritableStream({
      write: function (chunk) { return self.line.send(new Uint8Array(chunk)); },
    });
    await this.line.connect(
      function (bytes) {
        if (self.readable === readable) source.enqueue(new Uint8Array(bytes));
      },
      function () {
        if (self.readable !== readable) return;
        // Unplugged: the streams fail, the port has none any more, and the
        // page hears of it.
        source.error(TestSerialError('NetworkError', 'The device has been lost.'));
        self.readable = null;
        self.writable = null;
        self.dispatchEvent(new Event('disconnect'));
      });
    this.readable = readable;
    this.writable = writable;
    this.opens += 1;
  }

  async close() {
    if (this.readable && this.readable.locked) throw TestSerialError('InvalidStateError', 'The readable stream is locked.');
    if (this.writable && this.writable.locked) throw TestSerialError('InvalidStateError', 'The writable stream is locked.');
    var readable = this.readable;
    this.readable = null;
    this.writable = null;
    if (readable) {
      try { await readable.cancel(); } catch (error) { /* already failed */ }
    }
    this.line.close();
  }
}

class TestSerial extends EventTarget {
  constructor(ports) {
    super();
    this.ports = ports || [];
  }

  async getPorts() {
    return this.ports.slice();
  }

  async requestPort(options) {
    var filters = (options && options.filters) || [];
    var match = this.ports.find(function (port) {
      var info = port.getInfo();
      return filters.length === 0 || filters.some(function (filter) {
        return (filter.usbVendorId === undefined || filter.usbVendorId === info.usbVendorId) &&
               (filter.usbProductId === undefined || filter.usbProductId === info.usbProductId);
      });
    });
    if (!match) throw TestSerialError('NotFoundError', 'No port selected by the user.');
    return match;
  }
}

// A line a test drives: it records what the program wrote and delivers
// bytes when told, at once or after a delay.
class ScriptedLine {
  constructor() {
    this.written = [];       // every byte written, in order
    this.writes = 0;         // write calls
    this.writeDelayMs = 0;   // how long each write takes to complete
    this.onBytes = null;
    this.onClosed = null;
    this.connected = false;
  }

  connect(onBytes, onClosed) {
    this.onBytes = onBytes;
    this.onClosed = onClosed;
    this.connected = true;
    return Promise.resolve();
  }

  send(bytes) {
    var self = this;
    return new Promise(function (resolve) {
      setTimeout(function () {
        for (var i = 0; i < bytes.length; ++i) self.written.push(bytes[i]);
        self.writes += 1;
        resolve();
      }, self.writeDelayMs);
    });
  }

  close() {
    this.connected = false;
  }

  deliver(bytes, delayMs) {
    var self = this;
    var chunk = Uint8Array.from(bytes);
    if (!delayMs) {
      if (self.connected) self.onBytes(chunk);
      return;
    }
    setTimeout(function () { if (self.connected) self.onBytes(chunk); }, delayMs);
  }

  unplug(delayMs) {
    var self = this;
    setTimeout(function () {
      if (!self.connected) return;
      self.connected = false;
      self.onClosed();
    }, delayMs || 0);
  }
}
