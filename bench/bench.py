#!/usr/bin/env python3
"""Benchmarks binit against gio trash, trash-put and the floor, on this
machine's root file system and on a journaled ext4 image.

- The job as users do it: binit T against `gio trash T/* T/.*` and
  `trash-put T/*` (given T's top entries), and against the floor, which
  lists T once and trashes its top entries whole on one thread. binit runs
  three ways: as shipped (durable, its pool of threads), with
  BINIT_BENCH_NO_SYNC=1 (nothing made durable) and with BINIT_POOL=1,0 (one
  thread, as binit was before the pool).
- The pool: binit with BINIT_POOL=THREADS,0 for 1, 2, 3, 4 and 8 threads on
  folders of 64 to 10,000 top entries, files or folders, wall and CPU time.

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

import image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SHAPES = ["wide", "deep", "node_modules", "big_files"]

# The tools of the job table, in the order they take turns, and what each
# adds to binit's environment.
JOB_TOOLS = ["binit", "binit_no_sync", "binit_one_thread", "floor", "gio",
             "trash_put"]
PEERS = {"gio", "trash_put"}
BINIT_ENV = {"binit": {}, "binit_no_sync": {"BINIT_BENCH_NO_SYNC": "1"},
             "binit_one_thread": {"BINIT_POOL": "1,0"}}

# The pool's table: THREADS threads from the first entry on.
POOL_THREADS = [1, 2, 3, 4, 8]
POOL_SHAPES = ["files", "folders"]
POOL_SIZES = [64, 128, 256, 1000, 10000]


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


def make_package(package, p):
    os.mkdir(package)
    for name in PACKAGE_FILES:
        with open(os.path.join(package, name), "w") as out:
            out.write("module.exports = %d;\n" % p)
    os.mkdir(os.path.join(package, "lib"))
    for name in LIB_FILES:
        open(os.path.join(package, "lib", name), "w").close()


def make_node_modules(top, n):
    # Eight entries a package, the same names in every one of them, and the
    # hidden lock file npm keeps at the top.
    os.makedirs(top)
    with open(os.path.join(top, ".package-lock.json"), "w") as out:
        out.write("{}\n")
    for p in range(max(1, n // 8)):
        make_package(os.path.join(top, "pkg-%06d" % p), p)


def make_packages(top, n):
    # n top entries, each a package folder of eight entries.
    os.makedirs(top)
    for p in range(n):
        make_package(os.path.join(top, "pkg-%06d" % p), p)


def make_big_files(top, n):
    # A few hundred files of 4 MiB each, with their blocks allocated.
    os.makedirs(top)
    for i in range(n):
        fd = os.open(os.path.join(top, "big-%03d.bin" % i),
                     os.O_WRONLY | os.O_CREAT, 0o644)
        os.posix_fallocate(fd, 0, 4 << 20)
        os.close(fd)


MAKERS = {"wide": make_wide, "deep": make_deep,
          "node_modules": make_node_modules, "big_files": make_big_files,
          "files": make_wide, "folders": make_packages}


def count_entries(top):
    """Every entry below top."""
    count = 0
    for _, folders, files in os.walk(top):
        count += len(folders) + len(files)
    return count


def top_entries(top):
    """What `T/* T/.*` expands to in the C locale: T's entries, hidden ones
    last, without . and .."""
    names = sorted(os.listdir(top))
    return [n for n in names if not n.startswith(".")] + \
        [n for n in names if n.startswith(".")]


# --- running ---------------------------------------------------------------

class Timeout(Exception):
    pass


def run_timed(command, env, stdin=b"", timeout=None):
    """Runs command, timed from before it starts until it is reaped. Returns
    (seconds, CPU seconds (user + system, from wait4), peak RSS in KiB, exit
    code); raises Timeout past timeout."""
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
    return (seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss,
            process.returncode)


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
    """The runs on one file system, all inside its work folder."""

    def __init__(self, args, work):
        self.args = args
        self.work = os.path.abspath(work)
        self.binit = os.path.abspath(args.binit)
        self.floor = os.path.abspath(args.floor)
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.trash = os.path.join(self.data, "Trash")
        self.target = os.path.join(self.work, "T")
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data,
                        LC_ALL="C")
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "BINIT_POOL",
                         "BINIT_BENCH_NO_SYNC"):
            self.env.pop(variable, None)
        self.thrown = 0
        os.makedirs(self.work, exist_ok=True)

    def template(self, shape, size):
        # The folder's name changes with the trees' make-up, so that a work
        # folder kept from an older version does not serve stale trees.
        path = os.path.join(self.work, "templates-3", "%s-%d" % (shape, size))
        if not os.path.isdir(path):
            print("  making %s tree of %d" % (shape, size), flush=True)
            subprocess.run(["rm", "-rf", path + ".partial"], check=True)
            MAKERS[shape](path + ".partial", size)
            os.rename(path + ".partial", path)
        return path

    def fresh_target(self, template):
        # Deleting an emptied tree and its trash takes longer than most runs;
        # both are set aside and deleted after the figures are written, or
        # here when the file system runs short of inodes.
        garbage = os.path.join(self.work, "garbage")
        os.makedirs(garbage, exist_ok=True)
        space = os.statvfs(garbage)
        # Short of inodes, or of blocks (each info file takes one): a share
        # of the whole would trip on a big disk already well used.
        if space.f_favail < min(3000000, space.f_files // 3) or \
                space.f_bavail * space.f_frsize < min(
                    4 << 30, space.f_blocks * space.f_frsize // 10):
            self.delete_garbage()
            os.makedirs(garbage)
        for path in (self.target, self.trash):
            if os.path.lexists(path):
                self.thrown += 1
                os.rename(path, os.path.join(
                    garbage, "%d-%d" % (os.getpid(), self.thrown)))
        os.makedirs(self.data, exist_ok=True)
        subprocess.run(["cp", "-al", template, self.target], check=True)
        # A tool that makes its work durable (one syncfs) would otherwise
        # also write back the copy just made and what the tool before it
        # left dirty: each run starts with the file system written back.
        subprocess.run(["sync", "-f", self.work], check=True)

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

    def delete_later(self):
        """Sets the emptied trees aside and deletes them in the background:
        on ext4 without a journal, deleting millions of entries takes
        minutes after the figures are written. Returns the folder being
        deleted, or None when there was nothing to delete."""
        garbage = os.path.join(self.work, "garbage")
        os.makedirs(garbage, exist_ok=True)
        for path in (self.target, self.trash):
            if os.path.lexists(path):
                self.thrown += 1
                os.rename(path, os.path.join(
                    garbage, "%d-%d" % (os.getpid(), self.thrown)))
        gone = os.path.join(self.work, "garbage-%d" % os.getpid())
        os.rename(garbage, gone)
        subprocess.Popen(["rm", "-rf", gone], start_new_session=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return gone

    def check_emptied(self, tool, top):
        """Stops the benchmark unless T is empty and the trash holds one
        info file for each of T's top entries."""
        left = os.listdir(self.target)
        infos = len(os.listdir(os.path.join(self.trash, "info")))
        if left or infos != top:
            sys.exit("%s left %d entries and wrote %d info files (expected "
                     "%d)" % (tool, len(left), infos, top))

    def run_peer(self, command, paths, timeout):
        seconds = cpu = 0.0
        code = 0
        for batch in chunks(paths):
            left = timeout - seconds if timeout else None
            took, used, _, status = run_timed(command + batch, self.env,
                                              timeout=left)
            seconds += took
            cpu += used
            code = code or status
        return seconds, cpu, code

    def run_once(self, tool, tree, timeout):
        """One timed run of tool on the current copy of the tree. Returns
        (seconds, CPU seconds); raises Timeout."""
        if tool == "floor":
            seconds, cpu, _, code = run_timed(
                [self.floor, self.trash, self.target], self.env)
        elif tool in PEERS:
            command = ["gio", "trash"] if tool == "gio" else ["trash-put"]
            paths = [os.path.join(self.target, n) for n in tree["tops"]]
            seconds, cpu, code = self.run_peer(command, paths, timeout)
        else:
            env = dict(self.env, **binit_env(tool))
            seconds, cpu, _, code = run_timed([self.binit, self.target], env,
                                              b"y\n")
        if code != 0:
            sys.exit("%s failed with exit code %d" % (tool, code))
        self.check_emptied(tool, tree["top"])
        return seconds, cpu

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

    def measure_row(self, template, plan, order):
        """Runs every tool of plan ({tool: runs}) on fresh copies of template,
        taking turns round by round in `order`. Returns {tool: figure}; a tool
        that ran past its bound gets {"timeout": seconds} and runs no
        more."""
        tree = {"top": len(os.listdir(template)),
                "tops": top_entries(template)}
        times = {tool: [] for tool in plan}
        cpus = {tool: [] for tool in plan}
        results = {}
        for round_ in range(max(plan.values())):
            for tool in [t for t in order if t in plan]:
                if tool in results or round_ >= plan[tool]:
                    continue
                self.fresh_target(template)
                timeout = self.args.peer_timeout if tool in PEERS else None
                try:
                    seconds, cpu = self.run_once(tool, tree, timeout)
                    times[tool].append(seconds)
                    cpus[tool].append(cpu)
                except Timeout:
                    results[tool] = {"timeout": timeout}
                    print("    %s ran past %.0f s" % (tool, timeout),
                          flush=True)
        for tool, values in times.items():
            if tool not in results and values:
                results[tool] = summary(values)
                results[tool]["cpu"] = statistics.median(cpus[tool])
        row = {"entries": count_entries(template), "top_entries": tree["top"]}
        row.update(results)
        return row


