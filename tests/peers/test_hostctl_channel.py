"""hostctl against a running sample host (and with none): QPiIsServerActive
and QPiStartServer through the control channel of the host's directory,
called by a program bound to hostctl by name."""
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import unittest

from peer_support import (BIN, INTERFACE_NOT_STARTED, INTERFACE_STARTED, WAIT_SECONDS, WIN32,
                          HostDirectory, RunningHost, as_other_user, bin_for_other_users,
                          host_command, hostctl_query, make_store, native_path, smtp_client,
                          wait_until)

RELOADING = "Sample host:  reloading the SSL interface module once no TLS connection is open"
RELOADED = "Sample host:  SSL interface module reloaded"


class WithoutHost(unittest.TestCase):
    def test_no_host_means_not_active_and_start_goes_nowhere(self):
        empty = tempfile.mkdtemp(prefix="no-host-")
        try:
            for verb in ("active", "start"):
                with self.subTest(verb):
                    self.assertEqual(hostctl_query(verb, "SSL", empty), "0")
            self.assertEqual(os.listdir(empty), [])
        finally:
            os.rmdir(empty)

    @unittest.skipIf(WIN32, "a Unix socket file is the POSIX channel")
    def test_socket_left_by_a_vanished_host_answers_nothing(self):
        directory = tempfile.mkdtemp(prefix="stale-")
        os.mkdir(os.path.join(directory, "control"), 0o700)
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(os.path.join(directory, "control", "control.sock"))
        stale.close()
        try:
            self.assertEqual(hostctl_query("active", "SSL", directory), "0")
        finally:
            shutil.rmtree(directory)


class WithHost(unittest.TestCase):
    def tearDown(self):
        for host in getattr(self, "hosts", []):
            host.stop()
        self.dir.remove()

    def start_host(self, with_store=True, existing_dir=None):
        if existing_dir is None:
            self.dir = HostDirectory(with_store=with_store)
        host = RunningHost(existing_dir or self.dir)
        self.hosts = getattr(self, "hosts", []) + [host]
        return host

    def test_running_host_answers_for_its_ssl_server(self):
        host = self.start_host()
        self.assertEqual(host.interface_line, INTERFACE_STARTED)
        cases = [("active", "SSL", "1"), ("active", "POP3", "0"), ("active", "ssl", "0"),
                 ("start", "POP3", "0"), ("start", "SSL", "1"), ("active", "SSL", "1")]
        for verb, server, answer in cases:
            with self.subTest(verb=verb, server=server):
                self.assertEqual(hostctl_query(verb, server, self.dir.path), answer)
        # The start request made the host load the module afresh and call
        # QPIStartServer once more.
        self.assertEqual(self.dir.log_lines().count(INTERFACE_STARTED), 2)
        self.assertEqual([host.next_line() for _ in range(3)],
                         [RELOADING, RELOADED, INTERFACE_STARTED])

    def test_start_request_starts_the_interface_once_a_store_exists(self):
        host = self.start_host(with_store=False)
        self.assertEqual(host.interface_line, INTERFACE_NOT_STARTED)
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "0")
        self.assertEqual(hostctl_query("start", "SSL", self.dir.path), "0")
        make_store(self.dir.path)
        self.assertEqual(hostctl_query("start", "SSL", self.dir.path), "1")
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")
        # Each start request loads the module afresh: the first found no
        # store to serve, the second one.
        self.assertEqual(self.dir.log_lines()[-6:],
                         [RELOADING, RELOADED, INTERFACE_NOT_STARTED,
                          RELOADING, RELOADED, INTERFACE_STARTED])
        with smtp_client(host.plain_port) as client:
            client.ehlo()
            self.assertTrue(client.has_extn("starttls"))

    def test_stopped_host_is_no_longer_active(self):
        host = self.start_host()
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")
        self.assertEqual(host.stop(), 0)
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "0")
        if not WIN32:
            self.assertFalse(os.path.exists(os.path.join(self.dir.path, "control", "control.sock")))

    def test_second_host_in_the_same_directory_leaves_the_channel_to_the_first(self):
        self.start_host()
        second = self.start_host(existing_dir=self.dir)
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")
        second.stop()
        self.assertIn("no control channel", second.stderr)
        # The first host still answers after the second one has gone.
        self.assertEqual(hostctl_query("active", "SSL", self.dir.path), "1")


NOBODY = 65534
PEER_REFUSED = "Sample host:  control request from user 65534 refused"


def control_socket(directory):
    return os.path.join(directory, "control", "control.sock")


def query_as(user, verb, server, host_dir, env=None, cwd=None):
    """hostctl_query run as another user, with the environment given."""
    if env is None:
        env = dict(os.environ, SAMPLE_HOST_DIR=host_dir)
    tool = os.path.join(BIN, "hostctl_query")
    run_as = {"user": user, "env": env}
    if user != os.geteuid():
        tool = os.path.join(bin_for_other_users(), "hostctl_query")
        run_as = as_other_user(user, env)
    done = subprocess.run([tool, verb, server], capture_output=True, text=True, cwd=cwd,
                          timeout=WAIT_SECONDS, **run_as)
    return done.stdout.strip()


