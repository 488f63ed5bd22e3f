"""What the peer tests share: a certificate store made with the openssl
command, the profile's scrambled pass phrase, sample host directories and
running sample hosts (natively, or under Wine in the Win32 build while the
peers run natively), and bounded waits for what they write.
"""
import atexit
import mailbox
import os
import queue
import re
import shutil
import signal
import smtplib
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

BIN = os.environ["SECLAYER_BIN"]
WIN32 = os.environ["SECLAYER_PLATFORM"] == "win32"
MODULE_FILE = "seclayer.dll" if WIN32 else "libseclayer.so"
CLIENT_NAME = "client.example.test"  # the name smtp_client() gives the host
HOST_NAME = "mail.example.test"
PASS_PHRASE = "correct horse battery"
WAIT_SECONDS = 60  # upper bound for anything a test waits for

# The lines the module and the sample host write, as the host's log and
# standard output show them.
CIPHER_LINE = "SSL:  Cipher is %s %s"
CIPHER_PREFIX = "SSL:  Cipher is "
CLOSED_BY_CLIENT = "Error accepting SSL connection, socket closed by client."
ACCEPT_FAILED = re.compile(r"^Error ([0-9A-F]+) accepting SSL connection$")
HOST_MISSING_LINE = ("SSL:  Quillpost or Lumen Relay v3.10 or later must be installed to utilize "
                     "this SSL module!")
INTERFACE_STARTED = "Sample host:  SSL interface started"
INTERFACE_NOT_STARTED = "Sample host:  SSL interface not started"
INTERFACE_STOPPED = "Sample host:  SSL interface shut down"
IMPLICIT_REFUSED = "Sample host:  implicit TLS connection refused, SSL interface not started"
HOST_STOPPING = "sample host: stopping"
HOST_STOPPED = "sample host: stopped"
PORTS_LINE = re.compile(r"^sample host: plain port (\d+), implicit TLS port (\d+)$")
# The debug lines of an accepted connection, read from the file the C++
# connection tests read as well.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                       "accept_debug_lines.txt"), encoding="utf-8") as _golden:
    ACCEPT_DEBUG_LINES = _golden.read().splitlines()


