#!/usr/bin/env python3
"""Prints the pre-run check's time against its floor and the peer's against it, with targets.

Usage: bench/csv_check/ratios.py CHECK_MS FLOOR_MS PEER_MS"""

import sys


def main():
    check, floor, peer = (float(value) for value in sys.argv[1:4])
    print("check / floor = %.2fx (target <= 2x); peer / check = %.2fx (target >= 3x)" % (check / floor, peer / check))


if __name__ == "__main__":
    main()
