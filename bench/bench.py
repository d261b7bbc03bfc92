#!/usr/bin/env python3
"""Benchmarks binit against gio trash, trash-put, find and the floor.

Two comparisons, on the same trees and in the same runs:
- the job as users do it: binit T against `gio trash T/* T/.*` and
  `trash-put T/*` (given T's top entries), and against `find T` plus the
  floor trashing T's top entries whole;
- entry by entry: every tool given the whole post-order list of T, each
  entry its own trash entry.

Every tool empties the same tree, hard-linked afresh from a template before
each run, into a throwaway HOME/XDG_DATA_HOME on the same file system. The
tools take turns within each round, so that load from elsewhere falls on all
of them alike. Writes results.json into the work folder, then
docs/benchmarks.md and docs/benchmarks.png through report.py.
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SHAPES = ["wide", "deep", "node_modules", "big_files"]

# The tools of each comparison, in the order they take turns.
# binit_no_sync is binit with BINIT_BENCH_NO_SYNC=1, a knob of this
# benchmark only: nothing made durable, to show what durability costs.
JOB_TOOLS = ["binit", "binit_no_sync", "find", "walk", "floor_top", "gio_top",
             "trash_put_top"]
ENTRY_TOOLS = ["floor_all", "gio_all", "trash_put_all"]
PEERS = {"gio_top", "trash_put_top", "gio_all", "trash_put_all"}
# Tools that leave the tree as it was, run one after another on one copy.
READ_ONLY = {"find", "walk"}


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
    # Eight entries a package, the same names in every one of them, and the
    # hidden lock file npm keeps at the top.
    os.makedirs(top)
    with open(os.path.join(top, ".package-lock.json"), "w") as out:
        out.write("{}\n")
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


def top_entries(top):
    """What `T/* T/.*` expands to in the C locale: T's entries, hidden ones
    last, without . and .."""
    names = sorted(os.listdir(top))
    return [os.path.join(top, n) for n in
            [n for n in names if not n.startswith(".")] +
            [n for n in names if n.startswith(".")]]


# --- running ---------------------------------------------------------------

class Timeout(Exception):
    pass


def run_timed(command, env, stdin=b"", timeout=None):
    """Runs command, timed from before it starts until it is reaped. Returns
    (seconds, peak RSS in KiB, exit code); raises Timeout past timeout."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    fired = []
    timer = None
    if timeout is not None:
        timer = threading.Timer(max(timeout, 0),
                                lambda: (fired.append(1), process.kill()))
        timer.start()
    try:
        process.stdin.write(stdin)
        process.stdin.close()
    except BrokenPipeError:
        pass
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if timer:
        timer.cancel()
    process.returncode = os.waitstatus_to_exitcode(status)
    if fired:
        raise Timeout()
    return seconds, usage.ru_maxrss, process.returncode


def chunks(paths, limit=1 << 20):
    """Splits paths into argument lists that fit on one command line, as
    xargs would."""
    batch, size = [], 0
    for path in paths:
        if batch and size + len(path) + 1 > limit:
            yield batch
            batch, size = [], 0
        batch.append(path)
        size += len(path) + 1
    if batch:
        yield batch


