"""The Windows compile check of scripts/windows-syntax-check (see there)."""

import argparse
import concurrent.futures
import json
import pathlib
import shlex
import subprocess
import sys

COMPILER = "x86_64-w64-mingw32-g++-posix"
# As the project's own flags (cmake/CommonConfig.cmake) give them to GCC, as errors.
WARNINGS = ["-Wall", "-Wextra", "-Wpedantic", "-Wno-missing-field-initializers", "-Werror"]
# What a Windows build defines beyond the native one: Qt's Windows targets (UNICODE, and
# MinGW's secure CRT), the project's Windows definitions (morvu_common).
WINDOWS_DEFINES = ["-DUNICODE", "-D_UNICODE", "-DWIN32", "-DMINGW_HAS_SECURE_API=1", "-DNOMINMAX"]
# Kept from the native command: what says where headers are and what is defined.
KEPT_PREFIXES = ("-I", "-isystem", "-D", "-std=", "-U")


def windows_flags(command):
    """The include folders, definitions and language standard of one native compile command."""
    words = shlex.split(command)
    kept = []
    i = 0
    while i < len(words):
        word = words[i]
        if word in ("-I", "-isystem", "-D", "-U") and i + 1 < len(words):
            kept += [word, words[i + 1]]
            i += 2
            continue
        if word.startswith(KEPT_PREFIXES):
            kept.append(word)
        i += 1
    return kept


def cross_built_sources(windows_build):
    """The sources the Windows cross build compiles itself (they are checked there, linked)."""
    commands = windows_build / "compile_commands.json"
    if not commands.exists():
        return set()
    return {str(pathlib.Path(entry["file"]).resolve()) for entry in json.loads(commands.read_text())}


def check(source, flags):
    result = subprocess.run([COMPILER, "-fsyntax-only", *WARNINGS, *WINDOWS_DEFINES, *flags, source],
                            capture_output=True, text=True)
    return source, result.returncode, result.stdout + result.stderr


def failed_sources(jobs, check, workers):
    """Runs `check` on every (source, flags) of `jobs` in `workers` threads; the sources that
    failed, their output printed to standard error."""
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for source, status, output in pool.map(check, sorted(jobs.items())):
            if status != 0:
                failed.append(source)
                print(output, end="", file=sys.stderr)
    return failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--native", type=pathlib.Path, required=True)
    parser.add_argument("--windows", type=pathlib.Path, required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("only", nargs="*", type=pathlib.Path)
    args = parser.parse_args()

    commands_file = args.native / "compile_commands.json"
    if not commands_file.exists():
        sys.exit(f"{commands_file} is missing: build natively first (scripts/build)")
    roots = [(args.source / folder).resolve() for folder in ("src", "app")]
    skip = {s for s in cross_built_sources(args.windows) if any(pathlib.Path(s).is_relative_to(r) for r in roots)}
    jobs = {}
    for entry in json.loads(commands_file.read_text()):
        source = pathlib.Path(entry["file"]).resolve()
        if not any(source.is_relative_to(root) for root in roots) or str(source) in skip:
            continue
        jobs.setdefault(str(source), windows_flags(entry.get("command") or shlex.join(entry["arguments"])))
    # Every source file of the tree must have been seen: one the native build does not compile
    # would otherwise go unchecked.
    tree = {str(p.resolve()) for root in roots for p in root.rglob("*.cpp")}
    unseen = sorted(tree - set(jobs) - skip)
    if unseen:
        sys.exit("not in the native build, so not checked for Windows:\n  " + "\n  ".join(unseen))

    if args.only:
        wanted = {str(p.resolve()) for p in args.only}
        jobs = {source: flags for source, flags in jobs.items() if source in wanted}

    failed = failed_sources(jobs, lambda item: check(*item), args.jobs)
    checked = len(jobs)
    if failed:
        print(f"{len(failed)} of {checked} sources do not compile for Windows:", file=sys.stderr)
        for source in failed:
            print(f"  {source}", file=sys.stderr)
        sys.exit(1)
    print(f"{checked} sources compile for Windows ({len(skip)} more are built and tested by the cross build)")


if __name__ == "__main__":
    main()
