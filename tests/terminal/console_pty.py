#!/usr/bin/env python3
"""The console on a terminal of its own (a pseudo-terminal this script holds), where every
byte it writes can be counted: a long paste is drawn about once, not once per piece the
terminal hands over; a settings file that is no regular file (a named pipe, a device, a
folder) neither holds the first prompt nor the end of the session.

Usage: console_pty.py path/to/zuv [test-name ...]
"""
import fcntl
import os
import re
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time

ZUV = os.path.abspath(sys.argv[1])
WAIT = 120.0  # seconds the console may take to show what it should (the sanitized build on a
#                loaded machine is slow): a stuck console fails


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Console:
    """zuv with no script on a pseudo-terminal of the given size; out holds all it wrote."""

    def __init__(self, config, columns=80, rows=24):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(TERM="xterm", XDG_CONFIG_HOME=config)
        self.process = subprocess.Popen([ZUV], stdin=slave, stdout=slave, stderr=slave, env=env,
                                        start_new_session=True)
        os.close(slave)
        self.master = master
        os.set_blocking(master, False)
        self.out = bytearray()
        self.closed = False

    def pump(self, to_write=b"", timeout=0.05):
        """Reads what zuv wrote while writing what is given as the terminal takes it."""
        while True:
            writers = [self.master] if to_write else []
            readable, writable, _ = select.select([self.master], writers, [], timeout)
            if readable:
                try:
                    data = os.read(self.master, 65536)
                except OSError:  # the other side closed: zuv ended
                    data = b""
                if not data:
                    self.closed = True
                    return to_write
                self.out += data
            if writable:
                n = os.write(self.master, to_write[:4096])
                to_write = to_write[n:]
            if not readable and not to_write:
                return to_write

    def write(self, data):
        deadline = time.time() + WAIT
        while data and time.time() < deadline:
            data = self.pump(data)
        expect(not data, "the console never took its input; it wrote:\n%r" % bytes(self.out[-300:]))

    def wait_for(self, test, what):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            if test():
                return
            self.pump()
            if self.closed and not test():
                break
        raise Failure("the console never wrote %s; it wrote:\n%r" % (what, bytes(self.out[-300:])))

    def plain(self):
        """What was written, without the cursor's moves and carriage returns."""
        return re.sub(rb"\x1b\[[0-9;]*[A-Za-z]|\r", b"", bytes(self.out))

    def ends_with(self, text):
        self.wait_for(lambda: self.plain().endswith(text), repr(text))

    def ended(self):
        self.wait_for(lambda: self.closed, "its end")
        return self.process.wait(timeout=WAIT)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def test_a_long_paste_is_drawn_about_once():
    config = tempfile.mkdtemp(prefix="zuv-cfg-")
    c = Console(config)
    try:
        c.ends_with(b">> ")
        before = len(c.out)
        # Wide characters and row ends among the plain ones; each piece the terminal hands
        # over ends somewhere else in a row.
        body = ("x" * 97 + "漢") * 3200
        paste = ('length? "' + body + '"').encode()
        c.write(paste)
        c.write(b"\r")
        c.ends_with(b"== %d\n>> " % len(body))
        written = len(c.out) - before
        expect(written < 1.3 * len(paste), "a paste of %d bytes wrote %d" % (len(paste), written))
        c.write(b"\x04")
        expect(c.ended() == 0, "the console's status after Ctrl+D")
    finally:
        c.close()
        shutil.rmtree(config, ignore_errors=True)


def test_characters_typed_at_the_end_are_written_alone():
    # Each key adds its character where the cursor is, the terminal wrapping the rows as a
    # whole drawing lets it: a line end after a full row, and a wide character that does not
    # fit in a row's last column goes to the next row by itself.
    config = tempfile.mkdtemp(prefix="zuv-cfg-")
    c = Console(config, columns=10)
    try:
        c.ends_with(b">> ")
        typed = '"abcdefghijklmno漢z"'
        # Each key once the one before is drawn: two keys read at once would be a paste.
        for ch in typed:
            before = len(c.out)
            c.write(ch.encode())
            c.wait_for(lambda: len(c.out) > before, "the echo of %r" % ch)
        c.write(b"\r")
        c.ends_with(b"\n>> ")
        written = bytes(c.out).split(b">> ", 1)[1].split(b"\r\x1b[4C", 1)[0]
        # The tty writes each line end after a carriage return; the wide character takes the
        # third row's first two columns, and the line ends at its fifth.
        wanted = b"\r\x1b[3C" + '"abcdef\r\r\nghijklmno漢z"'.encode()
        expect(written == wanted, "the bytes written after the prompt: %r" % written)
    finally:
        c.close()
        shutil.rmtree(config, ignore_errors=True)


def make_fifo(path):
    os.mkfifo(path)


def make_folder(path):
    os.mkdir(path)


def make_device_link(path):
    os.symlink("/dev/zero", path)  # a device that never ends


# What may stand where the settings file goes; none of them is read or written.
NOT_FILES = [("a named pipe", make_fifo, stat.S_ISFIFO),
             ("a folder", make_folder, stat.S_ISDIR),
             ("a link to a device", make_device_link, stat.S_ISCHR)]


def test_a_settings_file_that_is_no_file_gives_the_defaults():
    for name, make, kind in NOT_FILES:
        config = tempfile.mkdtemp(prefix="zuv-cfg-")
        folder = os.path.join(config, "Zuv-Console")
        os.mkdir(folder)
        path = os.path.join(folder, "console-cfg.zuv")
        make(path)
        c = Console(config)
        try:
            try:
                c.ends_with(b">> ")
                # A line typed is history to save at the end: the end does not wait either.
                c.write(b"1 + 2\r")
                c.ends_with(b"== 3\n>> ")
                c.write(b"\x04")
                expect(c.ended() == 0, "the console's status")
            except Failure as f:
                raise Failure("%s: %s" % (name, f))
            expect(kind(os.stat(path).st_mode), "%s at the path was replaced" % name)
        finally:
            c.close()
            shutil.rmtree(config, ignore_errors=True)


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}


def main():
    names = sys.argv[2:] or list(TESTS)
    failed = 0
    for name in names:
        try:
            TESTS[name]()
            print("ok   %s" % name)
        except Failure as f:
            failed += 1
            print("FAIL %s: %s" % (name, f))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