def summary(times):
    return {"median": statistics.median(times), "min": min(times),
            "max": max(times), "runs": len(times)}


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
        self.thrown = 0

    def template(self, shape, size):
        # The folder's name changes with the trees' make-up, so that a work
        # folder kept from an older version does not serve stale trees.
        path = os.path.join(self.work, "templates-2", "%s-%d" % (shape, size))
        if not os.path.isdir(path):
            print("  making %s tree of %d" % (shape, size), flush=True)
            subprocess.run(["rm", "-rf", path + ".partial"], check=True)
            MAKERS[shape](path + ".partial", size)
            os.rename(path + ".partial", path)
        return path

    def fresh_target(self, template):
        # Deleting an emptied tree and its trash takes longer than most runs;
        # both are set aside and deleted after the figures are written.
        garbage = os.path.join(self.work, "garbage")
        os.makedirs(garbage, exist_ok=True)
        if os.statvfs(garbage).f_favail < 3000000:
            self.delete_garbage()
            os.makedirs(garbage)
        for path in (self.target, self.trash):
            if os.path.lexists(path):
                self.thrown += 1
                os.rename(path, os.path.join(
                    garbage, "%d-%d" % (os.getpid(), self.thrown)))
        os.makedirs(self.data, exist_ok=True)
        subprocess.run(["cp", "-al", template, self.target], check=True)

    def delete_garbage(self):
        # Four at a time: deleting takes longer than the runs did.
        garbage = os.path.join(self.work, "garbage")
        paths = [os.path.join(garbage, n) for n in os.listdir(garbage)] \
            if os.path.isdir(garbage) else []
        paths += [self.target, self.trash]
        running = []
        for path in paths:
            if len(running) == 4:
                running.pop(0).wait()
            running.append(subprocess.Popen(["rm", "-rf", path]))
        for process in running:
            process.wait()
        subprocess.run(["rm", "-rf", garbage], check=True)

    def trash_entries(self):
        return len(os.listdir(os.path.join(self.trash, "info")))

    def check_emptied(self, tool, expected):
        """Stops the benchmark unless T is empty and the trash holds one of
        the `expected` numbers of info files. Returns that number."""
        left = os.listdir(self.target)
        infos = self.trash_entries()
        if left or infos not in expected:
            sys.exit("%s left %d entries and wrote %d info files (expected %s)"
                     % (tool, len(left), infos,
                        " or ".join(str(e) for e in expected)))
        return infos

    def run_peer(self, command, paths, timeout):
        seconds, code = 0.0, 0
        for batch in chunks(paths):
            left = timeout - seconds if timeout else None
            took, _, status = run_timed(command + batch, self.env,
                                        timeout=left)
            seconds += took
            code = code or status
        return seconds, code

    def run_floor(self, arguments, stdin=b""):
        os.makedirs(os.path.join(self.trash, "files"))
        os.makedirs(os.path.join(self.trash, "info"))
        seconds, _, code = run_timed([self.floor, self.trash] + arguments,
                                     self.env, stdin)
        return seconds, code

    def run_once(self, tool, tree, timeout):
        """One timed run of tool on the current copy of the tree. Returns
        seconds; raises Timeout."""
        if tool in ("binit", "binit_no_sync"):
            env = self.env if tool == "binit" else dict(
                self.env, BINIT_BENCH_NO_SYNC="1")
            seconds, _, code = run_timed([self.binit, self.target], env,
                                         b"y\n")
        elif tool == "walk":
            seconds, _, code = run_timed([self.binit, self.target], self.env,
                                         b"n\n")
        elif tool == "find":
            seconds, _, code = run_timed(["find", self.target], self.env)
        elif tool == "floor_top":
            seconds, code = self.run_floor([self.target])
        elif tool == "floor_all":
            seconds, code = self.run_floor(
                [], ("\n".join(tree["paths"]) + "\n").encode())
        else:
            command = ["gio", "trash"] if tool.startswith("gio") \
                else ["trash-put"]
            paths = tree["tops"] if tool.endswith("_top") else tree["paths"]
            seconds, code = self.run_peer(command, paths, timeout)
        if code != 0:
            sys.exit("%s failed with exit code %d" % (tool, code))
        if tool in READ_ONLY:
            return seconds
        expected = {"binit": (tree["top"], tree["entries"]),
                    "binit_no_sync": (tree["top"], tree["entries"])}.get(
            tool, (tree["top"],) if tool.endswith("_top")
            else (tree["entries"],))
        infos = self.check_emptied(tool, expected)
        if tool == "binit":
            tree["binit_trash_entries"] = infos
        return seconds

    def peak_kib(self, template):
        """binit's peak RSS, answered yes, from GNU time: a child forked from
        Python counts Python's own pages in its peak until it execs."""
        self.fresh_target(template)
        report = os.path.join(self.work, "peak")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report,
                        self.binit, self.target], env=self.env, input=b"y\n",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        with open(report) as figure:
            return int(figure.read().split()[-1])

    def measure_row(self, template, plan):
        """Runs every tool of plan ({tool: runs}) on fresh copies of template,
        taking turns round by round. Returns {tool: figure}; a tool that ran
        past its bound gets {"timeout": seconds} and runs no more."""
        paths = post_order(template)
        tree = {"paths": [self.target + p[len(template):] for p in paths],
                "entries": len(paths),
                "top": len(os.listdir(template))}
        tree["tops"] = top_entries(template)
        tree["tops"] = [self.target + p[len(template):] for p in tree["tops"]]
        times = {tool: [] for tool in plan}
        results = {}
        for round_ in range(max(plan.values())):
            fresh = True
            for tool in [t for t in JOB_TOOLS + ENTRY_TOOLS if t in plan]:
                if tool in results or round_ >= plan[tool]:
                    continue
                if fresh:
                    self.fresh_target(template)
                timeout = self.args.peer_timeout if tool in PEERS else None
                try:
                    times[tool].append(self.run_once(tool, tree, timeout))
                except Timeout:
                    results[tool] = {"timeout": timeout}
                    print("    %s ran past %.0f s" % (tool, timeout),
                          flush=True)
                # find and the walk leave the tree for the floor after them.
                fresh = tool not in READ_ONLY
        for tool, values in times.items():
            if tool not in results and values:
                results[tool] = summary(values)
        if "find" in plan and "floor_top" in plan:
            # The floor ran right after find on the same copy, round by round.
            results["find_floor"] = summary(
                [a + b for a, b in zip(times["find"], times["floor_top"])])
        row = {"entries": tree["entries"], "top_entries": tree["top"],
               "path_bytes": sum(len(p) + 1 for p in tree["paths"]),
               "binit_trash_entries": tree.get("binit_trash_entries")}
        row.update(results)
        return row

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


