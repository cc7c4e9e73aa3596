#!/usr/bin/env python3
"""Fits a 2000x1600 picture (screen-like content with noise) into a 1280-pixel
JPEG with the helper's own fitting and with vipsthumbnail in the same run, as
whole commands on the same file; prints both median times. Then fits a
2880x1800 screen-like picture without noise (a high-resolution screen) and
prints the helper's in-process time (goal: at most 15 ms)."""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 20
WIDTH, HEIGHT = 2000, 1600


def screen_like_picture(noise=6):
    """Light background, rows of dark strokes like text, coloured blocks, a little sensor-like noise."""
    random.seed(7)
    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        text_row = (y // 14) % 2 == 1
        for x in range(WIDTH):
            if y < 60:
                value = (220, 220, 225)
            elif (x // 200 + y // 150) % 7 == 3:
                value = (90, 140, 230)
            elif text_row and (x // 8 + y // 14) % 9 != 0 and (x * 7919 + y * 104729) % 5 < 3:
                value = (35, 35, 40)
            else:
                value = (248, 248, 248)
            jitter = random.randint(-noise, noise)
            row += bytes(max(0, min(255, c + jitter)) for c in value)
        rows.append(bytes(row))
    return b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + b"".join(rows)


def median_ms(command):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
    with tempfile.TemporaryDirectory() as directory:
        picture = os.path.join(directory, "screen.ppm")
        with open(picture, "wb") as out:
            out.write(screen_like_picture())
        ours = median_ms([f"{build}/bench/fit_picture", picture, os.path.join(directory, "ours.jpg"), "1280"])
        vips = median_ms(["vipsthumbnail", picture, "--size", "1280", "-o", os.path.join(directory, "vips.jpg[Q=75]")])
        print(f"fit_picture (libswscale bicubic + libjpeg-turbo): median {ours:7.1f} ms")
        print(f"vipsthumbnail:                                     median {vips:7.1f} ms")
        print(f"ratio: {ours / vips:.2f} of vipsthumbnail's time (goal: at most 1)")
        print("sizes:", os.path.getsize(os.path.join(directory, "ours.jpg")), "and",
              os.path.getsize(os.path.join(directory, "vips.jpg")), "bytes")
        global WIDTH, HEIGHT
        WIDTH, HEIGHT = 2880, 1800
        with open(picture, "wb") as out:
            out.write(screen_like_picture(noise=0))
        fitted = subprocess.run([f"{build}/bench/fit_picture", picture, os.path.join(directory, "ours.jpg"), "1280"],
                                check=True, capture_output=True, text=True).stdout.strip()
        print(f"2880x1800 screen without noise: {fitted} (fastest of five; goal at most 15 ms)")


if __name__ == "__main__":
    main()
