#!/usr/bin/env python3
"""Random Zuv programs for differential testing of the evaluator.

    gen.py SEED                   print the program for SEED
    gen.py SEED --kinds           also list which section kinds were used (to stderr)
    gen.py SEED --only=K1,K2      sections of these kinds only (the names of the sec_ methods)

A program is a header and a handful of sections. Each section defines its own functions,
objects and blocks (names prefixed with the section's number), calls them many times in
loops so that their bodies and the loop bodies run from compiled trees, changes the words,
operators, bodies and blocks they rely on between and during those calls, and prints what
it sees. Each section runs inside `try`, so an error in one does not hide the others; the
error's id, where and arguments are printed.

The output is deterministic: no time, no random numbers, no addresses.
"""
import random
import sys

BIG = ["2147483647", "2147483646", "-2147483648", "65536", "46341", "1000000", "-2147483647"]
OPS = ["+", "-", "*"]
CMPS = ["<", ">", "<=", ">=", "=", "<>"]
LOOPWORDS = ["i", "j", "k"]


class Func:
    """What the generator knows of a function it defined: how it is called."""

    def __init__(self, name, arity, refs=(), rec=False, cost=1):
        self.name = name
        self.arity = arity
        self.refs = list(refs)  # [(refinement name, argument count)]
        self.rec = rec
        self.cost = cost
        self.reach = set()  # the functions it calls, directly or not


class Env:
    """The words in scope while generating code."""

    def __init__(self, ints, funcs, acc, blocks=(), objs=(), ops=(), in_loop=False, in_func=None,
                 budget=60):
        self.ints = list(ints)
        self.funcs = list(funcs)
        self.acc = acc
        self.blocks = list(blocks)  # names of blocks of 3+ integers
        self.objs = list(objs)  # (name, [int fields], [methods as Func])
        self.ops = list(ops)  # extra operator words
        self.in_loop = in_loop
        self.in_func = in_func
        self.budget = budget
        self.loopvars = []
        self.counters = []  # the while and until counters made: a function's locals
        self.no_continue = False

    def sub(self, **kw):
        e = Env(self.ints, self.funcs, self.acc, self.blocks, self.objs, self.ops, self.in_loop,
                self.in_func, self.budget)
        e.loopvars = list(self.loopvars)
        e.counters = self.counters
        e.no_continue = self.no_continue
        for k, v in kw.items():
            setattr(e, k, v)
        return e


def tried(code, fields="err/id err/where err/arg1 mold/flat err/near"):
    """An expression giving code's value, or for an error a block of its fields."""
    return f"either error? set/any 'err try [{code}] [reduce [{fields}]] [:err]"


def blk(tokens):
    return "[" + " ".join(tokens) + "]"


def par(tokens):
    return "(" + " ".join(tokens) + ")"


