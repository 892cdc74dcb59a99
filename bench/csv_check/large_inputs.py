#!/usr/bin/env python3
"""Writes the inputs of bench/csv_check/memory into a folder: blank_lines.csv (the header, then
200 MB of blank lines) and one_cell.csv (one row whose quoted cell holds 100 MB of text and
line breaks).

Usage: bench/csv_check/large_inputs.py FOLDER"""

import os
import sys

from generate import HEADER

MB = 1 << 20


def main():
    folder = sys.argv[1]
    header = HEADER.encode()
    with open(os.path.join(folder, "blank_lines.csv"), "wb") as out:
        out.write(header)
        out.write(b"\n" * (200 * MB))
    line = b"a line of text in one quoted cell\n"
    with open(os.path.join(folder, "one_cell.csv"), "wb") as out:
        out.write(header + b'"')
        out.write(line * (100 * MB // len(line)))
        out.write(b'",t,tag,,S,ON,OFF,OFF\r\n')


if __name__ == "__main__":
    main()
