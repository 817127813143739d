#!/usr/bin/env python3
"""Differential runs: random programs by zuv with its compiled trees and with every body
interpreted (ZUV_NO_TREES set), their outputs compared.

    run.py [--count N] [--start S] [--jobs J] [--a BIN] [--a-env NAME=VALUE] [--b BIN] [--b-env NAME=VALUE] [--timeout T]
           [--no-shrink] [--stderr] [--only KINDS] [--failures DIR] [--loose]
    run.py --shrink FILE.zuv [--a BIN] [--b BIN]     shrink one saved program
    run.py --check FILE.zuv [--a BIN] [--b BIN]      run one program by both, show both outputs

--a is the yardstick (by default the release build with ZUV_NO_TREES=1: every body
interpreted), --b the build under test (the release build as it runs). For each seed
S..S+N-1 the program of gen.py is run by both; where the standard output or the exit status
differ (and with --stderr, the error report too), the program and both outputs are saved as
failures/SEED.zuv, SEED.a.txt, SEED.b.txt, and the program is shrunk to a smaller one that
still differs, saved as failures/SEED.min.zuv (with its outputs as SEED.min.a.txt and
SEED.min.b.txt). A summary is printed at the end.
"""
import argparse
import concurrent.futures as cf
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
DEFAULT_A = os.path.join(ROOT, "build", "release", "zuv")
DEFAULT_B = os.path.join(ROOT, "build", "release", "zuv")
FAILURES = os.path.join(ROOT, "build", "difftest", "failures")
WORK = os.path.join(ROOT, "build", "difftest", "work")


class Result:
    def __init__(self, rc, out, err, timed_out, seconds):
        self.rc = rc
        self.out = out
        self.err = err
        self.timed_out = timed_out
        self.seconds = seconds

    def text(self):
        status = "TIMEOUT" if self.timed_out else f"exit {self.rc}"
        return f"{self.out}\n--- {status}\n--- stderr:\n{self.err}"


def wait_for(binary, patience=900):
    """The build under test may be missing while it is rebuilt: wait for it."""
    waited = 0
    while True:
        if os.path.isfile(binary) and os.access(binary, os.X_OK):
            # a binary still being written changes size: let it settle
            s1 = os.path.getsize(binary)
            time.sleep(0.2)
            if os.path.getsize(binary) == s1:
                return True
        if waited >= patience:
            return False
        if waited == 0:
            print(f"waiting for {binary} ...", file=sys.stderr)
        time.sleep(5)
        waited += 5


def run_one(binary, path, timeout, env=None):
    """Runs `binary path` (with env added to the environment); a binary that vanished mid-run (a
    rebuild) is waited for and rerun."""
    full_env = dict(os.environ, **env) if env else None
    for attempt in range(3):
        t0 = time.time()
        try:
            p = subprocess.run([binary, path], stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=timeout, cwd=os.path.dirname(path), env=full_env)
            out = p.stdout.decode("utf-8", "replace")
            err = p.stderr.decode("utf-8", "replace")
            return Result(p.returncode, out, err, False, time.time() - t0)
        except subprocess.TimeoutExpired as e:
            out = (e.stdout or b"").decode("utf-8", "replace")
            err = (e.stderr or b"").decode("utf-8", "replace")
            return Result(None, out, err, True, time.time() - t0)
        except (FileNotFoundError, PermissionError, OSError):
            if not wait_for(binary):
                raise
    raise RuntimeError(f"cannot run {binary}")


def crashed(r):
    return not r.timed_out and r.rc not in (0, 254)


def differs(a, b, with_stderr):
    """Whether two results differ, as a short word telling how (None when alike)."""
    if a.timed_out or b.timed_out:
        if a.timed_out and b.timed_out:
            return None
        return "timeout-a" if a.timed_out else "timeout-b"
    if crashed(b) and not crashed(a):
        return f"crash-b({b.rc})"
    if crashed(a) and not crashed(b):
        return f"crash-a({a.rc})"
    if a.rc != b.rc:
        return "exit-status"
    if a.out != b.out:
        return "stdout"
    if with_stderr and a.err != b.err:
        return "stderr"
    return None


