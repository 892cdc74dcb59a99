#!/usr/bin/env python3
"""Writes the pre-run check's benchmark inputs into a folder: in.csv (valid rows, about 150
bytes each), images/ with one empty file per row, state/state.json and runtime/."""
import os
import sys

HEADER = "filename,title,tags,comment,min_size,exclusive,subscription,ai_generated\r\n"
SIZES = ["S", "m", "L", "xl"]
SWITCHES = ["ON", "OFF", "on", "Off"]


def main() -> None:
    folder, rows = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    images = os.path.join(folder, "images")
    os.makedirs(images, exist_ok=True)
    os.makedirs(os.path.join(folder, "state"), exist_ok=True)
    os.makedirs(os.path.join(folder, "runtime"), exist_ok=True)
    with open(os.path.join(folder, "state", "state.json"), "w", encoding="utf-8") as f:
        f.write("{}")
    with open(os.path.join(folder, "in.csv"), "w", encoding="utf-8", newline="") as f:
        f.write(HEADER)
        for i in range(1, rows + 1):
            name = f"img_{i:06d}.png"
            open(os.path.join(images, name), "wb").close()
            f.write(
                f'{name},"風景写真 タイトル {i:06d}","tag{i % 7},sky, sea ,夕日,山{i % 13}",'
                f'"これはテスト用のコメントです。番号 {i:06d}",{SIZES[i % 4]},'
                f"{SWITCHES[i % 4]},{SWITCHES[(i + 1) % 4]},{SWITCHES[(i + 2) % 4]}\r\n"
            )


if __name__ == "__main__":
    main()
