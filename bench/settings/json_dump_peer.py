"""The peer of save_settings: CPython writing the same record with json.dump to a file
beside the settings file, then os.replace over it. Prints the median of single saves."""

import json
import os
import statistics
import sys
import tempfile
import time

RECORD = {
    "images_dir": "C:\\Users\\山田\\Pictures\\投稿用",
    "csv_path": "C:\\Users\\山田\\Documents\\upload_list.csv",
    "state_path": "C:\\Users\\山田\\AppData\\morvu\\data",
    "runtime_dir": "C:\\Users\\山田\\AppData\\morvu\\runtime",
    "sleep_value": 5,
    "headless": False,
    "dry_run": True,
}


def save(path: str, temp: str) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(temp, "w", encoding="utf-8", newline="\r\n") as out:
        json.dump(RECORD, out, ensure_ascii=False, indent=2)
    os.replace(temp, path)


def main() -> None:
    saves = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "data", "settings.json")
        temp = path + ".tmp"
        for _ in range(100):
            save(path, temp)
        times = []
        for _ in range(saves):
            start = time.perf_counter()
            save(path, temp)
            times.append(time.perf_counter() - start)
        with open(path, "rb") as written:
            size = len(written.read())
    print(f"peer_median_us={statistics.median(times) * 1e6:.2f}")
    print(f"peer_saves={saves}")
    print(f"peer_file_bytes={size}")


if __name__ == "__main__":
    main()
