#!/usr/bin/env python3
"""Side-by-side comparison on loopback: the sample host with the module,
stunnel in front of a plain SMTP backend, and openssl s_server, all with the
same key, certificate, cipher string, security level and cache size, the
servers pinned to their own cores and the load client (smtp_load) on others.

Several rounds; in each round every part runs one short slice per target in
shuffled order, and the ratios are taken within the round. Printed at the
end: the median and range of each ratio over the rounds, a flag where the
range is over 25 % of the median, and the machine's figures (cores, load,
`openssl speed rsa2048` at the start and the end). See bench/README.md.

--smoke runs every part once for about a second with tiny counts and fails
only when a part cannot complete a single connection.
"""
import argparse
import datetime
import json
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "store"))
from scramble_vectors import scramble  # noqa: E402

HOST_NAME = "mail.example.test"
PASS_PHRASE = "bench pass phrase"
CIPHERS = "ALL:ADH"  # the module's cipher list
SECURITY_LEVEL = 1   # the module's security level
CACHE_SIZE = 128     # the module's session cache
SPREAD_FLAG = 0.25
OTHERS = ("stunnel", "stunnel_store", "s_server")
CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024


def log(text):
    print(text, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_port(port, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def rss_kb(pid):
    with open("/proc/%d/statm" % pid) as statm:
        return int(statm.read().split()[1]) * PAGE_KB


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def cores_text(cores):
    return ",".join(str(c) for c in cores)


def signing_rate(core):
    """RSA-2048 signatures per second on one core."""
    out = subprocess.run(["taskset", "-c", str(core), "openssl", "speed", "-seconds", "3",
                          "rsa2048"], capture_output=True, text=True).stdout
    match = re.search(r"^rsa 2048 bits\s+\S+\s+\S+\s+([\d.]+)", out, re.M)
    return float(match.group(1)) if match else 0.0


class Files:
    """The key pair (made once), the sample host's directory with its store,
    and the plain key copy that stunnel and s_server read."""

    def __init__(self, work, bin_dir):
        self.work = work
        store = os.path.join(work, "host", "SSL")
        os.makedirs(store)
        self.host_dir = os.path.join(work, "host")
        self.key = os.path.join(store, "SERVER.KEY")
        self.crt = os.path.join(store, "SERVER.CRT")
        subprocess.run(["openssl", "genrsa", "-traditional", "-des3", "-passout",
                        "pass:" + PASS_PHRASE, "-out", self.key, "2048"],
                       check=True, capture_output=True)
        subprocess.run(["openssl", "req", "-new", "-x509", "-key", self.key, "-passin",
                        "pass:" + PASS_PHRASE, "-days", "3650", "-sha256", "-subj",
                        "/CN=" + HOST_NAME, "-out", self.crt], check=True, capture_output=True)
        with open(os.path.join(store, "SSL.INI"), "w", newline="") as profile:
            data = scramble(HOST_NAME.encode(), PASS_PHRASE.encode()).decode("ascii")
            profile.write("[SSL]\r\nHostName=%s\r\nProfileData=%s\r\n" % (HOST_NAME, data))
        for name in ("libseclayer.so", "strings.txt"):
            shutil.copy(os.path.join(bin_dir, name), self.host_dir)
        self.mailbox = os.path.join(self.host_dir, "mailbox.mbox")
        self.plain_key = os.path.join(work, "plain.key")
        subprocess.run(["openssl", "rsa", "-in", self.key, "-passin", "pass:" + PASS_PHRASE,
                        "-out", self.plain_key], check=True, capture_output=True)


class Target:
    """One server process (plus stunnel's backend), pinned to cores."""

    name = ""
    smtp = True

    def __init__(self, files, bin_dir, cores, helper_cores):
        self.files, self.bin_dir, self.cores, self.helper_cores = files, bin_dir, cores, helper_cores
        self.port = free_port()
        self.process = None
        self.helper = None

    def command(self):
        raise NotImplementedError

    def prepare(self):
        pass

    def start(self):
        self.port = free_port()
        self.prepare()
        output = os.path.join(self.files.work, self.name + ".out")
        with open(output, "w") as out:
            self.process = subprocess.Popen(
                ["taskset", "-c", cores_text(self.cores)] + self.command(), stdin=subprocess.PIPE,
                stdout=out, stderr=subprocess.STDOUT, cwd=self.files.work)
        try:
            wait_port(self.port)
        except RuntimeError:
            with open(output) as out:
                log("%s did not start:\n%s" % (self.name, out.read()[-2000:]))
            raise

    # Whether the helper (stunnel's backend) does work that a user of the
    # target needs done, so that its CPU counts with the server's.
    helper_counted = False

    def cpu(self):
        pids = [self.process.pid] + ([self.helper.pid] if self.helper_counted else [])
        return sum(cpu_seconds(pid) for pid in pids)

    def mailboxes(self):
        return []

    def pin(self, cores):
        """Moves every thread of the server (and of a counted helper) to cores."""
        for process in [self.process] + ([self.helper] if self.helper_counted else []):
            # taskset -a fails when a thread ends while it goes through them.
            for attempt in range(5):
                done = subprocess.run(["taskset", "-a", "-p", "-c", cores_text(cores),
                                       str(process.pid)], capture_output=True)
                if done.returncode == 0:
                    break
            else:
                raise RuntimeError("cannot pin %s: %s" % (self.name, done.stderr))

    def stop(self):
        for process in (self.process, self.helper):
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Ours(Target):
    name = "ours"

    def command(self):
        return [os.path.join(self.bin_dir, "sample_host"), "--dir", self.files.host_dir,
                "--plain-port", str(free_port()), "--implicit-port", str(self.port),
                "--name", HOST_NAME, "--max-message-bytes", str(1 << 30),
                "--max-connections", "5000"]

    def mailboxes(self):
        return [self.files.mailbox]


class Stunnel(Target):
    """stunnel in front of smtp_load's sink, which drops the message: the
    cost of TLS alone. The sink runs on the client's cores, uncounted."""
    name = "stunnel"

    def backend(self, port):
        return subprocess.Popen(
            ["taskset", "-c", cores_text(self.helper_cores),
             os.path.join(self.bin_dir, "smtp_load"), "sink", "--port", str(port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def prepare(self):
        backend_port = free_port()
        self.helper = self.backend(backend_port)
        wait_port(backend_port)
        conf = os.path.join(self.files.work, self.name + ".conf")
        with open(conf, "w") as out:
            out.write("foreground = yes\npid =\ndebug = 3\nsyslog = no\n"
                      "output = /dev/null\n\n[smtps]\n"
                      "accept = 127.0.0.1:%d\nconnect = 127.0.0.1:%d\n"
                      "cert = %s\nkey = %s\nciphers = %s\nsecurityLevel = %d\n"
                      "sessionCacheSize = %d\nsocket = l:TCP_NODELAY=1\n"
                      "socket = r:TCP_NODELAY=1\n"
                      % (self.port, backend_port, self.files.crt, self.files.plain_key, CIPHERS,
                         SECURITY_LEVEL, CACHE_SIZE))
        self.conf = conf

    def command(self):
        return [shutil.which("stunnel4") or "stunnel", self.conf]


class StunnelStore(Stunnel):
    """stunnel in front of a backend that does the host's work: the sample
    host itself on its plain port, storing each message durably in its own
    mailbox. It runs on the server's cores and its CPU counts with
    stunnel's: that is what a user would run instead of the host."""
    name = "stunnel_store"
    helper_counted = True

    def backend(self, port):
        directory = os.path.join(self.files.work, "backend")
        os.makedirs(directory, exist_ok=True)
        for name in ("libseclayer.so", "strings.txt"):
            shutil.copy(os.path.join(self.files.host_dir, name), directory)
        self.mailbox = os.path.join(directory, "mailbox.mbox")
        return subprocess.Popen(
            ["taskset", "-c", cores_text(self.cores), os.path.join(self.bin_dir, "sample_host"),
             "--dir", directory, "--plain-port", str(port), "--implicit-port", str(free_port()),
             "--name", HOST_NAME, "--max-message-bytes", str(1 << 30),
             "--max-connections", "5000"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def mailboxes(self):
        return [self.mailbox]


class SServer(Target):
    name = "s_server"
    smtp = False

    def command(self):
        # It sizes its session cache to 128 itself; there is no option.
        return ["openssl", "s_server", "-quiet", "-accept", "127.0.0.1:%d" % self.port,
                "-cert", self.files.crt, "-key", self.files.plain_key,
                "-cipher", "%s:@SECLEVEL=%d" % (CIPHERS, SECURITY_LEVEL)]


def run_client(bin_dir, client_cores, target, mode, args, seconds):
    command = ["taskset", "-c", cores_text(client_cores), os.path.join(bin_dir, "smtp_load"),
               mode, "--port", str(target.port), "--seconds", str(seconds)] + args
    if not target.smtp:
        command.append("--bare")
    before = target.cpu()
    started = time.time()
    out = subprocess.run(command, capture_output=True, text=True, timeout=seconds * 10 + 120)
    wall = time.time() - started
    cpu = target.cpu() - before
    figures = dict(pair.split("=") for pair in out.stdout.split())
    figures = {k: float(v) for k, v in figures.items()}
    figures["server_cpu"] = cpu
    figures["wall"] = wall
    return figures


def idle_memory(bin_dir, client_cores, target, count):
    """Server memory per connection held open after its greeting, in a
    fresh server: memory that earlier connections freed would otherwise
    hide part of the cost."""
    target.stop()
    target.start()
    # One connection first, so that the first connection's one-off costs
    # (thread stacks, OpenSSL tables) are in the baseline.
    run_client(bin_dir, client_cores, target, "full", ["--threads", "1"], 0.2)
    time.sleep(0.3)
    before = rss_kb(target.process.pid)
    helper_before = rss_kb(target.helper.pid) if target.helper else 0
    client = subprocess.Popen(
        ["taskset", "-c", cores_text(client_cores), os.path.join(bin_dir, "smtp_load"), "idle",
         "--port", str(target.port), "--count", str(count)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = client.stdout.readline()
    figures = dict(pair.split("=") for pair in line.split())
    time.sleep(0.5)
    after = rss_kb(target.process.pid)
    helper_after = rss_kb(target.helper.pid) if target.helper else 0
    client.stdin.close()
    client.wait(timeout=120)
    opened = int(figures.get("open", 0))
    return {"open": opened, "connections": opened,
            "kb_per_connection": (after - before) / max(opened, 1),
            "backend_kb_per_connection": (helper_after - helper_before) / max(opened, 1)}


def parts_table(smoke, sessions, thread_counts):
    """(part name, client mode, client arguments, figure). The handshake
    parts run once per client thread count; beyond the first, the count is
    in the name (full_tls13_t64)."""
    parts = []
    for number, count in enumerate(thread_counts):
        threads = "4" if smoke else str(count)
        suffix = "" if number == 0 else "_t%d" % count
        parts += [
            ("full_tls13" + suffix, "full", ["--tls", "1.3", "--threads", threads], "cpu"),
            ("full_tls12" + suffix, "full", ["--tls", "1.2", "--threads", threads], "cpu"),
        ]
        for kind, tls, resume in (("id_tls12", "1.2", "id"), ("ticket_tls12", "1.2", "ticket"),
                                  ("ticket_tls13", "1.3", "ticket")):
            for k in sessions if number == 0 else [min(sessions, key=lambda k: abs(k - 128))]:
                parts.append(("resume_%s_k%d%s" % (kind, k, suffix), "resume",
                              ["--tls", tls, "--resume", resume, "--sessions", str(k),
                               "--threads", threads], "cpu"))
    parts.append(("data", "data", ["--tls", "1.3", "--threads", "4", "--bytes",
                                   str((1 << 20) if smoke else (8 << 20))], "bytes"))
    parts.append(("latency", "latency", ["--tls", "1.3", "--threads", "1"], "latency"))
    return parts


def ratio_summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    median = statistics.median(values)
    low, high = min(values), max(values)
    spread = (high - low) / median if median else 0.0
    return {"median": median, "low": low, "high": high, "flag": spread > SPREAD_FLAG,
            "values": values}


def rate(figures, kind):
    if kind == "cpu":
        return figures["connections"] / figures["server_cpu"] if figures["server_cpu"] else None
    if kind == "bytes":
        return figures["bytes"] / figures["server_cpu"] if figures["server_cpu"] else None
    if kind == "wall":
        return figures["connections"] / figures["seconds"]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "posix-release", "bin"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--slice", type=float, default=10.0, help="seconds per target and part")
    parser.add_argument("--server-cores", default="", help="default: the first four")
    parser.add_argument("--client-cores", default="")
    parser.add_argument("--sessions", default="64,128,256,1024")
    parser.add_argument("--idle", default="200,1000")
    parser.add_argument("--threads", default="24,64",
                        help="client threads of the handshake and scaling parts")
    parser.add_argument("--only", default="", help="comma-separated part names or prefixes")
    parser.add_argument("--json", default="", help="write every figure to this file")
    parser.add_argument("--work-dir", default="",
                        help="where the host directories go (default /dev/shm, where a sync "
                             "costs no disk time)")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    options.bin = os.path.abspath(options.bin)

    if options.smoke:
        options.rounds, options.slice = 1, 1.0
        options.sessions, options.idle = "4", "5"
    for tool in ("taskset", "openssl"):
        if not shutil.which(tool):
            sys.exit("compare.py: %s is missing" % tool)
    if not shutil.which("stunnel4") and not shutil.which("stunnel"):
        log("stunnel4 is missing; installing it")
        subprocess.run(["apt-get", "install", "-y", "-qq", "stunnel4"], check=True)

    ncpu = os.cpu_count()
    usable = sorted(os.sched_getaffinity(0))
    if options.server_cores:
        server_cores = parse_cores(options.server_cores)
    else:
        # Four cores for the servers where the client keeps at least as many.
        server_cores = usable[:4] if len(usable) >= 8 else usable[:max(1, len(usable) // 2)]
    client_cores = (parse_cores(options.client_cores) if options.client_cores else
                    [c for c in usable if c not in server_cores] or server_cores)
    sessions = [int(k) for k in options.sessions.split(",")]
    idle_counts = [int(n) for n in options.idle.split(",")]
    rng = random.Random(options.seed)

    thread_counts = [int(n) for n in options.threads.split(",")]
    parts = parts_table(options.smoke, sessions, thread_counts)
    for n in idle_counts:
        parts.append(("idle_%d" % n, "idle", [str(n)], "memory"))
    for number, count in enumerate(thread_counts):
        for cores in (1, 2, 4):
            if cores <= len(server_cores):
                parts.append(("scaling_%dcore%s" % (cores, "" if number == 0 else "_t%d" % count),
                              "full", ["--tls", "1.3", "--threads",
                                       "4" if options.smoke else str(count)], "wall"))
    if options.only:
        wanted = options.only.split(",")
        parts = [p for p in parts if any(p[0].startswith(w) for w in wanted)]

    machine = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
               "nproc": ncpu, "server_cores": cores_text(server_cores),
               "client_cores": cores_text(client_cores), "load_start": load_average(),
               "openssl": subprocess.run(["openssl", "version"], capture_output=True,
                                         text=True).stdout.strip()}
    if not options.smoke:
        machine["sign_per_s_start"] = signing_rate(server_cores[0])
    log("machine: %s" % machine)

    # In memory where there is a tmpfs: the host's mailbox takes every
    # message of the data part, and a sync there costs no disk time.
    work = tempfile.mkdtemp(prefix="seclayer-compare-", dir=options.work_dir or (
        "/dev/shm" if os.path.isdir("/dev/shm") else None))
    files = Files(work, options.bin)
    targets = [Ours(files, options.bin, server_cores, client_cores),
               Stunnel(files, options.bin, server_cores, client_cores),
               StunnelStore(files, options.bin, server_cores, client_cores),
               SServer(files, options.bin, server_cores, client_cores)]
    results = []  # one dict per round: part -> target -> figures
    failures = []
    try:
        for target in targets:
            target.start()
        for round_number in range(options.rounds):
            round_results = {"load": load_average()}
            log("round %d, load %s" % (round_number + 1, round_results["load"]))
            for name, mode, args, kind in parts:
                # s_server serves one connection at a time: per CPU-second only.
                order = [t for t in targets if t.smtp or kind == "cpu"]
                rng.shuffle(order)
                round_results[name] = {}
                for target in order:
                    if name.startswith("scaling_"):
                        target.pin(server_cores[:int(name.split("_")[1][0])])
                    try:
                        if kind == "memory":
                            figures = idle_memory(options.bin, client_cores, target, int(args[0]))
                        else:
                            figures = run_client(options.bin, client_cores, target, mode, args,
                                                 options.slice)
                    finally:
                        if name.startswith("scaling_"):
                            target.pin(server_cores)
                    for mailbox in target.mailboxes():
                        if kind == "bytes" and os.path.exists(mailbox):
                            os.remove(mailbox)  # gigabytes, in memory
                    round_results[name][target.name] = figures
                    if figures.get("connections", 0) < 1:
                        failures.append("%s on %s: no connection completed" % (name, target.name))
                    log("  %-26s %-8s %s" % (name, target.name, short(figures)))
            results.append(round_results)
    finally:
        for target in targets:
            target.stop()
        shutil.rmtree(work, ignore_errors=True)

    if not options.smoke:
        machine["sign_per_s_end"] = signing_rate(server_cores[0])
    machine["load_end"] = load_average()
    summary = summarise(parts, results, machine)
    print_summary(summary, machine, options)
    if options.json:
        with open(options.json, "w") as out:
            json.dump({"machine": machine, "rounds": results, "summary": summary}, out, indent=1)
    if failures:
        for failure in failures:
            log("FAILED: " + failure)
        sys.exit(1)


def parse_cores(text):
    cores = []
    for piece in text.split(","):
        if "-" in piece:
            low, high = piece.split("-")
            cores.extend(range(int(low), int(high) + 1))
        elif piece:
            cores.append(int(piece))
    return cores


def short(figures):
    keys = ("connections", "resumed", "failed", "server_cpu", "bytes", "greeting_ms",
            "after_handshake_ms", "kb_per_connection", "backend_kb_per_connection")
    return " ".join("%s=%.6g" % (k, figures[k]) for k in keys if k in figures)


def summarise(parts, results, machine):
    summary = {}
    for name, _, _, kind in parts:
        rows = [r[name] for r in results if name in r]
        entry = {"kind": kind}
        if kind in ("cpu", "bytes", "wall"):
            for target in ("ours",) + OTHERS:
                rates = [rate(r[target], kind) for r in rows if target in r]
                rates = [x for x in rates if x]
                if rates:
                    entry[target] = statistics.median(rates)
            for other in OTHERS:
                ratios = [rate(r["ours"], kind) / rate(r[other], kind) for r in rows
                          if other in r and rate(r[other], kind) and rate(r["ours"], kind)]
                entry["ours/" + other] = ratio_summary(ratios)
            resumed = [r["ours"].get("resumed", 0) / max(r["ours"]["connections"], 1)
                       for r in rows]
            entry["ours_resumed_fraction"] = statistics.median(resumed)
            for target in OTHERS:
                fractions = [r[target].get("resumed", 0) / max(r[target]["connections"], 1)
                             for r in rows if target in r]
                if fractions:
                    entry[target + "_resumed_fraction"] = statistics.median(fractions)
        elif kind == "memory":
            for target in ("ours", "stunnel", "stunnel_store"):
                entry[target] = statistics.median(r[target]["kb_per_connection"] for r in rows)
                entry[target + "_backend"] = statistics.median(
                    r[target]["backend_kb_per_connection"] for r in rows)
            for other in ("stunnel", "stunnel_store"):
                entry["ours/" + other] = ratio_summary(
                    [r["ours"]["kb_per_connection"] / r[other]["kb_per_connection"]
                     for r in rows if r[other]["kb_per_connection"] > 0])
        elif kind == "latency":
            for target in ("ours", "stunnel", "stunnel_store"):
                entry[target] = {key: statistics.median(r[target][key] for r in rows)
                                 for key in ("greeting_ms", "handshake_ms", "after_handshake_ms",
                                             "after_handshake_p90_ms")}
        summary[name] = entry
    sign = machine.get("sign_per_s_start")
    if sign:
        for name in ("full_tls13", "full_tls12"):
            if name in summary:
                for target in ("ours",) + OTHERS:
                    if target in summary[name]:
                        summary[name][target + "_of_signing"] = summary[name][target] / sign
    return summary


def ratio_text(entry):
    if not entry:
        return "–"
    text = "%.2f (%.2f–%.2f)" % (entry["median"], entry["low"], entry["high"])
    return text + " **spread**" if entry["flag"] else text


def print_summary(summary, machine, options):
    print("Run %s on %d CPUs (servers on %s, client on %s), %s; load %s at the start, %s at "
          "the end; `openssl speed rsa2048`: %s sign/s at the start, %s at the end. %d rounds "
          "of %g s slices." % (machine["date"], machine["nproc"], machine["server_cores"],
                               machine["client_cores"], machine["openssl"], machine["load_start"],
                               machine["load_end"], machine.get("sign_per_s_start", "–"),
                               machine.get("sign_per_s_end", "–"), options.rounds, options.slice))
    print()
    print("| part | ours | stunnel (sink) | stunnel + storing host | s_server "
          "| ours / stunnel | ours / stunnel + host | ours / s_server |")
    print("|---|---|---|---|---|---|---|---|")
    for name, entry in summary.items():
        kind = entry["kind"]
        if kind in ("cpu", "bytes", "wall"):
            unit = {"cpu": "/CPU-s", "bytes": " MB/CPU-s", "wall": "/s"}[kind]
            scale = 1e6 if kind == "bytes" else 1

            def cell(target):
                if target not in entry:
                    return "–"
                text = "%.0f%s" % (entry[target] / scale, unit)
                if name.startswith("resume"):
                    text += " (%.0f %% resumed)" % (100 * entry.get(target + "_resumed_fraction", 0))
                if target + "_of_signing" in entry:
                    text += ", %.2f of signing" % entry[target + "_of_signing"]
                return text
            print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                name, cell("ours"), cell("stunnel"), cell("stunnel_store"), cell("s_server"),
                ratio_text(entry.get("ours/stunnel")), ratio_text(entry.get("ours/stunnel_store")),
                ratio_text(entry.get("ours/s_server"))))
        elif kind == "memory":
            print("| %s | %.1f KB/conn | %.1f KB/conn (backend %.1f) | %.1f KB/conn (backend %.1f) "
                  "| – | %s | %s | – |" % (
                      name, entry["ours"], entry["stunnel"], entry["stunnel_backend"],
                      entry["stunnel_store"], entry["stunnel_store_backend"],
                      ratio_text(entry["ours/stunnel"]), ratio_text(entry["ours/stunnel_store"])))
        elif kind == "latency":
            def lat(target):
                e = entry[target]
                return "%.2f ms (handshake %.2f, after it %.2f, p90 %.2f)" % (
                    e["greeting_ms"], e["handshake_ms"], e["after_handshake_ms"],
                    e["after_handshake_p90_ms"])
            print("| %s | %s | %s | %s | – | – | – | – |" % (
                name, lat("ours"), lat("stunnel"), lat("stunnel_store")))
    for suffix in sorted({n.split("core")[1] for n in summary if n.startswith("scaling_")}):
        scaling = [n for n in summary if n.startswith("scaling_") and n.endswith("core" + suffix)]
        if len(scaling) < 2:
            continue
        base = summary[scaling[0]]
        for name in scaling[1:]:
            e = summary[name]
            times = {t: e[t] / base[t] for t in ("ours", "stunnel", "stunnel_store")
                     if t in e and t in base}
            print("| %s / %s, wall clock | %.2f× | %.2f× | %.2f× | – | %.2f | %.2f | – |" % (
                name, scaling[0], times["ours"], times["stunnel"], times["stunnel_store"],
                times["ours"] / times["stunnel"], times["ours"] / times["stunnel_store"]))


if __name__ == "__main__":
    main()
