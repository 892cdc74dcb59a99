#!/usr/bin/env python3
"""The peer: the pre-run check's rules in CPython (csv module, os.path.exists), timed the same
way as the C++ benchmark. Prints the median of the runs in milliseconds and the peak RSS."""
import csv
import os
import resource
import statistics
import sys
import time

REQUIRED_COLUMNS = ["filename", "title", "tags", "comment", "min_size", "exclusive", "subscription", "ai_generated"]
REQUIRED_VALUE_COLUMNS = [c for c in REQUIRED_COLUMNS if c != "comment"]
MIN_SIZE_MAP = {"S": "0", "M": "1", "L": "2", "XL": "3"}


class CheckError(Exception):
    pass


def make_path(text):
    if not text.strip():
        return None
    return os.path.realpath(os.path.abspath(os.path.expanduser(text)))


def read_csv_rows(path):
    for encoding in ("utf-8", "cp932"):
        try:
            with open(path, encoding=encoding, newline="") as f:
                reader = csv.reader(f)
                header = next(reader, None)
                if not header:
                    raise CheckError("CSVヘッダがありません。")
                missing = sorted(set(REQUIRED_COLUMNS) - set(header))
                if missing:
                    raise CheckError("必須列不足: " + ", ".join(missing))
                rows = []
                width = len(header)
                for record in reader:
                    if not record:
                        continue
                    record = record[:width] + [""] * (width - len(record))
                    rows.append(dict(zip(header, record)))
                return rows
        except UnicodeDecodeError:
            continue
    raise CheckError("CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。")


def validate_row(row, row_index, images_dir):
    for column in REQUIRED_VALUE_COLUMNS:
        if not row.get(column, "").strip():
            raise CheckError(f"必須列が空です: row={row_index} col={column}")
    image_path = os.path.join(images_dir, row["filename"].strip())
    if not os.path.exists(image_path):
        raise CheckError(f"画像ファイルが見つかりません: row={row_index} file={image_path}")
    if len(row["title"].strip()) > 50:
        raise CheckError(f"タイトルが50文字を超えています: row={row_index}")
    tags = [t.strip() for t in row["tags"].split(",") if t.strip()]
    if not tags:
        raise CheckError(f"タグが空です: row={row_index}")
    if len(tags) > 50:
        raise CheckError(f"タグが50個を超えています: row={row_index}")
    if len(row.get("comment", "").strip()) > 250:
        raise CheckError(f"コメントが250文字を超えています: row={row_index}")
    if row["min_size"].strip().upper() not in MIN_SIZE_MAP:
        raise CheckError(f"min_size不正: row={row_index}")
    for column in ("exclusive", "subscription", "ai_generated"):
        if row[column].strip().upper() not in ("ON", "OFF"):
            raise CheckError(f"{column}不正: row={row_index}")


def collect_csv_check_errors(csv_path, images_dir, state_path, runtime_dir, sleep_value):
    errors = []
    csv_file = make_path(csv_path)
    images = make_path(images_dir)
    images_ok = images is not None and os.path.isdir(images)
    csv_ok = csv_file is not None and os.path.exists(csv_file)
    if not images_ok:
        errors.append("画像フォルダが存在しません。")
    if not csv_ok:
        errors.append("CSVファイルが存在しません。")
    state = make_path(state_path)
    if state is None:
        errors.append("ログイン情報保存先フォルダを指定してください。")
    elif not os.path.isfile(os.path.join(state, "state.json")):
        errors.append("ログイン情報ファイルが見つかりません: " + os.path.join(state, "state.json"))
    if not runtime_dir.strip():
        errors.append("runtimeディレクトリを指定してください。")
    if not 3 <= sleep_value <= 10:
        errors.append("操作間の待機時間は3〜10秒で指定してください。")
    if not csv_ok:
        return errors
    try:
        rows = read_csv_rows(csv_file)
    except CheckError as error:
        errors.append(str(error))
        return errors
    if not images_ok:
        return errors
    for index, row in enumerate(rows, start=2):
        try:
            validate_row(row, index, images)
        except CheckError as error:
            errors.append(str(error))
    return errors


def main():
    folder = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    args = dict(csv_path=os.path.join(folder, "in.csv"), images_dir=os.path.join(folder, "images"),
                state_path=os.path.join(folder, "state"), runtime_dir=os.path.join(folder, "runtime"), sleep_value=3)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        errors = collect_csv_check_errors(**args)
        times.append(time.perf_counter() - start)
        if errors:
            sys.exit("unexpected problems: %r" % errors[:3])
    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"peer_median_ms={statistics.median(times) * 1000:.1f} peer_peak_rss_mb={peak_kb / 1024:.1f}")


if __name__ == "__main__":
    main()