def run_pair(text, args, name, timeout=None):
    os.makedirs(WORK, exist_ok=True)
    fd, path = tempfile.mkstemp(prefix=name + "-", suffix=".zuv", dir=WORK)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    try:
        t = timeout or args.timeout
        a = run_one(args.a, path, t, args.a_env)
        b = run_one(args.b, path, t, args.b_env)
    finally:
        os.unlink(path)
    # the error report names the file: the same file was run by both, but name it neutrally
    a.err = a.err.replace(path, "PROGRAM")
    b.err = b.err.replace(path, "PROGRAM")
    return a, b


# ---------------------------------------------------------------------------------------
# Shrinking: the program is read into a tree of its brackets, and elements of each block are
# taken away (delta debugging over the elements at each level, top first) while the program
# still differs in the same way.

TOKEN = re.compile(r'''
    (?P<ws>\s+)
  | (?P<comment>;[^\n]*)
  | (?P<open>[\[(])
  | (?P<close>[\])])
  | (?P<string>"(?:\^.|[^"^\n])*")
  | (?P<brace>\{)
  | (?P<char>\#"(?:\^.|[^"^])")
  | (?P<atom>[^\s\[\]()";{]+(?:"(?:\^.|[^"^\n])*")?)
''', re.X)


class Node:
    def __init__(self, opener=None, items=None, text=None, line=0):
        self.opener = opener  # "[" or "(" for a group, None for an atom
        self.items = items if items is not None else []
        self.text = text
        self.line = line  # where it starts in the text read

    def render(self, out, depth=0):
        if self.opener is None:
            out.append(self.text)
            return
        closer = "]" if self.opener == "[" else ")"
        out.append(self.opener)
        first = True
        for it in self.items:
            if not first:
                out.append(" ")
            first = False
            it.render(out, depth + 1)
        out.append(closer)


def parse(text):
    """The program's elements: a list of top-level nodes. Braced strings are read whole."""
    stack = [[]]
    openers = []
    i = 0
    while i < len(text):
        m = TOKEN.match(text, i)
        if not m:
            raise ValueError(f"cannot read at {i}: {text[i:i + 20]!r}")
        kind = m.lastgroup
        if kind == "brace":
            depth, j = 0, i
            while j < len(text):
                c = text[j]
                if c == "^":
                    j += 2
                    continue
                if c == "{":
                    depth += 1
                elif c == "}":
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            stack[-1].append(Node(text=text[i:j + 1], line=text.count("\n", 0, i)))
            i = j + 1
            continue
        i = m.end()
        if kind in ("ws", "comment"):
            continue
        if kind == "open":
            stack.append([])
            openers.append((m.group(), text.count("\n", 0, m.start())))
        elif kind == "close":
            items = stack.pop()
            opener, line = openers.pop()
            stack[-1].append(Node(opener, items, line=line))
        else:
            stack[-1].append(Node(text=m.group(), line=text.count("\n", 0, m.start())))
    if len(stack) != 1:
        raise ValueError("unbalanced brackets")
    return stack[0]


def render_program(top):
    """Top-level elements on the lines they were read from (elements made by unwrapping
    carry their own lines)."""
    lines = []
    last = None
    for node in top:
        out = []
        node.render(out)
        s = "".join(out)
        if last is not None and node.line == last and lines:
            lines[-1] += " " + s
        else:
            lines.append(s)
        last = node.line
    return "\n".join(lines) + "\n"


WORD = re.compile(r'"(?:\^.|[^"^])*"|[^\s\[\]()]+')


def signature(a, b):
    """What tells one difference from another: the first line where the outputs part, reduced
    to the words found on one side only (numbers count as one word, #)."""
    la, lb = a.out.split("\n"), b.out.split("\n")
    for x, y in zip(la + [""] * (len(lb) - len(la)), lb + [""] * (len(la) - len(lb))):
        if x != y:
            def words(line):
                out = {}
                for w in WORD.findall(line):
                    w = "#" if re.fullmatch(r"-?[0-9][0-9.e+-]*", w) else w
                    out[w] = out.get(w, 0) + 1
                return out
            wa, wb = words(x), words(y)
            only_a = frozenset(w for w in wa if wa[w] > wb.get(w, 0))
            only_b = frozenset(w for w in wb if wb[w] > wa.get(w, 0))
            return only_a, only_b
    return None


