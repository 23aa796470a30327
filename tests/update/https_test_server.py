#!/usr/bin/env python3
"""Scripted HTTPS server and CONNECT proxy for the updater tests (127.0.0.1 only).

A request for /s/<name>/... answers with the scenario in <dir>/scenarios/<name>.json:
  status, reason, headers {..}, body (text) or body_hex, length: "stated" | "chunked" | "close" | <number>,
  pieces: bytes per write (default all), interval_s: pause between pieces,
  stall_after: bytes sent before a pause of stall_s seconds, cut_after: bytes sent before the connection drops.
Each request line is appended to <dir>/scenarios/<name>.log. CONNECT lines go to <dir>/proxy.log.
Prints "port <https> <proxy>" once both listen.
"""
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time

state_dir, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
scenarios = os.path.join(state_dir, "scenarios")
os.makedirs(scenarios, exist_ok=True)
MAX_WAIT_S = 30  # no scripted pause lasts longer


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.split("/")
        name = parts[2] if len(parts) > 2 and parts[1] == "s" else ""
        name = "".join(c for c in name.split("?")[0] if c.isalnum() or c in "-_")
        with open(os.path.join(scenarios, name + ".log"), "a") as log:
            log.write(self.path + "\n")
            for k, v in self.headers.items():
                log.write("header " + k.lower() + ": " + v + "\n")
        try:
            with open(os.path.join(scenarios, name + ".json")) as f:
                sc = json.load(f)
        except OSError:
            sc = {"status": 404, "body": "no scenario"}
        body = bytes.fromhex(sc["body_hex"]) if "body_hex" in sc else sc.get("body", "").encode()
        length = sc.get("length", "stated")
        self.send_response(sc.get("status", 200), sc.get("reason"))
        for k, v in sc.get("headers", {}).items():
            self.send_header(k, v)
        if length == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        elif length == "stated":
            self.send_header("Content-Length", str(len(body)))
        elif isinstance(length, int):
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        piece = int(sc.get("pieces", 0)) or max(len(body), 1)
        interval = min(float(sc.get("interval_s", 0)), MAX_WAIT_S)
        stall_after = sc.get("stall_after")
        cut_after = sc.get("cut_after")
        sent = 0
        try:
            while True:
                if stall_after is not None and sent == stall_after:
                    time.sleep(min(float(sc.get("stall_s", 0)), MAX_WAIT_S))
                    stall_after = None
                if cut_after is not None and sent >= cut_after:
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if sent >= len(body):
                    break
                end = min(len(body), sent + piece)
                if stall_after is not None and sent < stall_after < end:
                    end = stall_after
                if cut_after is not None and end > cut_after:
                    end = cut_after
                chunk = body[sent:end]
                if length == "chunked":
                    self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                else:
                    self.wfile.write(chunk)
                self.wfile.flush()
                sent = end
                if interval and sent < len(body):
                    time.sleep(interval)
            if length == "chunked":
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, *args):
        super().__init__(*args)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)

    def handle_error(self, request, client_address):
        pass


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            got = self.request.recv(4096)
            if not got:
                return
            data += got
        line = data.split(b"\r\n")[0].decode("latin-1")
        with open(os.path.join(state_dir, "proxy.log"), "a") as log:
            log.write(line + "\n")
        method, target = line.split(" ")[:2]
        if method != "CONNECT":
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        host, port = target.rsplit(":", 1)
        if host not in ("127.0.0.1", "localhost"):
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        sockets = [self.request, upstream]
        deadline = time.time() + 60
        while time.time() < deadline:
            ready, _, _ = select.select(sockets, [], [], 1)
            for s in ready:
                chunk = s.recv(65536)
                if not chunk:
                    upstream.close()
                    return
                (upstream if s is self.request else self.request).sendall(chunk)
        upstream.close()


class Proxy(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


https = TlsServer(("127.0.0.1", 0), Handler)
proxy = Proxy(("127.0.0.1", 0), ProxyHandler)
threading.Thread(target=proxy.serve_forever, daemon=True).start()
print("port %d %d" % (https.server_address[1], proxy.server_address[1]), flush=True)
https.serve_forever()
