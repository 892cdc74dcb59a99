#!/usr/bin/env python3
"""Reads the close tests' "exit after closing during <task>: <ms> ms" lines from standard input
and prints, per task, the median, least and most time to the program's end.

Usage: ... | bench/close/summary.py"""

import re
import statistics
import sys


def main():
    times = {}
    for line in sys.stdin:
        m = re.match(r"exit after closing during (.*): (\d+) ms", line)
        if m:
            times.setdefault(m.group(1), []).append(int(m.group(2)))
    for task, ms in times.items():
        print(f"{task}: median {statistics.median(ms):.0f} ms (least {min(ms)}, most {max(ms)}, {len(ms)} runs)")


if __name__ == "__main__":
    main()
