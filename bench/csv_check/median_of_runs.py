#!/usr/bin/env python3
"""Reads Google Benchmark's JSON output of repeated runs of one benchmark from standard input
and prints "<median real time in ms> <highest peak RSS in MB>".

Usage: csv_check_bench --benchmark_repetitions=N --benchmark_format=json ... | median_of_runs.py"""

import json
import sys


def main():
    runs = json.load(sys.stdin)["benchmarks"]
    median = next(r for r in runs if r.get("aggregate_name") == "median")
    print("%.1f %.1f" % (median["real_time"], max(r.get("peak_rss_mb", 0) for r in runs)))


if __name__ == "__main__":
    main()