@unittest.skipIf(WIN32, "users and Unix sockets are the POSIX channel's")
class Privacy(unittest.TestCase):
    def setUp(self):
        self.dir = HostDirectory()

    def tearDown(self):
        self.dir.remove()

    @unittest.skipUnless(os.geteuid() == 0, "switching to another user takes root")
    def test_another_user_is_refused(self):
        host = RunningHost(self.dir)
        try:
            wait_until(lambda: os.path.exists(control_socket(self.dir.path)), "the control socket")
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dir.path, "control")).st_mode),
                             0o700)
            # The private directory keeps another user's hostctl out.
            self.assertEqual(query_as(NOBODY, "active", "SSL", self.dir.path), "0")
            self.assertEqual(query_as(0, "active", "SSL", self.dir.path), "1")
            # Opened up by hand, the socket still answers nobody else.
            os.chmod(self.dir.path, 0o711)
            os.chmod(os.path.join(self.dir.path, "control"), 0o711)
            os.chmod(control_socket(self.dir.path), 0o666)
            # A close without an answer: a reset, since the request is unread,
            # or a broken pipe when the host closes before the request is sent.
            script = ("import socket, sys\n"
                      "s = socket.socket(socket.AF_UNIX)\n"
                      "s.connect(sys.argv[1])\n"
                      "try:\n    s.sendall(b'START SSL\\n')\n"
                      "    print(repr(s.recv(100)))\n"
                      "except (ConnectionResetError, BrokenPipeError):\n    print(repr(b''))\n")
            done = subprocess.run(["/usr/bin/python3", "-c", script, control_socket(self.dir.path)],
                                  capture_output=True, text=True, user=NOBODY,
                                  timeout=WAIT_SECONDS)
            self.assertEqual(done.stdout.strip(), "b''", done.stderr)
            wait_until(lambda: PEER_REFUSED in self.dir.log_lines(), "the refusal line")
            self.assertEqual(self.dir.log_lines().count(INTERFACE_STARTED), 1)
        finally:
            host.stop()

    @unittest.skipUnless(os.geteuid() == 0, "a socket of another user takes root to make")
    def test_hostctl_trusts_only_a_private_socket_of_the_host_user(self):
        elsewhere = tempfile.mkdtemp(prefix="elsewhere-")

        def private(control):
            os.mkdir(control, 0o700)

        def open_to_all(control):
            os.mkdir(control, 0o755)

        def of_another_user(control):
            os.mkdir(control, 0o700)
            os.chown(control, NOBODY, NOBODY)

        def linked(control):
            os.mkdir(os.path.join(elsewhere, "control"), 0o700)
            os.symlink(os.path.join(elsewhere, "control"), control)

        # name, how the control directory is made, who answers, hostctl's answer
        cases = [
            ("private", private, 0, "1"),
            ("open to all", open_to_all, 0, "0"),
            ("owned by another user", of_another_user, 0, "0"),
            ("a symbolic link", linked, 0, "0"),
            ("answered by another user", private, NOBODY, "0"),
        ]
        try:
            for name, make, answerer, answer in cases:
                with self.subTest(name):
                    host_dir = tempfile.mkdtemp(prefix="fake-host-", dir=elsewhere)
                    make(os.path.join(host_dir, "control"))
                    fake = FakeHost(control_socket(host_dir), answerer)
                    try:
                        self.assertEqual(hostctl_query("active", "SSL", host_dir), answer)
                    finally:
                        fake.stop()
                    shutil.rmtree(os.path.join(elsewhere, "control"), ignore_errors=True)
        finally:
            shutil.rmtree(elsewhere)

    def test_long_host_directory(self):
        # Far past the 108 bytes a socket address has room for.
        long_path = os.path.join(self.dir.path, "a-directory-with-a-long-name-" * 5)
        os.mkdir(long_path)
        for name in os.listdir(self.dir.path):
            if os.path.join(self.dir.path, name) != long_path:
                shutil.move(os.path.join(self.dir.path, name), long_path)
        self.dir.path = long_path
        host = RunningHost(self.dir)
        try:
            self.assertEqual(host.interface_line, INTERFACE_STARTED)
            wait_until(lambda: os.path.exists(control_socket(long_path)), "the control socket")
            self.assertEqual(hostctl_query("active", "SSL", long_path), "1")
            self.assertEqual(hostctl_query("start", "SSL", long_path), "1")
        finally:
            host.stop()
        self.assertEqual(hostctl_query("active", "SSL", long_path), "0")

    def test_hostctl_finds_the_host_beside_its_own_file(self):
        host = RunningHost(self.dir)
        try:
            wait_until(lambda: os.path.exists(control_socket(self.dir.path)), "the control socket")
            # hostctl beside the host, the program elsewhere, started from
            # another working directory, without SAMPLE_HOST_DIR.
            shutil.copy(os.path.join(BIN, "libhostctl.so"), self.dir.path)
            env = {key: value for key, value in os.environ.items() if key != "SAMPLE_HOST_DIR"}
            env["LD_LIBRARY_PATH"] = self.dir.path
            self.assertEqual(query_as(os.geteuid(), "active", "SSL", None, env=env, cwd="/"), "1")
        finally:
            host.stop()


class FakeHost:
    """A listener on a socket path that answers "1" to one request, run by
    the user given (the socket is made by root, then listened on by that
    user, whose credentials its clients see)."""

    SERVE = ("import socket, sys; s = socket.socket(fileno=int(sys.argv[1])); s.listen(1); "
             "print('ready', flush=True); c, _ = s.accept(); c.settimeout(5); c.recv(100); "
             "c.sendall(b'1\\n'); c.close()")

    def __init__(self, path, user):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.bind(path)
        os.set_inheritable(self.sock.fileno(), True)
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", self.SERVE,
                                         str(self.sock.fileno())], user=user,
                                        pass_fds=[self.sock.fileno()], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.process.stdout.readline()

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.sock.close()
        os.unlink(self.path)


if __name__ == "__main__":
    unittest.main()
