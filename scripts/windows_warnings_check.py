"""The warnings check of scripts/windows-warnings-check (see there)."""

import argparse
import json
import pathlib
import re
import shlex
import subprocess
import sys

# One reading of a compile command's flags, and one parallel run, for both checks.
from windows_syntax_check import failed_sources, windows_flags

CLANG = "clang++"
MINGW_GXX = "x86_64-w64-mingw32-g++-posix"
TARGET = "x86_64-w64-mingw32"
# What MSVC's /W4 refuses and GCC does not report: a parameter or local that hides a member
# (C4458), a private field left unused by a branch, and narrowing conversions (C4244, C4267).
# Sign conversions stay out: MSVC's /W4 does not report them either.
WARNINGS = [
    "-Wall", "-Wextra", "-Wpedantic", "-Wno-missing-field-initializers",
    "-Wshadow-field", "-Wshadow-field-in-constructor", "-Wunused-private-field",
    "-Wconversion", "-Wno-sign-conversion",
    "-Werror",
]
# Clang leaves out a constructor's parameter that hides a member when the parameter only
# initialises (MSVC's C4458 does not): GCC's -Wshadow reports it, and the locals that hide
# locals or parameters (C4456, C4457) too.
GCC_WARNINGS = ["-Wall", "-Wextra", "-Wpedantic", "-Wno-missing-field-initializers", "-Wshadow", "-Werror"]
# The C runtime functions MSVC refuses as deprecated (C4996), marked so for clang.
DEPRECATIONS = pathlib.Path(__file__).resolve().parent / "msvc_deprecations.h"
# What a Windows build defines beyond a native one (as scripts/windows_syntax_check.py).
WINDOWS_DEFINES = ["-DUNICODE", "-D_UNICODE", "-DWIN32", "-DMINGW_HAS_SECURE_API=1", "-DNOMINMAX"]
# Where the sources of the project lie; tests/windows and tests/playwright/windows are the
# Windows-only test sources of the cross build.
ROOTS = ("src", "app", "tests/windows", "tests/playwright/windows")


def mingw_include_dirs():
    """The MinGW-w64 compiler's own header search list: its libstdc++ (the posix thread
    model) and the Windows headers. Clang for this target does not find the former itself."""
    result = subprocess.run([MINGW_GXX, "-E", "-x", "c++", "-", "-v"], input="", capture_output=True, text=True,
                            check=True)
    listing = re.search(r"#include <\.\.\.> search starts here:\n(.*?)End of search list", result.stderr, re.S)
    if not listing:
        sys.exit(f"{MINGW_GXX} did not list its include folders")
    folders = [pathlib.Path(line.strip()).resolve() for line in listing.group(1).splitlines() if line.strip()]
    # GCC's own built-in headers (intrinsics, stddef.h) are GCC's; clang brings its own.
    return [f for f in folders if "c++" in f.parts or "gcc" not in f.parts]


def commands_of(build):
    """source -> flags of a build folder's compile_commands.json (empty when there is none)."""
    commands = build / "compile_commands.json"
    if not commands.exists():
        return {}
    found = {}
    for entry in json.loads(commands.read_text()):
        found.setdefault(str(pathlib.Path(entry["file"]).resolve()),
                         windows_flags(entry.get("command") or shlex.join(entry["arguments"])))
    return found


def check(source, flags, system_flags):
    """Both compilers over one source: its status (0 when both pass) and their reports."""
    commands = [
        [CLANG, f"--target={TARGET}", "-fsyntax-only", *system_flags, *WARNINGS, *WINDOWS_DEFINES,
         "-include", str(DEPRECATIONS), *flags, source],
        [MINGW_GXX, "-fsyntax-only", *GCC_WARNINGS, *WINDOWS_DEFINES, *flags, source],
    ]
    status, output = 0, ""
    for command in commands:
        result = subprocess.run(command, capture_output=True, text=True)
        status = status or result.returncode
        output += result.stdout + result.stderr
    return source, status, output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--native", type=pathlib.Path, required=True)
    parser.add_argument("--windows", type=pathlib.Path, required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("only", nargs="*", type=pathlib.Path)
    args = parser.parse_args()

    native = commands_of(args.native)
    windows = commands_of(args.windows)
    if not native:
        sys.exit(f"{args.native / 'compile_commands.json'} is missing: build natively first (scripts/build)")
    if not windows:
        sys.exit(f"{args.windows / 'compile_commands.json'} is missing: build for Windows first (scripts/windows-test)")
    roots = [(args.source / folder).resolve() for folder in ROOTS]
    # The Windows build's own command where there is one (the Qt-free libraries and their
    # Windows tests), else the native one with Debian's Qt headers (Qt for Windows is not at
    # hand for every checkout).
    jobs = {source: flags for source, flags in {**native, **windows}.items()
            if any(pathlib.Path(source).is_relative_to(root) for root in roots)}
    tree = {str(p.resolve()) for root in roots for p in root.rglob("*.cpp")}
    unseen = sorted(tree - set(jobs))
    if unseen:
        sys.exit("in neither build, so not checked:\n  " + "\n  ".join(unseen))
    if args.only:
        wanted = {str(p.resolve()) for p in args.only}
        jobs = {source: flags for source, flags in jobs.items() if source in wanted}

    system_flags = ["-nostdinc++", "-nostdlibinc"]
    for folder in mingw_include_dirs():
        system_flags += ["-isystem", str(folder)]
    failed = failed_sources(jobs, lambda item: check(item[0], item[1], system_flags), args.jobs)
    if failed:
        print(f"{len(failed)} of {len(jobs)} sources fail the warnings check for Windows:", file=sys.stderr)
        for source in failed:
            print(f"  {source}", file=sys.stderr)
        sys.exit(1)
    print(f"{len(jobs)} sources pass the warnings check for Windows")


if __name__ == "__main__":
    main()