class Gen:
    def __init__(self, seed, only=None):
        self.seed = seed
        self.only = only  # section kinds to choose from (all when None)
        self.r = random.Random(seed)
        self.lines = []
        self.kinds = []
        self.uid = 0

    # -- small helpers ---------------------------------------------------------------------

    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(list(seq))

    def wpick(self, pairs):
        total = sum(w for w, _ in pairs)
        x = self.r.uniform(0, total)
        for w, v in pairs:
            x -= w
            if x <= 0:
                return v
        return pairs[-1][1]

    def counter(self, env):
        self.uid += 1
        name = f"w{self.uid}"
        env.counters.append(name)
        return name

    def emit(self, line):
        self.lines.append(line)

    def lit(self):
        if self.chance(0.07):
            return self.pick(BIG)
        return str(self.r.randint(-3, 12))

    # -- expressions -----------------------------------------------------------------------
    # Each returns (tokens, cost): tokens are the cells at the level of the enclosing block
    # (a block or paren is one token), cost a rough count of steps when evaluated once.

    def atom(self, env, d):
        r = self.r
        choices = [(3, "lit"), (6, "var")]
        if d > 0:
            choices += [(2, "paren"), (3, "call"), (1, "either"), (1, "native")]
            if env.blocks:
                choices.append((1.5, "bpath"))
            if env.objs:
                choices.append((1.5, "field"))
                if any(o[2] for o in env.objs):
                    choices.append((0.7, "method"))
            if any(f.refs for f in env.funcs):
                choices.append((1, "pathcall"))
            choices.append((0.4, "any-if"))
            choices.append((0.3, "try"))
        kind = self.wpick(choices)
        if kind == "var":
            names = env.ints + env.loopvars
            if names:
                return [self.pick(names)], 1
            kind = "lit"
        if kind == "lit":
            return [self.lit()], 1
        if kind == "paren":
            t, c = self.expr(env, d - 1)
            return [par(t)], c + 1
        if kind == "call":
            fs = [f for f in env.funcs if f.cost <= env.budget]
            if not fs:
                return [self.lit()], 1
            f = self.pick(fs)
            toks, cost = [f.name], f.cost + 1
            for a in range(f.arity):
                t, c = self.arg(env, d - 1, f.rec and a == 0)
                toks += t
                cost += c
            return toks, cost
        if kind == "pathcall":
            fs = [f for f in env.funcs if f.refs and f.cost <= env.budget]
            if not fs:
                return [self.lit()], 1
            f = self.pick(fs)
            refs = [x for x in f.refs if self.chance(0.6)]
            r.shuffle(refs)
            toks = ["/".join([f.name] + [x[0] for x in refs])]
            cost = f.cost + 1
            for a in range(f.arity):
                t, c = self.arg(env, d - 1, f.rec and a == 0)
                toks += t
                cost += c
            for _, n in refs:
                for _ in range(n):
                    t, c = self.arg(env, d - 1, False)
                    toks += t
                    cost += c
            return toks, cost
        if kind == "either":
            ct, cc = self.cond(env, d - 1)
            a, ac = self.expr(env, d - 1)
            b, bc = self.expr(env, d - 1)
            return ["either"] + ct + [blk(a), blk(b)], cc + max(ac, bc) + 1
        if kind == "any-if":
            ct, cc = self.cond(env, d - 1)
            a, ac = self.expr(env, d - 1)
            w = self.pick(["if", "unless"])
            return ["any", blk([w] + ct + [blk(a)] + [self.lit()])], cc + ac + 2
        if kind == "try":
            a, ac = self.expr(env, d - 1)
            return ["any", blk(["attempt", blk(a), self.lit()])], ac + 2
        if kind == "native":
            which = self.pick(["absolute", "negate", "add", "subtract", "multiply", "max", "min",
                               "remainder-safe", "modulo-safe", "length?"])
            if which == "length?":
                if env.blocks:
                    return ["length?", self.pick(env.blocks)], 2
                which = "add"
            if which in ("absolute", "negate"):
                t, c = self.arg(env, d - 1, False)
                return [which] + t, c + 1
            if which == "remainder-safe":
                t, c = self.arg(env, d - 1, False)
                return ["remainder"] + t + [str(r.randint(1, 7))], c + 1
            if which == "modulo-safe":
                t, c = self.arg(env, d - 1, False)
                return ["modulo"] + t + [str(r.randint(1, 7))], c + 3
            t1, c1 = self.arg(env, d - 1, False)
            t2, c2 = self.arg(env, d - 1, False)
            return [which] + t1 + t2, c1 + c2 + 1
        if kind == "bpath":
            b = self.pick(env.blocks)
            form = self.r.randint(0, 3)
            if form == 0:
                return [f"{b}/{r.randint(1, 3)}"], 1
            if form == 1 and env.loopvars:
                return [f"{b}/:{self.pick(env.loopvars)}"], 1
            if form == 2:
                # An index written out, worked out, a loop's counter, or now and then one past
                # either end (none, which the expression around it then refuses).
                k = self.wpick([(4, "const"), (3, "expr"), (1, "loopvar"), (0.3, "outside")])
                if k == "expr":
                    it, ic = self.expr(env, 0)
                    return ["pick", b, par(it + ["//", "3", "+", "1"])], ic + 4
                if k == "loopvar" and env.loopvars:
                    return ["pick", b, self.pick(env.loopvars)], 2
                if k == "outside":
                    return ["pick", b, self.pick(["0", "4", "-1"])], 2
                return ["pick", b, str(r.randint(1, 3))], 2
            t, c = self.expr(env, 0)
            return [f"{b}/(" + " ".join(t) + " // 3 + 1)"], c + 2
        if kind == "field":
            name, fields, _ = self.pick(env.objs)
            return [f"{name}/{self.pick(fields)}"], 1
        if kind == "method":
            name, _, methods = self.pick([o for o in env.objs if o[2]])
            m = self.pick(methods)
            toks, cost = [f"{name}/{m.name}"], m.cost + 1
            for _ in range(m.arity):
                t, c = self.arg(env, d - 1, False)
                toks += t
                cost += c
            return toks, cost
        return [self.lit()], 1

    def arg(self, env, d, small):
        """An argument expression; a small one (0..6) for a recursive function's count."""
        if small:
            t, c = self.expr(env, min(d, 1))
            return [par(t + ["//", "7"])], c + 2
        return self.expr(env, d)

    def expr(self, env, d):
        toks, cost = self.atom(env, d)
        n = 0
        while n < 3 and self.chance(0.45 if d > 0 else 0.25):
            n += 1
            op = self.wpick([(6, "+"), (4, "-"), (3, "*"), (1, "//"), (1, "%"), (0.4, "/")] +
                            [(2, o) for o in env.ops])
            if op in ("//", "%") and self.chance(0.8):
                right, c = [str(self.r.randint(1, 9))], 1
            elif op == "/" and self.chance(0.7):
                right, c = [self.pick(["1", "2", "4", "-1"])], 1
            else:
                right, c = self.atom(env, max(d - 1, 0))
            toks = toks + [op] + right
            cost += c + 1
        return toks, cost

    def cond(self, env, d):
        k = self.wpick([(6, "cmp"), (1, "odd"), (1, "andor"), (0.5, "not"), (0.3, "lit")])
        if k == "cmp" or (k == "andor" and d <= 0):
            a, ac = self.expr(env, max(d - 1, 0))
            b, bc = self.atom(env, max(d - 1, 0))
            return a + [self.pick(CMPS)] + b, ac + bc + 1
        if k == "odd":
            a, ac = self.atom(env, max(d - 1, 0))
            return [self.pick(["odd?", "even?", "zero?", "positive?", "negative?"])] + a, ac + 1
        if k == "andor":
            a, ac = self.cond(env, d - 1)
            b, bc = self.cond(env, d - 1)
            return [par(a), self.pick(["and", "or", "xor"]), par(b)], ac + bc + 1
        if k == "not":
            a, ac = self.cond(env, d - 1)
            return ["not"] + a, ac + 1
        return [self.pick(["true", "false", "none", "0"])], 1

    # -- statements ------------------------------------------------------------------------

    def stmt(self, env, d, targets):
        """One statement; targets are the words it may assign."""
        r = self.r
        choices = [(5, "set"), (3, "append"), (2, "if"), (1.5, "either"), (0.5, "unless")]
        if d > 0:
            choices += [(1.2, "loop"), (0.5, "case"), (0.5, "switch"), (0.3, "catch"),
                        (0.4, "trycatch")]
        if env.in_loop:
            choices += [(0.8, "break")]
            if not env.no_continue:
                choices += [(0.8, "continue")]
        if env.in_func:
            choices += [(0.8, "return")]
        if env.objs:
            choices.append((1, "setfield"))
        if env.blocks:
            choices += [(0.7, "setpath"), (0.6, "poke")]
        choices += [(0.8, "float")]
        kind = self.wpick(choices)
        if kind == "set" and targets:
            t, c = self.expr(env, d)
            return [self.pick(targets) + ":"] + t, c + 1
        if kind in ("set", "append"):
            t, c = self.expr(env, d)
            return ["append", env.acc] + t, c + 1
        if kind in ("if", "unless"):
            ct, cc = self.cond(env, d)
            bt, bc = self.stmts(env, d - 1, targets, self.r.randint(1, 2))
            return [kind] + ct + [blk(bt)], cc + bc + 1
        if kind == "either":
            ct, cc = self.cond(env, d)
            at, ac = self.stmts(env, d - 1, targets, self.r.randint(1, 2))
            bt, bc = self.stmts(env, d - 1, targets, self.r.randint(1, 2))
            return ["either"] + ct + [blk(at), blk(bt)], cc + max(ac, bc) + 1
        if kind == "loop":
            return self.loop_stmt(env, d, targets)
        if kind == "case":
            toks, cost = [], 0
            for _ in range(r.randint(1, 3)):
                ct, cc = self.cond(env, d - 1)
                bt, bc = self.stmts(env, d - 1, targets, 1)
                toks += ct + [blk(bt)]
                cost += cc + bc
            if self.chance(0.6):
                bt, bc = self.stmts(env, d - 1, targets, 1)
                toks += ["true", blk(bt)]
                cost += bc
            return ["case", blk(toks)], cost + 1
        if kind == "switch":
            t, c = self.expr(env, d - 1)
            cases = []
            for v in r.sample(range(0, 5), r.randint(1, 3)):
                bt, bc = self.stmts(env, d - 1, targets, 1)
                cases += [str(v), blk(bt)]
                c += bc
            head = ["switch"] if self.chance(0.5) else ["switch/default"]
            toks = head + [par(t + ["//", "5"]), blk(cases)]
            if head[0] == "switch/default":
                bt, bc = self.stmts(env, d - 1, targets, 1)
                toks.append(blk(bt))
            return toks, c + 2
        if kind == "catch":
            inner = env.sub(in_loop=env.in_loop)
            bt, bc = self.stmts(inner, d - 1, targets, r.randint(1, 2))
            ct, cc = self.cond(env, d - 1)
            vt, vc = self.expr(env, d - 1)
            body = bt + ["if"] + ct + [blk(["throw"] + vt)] + [self.lit()]
            return ["append", env.acc, "catch", blk(body)], bc + cc + vc + 2
        if kind == "trycatch":
            t, c = self.expr(env, d)
            return ["append", env.acc, "either", "error?", "set/any", "'err", "try", blk(t),
                    blk(["err/id"]), blk([":err"])], c + 3
        if kind == "break":
            ct, cc = self.cond(env, max(d - 1, 0))
            if self.chance(0.3):
                vt, vc = self.expr(env, 0)
                return ["if"] + ct + [blk(["break/return"] + vt)], cc + vc + 1
            return ["if"] + ct + [blk(["break"])], cc + 1
        if kind == "continue":
            ct, cc = self.cond(env, max(d - 1, 0))
            return ["if"] + ct + [blk(["continue"])], cc + 1
        if kind == "return":
            ct, cc = self.cond(env, max(d - 1, 0))
            vt, vc = self.expr(env, max(d - 1, 0))
            return ["if"] + ct + [blk(["return"] + vt)], cc + vc + 1
        if kind == "setfield":
            name, fields, _ = self.pick(env.objs)
            t, c = self.expr(env, d)
            return [f"{name}/{self.pick(fields)}:"] + t, c + 1
        if kind == "setpath":
            b = self.pick(env.blocks)
            t, c = self.expr(env, d)
            return [f"{b}/{r.randint(1, 3)}:"] + t, c + 1
        if kind == "poke":
            # An index written out or worked out, the value an integer: the blocks stay integers.
            b = self.pick(env.blocks)
            t, c = self.expr(env, d)
            if self.chance(0.5):
                return ["poke", b, str(r.randint(1, 3))] + t, c + 1
            it, ic = self.expr(env, 0)
            return ["poke", b, par(it + ["//", "3", "+", "1"])] + t, c + ic + 3
        if kind == "float":
            # Integers and floats mixed by the operators, and compared: the value appended, so
            # that the words keep integers.
            t, c = self.expr(env, d)
            for _ in range(r.randint(1, 3)):
                op = self.pick(["+", "-", "*", "/"])
                f = self.pick(["0.5", "1.25", "-2.0", "3.0", "0.1"])
                t = t + [op, f] if self.chance(0.6) else [f, op] + ([par(t)] if len(t) > 1 else t)
                c += 1
            if self.chance(0.3):
                u, uc = self.expr(env, 0)
                t = [par(t), self.pick(CMPS)] + u
                c += uc + 1
            return ["append", env.acc] + t, c + 1
        t, c = self.expr(env, d)
        return ["append", env.acc] + t, c + 1

    def loop_stmt(self, env, d, targets):
        r = self.r
        free = [w for w in LOOPWORDS if w not in env.loopvars]
        if not free:
            t, c = self.expr(env, d)
            return ["append", env.acc] + t, c + 1
        w = free[0]
        inner = env.sub(in_loop=True, no_continue=False)
        inner.loopvars = env.loopvars + [w]
        n = r.randint(1, 5)
        bt, bc = self.stmts(inner, d - 1, targets, r.randint(1, 3))
        kind = self.wpick([(4, "repeat"), (2, "loop"), (2, "foreach"), (1, "while"), (0.5, "forall"),
                           (0.5, "until")])
        if kind == "repeat":
            return ["repeat", w, str(n), blk(bt)], n * bc + 1
        if kind == "loop":
            inner.loopvars = env.loopvars
            bt, bc = self.stmts(inner, d - 1, targets, r.randint(1, 3))
            return ["loop", str(n), blk(bt)], n * bc + 1
        if kind == "foreach":
            items = [self.lit() for _ in range(n)]
            src = self.pick(env.blocks) if env.blocks and self.chance(0.4) else blk(items)
            return ["foreach", w, src, blk(bt)], n * bc + 1
        if kind == "forall":
            # a series word of its own: the loop word walks a copy of a block
            inner.loopvars = env.loopvars
            inner2 = inner.sub()
            inner2.ints = inner.ints + [f"{w}/1"]
            bt, bc = self.stmts(inner2, d - 1, targets, r.randint(1, 2))
            items = [self.lit() for _ in range(n)]
            return ["set", "'" + w, "copy", blk(items), "forall", w, blk(bt)], n * bc + 2
        if kind == "until":
            inner.loopvars = env.loopvars
            inner.no_continue = True  # it would skip the counter at the body's end
            bt, bc = self.stmts(inner, d - 1, targets, r.randint(1, 2))
            cnt = self.counter(env)
            return [f"{cnt}:", "0", "until", blk(bt + [f"{cnt}:", "add", cnt, "1", "not", "lesser?", cnt, str(n)])], \
                n * bc + 2
        # while with its own counter, moved by a native so that redefined operators can't stop it
        inner.loopvars = env.loopvars
        bt, bc = self.stmts(inner, d - 1, targets, r.randint(1, 2))
        cnt = self.counter(env)
        # the counter moves in the condition, which no change of the body can stop
        return [f"{cnt}:", "0", "while", blk(["not", "greater?", f"{cnt}:", "add", cnt, "1", str(n)]),
                blk(bt)], n * bc + 2

    def stmts(self, env, d, targets, n):
        toks, cost = [], 0
        for _ in range(n):
            t, c = self.stmt(env, d, targets)
            toks += t
            cost += c
        return toks, cost

    # -- functions -------------------------------------------------------------------------

    PARAMS = ["a", "b", "c", "d"]

    def func_def(self, name, env, arity=None, refs=None, rec=None, d=2, allow_calls=True):
        """A function definition: (line tokens, Func, body tokens)."""
        r = self.r
        if arity is None:
            arity = self.wpick([(1, 0), (4, 1), (4, 2), (2, 3), (1, 4)])
        params = self.PARAMS[:arity]
        if refs is None:
            refs = []
            if self.chance(0.25):
                for rn in r.sample(["r", "s", "t"], r.randint(1, 2)):
                    refs.append((rn, r.randint(0, 2)))
        if rec is None:
            rec = arity >= 1 and self.chance(0.3)
        locals_ = ["x", "y"] if self.chance(0.5) else []
        spec = list(params)
        if self.chance(0.15) and params:
            spec = []
            for p in params:
                spec.append(p)
                if self.chance(0.5):
                    spec.append(self.pick(["[integer!]", "[number!]", "[integer! float!]"]))
        refparams = []
        for rn, cnt in refs:
            spec.append("/" + rn)
            for q in range(cnt):
                pn = f"{rn}{q + 1}"
                spec.append(pn)
                refparams.append(pn)
        maker = "func"
        if locals_:
            if self.chance(0.3):
                maker = "function"
            else:
                spec += ["/local"] + locals_
        ints = params + refparams + locals_
        me = Func(name, arity, refs, rec)
        funcs = [f for f in env.funcs] if allow_calls else []
        benv = env.sub(ints=ints + [i for i in env.ints if self.chance(0.3)], funcs=funcs,
                       in_func=name, budget=max(env.budget // 3, 4), in_loop=False)
        benv.loopvars = []
        benv.counters = []
        toks, cost = [], 1
        # locals start as integers so that the body's expressions find numbers
        for lv in locals_:
            if self.chance(0.8):
                toks += [f"{lv}:", self.lit()]
            else:
                # none at each call, read before it is set
                toks += [f"{lv}:", "either", lv, blk([lv, "+", "1"]), blk([self.lit()])]
        for rn, cnt in refs:
            for q in range(cnt):
                pn = f"{rn}{q + 1}"
                toks += ["unless", rn, blk([f"{pn}:", self.lit()])]
        if rec:
            toks += ["if", "a", ">", "6", blk(["a:", "6"])]
            base, bc = self.expr(benv.sub(funcs=[]), 1)
            toks += ["if", "a", "<=", "0", blk(["return"] + base)]
            cost += bc + 4
        nst = r.randint(0, 3)
        # a recursive function's count is never assigned: its recursion stays bounded
        assignable = params[1:] if rec else params
        st, sc = self.stmts(benv, d, locals_ + ([] if self.chance(0.5) else assignable), nst)
        toks += st
        cost += sc
        if rec:
            rest = []
            for _ in range(arity - 1):
                t, c = self.expr(benv, 0)
                rest += t
                cost += c
            rt = [name, "a", "-", "1"] + rest
            op = self.pick(["+", "-", "*"]) if self.chance(0.8) else None
            et, ec = self.expr(benv, 1)
            if op:
                toks += et + [op, par(rt)] if self.chance(0.5) else [par(rt), op] + et
            else:
                toks += rt
            cost = cost * 7 + ec
        else:
            et, ec = self.expr(benv, d)
            toks += et
            cost += ec
        me.cost = cost
        words = set(" ".join(toks).replace("[", " ").replace("]", " ").replace("(", " ").replace(")", " ").split())
        me.reach = set()
        for f in funcs:
            if f.name in words or any(w.startswith(f.name + "/") for w in words):
                me.reach |= {f.name} | f.reach
        if benv.counters and maker == "func":
            if "/local" not in spec:
                spec.append("/local")
            spec += benv.counters
        line = [f"{name}:", maker, blk(spec), blk(toks)]
        return line, me, toks

    # -- sections --------------------------------------------------------------------------

    def section(self, idx):
        kinds = [
            (5, "random"), (3, "rebind"), (3, "ops"), (3, "body"), (3, "codedata"), (2.5, "objects"),
            (2, "refine"), (2, "errors"), (1.5, "recursion"), (2, "exits"), (2.5, "plainbranch"),
            (1, "trace"), (1, "gc"), (0.7, "parens"), (1, "misses"), (2, "selfmod"), (1.5, "unset"),
            (1, "localops"), (1, "blockcode"), (1.5, "newwords"), (1, "closures"), (1, "manyargs"),
            (1, "quoting"), (0.7, "tracein"), (1, "methods"), (2, "midbody"), (1.5, "series"), (1.5, "frames"),
            (2, "writers"), (1.5, "plainloop"), (2, "quick"), (2, "pure"), (1, "limit"), (1.5, "remake"),
            (1.5, "protos"), (1.5, "predicates"), (2, "anyall"), (1.5, "measures"), (1.5, "passing"),
            (1.5, "loopstarts"), (2, "bpaths"),
        ]
        if self.only:
            kinds = [(w, k) for w, k in kinds if k in self.only]
        kind = self.wpick(kinds)
        self.kinds.append(kind)
        p = f"s{idx}"
        acc = f"{p}r"
        self.emit(f"; section {idx}: {kind}")
        self.emit(f"{acc}: copy []")
        body = []
        getattr(self, "sec_" + kind)(p, acc, body)
        # each line runs in a try of its own: an error is printed, and the next line runs
        for line in body:
            self.emit(f"set/any '{p}e try [{line}] if error? :{p}e [print mold show-error {p}e]")
        self.emit(f"print mold {acc}")

    def amid(self, st, change, k, before, after, rounds):
        """A statement run in loops with a change made between two of them (before: the first
        one's range of rounds, after: the second's) or in the k-th round of one (its range)."""
        if self.chance(0.5):
            return f"repeat i {self.r.randint(*before)} [{st}] {change} repeat i {after} [{st}]"
        return f"repeat i {self.r.randint(*rounds)} [{st} if i = {k} [{change}]]"

    def driver(self, p, acc, f, env, rounds=None, var="i", mutate=None, style=None):
        """A loop that calls f many times, its results collected (or printed)."""
        r = self.r
        n = rounds if rounds is not None else r.randint(5, 12)
        denv = env.sub(in_loop=True)
        denv.loopvars = [var]
        args = []
        for a in range(f.arity):
            if f.rec and a == 0:
                args.append(par([var, "//", "7"]))
            else:
                t, _ = self.expr(denv.sub(funcs=[]), 1)
                args += t
        call = [f.name] + args
        if style is None:
            style = self.wpick([(5, "append"), (2, "print"), (1, "try"), (1, "set")])
        # append/only: a changed body may come to give the collecting block itself, which a
        # splicing append would double at each round
        if style == "append":
            st = ["append/only", acc] + call
        elif style == "print":
            st = ["print", "mold/flat/part"] + call + ["2000"]
        elif style == "try":
            st = ["append/only", acc, "either", "error?", "set/any", "'err", "try", blk(call), blk(["err/id"]),
                  blk([":err"])]
        else:
            st = [f"{p}v:"] + call + ["append/only", acc, f"{p}v"]
        if mutate:
            k = r.randint(1, n)
            st = st + ["if", var, "=", str(k), blk(mutate)]
        kind = self.wpick([(5, "repeat"), (2, "loop"), (2, "foreach"), (1, "while")])
        if kind == "repeat":
            return ["repeat", var, str(n), blk(st)]
        if kind == "foreach":
            items = [str(x) for x in range(1, n + 1)]
            if self.chance(0.3):
                r.shuffle(items)
            return ["foreach", var, blk(items), blk(st)]
        var2 = f"{p}n"
        st = [x if x != var else var2 for x in st]
        if kind == "loop":
            return [f"{var2}:", "0", "loop", str(n), blk([f"{var2}:", "add", var2, "1"] + st)]
        var = var2
        return [f"{var}:", "0", "while", blk(["lesser?", var, str(n)]), blk([f"{var}:", "add", var, "1"] + st)]

    def base_env(self, p, acc, nglobals=2):
        ints = []
        lines = []
        for q in range(nglobals):
            g = f"{p}g{q}"
            ints.append(g)
            lines.append(f"{g}: {self.lit()}")
        return Env(ints, [], acc), lines

    def random_funcs(self, p, env, out, count):
        for q in range(count):
            name = f"{p}f{q}"
            line, f, _ = self.func_def(name, env)
            out.append(" ".join(line))
            env.funcs.append(f)
        return env.funcs

    # A section of random functions calling each other, called from loops, with random changes
    # of the words they name between and during the loops.
    def sec_random(self, p, acc, out):
        env, lines = self.base_env(p, acc, self.r.randint(1, 3))
        out += lines
        if self.chance(0.3):
            out.append(f"{p}b: [{self.lit()} {self.lit()} {self.lit()} {self.lit()}]")
            env.blocks.append(f"{p}b")
        if self.chance(0.3):
            fields = ["a", "b"]
            out.append(f"{p}o: make object! [a: {self.lit()} b: {self.lit()}]")
            env.objs.append((f"{p}o", fields, []))
        if self.chance(0.25):
            out.append(f"{p}op: make op! :{self.pick(['add', 'subtract', 'multiply'])}")
            env.ops.append(f"{p}op")
        self.random_funcs(p, env, out, self.r.randint(1, 4))
        for _ in range(self.r.randint(2, 4)):
            f = self.pick(env.funcs)
            mut = self.mutation(p, env) if self.chance(0.5) else None
            out.append(" ".join(self.driver(p, acc, f, env, mutate=mut)))
            if self.chance(0.4):
                out.append(" ".join(self.mutation(p, env)))

    def mutation(self, p, env):
        """A change to a word, operator, block or body the section's code relies on."""
        r = self.r
        kinds = [(2, "global"), (1, "none")]
        if env.funcs:
            kinds += [(3, "rebind"), (2, "poke"), (1, "append"), (0.5, "unset"), (0.5, "valfunc")]
        if env.ops:
            kinds.append((2, "op"))
        if env.blocks:
            kinds.append((1, "block"))
        if env.objs:
            kinds.append((1, "obj"))
        k = self.wpick(kinds)
        if k == "global" and env.ints:
            g = self.pick(env.ints)
            v = self.pick([self.lit(), "2147483647", "1.5", '"s"', "none", "[1]", "does [7]",
                           f"{g} + 1", f"{g} * 65536"])
            return [f"{g}:"] + v.split(" ")
        if k == "rebind":
            f = self.pick(env.funcs)
            # another function of the section, one that does not call this one (no endless
            # recursion, whose depth the trees may change)
            others = [x for x in env.funcs if x is not f and f.name not in x.reach]
            if self.chance(0.3) and others:
                other = self.pick(others)
                return [f"{f.name}:", ":" + other.name]
            saved = Env(env.ints, [], env.acc)
            line, nf, _ = self.func_def(f.name, saved, d=1, rec=False, refs=[])
            return line
        if k == "poke":
            f = self.pick(env.funcs)
            v = self.pick(["quote +", "quote -", "quote *", "0", "1", "-1", "[]", "quote (1)",
                           "'a", "to word! \"a\""])
            return ["poke", "body-of", ":" + f.name, str(r.randint(1, 6))] + v.split(" ")
        if k == "append":
            f = self.pick(env.funcs)
            return ["append", "body-of", ":" + f.name, self.pick(["[* 2]", "[+ 1]", "[1]", "[]", "[- 3]"])]
        if k == "unset":
            f = self.pick(env.funcs)
            return ["unset", "'" + f.name]
        if k == "valfunc" and env.ints:
            g = self.pick(env.ints)
            return [f"{g}:", "func", "[q]", blk(["q", "*", "3"])]
        if k == "op":
            o = self.pick(env.ops)
            v = self.pick(["make op! :add", "make op! :subtract", "make op! :multiply", "7",
                           "make op! func [x y] [x * 10 + y]", "make op! :max"])
            return [f"{o}:"] + v.split(" ")
        if k == "block":
            b = self.pick(env.blocks)
            v = self.pick([f"{b}/{r.randint(1, 3)}: {self.lit()}", f"append {b} {self.lit()}",
                           f"remove {b}", f"{b}: reduce [{self.lit()} {self.lit()} {self.lit()}]",
                           f"reverse {b}"])
            return v.split(" ")
        if k == "obj":
            o, fields, _ = self.pick(env.objs)
            fl = self.pick(fields)
            v = self.pick([f"{o}/{fl}: {self.lit()}", f"{o}/{fl}: does [{self.lit()}]",
                           f"{o}: make {o} [{fl}: {self.lit()}]",
                           f"{o}: make object! [z: 0 {' '.join(x + ': ' + self.lit() for x in fields)}]",
                           f"unset in {o} '{fl}"])
            return v.split(" ")
        return ["(recycle none)"]

    # A word a function calls rebound to another function (of another arity), to a value, to
    # an operator, and back.
    def sec_rebind(self, p, acc, out):
        r = self.r
        env, lines = self.base_env(p, acc, 1)
        out += lines
        g = f"{p}g"
        arities = r.sample([0, 1, 2, 3], 2)
        saved = Env(env.ints, [], acc)
        l1, g1, _ = self.func_def(g, saved, arity=arities[0], d=1, rec=False, refs=[])
        out.append(" ".join(l1))
        env.funcs.append(g1)
        # the caller passes more arguments than either version takes, so both parse
        nargs = max(arities) + r.randint(0, 1)
        fenv = env.sub(funcs=[])
        fenv.ints = env.ints + ["a"]
        args = []
        for _ in range(nargs):
            t, _ = self.expr(fenv, 1)
            args += t if len(t) == 1 else [par(t)]
        shape = r.randint(0, 8)
        if shape == 0:
            fbody = [g] + args
        elif shape == 1:
            fbody = ["x:", g] + args + ["x"]
        elif shape == 2:
            fbody = ["either", "a", ">", "2", blk([g] + args), blk(["0"])]
        elif shape == 3:
            fbody = ["1", "+", par([g] + args)]
        elif shape == 4:
            fbody = ["1", "+", g] + args + ["*", "2"]
        elif shape == 5:
            fbody = ["add", g] + args + ["a"]
        elif shape == 6:
            fbody = ["either", g] + args + ["[1]", "[2]"]
        elif shape == 7:
            fbody = ["reduce", blk([g] + args + ["a"])]
        else:
            fbody = ["x:", "0", "repeat", "i", "3", blk(["x:", "x", "+", g] + args), "x"]
        f = f"{p}f"
        out.append(f"{f}: func [a /local x] {blk(fbody)}")
        ff = Func(f, 1)
        targets = []
        l2, g2, _ = self.func_def(g, saved, arity=arities[1], d=1, rec=False, refs=[])
        targets.append(" ".join(l2))
        targets.append(f"{g}: {self.lit()}")
        targets.append(f"{g}: make op! :add")
        targets.append(f"{g}: :{f}")
        targets.append(f"unset '{g}")
        targets.append(f"{g}: func [q [string!]] [q]")
        targets.append(f"{g}: does [{self.lit()}]")
        saveline = f"{p}saved: :{g}"
        out.append(saveline)
        for _ in range(r.randint(2, 4)):
            t = self.pick(targets)
            when = r.randint(0, 2)
            if when == 0:
                out.append(" ".join(self.driver(p, acc, ff, env, rounds=r.randint(3, 8))))
                out.append(t)
            elif when == 1:
                out.append(" ".join(self.driver(p, acc, ff, env, mutate=t.split(" "), style="try")))
            else:
                # the callee itself rebinds the word, during the call
                out.append(f"{p}h: func [] [{t} 0]")
                out.append(" ".join(self.driver(p, acc, ff, env, mutate=[f"{p}h"], style="try")))
            if self.chance(0.5):
                out.append(f"{g}: :{p}saved")
        out.append(" ".join(self.driver(p, acc, ff, env, style="try")))

    # Operators made, redefined between and during calls, turned into values and back.
    def sec_ops(self, p, acc, out):
        r = self.r
        env, lines = self.base_env(p, acc, 2)
        out += lines
        op = f"{p}pl"
        out.append(f"{op}: make op! :{self.pick(['add', 'subtract', 'multiply'])}")
        env.ops.append(op)
        fenv = env.sub(ops=[op])
        fenv.ints = env.ints
        shapes = [
            ["a", op, "1"],
            ["a", op, "b", op, "2"],
            ["(a", op, "b)", "*", "2"],
            ["either", "a", ">", "b", blk(["a", op, "b"]), blk(["b", op, "a"])],
            ["if", "true", "[a]", op, "3"],
            ["x:", "a", op, "b", "x"],
            ["x:", "0", "repeat", "i", "3", blk(["x:", "x", op, "i"]), "x"],
        ]
        bodies = []
        for q in range(r.randint(1, 3)):
            if self.chance(0.5):
                body = self.pick(shapes)
            else:
                benv = fenv.sub(ints=["a", "b"], funcs=[])
                body, _ = self.expr(benv, 2)
                if op not in body:
                    body = body + [op, "a"]
            name = f"{p}f{q}"
            out.append(f"{name}: func [a b /local x] {blk(body)}")
            env.funcs.append(Func(name, 2))
        values = ["make op! :add", "make op! :subtract", "make op! :multiply", "100", "none",
                  "make op! func [x y] [reduce [x y]]", "make op! func [x y] [x * 10 + y]",
                  "make op! :max", "make op! :equal?", "make op! :divide", "func [x] [x]",
                  "make op! func [x [string!] y] [x]"]
        for _ in range(r.randint(2, 4)):
            f = self.pick(env.funcs)
            v = self.pick(values)
            if self.chance(0.5):
                out.append(" ".join(self.driver(p, acc, f, env, style=self.pick(["append", "try"]))))
                out.append(f"{op}: {v}")
            else:
                out.append(" ".join(self.driver(p, acc, f, env, mutate=[f"{op}:"] + v.split(" "), style="try")))
        out.append(" ".join(self.driver(p, acc, self.pick(env.funcs), env, style="try")))

    # Operators rebound in a function's own context: +, <, * and made ones.
    def sec_localops(self, p, acc, out):
        r = self.r
        word = self.pick(["+", "-", "*", "<", "=", "and"])
        fn = self.pick(["multiply", "subtract", "add", "greater?", "lesser?", "max", "min"])
        n = f"{p}f"
        env, lines = self.base_env(p, acc, 1)
        out += lines
        body = [f"{word}:", "make", "op!", f":{fn}", "x:", "a", word, "b", "y:", "(a", word, "3)",
                "either", "a", "<", "3", "[x]", "[y]"]
        out.append(f"{n}: func [a b /local {word} x y] {blk(body)}")
        out.append(" ".join(self.driver(p, acc, Func(n, 2), env)))
        out.append(f"{p}h: func [a] [a + 1 * 2]")
        out.append(" ".join(self.driver(p, acc, Func(f"{p}h", 1), env)))
        if self.chance(0.5):
            # a global operator redefined for a while: the library's functions see it too
            out.append(f"{p}old: :{word}")
            out.append(f"set '{word} make op! :{fn}")
            out.append(f"{p}x: try [{' '.join(self.driver(p, acc, Func(f'{p}h', 1), env, style='append'))}]")
            out.append(f"set '{word} :{p}old")
            out.append(f"append {acc} either error? :{p}x [{p}x/id] [0]")
        out.append(" ".join(self.driver(p, acc, Func(f"{p}h", 1), env)))

    # A function's body changed in place or in length, between calls and by the call itself.
    def sec_body(self, p, acc, out):
        r = self.r
        env, lines = self.base_env(p, acc, 2)
        out += lines
        self.random_funcs(p, env, out, r.randint(0, 2))
        name = f"{p}f"
        line, f, toks = self.func_def(name, env, d=1, rec=False)
        out.append(" ".join(line))
        n = len(toks)
        # positions of the body's operators and integers, which a like value replaces
        ops_at = [i + 1 for i, t in enumerate(toks) if t in OPS]
        # (a loop's count is left alone: a large one would make the loop run for ever)
        ints_at = [i + 1 for i, t in enumerate(toks) if t.lstrip("-").isdigit()
                   and not (i >= 1 and toks[i - 1] == "loop") and not (i >= 2 and toks[i - 2] == "repeat")]
        # (a while loop's condition is left alone: it holds the counter that ends the loop)
        blocks_at = [i + 1 for i, t in enumerate(toks) if t.startswith("[") and not t.startswith("[not greater?")]
        changes = []
        for _ in range(r.randint(2, 5)):
            k = self.wpick([(3, "op"), (3, "int"), (1, "any"), (1, "append"), (1, "insert"), (1, "remove"),
                            (0.5, "clear"), (1, "inner"), (0.7, "change"), (0.5, "reverse"), (0.5, "swap"),
                            (0.7, "bind")])
            body = f"body-of :{name}"
            if k == "op" and ops_at:
                changes.append(f"poke {body} {self.pick(ops_at)} quote {self.pick(OPS)}")
            elif k == "int" and ints_at:
                changes.append(f"poke {body} {self.pick(ints_at)} {self.lit()}")
            elif k == "inner" and blocks_at:
                at = self.pick(blocks_at)
                inner = f"pick {body} {at}"
                changes.append(self.pick([
                    f"poke {inner} 1 {self.lit()}", f"append {inner} [+ 1]", f"append {inner} {self.lit()}",
                    f"insert {inner} [{acc}x: 1]", f"clear next {inner}", f"remove {inner}",
                    f"poke {body} {at} [{self.lit()}]", f"poke {body} {at} copy {inner}",
                    f"append {inner} [append {acc} 5]"]))
            elif k == "append":
                changes.append(f"append {body} {self.pick(['[* 2]', '[+ 1]', '[- a]', '[0]', '[append ' + acc + ' 99 0]'])}")
            elif k == "insert":
                changes.append(f"insert {body} {self.pick(['[0]', '[1 +]', '[return 5]', '[x: 1]'])}")
            elif k == "remove":
                changes.append(f"remove {body}")
            elif k == "clear":
                changes.append(f"clear skip {body} {r.randint(0, max(n - 1, 0))}")
            elif k == "change":
                changes.append(f"change skip {body} {r.randint(0, max(n - 1, 0))} {r.randint(-3, 12)}")
            elif k == "reverse":
                changes.append(f"reverse {body}")
            elif k == "bind":
                # the body's words that an object has too are bound to it, in place
                if f"{p}bo" not in " ".join(out):
                    out.append(f"{p}bo: make object! [a: 100 b: 200 x: 300 c: 400 {p}g0: 500]")
                changes.append(self.pick([f"bind body-of :{name} {p}bo", f"bind body-of :{name} 'a",
                                          f"bind body-of :{name} :{name}"]))
            elif k == "swap" and n >= 2:
                a, b = r.randint(0, n - 1), r.randint(0, n - 1)
                changes.append(f"swap skip {body} {a} skip {body} {b}")
            else:
                changes.append(f"poke {body} {r.randint(1, max(n, 1))} {self.pick(['quote +', str(r.randint(-3, 12)), '[]', 'quote x'])}")
        for c in changes:
            when = r.randint(0, 2)
            if when == 0:
                out.append(" ".join(self.driver(p, acc, f, env, rounds=r.randint(3, 7), style="try")))
                out.append(c)
            elif when == 1:
                out.append(" ".join(self.driver(p, acc, f, env, mutate=c.split(" "), style="try")))
            else:
                # the change made from inside the body, by a function it calls
                out.append(f"{p}h: func [] [{c} 0]")
                out.append(f"insert body-of :{name} [{p}h]")
                out.append(" ".join(self.driver(p, acc, f, env, rounds=r.randint(3, 7), style="try")))
                out.append(f"remove body-of :{name}")
            if self.chance(0.4):
                out.append(f"append {acc} mold body-of :{name}")
        out.append(" ".join(self.driver(p, acc, f, env, style="try")))
        out.append(f"append {acc} mold body-of :{name}")

    # Blocks run as code and changed as data: do b, loop bodies held by a word.
    def sec_codedata(self, p, acc, out):
        r = self.r
        b = f"{p}b"
        x = f"{p}x"
        out.append(f"{x}: {self.lit()}")
        shapes = [
            [f"{x}:", x, "+", "1"],
            [f"{x}:", x, "*", "2", "+", "1"],
            ["append", acc, x, "+", "i"],
            ["append", acc, "i", "*", "2", "0", "3"],
            ["append", acc, "either", "odd?", "i", blk([x]), blk(["i"])],
            [f"{x}:", "add", x, "i", "append", acc, x],
            ["if", "i", ">", "2", blk(["append", acc, "i"])],
        ]
        code = list(self.pick(shapes))
        if self.chance(0.5):
            out.append(f"{b}: {blk(code)}")
        else:
            # filled as data first, a part at a time, then run as code
            cut = r.randint(0, len(code))
            out.append(f"{b}: copy [] append {b} {blk(code[:cut])} append {b} {blk(code[cut:])}")
        n = len(code)
        runs = self.wpick([(3, "repeat-word"), (3, "do"), (1, "loop-word"), (1, "foreach-word")])
        changes = [
            f"poke {b} {r.randint(1, n)} {self.lit()}",
            f"poke {b} {r.randint(1, n)} quote {self.pick(OPS)}",
            f"append {b} [append {acc} 0]",
            f"append {b} [* 3]",
            f"insert {b} [append {acc} -1]",
            f"remove back tail {b}",
            f"change {b} [append {acc} 7]",
            f"clear skip {b} {r.randint(1, n)}",
            f"{b}: [append {acc} 100]",
            f"if i = 4 [break]",
            f"append {b} [if i = 6 [break]]",
            f"poke {b} {r.randint(1, n)} (quote {x})",
            f"reverse {b}",
            f"{b}/{r.randint(1, n)}: {self.lit()}",
            f"compose/into [append {acc} ({r.randint(1, 9)})] tail {b}",
            f"reduce/into [quote {x}] tail {b}",
            f"remove-each {p}v {b} [{p}v = {self.lit()}]",
            f"{p}o: make object! {b}",
            f"set '{b}/{r.randint(1, n)} {self.lit()}",
        ]
        for _ in range(r.randint(1, 3)):
            k = r.randint(2, 8)
            ch = self.pick(changes)
            total = r.randint(k, 12)
            if runs == "repeat-word":
                out.append(f"append {b} [if i = {k} [{ch}]]")
                out.append(f"repeat i {total} {b}")
            elif runs == "do":
                out.append(f"repeat i {total} [do {b} if i = {k} [{ch}]]")
            elif runs == "loop-word":
                out.append(f"i: 0 append {b} [if i = {k} [{ch}]] insert {b} [i: i + 1]")
                out.append(f"loop {total} {b}")
            else:
                out.append(f"append {b} [if i = {k} [{ch}]]")
                out.append(f"foreach i [{' '.join(str(q) for q in range(1, total + 1))}] {b}")
            out.append(f"append {acc} {x}")
            if self.chance(0.5):
                out.append(f"append/only {acc} copy {b}")
        # a copy of a block that ran, run and changed in its turn
        if self.chance(0.4):
            d = f"{p}d"
            k = r.randint(2, 5)
            out.append(f"{d}: copy {b} append {d} [if i = {k} [{self.pick(changes).replace(b, d)}]]")
            out.append(f"repeat i {r.randint(k, 8)} [do {d}] append {acc} {x} append/only {acc} copy {d}")
        # a loop body held by a word of another loop, changed by the body itself
        if self.chance(0.5):
            c = f"{p}c"
            out.append(f"{c}: [append {acc} j if j = {r.randint(2, 6)} [poke {c} 3 quote k]]")
            out.append(f"k: 0 repeat j {r.randint(5, 9)} [k: k + 10 repeat q 2 {c}]")

    # Blocks of code held in blocks, run through paths, compose, reduce, and do of a position.
    def sec_blockcode(self, p, acc, out):
        r = self.r
        b = f"{p}b"
        out.append(f"{b}: [[1 + 2] [3 * 4] [{p}f 5]]")
        out.append(f"{p}f: func [n] [n * {r.randint(2, 5)}]")
        out.append(f"repeat i 9 [append {acc} do pick {b} i - 1 // 3 + 1 if i = {r.randint(3, 7)} [poke {b} 3 [{p}f 1 + 1]]]")
        out.append(f"{p}c: [10 + 1 20 * 2 {p}f 3]")
        out.append(f"repeat i 6 [append {acc} do skip {p}c (i - 1 // 3) * 3 if i = {r.randint(2, 5)} [poke {p}c 2 quote -]]")
        out.append(f"repeat i 6 [append {acc} reduce [i + 1 {p}f i]]")
        out.append(f"repeat i 6 [append/only {acc} compose [(i) ({p}f i)]]")
        out.append(f"{p}d: [{p}f]")
        out.append(f"repeat i 7 [append {acc} do append copy {p}d i]")
        out.append(f"repeat i 7 [append {acc} do reduce [:{p}f i]]")
        # a block given to reduce as a value, run again and again, changed between two runs
        out.append(f"{p}q: [i + 1 {p}f i i > 3]")
        change = self.pick(["quote *", "10", "quote -", "[x]", "quote (1 + i)"])
        out.append(f"repeat i 8 [append {acc} reduce {p}q if i = {r.randint(2, 6)} [poke {p}q {r.randint(1, 6)} {change}]]")
        out.append(f"{p}j: func [b] [reduce b] "
                   f"repeat i 6 [append/only {acc} {p}j {p}q if i = {r.randint(2, 5)} [append {p}q [{p}f 2]]]")

    # Objects: fields read and set by paths, methods, objects swapped, fields turned into
    # functions, change handlers.
    def sec_objects(self, p, acc, out):
        r = self.r
        o, q = f"{p}o", f"{p}q"
        fields = ["a", "b"]
        handler = self.chance(0.3)
        extra = f" log: copy [] on-change*: func [w old new] [append log w]" if handler else ""
        out.append(f"{o}: make object! [a: {self.lit()} b: {self.lit()} m: func [x] [x + a * b]{extra}]")
        out.append(f"{q}: make object! [z: 0 b: {self.lit()} a: {self.lit()} m: func [x] [x - a]]")
        env, lines = self.base_env(p, acc, 1)
        out += lines
        env.objs.append((o, fields, [Func("m", 1)]))
        self.random_funcs(p, env, out, r.randint(1, 2))
        f = f"{p}u"
        body = self.pick([
            [f"{o}/a:", f"{o}/a", "+", f"{o}/b", f"{o}/a"],
            [f"{o}/b:", "n", f"{o}/m", "n"],
            [f"{o}/a:", f"{o}/a", "*", "2", "either", f"{o}/a", ">", "100", blk([f"{o}/a:", "1"]), blk([f"{o}/a"])],
            ["x:", f"{o}/a", "y:", f"{o}/b", "x", "+", "y", "+", "n"],
            # a set whose value is operators between fields and parens, no frame made for it
            [f"{o}/a:", f"{o}/a", "-", par([f"{o}/b", "*", "n"]), "+", par(["n", "/", f"{o}/b"])],
        ])
        out.append(f"{f}: func [n /local x y] {blk(body)}")
        uf = Func(f, 1)
        muts = [
            f"{o}: {q}", f"{o}/b: does [7]", f"{o}/a: 1.5", f"{o}/a: none",
            f"{o}/m: func [x] [x * 100]", f"{o}: make {o} [c: 1]", f"{o}: make {q} [a: 3]",
            f"unset in {o} 'a", f"{o}/a: 2147483647", f"{o}: make object! [b: 1 a: 2 m: :add]",
            f"{o}: copy {o}",
        ]
        for _ in range(r.randint(2, 4)):
            m = self.pick(muts)
            if self.chance(0.5):
                out.append(" ".join(self.driver(p, acc, uf, env, style="try")))
                out.append(m)
            else:
                out.append(" ".join(self.driver(p, acc, uf, env, mutate=m.split(" "), style="try")))
            if self.chance(0.5):
                out.append(" ".join(self.driver(p, acc, self.pick(env.funcs), env, style="try")))
        out.append(f"append {acc} reduce [{o}/a {o}/b]")
        # the fields set since: set-paths run from trees note them as the interpreter does
        out.append(f"append/only {acc} reflect {o} '<applied> append/only {acc} reflect {q} '<applied>")
        if handler:
            out.append(f"append/only {acc} attempt [{o}/log]")
        # the same path run against objects in turn
        out.append(f"foreach {p}w reduce [{o} {q} {o} {q} {o} {q}] [append {acc} attempt [{p}w/a + {p}w/b]]")
        out.append(f"foreach {p}w reduce [{q} {o} {q} {o}] [append {acc} attempt [{p}w/b: ({p}w/a * 2) - ({p}w/b + 1)]]")
        # paths of three words and four through fields holding objects, read and set by a global
        # head and a local one, the object on the way swapped for another layout, a block, none
        n = f"{p}n"
        out.append(f"{n}: make object! [k: 0 sub: make object! [a: {self.lit()} b: {self.lit()} c: make object! [d: 1]]]")
        out.append(f"{p}v: func [x /local t] [t: {n} {n}/sub/a: {n}/sub/a + t/sub/b + x t/sub/c/d: t/sub/c/d * 2 {n}/sub/a]")
        swap = self.pick([f"{n}/sub: {q}", f"{n}/sub: make {o} [c: make object! [d: 5]]", f"{n}/sub: [a 1 b 2 c 3]",
                          f"{n}/sub: none", f"{n}/sub/b: does [3]", f"{n}/sub/c: {q}", f"{n}: make object! [sub: {o} k: 1]"])
        out.append(f"repeat i {r.randint(4, 8)} [append {acc} attempt [{p}v i] if i = {r.randint(2, 4)} [{swap}]]")
        out.append(f"foreach {p}w reduce [{n} {n}] [append {acc} attempt [{p}w/sub/b: {p}w/sub/a * 2]]")
        out.append(f"append {acc} attempt [reduce [{n}/sub/a {n}/sub/b {n}/sub/c/d]]")

    # Calls by paths naming refinements, the function rebound to one of other refinements.
    def sec_refine(self, p, acc, out):
        r = self.r
        env, lines = self.base_env(p, acc, 1)
        out += lines
        f = f"{p}f"
        out.append(f"{f}: func [a /r b /s c d] [either r [either s [a + b + c + d] [a + b]] [either s [a - c - d] [a]]]")
        fenv = env.sub(funcs=[])
        calls = [f"{f}/r i 10", f"{f}/s i 1 2", f"{f}/s/r i 1 2 3", f"{f}/r/s i 1 2 3", f"{f} i",
                 f"{f}/r i {f}/s i 1 2", f"{f}/R i 5"]
        for _ in range(r.randint(2, 4)):
            c = self.pick(calls)
            st = f"append/only {acc} {tried(c)}"
            mut = ""
            if self.chance(0.5):
                m = self.pick([f"{f}: func [a /r b /s c] [either r [a * b] [a]]",
                               f"{f}: func [a /s c d /r b] [reduce [a r b s c d]]",
                               f"{f}: func [a b /r] [a + b]",
                               f"{f}: :append",
                               f"{f}: func [a /r b [string!]] [a]"])
                mut = f" if i = {r.randint(2, 7)} [{m}]"
            out.append(f"repeat i {r.randint(5, 10)} [{st}{mut}]")
        # natives and actions by paths, in a body run many times, their arguments now and
        # then of a type they refuse
        for _ in range(r.randint(1, 3)):
            call = self.pick([
                "copy/part {s} {n}", "find/last {s} {v}", "find/skip {s} {v} 2", "select/skip {s} {v} 2",
                "append/dup copy {s} {v} {n}", "append/part copy {s} {s} {n}", "insert/only copy {s} {v}",
                "mold/flat/part {s} {n}", "form/part {s} {n}", "take/part copy {s} {n}", "take/last copy {s}",
                "remove/part copy {s} {n}", "at {s} {n}", "skip {s} {n}", "change/part copy {s} {v} {n}",
                "round/to {v} {n}", "copy/deep {s}", "find/tail {s} {v}", "sort/reverse copy {s}",
                "reverse/part copy {s} {n}", "trim/head copy \" a \"", "append/only/dup copy {s} {v} {n}",
            ])
            fill = {"s": self.pick(["[1 2 3 4 5]", "\"abcde\"", "[a 1 b 2]", "x", "[]"]),
                    "n": self.pick(["i", "2", "i - 3", "\"x\"", "none", "1.5"]),
                    "v": self.pick(["i", "2", "'b", "#\"c\"", "[1]", "none"])}
            text = call.format(**fill)
            out.append(f"x: [1 2 3] {p}n{_}: func [i] [{text}]")
            out.append(f"repeat i {r.randint(5, 8)} [append/only {acc} {tried(p + 'n' + str(_) + ' i')}]")
        nat = self.pick([
            f"append/only {p}x reduce [i]", f"append/dup {p}x i 2", f"append/only/dup {p}x i 2",
            f"append/dup/only {p}x [i] 2", f"insert/only {p}x [i]", f"append/part {p}x [1 2 3] i // 3",
        ])
        out.append(f"{p}x: copy [] repeat i {r.randint(5, 8)} [{nat}] append/only {acc} {p}x")
        out.append(f"repeat i 5 [append {acc} copy/part \"abcdef\" i]")
        if self.chance(0.5):
            out.append(f"{p}body: [append/only {acc} i 2 if i = {r.randint(2, 4)} [poke first {p}body 2 (quote dup)]]")
            out.append(f"repeat i 6 {p}body")
        if self.chance(0.6):
            out.append(f"{p}c: [{p}v: {f}/r i 10 append/only {acc} {p}v if i = {r.randint(2, 5)} "
                       f"[poke second {p}c 2 (quote {self.pick(['s', 'r', 'R', 'q', 'x'])})]]")
            out.append(f"{f}: func [a /r b /s c] [reduce [a r b s c]] repeat i 7 {p}c")
            out.append(f"{p}d: func [i] [{f}/r i 10] repeat i 6 [append/only {acc} {tried(p + 'd i')} "
                       f"if i = 3 [poke first body-of :{p}d 2 (quote s)] if i = 5 [append first body-of :{p}d 'r]]")
        if self.chance(0.5):
            out.append(f"{p}ap: :append {p}g: func [b v] [{p}ap/only b v] {p}y: copy []")
            out.append(f"loop 4 [{p}g {p}y 1] {p}ap: func [b v /only] [insert b v] loop 2 [{p}g {p}y 9]")
            out.append(f"append/only {acc} {p}y")

    # Errors raised from bodies run many times: their id, where, arguments, near and stack.
    def sec_errors(self, p, acc, out):
        r = self.r
        f = f"{p}f"
        g = f"{p}g"
        kinds = [
            (f"{f}: func [a b] [a / b]", f"{f} i 0"),
            (f"{f}: func [a b] [a // b]", f"{f} i 0"),
            (f"{f}: func [a b] [a % b]", f"{f} i i - i"),
            (f"{f}: func [a [integer!] b] [a + b]", f"{f} \"x\" 1"),
            (f"{f}: func [a b] [a + b]", f"{f} i \"x\""),
            (f"{f}: func [a b] [either a > 3 [no-such-word] [b]]", f"{f} i 1"),
            (f"{f}: func [a b] [if a > 3 [{g} 1] b]", f"{f} i 1"),
            (f"{f}: func [a b] [x: a * 1000000 x * b]", f"{f} i 1000"),
            (f"{f}: func [a b] [-2147483648 / (a - a - 1)]", f"{f} i 0"),
            (f"{f}: func [a b] [append 1 a]", f"{f} i 0"),
            (f"{f}: func [a b] [pick [1 2] a]", f"{f} i 0"),
            (f"{f}: func [a b] [c: copy [] c/(a + 5): 1]", f"{f} i 0"),
            (f"{f}: func [a b] [o: make object! [x: 1] o/y]", f"{f} i 0"),
            (f"{f}: func [a b] [repeat i a [if i = 4 [zz-none]] a]", f"{f} i 0"),
            (f"{f}: func [a b] [{g} a b]", f"{f} i 1"),
            (f"{f}: func [a b] [either a > 5 [1 +] [a]]", f"{f} i 1"),
            (f"{f}: func [a b] [if true 1]", f"{f} i 1"),
            (f"{f}: func [a b] [to integer! \"x\"]", f"{f} i 1"),
            (f"{f}: func [a b] [a: a + 1 return a b]", f"{f} i 1"),
        ]
        out.append(f"{g}: func [x [integer!] y [integer!]] [x * y]")
        for _ in range(r.randint(2, 4)):
            d, call = self.pick(kinds)
            out.append(d)
            fields = self.pick([
                "e/id e/where e/arg1 e/arg2 e/arg3",
                "e/id e/where mold/flat e/near",
                "e/id e/type e/stack",
                "e/id e/where e/arg1",
            ])
            st = f"e: try [{call}] append/only {acc} either error? :e [reduce [{fields}]] [:e]"
            out.append(f"repeat i {r.randint(5, 10)} [{st}]")
            if self.chance(0.4):
                out.append(f"{p}w: func [i] [{st}] loop 3 [{p}w 7] {p}w 1")
        if self.chance(0.5):
            out.append(f"e: try [{f} 9 1] append/only {acc} reduce [e/id e/where mold/flat e/near e/stack]")

    # Recursion: through conditionals, parens and operators; to the end of the stack.
    def sec_recursion(self, p, acc, out):
        r = self.r
        f = f"{p}f"
        k = self.wpick([(2, "fib"), (2, "sum"), (2, "deep"), (1, "deep2"), (1, "mutual"), (1, "trydeep"),
                        (1, "wide"), (1.5, "counted")])
        if k == "counted":
            # how many levels ran before the stack ran out, which the frames each level opens
            # decide: none for a chain of integer operators, as an argument or as a value set;
            # the conditional's for its block of plain statements
            c, d = f"{p}c", f"{p}d"
            step = self.pick([f"append {c} n + 0 * n", f"x: n + 1 * 2 - n", f"append {c} n", f"x: n * 2 + n",
                              f"{p}o/a: n + 1 * 2", f"append {c} n + {p}o/a * 2", f"x: add n + 1 * 2 n",
                              f"append {c} (n + 1) * 2", f"x: n + 1 y: x * 2 + n", f"if n > 0 [x: n + 1 * 2]",
                              f"either n < 0 [0] [x: n {p}o/a: n]", f"unless n < 0 [n]", f"append {c} either n > 0 [n] [0]"])
            out.append(f"{p}o: make object! [a: 1] {c}: copy [] {d}: 0")
            out.append(f"{f}: func [n /local x y] [{step} {d}: n {f} n + 1]")
            out.append(f"loop {r.randint(1, 3)} [clear {c} e: try [{f} 1] append/only {acc} reduce [e/id e/where {d} length? {c}]]")
            return
        if k == "wide":
            # deep recursion of frames of many arguments and locals: the argument stack runs out
            n = r.randint(5, 12)
            params = " ".join(f"p{q}" for q in range(n))
            locs = " ".join(f"l{q}" for q in range(r.randint(0, 20)))
            out.append(f"{f}: func [{params} /local {locs} z] [z: p0 + 1 {f} {' '.join(['z'] + [f'p{q}' for q in range(1, n)])}]")
            out.append(f"loop 3 [e: try [{f} {' '.join(['1'] * n)}] append/only {acc} reduce [e/id e/where mold/flat e/near]]")
            return
        if k == "fib":
            out.append(f"{f}: func [n] [either n < 2 [n] [({f} n - 1) + {f} n - 2]]")
            out.append(f"repeat i {r.randint(5, 14)} [append {acc} {f} i]")
        elif k == "sum":
            out.append(f"{f}: func [n /local t] [if n <= 0 [return 0] t: n + {f} n - 1 t]")
            out.append(f"repeat i {r.randint(5, 30)} [append {acc} {f} i * 10]")
        elif k == "deep":
            body = self.pick([f"[{f} n + 1]", f"[1 + {f} n]", f"[either n > 0 [{f} n + 1] [0]]",
                              f"[({f} n + 1)]", f"[x: {f} n + 1 x]", f"[add 1 {f} n]",
                              f"[if {f} n [1]]", f"[either ({f} n) > 0 [1] [2]]", f"[{p}o/a: {f} n]",
                              f"[{f}/r n 1]", f"[append [] {f} n]", f"[reduce [{f} n]]",
                              f"[n {p}op {f} n]", f"[loop 1 [{f} n]]", f"[do [{f} n]]",
                              f"[x: n y: {f} n + 1 x + y]", f"[catch [{f} n]]", f"[try [{f} n]]"])
            if "/r" in body:
                body = body.replace(f"[{f}/r", "[")  # the spec below takes /r
                out.append(f"{f}: func [n /r k /local x y] [{f}/r n 1]")
            else:
                out.append(f"{p}o: make object! [a: 0] {p}op: make op! :add")
                out.append(f"{f}: func [n /local x y] {body}")
            out.append(f"loop {r.randint(1, 3)} [e: try [{f} 1] append/only {acc} either error? :e [reduce [e/id e/where mold/flat e/near]] [0]]")
            return
            out.append(f"{f}: func [n /local x] {body}")
            out.append(f"loop {r.randint(1, 3)} [e: try [{f} 1] append {acc} e/id]")
        elif k == "deep2":
            out.append(f"{f}: func [n] [either n = 0 [0] [1 + {f} n - 1]]")
            out.append(f"loop 3 [append {acc} {f} 10] e: try [{f} 100000] append {acc} e/id")
        elif k == "mutual":
            g = f"{p}g"
            out.append(f"{f}: func [n] [either n <= 0 [0] [1 + {g} n - 1]]")
            out.append(f"{g}: func [n] [either n <= 0 [1] [2 * {f} n - 1]]")
            out.append(f"repeat i {r.randint(5, 15)} [append {acc} {f} i]")
            if self.chance(0.5):
                out.append(f"{g}: func [n] [{f} n + 1] e: try [{f} 3] append {acc} e/id")
        else:
            out.append(f"{f}: does [try [{f}]] e: {f} append {acc} e/id")
        if self.chance(0.3):
            out.append(f"{f}: func [n] [n] append {acc} {f} 5")

    # Exits: break, continue, return, throw out of bodies and loops run from their trees.
    def sec_exits(self, p, acc, out):
        r = self.r
        f = f"{p}f"
        forms = [
            f"{f}: func [n] [if n > 2 [return n * 10] loop 3 [if n = 1 [break]] n]",
            f"{f}: func [n /local acc] [acc: 0 repeat i n [acc: acc + i if i = 3 [return acc]] acc]",
            f"{f}: func [n] [repeat i 10 [if i = n [break/return i * 100]]]",
            f"{f}: func [n] [loop 5 [repeat i 5 [if i = 2 [return i + n]]] 0]",
            f"{f}: func [n] [catch [repeat i 10 [if i = n [throw i * 7]] -1]]",
            f"{f}: func [n /local s] [s: 0 repeat i 8 [if odd? i [continue] s: s + i * n] s]",
            f"{f}: func [n /local s] [s: 0 foreach x [1 2 3 4 5] [if x = n [break] s: s + x] s]",
            f"{f}: func [n] [catch/name [loop 3 [if n > 2 [throw/name n 'a] throw/name 0 'b]] [a b]]",
            f"{f}: func [n /local s] [s: 0 while [s < 20] [s: s + n + 1 if s > 10 [break]] s]",
            f"{f}: func [n] [either n > 3 [exit] [n]]",
            f"{f}: func [n] [try [return n * 2] 7]",
            f"{f}: func [n] [loop 2 [try [break/return n]]]",
            f"{f}: func [n /local s] [s: copy [1 2 3] forall s [if s/1 = n [break/return index? s]]]",
            f"{f}: func [n /local s] [s: 0 until [s: s + 1 if s < n [continue] true] s]",
            f"{f}: func [n] [remove-each x [1 2 3 4 5] [if x = n [break] odd? x]]",
            f"{f}: func [n] [either n > 3 [return [a b]] [if n = 2 [return none]] n]",
            f"{f}: func [n] [try/all [if n > 1 [return n]] 0 - n]",
            f"{f}: func [n /local g] [g: func [m] [if m > 2 [return m * n] m] g n + 1]",
            f"{f}: func [n] [while [true] [if n > 4 [return n] n: n + 2]]",
        ]
        for _ in range(r.randint(2, 4)):
            out.append(self.pick(forms))
            it = " ".join(str(self.r.randint(0, 6)) for _ in range(r.randint(5, 10)))
            out.append(f"foreach i [{it}] [append/only {acc} {f} i]")
        out.append(f"append {acc} catch [repeat i 10 [if i = {r.randint(2, 9)} [throw i * 100]]]")
        out.append(f"{p}g: does [break] {p}n: 0 loop 3 [{p}n: {p}n + 1 {p}g] append {acc} {p}n")

    # A conditional's block of plain values and assignments, as one of them stops being plain,
    # and a word after a conditional's last block that comes to name an operator.
    def sec_plainbranch(self, p, acc, out):
        r = self.r
        y, a, pl = f"{p}y", f"{p}a", f"{p}pl"
        out.append(f"{y}: {self.lit()} {a}: 0 {pl}: make op! :add {p}big: 2147483647")
        forms = [
            (f"func [x] [either x > 0 [{a}: x {y}] [0]]", f"{y}: func [] [100]"),
            (f"func [x] [either x > 0 [{a}: x {y}] [0]]", f"unset '{y}"),
            (f"func [x] [either x > 0 [{a}: x {y}] [0]]", f"{y}: make op! :add"),
            (f"func [x] [if x [n: 1 m: {p}big + x]]", f"{p}big: 5"),
            (f"func [c] [if c [k: 1 {a}: 2 {pl} 3]]", f"{pl}: 7"),
            (f"func [c] [if c [k: 1 {a}: 2 {pl} 3]]", f"{pl}: make op! :multiply"),
            (f"func [x] [unless x [k: 3 k + 1]]", f"k: \"s\""),
            (f"func [x] [if true [1] {a} 3]", f"{a}: make op! func [x y] [reduce [x y]]"),
            (f"func [x] [either x > 5 [1] [2] {a} 3]", f"{a}: make op! func [x y] [x * 10 + y]"),
            (f"func [x] [either x [{a}: 1 no-such-thing] [0]]", f"{a}: 5"),
            (f"func [x] [either x > 2 [{a}: x {y}: x * 2 {a} + {y}] [{y}]]", f"{y}: \"q\""),
            (f"func [x] [if x > 2 [{a}: x {y}: {a} * 65536 {y} * 65536]]", f"{a}: 1.5"),
            (f"func [x] [either x > 1 [{y}] [{a}]]", f"{y}: does [{a}: {a} + 1 {a}]"),
        ]
        for q in range(r.randint(2, 4)):
            fd, m = self.pick(forms)
            name = f"{p}f{q}"
            out.append(f"{name}: {fd}")
            arg = self.pick(["i", "i - 3", "true", "false", "odd? i", "i > 3"])
            if "either x [" in fd or "if c [" in fd or "unless x [" in fd or "if x [" in fd:
                arg = self.pick(["true", "false", "odd? i", "i > 3", "none", "i"])
            st = f"append/only {acc} {tried(name + ' ' + arg)}"
            k = r.randint(2, 8)
            out.append(self.amid(st, m, k, (4, 6), 3, (k, 10)))
            out.append(f"append {acc} reduce [{a} {y}]")
            out.append(f"{y}: {self.lit()} {a}: 0 {pl}: make op! :add {p}big: 2147483647")

    # A line that records a call's value (or, made in a try, its error), with one of the changes
    # made amid the rounds of the loop that runs it: a loop's body runs from its tree only after
    # its first rounds, so the change is made with rounds enough on both sides of it.
    def call_amid(self, p, acc, call, changes, arg1=""):
        st = f"append/only {acc} {call}"
        if self.chance(0.3):  # an assignment of the call's value, which opens no frame either
            st = f"{p}x: {call} append/only {acc} {p}x"
        elif self.chance(0.3):
            st = (f"append/only {acc} any [all [error? set/any 'err try [{call}] "
                  f"reduce [err/id err/where {arg1}mold/flat err/near]] get/any 'err]")
        k = self.r.randint(2, 9)
        return self.amid(st, self.pick(changes), k, (5, 8), 8, (k + 6, k + 9))

    # Functions whose body is one plain expression, or a conditional of a plain condition whose
    # blocks are plain values or anything else (a call that may run with no frame of its own),
    # called in loops while the conditional's word is rebound, the condition's word made a
    # function, an operator redefined, the body or a chosen block changed in place or in
    # length, an argument given another type or pushed past the integers.
    def sec_quick(self, p, acc, out):
        r = self.r
        c, v, pl, old = f"{p}c", f"{p}v", f"{p}pl", f"{p}old"
        out.append(f"{c}: 1 {v}: 10 {pl}: make op! :add {old}: reduce [:either :if :unless]")
        bodies = [
            [v, pl, "a"],
            ["a", "*", "a", "-", v],
            ["either", "a", ">", c, blk(["a"]), blk([v])],
            ["either", "a", "<", "3", blk(["a", pl, v]), blk(["a", "-", "1"])],
            ["either", c, blk(["a"]), blk(["0"])],
            ["if", "a", ">", "2", blk(["a", "*", "2"])],
            ["unless", "odd?", "a", blk([v])],
            ["either", "a", ">", "4", blk([f"{p}f", "2"]), blk(["a"])],
            ["either", "a", ">", c, blk(["append", f"{p}log", "a", "a"]), blk([v, "+", "a"])],
            ["either", "a", "=", v, blk([f"{v}:", "a", "+", "1"]), blk(["a"])],
            ["if", c, blk(["a", "+", "1", "*", "2"])],
        ]
        f = f"{p}f"
        spec = self.pick(["[a]", "[a /local t]", "[a [integer!]]", "[a /r b]"])
        out.append(f"{p}log: copy [] {f}: func {spec} {blk(self.pick(bodies))}")
        changes = [
            f"set 'either func [c a b] [{v}]", f"set 'if func [c a] [{c}]", f"set 'unless :either",
            f"set 'either :{old}/1 set 'if :{old}/2 set 'unless :{old}/3",
            f"{c}: func [] [-4]", f"{c}: none", f"{c}: 3", f"{v}: \"s\"", f"{v}: 2147483647", f"{v}: 2.5",
            f"{pl}: make op! :multiply", f"{pl}: make op! func [x y] [reduce [x y]]",
            f"poke body-of :{f} 2 quote *", f"poke body-of :{f} 1 quote a",
            f"insert body-of :{f} [{v}:]", f"append body-of :{f} [+ 1]",
            f"clear body-of :{f}",
            f"if block? b: pick body-of :{f} 5 [insert b quote {v}:]",
            f"if block? b: pick body-of :{f} 5 [poke b 1 7]",
            f"if block? b: pick body-of :{f} 6 [append b [+ 1]]",
            f"if block? b: pick body-of :{f} 4 [clear b]",
            f"{f}: func [a] [a + 100]",
        ]
        args = ["i", "i - 3", "i * 2", "2147483647 - i", "odd? i", '"s"', "none"]
        call = f"{f}/r" if spec == "[a /r b]" and self.chance(0.5) else f
        extra = " 1" if call.endswith("/r") else ""
        for _ in range(r.randint(2, 4)):
            arg = self.pick(args) if self.chance(0.3) else "i"
            # No either in what records the result, which may be rebound; and mostly no try
            # (an error then ends the line, and is printed)
            out.append(self.call_amid(p, acc, f"{call} {arg}{extra}", changes, "err/arg1 "))
            out.append(f"append/only {acc} mold/flat reduce [get/any '{c} get/any '{v} {p}log]")
        out.append(f"set 'either :{old}/1 set 'if :{old}/2 set 'unless :{old}/3")

    # any, all, case, reduce, not and the type predicates in functions' bodies, their expressions plain or
    # not (an assignment, a call, a return, a break, an error), called in loops while their
    # words are rebound, a word after the block comes to name an operator, the block is
    # changed in place or in length, or what an expression calls is changed.
    def sec_anyall(self, p, acc, out):
        r = self.r
        f, g, a, y, old = f"{p}f", f"{p}g", f"{p}a", f"{p}y", f"{p}old"
        out.append(f"{a}: 0 {y}: 3 {g}: func [v] [v > 2] {old}: reduce [:any :all :not :none? :integer? :case :reduce]")
        bodies = [
            f"any [x > 5 x = 1]",
            f"all [x > 1 x < 6]",
            f"either all [x > 1 x < 6 {y}] [x] [0]",
            f"if any [none? x x = 2 not integer? x] [return 'odd] x",
            f"any [all [integer? x x > 3] none? x not x]",
            f"all [x > 0 {g} x] {a} 3",
            f"any [({a}: {a} + 1 x > 4) {y}]",
            f"any [if x > 3 [return 'big] x = 1] 'small",
            f"{a}: 0 loop 5 [{a}: {a} + 1 all [{a} > x break]] {a}",
            f"all [x > 0 10 / (x - 2)]",
            f"either not none? x [x] [-1]",
            f"all [x > 2 {y}: x * 2 {y} + 1]",
            f"while [all [x > 0 x < 4]] [x: x + 1] x",
            f"any [x < 0 {g} x none? x] = true",
            f"case [x > 4 ['big] {g} x [x * 2] none? x [0]]",
            f"case [({a}: {a} + 1 x = 1) [return 'one] x > 2 [{y}] true [x]]",
            f"loop 2 [case [x = 2 [break] x > 3 [x: x - 1]]] x",
            f"{a}: 0 foreach v [1 2 3] [{a}: {a} + v * x] repeat k x [{a}: {a} - k] {a}",
            f"reduce [x x * 2 {g} x \"s\" {y}]",
            f"reduce [({a}: {a} + 1 x) {y} all [x > 1 x] reduce [x - 1 {a}]]",
            f"reduce [x {a} 3 if x > 3 [return 'big]]",
            f"reduce [x 10 / (x - 2)]",
            f"{a}: 0 loop 3 [{a}: {a} + 1 reduce [x if {a} > x [break]]] {a}",
            f"reduce [x] {a} 3",
        ]
        out.append(f"{f}: func [x] [{self.pick(bodies)}]")
        changes = [
            "any: func [b] [reduce b]", "all: func [b] [last reduce b]", "not: func [v] [v]",
            "none?: :integer?", "integer?: func [v] [true]",
            f"set [any all not none? integer? case reduce] {old}", "case: func [b] [first b]",
            "reduce: func [b] [length? b]",
            f"{y}: none", f"{y}: does [{a}: {a} + 10 false]", f"{a}: make op! :add",
            f"{g}: func [v] [v]", f"{g}: 1",
            f"if block? b: pick body-of :{f} 2 [poke b 3 7]",
            f"if block? b: pick body-of :{f} 2 [append b [x = 4]]",
            f"if block? b: pick body-of :{f} 2 [clear b]",
            f"if block? b: pick body-of :{f} 2 [insert b [{a}: 100]]",
            f"poke body-of :{f} 1 quote all", f"poke body-of :{f} 1 quote any",
        ]
        for _ in range(r.randint(2, 4)):
            arg = self.pick(["i", "i - 3", "none", "odd? i", '"s"']) if self.chance(0.3) else "i"
            # mostly without try (an error then ends the line, and is printed)
            out.append(self.call_amid(p, acc, f"{f} {arg}", changes, "err/arg1 "))
            out.append(f"append/only {acc} mold/flat reduce [get/any '{a} get/any '{y}]")
        out.append(f"set [any all not none? integer? case reduce] {old}")

    # The natives that measure, test or work out from one value (length?, head?, tail?, index?,
    # zero?, even?, odd?, negative?, positive?, sign?, absolute, negate, square-root, to of a
    # datatype, min, max) and small functions of them (empty?, last), in bodies called
    # in loops with values of every type they take and some they refuse, a series cut short
    # under a position past its new tail, while the natives' words are rebound or a word after
    # the call comes to name an operator.
    def sec_measures(self, p, acc, out):
        r = self.r
        f, s, a, old, old2 = f"{p}f", f"{p}s", f"{p}a", f"{p}old", f"{p}old2"
        out.append(f"{s}: [1 2 3 4 5] {a}: 0 "
                   f"{old}: reduce [:length? :head? :tail? :index? :zero? :even? :odd? :negative? :positive? :empty?] "
                   f"{old2}: reduce [:absolute :negate :sign? :square-root :to :min :max]")
        series_bodies = [
            "length? x", "reduce [head? x tail? x index? x]", "either tail? x [0] [length? x]",
            "either empty? x ['none] [last x]", "either zero? length? x [0] [index? x]",
            f"length? x {a} 2", "all [not empty? x even? length? x]", f"{a}: length? x {a} + index? x",
        ]
        number_bodies = [
            "if zero? x [1]", "reduce [even? x odd? x]", "either negative? x [0 - x] [positive? x]",
            "any [zero? x negative? x]", f"reduce [zero? x {a} 1]", "reduce [absolute x negate x sign? x]",
            "either positive? x [square-root x] [absolute x]", "1 + negate x", f"{a}: square-root x {a} * 2",
            "reduce [to integer! x to float! x]", f"to integer! x {a} 2", "to x 2.5",
            "reduce [min x 3 max 3 x min x x]", "max x -1 + min 0 x",
        ]
        series_values = ["[]", "[a b c]", "next [a b c]", '"abc"', 'tail "ab"', "#{0102}", "'p/q", "<t>", "%f",
                         f"skip {s} 4", "none", "make map! [a 1]"]
        number_values = ["0", "-3", "7", "0.0", "-2.5", "1%", "-1%", "0:00", "$0", "-$1", "2147483647", "-0.0",
                         "-2147483647 - 1", "6.25", "2147483648.0", "integer!", "float!", "#\"a\""]
        numbers = self.chance(0.4)
        out.append(f"{f}: func [x] [{self.pick(number_bodies if numbers else series_bodies)}]")
        values = number_values if numbers else series_values
        others = series_values if numbers else number_values
        changes = [
            "length?: :index?", "tail?: :head?", "zero?: :positive?", "even?: func [v] [true]",
            "empty?: func [v] [false]", f"{a}: make op! :add", f"clear {s}", f"append {s} [6 7 8]",
            f"set [length? head? tail? index? zero? even? odd? negative? positive? empty?] {old}",
            f"poke body-of :{f} 1 quote index?", "negate: :absolute", "square-root: func [v] [v]",
            f"set [absolute negate sign? square-root to min max] {old2}", "to: func [t v] [v]", "min: :max",
        ]
        for _ in range(r.randint(2, 4)):
            v = self.pick(values if self.chance(0.85) else others)
            arg = f"pick reduce [{v}] 1"
            out.append(self.call_amid(p, acc, f"{f} {arg}", changes, "err/arg1 "))
            out.append(f"append/only {acc} get/any '{a}")
        out.append(f"set [length? head? tail? index? zero? even? odd? negative? positive? empty?] {old}")
        out.append(f"set [absolute negate sign? square-root to min max] {old2}")

    # The deepest call that still ends, found by bisection: a recursion whose last level is a
    # frameless call (a plain base case), run from a context of some kind, must run out of
    # stack at the very level and step where the interpreter does.
    def sec_limit(self, p, acc, out):
        r = self.r
        f, g, h = f"{p}f", f"{p}g", f"{p}h"
        out.append(f"{p}o: make object! [a: 1] {p}k: 0")
        body = self.pick([
            f"[either n = 0 [0] [1 + {f} n - 1]]",
            f"[either n > 0 [1 + {f} n - 1] [n]]",
            f"[if n > 0 [{f} n - 1]]",
            f"[either n = 0 [n * 2 + 1] [{f} n - 1]]",
            f"[either n = 0 [{p}o/a] [({f} n - 1) + 1]]",
            f"[either n < 1 [0] [x: {f} n - 1 x + 1]]",
            f"[either n < 1 [0] [{p}k: n 1 + {f} n - 1]]",
            f"[either n <= 0 [1] [1 + {g} n - 1]]",
            f"[either n = 0 [0] [add 1 {f} n - 1]]",
            f"[unless n = 0 [{f} n - 1]]",
        ])
        out.append(f"{f}: func [n /local x] {body}")
        out.append(f"{g}: func [n] [either n <= 0 [0] [2 + {f} n - 1]]")
        out.append(f"{h}: func [m] [{f} m]")
        call = self.pick([f"{f} mid", f"reduce [{f} mid]", f"do [{f} mid]", f"{h} mid", f"1 + {f} mid",
                          f"either mid > 0 [{f} mid] [0]", f"loop 1 [{f} mid]", f"({f} mid)", f"x: {f} mid",
                          f"try [{f} mid]", f"{p}o/a: {f} mid"])
        if call.startswith("try"):
            test = f"error? try [e: {call} if error? e [do e]]"
        else:
            test = f"error? try [{call}]"
        out.append(f"{p}lim: func [/local lo hi mid x e] [lo: 1 hi: 100000 while [lo < hi] "
                   f"[mid: to integer! (lo + hi + 1) / 2 either {test} [hi: mid - 1] [lo: mid]] lo]")
        out.append(f"loop 3 [{f} 5] loop {r.randint(1, 3)} [append {acc} {p}lim]")
        out.append(f"e: try [{f} 100000] append/only {acc} reduce [e/id e/where mold/flat e/near {p}k]")

    # Recursive functions whose bodies only compute (integer operators, conditionals, parens,
    # calls of such functions), whose calls are worked out with no frames: called in loops while
    # an operator, a conditional, the function's own word or a word it reads is rebound, its
    # body or a block of it changed, an argument of another type or past the integers given,
    # and ever deeper until the stacks run out, where the interpreter's depth must hold.
    def sec_pure(self, p, acc, out):
        r = self.r
        f, g, v, pl = f"{p}f", f"{p}g", f"{p}v", f"{p}pl"
        out.append(f"{v}: 1 {pl}: make op! :add {p}old: reduce [:either :if :unless]")
        bodies = [
            f"[either n < 2 [n] [({f} n - 1) + {f} n - 2]]",
            f"[either n < 2 [n] [({f} n - 1) {pl} ({f} n - 2)]]",
            f"[either n <= 0 [{v}] [{v} + {f} n - 1]]",
            f"[either n = 0 [0] [1 + {g} n - 1]]",
            f"[if n > 0 [n * 2 + {f} n - 1]]",
            f"[unless n < 1 [{f} {f} n - 1]]",
            f"[either n > 0 [(({f} n - 1)) + 1] [{v} * 3]]",
            f"[either n < {v} [n + 0] [{f} n - 1]]",
            f"[either 0 < n [2147483000 + {f} n - 1] [n]]",
        ]
        spec = self.pick(["[n]", "[n /local t]", "[n [integer!]]", "[n /r k]"])
        body = self.pick(bodies)
        out.append(f"{f}: func {spec} {body}")
        out.append(f"{g}: func [n] [either n = 0 [1] [1 + {f} n - 1]]")
        changes = [
            f"set 'either func [c a b] [{v}]", f"set 'either :{p}old/1", f"set 'unless :{p}old/2",
            f"{pl}: make op! :multiply", f"{pl}: make op! func [x y] [reduce [x y]]",
            f"{v}: 2.5", f"{v}: \"s\"", f"{v}: 5", f"{v}: none", f"{v}: func [] [7]",
            f"poke body-of :{f} 3 quote >", f"append body-of :{f} [+ 1]", f"clear body-of :{f}",
            f"if block? b: last body-of :{f} [poke b 2 quote *]",
            f"if block? b: last body-of :{f} [insert b [{v}:]]",
            f"if block? b: last body-of :{f} [append b [+ 1]]",
            f"{g}: func [n] [append [] n]", f"{f}: func [n] [n + 100]",
            f"set '+ make op! :subtract", f"set '+ make op! :add",
        ]
        for _ in range(r.randint(2, 4)):
            # the two calls of fib's kind take time twice over for each step of n
            args = ["i", "i - 3", "2147483647", "2.5", "none"] + ([] if ") + " in body or f") {pl}" in body else ["i * 2", "i + 10"])
            arg = self.pick(args) if self.chance(0.3) else "i"
            call = f"{f}/r {arg} 1" if spec == "[n /r k]" and self.chance(0.5) else f"{f} {arg}"
            out.append(self.call_amid(p, acc, call, changes))
        out.append(f"set 'either :{p}old/1 set 'if :{p}old/2 set 'unless :{p}old/3 set '+ make op! :add")
        if self.chance(0.5):
            # calls ever deeper until the stacks run out, at the same depth and step as the
            # interpreter's
            deep = self.pick([f"[either n = 0 [0] [1 + {f} n - 1]]", f"[either n < 1 [n] [({f} n - 1) + 1]]",
                              f"[either n = 0 [0] [({f} n - 1) + ({g} 0)]]", f"[if n > 0 [{f} n - 1]]",
                              f"[either n = 0 [0] [{f} {f} n - 1]]"])
            out.append(f"{f}: func [n] {deep}")
            out.append(f"{p}k: {r.randint(800, 2200)} while [{p}k < 40000] [if error? set/any 'err try [{f} {p}k] "
                       f"[append/only {acc} reduce [err/id err/where mold/flat err/near {p}k] break] {p}k: {p}k + {r.randint(40, 97)}]")

    # Loop bodies of plain values and plain assignments alone, which run with nothing pushed
    # but their last value: their words overflowed into floats, given other types or none,
    # unset, made functions, the operators they use redefined, and the body held by a word
    # changed between the loops that run it (in place, in length, emptied).
    def sec_plainloop(self, p, acc, out):
        r = self.r
        n, m, b, pl = f"{p}n", f"{p}m", f"{p}b", f"{p}pl"
        out.append(f"{n}: 0 {m}: 1 {pl}: make op! :add")
        bodies = [
            [f"{n}:", n, "+", "1", f"{m}:", m, "*", "3"],
            [f"{n}:", n, "+", "1", f"{m}:", m, pl, n],
            [f"{m}:", m, "*", "-2", n],
            [f"{n}:", n, "-", m, f"{m}:", n],
            [f"{n}:", n, "+", "2147483000"],
            [f"{n}:", n, "+", "1", f"{p}k:", n, "<", "5", m],
            [f"{m}:", m, "+", n, f"{n}:", n, "*", "2", f"{m}"],
        ]
        changes = [f"{m}: \"s\"", f"unset '{m}", f"{m}: 2.5", f"{pl}: make op! :multiply",
                   f"{pl}: make op! func [x y] [reduce [x y]]", f"{n}: 2147483640", f"{n}: none",
                   f"{b}/1: to set-word! '{m}", f"append {b} [{n}]", f"clear {b}", f"{b}/3: '{pl}",
                   f"{m}: does [{n}]", f"{n}: 0 {m}: 1", f"remove {b}", f"{b}/2: 7"]
        out.append(f"{b}: {blk(self.pick(bodies))}")
        out.append(f"{p}g: func [k] [loop k {b}]")
        out.append(f"{p}h: func [k /local x] [x: 0 loop k [x: x + 1 {n}: x * 2] x]")
        for _ in range(r.randint(3, 6)):
            k = str(r.randint(1, 12))
            run = self.pick([f"loop {k} {b}", f"repeat i {k} {b}", f"{p}g {k}", f"{p}h {k}",
                             f"loop {k} [{n}: {n} + 1 {m}: {m} * 2]"])
            out.append(f"append/only {acc} {tried(run)}")
            out.append(f"append/only {acc} mold/flat reduce [get/any '{n} get/any '{m}]")
            out.append(self.pick(changes))

    # Inner loops started again and again, each taking the tree an earlier start read before its
    # first round, with a change between two starts or made by a round; and assignments and
    # operators whose values call a function of one plain expression, in parens, as the
    # function is rebound to one that is not, gives no number or fails.
    def sec_loopstarts(self, p, acc, out):
        r = self.r
        n, c, b, f, g = f"{p}n", f"{p}c", f"{p}b", f"{p}f", f"{p}g"
        out.append(f"{f}: func [x] [x * 2 + 1] {c}: [{n} < 3]")
        bodies = [[f"{n}:", n, "+", "1"], [f"{n}:", n, "+", "1", f"{p}v:", "(", f, n, ")", "*", "2"],
                  [f"{n}:", n, "+", "(", f, "1", ")"], [f"{p}v:", f, n, f"{n}:", n, "+", "1"]]
        out.append(f"{b}: {blk(self.pick(bodies))}")
        loops = [f"while {c} {b}", f"until [do {b} {n} >= 3]", f"forever [if {n} >= 3 [break] do {b}]",
                 f"while [{n} < 3] [{n}: {n} + 1 {p}v: 10 - ({f} {n})]", f"until [{n}: {n} + ({f} 1) {n} >= 3]",
                 f"loop 3 [{p}v: 1 + (({f} {n}) * 2) {n}: {n} + 1]"]
        out.append(f"{g}: func [k /local i] [i: 0 {p}v: 0 while [i < k] [{n}: 0 {self.pick(loops)} i: i + 1] reduce [{n} {p}v]]")
        changes = [f"{f}: func [x] [x * 10]", f"{f}: func [x] [if x > 1 [x]]", f"{f}: func [x] [append {acc} x x]",
                   f"{f}: func [x] [\"s\"]", f"{f}: func [x] [2147483647]", f"append {b} [{n}: {n} + 1]",
                   f"poke {c} 3 4", f"recycle", f"insert {b} [{p}v: 0]", f"{c}/2: '>"]
        for _ in range(r.randint(3, 6)):
            k = str(r.randint(1, 8))
            out.append(f"append/only {acc} {tried(f'{g} {k}')}")
            out.append(self.pick(changes))

    # A tracer hears the same steps from a body run many times as from one run once.
    def sec_trace(self, p, acc, out):
        r = self.r
        env, lines = self.base_env(p, acc, 1)
        out += lines
        self.random_funcs(p, env, out, r.randint(1, 2))
        f = self.pick(env.funcs)
        args = " ".join(str(r.randint(0, 5)) for _ in range(f.arity))
        out.append(f"loop 4 [attempt [{f.name} {args}]]")
        out.append(f"{p}log: copy [] attempt [do/trace [{f.name} {args}] func [e c p v r x] [append {p}log e]]")
        out.append(f"append {acc} length? {p}log append/only {acc} copy/part {p}log 40")
        out.append(f"{p}log2: copy [] attempt [do/trace [{f.name} {args}] func [e c p v r x] [append {p}log2 e]]")
        out.append(f"append {acc} {p}log = {p}log2")
        if self.chance(0.5):
            out.append(f"{p}log3: copy [] attempt [do/trace [repeat i 6 [{f.name} {args}]] func [e c p v r x] "
                       f"[if e = 'call [append {p}log3 mold/flat/part :v 30]]]")
            out.append(f"append/only {acc} {p}log3")

    # Functions and blocks made, run twice, dropped and collected in turn.
    def sec_gc(self, p, acc, out):
        r = self.r
        k = r.randint(0, 3)
        if k == 0:
            out.append(f"{p}bad: 0 repeat i {r.randint(20, 60)} [f: either odd? i [func [a] [a * 10]] "
                       f"[func [a b] [a + b]] x: f 1 2 x: f 1 2 if x <> pick [10 3] odd? i "
                       f"[{p}bad: {p}bad + 1] f: none (recycle none)] append {acc} {p}bad")
        elif k == 1:
            out.append(f"{p}n: 0 repeat i {r.randint(100, 600)} [b: copy [{p}n: {p}n + 1] do b do b do b "
                       f"if i // 50 = 0 [(recycle none)]] append {acc} {p}n")
        elif k == 2:
            out.append(f"{p}o: none repeat i {r.randint(10, 40)} [{p}o: make object! "
                       f"either odd? i [[a: i b: 2]] [[b: i c: 3 a: 1]] loop 5 [append {acc} {p}o/a] (recycle none)]")
        else:
            out.append(f"{p}bad: 0 repeat i 40 [{p}q: make op! either odd? i [:add] [:multiply] "
                       f"x: 6 {p}q 2 x: 6 {p}q 2 if x <> pick [8 12] odd? i [{p}bad: {p}bad + 1] (recycle none)] "
                       f"append {acc} {p}bad")
        out.append(f"{p}f: func [n] [n + 1] loop 5 [append {acc} {p}f 1] (recycle none) loop 5 [append {acc} {p}f 2]")

    # Blocks, functions, objects and paths made, run, dropped and made again while collections
    # are frequent (a large string made at each round, recycle): each made one of the same
    # length as the one made before it, at the node a collection may have freed, and each must
    # run its own code.
    def sec_remake(self, p, acc, out):
        r = self.r
        rounds = r.randint(20, 120)
        pairs = [("[1 + 2]", "[3 * 4]"), ("[A + 2]", "[A * 4]"), ("[either A > 1 [A + 2] [0]]", "[either A > 1 [A * 4] [1]]"),
                 ("[N: N + 1 N]", "[N: N * 2 N]"), ("[add A 1]", "[subtract A 1]"), ("[A // 2]", "[A - 7]"),
                 ("[(A + 1) * 3]", "[(A * 3) + 1]"), ("[O/x + A]", "[O/y * A]")]
        one, two = self.pick(pairs)
        kind = r.randint(0, 6)
        # a function's own argument, or the section's word
        arg = "a" if kind in (2, 3) else f"{p}a"
        one, two = (x.replace("A", arg).replace("N", f"{p}n").replace("O", f"{p}o") for x in (one, two))
        bodies = f"{p}bs"
        out.append(f"{bodies}: [{one} {two}] {p}o: make object! [x: 5 y: 7] {p}a: 3 {p}n: 1")
        churn = self.pick(["s: make string! 100000", "(recycle none)", "s: make block! 5000",
                           "if odd? i [(recycle none)]", "s: copy {}"])
        pick_k = f"pick {bodies} 1 + (i // 2)"
        if kind == 0:
            st = f"append {acc} do copy/deep {pick_k}"
        elif kind == 1:
            st = f"{p}b: copy/deep {pick_k} append {acc} do {p}b append {acc} do {p}b"
        elif kind == 2:
            st = f"{p}f: func [a] copy/deep {pick_k} append {acc} {p}f i append {acc} {p}f i"
        elif kind == 3:
            st = f"{p}f: func [a] copy/deep {pick_k} loop 4 [{p}v: {p}f 3] append {acc} {p}v"
        elif kind == 4:
            st = f"{p}b: copy/deep {pick_k} {p}n: 1 loop 5 [append {acc} do {p}b]"
        elif kind == 5:
            st = f"{p}b: load mold {pick_k} append {acc} do {p}b append {acc} do {p}b"
        else:
            st = (f"{p}m: make object! [x: i y: 2 * i] {p}pa: to path! reduce ['{p}m pick [x y] 1 + (i // 2)] "
                  f"append {acc} do {p}pa append {acc} do {p}pa")
        out.append(f"repeat i {rounds} [{churn} {st}]")
        # one block kept and run between blocks made and dropped
        if kind not in (2, 3):
            out.append(f"{p}keep: copy/deep pick {bodies} 2 "
                       f"repeat i {rounds // 4} [{churn} append {acc} do {p}keep append {acc} do copy/deep {pick_k}]")

    # Parens nested deeper than a tree reads, and long expressions.
    def sec_parens(self, p, acc, out):
        r = self.r
        depth = r.randint(40, 60)
        inner = "n + 1"
        expr = "(" * depth + inner + ")" * depth
        out.append(f"{p}f: func [n] [{expr}]")
        out.append(f"repeat i 6 [append {acc} {p}f i]")
        chain = " + ".join(["n"] * r.randint(20, 60))
        out.append(f"{p}g: func [n] [{chain}]")
        out.append(f"repeat i 6 [append {acc} {p}g i]")
        nested = "n"
        for _ in range(r.randint(40, 60)):
            nested = f"either true [{nested}] [0]"
        out.append(f"{p}h: func [n] [{nested}]")
        out.append(f"repeat i 6 [append {acc} {p}h i]")

    # A word rebound at every call, more times than a tree stands missed checks.
    def sec_misses(self, p, acc, out):
        r = self.r
        g1, g2, f = f"{p}g1", f"{p}g2", f"{p}f"
        out.append(f"{g1}: func [x] [x + 1] {g2}: func [x y] [x * y]")
        out.append(f"{p}g: :{g1} {f}: func [n] [{p}g n 3]")
        n = r.randint(300, 700)
        mode = r.randint(0, 2)
        if mode == 0:
            out.append(f"{p}s: 0 repeat i {n} [{p}g: either odd? i [:{g1}] [:{g2}] {p}s: {p}s + {f} i] append {acc} {p}s")
        elif mode == 1:
            out.append(f"{p}s: 0 repeat i {n} [{p}g: either i // 3 = 0 [i] [:{g1}] {p}s: {p}s + {f} i] append {acc} {p}s")
        else:
            out.append(f"{p}pl: make op! :add {p}h: func [n] [n {p}pl 2] {p}s: 0 "
                       f"repeat i {n} [{p}pl: make op! either odd? i [:add] [:subtract] {p}s: {p}s + {p}h i] append {acc} {p}s")
        out.append(f"repeat i 5 [append {acc} {f} i]")

    # A function whose body or arguments change the function it is in the middle of.
    def sec_selfmod(self, p, acc, out):
        r = self.r
        f, g, h = f"{p}f", f"{p}g", f"{p}h"
        k = r.randint(0, 4)
        if k == 0:
            out.append(f"{h}: func [] [poke body-of :{f} 3 either 2 = pick body-of :{f} 3 [100] [2] 1] {f}: func [] [({h}) + 2]")
            out.append(f"loop {r.randint(5, 9)} [append {acc} {f}]")
        elif k == 1:
            out.append(f"{f}: func [] [(poke body-of :{f} 2 '{p}x 1) {p}y] {p}x: 10 {p}y: 20")
            out.append(f"loop 3 [append {acc} {f}] poke body-of :{f} 2 '{p}y append {acc} {f}")
        elif k == 2:
            out.append(f"{g}: func [x] [x + 1] {f}: func [] [{g} ({g}: func [x] [x * 2] 5)]")
            out.append(f"loop 5 [append {acc} {f}]")
        elif k == 3:
            out.append(f"{f}: func [n] [{f}: func [n] [n * 100] n + 1] append {acc} reduce [{f} 1 {f} 1 {f} 2]")
        else:
            out.append(f"{f}: func [n] [append body-of :{f} [+ 1] n] loop 6 [append {acc} {f} 1]")
        if self.chance(0.5):
            out.append(f"{p}q: func ['w] [w] {p}z: func [] [a: {p}q (1 + 2) b: {p}q x reduce [a b]]")
            out.append(f"{p}r: copy [] loop 4 [append/only {p}r {p}z] {p}q: func [w] [w * 10] x: 5 "
                       f"append/only {p}r {p}z append {acc} mold {p}r")

    # Bodies and the blocks they run changed by every kind of writer there is, between calls,
    # from a loop at a chosen round and from inside the body's own run: path sets, parse's
    # change and insert, remove-each, sort, reverse, reduce/into, compose/into, new-line, bind,
    # take, swap, move; and the words a body calls set through paths and `set`.
    def sec_writers(self, p, acc, out):
        r = self.r
        f, b, g, o = f"{p}f", f"{p}b", f"{p}g", f"{p}o"
        out.append(f"{p}x: 10 {p}y: 20 {g}: func [n] [n + 1] {p}k: func [n] [n * 3]")
        out.append(self.pick([
            f"{f}: func [n] [n + {p}x]",
            f"{f}: func [n] [either n > 2 [n - {p}y] [{g} n]]",
            f"{f}: func [n] [{g} n + {p}x]",
            f"{f}: func [n /local t] [t: n * 2 t + {p}y]",
        ]))
        out.append(f"{b}: body-of :{f}")
        write = self.pick([
            f"{b}/2: quote -",
            f"{b}/1: 7",
            f"poke {b} 2 '*",
            f"set '{p}x 11",
            f"parse {b} [to word! change skip '{p}y]",
            f"parse {b} [to end insert [+ 1]]",
            f"parse {b} [any [change '{p}x '{p}y | skip]]",
            f"remove-each w {b} [equal? w '{p}x]",
            f"sort/compare {b} func [a b] [equal? type? a integer!]",
            f"reverse {b}",
            f"reduce/into [1 + 2] tail {b}",
            f"compose/into [- ({p}y)] tail {b}",
            f"new-line {b} true",
            f"bind {b} {p}o2: make object! [{p}x: 1000 {p}y: 2000]",
            f"take/last {b}",
            f"swap next {b} [{p}y]",
            f"move/to {b} 2",
            f"append {b} [* 2]",
            f"insert next {b} [100 +]",
            f"change/part {b} [{p}k] 1",
        ])
        st = f"append/only {acc} {tried(f + ' i')}"
        k = r.randint(2, 6)
        out.append(f"repeat i 8 [{st} if i = {k} [{write}]]")
        out.append(f"repeat i 4 [{st}] append/only {acc} mold {b}")
        # The body writes itself while it runs, once.
        h = f"{p}h"
        hb = f"{p}hb"
        out.append(f"{p}once: true {h}: func [n] [if {p}once [{p}once: false {hb}: body-of :{h} {write.replace(b, hb)}] n + {p}x]")
        out.append(f"repeat i 5 [append/only {acc} {tried(h + ' i')}]")
        # Words the bodies call, set through paths and set.
        out.append(f"{o}: make object! [m: func [n] [n + 1] v: 5]")
        out.append(f"{p}c: func [n] [({o}/m n) + {o}/v + {g} n]")
        rebind = self.pick([
            f"{o}/m: func [n] [n * 100]",
            f"set in {o} 'm func [n] [n - 100]",
            f"set '{g} func [n] [n * n]",
            f"set [{g} {p}k] reduce [:{p}k :{g}]",
            f"{o}/v: 50",
            f"set in {o} 'v 0",
            f"{o}: make {o} [v: 7]",
        ])
        out.append(f"repeat i 7 [append/only {acc} {tried(p + 'c i')} if i = {r.randint(2, 5)} [{rebind}]]")

    # Words that lose their values between and during the calls that read them.
    def sec_unset(self, p, acc, out):
        r = self.r
        v, f = f"{p}v", f"{p}f"
        out.append(f"{v}: {self.lit()}")
        out.append(self.pick([
            f"{f}: func [n] [n + {v}]",
            f"{f}: func [n] [either n > 2 [{v}] [n]]",
            f"{f}: func [n] [x: {v} x + n]",
            f"{f}: func [n] [{v} * n + 1]",
            f"{f}: func [n] [if n > 0 [{v}: {v} + 1] {v}]",
        ]))
        st = f"append {acc} either error? e: try [{f} i] [reduce [e/id e/where e/arg1]] [e]"
        k = r.randint(2, 7)
        out.append(f"repeat i 9 [{st} if i = {k} [unset '{v}] if i = {k + 1} [{v}: 3]]")
        out.append(f"repeat i 5 [{st}] unset '{v} repeat i 3 [{st}]")
        out.append(f"{v}: () repeat i 3 [{st}]")
        out.append(f"set/any '{v} () repeat i 3 [{st}]")

    # New global words made while bodies that read global words run from their trees: the
    # global context grows and its values move.
    def sec_newwords(self, p, acc, out):
        r = self.r
        g, f = f"{p}g", f"{p}f"
        out.append(f"{g}: {self.lit()} {p}h: func [x] [x * 2]")
        out.append(self.pick([
            f"{f}: func [n] [{g} + n]",
            f"{f}: func [n] [{g}: {g} + 1 {p}h n + {g}]",
            f"{f}: func [n] [either n > 2 [{g}] [{p}h n]]",
            f"{f}: func [n /local t] [t: {g} repeat i 2 [t: t + {g}] t + n]",
        ]))
        n = r.randint(20, 300)
        make = self.pick([
            f"set to-word rejoin [\"{p}nw\" i] i",
            f"set to-word append copy \"{p}nw\" form i {g}",
            f"do load rejoin [\"{p}nv\" i \": \" i]",
        ])
        out.append(f"repeat i {n} [append {acc} {f} i {make} if i // 7 = 0 [{g}: {g} + 1]]")
        out.append(f"append {acc} get to-word rejoin [\"{p}nw\" {r.randint(1, n)}]")
        out.append(f"repeat i 5 [append {acc} {f} i]")
        out.append(f"append {acc} {g}")

    # Blocks bound to a function's words, run after its call ended or in another call of it.
    def sec_closures(self, p, acc, out):
        r = self.r
        f, b = f"{p}f", f"{p}b"
        out.append(f"{b}: copy []")
        out.append(self.pick([
            f"{f}: func [n /local x] [x: n * 10 append/only {b} [x + n] either n > 0 [{f} n - 1] [do first {b}]]",
            f"{f}: func [n /local x] [x: n append/only {b} [x: x + 1] if n > 0 [{f} n - 1] do last {b} x]",
            f"{f}: func [n] [append/only {b} [n] either n > 0 [{f} n - 1] [reduce [do first {b} do last {b}]]]",
        ]))
        out.append(f"repeat i {r.randint(5, 9)} [clear {b} append/only {acc} {f} i // 4]")
        out.append(f"append/only {acc} try [do first {b}]")
        out.append(f"{p}g: func [n /local y] [y: n reduce [y * 2]] {p}c: {p}g 4")
        out.append(f"{p}h: func [x] [x + 1] loop 5 [append/only {acc} try [do {p}c]]")

    # Functions of more arguments than a call works out before its frame, and many locals.
    def sec_manyargs(self, p, acc, out):
        r = self.r
        n = r.randint(7, 12)
        params = [f"p{q}" for q in range(n)]
        locs = [f"l{q}" for q in range(r.randint(0, 6))]
        spec = " ".join(params)
        if self.chance(0.4):
            spec += " /r rr"
        if locs:
            spec += " /local " + " ".join(locs)
        body = " + ".join(params[:r.randint(2, n)])
        if locs:
            body = f"{locs[0]}: {body} {locs[0]} * 2"
        f = f"{p}f"
        out.append(f"{f}: func [{spec}] [{body}]")
        args = " ".join(self.pick(["i", "1", "i * 2", "(i + 1)", "2147483647", "none"]) if self.chance(0.1)
                        else self.pick(["i", "1", "i * 2", "(i + 1)", "3"]) for _ in range(n))
        out.append(f"repeat i {r.randint(5, 10)} [append {acc} {tried(f + ' ' + args)}]")
        if "/r" in spec:
            out.append(f"repeat i 5 [append {acc} {tried(f + '/r ' + args + ' 7')}]")
        if self.chance(0.3):
            # a frame of more places than a call's layout holds
            many = " ".join(f"v{q}" for q in range(r.randint(250, 270)))
            out.append(f"{p}m: func [a /local {many}] [v0: a v1: a * 2 v249: v0 + v1 reduce [v0 v249 v250]]")
            out.append(f"repeat i 6 [append/only {acc} {p}m i]")
        out.append(f"{p}g: func [a b c d e f g h] [reduce [a b c d e f g h]]")
        out.append(f"repeat i 6 [append/only {acc} {p}g i 2 3 4 5 6 7 i * 8]")
        out.append(f"{p}g: func [a b c d e f g h i] [a + i] repeat j 6 [append {acc} {tried(p + 'g j 2 3 4 5 6 7 8 9')}]")

    # Type predicates (routines) in bodies run many times: in conditions, as arguments of
    # expressions, with a return: in the function's spec; the predicate's word rebound to another
    # predicate, a function, a value, its typeset word changed; a sort's comparator called many
    # times, its body changed by itself in the middle of the sort.
    def sec_predicates(self, p, acc, out):
        r = self.r
        f, q, c = f"{p}f", f"{p}q", f"{p}c"
        out.append(f"{q}: :{self.pick(['none?', 'integer?', 'block?', 'any-list?', 'series?', 'number?'])}")
        spec = self.pick(["[x]", "[x return: [block! integer!]]", "[return: [integer! block!] x /r y]",
                          "[x /local t]", "[x /r y return: [integer! block!] /local t]"])
        body = self.pick([
            f"either {q} x [1] [2]",
            f"if {q} x [return 7] 0",
            f"reduce [{q} x none? x integer? x]",
            f"either any [none? x {q} x] [x] [0]",
            f"t: {q} x either t [3] [4]" if "/local" in spec else f"either not {q} x [5] [6]",
            f"either empty? reduce [x] [0] [either {q} x [1] [-1]]",
        ])
        out.append(f"{f}: func {spec} [{body}]")
        vals = " ".join(self.pick(["1", "none", "[1 2]", "(1)", "2.5", '"s"', "#(none)", "'w"]) for _ in range(6))
        out.append(f"{p}v: [{vals}]")
        st = f"foreach v {p}v [append/only {acc} {tried(f + ' :v')}]"
        change = self.pick([
            f"{q}: :string?", f"{q}: func [v] [v = 1]", f"{q}: 5", f"{q}: :none?",
            "any-list!: make typeset! [paren!]", "series!: make typeset! [integer!]",
            f"unset '{q}", f"{q}: func [v w] [true]",
        ])
        out.append(f"{p}al: :any-list! {p}sr: :series!")
        out.append(self.amid(st, change, r.randint(1, 4), (2, 4), r.randint(2, 4), (5, 9)))
        out.append(f"any-list!: :{p}al series!: :{p}sr")
        # a comparator run many times, changing its own body midway, with locals and return:
        n = r.randint(5, 30)
        cspec = self.pick(["[a b]", "[a b /local t]", "[a b return: [logic!]]"])
        cbody = f"{p}k: {p}k + 1 if {p}k = {n} [poke body-of :{c} 11 quote >] a < b"
        out.append(f"{p}k: 0 {c}: func {cspec} [{cbody}]")
        items = [str(r.randint(0, 40)) for _ in range(r.randint(8, 20))]
        out.append(f"append/only {acc} sort/compare [{' '.join(items)}] :{c}")
        out.append(f"append/only {acc} sort/compare/skip [{' '.join(items[:8])}] func [a b] [either integer? a [a < b] [false]] 2")

    # A function passed on by its get-word and called by the one it is passed to, the word
    # rebound midway to another function, to one of another arity, to a value, or unset.
    def sec_passing(self, p, acc, out):
        r = self.r
        f, g, h = f"{p}f", f"{p}g", f"{p}h"
        out.append(f"{g}: func [x] [x * 3] {h}: func [x] [x + 100]")
        out.append(self.pick([
            f"{f}: func [k x] [k x]",
            f"{f}: func [k x /local y] [y: k x y + 1]",
            f"{f}: func [k x] [either x > 3 [k x] [x]]",
            f"{f}: func [k x] [reduce [:k = :{g} k x]]",
        ]))
        st = f"append/only {acc} {tried(f'{f} :{g} i')}"
        change = self.pick([f"{g}: :{h}", f"{g}: func [x y] [x - y]", f"{g}: 5", f"unset '{g}", f"{g}: :negate"])
        out.append(self.amid(st, change, r.randint(1, 4), (2, 4), r.randint(2, 4), (5, 9)))

    # Arguments taken as written (a lit-word or get-word parameter), the function rebound to
    # one that evaluates them.
    def sec_quoting(self, p, acc, out):
        r = self.r
        q, f = f"{p}q", f"{p}f"
        spec = self.pick(["['w]", "[:w]", "['w b]", "[a 'w]"])
        body = "[w]" if "a" not in spec and "b" not in spec else "[reduce [w]]"
        out.append(f"{q}: func {spec} {body}")
        call = self.pick([f"{q} (1 + 2)", f"{q} x", f"{q} :x", f"{q} 'x", f"{q} x + 1"])
        if "b" in spec:
            call += " 5"
        if "a" in spec:
            call = call.replace(q + " ", q + " 4 ")
        out.append(f"x: {self.lit()} {f}: func [] [r1: {call} r2: {q} (2 * 3) {'5 ' if 'b' in spec else ''}reduce [r1 r2]]")
        out.append(f"loop {r.randint(3, 6)} [append/only {acc} try [{f}]]")
        out.append(self.pick([f"{q}: func [w] [w * 10]", f"{q}: func [w b] [w]", f"{q}: func ['w] [w]",
                              f"{q}: :add", f"{q}: func [:w] [w]"]))
        out.append(f"loop 3 [append/only {acc} {tried(f)}]")

    # A body that starts a tracer itself, run many times; and the tracer's own function.
    def sec_tracein(self, p, acc, out):
        r = self.r
        g, f, log = f"{p}g", f"{p}f", f"{p}log"
        out.append(f"{log}: copy [] {g}: func [a] [either a > 1 [a + 1] [0]]")
        out.append(f"{f}: func [n] [if n = {r.randint(2, 5)} [do/trace [{g} n] func [e c p v r x] [append {log} e]] {g} n]")
        out.append(f"repeat i {r.randint(6, 9)} [append {acc} {f} i]")
        out.append(f"append {acc} length? {log}")
        out.append(f"{p}cb: func [e c p v r x] [if e = 'call [append {log} 1]] clear {log}")
        out.append(f"loop 5 [do/trace [repeat i 3 [{g} i]] :{p}cb] append {acc} length? {log}")

    # Methods that set their object's fields by set-words, with and without a change handler.
    def sec_methods(self, p, acc, out):
        r = self.r
        o = f"{p}o"
        handler = "log: copy [] on-change*: func [w old new] [append log w]" if self.chance(0.6) else ""
        out.append(f"{o}: make object! [a: 0 b: 1 {handler} g: func [x] [if x [a: x]] h: func [x] [a: a + x b: b * 2 a + b] k: does [a: b]]")
        out.append(f"loop {r.randint(3, 7)} [append {acc} {o}/g {self.lit()}]")
        out.append(f"repeat i {r.randint(3, 7)} [append {acc} {o}/h i]")
        out.append(f"loop 4 [append {acc} {o}/k] append/only {acc} reflect {o} '<applied>")
        if handler:
            out.append(f"append/only {acc} {o}/log")
        out.append(f"{p}p: make {o} [a: 100] loop 4 [append {acc} {p}p/h 1] append {acc} {o}/a")
        if handler:
            out.append(f"append/only {acc} {p}p/log")
        # the marks cleared after the methods' stores ran from trees (in loops that move no
        # buffer, the slots noted staying good), and an object whose own spec ran its method:
        # the stores after are marked again
        out.append(f"loop 3 [{o}/h 1] modify {o} '<applied> none loop {r.randint(1, 3)} [{o}/h 2] "
                   f"append {acc} {o}/a append/only {acc} reflect {o} '<applied>")
        out.append(f"{p}s: make {o} [a: 0 b: 1 loop {r.randint(2, 5)} [h 1]] append/only {acc} reflect {p}s '<applied> "
                   f"loop 3 [{p}s/g {self.lit()}] append/only {acc} reflect {p}s '<applied>")

    # Objects made from one prototype, each with its own copy of its methods, walked in loops:
    # methods called by paths (copies not called yet among them), one object's method replaced
    # or of another spec, a value that is no object; fields set to values of any expression
    # through local words; blocks picked from by paths of integers.
    def sec_protos(self, p, acc, out):
        r = self.r
        pr, objs, f, g = f"{p}pr", f"{p}os", f"{p}f", f"{p}g"
        handler = " on-change*: func [w old new] [append log w]" if self.chance(0.3) else ""
        out.append(f"{pr}: make object! [n: {self.lit()} m: 1.5 log: copy []{handler} "
                   f"inc: func [k] [n: n + k] twice: func [k /more j] [either more [n: n * 2 + j] [n: n + (2 * k)]]]")
        out.append(f"{objs}: copy [] repeat i {r.randint(3, 8)} [append {objs} make {pr} [n: i]]")
        calls = self.pick([
            f"{p}w/inc i", f"{p}w/twice i", f"{p}w/twice/more i 3", f"({p}w/inc 1) + {p}w/n",
            f"{p}w/m: {p}w/m * (i + 0.5) {p}w/n", f"{p}w/n: ({p}w/n + i) * 2",
        ])
        body = blk([f"append/only {acc}", tried(calls, "err/id err/arg1")])
        changes = [
            f"poke {objs} 2 make object! [n: 50 m: 0 inc: func [k] [n: n - k] twice: func [k] [k]]",
            f"{objs}/1/inc: 7", f"poke {objs} 3 make {pr} [c: 1]", f"append {objs} 5",
            f"append {objs} make {pr} []", f"{pr}/inc: func [k] [n: n + k + 1000] append {objs} make {pr} []",
            f"{objs}/1/n: 1.5", f"{objs}/2/twice: :add",
        ]
        for _ in range(r.randint(2, 3)):
            out.append(f"repeat i {r.randint(2, 4)} [foreach {p}w {objs} {body}]")
            out.append(self.pick(changes))
        out.append(f"repeat i 2 [foreach {p}w {objs} {body}]")
        out.append(f"foreach {p}w {objs} [append/only {acc} attempt [reduce [{p}w/n {p}w/m]]]")
        if handler:
            out.append(f"append/only {acc} {pr}/log")
        # a local word's object, its field set to a value of any expression, and picks
        out.append(f"{f}: func [o k] [o/n: (o/n + k) * 2 o/m: o/m + (o/n / 4) o/n]")
        out.append(f"repeat i 6 [append {acc} {tried(f + ' pick ' + objs + ' i // 2 + 1 i', 'err/id err/arg1')}]")
        # a method called through a local the body sets, none as each run starts
        h = f"{p}h"
        out.append(f"{h}: func [k /local w] [w: pick {objs} k // 3 + 1 w/inc k]")
        out.append(f"repeat i 8 [append {acc} {tried(h + ' i', 'err/id err/arg1')}]")
        out.append(f"{g}: func [t] [reduce [t/1 t/2 t/-1 t/0]]")
        blocks = ["[1 2 3]", "next [4 5 6]", "tail [7 8]", "[]", '"ab"', "reduce [:add 1]", "[[x] y]"]
        bs = " ".join(self.pick(blocks) for _ in range(r.randint(4, 8)))
        out.append(f"foreach {p}b reduce [{bs}] [append/only {acc} {tried(g + ' ' + p + 'b', 'err/id err/arg1')}]")

    # Paths through blocks of a word and steps of integers, get-words and words (`m/:i/:j`,
    # `t/2/1`, `rows/:i/x`), read and set in loops and functions, on blocks of blocks, strings,
    # vectors and objects in blocks; the blocks rebound, changed in place or shortened, an
    # element made a function, an object, a string or none, a get-word's value of another type
    # or past either end, between the loops and at a chosen round.
    def sec_bpaths(self, p, acc, out):
        r = self.r
        m, s, v, f, g, h, k = (f"{p}{x}" for x in "msvfghk")
        out.append(f"{m}: [[1 2 3] [4 5 6] [7 8 9]] {s}: copy \"abcde\" {v}: make vector! [integer! 32 [10 20 30]]")
        out.append(f"{k}: 2 {p}rs: [[name \"a\" n 1] [name \"b\" n 2] [n 3]] {p}w: 'n {p}mp: make map! [1 10 2 [20] n 30]")
        reads = [
            f"{p}rs/:i/name", f"{p}rs/:j/n + 1", f"{p}rs/:i/:{p}w", f"{p}rs/2/n", f"{p}mp/:i", f"{p}mp/:{p}w",
            f"{m}/:i/:j", f"{m}/:j/:i * 2", f"{m}/:i/2 + {m}/2/:j", f"{m}/3/:j", f"{m}/:i/:j/1", f"{m}/:{k}/:j",
            f"{m}/:i/x", f"{s}/:i", f"{v}/:j", f"{m}/:i", f"{m}/2/3", f"({m}/:i/:j) - 1",
        ]
        sets = [
            f"{m}/:i/:j: i * j", f"{m}/:i/:j: {m}/:j/:i + 1", f"{m}/:i/2: {f} i j", f"{m}/3/:j: 0",
            f"{m}/:i: reduce [j]", f"{s}/:i: #\"z\"", f"{v}/:j: i", f"{m}/:{k}/1: j", f"{m}/:i/:j: none",
            f"{p}rs/:i/2: j", f"{p}mp/:j: i",
        ]
        out.append(f"{f}: func [a b] [a * 10 + b]")
        body = " ".join(self.pick(reads + sets) for _ in range(r.randint(1, 3)))
        out.append(f"{g}: func [i j] [{body}]")
        out.append(f"{h}: function [t i j] [x: {self.pick(['t/:i/:j', 't/:i', 't/2/:j', 't/:i/:j/1'])} "
                   f"t/:i/:j: {self.pick(['j', 'x', 't/:j/:i', 'i + j'])} x]")
        changes = [
            f"{m}: [[1 2] [3 4]]", f"poke {m} 2 make object! [x: 5 y: 6]", f"poke {m} 1 func [a] [a]",
            f"poke {m} 3 \"xyz\"", f"poke {m} 2 none", f"clear {s}", f"{k}: 'x", f"{k}: 4", f"{k}: 1.5",
            f"append/only {m} [0 0 0]", f"remove {m}", f"{m}: next {m}", f"poke {m} 1 [[1] [2]]",
            f"{s}: [1 2 3 4 5]", f"{v}: \"pqrs\"", f"{m}: make object! [x: 1]", f"unset '{k}",
            f"poke {p}rs 1 [n func [] [7]]", f"{p}w: 'name", f"{p}w: 2", f"poke {p}rs 2 make hash! [n 5]",
            f"{p}rs: reduce [make object! [name: 1 n: 2]]", f"{p}mp: [1 2]", f"put {p}mp 1 func [] [3]",
        ]
        body_g = blk([f"append/only {acc}", tried(f"{g} i j", "err/id err/arg1 err/near")])
        body_h = blk([f"append/only {acc}", tried(f"{h} {m} i j", "err/id err/arg1 err/near")])
        for _ in range(r.randint(2, 4)):
            at = r.randint(1, 4)
            out.append(f"repeat i {r.randint(2, 4)} [repeat j {r.randint(2, 4)} {body_g[:-1]} "
                       f"if all [i = {at} j = 1] [{self.pick(changes)}]]]")
            out.append(f"repeat i 3 [repeat j 3 {body_h}]")
            out.append(self.pick(changes))
        out.append(f"append/only {acc} attempt [copy/deep {m}] append {acc} attempt [copy {s}]")

    # A body changed by its own run, before, in the middle of or after the statements that the
    # change touches; for functions (also in the middle of a recursion) and for loop bodies.
    def sec_midbody(self, p, acc, out):
        r = self.r
        f = f"{p}f"
        # statements of known shape: each is four cells, "append acc n OP k"
        stmts = []
        for q in range(r.randint(3, 5)):
            stmts.append(f"append {acc} n {self.pick(OPS)} {r.randint(1, 9)}")
        total = 5 + 5 * len(stmts) + 1  # the guard (if n = K [X]) then the statements, then n
        at = r.randint(1, len(stmts))
        change = self.pick([
            f"clear skip body-of :{f} {5 + 5 * at}",
            f"remove/part skip body-of :{f} 5 {5 * r.randint(1, len(stmts))}",
            f"insert skip body-of :{f} {5 + 5 * at} [append {acc} 0]",
            f"poke body-of :{f} {5 + 5 * at + 4} quote {self.pick(OPS)}",
            f"poke body-of :{f} {5 + 5 * at + 5} {self.lit()}",
            f"change skip body-of :{f} {5 + 5 * at} [append {acc} -1 add 0]",
            f"append body-of :{f} [append {acc} 77]",
            f"reverse skip body-of :{f} {5 + 5 * at}",
            f"poke body-of :{f} {5 + 5 * at + 1} 'absolute",
        ])
        k = r.randint(2, 6)
        rec = self.chance(0.3)
        tail = f"either n > 1 [{f} n - 1] [n]" if rec else "n"
        out.append(f"{f}: func [n] [if n = {k} [{change}] {' '.join(stmts)} {tail}]")
        out.append(f"repeat i {r.randint(k, 9)} [append {acc} {tried(f + ' i')}]")
        out.append(f"append/only {acc} body-of :{f}")
        out.append(f"repeat i 3 [append {acc} {tried(f + ' i')}]")
        # the same for a loop body held by a word
        b = f"{p}b"
        out.append(f"{b}: [if i = {k} [{change.replace('body-of :' + f, b)}] {' '.join(stmts).replace(' n ', ' i ')} i]")
        out.append(f"{p}x: try [repeat i {r.randint(k, 9)} {b}] append {acc} either error? {p}x [{p}x/id] [{p}x]")
        out.append(f"append/only {acc} {b}")

    # The common cases of append and select on a series or map, its word rebound to another
    # kind of value between rounds.
    def sec_series(self, p, acc, out):
        r = self.r
        x, f = f"{p}x", f"{p}f"
        out.append(f"{x}: copy [] {p}m: make map! [1 10 2 20 3 30]")
        body = self.pick([
            f"[append {x} v]", f"[append {x} v append {x} [9 8]]", f"[append/only {x} reduce [v]]",
            f"[select {p}m v]", f"[append {acc} select {p}m v // 4]", f"[if v > 100 [append {x} v] v]",
            f"[unless v > 100 [append {x} v] v]", f"[append {x} v length? {x}]", f"[pick {x} 1]",
        ])
        out.append(f"{f}: func [v] {body}")
        values = ["copy []", 'copy ""', "make map! []", "none", "copy [1 2 3]", "tail copy [1 2]", "5",
                  f"{p}m", "make hash! []"]
        for _ in range(r.randint(2, 4)):
            k = r.randint(2, 6)
            v = self.pick(values)
            out.append(f"repeat i {r.randint(k, 9)} [append/only {acc} {tried(f + ' i')} if i = {k} [{x}: {v}]]")
            out.append(f"append/only {acc} copy/part mold {x} 200")
        out.append(f"repeat i 5 [put {p}m i i * 100 append {acc} select {p}m i]")
        out.append(f"{p}s: copy \"\" repeat i 6 [append {p}s i append {p}s #\"-\"] append {acc} {p}s")

    # Frames as a call lays them out: refinements off and their arguments none unless named,
    # locals none at each call (read before they are set), kept apart through recursion.
    def sec_frames(self, p, acc, out):
        r = self.r
        f = f"{p}f"
        refs = r.sample(["r", "s", "t"], r.randint(1, 3))
        spec = ["a"]
        names = ["a"]
        for rn in refs:
            spec.append("/" + rn)
            names.append(rn)
            for q in range(r.randint(0, 2)):
                an = f"{rn}{q}"
                spec.append(an)
                if self.chance(0.2):
                    spec.append("[integer!]")
                names.append(an)
        locs = ["x", "y", "z"][:r.randint(1, 3)]
        spec += ["/local"] + locs
        names += locs
        first = self.pick([f"x: either x [x + 1] [1]", f"x: any [x 0] x: x + a", f"if none? y [y: a]",
                           f"x: a", f"unless x [x: 7]"])
        out.append(f"{f}: func [{' '.join(spec)}] [{first} reduce [{' '.join(names)}]]")
        for _ in range(r.randint(2, 4)):
            named = [rn for rn in refs if self.chance(0.5)]
            r.shuffle(named)
            path = "/".join([f] + named)
            nargs = sum(1 for x in spec if x.startswith(tuple(named)) and not x.startswith("/")) if named else 0
            nargs = sum(1 for n in names if any(n.startswith(rn) and n != rn for rn in named))
            args = " ".join(self.pick(["i", "7", "i * 2", '"s"']) for _ in range(nargs))
            out.append(f"repeat i {r.randint(4, 8)} [append/only {acc} {tried(path + ' i ' + args)}]")
        out.append(f"append/only {acc} {tried(f + ' 1')}")
        g = f"{p}g"
        out.append(self.pick([
            f"{g}: func [n /local x] [x: n if n > 0 [{g} n - 1] x]",
            f"{g}: func [n /local x y] [x: n * 10 y: either n > 0 [{g} n - 1] [0] x + y]",
            f"{g}: function [n] [t: n repeat i n [t: t + {g} i - 1] t]",
            f"{g}: func [n /local b] [b: reduce [n] if n > 0 [append b {g} n - 1] b]",
        ]))
        out.append(f"repeat i {r.randint(4, 7)} [append/only {acc} {g} i]")
        out.append(f"(recycle none) {p}h: func [x] [x * 2] repeat i 6 [append {acc} {p}h i if i = 2 [(recycle none)] if i = 4 "
                   f"[{p}h: func [x] [x + 100] (recycle none)]]")

    def program(self):
        self.emit("Zuv []")
        self.emit(f"; made by gen.py {self.seed}")
        self.emit("show-error: func [e] [reduce ['error e/id e/where e/arg1 e/arg2 e/arg3 mold/flat e/near e/stack]]")
        for idx in range(1, self.r.randint(3, 7) + 1):
            self.section(idx)
        self.emit('print "done"')
        return "\n".join(self.lines) + "\n"


KINDS = sorted(name[4:] for name in dir(Gen) if name.startswith("sec_"))


def generate(seed, only=None):
    g = Gen(seed, only)
    text = g.program()
    return text, g.kinds


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    only = None
    for a in argv[1:]:
        if a.startswith("--only="):
            only = set(a[len("--only="):].split(","))
            unknown = only - set(KINDS)
            if unknown:
                print(f"unknown section kinds: {' '.join(sorted(unknown))}; known: {' '.join(KINDS)}",
                      file=sys.stderr)
                return 2
    text, kinds = generate(int(args[0]), only)
    sys.stdout.write(text)
    if "--kinds" in argv:
        print(" ".join(kinds), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
