"""The tests' Wine prefix as the Win32 tests need it: a Wine program's
output ends when the program does, also while another Wine program keeps
the prefix busy. CTest, and every script that reads a program's output to
its end, would otherwise wait past the program's end."""

import subprocess
import unittest

# A Wine program that says it runs, then waits for a line on its input.
WAITING = ["wine", "cmd", "/c", "echo running& set /p line="]

# Far beyond the moment a program's output ends on a loaded two-core
# machine; when something else holds it, it stays open as long as the other
# program runs, and that one runs until the test ends it.
OUTPUT_END_SECONDS = 30


def start_waiting():
    process = subprocess.Popen(WAITING, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    first = process.stdout.readline()
    if first.strip() != "running":
        process.kill()
        process.communicate()
        raise AssertionError(f"wine cmd did not start: {first!r}")
    return process


def end(process, line):
    """Ends a waiting program (with a line when it still waits for one) and
    reads its output to the end."""
    try:
        process.communicate(line, timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()


class Prefix(unittest.TestCase):
    def test_output_ends_with_the_program_while_another_keeps_the_prefix_busy(self):
        # The first program is the one that would start a missing server.
        first = start_waiting()
        try:
            second = start_waiting()
        except AssertionError:
            end(first, "\n")
            raise
        try:
            first.communicate("\n", timeout=OUTPUT_END_SECONDS)
        except subprocess.TimeoutExpired:
            exited = first.poll() is not None
            end(second, "\n")
            end(first, None)
            self.fail(f"the first program's output still open {OUTPUT_END_SECONDS} s after "
                      f"its input ended (program exited: {exited}), while the second runs")
        end(second, "\n")
        self.assertEqual(first.returncode, 0)


if __name__ == "__main__":
    unittest.main()
