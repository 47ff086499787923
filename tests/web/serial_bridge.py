"""The browser tests' bridge: a small web server that serves the test page
and its files, and carries serial bytes between the page and the device
simulator.

Each WebSocket connection to /serial is one adapter plugged in: the bridge
starts veltaro-sim-pty with the arguments its `simulator_args` hold at that
moment, opens the simulator's pseudo-terminal as a serial client does (raw,
19200 8N1), says "ready" (a text message), and from then on passes binary
messages to the device and the device's bytes back, unchanged. The page's
port closing ends the simulator; the simulator ending closes the socket,
which the page sees as the adapter unplugged.

Every other request is a file from one of `roots`: {url prefix: folder}.
Needs python3-websockets (Debian 12: 10.4).
"""

import asyncio
import atexit
import contextlib
import http
import mimetypes
import os
import pathlib
import subprocess
import termios
import tty
import urllib.parse

import websockets
import websockets.server

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".db": "application/octet-stream",
    ".bmp": "image/bmp",
    ".png": "image/png",
}


def open_raw_serial(path):
    """Opens a terminal device as the program's POSIX backend does: raw
    8-bit, 19200 8N1, receiver on, modem lines ignored, non-blocking."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    tty.setraw(fd)
    attributes = termios.tcgetattr(fd)
    attributes[2] = (attributes[2] & ~(termios.CSIZE | termios.PARENB | termios.CSTOPB | termios.CRTSCTS)) | (
        termios.CS8 | termios.CREAD | termios.CLOCAL)
    attributes[4] = attributes[5] = termios.B19200
    termios.tcsetattr(fd, termios.TCSANOW, attributes)
    return fd


class Simulator:
    """One veltaro-sim-pty process and the client side of its terminal."""

    def __init__(self, program, args, log_path):
        self.log_path = log_path
        self.process = subprocess.Popen([str(program), *args, "--log", str(log_path)],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        atexit.register(self.end_process)  # never outlives the test
        path = self.process.stdout.readline().strip()
        if not path:
            raise RuntimeError("veltaro-sim-pty did not start: " + self.process.stderr.read())
        self.fd = open_raw_serial(path)

    def stop(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        self.end_process()

    def end_process(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def log(self):
        """The simulator's log lines: ("from-pc" | "to-pc", [bytes])."""
        lines = []
        with contextlib.suppress(FileNotFoundError):
            for line in pathlib.Path(self.log_path).read_text().splitlines():
                direction, *hex_bytes = line.split()
                lines.append((direction, [int(b, 16) for b in hex_bytes]))
        return lines


class SerialBridge:
    def __init__(self, simulator_program, roots, log_dir, host="127.0.0.1"):
        self.simulator_program = pathlib.Path(simulator_program)
        self.roots = {prefix.strip("/"): pathlib.Path(folder) for prefix, folder in roots.items()}
        self.log_dir = pathlib.Path(log_dir)
        self.host = host
        self.simulator_args = ["--esc"]
        self.simulators = []  # every simulator started, in order
        self._server = None
        self._active = set()

    @property
    def port(self):
        return self._server.sockets[0].getsockname()[1]

    @property
    def url(self):
        return f"http://{self.host}:{self.port}/"

    async def start(self):
        self.log_dir.mkdir(parents=True, exist_ok=True)
        self._server = await websockets.server.serve(self._serve_socket, self.host, 0,
                                                     process_request=self._serve_file, max_size=None,
                                                     compression=None)
        return self

    async def stop(self):
        for socket in list(self._active):
            await socket.close()
        self._server.close()
        await self._server.wait_closed()
        for simulator in self.simulators:
            simulator.stop()

    def unplug(self):
        """Ends every running simulator: the page's adapters are unplugged."""
        for simulator in self.simulators:
            simulator.end_process()

    # ---- Files -----------------------------------------------------------

    async def _serve_file(self, path, request_headers):
        route = urllib.parse.urlsplit(path).path
        if route == "/serial":
            return None  # the WebSocket handshake goes on
        relative = urllib.parse.unquote(route).lstrip("/")
        folder, rest = self.roots.get(""), relative
        first, _, tail = relative.partition("/")
        if first in self.roots and first:
            folder, rest = self.roots[first], tail
        if folder is None:
            return http.HTTPStatus.NOT_FOUND, [], b"not found\n"
        target = (folder / rest).resolve()
        if folder.resolve() not in target.parents or not target.is_file():
            return http.HTTPStatus.NOT_FOUND, [], b"not found\n"
        content_type = CONTENT_TYPES.get(target.suffix) or mimetypes.guess_type(target.name)[0] or "application/octet-stream"
        headers = [("Content-Type", content_type), ("Cache-Control", "no-store")]
        return http.HTTPStatus.OK, headers, target.read_bytes()

    # ---- Serial ----------------------------------------------------------

    async def _serve_socket(self, socket, path):
        log_path = self.log_dir / f"simulator-{len(self.simulators) + 1}.log"
        simulator = Simulator(self.simulator_program, list(self.simulator_args), log_path)
        self.simulators.append(simulator)
        self._active.add(socket)
        loop = asyncio.get_running_loop()
        outgoing = asyncio.Queue()
        fd = simulator.fd

        def readable():
            try:
                data = os.read(fd, 4096)
            except BlockingIOError:
                return
            except OSError:
                data = b""  # EIO: the simulator has gone
            outgoing.put_nowait(data)
            if not data:
                loop.remove_reader(fd)

        async def to_page():
            while True:
                data = await outgoing.get()
                if not data:
                    await socket.close()
                    return
                await socket.send(data)

        async def to_device():
            async for message in socket:
                if isinstance(message, str):
                    continue
                view = memoryview(message)
                while view:
                    try:
                        view = view[os.write(fd, view):]
                    except BlockingIOError:
                        await asyncio.sleep(0.001)

        loop.add_reader(fd, readable)
        await socket.send("ready")
        sender = asyncio.ensure_future(to_page())
        try:
            await to_device()
        except (websockets.ConnectionClosed, OSError):
            pass
        finally:
            with contextlib.suppress(Exception):
                loop.remove_reader(fd)
            sender.cancel()
            simulator.stop()
            self._active.discard(socket)
