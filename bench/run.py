#!/usr/bin/env python3
"""Times the calculator against `bc -q` on the same work.

Generates the workloads (A: an arithmetic stream; B: a stream of
assignments; C: declarations each read back once; D: division by zero, each
statement an error, with standard error thrown away and written to a file;
E: statements nested 900 deep in parentheses; F: statements of 1,000 terms),
runs the calculator and bc on each alternately, and prints the median wall
time of each, the ratio bc/calc of the medians (above 1: the calculator is
faster), the paired ratio (the median of bc/calc over each run of the
calculator and the run of bc right after it, which a load that comes and
goes touches less) with its lowest and highest, and the peak memory
(maximum resident set) of each program. Then times start-up alone, on an
empty input: the calculator against bc and against startup_floor (an empty
C++ program built beside the calculator), paired the same way.

Usage: bench/run.py CALCULATOR [--scale S] [--repeat N] [--pin CPU] [--only ROWS]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def arithmetic(n, rng):
    ops = "+-*/"
    lines = []
    for _ in range(n):
        a, b, c, d, e = (rng.randint(1, 999) for _ in range(5))
        o = [rng.choice(ops) for _ in range(3)]
        lines.append(f"{a}.5*{b}{o[0]}{c}{o[1]}{d}.{e}{o[2]}{rng.randint(1, 99)};")
    text = "\n".join(lines) + "\n"
    return text, text


def assignments(n, _rng):
    calc = "let x = 0;\n" + "x = x + 1;\n" * n
    bc = "x = 0;\nx\n" + "(x = x + 1)\n" * n  # bc prints a parenthesised assignment
    return calc, bc


def declarations(n, _rng):
    decls = "".join(f"let v{i} = {i};\n" for i in range(n))
    reads = "".join(f"v{i};\n" for i in range(n))
    bc_decls = "".join(f"(v{i} = {i})\n" for i in range(n))
    return decls + reads, bc_decls + reads


def errors(n, _rng):
    return "1/0;\n" * n, "1/0\n" * n  # bc reports a runtime error and goes on


def nesting(n, _rng):
    line = "(" * 900 + "1" + ")" * 900
    return (line + ";\n") * n, (line + "\n") * n


def long_statements(n, rng):
    """Statements of 1,000 terms, numbers added and subtracted in turn."""
    lines = []
    for _ in range(n):
        terms = [str(rng.randint(1, 999)) for _ in range(1000)]
        text = terms[0] + "".join(("+" if i % 2 else "-") + t for i, t in enumerate(terms[1:]))
        lines.append(text)
    return "".join(line + ";\n" for line in lines), "".join(line + "\n" for line in lines)


# Name, generator, full size, where standard error goes ("null" or "file").
WORKLOADS = [
    ("A arithmetic", arithmetic, 300_000, "null"),
    ("B assignments", assignments, 300_000, "null"),
    ("C declarations", declarations, 10_000, "null"),
    ("D errors", errors, 300_000, "null"),
    ("D errors>file", errors, 300_000, "file"),
    ("E nesting", nesting, 1_000, "null"),
    ("F long", long_statements, 1_000, "null"),
]


def run_once(command, input_path, output_path, errors="null"):
    """Wall time in seconds and peak resident memory in KiB of one run, with
    standard error thrown away or written to a regular file.

    The memory comes from GNU time: a child's peak as the kernel reports it
    includes what its parent held when it forked, and this script is large."""
    memory_path = output_path + ".rss"
    error_path = os.devnull if errors == "null" else output_path + ".err"
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout, \
            open(error_path, "wb") as stderr:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory_path, *command],
                                stdin=stdin, stdout=stdout, stderr=stderr).returncode
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command[0]} failed on {input_path}")
    with open(memory_path) as f:
        return elapsed, int(f.read().split()[-1])


def paired(numerators, denominators):
    """The median, lowest and highest of the ratios of runs made in turn."""
    ratios = [n / d for n, d in zip(numerators, denominators)]
    return statistics.median(ratios), min(ratios), max(ratios)


def startup(calculator, runs):
    """Median wall time of a start on an empty input, calculator against bc
    and against the build's floor, run in turn, and the paired ratios."""
    floor = os.path.join(os.path.dirname(os.path.abspath(calculator)), "startup_floor")
    commands = {"calculator": [calculator], "bc": ["bc", "-q"]}
    if os.path.exists(floor):
        commands["floor"] = [floor]
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            start = time.perf_counter()
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
            times[name].append(time.perf_counter() - start)
    medians = {name: statistics.median(t) for name, t in times.items()}
    line = (f"start-up, {runs} runs: calculator {medians['calculator'] * 1e3:.2f}ms, "
            f"bc {medians['bc'] * 1e3:.2f}ms, bc/calc {medians['bc'] / medians['calculator']:.2f}")
    line += " (paired {:.2f}, {:.2f}-{:.2f})".format(*paired(times["bc"], times["calculator"]))
    if "floor" in medians:  # the goal: calc/floor at most 1.05
        line += (f"; floor {medians['floor'] * 1e3:.2f}ms, "
                 f"calc/floor {medians['calculator'] / medians['floor']:.2f}")
        line += " (paired {:.2f}, {:.2f}-{:.2f})".format(
            *paired(times["calculator"], times["floor"]))
    print(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("calculator")
    parser.add_argument("--scale", type=float, default=1.0, help="fraction of the full sizes")
    parser.add_argument("--repeat", type=int, default=5, help="runs of each program")
    parser.add_argument("--pin", type=int, metavar="CPU",
                        help="run everything on this processor only, as the kernel numbers them")
    parser.add_argument("--only", metavar="ROWS",
                        help="the rows to run, by their letters (S: start-up), such as DS")
    args = parser.parse_args()
    if args.pin is not None:
        os.sched_setaffinity(0, {args.pin})  # the children inherit it
    rows = set(args.only.upper()) if args.only else None

    rng = random.Random(2026)
    with tempfile.TemporaryDirectory() as tmp:
        print(f"{'workload':<15} {'size':>8} {'calculator':>11} {'bc':>9} {'bc/calc':>7} "
              f"{'paired':>6} {'range':>9} {'calc peak':>10} {'bc peak':>9}")
        for name, make, full_size, errors_to in WORKLOADS:
            size = max(1, int(full_size * args.scale))
            calc_text, bc_text = make(size, rng)  # made for every row: the same text for each
            if rows is not None and name[0] not in rows:
                continue
            stem = os.path.join(tmp, name.split()[0] + errors_to)
            calc_in, bc_in = stem + ".calc", stem + ".bc"
            with open(calc_in, "w") as f:
                f.write(calc_text)
            with open(bc_in, "w") as f:
                f.write(bc_text)
            out = os.path.join(tmp, "out")
            calc_times, bc_times, calc_peak, bc_peak = [], [], 0, 0
            for _ in range(args.repeat):
                t, m = run_once([args.calculator], calc_in, out, errors_to)
                calc_times.append(t)
                calc_peak = max(calc_peak, m)
                t, m = run_once(["bc", "-q"], bc_in, out, errors_to)
                bc_times.append(t)
                bc_peak = max(bc_peak, m)
            c, b = statistics.median(calc_times), statistics.median(bc_times)
            ratio, low, high = paired(bc_times, calc_times)
            print(f"{name:<15} {size:>8} {c:>10.3f}s {b:>8.3f}s {b / c:>7.2f} "
                  f"{ratio:>6.2f} {low:>4.2f}-{high:<4.2f} "
                  f"{calc_peak / 1024:>8.1f}MB {bc_peak / 1024:>7.1f}MB")
        if rows is not None:
            if "S" in rows:
                startup(args.calculator, max(20, int(200 * args.scale)))
            return
        # Peak memory must not grow with the length of the stream.
        text, _ = arithmetic(max(1, int(300_000 * args.scale / 10)), rng)
        short = os.path.join(tmp, "short")
        with open(short, "w") as f:
            f.write(text)
        _, m = run_once([args.calculator], short, os.path.join(tmp, "out"))
        print(f"calculator peak on a tenth of the arithmetic stream: {m / 1024:.1f}MB")
    startup(args.calculator, max(20, int(200 * args.scale)))


if __name__ == "__main__":
    main()
