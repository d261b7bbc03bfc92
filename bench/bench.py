#!/usr/bin/env python3
"""Benchmarks binit against gio trash, trash-put and the floor, on this
machine's root file system, on a journaled ext4 image and on an xfs image,
each on a quiet disk and on a busy one.

- The disk: quiet is written back (`sync -f`) before each run; busy holds
  about 1 GiB of another program's unwritten data on the same file system,
  written (dd, no sync) afresh just before each timed run and removed after
  it. On the build tree, busy is the tree itself just written, as a build
  leaves it (copied afresh with its data, no sync).
- The floor's syncs: the floor program with each way of making its info
  files durable before their renames (syncfs; fdatasync of each; sync_file_
  range then fdatasync; sync_file_range then one fsync of info/; fsync of
  the folders alone), on one thread and on several. The fastest one that
  keeps the promises on the file system is the floor of the other tables,
  unless --floor-sync names one.
- The job as users do it: binit T against `gio trash T/* T/.*` and
  `trash-put T/*` (given T's top entries), and against the durable floor on
  one thread and at its fastest. binit runs as shipped (durable) and with
  BINIT_BENCH_NO_SYNC=1 (nothing made durable); where `binit --help` lists
  --undo, `binit -y --undo T` is timed right after each emptying of T.
- Many folders: 500 folders of one entry each, `binit -y A/d*` against
  `gio trash A/d*/*` and `trash-put A/d*/*`.
- The pool: binit with BINIT_POOL=THREADS,0 for 1, 2, 3, 4 and 8 threads on
  folders of 64 to 10,000 top entries, files or folders, wall and CPU time.

Every tool empties the same tree, hard-linked afresh from a template before
each run, into a throwaway HOME/XDG_DATA_HOME on the same file system. The
tools and the two disks take turns within each round, so that load from
elsewhere falls on all of them alike. Writes results.json into the work
folder, then docs/benchmarks.md and docs/benchmarks.png through report.py.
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

SHAPES = ["few", "wide", "deep", "node_modules", "big_files", "build"]

# The tools of the job table, in the order they take turns, and what each
# adds to binit's environment.
JOB_TOOLS = ["binit", "binit_no_sync", "floor", "floor_fast",
             "floor_syncfs", "gio", "trash_put"]
PEERS = {"gio", "trash_put"}
# The floor as chosen on one thread and at its fastest, and the floor
# through syncfs: one way a file system can rank first on one tree and
# last on another (syncfs is cheap on a quiet disk and costly on a busy
# one), and syncfs is the way that does so most.
FLOORS = {"floor", "floor_fast", "floor_syncfs"}
BINIT_ENV = {"binit": {}, "binit_no_sync": {"BINIT_BENCH_NO_SYNC": "1"}}
MANY_TOOLS = ["binit", "binit_no_sync", "gio", "trash_put"]

# The disks: written back before each run, or busy with another program's
# unwritten data.
CONDITIONS = ["quiet", "busy"]

# The floor's ways of making its info files durable (bench/floor.c), and
# the thread counts tried. sfr-one keeps the promises only where one journal
# commit carries every metadata change before it (bench/floor_cut.py cuts
# the power under each way to check it); folders keeps none (the info files'
# data is not waited for) and is shown as a lower bound.
FLOOR_METHODS = ["syncfs", "fdatasync", "sfr", "sfr-one", "folders"]
FLOOR_THREADS = [1, 4, 8]

# The pool's table: THREADS threads from the first entry on.
POOL_THREADS = [1, 2, 3, 4, 8]
POOL_SHAPES = ["files", "folders"]
POOL_SIZES = [64, 128, 256, 1000, 10000]

BALLAST_MIB = 1024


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


def make_few(top, n):
    # n small files: a request of a few entries.
    os.makedirs(top)
    for i in range(n):
        with open(os.path.join(top, "note-%d.txt" % i), "w") as out:
            out.write("note %d\n" % i)


BUILD_TOPS = ["CMakeFiles", "src", "lib", "tests", "tools", "docs"]


def make_build(top, n):
    # A build folder: six top folders, n object files of 2 KiB below them,
    # a hundred to a folder.
    os.makedirs(top)
    blob = b"\x7fELF" + bytes(2044)
    for i in range(n):
        folder = os.path.join(top, BUILD_TOPS[i % len(BUILD_TOPS)],
                              "dir-%04d" % (i // len(BUILD_TOPS) // 100))
        if i // len(BUILD_TOPS) % 100 == 0:
            os.makedirs(folder)
        with open(os.path.join(folder, "obj-%06d.o" % i), "wb") as out:
            out.write(blob)


def make_many(top, n):
    # n folders of one entry each, for `binit -y A/d*`.
    os.makedirs(top)
    for i in range(n):
        folder = os.path.join(top, "d%05d" % i)
        os.mkdir(folder)
        with open(os.path.join(folder, "x"), "w") as out:
            out.write("%d\n" % i)


MAKERS = {"wide": make_wide, "deep": make_deep,
          "node_modules": make_node_modules, "big_files": make_big_files,
          "few": make_few, "build": make_build, "many": make_many,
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


def dirty_mib():
    """The machine's unwritten page cache (Dirty in /proc/meminfo), MiB."""
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("Dirty:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def vmstat(name):
    """A counter of /proc/vmstat, or None."""
    try:
        with open("/proc/vmstat") as stat:
            for line in stat:
                key, value = line.split()
                if key == name:
                    return int(value)
    except (OSError, ValueError):
        pass
    return None


def ballast_room_mib(wanted):
    """How much another program can leave unwritten without the kernel's
    flusher starting to write it back: 90 % of the background writeback
    threshold (which shrinks as memory goes to other uses) less what is
    already dirty, at most wanted and at least 64 MiB."""
    threshold, dirty = vmstat("nr_dirty_background_threshold"), \
        vmstat("nr_dirty")
    if threshold is None or dirty is None:
        return wanted
    page = os.sysconf("SC_PAGE_SIZE")
    room = (threshold * 9 // 10 - dirty) * page >> 20
    return max(64, min(wanted, room))


def floor_command(floor, method, threads, trash, target):
    return [floor, "--sync=" + method, "--threads=%d" % threads, trash,
            target]


class Bench:
    """The runs on one file system, all inside its work folder."""

    def __init__(self, args, work, journaled, host=None):
        self.args = args
        # The folder on the file system holding the image work is in, or
        # None when work is on no image.
        self.host = host
        self.work = os.path.abspath(work)
        self.binit = os.path.abspath(args.binit)
        self.floor = os.path.abspath(args.floor)
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.trash = os.path.join(self.data, "Trash")
        self.target = os.path.join(self.work, "T")
        self.ballast = os.path.join(self.work, "ballast")
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data,
                        LC_ALL="C")
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "BINIT_POOL",
                         "BINIT_BENCH_NO_SYNC"):
            self.env.pop(variable, None)
        self.thrown = 0
        self.ballast_mib = []  # the size of each ballast written
        # Whether one journal commit carries every metadata change made
        # before it, so that sfr-one keeps the floor's promises here.
        self.journaled = journaled
        # The floor of the job table: {"floor": (method, threads),
        # "floor_fast": (method, threads)}, set by choose_floors.
        self.floors = {"floor": (args.floor_sync or "fdatasync", 1),
                       "floor_fast": (args.floor_sync or "fdatasync",
                                      args.floor_threads or 4)}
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

    def set_aside(self):
        garbage = os.path.join(self.work, "garbage")
        os.makedirs(garbage, exist_ok=True)
        for path in (self.target, self.trash):
            if os.path.lexists(path):
                self.thrown += 1
                os.rename(path, os.path.join(
                    garbage, "%d-%d" % (os.getpid(), self.thrown)))
        return garbage

    def fresh_target(self, template, condition="quiet"):
        """A fresh copy of template at T, an empty trash, and the disk as
        condition has it: quiet (all written back), busy (BALLAST_MIB of
        unwritten data just written beside it) or written (T itself just
        copied with its data, nothing written back). Returns the MiB of
        unwritten data the machine holds as the run starts."""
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
                    4 << 30, space.f_blocks * space.f_frsize // 10) or \
                self.host_short():
            self.delete_garbage()
        self.set_aside()
        self.remove_ballast()
        os.makedirs(self.data, exist_ok=True)
        if condition == "written":
            # What the run before left unwritten is written back first: the
            # disk is busy with this tree alone.
            subprocess.run(["sync", "-f", self.work], check=True)
            subprocess.run(["cp", "-a", template, self.target], check=True)
            return dirty_mib()
        subprocess.run(["cp", "-al", template, self.target], check=True)
        # A tool that makes its work durable (one syncfs) would otherwise
        # also write back the copy just made and what the tool before it
        # left dirty: each run starts with the file system written back.
        subprocess.run(["sync", "-f", self.work], check=True)
        if condition == "busy":
            self.write_ballast()
        return dirty_mib()

    def host_short(self):
        """Whether the file system holding the image runs short: the image
        is sparse, and grows with what is written inside it."""
        if not self.host:
            return False
        space = os.statvfs(self.host)
        return space.f_bavail * space.f_frsize < (12 << 30) + (
            self.args.ballast_mib << 21)

    def write_ballast(self):
        # Another program's data, written and not synced: the page cache
        # holds it dirty until a sync or the flusher writes it back. Past
        # the flusher's threshold it would be written back at once, and the
        # disk would be busy writing, not holding data unwritten: it is cut
        # to what stays unwritten, and its size kept beside the figures.
        size = ballast_room_mib(self.args.ballast_mib)
        self.ballast_mib.append(size)
        subprocess.run(["dd", "if=/dev/zero", "of=" + self.ballast,
                        "bs=1M", "count=%d" % size, "status=none"],
                       check=True)

    def remove_ballast(self):
        # Removing a file drops its unwritten pages with it.
        if os.path.lexists(self.ballast):
            os.remove(self.ballast)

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
        os.makedirs(garbage)
        if self.host:
            # Blocks freed inside the image go back to the file holding it
            # only when discarded, and can be once the deletion is
            # committed.
            subprocess.run(["sync", "-f", self.work], check=True)
            subprocess.run(["fstrim", image.mount_of(self.work)[0]],
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def delete_later(self):
        """Sets the emptied trees aside and deletes them in the background:
        on ext4 without a journal, deleting millions of entries takes
        minutes after the figures are written. Returns the folder being
        deleted, or None when there was nothing to delete."""
        self.remove_ballast()
        garbage = self.set_aside()
        gone = os.path.join(self.work, "garbage-%d" % os.getpid())
        os.rename(garbage, gone)
        subprocess.Popen(["rm", "-rf", gone], start_new_session=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return gone

    def infos(self):
        folder = os.path.join(self.trash, "info")
        return len(os.listdir(folder)) if os.path.isdir(folder) else 0

    def check_emptied(self, tool, tree):
        """Stops the benchmark unless T (or each folder of the many-folder
        tree) is empty and the trash holds one info file for each entry
        that went."""
        if tree["many"]:
            left = sum(len(os.listdir(os.path.join(self.target, d)))
                       for d in tree["tops"])
        else:
            left = len(os.listdir(self.target))
        infos = self.infos()
        if left or infos != tree["trashed"]:
            sys.exit("%s left %d entries and wrote %d info files (expected "
                     "%d)" % (tool, left, infos, tree["trashed"]))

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

    def floor_tool(self, tool):
        """(method, threads) of a floor column: floor and floor_fast as
        chosen, or floor:METHOD:THREADS."""
        if tool == "floor_syncfs":
            return "syncfs", 1
        if tool in FLOORS:
            return self.floors[tool]
        _, method, threads = tool.split(":")
        return method, int(threads)

    def run_once(self, tool, tree, timeout):
        """One timed run of tool on the current copy of the tree. Returns
        (seconds, CPU seconds); raises Timeout."""
        if tool in FLOORS or tool.startswith("floor:"):
            method, threads = self.floor_tool(tool)
            seconds, cpu, _, code = run_timed(floor_command(
                self.floor, method, threads, self.trash, self.target),
                self.env)
        elif tool in PEERS:
            command = ["gio", "trash"] if tool == "gio" else ["trash-put"]
            if tree["many"]:
                paths = [os.path.join(self.target, d, "x")
                         for d in tree["tops"]]
            else:
                paths = [os.path.join(self.target, n) for n in tree["tops"]]
            seconds, cpu, code = self.run_peer(command, paths, timeout)
        else:
            env = dict(self.env, **binit_env(tool))
            if tree["many"]:
                command = [self.binit, "-y"] + [
                    os.path.join(self.target, d) for d in tree["tops"]]
            else:
                command = [self.binit, self.target]
            seconds, cpu, _, code = run_timed(command, env, b"y\n")
        if code != 0:
            sys.exit("%s failed with exit code %d" % (tool, code))
        self.check_emptied(tool, tree)
        return seconds, cpu

    def run_undo(self, tree, condition):
        """Times `binit -y --undo T` right after binit emptied T, on the
        disk as condition has it. Returns seconds, or a string saying what
        went wrong."""
        if condition == "busy":
            self.remove_ballast()
            self.write_ballast()
        seconds, _, _, code = run_timed(
            [self.binit, "-y", "--undo", self.target], self.env)
        self.remove_ballast()
        back = len(os.listdir(self.target))
        if code != 0 or back != tree["top"]:
            return "exit code %d, %d of %d top entries back" % (
                code, back, tree["top"])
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

    def measure_row(self, template, plan, order, conditions, many=False,
                    undo=False):
        """Runs every tool of plan ({tool: runs}) on fresh copies of template
        on each disk of conditions, taking turns round by round in `order`,
        the disks in turn for each tool. Returns {condition: {tool:
        figure}}, with "undo" beside binit's where undo is set; a tool that
        ran past its bound gets {"timeout": seconds} and runs no more on
        that disk."""
        tops = top_entries(template)
        tree = {"top": len(tops), "tops": tops, "many": many,
                "trashed": len(tops)}
        times = {(c, t): [] for c in conditions for t in plan}
        cpus = {(c, t): [] for c in conditions for t in plan}
        dirty = {c: [] for c in conditions}
        undos = {c: [] for c in conditions}
        undo_failed = {}
        results = {c: {} for c in conditions}
        self.ballast_mib = []
        for round_ in range(max(plan.values())):
            for tool in [t for t in order if t in plan]:
                for condition in conditions:
                    if tool in results[condition] or round_ >= plan[tool]:
                        continue
                    dirty[condition].append(
                        self.fresh_target(template, condition))
                    timeout = self.args.peer_timeout if tool in PEERS \
                        else None
                    try:
                        seconds, cpu = self.run_once(tool, tree, timeout)
                        times[(condition, tool)].append(seconds)
                        cpus[(condition, tool)].append(cpu)
                    except Timeout:
                        results[condition][tool] = {"timeout": timeout}
                        print("    %s ran past %.0f s (%s)"
                              % (tool, timeout, condition), flush=True)
                    finally:
                        self.remove_ballast()
                    if undo and tool == "binit" and \
                            condition not in undo_failed:
                        took = self.run_undo(tree, condition)
                        if isinstance(took, str):
                            undo_failed[condition] = took
                            print("    undo failed: " + took, flush=True)
                        else:
                            undos[condition].append(took)
        for (condition, tool), values in times.items():
            if tool not in results[condition] and values:
                results[condition][tool] = summary(values)
                results[condition][tool]["cpu"] = statistics.median(
                    cpus[(condition, tool)])
        row = {"entries": count_entries(template), "top_entries": tree["top"],
               "conditions": results,
               "dirty_mib": {c: statistics.median(v)
                             for c, v in dirty.items() if v}}
        if self.ballast_mib:
            row["ballast_mib"] = summary(self.ballast_mib)
        if undo:
            row["undo"] = {c: summary(v) for c, v in undos.items() if v}
            for condition, why in undo_failed.items():
                row["undo"][condition] = {"failed": why}
        return row


def clock():
    return time.strftime("%H:%M:%S")


def binit_env(tool):
    """What a binit column adds to the environment: the job table's named
    ones, or pool_N for N threads from the first entry."""
    if tool.startswith("pool_"):
        return {"BINIT_POOL": "%s,0" % tool[len("pool_"):]}
    return BINIT_ENV[tool]


def conditions_of(shape):
    """The disks a shape runs on: the build tree's busy disk is the tree
    itself just written."""
    return ["quiet", "written"] if shape == "build" else CONDITIONS


def plan_row(args, size, given_up, floors):
    """How many runs each tool of the job table gets on one tree."""
    large = size > args.peer_largest
    plan = {tool: args.large_runs if large else args.runs
            for tool in JOB_TOOLS if tool not in PEERS}
    if "syncfs" in (floors["floor"][0], floors["floor_fast"][0]):
        del plan["floor_syncfs"]
    for tool in PEERS:
        if tool not in given_up:
            plan[tool] = args.large_peer_runs if large else args.peer_runs
    return plan


def shape_sizes(args, shape, sizes):
    if shape == "big_files":
        return [args.big_files]
    if shape == "few":
        return [args.few]
    if shape == "build":
        return [args.build]
    return sizes


def job_rows(bench, args, sizes):
    shapes = {}
    for shape in args.shapes.split(","):
        rows, given_up = [], set()
        for size in shape_sizes(args, shape, sizes):
            template = bench.template(shape, size)
            plan = plan_row(args, size, given_up, bench.floors)
            print("%s %s %d: %s" % (clock(), shape, size, json.dumps(plan)),
                  flush=True)
            load = os.getloadavg()[0]
            row = bench.measure_row(template, plan, JOB_TOOLS,
                                    conditions_of(shape), undo=args.undo)
            row["size"] = size
            row["load"] = [load, os.getloadavg()[0]]
            row["not_run"] = sorted(given_up)
            row["peak_kib"] = bench.peak_kib(template)
            given_up |= {t for t in PEERS for c in row["conditions"].values()
                         if "timeout" in c.get(t, {})}
            print("  " + json.dumps(row), flush=True)
            rows.append(row)
        shapes[shape] = rows
    return shapes


def many_row(bench, args):
    """500 folders of one entry each: binit given them all against the
    peers given their entries."""
    template = bench.template("many", args.many)
    print("%s many folders %d" % (clock(), args.many), flush=True)
    plan = {t: args.runs for t in MANY_TOOLS}
    row = bench.measure_row(template, plan, MANY_TOOLS, CONDITIONS,
                            many=True)
    row["size"] = args.many
    print("  " + json.dumps(row), flush=True)
    return row


def sound_methods(journaled):
    """The floor's ways that keep its promises on a file system."""
    return [m for m in FLOOR_METHODS if m != "folders" and
            (m != "sfr-one" or journaled)]


def floor_rows(bench, args):
    """Every way the floor can make its info files durable, on one thread
    and on several, on the floor's trees; sets bench.floors to the fastest
    sound one on one thread and overall, unless the command line named
    them. Returns the rows and the choice."""
    # Nothing durable and the folders alone are lower bounds: one thread.
    tools = ["floor:none:1", "floor:folders:1"] + [
        "floor:%s:%d" % (m, n) for n in args.floor_thread_counts
        for m in FLOOR_METHODS if m != "folders"]
    rows = []
    for shape, size in args.floor_trees:
        template = bench.template(shape, size)
        print("%s floor's syncs, %s %d" % (clock(), shape, size), flush=True)
        row = bench.measure_row(template, {t: args.runs for t in tools},
                                tools, CONDITIONS)
        row["shape"], row["size"] = shape, size
        print("  " + json.dumps(row), flush=True)
        rows.append(row)
    # Each candidate's time as a share of the fastest sound one's on each
    # tree and disk, summed: the least sum wins.
    sound = set(sound_methods(bench.journaled))

    def score(tool):
        total = 0.0
        for row in rows:
            for figures in row["conditions"].values():
                best = min(median(figures.get(t)) or 1e9 for t in tools
                           if t.split(":")[1] in sound)
                total += (median(figures.get(tool)) or 1e9) / best
        return total

    candidates = [t for t in tools if t.split(":")[1] in sound]
    one = min((t for t in candidates if t.endswith(":1")), key=score)
    fast = min(candidates, key=score)
    choice = {"floor": bench.floor_tool(one),
              "floor_fast": bench.floor_tool(fast),
              "scores": {t: score(t) for t in tools},
              "sound": sorted(sound)}
    if args.floor_sync:
        choice["floor"] = (args.floor_sync, 1)
        choice["floor_fast"] = (args.floor_sync,
                                args.floor_threads or choice["floor_fast"][1])
        choice["named"] = True
    elif args.floor_threads:
        choice["floor_fast"] = (choice["floor_fast"][0], args.floor_threads)
    bench.floors = {"floor": tuple(choice["floor"]),
                    "floor_fast": tuple(choice["floor_fast"])}
    print("  floor: %s on one thread, %s at its fastest"
          % (bench.floors["floor"], bench.floors["floor_fast"]), flush=True)
    return rows, choice


def median(figure):
    return figure.get("median") if figure else None


def pool_rows(bench, args):
    tools = ["floor"] + ["pool_%d" % n for n in args.pool_threads] + ["binit"]
    shapes = {}
    for shape in POOL_SHAPES:
        rows = []
        for size in args.pool_sizes:
            template = bench.template(shape, size)
            print("%s pool, %s %d" % (clock(), shape, size), flush=True)
            runs = args.pool_runs if size < 10000 else args.large_pool_runs
            row = bench.measure_row(template, {t: runs for t in tools},
                                    tools, ["quiet"])
            row["size"] = size
            print("  " + json.dumps(row), flush=True)
            rows.append(row)
        shapes[shape] = rows
    return shapes


def bench_file_system(args, name, work, journal_size, sizes, host=None):
    """Every table on the file system holding work (on an image, whose file
    is on host's file system, where host is given)."""
    print("== %s: %s" % (name, work), flush=True)
    bench = Bench(args, work, False, host)
    facts = image.describe(bench.work, journal_size)
    bench.journaled = facts.get("type") == "xfs" or bool(
        facts.get("journal"))
    print("   " + facts["text"], flush=True)
    entry = {"name": name, "file_system": facts}
    tables = args.tables.split(",")
    if "floor" in tables:
        entry["floor_rows"], entry["floor_choice"] = floor_rows(bench, args)
    entry["floors"] = bench.floors
    if "job" in tables:
        entry["shapes"] = job_rows(bench, args, sizes)
    if "many" in tables:
        entry["many"] = many_row(bench, args)
    if "pool" in tables:
        entry["pool"] = pool_rows(bench, args)
    return entry, bench


def has_undo(binit):
    """Whether binit's help lists --undo."""
    try:
        text = subprocess.run([binit, "--help"], capture_output=True,
                              text=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return False
    return "--undo" in text


QUICK = {"sizes": "1000", "shapes": ",".join(SHAPES), "runs": 2,
         "large_runs": 1, "peer_runs": 2, "large_peer_runs": 1,
         "big_files": 20, "build": 6000, "tables": "floor,job,many",
         "floor_tree_list": "wide:1000,few:5"}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--binit", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--quick", action="store_true",
                        help="small trees, two rounds, no pool table: the "
                        "whole harness in a few minutes")
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--million", action="store_true",
                        help="add trees of 1,000,000 entries")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--tables", default="floor,job,many,pool",
                        help="floor (the floor's syncs), job (the job as "
                        "users do it), many (many folders), pool (binit's "
                        "threads), or several")
    parser.add_argument("--file-systems", default="root,journaled,xfs",
                        help="root (the work folder's), journaled (an ext4 "
                        "image on a loop device), xfs (an xfs image), or "
                        "several")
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
    parser.add_argument("--few", type=int, default=5,
                        help="entries of the request of a few entries")
    parser.add_argument("--build", type=int, default=60000,
                        help="files of the build tree (six top folders)")
    parser.add_argument("--many", type=int, default=500,
                        help="folders of the many-folder tree")
    parser.add_argument("--ballast-mib", type=int, default=BALLAST_MIB,
                        help="another program's unwritten data on the busy "
                        "disk")
    parser.add_argument("--floor-sync", choices=FLOOR_METHODS + ["none"],
                        help="the floor's way of making its info files "
                        "durable (default: the fastest that keeps the "
                        "promises on each file system, as measured)")
    parser.add_argument("--floor-threads", type=int,
                        help="threads of the fastest floor (default: as "
                        "measured)")
    parser.add_argument("--floor-trees", dest="floor_tree_list",
                        default="wide:10000,few:5",
                        help="SHAPE:SIZE,... the floor's syncs are measured "
                        "on")
    parser.add_argument("--pool-sizes",
                        default=",".join(str(s) for s in POOL_SIZES))
    parser.add_argument("--pool-threads",
                        default=",".join(str(n) for n in POOL_THREADS))
    parser.add_argument("--pool-runs", type=int, default=5,
                        help="runs of each tool of the pool's table")
    parser.add_argument("--large-pool-runs", type=int, default=3,
                        help="the same on folders of 10,000 top entries "
                        "or more")
    parser.add_argument("--out", help="where benchmarks.md and its plot go "
                        "(default: docs/, or WORK/quick-report with --quick)")
    given = set(a.split("=")[0].lstrip("-").replace("-", "_")
                for a in sys.argv[1:] if a.startswith("--"))
    args = parser.parse_args()
    if args.quick:
        for key, value in QUICK.items():
            if key not in given and not (key == "floor_tree_list" and
                                         "floor_trees" in given):
                setattr(args, key, value)
    if not args.out:
        # A quick run checks the harness: its rough figures stay out of
        # docs/.
        args.out = os.path.join(os.path.abspath(args.work), "quick-report") \
            if args.quick else os.path.join(ROOT, "docs")
    args.pool_sizes = [int(s) for s in args.pool_sizes.split(",")]
    args.pool_threads = [int(n) for n in args.pool_threads.split(",")]
    args.floor_thread_counts = [1, 4] if args.quick else FLOOR_THREADS
    args.floor_trees = [(t.split(":")[0], int(t.split(":")[1]))
                        for t in args.floor_tree_list.split(",")]
    args.undo = has_undo(args.binit)
    print("binit --undo: %s" % ("timed after each emptying" if args.undo
                               else "not in binit --help, not timed"),
          flush=True)

    sizes = [int(s) for s in args.sizes.split(",")]
    if args.million:
        sizes.append(1000000)
    began = time.time()
    results = {"sizes": sizes, "machine": machine(),
               "command": command_line(), "tables": args.tables.split(","),
               "quick": args.quick, "undo": args.undo,
               "ballast_mib": args.ballast_mib,
               "peer_timeout": args.peer_timeout,
               "pool_threads": args.pool_threads,
               "load_before": os.getloadavg(), "file_systems": [],
               "skipped": {}}
    # Trees a run stopped before it deleted them would load the disk.
    for name in os.listdir(args.work):
        if name.startswith("garbage-"):
            print("deleting %s, left by an earlier run" % name, flush=True)
            subprocess.run(["rm", "-rf", os.path.join(args.work, name)],
                           check=True)
    chosen = args.file_systems.split(",")
    # The root file system's emptied trees are deleted once every figure is
    # taken; the images' go with the images.
    on_root = None
    if "root" in chosen:
        entry, on_root = bench_file_system(args, "root", args.work, None,
                                           sizes)
        on_root.remove_ballast()
        results["file_systems"].append(entry)
        # The images are sparse files on the root file system: what the
        # root's runs left there would leave them short of room.
        print("%s deleting the emptied trees of the root file system"
              % clock(), flush=True)
        on_root.delete_garbage()
    for name, kind in (("journaled", "ext4"), ("xfs", "xfs")):
        if name not in chosen:
            continue
        with image.Image(args.work, kind) as disk:
            if disk.point:
                entry, bench = bench_file_system(
                    args, name, os.path.join(disk.point, "work"),
                    disk.journal_size, sizes, args.work)
                bench.remove_ballast()
                results["file_systems"].append(entry)
            else:
                print("no %s image: %s" % (name, disk.why), flush=True)
                results["skipped"][name] = disk.why
    results["load_after"] = os.getloadavg()
    results["minutes"] = (time.time() - began) / 60

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(os.path.abspath(args.work), "results.json"),
              "w") as out:
        json.dump(results, out, indent=1)
    subprocess.run([sys.executable, os.path.join(HERE, "report.py"),
                    os.path.join(os.path.abspath(args.work), "results.json"),
                    args.out], check=True)
    print("wrote %s" % os.path.join(args.out, "benchmarks.md"), flush=True)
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
