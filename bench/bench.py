#!/usr/bin/env python3
"""Benchmarks binit against gio trash, trash-put and the floor.

Every tool empties the same trees, in the same order, into a throwaway
HOME/XDG_DATA_HOME on the same file system. Trees are made once as templates
and hard-linked for each run, so that no run pays for making its tree. Writes
the figures to docs/benchmarks.md and the plot to docs/benchmarks.png.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SHAPES = ["wide", "deep", "node_modules", "big_files"]


# --- trees -----------------------------------------------------------------

def make_wide(top, n):
    os.makedirs(top)
    for i in range(n):
        open(os.path.join(top, "file-%07d.txt" % i), "w").close()


def make_deep(top, n):
    # Chains of 100 folders, each level holding a file: the same two names
    # at every level.
    os.makedirs(top)
    chains = max(1, n // 200)
    for c in range(chains):
        folder = os.path.join(top, "chain-%05d" % c)
        for _ in range(100):
            os.mkdir(folder)
            open(os.path.join(folder, "data.txt"), "w").close()
            folder = os.path.join(folder, "d")


PACKAGE_FILES = ["package.json", "index.js", "README.md", "LICENSE"]
LIB_FILES = ["index.js", "util.js"]


def make_node_modules(top, n):
    # Eight entries a package, the same names in every one of them.
    os.makedirs(top)
    for p in range(max(1, n // 8)):
        package = os.path.join(top, "pkg-%06d" % p)
        os.mkdir(package)
        for name in PACKAGE_FILES:
            with open(os.path.join(package, name), "w") as out:
                out.write("module.exports = %d;\n" % p)
        os.mkdir(os.path.join(package, "lib"))
        for name in LIB_FILES:
            open(os.path.join(package, "lib", name), "w").close()


def make_big_files(top, n):
    # A few hundred files of 4 MiB each, with their blocks allocated.
    os.makedirs(top)
    for i in range(n):
        fd = os.open(os.path.join(top, "big-%03d.bin" % i),
                     os.O_WRONLY | os.O_CREAT, 0o644)
        os.posix_fallocate(fd, 0, 4 << 20)
        os.close(fd)


MAKERS = {"wide": make_wide, "deep": make_deep,
          "node_modules": make_node_modules, "big_files": make_big_files}


def post_order(top):
    """Every entry below top, contents before their folder, in readdir order:
    the order binit hands the shell."""
    paths = []

    def visit(folder):
        with os.scandir(folder) as listing:
            for entry in listing:
                if entry.is_dir(follow_symlinks=False):
                    visit(entry.path)
                paths.append(entry.path)
    visit(top)
    return paths


# --- running ---------------------------------------------------------------

class Timeout(Exception):
    pass


def run_timed(command, env, stdin=b"", timeout=None, stdout=None):
    """Runs command; returns (seconds, rusage peak RSS in KiB, exit code)."""
    process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                               stdout=stdout or subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    start = time.perf_counter()
    try:
        process.stdin.write(stdin)
        process.stdin.close()
    except BrokenPipeError:
        pass
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        if timeout and time.perf_counter() - start > timeout:
            process.kill()
            os.wait4(process.pid, 0)
            raise Timeout()
        time.sleep(0.0005)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss, process.returncode


def chunks(paths, limit=1 << 20):
    """Splits paths into argument lists that fit on one command line."""
    batch, size = [], 0
    for path in paths:
        if batch and size + len(path) + 1 > limit:
            yield batch
            batch, size = [], 0
        batch.append(path)
        size += len(path) + 1
    if batch:
        yield batch


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.binit = os.path.abspath(args.binit)
        self.floor = os.path.abspath(args.floor)
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.trash = os.path.join(self.data, "Trash")
        self.target = os.path.join(self.work, "T")
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data,
                        LC_ALL="C")
        for variable in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(variable, None)

    def template(self, shape, size):
        path = os.path.join(self.work, "templates", "%s-%d" % (shape, size))
        if not os.path.isdir(path):
            print("  making %s tree of %d" % (shape, size), flush=True)
            MAKERS[shape](path + ".partial", size)
            os.rename(path + ".partial", path)
        return path

    def fresh_target(self, template):
        shutil.rmtree(self.target, ignore_errors=True)
        shutil.rmtree(self.trash, ignore_errors=True)
        os.makedirs(self.data, exist_ok=True)
        subprocess.run(["cp", "-al", template, self.target], check=True)

    def check_emptied(self, tool, entries):
        left = os.listdir(self.target)
        infos = len(os.listdir(os.path.join(self.trash, "info")))
        if left or infos != entries:
            sys.exit("%s left %d entries and wrote %d info files for %d"
                     % (tool, len(left), infos, entries))

    def measure(self, tool, template, entries, runs, timeout=None):
        """Median seconds and spread of `runs` runs of one tool, or a lower
        bound when a run passed `timeout`."""
        times, peak = [], 0
        for _ in range(runs):
            self.fresh_target(template)
            paths = post_order(self.target)
            try:
                if tool == "binit":
                    # GNU time, not this process: a child forked from Python
                    # counts Python's own pages in its peak until it execs.
                    report = os.path.join(self.work, "peak")
                    seconds, _, code = run_timed(
                        ["/usr/bin/time", "-f", "%M", "-o", report,
                         self.binit, self.target], self.env, b"y\n")
                    with open(report) as figure:
                        peak = max(peak, int(figure.read().split()[-1]))
                elif tool == "floor":
                    os.makedirs(os.path.join(self.trash, "files"))
                    os.makedirs(os.path.join(self.trash, "info"))
                    seconds, _, code = run_timed(
                        [self.floor, self.trash], self.env,
                        ("\n".join(paths) + "\n").encode())
                else:
                    command = {"gio": ["gio", "trash"],
                               "trash-put": ["trash-put"]}[tool]
                    seconds, code = 0.0, 0
                    for batch in chunks(paths):
                        left = timeout - seconds if timeout else None
                        took, _, status = run_timed(command + batch, self.env,
                                                    timeout=left)
                        seconds += took
                        code = code or status
            except Timeout:
                return {"timeout": timeout}
            if code != 0:
                sys.exit("%s failed with exit code %d" % (tool, code))
            self.check_emptied(tool, entries)
            times.append(seconds)
        result = {"median": statistics.median(times), "min": min(times),
                  "max": max(times), "runs": runs}
        if tool == "binit":
            result["peak_kib"] = peak
        return result

    def measure_walk(self, template, runs):
        """binit's walk answered No (nothing moves) against find."""
        self.fresh_target(template)
        result = {}
        for tool, command, stdin in (
                ("binit", [self.binit, self.target], b"n\n"),
                ("find", ["find", self.target, "-mindepth", "1"], b"")):
            times = [run_timed(command, self.env, stdin)[0]
                     for _ in range(runs)]
            result[tool] = {"median": statistics.median(times),
                            "min": min(times), "max": max(times)}
        return result

    def instructions(self, template):
        """Instructions of binit's whole walk under callgrind, answered No."""
        self.fresh_target(template)
        out = os.path.join(self.work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind",
                        "--callgrind-out-file=" + out, self.binit,
                        self.target], env=self.env, input=b"n\n",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        with open(out) as profile:
            for line in profile:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--binit", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--million", action="store_true",
                        help="add trees of 1,000,000 entries")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--peer-runs", type=int, default=5)
    parser.add_argument("--peer-timeout", type=float, default=300)
    parser.add_argument("--peer-largest", type=int, default=10000,
                        help="largest size the peers run at on every shape")
    parser.add_argument("--big-files", type=int, default=300)
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()

    sizes = [int(s) for s in args.sizes.split(",")]
    if args.million:
        sizes.append(1000000)
    bench = Bench(args)
    results = {"sizes": sizes, "shapes": {}, "machine": machine()}
    for shape in args.shapes.split(","):
        shape_sizes = [args.big_files] if shape == "big_files" else sizes
        rows = []
        for size in shape_sizes:
            template = bench.template(shape, size)
            paths = post_order(template)
            entries = len(paths)
            row = {"size": size, "entries": entries,
                   "path_bytes": sum(len(p) - len(template)
                                     + len(bench.target) + 1 for p in paths)}
            print("%s, %d entries" % (shape, entries), flush=True)
            for tool in ("binit", "floor"):
                row[tool] = bench.measure(tool, template, entries, args.runs)
            # Past --peer-largest the peers run once, bounded, and only on
            # the node_modules shape, where their cost is the question.
            for tool in ("gio", "trash-put"):
                if size <= args.peer_largest:
                    row[tool] = bench.measure(tool, template, entries,
                                              args.peer_runs,
                                              args.peer_timeout)
                elif shape == "node_modules":
                    row[tool] = bench.measure(tool, template, entries, 1,
                                              args.peer_timeout)
            row["walk"] = bench.measure_walk(template, args.runs)
            print("  " + json.dumps(row), flush=True)
            rows.append(row)
        results["shapes"][shape] = rows

    small, large = (bench.template("wide", s) for s in (1000, 10000))
    low, high = bench.instructions(small), bench.instructions(large)
    results["instructions"] = {
        "1000": low, "10000": high,
        "per_entry": (high - low) / (len(post_order(large))
                                     - len(post_order(small)))}
    shutil.rmtree(bench.target, ignore_errors=True)
    shutil.rmtree(bench.trash, ignore_errors=True)

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(bench.work, "results.json"), "w") as out:
        json.dump(results, out, indent=1)
    subprocess.run([sys.executable, os.path.join(HERE, "report.py"),
                    os.path.join(bench.work, "results.json"), args.out],
                   check=True)


def machine():
    def first(command):
        try:
            return subprocess.run(command, capture_output=True, text=True,
                                  check=True).stdout.splitlines()[0]
        except (OSError, subprocess.CalledProcessError, IndexError):
            return "unknown"
    return {"cores": os.cpu_count(), "kernel": os.uname().release,
            "gio": first(["gio", "--version"]),
            "trash-put": first(["trash-put", "--version"]),
            "file_system": first(["stat", "-f", "-c", "%T", ROOT]),
            "date": time.strftime("%Y-%m-%d")}


if __name__ == "__main__":
    main()