def plan_row(args, shape, size, given_up):
    """How many runs each tool gets on one tree."""
    plan = {}
    tables = args.tables.split(",")
    large = size > args.peer_largest
    if "job" in tables:
        for tool in JOB_TOOLS:
            plan[tool] = args.runs
        for tool in ("gio_top", "trash_put_top"):
            if size <= args.job_peer_largest:
                plan[tool] = args.large_peer_runs if large else args.peer_runs
    if "entries" in tables:
        plan["floor_all"] = args.runs
        for tool in ("binit", "find", "walk"):
            plan.setdefault(tool, args.runs)
        for tool in ("gio_all", "trash_put_all"):
            # Past --peer-largest the peers run once, and only on the
            # node_modules shape, where their cost is the question.
            if not large:
                plan[tool] = args.peer_runs
            elif shape == "node_modules":
                plan[tool] = 1
    for tool in given_up:
        plan.pop(tool, None)
    return plan


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--binit", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--million", action="store_true",
                        help="add trees of 1,000,000 entries")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--tables", default="job,entries",
                        help="job (the job as users do it), entries (entry "
                        "by entry), or both")
    parser.add_argument("--runs", type=int, default=5,
                        help="runs of binit, find and the floor on each tree")
    parser.add_argument("--peer-runs", type=int, default=5)
    parser.add_argument("--large-peer-runs", type=int, default=3,
                        help="runs of the peers given the top entries on "
                        "trees past --peer-largest")
    parser.add_argument("--peer-timeout", type=float, default=300,
                        help="bound in seconds of one peer run; a peer past "
                        "it is shown as a lower bound and not run again on "
                        "larger trees of the shape")
    parser.add_argument("--peer-largest", type=int, default=10000,
                        help="largest size the peers given every entry run "
                        "at on every shape")
    parser.add_argument("--job-peer-largest", type=int, default=100000,
                        help="largest size the peers given the top entries "
                        "run at")
    parser.add_argument("--big-files", type=int, default=300)
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()

    sizes = [int(s) for s in args.sizes.split(",")]
    if args.million:
        sizes.append(1000000)
    bench = Bench(args)
    results = {"sizes": sizes, "shapes": {}, "machine": machine(),
               "command": command_line(), "tables": args.tables.split(","),
               "peer_timeout": args.peer_timeout,
               "load_before": os.getloadavg()}
    for shape in args.shapes.split(","):
        shape_sizes = [args.big_files] if shape == "big_files" else sizes
        rows, given_up = [], set()
        for size in shape_sizes:
            template = bench.template(shape, size)
            plan = plan_row(args, shape, size, given_up)
            print("%s %d: %s" % (shape, size, json.dumps(plan)), flush=True)
            load = os.getloadavg()[0]
            row = bench.measure_row(template, plan)
            row["size"] = size
            row["load"] = [load, os.getloadavg()[0]]
            row["not_run"] = sorted(given_up)
            row["peak_kib"] = bench.peak_kib(template)
            given_up |= {t for t in PEERS if "timeout" in row.get(t, {})}
            print("  " + json.dumps(row), flush=True)
            rows.append(row)
        results["shapes"][shape] = rows

    small, large = (bench.template("wide", s) for s in (1000, 10000))
    low, high = bench.instructions(small), bench.instructions(large)
    results["instructions"] = {
        "1000": low, "10000": high,
        "per_entry": (high - low) / (len(post_order(large))
                                     - len(post_order(small)))}
    results["load_after"] = os.getloadavg()

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(bench.work, "results.json"), "w") as out:
        json.dump(results, out, indent=1)
    subprocess.run([sys.executable, os.path.join(HERE, "report.py"),
                    os.path.join(bench.work, "results.json"), args.out],
                   check=True)
    print("deleting the emptied trees", flush=True)
    bench.delete_garbage()


def command_line():
    """The command as typed: bench/run passes the three paths itself."""
    words, skip = [], False
    for word in sys.argv[1:]:
        if skip:
            skip = False
        elif word in ("--binit", "--floor", "--work"):
            skip = True
        else:
            words.append(word)
    niceness = os.nice(0)
    prefix = "nice -n %d " % niceness if niceness else ""
    return prefix + " ".join(["bench/run"] + [shlex.quote(w) for w in words])


def machine():
    def first(command):
        try:
            return subprocess.run(command, capture_output=True, text=True,
                                  check=True).stdout.splitlines()[0]
        except (OSError, subprocess.CalledProcessError, IndexError):
            return "unknown"
    cpu = "unknown"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as info:
        memory = int(info.readline().split()[1]) // 1024
    return {"cores": os.cpu_count(), "cpu": cpu, "memory_mib": memory,
            "kernel": os.uname().release,
            "gio": first(["gio", "--version"]),
            "trash-put": first(["trash-put", "--version"]),
            "find": first(["find", "--version"]),
            "file_system": first(["stat", "-f", "-c", "%T", ROOT]),
            "binit_commit": first(["git", "-C", ROOT, "log", "-1",
                                   "--format=%h %s"]),
            "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}


if __name__ == "__main__":
    main()