def clock():
    return time.strftime("%H:%M:%S")


def binit_env(tool):
    """What a binit column adds to the environment: the job table's named
    ones, or pool_N for N threads from the first entry."""
    if tool.startswith("pool_"):
        return {"BINIT_POOL": "%s,0" % tool[len("pool_"):]}
    return BINIT_ENV[tool]


def plan_row(args, size, given_up):
    """How many runs each tool of the job table gets on one tree."""
    large = size > args.peer_largest
    plan = {tool: args.large_runs if large else args.runs
            for tool in JOB_TOOLS if tool not in PEERS}
    for tool in PEERS:
        if tool not in given_up:
            plan[tool] = args.large_peer_runs if large else args.peer_runs
    return plan


def job_rows(bench, args, sizes):
    shapes = {}
    for shape in args.shapes.split(","):
        shape_sizes = [args.big_files] if shape == "big_files" else sizes
        rows, given_up = [], set()
        for size in shape_sizes:
            template = bench.template(shape, size)
            plan = plan_row(args, size, given_up)
            print("%s %s %d: %s" % (clock(), shape, size, json.dumps(plan)),
                  flush=True)
            load = os.getloadavg()[0]
            row = bench.measure_row(template, plan, JOB_TOOLS)
            row["size"] = size
            row["load"] = [load, os.getloadavg()[0]]
            row["not_run"] = sorted(given_up)
            row["peak_kib"] = bench.peak_kib(template)
            given_up |= {t for t in PEERS if "timeout" in row.get(t, {})}
            print("  " + json.dumps(row), flush=True)
            rows.append(row)
        shapes[shape] = rows
    return shapes


