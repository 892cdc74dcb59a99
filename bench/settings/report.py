#!/usr/bin/env python3
"""Prints save_settings' median per save beside the CPython peer's, the verdict on the target
(<= 200 us and no slower than the peer), and the median time of loading the large file.

Usage: bench/settings/report.py BENCHMARK_JSON PEER_OUTPUT"""

import json
import sys


def main():
    runs = json.load(open(sys.argv[1]))["benchmarks"]
    ours = next(r for r in runs if r.get("aggregate_name") == "median" and r["run_name"].startswith("BM_save_settings"))
    load = next(r for r in runs if r.get("aggregate_name") == "median" and r["run_name"].startswith("BM_load_settings"))
    unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[ours["time_unit"]]
    ours_us = ours["real_time"] * unit
    peer = dict(line.strip().split("=", 1) for line in open(sys.argv[2]) if "=" in line)
    peer_us = float(peer["peer_median_us"])
    print()
    print(f"save_settings (C++)                      median {ours_us:8.2f} us per save")
    print(f"json.dump + os.replace (CPython, peer)   median {peer_us:8.2f} us per save")
    verdict = "met" if ours_us <= 200 and ours_us <= peer_us else "NOT met"
    print(f"target (<= 200 us and no slower than the peer): {verdict}")
    print(f"load_settings, 1,000,000 members ({load['file_mb']:.1f} MB)  median {load['real_time']:8.1f} {load['time_unit']}")


if __name__ == "__main__":
    main()