class Shrinker:
    def __init__(self, args, kind, base_time, log=None, sig=None):
        self.args = args
        self.kind = kind
        self.sig = sig  # with --loose, None: any difference of the kind will do
        self.timeout = min(args.timeout, max(2.0, base_time * 4 + 1.0))
        self.tests = 0
        self.log = log
        self.cache = {}

    def interesting(self, text):
        if text in self.cache:
            return self.cache[text]
        self.tests += 1
        a, b = run_pair(text, self.args, "shrink", self.timeout)
        d = differs(a, b, self.args.stderr)
        ok = d is not None and not a.timed_out and self.same_kind(d)
        if ok and self.sig is not None and d == "stdout":
            ok = signature(a, b) == self.sig
        self.cache[text] = ok
        return ok

    def same_kind(self, d):
        k = self.kind
        if k.startswith("crash-b") or k.startswith("timeout-b"):
            return d == k
        if k == "stderr":
            return d == "stderr"
        return d in ("stdout", "exit-status") or d.startswith("crash-b")

    def shrink(self, text, budget=1500):
        top = parse(text)
        if not top or top[0].text != "Zuv":
            raise ValueError("no header")
        header, body = top[:2], top[2:]

        def whole():
            return render_program(header + body)

        if not self.interesting(whole()):
            return None
        # each group is a list of nodes: the program's top, then the items of each group
        changed = True
        while changed and self.tests < budget:
            changed = False
            queue = [body]
            while queue and self.tests < budget:
                items = queue.pop(0)
                if self.ddmin(items, whole, budget):
                    changed = True
                for it in items:
                    if it.opener is not None:
                        queue.append(it.items)
            # a group that can stand for its only element, or an element for its group
            if self.tests < budget and self.unwrap(body, whole, budget):
                changed = True
        return whole()

    def ddmin(self, items, whole, budget):
        """Removes what it can of items (in place); true if anything went."""
        removed_any = False
        n = 2
        while len(items) >= 1 and self.tests < budget:
            size = max(1, len(items) // n)
            progress = False
            start = 0
            while start < len(items) and self.tests < budget:
                saved = items[start:start + size]
                del items[start:start + size]
                if self.interesting(whole()):
                    progress = removed_any = True
                else:
                    items[start:start] = saved
                    start += size
            if progress:
                n = max(n - 1, 2)
                continue
            if size == 1:
                break
            n = min(len(items), n * 2)
        return removed_any

    def unwrap(self, items, whole, budget):
        """Replaces a group by its elements where the program still differs, with the one to
        three atoms before it taken away too (try [x], loop 3 [x], set/any 'e try [x])."""
        done = False
        i = 0
        while i < len(items) and self.tests < budget:
            it = items[i]
            if it.opener is not None:
                replaced = False
                if it.items:
                    for k in range(0, 4):
                        if k > i or any(x.opener is not None for x in items[i - k:i]):
                            break
                        saved = items[i - k:i + 1]
                        items[i - k:i + 1] = it.items
                        if self.interesting(whole()):
                            done = replaced = True
                            i -= k
                            break
                        items[i - k:i - k + len(it.items)] = saved
                if replaced:
                    continue
                if self.unwrap(it.items, whole, budget):
                    done = True
            i += 1
        return done


# ---------------------------------------------------------------------------------------


def save(path, text):
    with open(path, "w") as f:
        f.write(text)


def check_seed(seed, args):
    text, kinds = gen.generate(seed, args.only)
    a, b = run_pair(text, args, f"s{seed}")
    d = differs(a, b, args.stderr)
    if d in ("timeout-a", "timeout-b"):
        # a machine under load can make one run slow: the two again, with longer to finish
        a, b = run_pair(text, args, f"s{seed}", args.timeout * 3)
        d = differs(a, b, args.stderr)
    return seed, text, kinds, a, b, d


def shrink_failure(seed, text, a, b, kind, args):
    os.makedirs(FAILURES, exist_ok=True)
    sh = Shrinker(args, kind, max(a.seconds, b.seconds), sig=None if args.loose else signature(a, b))
    try:
        small = sh.shrink(text, budget=args.shrink_budget)
    except Exception as e:  # a program the reader cannot take apart stays as it is
        print(f"seed {seed}: shrinking failed: {e}", file=sys.stderr)
        return None, sh.tests
    if small is None:
        return None, sh.tests
    save(os.path.join(FAILURES, f"{seed}.min.zuv"), small)
    ma, mb = run_pair(small, args, f"m{seed}")
    save(os.path.join(FAILURES, f"{seed}.min.a.txt"), ma.text())
    save(os.path.join(FAILURES, f"{seed}.min.b.txt"), mb.text())
    return small, sh.tests


def main():
    global FAILURES
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--start", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--a", default=DEFAULT_A, help="the yardstick's binary")
    ap.add_argument("--a-env", default="ZUV_NO_TREES=1", metavar="NAME=VALUE,...",
                    help="what the yardstick's environment adds (every body interpreted), empty for none")
    ap.add_argument("--b", default=DEFAULT_B, help="the build under test")
    ap.add_argument("--b-env", default="", metavar="NAME=VALUE,...",
                    help="what the environment of the build under test adds (ZUV_GC_TORTURE=1, say)")
    ap.add_argument("--timeout", type=float, default=10.0)
    ap.add_argument("--no-shrink", action="store_true")
    ap.add_argument("--shrink-budget", type=int, default=1500, help="most runs to shrink one program")
    ap.add_argument("--max-shrink", type=int, default=12, help="most programs to shrink, one per kind of difference")
    ap.add_argument("--stderr", action="store_true", help="compare the error reports too")
    ap.add_argument("--loose", action="store_true",
                    help="shrink to any difference, not only one that parts the outputs at a like line")
    ap.add_argument("--failures", default=FAILURES, help="where differing programs are saved")
    ap.add_argument("--only", metavar="KINDS", help="sections of these kinds only, by commas: "
                    + " ".join(gen.KINDS))
    ap.add_argument("--shrink", metavar="FILE", help="shrink one program file")
    ap.add_argument("--check", metavar="FILE", help="run one program by both and show the outputs")
    args = ap.parse_args()
    args.a_env = dict(pair.split("=", 1) for pair in args.a_env.split(",") if pair)
    args.b_env = dict(pair.split("=", 1) for pair in args.b_env.split(",") if pair)
    FAILURES = os.path.abspath(args.failures)
    args.a = os.path.abspath(args.a)
    args.b = os.path.abspath(args.b)
    if args.only:
        args.only = set(args.only.split(","))
        unknown = args.only - set(gen.KINDS)
        if unknown:
            print(f"unknown section kinds: {' '.join(sorted(unknown))}", file=sys.stderr)
            return 2

    for binary in (args.a, args.b):
        if not wait_for(binary):
            print(f"no binary at {binary}", file=sys.stderr)
            return 2

    if args.check:
        text = open(args.check).read()
        a, b = run_pair(text, args, "check")
        print("=== a", args.a)
        print(a.text())
        print("=== b", args.b)
        print(b.text())
        print("=== difference:", differs(a, b, args.stderr))
        return 0 if differs(a, b, args.stderr) is None else 1

    if args.shrink:
        text = open(args.shrink).read()
        a, b = run_pair(text, args, "shrink")
        d = differs(a, b, args.stderr)
        if d is None:
            print("the program does not differ")
            return 1
        sh = Shrinker(args, d, max(a.seconds, b.seconds), sig=None if args.loose else signature(a, b))
        small = sh.shrink(text, budget=args.shrink_budget)
        if small is None:
            print("the difference did not come back")
            return 1
        base = os.path.splitext(args.shrink)[0]
        out = base + ".min.zuv"
        save(out, small)
        ma, mb = run_pair(small, args, "min")
        save(base + ".min.a.txt", ma.text())
        save(base + ".min.b.txt", mb.text())
        print(small)
        print(f"({d}; {sh.tests} runs) -> {out}, outputs in {base}.min.a.txt and {base}.min.b.txt")
        return 0

    def stamp(binary):
        try:
            st = os.stat(binary)
            return f"{binary} of {time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(st.st_mtime))}"
        except OSError:
            return f"{binary} (missing)"

    b_at_start = stamp(args.b)
    seeds = range(args.start, args.start + args.count)
    stats = {"same": 0, "differ": 0, "both-timeout": 0, "a-error-exit": 0}
    kinds_seen = {}
    failures = []
    timeouts = []
    slow = 0
    t0 = time.time()
    done = 0
    with cf.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futs = [pool.submit(check_seed, s, args) for s in seeds]
        for fut in cf.as_completed(futs):
            seed, text, kinds, a, b, d = fut.result()
            done += 1
            for k in kinds:
                kinds_seen[k] = kinds_seen.get(k, 0) + 1
            if a.timed_out and b.timed_out:
                stats["both-timeout"] += 1
                timeouts.append(seed)
            if a.seconds > 1.0:
                slow += 1
            if not a.timed_out and a.rc != 0:
                stats["a-error-exit"] += 1
            if d is None:
                stats["same"] += 1
            else:
                stats["differ"] += 1
                os.makedirs(FAILURES, exist_ok=True)
                save(os.path.join(FAILURES, f"{seed}.zuv"), text)
                save(os.path.join(FAILURES, f"{seed}.a.txt"), a.text())
                save(os.path.join(FAILURES, f"{seed}.b.txt"), b.text() + f"--- run by {stamp(args.b)}\n")
                failures.append((seed, d, text, a, b))
                print(f"seed {seed}: DIFFERS ({d})", flush=True)
            if done % 200 == 0:
                print(f"... {done}/{len(seeds)} run, {stats['differ']} differ, {time.time() - t0:.0f} s",
                      flush=True)

    # the differences grouped by how the outputs part: one program of each group is shrunk first
    groups = {}
    for s, d, t, a, b in sorted(failures, key=lambda f: (len(f[2]), f[0])):
        sig = signature(a, b) if d == "stdout" else None
        key = (d, tuple(sorted(sig[0])) if sig else (), tuple(sorted(sig[1])) if sig else ())
        groups.setdefault(key, []).append(s)
    chosen = [seeds_[0] for seeds_ in groups.values()][:args.max_shrink]
    shrunk = {}
    if failures and not args.no_shrink:
        print(f"shrinking {len(chosen)} program(s), one of each kind of difference ...", flush=True)
        with cf.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futs = {pool.submit(shrink_failure, s, t, a, b, d, args): s
                    for s, d, t, a, b in failures if s in chosen}
            for fut in cf.as_completed(futs):
                s = futs[fut]
                small, tests = fut.result()
                shrunk[s] = small
                lines = small.count("\n") if small else 0
                print(f"seed {s}: shrunk in {tests} runs to {lines} lines" if small else
                      f"seed {s}: not shrunk (the difference did not come back: flaky?)", flush=True)

    print()
    print(f"seeds {args.start}..{args.start + args.count - 1}: {done} programs in {time.time() - t0:.0f} s")
    print(f"  a: {stamp(args.a)}")
    print(f"  b: {b_at_start}")
    if stamp(args.b) != b_at_start:
        print(f"  NOTE: b was rebuilt during the run, now {stamp(args.b)}")
    print(f"  same: {stats['same']}  differ: {stats['differ']}  both timed out: {stats['both-timeout']}"
          f"  yardstick ended in an error: {stats['a-error-exit']}  slow (>1 s): {slow}")
    if timeouts:
        print("  timed out by both: " + " ".join(str(t) for t in sorted(timeouts)[:30]))
    print("  sections: " + ", ".join(f"{k} {v}" for k, v in sorted(kinds_seen.items())))
    for (d, only_a, only_b), members in groups.items():
        shown = f"{d}" + (f" (a: {' '.join(only_a)[:60]} | b: {' '.join(only_b)[:60]})" if d == "stdout" else "")
        print(f"  {shown}: seeds {' '.join(str(m) for m in sorted(members)[:20])}"
              + (" ..." if len(members) > 20 else ""))
        for m in members:
            if shrunk.get(m):
                print(f"      shrunk: {os.path.join(FAILURES, f'{m}.min.zuv')}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
