#!/usr/bin/env python3
"""Benchmarks of the sample host, run by hand (see bench/README.md):

  memory   the host's resident memory while ten clients send a 10 MB
           message each at the same time over implicit TLS (peak VmHWM
           minus the resident memory before), and after they are done;
  greeting the time from the TCP connection to the whole greeting line, on
           the implicit-TLS port (handshake included) and on the plain port.

  bench/host/host_bench.py --bin build/bench-release/bin [--rounds N] [--win32]

--bin names a build's bin directory (sample_host, the module, strings.txt);
a Release build gives the figures worth writing down. --win32 runs the Win32
build's host under Wine (WINEPREFIX as the tests set it up).
"""
import argparse
import os
import socket
import ssl
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--clients", type=int, default=10)
    parser.add_argument("--size", type=int, default=10_000_000)
    parser.add_argument("--win32", action="store_true")
    args = parser.parse_args()
    os.environ["SECLAYER_BIN"] = os.path.abspath(args.bin)
    os.environ["SECLAYER_PLATFORM"] = "win32" if args.win32 else "posix"
    sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "peers"))
    from peer_support import HostDirectory, RunningHost  # noqa: E402

    directory = HostDirectory()
    host = RunningHost(directory)
    try:
        memory(host, args.clients, args.size)
        greeting(host, args.rounds)
    finally:
        host.stop()
        directory.remove()


def context():
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    tls.check_hostname = False
    tls.verify_mode = ssl.CERT_NONE
    return tls


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def memory(host, clients, size):
    from peer_support import smtp_client  # on the path once main() has run
    pid = host.process.pid
    line = "x" * 76 + "\r\n"
    body = line * (size // len(line))
    # Warm up: one small message through the same path.
    with smtp_client(host.implicit_port, context()) as client:
        client.sendmail("a@example.test", ["b@example.test"], "Subject: warm\r\n\r\nx\r\n")
    before = status_kb(pid, "VmRSS")
    errors = []

    def send(number):
        try:
            with smtp_client(host.implicit_port, context(), timeout=300) as client:
                client.sendmail("a@example.test", ["b@example.test"],
                                "Subject: big %d\r\n\r\n%s" % (number, body))
        except Exception as error:  # counted below
            errors.append(error)

    threads = [threading.Thread(target=send, args=(n,)) for n in range(clients)]
    started = time.monotonic()
    for each in threads:
        each.start()
    for each in threads:
        each.join()
    took = time.monotonic() - started
    peak = status_kb(pid, "VmHWM")
    after = status_kb(pid, "VmRSS")
    print("memory: %d clients x %d bytes over implicit TLS in %.1f s, %d failed"
          % (clients, len(body), took, len(errors)))
    print("  resident before %d kB, peak %d kB (+%d kB, %.1f MB per message), after %d kB"
          % (before, peak, peak - before, (peak - before) / 1024 / clients, after))


def greeting_time(port, tls):
    started = time.perf_counter()
    sock = socket.create_connection(("127.0.0.1", port))
    if tls:
        sock = context().wrap_socket(sock)
    data = b""
    while not data.endswith(b"\r\n"):
        chunk = sock.recv(1024)
        if not chunk:
            break
        data += chunk
    took = time.perf_counter() - started
    sock.sendall(b"QUIT\r\n")
    sock.recv(1024)
    sock.close()
    return took


def greeting(host, rounds):
    for name, port, tls in (("implicit TLS", host.implicit_port, True),
                            ("plain", host.plain_port, False)):
        times = sorted(greeting_time(port, tls) * 1000 for _ in range(rounds))
        print("greeting, %s: median %.2f ms, 10th %.2f ms, 90th %.2f ms over %d connections"
              % (name, statistics.median(times), times[len(times) // 10],
                 times[len(times) * 9 // 10], rounds))


if __name__ == "__main__":
    main()
