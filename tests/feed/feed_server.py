#!/usr/bin/env python3
"""A loopback HTTPS server for the feed's tests and benchmark.

Makes a throwaway CA and a server certificate for 127.0.0.1 and localhost
with openssl in WORKDIR (WORKDIR/ca.pem is the CA to trust through
VELTARO_FEED_CA_FILE), listens on 127.0.0.1 on a free port and prints
"port N" on standard output once it accepts connections. It runs until it
is terminated.

Modes:
  serve DIR        every GET answered from DIR (404 for what is not there)
  serve-unsized DIR  the same without Content-Length (the body ends when
                   the connection closes)
  stall-accept     accepts connections and never sends a byte
  stall-body DIR   sends the status line and headers of a file from DIR,
                   then nothing more
  status CODE      answers every GET with CODE (404, 500, ...)
  redirect-http    answers every GET with a 302 to the same path on
                   http://127.0.0.1:<port>
  down             finds a free port, prints it and exits: nothing listens
"""

import argparse
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def make_certificates(workdir, key_type="ec"):
    """The CA (ca.pem, ca.key) and the server's certificate (server.pem,
    server.key), P-256 keys (or 2048-bit RSA ones), valid for two days."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=workdir, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    if key_type == "rsa":
        new_key = ["-newkey", "rsa:2048"]
    else:
        new_key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]
    openssl("req", "-x509", *new_key,
            "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Veltaro feed test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *new_key, "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(workdir, "server.ext"), "w", encoding="ascii") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def tls_context(workdir):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(workdir, "server.pem"),
                            os.path.join(workdir, "server.key"))
    return context


def announce(port):
    print(f"port {port}", flush=True)


def file_of(root, request_path):
    """The file under `root` that a request's path names, or None."""
    path = urllib.parse.unquote(urllib.parse.urlsplit(request_path).path)
    full = os.path.realpath(os.path.join(root, path.lstrip("/")))
    if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
        return None
    return full


def make_handler(mode, argument, port_holder):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):  # quiet: the tests read stdout
            pass

        def do_GET(self):
            if mode in ("serve", "serve-unsized"):
                full = file_of(argument, self.path)
                if full is None:
                    self.answer(404, b"not found\n")
                    return
                with open(full, "rb") as source:
                    self.answer(200, source.read(), sized=mode == "serve")
            elif mode == "status":
                self.answer(int(argument), b"no\n")
            elif mode == "redirect-http":
                self.send_response(302)
                self.send_header("Location", f"http://127.0.0.1:{port_holder[0]}{self.path}")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "stall-body":
                full = file_of(argument, self.path)
                size = os.path.getsize(full) if full else 1000
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                self.wfile.flush()
                time.sleep(3600)

        def answer(self, code, body, sized=True):
            self.send_response(code)
            self.send_header("Content-Type", "application/octet-stream")
            if sized:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            self.wfile.write(body)

    return Handler


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        sock.settimeout(30)
        # The handshake happens in the request's own thread (on its first
        # read), so that one client that stalls holds up no other.
        return self.context.wrap_socket(sock, server_side=True,
                                        do_handshake_on_connect=False), address


def stall_accept():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never read from or written to


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workdir", required=True, help="folder for the certificates")
    # Wine's certificate chain check fails now and then on an ECDSA
    # signature that Windows and OpenSSL accept; the Windows tests under
    # Wine use RSA (tests/feed/win32_feed_servers.sh, and through the
    # variable, for servers that a Linux test starts for a Windows program,
    # tests/feed/win32_feed_cli_test.sh).
    parser.add_argument("--key-type", choices=["ec", "rsa"],
                        default=os.environ.get("VELTARO_TEST_FEED_KEY_TYPE") or "ec",
                        help="the certificates' keys (default: $VELTARO_TEST_FEED_KEY_TYPE, else ec)")
    parser.add_argument("mode", choices=["serve", "serve-unsized", "stall-accept", "stall-body", "status",
                                         "redirect-http", "down"])
    parser.add_argument("argument", nargs="?", default="")
    args = parser.parse_args()

    if args.mode == "down":
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        announce(port)
        return 0
    # The CA is made in every mode that listens, so that the client has a
    # file to trust whatever the server then does.
    make_certificates(args.workdir, args.key_type)
    if args.mode == "stall-accept":
        stall_accept()
        return 0

    port_holder = [0]
    handler = make_handler(args.mode, args.argument, port_holder)
    context = tls_context(args.workdir)

    server = TlsServer(("127.0.0.1", 0), handler, context)
    port_holder[0] = server.server_address[1]
    announce(port_holder[0])
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
