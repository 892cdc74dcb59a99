#!/usr/bin/env python3
"""The inputs of scripts/demo: a logged-in login state from the fake marketplace, three sample
images, a CSV that lists them, and the program's settings pointing at all of it (an earlier
settings file is kept beside it).

Usage: scripts/demo_inputs.py MARKETPLACE_BASE_URL DEMO_FOLDER DATA_FOLDER RUNTIME_FOLDER"""

import csv
import json
import os
import struct
import sys
import urllib.request
import zlib

ROWS = [
    ("sunset_beach.png", (235, 120, 60), "夕焼けの海辺", "夕焼け,海,風景", "波打ち際の夕暮れ", "L", "ON", "OFF", "OFF"),
    ("forest_path.png", (60, 140, 80), "森の小道", "森,緑,散歩道", "", "M", "OFF", "ON", "OFF"),
    ("night_city.png", (40, 50, 110), "夜の街並み", "夜景,都市", "ビルの明かり", "XL", "OFF", "OFF", "ON"),
]


def png(width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.split("\n\n")[-1])
    base, demo, data, runtime = sys.argv[1:]

    # A logged-in session, kept owner-only like the program's own login state.
    state_file = os.path.join(demo, "state", "state.json")
    with urllib.request.urlopen(base + "/__test/storage_state") as answer:
        state = answer.read()
    fd = os.open(state_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(state)

    images = os.path.join(demo, "images")
    for name, colour, *_ in ROWS:
        with open(os.path.join(images, name), "wb") as out:
            out.write(png(320, 240, colour))

    csv_path = os.path.join(demo, "upload.csv")
    with open(csv_path, "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["filename", "title", "tags", "comment", "min_size", "exclusive",
                         "subscription", "ai_generated"])
        for name, _, *fields in ROWS:
            writer.writerow([name, *fields])

    settings_path = os.path.join(data, "settings.json")
    if os.path.exists(settings_path):
        os.replace(settings_path, settings_path + ".before-demo")
    settings = {
        "images_dir": images,
        "csv_path": csv_path,
        "state_path": os.path.dirname(state_file),
        "runtime_dir": runtime,
        "sleep_value": 3,
        "headless": False,
        "dry_run": False,
    }
    with open(settings_path, "w", encoding="utf-8") as out:
        json.dump(settings, out, ensure_ascii=False, indent=2)
        out.write("\n")
    print(f"images and CSV: {images}, {csv_path}")
    print(f"login state: {state_file}; browser runtime: {runtime}")


if __name__ == "__main__":
    main()
