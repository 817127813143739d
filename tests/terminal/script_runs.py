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


def run_written(zuv, folder, text, name, wait):
    """zuv run on a script of the given text: its exit status and what it printed."""
    r = subprocess.run([zuv, write_script(folder, name, text)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=environment(folder), timeout=wait)
    return r.returncode, r.stdout.decode()


def printed_by_full_boot(zuv_test, folder, expression, wait):
    """What zuv-test, which boots every section at once, prints for an expression."""
    return subprocess.run([zuv_test, "--eval", "print (%s)" % expression], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=environment(folder), timeout=wait).stdout.decode()


def expect_as_full_boot(zuv_test, folder, expressions, printed, wait, same=lambda t: t):
    """Each expression printed by a script run (printed: text to output) as a full boot prints
    it; same maps both outputs first (to leave out what differs from run to run)."""
    for expression in expressions:
        booted = same(printed_by_full_boot(zuv_test, folder, expression, wait))
        out = same(printed("print (%s)\n" % expression))
        expect(out == booted, "%s: printed %r, a full boot %r" % (expression, out[-300:], booted[-300:]))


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
