#!/usr/bin/env python3
"""Checks the Debian package of a cross build: its architecture is the
target's, it names a maintainer and a homepage, lintian finds no error in it,
it holds no page (the page is the package kestrix-web, of no architecture),
its programs are the target's ELF files, and each, unpacked, runs under the
emulator: the tools print their version, and the window program, which takes
no options, its usage line.

usage: check_package.py --deb FILE --architecture arm64 --machine "ARM aarch64" --version 1.0.0 --emulator "qemu-aarch64 -L /"
"""
import argparse
import re
import os
import shlex
import subprocess
import sys
import tempfile

TOOLS = ["kestrix-bench", "kestrix-frame", "kestrix-convert"]


def main():
    parser = argparse.ArgumentParser(description="Checks the Debian package of a cross build.")
    parser.add_argument("--deb", required=True)
    parser.add_argument("--architecture", required=True, help="the Debian architecture, such as arm64")
    parser.add_argument("--machine", required=True, help="what file(1) says of the target's programs")
    parser.add_argument("--version", required=True)
    parser.add_argument("--emulator", required=True)
    args = parser.parse_args()
    failures = []

    def check(ok, what):
        print(("ok      " if ok else "FAILED  ") + what)
        if not ok:
            failures.append(what)

    def field(name):
        return subprocess.run(["dpkg-deb", "-f", args.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    check(field("Architecture") == args.architecture, f"Architecture: {field('Architecture')}")
    check(re.fullmatch(r"[^<>]+ <[^<>@\s]+@[^<>@\s]+\.[^<>@\s]+>", field("Maintainer")) is not None,
          f"Maintainer: {field('Maintainer')}")
    check(re.fullmatch(r"https?://[^\s/]+/\S*", field("Homepage")) is not None, f"Homepage: {field('Homepage')}")
    contents = subprocess.run(["dpkg-deb", "-c", args.deb], capture_output=True, text=True, check=True).stdout
    check("/share/kestrix/web" not in contents, "no page in the package")
    lintian = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", args.deb],
                             capture_output=True, text=True, timeout=600)
    check(lintian.returncode == 0, "lintian finds no error" + ("" if lintian.returncode == 0 else ":\n" + lintian.stdout))
    with tempfile.TemporaryDirectory(prefix="kestrix-deb-") as root:
        subprocess.run(["dpkg-deb", "-x", args.deb, root], check=True, timeout=60)
        for program in ["kestrix"] + TOOLS:
            path = os.path.join(root, "usr/bin", program)
            kind = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
            check(args.machine in kind, f"{program} is an {args.machine} program")
            word = ["--version"] if program in TOOLS else []
            done = subprocess.run(shlex.split(args.emulator) + [path] + word, capture_output=True, text=True,
                                  timeout=120)
            first = (done.stdout or done.stderr).strip().splitlines()[0] if done.stdout or done.stderr else ""
            if word:
                check(done.returncode == 0 and first == f"{program} {args.version}", f"{program} --version: {first}")
            else:
                check(first.startswith(f"Usage: {path} "), f"{program}: {first}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
