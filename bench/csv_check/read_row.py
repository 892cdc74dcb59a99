#!/usr/bin/env python3
"""Reads Google Benchmark's JSON output of one run of BM_ReadCsvRows from standard input and
prints its line of bench/csv_check/memory's table: the file's size, the time and the peak RSS.

Usage: csv_check_bench --benchmark_format=json ... | read_row.py NAME CSV_FILE"""

import json
import os
import sys


def main():
    name, csv_file = sys.argv[1], sys.argv[2]
    run = json.load(sys.stdin)["benchmarks"][0]
    size = os.path.getsize(csv_file) / (1 << 20)
    print("%-44s %10.0f %10.0f %14.0f" % ("_read_csv_rows, " + name, size, run["real_time"], run["peak_rss_mb"]))


if __name__ == "__main__":
    main()
