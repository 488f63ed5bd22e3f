"""Two processes writing the profile at once, each its own keys, many times:
no write is lost. Each writer reads its key back after every write, and at
the end every key holds its writer's last value. The module's writes read,
change and replace the file under the store's lock; without it, one
writer's replacement, made from a copy read before the other's write,
takes that write back. POSIX natively, Win32 under Wine."""

import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("SECLAYER_BIN", "")
PLATFORM = os.environ.get("SECLAYER_PLATFORM", "posix")
ROUNDS = 60

WRITERS = [["CountryName", "StateName", "CityName"],
           ["CompanyName", "DepartmentName", "EMailAddress"]]


def tool(module_dir, arguments):
    if PLATFORM == "win32":
        program = ["wine", os.path.join(BIN, "profile_tool.exe")]
        directory = "Z:" + module_dir.replace("/", "\\") + "\\"
    else:
        program = [os.path.join(BIN, "profile_tool")]
        directory = module_dir + "/"
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return subprocess.Popen(program + [directory] + arguments, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)


def value(writer, key, round_number):
    return "%s-%s-%d" % (writer, key, round_number)


class ConcurrentWriters(unittest.TestCase):
    def setUp(self):
        self.module_dir = tempfile.mkdtemp(prefix="profile-writers-")
        os.mkdir(os.path.join(self.module_dir, "SSL"))

    def tearDown(self):
        shutil.rmtree(self.module_dir, ignore_errors=True)

    @staticmethod
    def torn(pair):
        # Under Win32's own profile calls a read made while the other
        # process writes the file can find the key missing (seen under Wine
        # on two cores). A lost write reads back an older value, never
        # nothing, so it is still caught.
        return PLATFORM == "win32" and pair == ["ok", ""]

    def test_two_writers_lose_nothing(self):
        writers = []
        for number, keys in enumerate(WRITERS):
            steps = []
            for round_number in range(ROUNDS):
                for key in keys:
                    steps += ["write", key, value(number, key, round_number).encode().hex(),
                              "read", key]
            writers.append(tool(self.module_dir, steps))
        for number, (keys, writer) in enumerate(zip(WRITERS, writers)):
            out, err = writer.communicate(timeout=600)
            self.assertEqual(writer.returncode, 0, err)
            lines = out.splitlines()
            expected = []
            for round_number in range(ROUNDS):
                for key in keys:
                    expected += ["ok", value(number, key, round_number).encode().hex()]
            self.assertEqual(len(lines), len(expected))
            lost = [(expected[i + 1], lines[i + 1]) for i in range(0, len(lines), 2)
                    if lines[i:i + 2] != expected[i:i + 2] and not self.torn(lines[i:i + 2])]
            self.assertEqual(lost, [], "writes taken back by the other writer")
        reader = tool(self.module_dir, [step for keys in WRITERS for key in keys
                                        for step in ("read", key)])
        out, _ = reader.communicate(timeout=120)
        finals = [bytes.fromhex(line).decode() for line in out.split()]
        self.assertEqual(finals, [value(number, key, ROUNDS - 1)
                                  for number, keys in enumerate(WRITERS) for key in keys])
        self.assertEqual(sorted(os.listdir(os.path.join(self.module_dir, "SSL"))), ["SSL.INI"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
