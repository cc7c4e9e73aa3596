#!/usr/bin/env python3
"""Relays messages through kelvo-native-host and, in the same run, through a
raw relay (socat between the same kind of pipe and socket, no framing, no
validation). Prints MB/s each way for 1 MiB messages, the round trip of a
small message, and the ratios."""
import hashlib
import hmac
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SECONDS = 3
BIG = 1_000_000  # bytes of JSON per message, just under the browser's 1 MiB
ROUND_TRIPS = 5000
TOKEN = "bench-token"


def big_message(index):
    head = json.dumps({"id": index, "pad": ""}, separators=(",", ":"))
    return (head[:-2] + "x" * (BIG - len(head)) + head[-2:]).encode()


def frame(body):
    return struct.pack("<I", len(body)) + body


def read_exact(stream, size):
    data = bytearray()
    while len(data) < size:
        chunk = os.read(stream, size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return bytes(data)


class App:
    """The desktop app's side: accepts one connection, optionally shakes hands."""

    def __init__(self, path, shake):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(1)
        self.shake = shake

    def accept(self):
        self.connection, _ = self.server.accept()
        self.reader = self.connection.makefile("rb", buffering=1 << 20)
        if self.shake:
            hello = json.loads(self.reader.readline())
            proof = hmac.new(TOKEN.encode(), f"app|{hello['nonce']}|{hello['origin']}".encode(), hashlib.sha256)
            self.send(json.dumps({"type": "app-hello", "nonce": "n" * 32, "proof": proof.hexdigest()}).encode() + b"\n")
            self.reader.readline()
            self.send(b'{"type":"ready"}\n')

    def send(self, data):
        self.connection.sendall(data)


def start(kind, directory):
    path = os.path.join(directory, f"{kind}.sock")
    app = App(path, shake=kind == "bridge")
    if kind == "bridge":
        command = [os.path.join(directory, "kelvo-native-host"), "chrome-extension://bench/"]
        with open(os.path.join(directory, "native.json"), "w") as config:
            json.dump({"endpoint": path, "token": TOKEN}, config)
    else:
        command = ["socat", "-b", "1048576", "STDIO", f"UNIX-CONNECT:{path}"]
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    app.accept()
    out = process.stdout.fileno()
    if kind == "bridge":
        read_exact(out, struct.unpack("<I", read_exact(out, 4))[0])  # app-hello
    return process, app


def browser_to_app(kind, process, app):
    """MB/s of big messages from the browser side to the app."""
    message = big_message(1)
    payload = frame(message) if kind == "bridge" else message + b"\n"
    received = [0]

    def drain():
        while True:
            chunk = app.reader.read1(1 << 20)
            if not chunk:
                return
            received[0] += len(chunk)

    threading.Thread(target=drain, daemon=True).start()
    start_time = time.perf_counter()
    sent = 0
    while time.perf_counter() - start_time < SECONDS:
        os.write(process.stdin.fileno(), payload)
        sent += 1
    while received[0] < sent * (len(message) + 1):
        time.sleep(0.001)
    return sent * len(message) / (time.perf_counter() - start_time) / 1e6


def app_to_browser(kind, process, app):
    """MB/s of big lines from the app to the browser side."""
    line = big_message(2) + b"\n"
    stop = threading.Event()

    def feed():
        try:
            while not stop.is_set():
                app.send(line)
        except OSError:
            pass  # the relay under test was stopped

    threading.Thread(target=feed, daemon=True).start()
    out = process.stdout.fileno()
    start_time = time.perf_counter()
    got = 0
    while time.perf_counter() - start_time < SECONDS:
        got += len(os.read(out, 1 << 20))
    elapsed = time.perf_counter() - start_time
    stop.set()
    return got / elapsed / 1e6


def round_trip(kind, process, app):
    """Microseconds for a small message to go to the app and back."""
    body = b'{"id":1,"op":"ping"}'
    payload = frame(body) if kind == "bridge" else body + b"\n"
    out = process.stdout.fileno()
    expected = len(body) + 4 if kind == "bridge" else len(body) + 1
    start_time = time.perf_counter()
    for _ in range(ROUND_TRIPS):
        os.write(process.stdin.fileno(), payload)
        app.send(app.reader.readline())
        read_exact(out, expected)
    return (time.perf_counter() - start_time) / ROUND_TRIPS * 1e6


def measure(kind, directory, test):
    process, app = start(kind, directory)
    try:
        return test(kind, process, app)
    finally:
        process.kill()
        process.wait()
        app.connection.close()
        app.server.close()
        os.unlink(os.path.join(directory, f"{kind}.sock"))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    with tempfile.TemporaryDirectory() as directory:
        os.symlink(os.path.abspath(f"{build}/native-host/kelvo-native-host"), os.path.join(directory, "kelvo-native-host"))
        for name, test, unit in (("browser → app", browser_to_app, "MB/s"), ("app → browser", app_to_browser, "MB/s"),
                                 ("round trip", round_trip, "µs")):
            raw = measure("raw", directory, test)
            bridge = measure("bridge", directory, test)
            if unit == "MB/s":
                print(f"{name}:  bridge {bridge:8.0f} MB/s   raw {raw:8.0f} MB/s   ratio {bridge / raw:.2f} (goal: at least 0.5)")
            else:
                print(f"{name}:     bridge {bridge:8.1f} µs     raw {raw:8.1f} µs     "
                      f"difference {bridge - raw:+.1f} µs (goal: under +50)")


if __name__ == "__main__":
    main()
