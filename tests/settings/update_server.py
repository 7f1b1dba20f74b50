#!/usr/bin/env python3
"""A stand-in for the update server, for the update-check tests. Loopback only.

Usage: update_server.py WORKDIR

Makes its own certificates in WORKDIR with the openssl command, then serves on 127.0.0.1:
  - the main HTTPS server, certificate for IP 127.0.0.1 (trust anchor WORKDIR/ca.pem);
  - an HTTPS server whose certificate names another host (same trust anchor);
  - a plain HTTP server (the target of a downgrading redirect);
  - where the TLS library still allows it, an HTTPS server that speaks TLS 1.1 at most.
Every request is appended to WORKDIR/requests.log as "PATH<TAB>USER-AGENT" before it is answered.
When ready it prints one line:
  READY <main port> <wrong-name port> <plain port> <tls11 port or 0> <tls11 status...>
The first folder of the path picks the answer (see ROUTES); it runs until killed.
"""
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import warnings

# TLS 1.1 is deprecated: that is the point of the server that speaks it.
warnings.filterwarnings("ignore", category=DeprecationWarning)

WORKDIR = sys.argv[1]
LOG = os.path.join(WORKDIR, "requests.log")
LOG_LOCK = threading.Lock()

# folder -> (status, body, extra headers, delay in seconds before answering)
ROUTES = {
    "same": (200, b"2.6.1", {}, 0),
    "newer": (200, b"2.6.2", {}, 0),
    "probe": (200, b"2.6.2", {}, 0),
    "older": (200, b"2.5.0", {}, 0),
    "newer10": (200, b"2.6.10\n", {}, 0),
    "bom": (200, b"\xef\xbb\xbf2.6.1\r\n", {}, 0),
    "html": (200, b"<!DOCTYPE html>\n<html><head><title>Ombrix</title></head><body>2.6.2</body></html>\n", {}, 0),
    "blank": (200, b"2.6.1 ", {}, 0),
    "crlf": (200, b"2.6.1\r\n", {}, 0),
    "rc": (200, b"2.6.1-rc\n", {}, 0),
    "lines-same": (200, b"2.6.1\r\n2.7.0\r\nchangelog\r\n", {}, 0),
    "lines-newer": (200, b"2.6.2\n2.6.1\n", {}, 0),
    "first-empty": (200, b"\n2.6.2\n", {}, 0),
    "empty": (200, b"", {}, 0),
    "missing": (404, b"2.6.2", {}, 0),
    "broken": (500, b"2.6.2", {}, 0),
    "moved": (302, b"", {"Location": "/newer/version.php"}, 0),
    "loop": (302, b"", {"Location": "/loop/version.php"}, 0),
    "huge": (200, b"2.6.2\n" + b"x" * (1 << 20), {}, 0),
    "slow": (200, b"2.6.2", {}, 0.5),
    "silent": (200, b"2.6.2", {}, 3600),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        folder = self.path.lstrip("/").split("/", 1)[0]
        if folder != "probe":       # the server's own TLS 1.1 probe is not a request under test
            with LOG_LOCK, open(LOG, "a") as log:
                log.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
        if folder == "downgrade":
            status, body, headers, delay = 302, b"", {"Location": "http://127.0.0.1:%d/newer/version.php" % PLAIN_PORT}, 0
        else:
            status, body, headers, delay = ROUTES.get(folder, (404, b"", {}, 0))
        if delay:
            time.sleep(delay)
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers.items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients under test hang up on purpose (a refused certificate or protocol, a timeout):
        # nothing to report.
        pass


def make_cert(name, san):
    key, cert = os.path.join(WORKDIR, name + ".key"), os.path.join(WORKDIR, name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name,
                    "-addext", "subjectAltName=" + san, "-addext", "basicConstraints=critical,CA:TRUE"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return key, cert


def serve(context):
    server = Server(("127.0.0.1", 0), Handler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def tls_context(key, cert, tls11=False):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    if tls11:
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = ssl.TLSVersion.TLSv1_1
        ctx.maximum_version = ssl.TLSVersion.TLSv1_1
    return ctx


def probe_tls11(port, cafile):
    """Proves the server really answers over TLS 1.1, with a client allowed nothing newer."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.load_verify_locations(cafile)
    ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
    ctx.minimum_version = ssl.TLSVersion.TLSv1_1
    ctx.maximum_version = ssl.TLSVersion.TLSv1_1
    with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
        with ctx.wrap_socket(raw, server_hostname="127.0.0.1") as s:
            version = s.version()
            s.sendall(b"GET /probe/version.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            reply = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
    if version != "TLSv1.1" or not reply.endswith(b"2.6.2"):
        raise RuntimeError("probe negotiated %s" % version)


def main():
    global PLAIN_PORT
    key, cert = make_cert("ca", "IP:127.0.0.1")
    other_key, other_cert = make_cert("elsewhere.example", "DNS:elsewhere.example")
    PLAIN_PORT = serve(None)
    port = serve(tls_context(key, cert))
    wrong_port = serve(tls_context(other_key, other_cert))
    tls11_port, tls11_status = 0, "ok"
    try:
        tls11_port = serve(tls_context(key, cert, tls11=True))
        probe_tls11(tls11_port, cert)
    except Exception as e:  # the TLS library no longer offers TLS 1.1
        tls11_port, tls11_status = 0, "unavailable: %s" % e
    print("READY %d %d %d %d %s" % (port, wrong_port, PLAIN_PORT, tls11_port, tls11_status), flush=True)
    while True:
        time.sleep(3600)


PLAIN_PORT = 0
main()