def pool_rows(bench, args):
    tools = ["floor"] + ["pool_%d" % n for n in args.pool_threads] + ["binit"]
    shapes = {}
    for shape in POOL_SHAPES:
        rows = []
        for size in args.pool_sizes:
            template = bench.template(shape, size)
            print("%s pool, %s %d" % (clock(), shape, size), flush=True)
            runs = args.pool_runs if size < 10000 else args.large_pool_runs
            row = bench.measure_row(template, {t: runs for t in tools}, tools)
            row["size"] = size
            print("  " + json.dumps(row), flush=True)
            rows.append(row)
        shapes[shape] = rows
    return shapes


def bench_file_system(args, name, work, journal_size, sizes):
    """Every table on the file system holding work."""
    print("== %s: %s" % (name, work), flush=True)
    bench = Bench(args, work)
    facts = image.describe(bench.work, journal_size)
    print("   " + facts["text"], flush=True)
    entry = {"name": name, "file_system": facts}
    tables = args.tables.split(",")
    if "job" in tables:
        entry["shapes"] = job_rows(bench, args, sizes)
    if "pool" in tables:
        entry["pool"] = pool_rows(bench, args)
    return entry, bench


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--binit", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--million", action="store_true",
                        help="add trees of 1,000,000 entries")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--tables", default="job,pool",
                        help="job (the job as users do it), pool (binit's "
                        "threads), or both")
    parser.add_argument("--file-systems", default="root,journaled",
                        help="root (the work folder's), journaled (an ext4 "
                        "image on a loop device), or both")
    parser.add_argument("--runs", type=int, default=5,
                        help="runs of binit and the floor on each tree")
    parser.add_argument("--large-runs", type=int, default=3,
                        help="runs of binit and the floor on trees past "
                        "--peer-largest")
    parser.add_argument("--peer-runs", type=int, default=5)
    parser.add_argument("--large-peer-runs", type=int, default=3,
                        help="runs of the peers on trees past "
                        "--peer-largest")
    parser.add_argument("--peer-timeout", type=float, default=300,
                        help="bound in seconds of one peer run; a peer past "
                        "it is shown as a lower bound and not run again on "
                        "larger trees of the shape")
    parser.add_argument("--peer-largest", type=int, default=10000)
    parser.add_argument("--big-files", type=int, default=300)
    parser.add_argument("--pool-sizes",
                        default=",".join(str(s) for s in POOL_SIZES))
    parser.add_argument("--pool-threads",
                        default=",".join(str(n) for n in POOL_THREADS))
    parser.add_argument("--pool-runs", type=int, default=5,
                        help="runs of each tool of the pool's table")
    parser.add_argument("--large-pool-runs", type=int, default=3,
                        help="the same on folders of 10,000 top entries "
                        "or more")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    args.pool_sizes = [int(s) for s in args.pool_sizes.split(",")]
    args.pool_threads = [int(n) for n in args.pool_threads.split(",")]

    sizes = [int(s) for s in args.sizes.split(",")]
    if args.million:
        sizes.append(1000000)
    began = time.time()
    results = {"sizes": sizes, "machine": machine(),
               "command": command_line(), "tables": args.tables.split(","),
               "peer_timeout": args.peer_timeout,
               "pool_threads": args.pool_threads,
               "load_before": os.getloadavg(), "file_systems": []}
    # Trees a run stopped before it deleted them would load the disk.
    for name in os.listdir(args.work):
        if name.startswith("garbage-"):
            print("deleting %s, left by an earlier run" % name, flush=True)
            subprocess.run(["rm", "-rf", os.path.join(args.work, name)],
                           check=True)
    chosen = args.file_systems.split(",")
    # The root file system's emptied trees are deleted once every figure is
    # taken; the image's go with the image.
    on_root = None
    if "root" in chosen:
        entry, on_root = bench_file_system(args, "root", args.work, None,
                                           sizes)
        results["file_systems"].append(entry)
    if "journaled" in chosen:
        with image.JournaledImage(args.work) as disk:
            if disk.point:
                entry, _ = bench_file_system(
                    args, "journaled", os.path.join(disk.point, "work"),
                    disk.journal_size, sizes)
                results["file_systems"].append(entry)
            else:
                print("no journaled image: " + disk.why, flush=True)
                results["journaled_skipped"] = disk.why
    results["load_after"] = os.getloadavg()
    results["minutes"] = (time.time() - began) / 60

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(os.path.abspath(args.work), "results.json"),
              "w") as out:
        json.dump(results, out, indent=1)
    subprocess.run([sys.executable, os.path.join(HERE, "report.py"),
                    os.path.join(os.path.abspath(args.work), "results.json"),
                    args.out], check=True)
    if on_root:
        print("deleting the emptied trees in the background: %s"
              % on_root.delete_later(), flush=True)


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


def shipped_pool():
    """{"threads": N, "threshold": M}: the pool binit is built with, read
    from its source, or {} where the source does not say."""
    pool = {}
    try:
        with open(os.path.join(ROOT, "unix", "trash",
                               "emptying.cpp")) as source:
            for line in source:
                for name, key in (("kPoolThreads", "threads"),
                                  ("kPoolThreshold", "threshold")):
                    if line.startswith("const") and " %s = " % name in line:
                        pool[key] = int(line.split("=")[1].strip(" ;\n"))
    except (OSError, ValueError):
        return {}
    return pool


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
            "binit_commit": first(["git", "-C", ROOT, "log", "-1",
                                   "--format=%h %s"]),
            "pool": shipped_pool(),
            "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}


if __name__ == "__main__":
    main()
