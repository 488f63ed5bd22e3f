#!/usr/bin/env python3
"""System calls per connection of the sample host: runs it under
`strace -c -f` while smtp_load makes connections of one kind, then prints
the host's calls per connection, the total and the ten most frequent.

    python3 bench/host/syscalls.py --bin build/posix-release/bin \
        --mode resume --tls 1.2 --resume id

Each connection: TCP connect, TLS handshake (resumed for --mode resume),
the greeting, QUIT, its 221 and close_notify (see bench/README.md).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "compare"))
import compare  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.path.join(compare.ROOT, "build", "posix-release", "bin"))
    parser.add_argument("--mode", default="resume")
    parser.add_argument("--tls", default="1.2")
    parser.add_argument("--resume", default="id", help="id or ticket")
    parser.add_argument("--threads", default="4")
    parser.add_argument("--seconds", default="3")
    parser.add_argument("--bytes", default="", help="message size, for --mode data")
    parser.add_argument("--server-cores", default="0-3")
    parser.add_argument("--client-cores", default="6-9")
    options = parser.parse_args()
    options.bin = os.path.abspath(options.bin)

    work = tempfile.mkdtemp(prefix="seclayer-syscalls-",
                            dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    files = compare.Files(work, options.bin)
    host = compare.Ours(files, options.bin, compare.parse_cores(options.server_cores),
                        compare.parse_cores(options.client_cores))
    summary = os.path.join(work, "strace.txt")
    command = host.command
    host.command = lambda: ["strace", "-c", "-f", "-o", summary] + command() + [
        "--stop-on-stdin-close"]
    host.start()
    args = ["--tls", options.tls, "--threads", options.threads]
    if options.mode == "resume":
        args += ["--resume", options.resume, "--sessions", "64"]
    if options.bytes:
        args += ["--bytes", options.bytes]
    # The resumed connections are counted apart from the first full ones.
    figures = compare.run_client(options.bin, host.helper_cores, host, options.mode, args,
                                 float(options.seconds))
    # End of input stops the host as usual; strace then writes its table.
    host.process.stdin.close()
    host.process.wait(timeout=60)
    with open(summary) as text:
        report = text.read()
    shutil.rmtree(work, ignore_errors=True)
    total = 0
    rows = []
    for line in report.splitlines():
        fields = line.split()
        # % time, seconds, usecs/call, calls, [errors], name
        if len(fields) >= 5 and re.match(r"^[\d.]+$", fields[0]) and fields[-1] != "total":
            calls = int(fields[3])
            rows.append((calls, fields[-1]))
            total += calls
    connections = figures["connections"]
    print("connections=%d resumed=%d calls=%d per_connection=%.1f" % (
        connections, figures.get("resumed", 0), total, total / max(connections, 1)))
    for calls, name in sorted(rows, reverse=True)[:12]:
        print("  %-16s %6.2f" % (name, calls / max(connections, 1)))


if __name__ == "__main__":
    main()