def unverified_context(version=None):
    """A TLS client context that takes whatever certificate the host shows
    (the tests' stores are self-signed), pinned to one version if given."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    if version:
        context.minimum_version = context.maximum_version = version
    return context


def scramble(key, text):
    """The profile's pass-phrase scrambling, written from its description
    (independent of the module's code): XOR with the key byte, subtract the
    nibble-swapped key byte two places on, two letters per byte."""
    key = key.encode("latin-1")
    data = text.encode("latin-1")[:499]
    if not key or not data:
        return ""
    letters = []
    for i, byte in enumerate(data):
        b = byte ^ key[i % len(key)]
        k = key[(i + 2) % len(key)]
        b = (b - (((k << 4) | (k >> 4)) & 0xFF)) & 0xFF
        letters.append(chr(ord("A") + (b >> 4)) + chr(ord("K") + (b & 15)))
    return "".join(letters)


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, timeout=WAIT_SECONDS, **kwargs)


_store_cache = {}


def make_store(directory, host_name=HOST_NAME, pass_phrase=PASS_PHRASE):
    """SSL/SERVER.KEY (2048-bit RSA, traditional PEM, DES-EDE3 under the
    pass phrase), SSL/SERVER.CRT (self-signed, for the host name and
    127.0.0.1) and SSL/SSL.INI with HostName and ProfileData. The key pair
    is made once per process and copied."""
    store = os.path.join(directory, "SSL")
    os.makedirs(store, exist_ok=True)
    cache_key = (host_name, pass_phrase)
    if cache_key not in _store_cache:
        made = tempfile.mkdtemp(prefix="store-")
        key = os.path.join(made, "SERVER.KEY")
        crt = os.path.join(made, "SERVER.CRT")
        run(["openssl", "genrsa", "-traditional", "-des3", "-passout", "pass:" + pass_phrase,
             "-out", key, "2048"])
        run(["openssl", "req", "-new", "-x509", "-key", key, "-passin", "pass:" + pass_phrase,
             "-days", "3650", "-subj", "/CN=" + host_name,
             "-addext", "subjectAltName=DNS:%s,IP:127.0.0.1" % host_name, "-out", crt])
        _store_cache[cache_key] = made
    for name in ("SERVER.KEY", "SERVER.CRT"):
        shutil.copy(os.path.join(_store_cache[cache_key], name), store)
    with open(os.path.join(store, "SSL.INI"), "w", newline="") as profile:
        profile.write("[SSL]\r\nHostName=%s\r\nProfileData=%s\r\n"
                      % (host_name, scramble(host_name, pass_phrase)))
    return store


def native_path(path):
    """A path as the sample host sees it: Wine maps drive Z: to /."""
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if WIN32 else path


def host_command(args, bin_dir=BIN):
    if WIN32:
        return ["wine", os.path.join(bin_dir, "sample_host.exe")] + args
    return [os.path.join(bin_dir, "sample_host")] + args


_bin_for_other_users = []


def bin_for_other_users():
    """BIN's programs and libraries in a folder that every user can reach,
    for the tests that run them as another user: the build tree may lie
    in a private one, such as root's home. Run them with
    LD_LIBRARY_PATH set to it, since their run path names the build tree."""
    if not _bin_for_other_users:
        path = tempfile.mkdtemp(prefix="seclayer-bin-")
        os.chmod(path, 0o755)
        for name in os.listdir(BIN):
            if name.endswith(".so") or name in ("sample_host", "hostctl_query", "strings.txt"):
                shutil.copy2(os.path.join(BIN, name), path)
        atexit.register(shutil.rmtree, path, True)
        _bin_for_other_users.append(path)
    return _bin_for_other_users[0]


def as_other_user(user, env=None):
    """Popen arguments that run a copy from bin_for_other_users() as user."""
    env = dict(os.environ if env is None else env, LD_LIBRARY_PATH=bin_for_other_users())
    return {"user": user, "env": env}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(check, what, seconds=WAIT_SECONDS):
    """Polls check() until it gives a true value (returned), at most
    seconds; fails with what otherwise. Never an assertion about speed."""
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def smtp_client(port, context=None, timeout=WAIT_SECONDS):
    """An SMTP client connected to the host's port on this machine, over
    implicit TLS if a context is given. It gives CLIENT_NAME as its own name:
    without one, smtplib looks the machine's name up before its EHLO, which
    can wait seconds for DNS where the hosts file lacks it (a fresh machine)."""
    if context is None:
        return smtplib.SMTP("127.0.0.1", port, timeout=timeout, local_hostname=CLIENT_NAME)
    return smtplib.SMTP_SSL("127.0.0.1", port, context=context, timeout=timeout,
                            local_hostname=CLIENT_NAME)


def connect_when_listening(port):
    return wait_until(lambda: _try_connect(port), "a listener on port %d" % port)


def _try_connect(port):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
    except OSError:
        return None


class LineReader:
    """Lines of a process's text stream, each waited for at most
    WAIT_SECONDS, so that a peer that falls silent fails the test."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def next(self):
        try:
            line = self.lines.get(timeout=WAIT_SECONDS)
        except queue.Empty:
            raise AssertionError("no line within %d seconds" % WAIT_SECONDS)
        if line is None:
            raise AssertionError("the stream ended")
        return line

    def until(self, pattern):
        """The match of the first line matching pattern; earlier lines are
        dropped."""
        for _ in range(1000):
            match = re.search(pattern, self.next())
            if match:
                return match
        raise AssertionError("no line matching %r" % pattern)


def keep_logs(directory):
    """With SECLAYER_KEEP_LOGS naming a directory, copies every .log file
    under directory there, so that the suite's logs can be searched after
    the run."""
    keep = os.environ.get("SECLAYER_KEEP_LOGS")
    if not keep:
        return
    for root, _, files in os.walk(directory):
        for name in files:
            if name.endswith(".log"):
                handle, kept = tempfile.mkstemp(prefix="peers-", suffix="-" + name, dir=keep)
                os.close(handle)
                shutil.copyfile(os.path.join(root, name), kept)


class HostDirectory:
    """A sample host directory: the shipped string table, a copy of the
    module (so its store is the directory's SSL folder), logs, mailbox."""

    def __init__(self, with_store=True):
        self.path = tempfile.mkdtemp(prefix="sample-host-")
        shutil.copy(os.path.join(BIN, "strings.txt"), self.path)
        shutil.copy(os.path.join(BIN, MODULE_FILE), self.path)
        if with_store:
            make_store(self.path)

    def remove(self):
        keep_logs(self.path)
        shutil.rmtree(self.path, ignore_errors=True)

    def _lines(self, name):
        try:
            with open(os.path.join(self.path, name), encoding="latin-1") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def log_lines(self):
        return self._lines("host.log")

    def debug_lines(self):
        return self._lines("debug.log")

    def wait_log_line(self, line):
        wait_until(lambda: line in self.log_lines(), "log line %r" % line)

    def messages(self):
        path = os.path.join(self.path, "mailbox.mbox")
        if not os.path.exists(path):
            return []
        box = mailbox.mbox(path, create=False)
        try:
            return [box[key] for key in box.keys()]
        finally:
            box.close()

    def wait_message(self, subject):
        def find():
            for message in self.messages():
                if message["Subject"] == subject:
                    return message
            return None
        return wait_until(find, "a message with subject %r" % subject)


def wine_backtraces(program):
    """Where every thread of the prefix's processes running program stands,
    as Wine's debugger tells it (the host's own code without names)."""
    try:
        told = subprocess.run(["winedbg"], input="bt all\nquit\n", capture_output=True,
                              text=True, timeout=WAIT_SECONDS).stdout
    except (OSError, subprocess.SubprocessError) as error:
        return "\nno backtraces: %s" % error
    sections = re.split(r"\n(?=Backtracing for thread )", told)
    return "".join("\n" + each for each in sections
                   if each.startswith("Backtracing") and program in each.split("\n", 1)[0])


class RunningHost:
    """sample_host serving a directory on ports the system chooses. Stopped
    by closing its standard input (which works the same under Wine)."""

    def __init__(self, directory, extra=(), user=None, bin_dir=BIN, **popen):
        self.directory = directory
        args = ["--dir", native_path(directory.path), "--plain-port", "0", "--implicit-port", "0",
                "--debug", "--stop-on-stdin-close", "--grace", "2"] + list(extra)
        if user is not None:
            popen.update(as_other_user(user, popen.get("env")))
            bin_dir = bin_for_other_users()
        self.process = subprocess.Popen(host_command(args, bin_dir), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, **popen)
        self.lines = queue.Queue()
        self.stdout = []
        threading.Thread(target=self._read_stdout, daemon=True).start()
        first = self.next_line()
        match = PORTS_LINE.match(first or "")
        if not match:
            self.process.kill()
            raise AssertionError("no ports line from the sample host: %r, stderr %r"
                                 % (first, self.process.stderr.read()))
        self.plain_port = int(match.group(1))
        self.implicit_port = int(match.group(2))
        self.interface_line = self.next_line()

    def _read_stdout(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def next_line(self):
        try:
            line = self.lines.get(timeout=WAIT_SECONDS)
        except queue.Empty:
            return None
        if line is not None:
            self.stdout.append(line)
        return line

    def _rest_of_stdout(self):
        """Every line so far, once the process has ended."""
        try:
            for line in iter(lambda: self.lines.get(timeout=5), None):
                self.stdout.append(line)
        except queue.Empty:
            pass
        return self.stdout

    def wait_line(self, line):
        """Reads standard output until `line`; fails if the host ends or
        falls silent first."""
        while True:
            got = self.next_line()
            if got is None:
                raise AssertionError("host ended or fell silent waiting for %r" % line)
            if got == line:
                return

    def stop(self):
        """Asks for a clean stop and gives the exit status; the rest of
        stdout is in .stdout and stderr in .stderr. Stopping twice is fine."""
        if self.process.returncode is not None:
            return self.process.returncode
        if not self.process.stdin.closed:
            self.process.stdin.close()
        return self._finish()

    def signal(self, number):
        self.process.send_signal(number)
        return self._finish()

    def _finish(self):
        if not self.process.stdin.closed:
            self.process.stdin.close()
        try:
            status = self.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            # Taken while it still hangs.
            threads = wine_backtraces("sample_host.exe") if WIN32 else ""
            self.process.kill()
            self.process.wait()
            # A host that cannot stop has lost its way: a failure, not a
            # killed process whose status nobody looks at. What it said last
            # is what tells where.
            raise AssertionError("the sample host did not stop within %d s; its last lines %r, "
                                 "stderr %r%s" % (WAIT_SECONDS, self._rest_of_stdout()[-5:],
                                                  self.process.stderr.read()[-2000:], threads))
        while self.next_line() is not None:
            pass
        self.stderr = self.process.stderr.read()
        self.process.stderr.close()
        # A sanitizer build reports through the host's stderr.
        if "Sanitizer" in self.stderr or "runtime error:" in self.stderr:
            raise AssertionError("the sample host reported:\n" + self.stderr)
        return status


class SharedHost(unittest.TestCase):
    """One running host for all tests of a class; each test sees only the
    log lines written since it began."""

    @classmethod
    def setUpClass(cls):
        cls.dir = HostDirectory()
        cls.host = RunningHost(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.dir.remove()

    def setUp(self):
        self.log_mark = len(self.dir.log_lines())

    def new_log_lines(self):
        return self.dir.log_lines()[self.log_mark:]


def send_action(directory, server_port, sender, recipients, extra=(), timeout=WAIT_SECONDS,
                **kwargs):
    args = ["send", "--dir", native_path(directory.path), "--server", "127.0.0.1:%d" % server_port,
            "--from", sender, "--debug"]
    for recipient in recipients:
        args += ["--to", recipient]
    return subprocess.Popen(host_command(args + list(extra)), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **kwargs)


def hostctl_query(verb, server, host_dir=None):
    """The hostctl test tool's answer (its exit status is the call's
    result) for a host directory, or for no host at all."""
    env = dict(os.environ)
    env["SAMPLE_HOST_DIR"] = native_path(host_dir) if host_dir else native_path(
        tempfile.gettempdir() + "/no-sample-host-here")
    tool = os.path.join(BIN, "hostctl_query" + (".exe" if WIN32 else ""))
    command = (["wine", tool] if WIN32 else [tool]) + [verb, server]
    done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=WAIT_SECONDS)
    return done.stdout.strip()


def stop_signals():
    return [signal.SIGTERM, signal.SIGINT]
