#!/usr/bin/env python3
"""Relays a gigabyte each way through one kelvo-native-host at the same time:
the browser side sends a thousand messages of about a megabyte, the test peer
echoes every line, and every echo must come back to the browser side whole and
in order.

usage: bridge_flood.py KELVO_NATIVE_HOST KELVO_TEST_PEER [MESSAGES]"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time

BODY = 1_000_000  # bytes per message, under the 1 MiB the browser takes
TOKEN = "flood-token"


def message(index):
    """A distinct body of BODY bytes for every index."""
    head = f'{{"id":{index},"pad":"'
    fill = chr(ord("a") + index % 26) * (BODY - len(head) - 2)
    return (head + fill + '"}').encode()


def read_exact(fd, size):
    data = bytearray()
    while len(data) < size:
        chunk = os.read(fd, size - len(data))
        if not chunk:
            raise EOFError(f"the bridge closed after {len(data)} of {size} bytes")
        data += chunk
    return bytes(data)


def read_frame(fd):
    return read_exact(fd, struct.unpack("<I", read_exact(fd, 4))[0])


def main():
    host, peer_path = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    with tempfile.TemporaryDirectory() as directory:
        socket_path = os.path.join(directory, "app.sock")
        os.symlink(os.path.abspath(host), os.path.join(directory, "kelvo-native-host"))
        with open(os.path.join(directory, "native.json"), "w") as config:
            json.dump({"endpoint": socket_path, "token": TOKEN}, config)
        peer = subprocess.Popen([peer_path, "--socket", socket_path, "--token", TOKEN, "--echo"],
                                stdout=subprocess.PIPE)
        peer.stdout.readline()  # "listening"
        bridge = subprocess.Popen([os.path.join(directory, "kelvo-native-host"), "chrome-extension://flood/"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        inbound = bridge.stdout.fileno()
        hello = read_frame(inbound)
        if hello != b'{"type":"app-hello"}':
            sys.exit(f"first frame: {hello[:200]!r}")

        def send_all():
            for index in range(count):
                body = message(index)
                bridge.stdin.write(struct.pack("<I", len(body)) + body)

        start = time.perf_counter()
        writer = threading.Thread(target=send_all)
        writer.start()
        problems = []
        for index in range(count):
            echoed = read_frame(inbound)
            if echoed != message(index):
                problems.append(f"message {index} came back as {len(echoed)} bytes: {echoed[:80]!r}")
                break
        writer.join()
        elapsed = time.perf_counter() - start
        with open(f"/proc/{bridge.pid}/status") as status_file:  # still running: its peak so far
            peak_kb = int(next(line for line in status_file if line.startswith("VmHWM:")).split()[1])
        bridge.stdin.close()  # the browser goes: the bridge ends
        status = bridge.wait(timeout=60)
        error = bridge.stderr.read()
        peer.kill()
        peer.wait()
    if status != 0 or error:
        problems.append(f"bridge exit status {status}, standard error {error[:300]!r}")
    megabytes = count * BODY / 1e6
    print(f"{megabytes:.0f} MB each way in {elapsed:.1f} s ({megabytes / elapsed:.0f} MB/s each way), "
          f"bridge peak memory {peak_kb / 1024:.1f} MB")
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
