"""What the terminal tests that run zuv on scripts of their own share: a failure and its check,
a script written into the run's folder, zuv's environment (no display, its settings in that
folder), and the run of the tests a command line names, the folder removed at the end."""
import os
import shutil
import subprocess


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def write_script(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("Zuv []\n" + text)
    return path


def environment(folder):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_CONFIG_HOME"] = folder
    return env


def run_tests(tests, names, folder):
    """Runs the tests named (all where none is), prints a line for each, and gives the exit
    status: 1 where any failed."""
    failed = 0
    try:
        for name in names or list(tests):
            try:
                tests[name]()
                print("ok   %s" % name)
            except (Failure, subprocess.TimeoutExpired) as f:
                failed += 1
                print("FAIL %s: %s" % (name, f))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed else 0
