// The JavaScript half of the Web Serial port backend
// (web_serial_port_backend.cpp), put before the program's code (--pre-js).
//
// Ports come from Module.serial when the page or a test provides one (an
// object with the shape of navigator.serial: getPorts(), and SerialPort
// objects with open(), readable, writable, close(), getInfo() and a
// 'disconnect' event), else from the browser's navigator.serial.
//
// An open port has a reader loop that moves every chunk the port delivers
// into a byte queue; the program takes bytes from the queue at once when
// enough are there and otherwise waits for them, with a deadline. Writes
// are awaited. Unplugging (the port's 'disconnect' event, or its readable
// side ending) marks the connection lost: waits end, later writes fail.
var VeltaroWebSerial = (function () {
  'use strict';

  // What open() returns when it fails (the C++ side turns them into errno).
  var kNoSuchPort = -1;
  var kPortBusy = -2;
  var kOpenFailed = -3;

  function serialApi() {
    if (Module['serial']) return Module['serial'];
    if (typeof navigator !== 'undefined' && navigator.serial) return navigator.serial;
    return null;
  }

  // Every port this page has seen keeps one number for the page's life, so
  // that a port keeps its name from one listing to the next.
  var portNumbers = new Map();
  var nextPortNumber = 1;
  function numberOf(port) {
    if (!portNumbers.has(port)) portNumbers.set(port, nextPortNumber++);
    return portNumbers.get(port);
  }
  function portOfNumber(number) {
    for (var entry of portNumbers) {
      if (entry[1] === number) return entry[0];
    }
    return null;
  }

  var listed = [];                 // the last listing: {number, vendorId, productId}
  var connections = new Map();     // connection id -> Connection
  var nextConnectionId = 1;
  var closing = new Map();         // port -> promise that its close has ended

  function Connection(port) {
    this.port = port;
    this.chunks = [];      // arrived chunks, oldest first
    this.head = 0;         // bytes of chunks[0] already taken
    this.queued = 0;       // bytes in the queue
    this.lost = false;
    this.closed = false;
    this.waiter = null;    // {count, resolve} of the pending wait
    this.reader = null;
    this.writer = null;
    this.reading = null;   // the reader loop, until it ends
    this.onDisconnect = this.lose.bind(this);
  }

  Connection.prototype.push = function (bytes) {
    if (this.closed || bytes.length === 0) return;
    this.chunks.push(bytes);
    this.queued += bytes.length;
    if (this.waiter && this.queued >= this.waiter.count) this.settle(true);
  };

  Connection.prototype.settle = function (enough) {
    var waiter = this.waiter;
    if (!waiter) return;
    this.waiter = null;
    clearTimeout(waiter.timer);
    waiter.resolve(enough ? 1 : 0);
  };

  Connection.prototype.lose = function () {
    if (this.lost) return;
    this.lost = true;
    this.settle(false);
  };

  // Copies `count` queued bytes to the program's memory at `address`.
  Connection.prototype.take = function (address, count) {
    while (count > 0) {
      var chunk = this.chunks[0];
      var n = Math.min(count, chunk.length - this.head);
      HEAPU8.set(chunk.subarray(this.head, this.head + n), address);
      address += n;
      count -= n;
      this.queued -= n;
      this.head += n;
      if (this.head === chunk.length) {
        this.chunks.shift();
        this.head = 0;
      }
    }
  };

  Connection.prototype.purge = function () {
    this.chunks = [];
    this.head = 0;
    this.queued = 0;
  };

  // Resolves to 1 once `count` bytes are queued, to 0 at the deadline or
  // when the port is lost. The timer is armed again for what is left
  // should it fire early, so that a wait never ends before its deadline.
  Connection.prototype.wait = function (count, timeoutMs) {
    var self = this;
    if (this.queued >= count) return Promise.resolve(1);
    if (this.lost || this.closed || timeoutMs <= 0) return Promise.resolve(0);
    var deadline = performance.now() + timeoutMs;
    return new Promise(function (resolve) {
      var waiter = { count: count, resolve: resolve, timer: 0 };
      function arm() {
        var left = deadline - performance.now();
        if (left <= 0) {
          if (self.waiter === waiter) self.settle(false);
          return;
        }
        waiter.timer = setTimeout(arm, Math.ceil(left));
      }
      self.waiter = waiter;
      arm();
    });
  };

  // Moves every chunk the port delivers into the queue. A line error
  // (framing, parity, break, overrun) ends one readable stream and the port
  // offers the next; a port that is gone offers none, and the connection is
  // lost.
  Connection.prototype.readLoop = async function () {
    while (!this.closed && this.port.readable) {
      var reader = this.port.readable.getReader();
      this.reader = reader;
      try {
        for (;;) {
          var result = await reader.read();
          if (result.done) break;
          if (result.value) this.push(result.value);
        }
      } catch (error) {
        // The next readable stream, if any, carries on.
      } finally {
        this.reader = null;
        try { reader.releaseLock(); } catch (error) { /* already released */ }
      }
    }
    if (!this.closed) this.lose();
  };

  Connection.prototype.write = async function (bytes) {
    if (this.lost || this.closed) return 0;
    try {
      await this.writer.write(bytes);
      return this.lost ? 0 : 1;
    } catch (error) {
      this.lose();
      return 0;
    }
  };

  // Ends the reader loop, lets go of the writer and closes the port (which
  // the browser refuses while a stream is locked); a later open of the same
  // port waits until that is done.
  Connection.prototype.close = function () {
    var self = this;
    this.closed = true;
    this.settle(false);
    this.purge();
    this.port.removeEventListener('disconnect', this.onDisconnect);
    var done = (async function () {
      try { if (self.reader) await self.reader.cancel(); } catch (error) { /* gone already */ }
      await self.reading;
      try { self.writer.releaseLock(); } catch (error) { /* gone already */ }
      try { await self.port.close(); } catch (error) { /* gone already */ }
    })();
    closing.set(this.port, done);
    done.then(function () {
      if (closing.get(self.port) === done) closing.delete(self.port);
    });
  };

  function connection(id) {
    return connections.get(id) || null;
  }

  return {
    // Lists the ports the page may use; resolves to how many.
    list: async function () {
      var api = serialApi();
      listed = [];
      if (!api) return 0;
      var ports;
      try {
        ports = await api.getPorts();
      } catch (error) {
        return 0;
      }
      ports.forEach(function (port) {
        var info = (port.getInfo && port.getInfo()) || {};
        listed.push({
          number: numberOf(port),
          vendorId: info.usbVendorId === undefined ? -1 : info.usbVendorId,
          productId: info.usbProductId === undefined ? -1 : info.usbProductId,
        });
      });
      return listed.length;
    },

    listed: function (index) {
      return listed[index] || null;
    },

    // Opens the port of that number at `baudRate`, 8N1, no flow control;
    // resolves to a connection id, or one of the negative codes above.
    open: async function (number, baudRate) {
      var port = portOfNumber(number);
      if (!port) return kNoSuchPort;
      if (closing.has(port)) await closing.get(port);
      try {
        await port.open({ baudRate: baudRate, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none' });
      } catch (error) {
        return error && error.name === 'InvalidStateError' ? kPortBusy : kOpenFailed;
      }
      var c = new Connection(port);
      try {
        c.writer = port.writable.getWriter();
      } catch (error) {
        try { await port.close(); } catch (ignored) { /* nothing to undo */ }
        return kOpenFailed;
      }
      port.addEventListener('disconnect', c.onDisconnect);
      var id = nextConnectionId++;
      connections.set(id, c);
      c.reading = c.readLoop();
      return id;
    },

    // 1: `count` bytes were queued and are now at `address`; 0: not yet;
    // -1: the port is lost and they never will be (what was queued is
    // taken, as a read of a hung-up line drains it).
    takeNow: function (id, address, count) {
      var c = connection(id);
      if (!c) return -1;
      if (c.queued >= count) {
        c.take(address, count);
        return 1;
      }
      if (c.lost) {
        c.take(address, c.queued);
        return -1;
      }
      return 0;
    },

    wait: function (id, count, timeoutMs) {
      var c = connection(id);
      return c ? c.wait(count, timeoutMs) : Promise.resolve(0);
    },

    // After a wait: takes `count` bytes when they are there (1), else what
    // did arrive, which a timed-out read consumes (0).
    takeAfterWait: function (id, address, count) {
      var c = connection(id);
      if (!c) return 0;
      if (c.queued >= count) {
        c.take(address, count);
        return 1;
      }
      c.take(address, c.queued);
      return 0;
    },

    write: function (id, address, count) {
      var c = connection(id);
      if (!c) return Promise.resolve(0);
      // A copy: the program's memory may move while the write is pending.
      return c.write(HEAPU8.slice(address, address + count));
    },

    purge: function (id) {
      var c = connection(id);
      if (!c || c.lost) return 0;
      c.purge();
      return 1;
    },

    close: function (id) {
      var c = connection(id);
      if (!c) return;
      connections.delete(id);
      c.close();
    },
  };
})();
