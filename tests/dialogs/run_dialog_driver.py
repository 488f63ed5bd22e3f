#!/usr/bin/env python3
"""Runs dialog_driver.exe under Wine on the current X display and serves its
screenshot requests: the driver names a window rectangle, this side captures
the X screen (ImageMagick's import) and crops it to a PNG.

  run_dialog_driver.py [--shots DIR] [--timeout S] -- DRIVER_ARGS...

DRIVER_ARGS are those of dialog_driver (the script path last; a Linux path
is handed to Wine as its Z: path). Needs DISPLAY
(run it on a display: tests/support/with-xvfb.sh) and the Wine prefix of the environment. Exit status:
the driver's, or 3 when it did not finish in time.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import threading


def driver_path():
    return os.path.join(os.environ["SECLAYER_BIN"], "dialog_driver.exe")


def capture(path, x, y, width, height):
    # The whole screen, then the window's rectangle, clipped to the screen.
    x, y = max(x, 0), max(y, 0)
    subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                    "+repage", path], check=True, timeout=30)


def prepare_prefix():
    """Makes the Wine prefix show dialogs as Windows does, once per prefix:
    Wine draws the window frames itself (there is no window manager on the
    X server), and the dialog font and the caption-button glyphs come from
    Wine's own fonts (MS Sans Serif, Marlett), which the prefix does not
    find by itself."""
    prefix = os.environ["WINEPREFIX"]
    marker = os.path.join(prefix, "dialog-driver-ready")
    if os.path.exists(marker):
        return
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    for name in glob.glob("/usr/share/wine/fonts/*"):
        target = os.path.join(fonts, os.path.basename(name))
        if not os.path.exists(target):
            shutil.copyfile(name, target)
    for value in ("Managed", "Decorated"):
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", value,
                        "/d", "N", "/f"], check=True, capture_output=True, timeout=120)
    subprocess.run(["wineserver", "-w"], check=True, timeout=120)
    with open(marker, "w") as done:
        done.write("ready\n")


def run(driver_args, shots, timeout, out=sys.stdout, on_shot=None):
    """Runs the driver; returns (exit status, its output lines). The status is
    3 when the driver did not finish in time. on_shot(name, path), when
    given, runs after each screenshot and before the driver goes on, so
    that a test can act on the screen (click through the X server)."""
    prepare_prefix()
    env = dict(os.environ)
    if driver_args and driver_args[-1].startswith("/"):
        driver_args = driver_args[:-1] + ["Z:" + driver_args[-1].replace("/", "\\")]
    process = subprocess.Popen(["wine", driver_path()] + driver_args, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=env, bufsize=1)
    lines = []

    def serve():
        for line in process.stdout:
            line = line.rstrip("\r\n")
            lines.append(line)
            print(line, file=out, flush=True)
            if line.startswith("SCREENSHOT "):
                _, name, x, y, width, height = line.split()
                os.makedirs(shots, exist_ok=True)
                path = os.path.join(shots, name + ".png")
                try:
                    capture(path, int(x), int(y), int(width), int(height))
                    if on_shot:
                        on_shot(name, path)
                    answer = "ok\n"
                except (subprocess.SubprocessError, OSError, AssertionError) as error:
                    answer = f"failed {error}\n"
                try:
                    process.stdin.write(answer)
                    process.stdin.flush()
                except OSError:
                    pass

    reader = threading.Thread(target=serve, daemon=True)
    reader.start()
    try:
        status = process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        status = 3
    reader.join(5)
    if reader.is_alive() or status == 3:
        # Something the run started in the prefix (a help viewer, say) still
        # holds the output open: end the prefix's processes. The prefix is
        # used by one dialog run at a time.
        subprocess.run(["wineserver", "-k"], env=env, timeout=60)
        reader.join(10)
    return status, lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shots", default=".")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("driver_args", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    args = options.driver_args
    if args and args[0] == "--":
        args = args[1:]
    status, _ = run(args, options.shots, options.timeout)
    return status


if __name__ == "__main__":
    sys.exit(main())
