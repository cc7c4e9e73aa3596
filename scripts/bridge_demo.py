#!/usr/bin/env python3
"""A browser's session with kelvo-native-host against the test peer standing
in for the desktop app: the handshake, then messages relayed both ways."""
import json
import os
import struct
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
host_binary = os.path.abspath(f"{build}/native-host/kelvo-native-host")
peer_binary = os.path.abspath(f"{build}/tests/kelvo-test-peer")
origin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"


def frame(message):
    body = json.dumps(message, separators=(",", ":")).encode()
    return struct.pack("<I", len(body)) + body


def read_frame(stream):
    length = struct.unpack("<I", stream.read(4))[0]
    return stream.read(length).decode()


with tempfile.TemporaryDirectory() as directory:
    socket_path = os.path.join(directory, "app.sock")
    os.symlink(host_binary, os.path.join(directory, "kelvo-native-host"))
    with open(os.path.join(directory, "native.json"), "w") as config:
        json.dump({"endpoint": socket_path, "token": "demo-token"}, config)
    peer = subprocess.Popen([peer_binary, "--socket", socket_path, "--token", "demo-token", "--echo"],
                            stdout=subprocess.PIPE)
    peer.stdout.readline()  # listening
    host = subprocess.Popen([os.path.join(directory, "kelvo-native-host"), origin],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    print(f"browser ← {read_frame(host.stdout)}")
    for message in ({"id": 1, "op": "ping"}, {"id": 2, "big": True}):
        print(f"browser → {json.dumps(message, separators=(',', ':'))}")
        host.stdin.write(frame(message))
        host.stdin.flush()
        answer = read_frame(host.stdout)
        print(f"browser ← {answer if len(answer) < 200 else answer[:200] + '…'}")
    host.stdin.close()
    print(f"bridge exit status {host.wait()}")
    peer.wait()
