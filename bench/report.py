#!/usr/bin/env python3
"""Turns the benchmark's results.json into docs/benchmarks.md and its plot.
Usage: report.py RESULTS OUT_FOLDER"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The figures docs/benchmarks.md held before, each kept as it was: the
# report of b71e947, before binit had a Linux program of its own; the report
# of 32a5db8, before binit synced only its own files; and the busy disk as
# measured by hand then.
EARLIER = os.path.join(HERE, "earlier-b71e947.md")
EARLIER_COMMIT = "b71e947"
LAST = os.path.join(HERE, "earlier-32a5db8.md")
LAST_COMMIT = "32a5db8"
BY_HAND = os.path.join(HERE, "earlier-by-hand.md")

LABELS = {"binit": "binit T", "binit_no_sync": "binit T, no sync",
          "floor": "floor, one thread", "floor_fast": "floor, fastest",
          "floor_syncfs": "floor, syncfs",
          "gio": "gio trash T/* T/.*", "trash_put": "trash-put T/*"}
MANY_LABELS = {"binit": "binit -y A/d*", "binit_no_sync": "the same, no sync",
               "gio": "gio trash A/d*/*", "trash_put": "trash-put A/d*/*"}
JOB_COLUMNS = ["binit", "binit_no_sync", "floor", "floor_fast",
               "floor_syncfs", "gio", "trash_put"]
PLOT_TOOLS = ["binit", "binit_no_sync", "floor", "gio", "trash_put"]
FS_TITLES = {"root": "the root file system",
             "journaled": "the journaled ext4 image",
             "xfs": "the xfs image"}
DISKS = {"quiet": "quiet", "busy": "busy",
         "written": "busy: the tree just written"}
METHOD_TEXT = {
    "none": "nothing made durable",
    "syncfs": "syncfs before the renames and at the end",
    "fdatasync": "fdatasync of each info file, fsync of info/",
    "sfr": "sync_file_range of each, then fdatasync of each, fsync of info/",
    "sfr-one": "sync_file_range of each and its wait, a change to info/ "
               "and one fsync of it",
    "folders": "fsync of info/ alone (keeps no promise: a lower bound)"}


def median(figure):
    return figure.get("median") if figure else None


def duration(value):
    if value < 0.1:
        return "%.1f ms" % (value * 1000)
    return "%.3f s" % value if value < 10 else "%.1f s" % value


def grouped(number):
    return "{:,}".format(number)


def shape_name(shape):
    return shape.replace("_", " ")


def show(figures, tool, reference=None, not_run=()):
    """'1.23 s (1.20 s-1.30 s), 4.00 x' with the ratio to the reference,
    '> 60 s' past the bound, or why it did not run."""
    figure = figures.get(tool)
    if not figure:
        return "not run, past the bound on a smaller tree" \
            if tool in not_run else "-"
    if "timeout" in figure:
        text = "> %.0f s" % figure["timeout"]
        if reference:
            text += " (> %.0f x)" % (figure["timeout"] / reference)
        return text
    text = "%s (%s-%s)" % (duration(figure["median"]), duration(figure["min"]),
                           duration(figure["max"]))
    if reference:
        text += ", %s x" % share_text(figure["median"] / reference)
    return text


def share_text(value):
    """A ratio with two decimals, or two significant digits below 0.1."""
    return "%.2f" % value if value >= 0.1 else "%.2g" % value


def floor_text(choice):
    method, threads = choice
    return "%s on %d thread%s" % (method, threads, "s" if threads > 1 else "")


def tree_name(shape, row):
    return "%s %s (%s top)" % (shape_name(shape), grouped(row["entries"]),
                               grouped(row["top_entries"]))


def floor_tables(results):
    lines = ["", "## The floor's syncs", "",
             "The floor (`bench/floor.c`) lists T once and sends each top "
             "entry whole, in batches as large as its open files allow: it "
             "writes every info file of a batch, makes them durable, renames "
             "the batch's entries into files/, and at the end makes files/ "
             "and info/ durable: the promises binit makes. Each way of "
             "making the info files durable, on one thread and on several "
             "(each thread writing, syncing and renaming its own share of a "
             "batch). `sfr-one` keeps the promises only where one journal "
             "commit carries every metadata change made before it (ext4 with "
             "a journal, xfs), once each file's data is written: it changes "
             "info/ (its times) before the fsync of info/, which commits "
             "only up to info/'s own last change, and the info files' sizes "
             "can reach the journal after that; `folders` "
             "waits for no file's data and keeps none; `none` makes nothing "
             "durable. The floor of the other tables is the way that keeps "
             "the promises with the least time summed over these trees and "
             "disks (each time a share of the fastest such way's), on one "
             "thread (floor, one thread) and over all thread counts (floor, "
             "fastest); `bench/run --floor-sync=METHOD` names it instead."]
    for fs in results["file_systems"]:
        rows = fs.get("floor_rows")
        if not rows:
            continue
        choice = fs["floor_choice"]
        columns = [(row, disk) for row in rows for disk in row["conditions"]]
        tools = sorted(choice["scores"], key=lambda t: (
            int(t.split(":")[2]), t.split(":")[1]))
        lines += ["", "### The floor's syncs on %s" % FS_TITLES[fs["name"]],
                  "", "| way | threads | keeps the promises | " +
                  " | ".join("%s, %s" % (tree_name(row["shape"], row),
                                         DISKS[disk])
                             for row, disk in columns) + " | score |",
                  "|---|---:|---|" + "---|" * len(columns) + "---:|"]
        for tool in tools:
            _, method, threads = tool.split(":")
            cells = [METHOD_TEXT[method], threads,
                     "yes" if method in choice["sound"] else "no"]
            cells += [show(row["conditions"][disk], tool)
                      for row, disk in columns]
            score = choice["scores"][tool]
            cells.append("%.2f" % score if score < 1e6 else "-")
            lines.append("| " + " | ".join(cells) + " |")
        lines += ["", "Chosen: %s for the floor on one thread; %s for the "
                  "fastest floor%s." % (
            floor_text(fs["floors"]["floor"]),
            floor_text(fs["floors"]["floor_fast"]),
            " (named on the command line)" if choice.get("named") else "")]
    return lines


def job_tables(results):
    lines = ["", "## The job as users do it", "",
             "binit T against the two commands a user would type instead, "
             "both given T's top entries, and against the floor on one "
             "thread and at its fastest, both durable (the ways chosen above; "
             "each file system's are named under its heading), and the floor "
             "through syncfs, unless syncfs was chosen: the way that ranks "
             "first on a quiet disk and last on a busy one. binit T is "
             "binit as shipped; `no sync` is the same with "
             "BINIT_BENCH_NO_SYNC=1 (nothing made durable, a knob of this "
             "benchmark only). Each tree runs on the quiet disk and on the "
             "busy one, the two rows side by side; the ratio beside each "
             "figure is its time divided by binit T's on the same disk "
             "(above 1: slower than binit T), and `busy / quiet` is binit "
             "T's time on the busy disk divided by its time on the quiet "
             "one."]
    for fs in results["file_systems"]:
        if "shapes" not in fs:
            continue
        lines += ["", "### On %s: %s" % (FS_TITLES[fs["name"]],
                                         fs["file_system"]["text"]), "",
                  "Floors: %s (one thread); %s (fastest)." % (
                      floor_text(fs["floors"]["floor"]),
                      floor_text(fs["floors"]["floor_fast"]))]
        for shape, rows in fs["shapes"].items():
            head = ["entries", "top entries", "disk"] + \
                [LABELS[t] for t in JOB_COLUMNS] + ["busy / quiet",
                                                    "unwritten at start"]
            lines += ["", "#### %s, %s" % (shape_name(shape), fs["name"]), "",
                      "| " + " | ".join(head) + " |",
                      "|---:|---:|---|" + "---|" * len(JOB_COLUMNS) +
                      "---:|---:|"]
            for row in rows:
                quiet = median(row["conditions"].get("quiet", {}).get(
                    "binit"))
                for disk, figures in row["conditions"].items():
                    reference = median(figures.get("binit"))
                    cells = [grouped(row["entries"]),
                             grouped(row["top_entries"]), DISKS[disk]]
                    cells += [show(figures, t,
                                   reference if t != "binit" else None,
                                   row.get("not_run", []))
                              for t in JOB_COLUMNS]
                    cells.append("%.2f" % (reference / quiet)
                                 if disk != "quiet" and reference and quiet
                                 else "")
                    cells.append(unwritten(row, disk,
                                           results.get("ballast_mib", 1024)))
                    lines.append("| " + " | ".join(cells) + " |")
    return lines


def unwritten(row, disk, wanted):
    """The median of Dirty as the runs started, with the MiB the other
    program wrote on the busy disk where some were cut below wanted."""
    dirty = row.get("dirty_mib", {}).get(disk)
    if dirty is None:
        return "-"
    text = "%s MiB" % grouped(int(dirty))
    ballast = row.get("ballast_mib")
    if disk == "busy" and ballast and ballast["min"] < wanted:
        text += " (written %s-%s)" % (grouped(ballast["min"]),
                                      grouped(ballast["max"]))
    return text


def many_tables(results):
    lines = []
    for fs in results["file_systems"]:
        row = fs.get("many")
        if not row:
            continue
        if not lines:
            lines = ["", "## Many folders", "",
                     "A holds %s folders of one entry each: `binit -y A/d*` "
                     "empties them all in one command, against the peers "
                     "given each folder's entry. The ratio is the time "
                     "divided by binit's on the same disk." % grouped(
                         row["top_entries"]), "",
                     "| file system | disk | " + " | ".join(
                         MANY_LABELS[t] for t in MANY_LABELS) + " |",
                     "|---|---|" + "---|" * len(MANY_LABELS)]
        for disk, figures in row["conditions"].items():
            reference = median(figures.get("binit"))
            cells = [fs["name"], DISKS[disk]] + [
                show(figures, t, reference if t != "binit" else None)
                for t in MANY_LABELS]
            lines.append("| " + " | ".join(cells) + " |")
    return lines


def undo_tables(results):
    if not results.get("undo"):
        return ["", "## Undo", "",
                "Not measured: `binit --help` of the binit measured lists no "
                "`--undo`."]
    lines = ["", "## Undo", "",
             "`binit -y --undo T` right after binit emptied T, against that "
             "emptying, on the same disk (on the busy disk, the other "
             "program's data is written afresh before the undo too).", "",
             "| file system | tree | disk | binit T | binit -y --undo T | "
             "undo / emptying |", "|---|---|---|---|---|---:|"]
    for fs in results["file_systems"]:
        for shape, rows in fs.get("shapes", {}).items():
            for row in rows:
                for disk, undo in row.get("undo", {}).items():
                    figures = row["conditions"][disk]
                    empty = median(figures.get("binit"))
                    if "failed" in undo:
                        cells = [show(figures, "binit"),
                                 "failed: " + undo["failed"], "-"]
                    else:
                        cells = [show(figures, "binit"),
                                 show({"u": undo}, "u"),
                                 "%.2f" % (undo["median"] / empty)
                                 if empty else "-"]
                    lines.append("| %s | %s | %s | %s |" % (
                        fs["name"], tree_name(shape, row), DISKS[disk],
                        " | ".join(cells)))
    return lines


def faster_peer(figures):
    """(seconds, is a lower bound, name) of the faster peer, or None when
    neither ran."""
    found = []
    for tool in ("gio", "trash_put"):
        figure = figures.get(tool)
        if figure and "median" in figure:
            found.append((figure["median"], False, LABELS[tool]))
        elif figure and "timeout" in figure:
            found.append((figure["timeout"], True, LABELS[tool]))
    measured = [f for f in found if not f[1]]
    bounds = [f for f in found if f[1]]
    if measured and (not bounds or min(measured)[0] <= min(bounds)[0]):
        return min(measured)
    return min(bounds) if bounds else None


def one_thread_floor(figures):
    """The fastest durable floor on one thread, or None."""
    values = [median(figures.get(t)) for t in ("floor", "floor_syncfs")]
    values = [v for v in values if v]
    return min(values) if values else None


def durable_floor(figures):
    """The fastest durable floor's median, or None."""
    values = [median(figures.get(t))
              for t in ("floor", "floor_fast", "floor_syncfs")]
    values = [v for v in values if v]
    return min(values) if values else None


class Checks:
    """The rows of the checks table and their tally."""

    def __init__(self):
        self.lines = []
        self.passed = self.failed = 0

    def add(self, check, fs, tree, disk, figure, bound, ok):
        self.passed += ok
        self.failed += not ok
        self.lines.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            check, fs, tree, DISKS[disk], figure, bound,
            "pass" if ok else "**fail**"))


# Where each check applies: the peer checks on the quiet disk of the root
# file system and the journaled image, on the busy disk of the journaled
# image and the xfs image; the busy-disk bound on the two images.
PEER_DISKS = {"quiet": {"root", "journaled"},
              "busy": {"journaled", "xfs"},
              "written": {"journaled", "xfs"}}
BUSY_FILE_SYSTEMS = {"journaled", "xfs"}


def bounded(value, lower_bound):
    """A ratio, with '> ' where it rests on a peer stopped at its bound."""
    return ("> " if lower_bound else "") + share_text(value)


def tree_checks(checks, name, shape, row):
    """The checks of one tree of the job table on one file system."""
    tree = tree_name(shape, row)
    conditions = row["conditions"]
    quiet = median(conditions.get("quiet", {}).get("binit"))
    busy = median(conditions.get("busy", {}).get("binit"))
    if shape == "few" and name in BUSY_FILE_SYSTEMS and quiet and busy:
        bound = 1.5 * quiet + 0.005
        checks.add("busy disk: binit T", name, tree, "busy",
                   "%s (quiet %s)" % (duration(busy), duration(quiet)),
                   "<= 1.5 x quiet + 5 ms = %s" % duration(bound),
                   busy <= bound)
    for disk, figures in conditions.items():
        binit = median(figures.get("binit"))
        if binit is None:
            continue
        quick = median(figures.get("binit_no_sync"))
        floor = durable_floor(figures)
        peer = faster_peer(figures)
        near_floor = False
        if row["entries"] >= 1000 and peer and name in PEER_DISKS[disk]:
            # A peer durable in nothing that beats the durable floor
            # itself: binit is held to that floor instead.
            near_floor = floor and not peer[1] and peer[0] < floor
            if near_floor:
                checks.add("peer faster than the durable floor: binit T / "
                           "durable floor", name, tree, disk,
                           "%s (%s %s, floor %s)" % (
                               share_text(binit / floor), peer[2],
                               duration(peer[0]), duration(floor)),
                           "<= 1.2", binit / floor <= 1.2)
            else:
                value = peer[0] / binit
                checks.add("faster peer / binit T", name, tree, disk,
                           "%s (%s)" % (bounded(value, peer[1]), peer[2]),
                           ">= 1.0", value >= 1.0)
            if quick:
                value = peer[0] / quick
                checks.add("faster peer / binit T, no sync", name, tree,
                           disk,
                           "%s (%s)" % (bounded(value, peer[1]), peer[2]),
                           ">= 2.0", value >= 2.0)
        # Where the check above held binit to the floor, this one is the
        # same ratio and bound.
        if row["top_entries"] < 1000 and floor and not near_floor:
            value = binit / floor
            checks.add("few top entries: binit T / durable floor", name,
                       tree, disk, share_text(value), "<= 1.2",
                       value <= 1.2)
        one = one_thread_floor(figures)
        if row["top_entries"] >= 10000 and one:
            value = one / binit
            checks.add("floor, one thread / binit T", name, tree, disk,
                       share_text(value), ">= 1.5", value >= 1.5)
    for disk, undo in row.get("undo", {}).items():
        empty = median(conditions[disk].get("binit"))
        if "failed" in undo:
            checks.add("undo / emptying", name, tree, disk, "undo failed",
                       "<= 1.5", False)
        elif empty:
            value = undo["median"] / empty
            checks.add("undo / emptying", name, tree, disk,
                       share_text(value), "<= 1.5", value <= 1.5)


def check_rows(results):
    checks = Checks()
    for fs in results["file_systems"]:
        for shape, rows in fs.get("shapes", {}).items():
            for row in rows:
                tree_checks(checks, fs["name"], shape, row)
        row = fs.get("many")
        if not row:
            continue
        for disk, figures in row["conditions"].items():
            binit = median(figures.get("binit"))
            gio = figures.get("gio")
            if not binit or not gio:
                continue
            value = gio.get("median", gio.get("timeout")) / binit
            checks.add("many folders: gio trash A/d*/* / binit -y A/d*",
                       fs["name"], "%s folders of one entry" %
                       grouped(row["top_entries"]), disk,
                       bounded(value, "timeout" in gio), ">= 2.0",
                       value >= 2.0)
    return checks


def checks_table(results):
    checks = check_rows(results)
    lines = ["", "## Checks", "",
             "Each a ratio within this one run, of medians; `durable floor` "
             "is the fastest of the durable floors on that tree and disk, "
             "`floor, one thread` the faster of the chosen way's and "
             "syncfs's on one thread. On the busy disk of "
             "the journaled and the xfs image, a request of a few entries "
             "takes at most 1.5 times its time on the quiet disk, plus 5 ms. "
             "On every tree of 1,000 entries or more, binit T is no slower "
             "than the faster peer and binit T, no sync, at least 2 times "
             "faster than it, on the quiet disk of the root file system and "
             "the journaled image and on the busy disk of the journaled and "
             "the xfs image; where the peer's whole run, durable in nothing, "
             "is faster than the durable floor itself, binit T is instead "
             "within 1.2 times that floor. On trees of fewer than 1,000 top "
             "entries, binit T within 1.2 times the durable floor; on "
             "10,000 top entries or more, at least 1.5 times faster than the "
             "floor on one thread. Many folders: `binit -y A/d*` at least 2 "
             "times faster than `gio trash A/d*/*`. Undo: `binit -y --undo T` "
             "at most 1.5 times the emptying it undoes.", "",
             "| check | file system | tree | disk | figure | bound | "
             "verdict |", "|---|---|---|---|---|---|---|"]
    lines += checks.lines
    lines += ["", "%d of %d pass." % (checks.passed,
                                      checks.passed + checks.failed)]
    spread = []
    for fs in results["file_systems"]:
        for shape, rows in fs.get("shapes", {}).items():
            for row in rows:
                for disk, figures in row["conditions"].items():
                    for tool in JOB_COLUMNS:
                        figure = figures.get(tool)
                        if figure and "median" in figure and \
                                figure["max"] > 2 * figure["min"]:
                            spread.append("%s on %s, %s, %s (%s-%s)" % (
                                LABELS[tool], tree_name(shape, row),
                                fs["name"], DISKS[disk],
                                duration(figure["min"]),
                                duration(figure["max"])))
    if spread:
        lines += ["", "Runs that spread more than twice, fastest to slowest, "
                  "depend on the load of the moment, and so does any verdict "
                  "on them: " + "; ".join(spread) + "."]
    return lines


def flat(row):
    """A row with its quiet disk's figures at the top, as the pool's table
    and the plot read them."""
    return dict(row, **row["conditions"].get("quiet", {}))


def pool_tables(results):
    threads = results["pool_threads"]
    lines = ["", "## The pool: how its size and threshold were chosen", "",
             "binit with BINIT_POOL=N,0 (N threads from the first entry on: "
             "one thread prepares and renames each entry; with more, N - 1 "
             "write the info files while the request's own thread makes "
             "them durable and renames the entries) "
             "on folders of 64 to 10,000 top entries, files or package "
             "folders of eight entries each (a node_modules), beside the "
             "durable floor on one thread and binit as shipped (its own "
             "pool size and threshold), on the quiet disk. Each cell: the "
             "median wall time, then the median CPU time (user + system, "
             "from wait4) and the floor's time divided by the cell's (above "
             "1: faster than the floor). "
             "Fastest: the thread count of the least wall time."]
    for fs in results["file_systems"]:
        if "pool" not in fs:
            continue
        lines += ["", "### Pool on %s" % FS_TITLES[fs["name"]], "",
                  "| top entries | floor | " +
                  " | ".join("%d thread%s" % (n, "s" if n > 1 else "")
                             for n in threads) +
                  " | binit as shipped | fastest |",
                  "|---|---|" + "---|" * len(threads) + "---|---|"]
        for shape, rows in fs["pool"].items():
            for row in map(flat, rows):
                floor = median(row.get("floor"))
                cells = ["%s %s" % (grouped(row["top_entries"]), shape)]
                best = None
                for tool in ["floor"] + ["pool_%d" % n for n in threads] + \
                        ["binit"]:
                    figure = row.get(tool)
                    if not figure or "median" not in figure:
                        cells.append("-")
                        continue
                    text = "%s, cpu %s" % (duration(figure["median"]),
                                           duration(figure["cpu"]))
                    if tool != "floor" and floor:
                        text += ", %.2f x" % (floor / figure["median"])
                    cells.append(text)
                    if tool.startswith("pool_") and (
                            best is None or figure["median"] < best[0]):
                        best = (figure["median"], tool[len("pool_"):])
                cells.append(best[1] if best else "-")
                lines.append("| " + " | ".join(cells) + " |")
        lines += pool_summary(fs, results["machine"].get("pool", {}),
                              results["machine"]["cores"])
    return lines


def pool_summary(fs, shipped, cores):
    """What the table says of the shipped pool, in a sentence a shape."""
    threads, threshold = shipped.get("threads"), shipped.get("threshold")
    if not threads:
        return []
    threads = min(threads, cores)
    said = ["", "binit as shipped uses %d threads (at most the cores) on a "
            "folder of %s or more entries to move whole, %d writing info "
            "files and its own renaming them, one thread below."
            % (threads, grouped(threshold), threads - 1)]
    for shape, rows in fs["pool"].items():
        rows = [flat(r) for r in rows]
        one = "pool_1"
        many = "pool_%d" % threads
        # The sizes from which on, up to the largest, the pool was faster.
        pays = []
        for row in reversed(rows):
            if not (median(row.get(many)) and median(row.get(one)) and
                    median(row[many]) < median(row[one])):
                break
            pays.append(row["top_entries"])
        largest = rows[-1]
        parts = []
        if pays:
            parts.append("%d threads are faster than one from %s top %s on "
                         "(of the sizes measured)" % (threads,
                                                      grouped(min(pays)),
                                                      shape))
        for tool in ("pool_%d" % threads, "pool_8"):
            if median(largest.get(tool)) and median(largest.get(one)):
                parts.append("at %s top %s, %s threads move them %.2f times "
                             "as fast as one for %.1f times its CPU time" % (
                                 grouped(largest["top_entries"]), shape,
                                 tool[len("pool_"):],
                                 median(largest[one]) /
                                 median(largest[tool]),
                                 largest[tool]["cpu"] / largest[one]["cpu"]))
        if parts:
            said.append("On %s, %s." % (FS_TITLES[fs["name"]],
                                        "; ".join(parts)))
    return ["", " ".join(said[1:])]


def plot(results, out):
    """Time per entry, one panel per file system and shape with more than
    one size."""
    data = os.path.join(out, "benchmarks.dat")
    panels = []
    for fs in results["file_systems"]:
        for shape, rows in fs.get("shapes", {}).items():
            if len(rows) > 1:
                panels.append((fs, shape, rows))
    if not panels:
        return
    columns = max(sum(1 for p in panels if p[0] is fs)
                  for fs in results["file_systems"])
    with open(data, "w") as file:
        for _, _, rows in panels:
            for row in map(flat, rows):
                values = [median(row.get(t)) for t in PLOT_TOOLS]
                file.write("%d %s\n" % (row["entries"], " ".join(
                    "%.3f" % (v / row["entries"] * 1e6) if v else "NaN"
                    for v in values)))
            file.write("\n\n")
    script = ["set terminal pngcairo size 1500,%d font ',10'" % (
                  500 * ((len(panels) + columns - 1) // columns)),
              "set output '%s'" % os.path.join(out, "benchmarks.png"),
              "set multiplot layout %d,%d title 'Time per entry, median, "
              "quiet disk (runs past the bound not drawn)'" % (
                  (len(panels) + columns - 1) // columns, columns),
              "set logscale xy", "set grid", "set key below",
              "set xrange [%d:%d]" % (min(results["sizes"]) / 2,
                                      max(results["sizes"]) * 2),
              "set xlabel 'entries'", "set ylabel 'microseconds per entry'"]
    for index, (fs, shape, _) in enumerate(panels):
        script.append("set title '%s, %s'" % (shape_name(shape),
                                              FS_TITLES[fs["name"]]))
        script.append("plot " + ", ".join(
            "'%s' index %d using 1:%d with linespoints title '%s'"
            % (data, index, column + 2, LABELS[tool])
            for column, tool in enumerate(PLOT_TOOLS)))
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script).encode(), check=True)
    os.remove(data)


def header(results):
    machine = results["machine"]
    load = results.get("load_before"), results.get("load_after")
    file_systems = ["- %s: %s." % (FS_TITLES[fs["name"]],
                                   fs["file_system"]["text"])
                    for fs in results["file_systems"]]
    for name, why in results.get("skipped", {}).items():
        file_systems.append("- no %s: %s." % (FS_TITLES[name], why))
    images = [fs for fs in results["file_systems"]
              if fs["name"] in ("journaled", "xfs")]
    quick = results.get("quick")
    return ["# Benchmarks", "",
            "Made by `%s` on %s, on binit %s, in %.0f minute%s." % (
                results["command"], machine["date"], machine["binit_commit"],
                results.get("minutes", 0),
                "" if round(results.get("minutes", 0)) == 1 else "s"),
            "", "A quick run: small trees, few rounds, no pool table; it "
            "shows that the harness works, and its figures are rough." if
            quick else "",
            "", "Machine: %s cores (%s), %s MiB of memory, Linux %s; gio %s; "
            "%s. The figures were taken beside other work on the machine "
            "(load average %.1f at the start, %.1f at the end), so single "
            "runs vary; the ratios compare tools that took turns within each "
            "round." % (
                machine["cores"], machine["cpu"],
                grouped(machine["memory_mib"]), machine["kernel"],
                machine["gio"], machine["trash-put"], load[0][0], load[1][0]),
            "", "File systems, each with its journal:", ""] + file_systems + [
            "", "Each image is a sparse file under the work folder, made with "
            "mkfs.ext4 or mkfs.xfs and mounted with -o loop for the run; the "
            "trees, HOME and every tool's trash are inside it, and it is "
            "unmounted and removed at the end." if images else "",
            "", "Two disks. On the quiet disk, the file system is written "
            "back (`sync -f`) before each run. On the busy disk, another "
            "program has just written %s MiB to a file on the same file "
            "system (dd, no sync), afresh before each timed run, and the "
            "file is removed after it: a tool that syncs the whole file "
            "system waits for that data to reach the disk. The kernel's "
            "flusher starts writing back past its background threshold, "
            "which shrinks as memory goes to other uses (the trees' cached "
            "entries, other programs); so that the data stays unwritten, "
            "it is cut to 90 %% of that threshold less what is already "
            "dirty, and the MiB written are shown where they were fewer. "
            "Any other program's sync of the same file system writes it "
            "back early as well (on a shared machine, others' tests that "
            "sync the root file system): `unwritten at start` shows what "
            "was left. "
            "On the build "
            "tree, the busy disk is the tree itself just written, as a build "
            "leaves it: copied afresh with its data and not synced. The "
            "column `unwritten at start` is the median of Dirty in "
            "/proc/meminfo as the runs started (the whole machine's)." %
            grouped(results.get("ballast_mib", 1024)),
            "", "Each figure is the median of the runs with the spread "
            "(fastest-slowest). Every tool empties the same tree, hard-linked "
            "afresh from a template before each run, into a throwaway trash "
            "in a throwaway HOME on the same file system; the tools and the "
            "two disks take turns within each round. binit's question is "
            "answered `y` on standard input. gio trash and trash-put get "
            "their paths as arguments, as few processes as the command line "
            "allows (as xargs would: past about 1 MiB of paths the shell's "
            "`T/*` no longer fits one command). A peer run past %.0f s is "
            "stopped and shown as a lower bound, and that peer does not run "
            "on the larger trees of that shape." % results["peer_timeout"],
            "", "![time per entry](benchmarks.png)" if plotted(results)
            else ""]


def plotted(results):
    """Whether the plot has a panel: a shape measured at two sizes."""
    return any(len(rows) > 1 for fs in results["file_systems"]
               for rows in fs.get("shapes", {}).values())


def replaced():
    """The figures this report replaces: the busy disk measured by hand,
    and the last report, its headings two levels down."""
    lines = []
    if os.path.exists(BY_HAND):
        lines += ["", "## Figures replaced", ""]
        for line in open(BY_HAND).read().splitlines():
            lines.append("##" + line if line.startswith("#") else line)
    if os.path.exists(LAST):
        lines += ["", "### The last report: binit %s, before it synced only "
                  "its own files" % LAST_COMMIT, "",
                  "What this file held before, unchanged but for its "
                  "headings (its plot is gone: benchmarks.png is today's). "
                  "Its floor made nothing durable, and every run started on "
                  "a quiet disk."]
        for line in open(LAST).read().splitlines():
            if line == "# Benchmarks" or line.startswith("!["):
                continue
            lines.append("##" + line if line.startswith("#") else line)
    return lines


def dropped():
    return ["", "## Tables no longer made", "",
            "The entry-by-entry table (every tool given the whole post-order "
            "list of T, one trash entry per entry) and the walk columns "
            "(`find T`, binit answered No) measured the design binit had "
            "before: a walk of the whole tree, then one trash entry per "
            "entry or per top entry. binit no longer walks the tree and has "
            "no entry-by-entry mode, so neither table measures anything "
            "binit does; the floor no longer follows a `find`, and the "
            "callgrind count of the walk's instructions went with the walk. "
            "Their last figures are kept below."]


def earlier():
    """The earlier report, its headings one level down, under a heading
    naming its commit."""
    if not os.path.exists(EARLIER):
        return []
    lines = ["", "## Earlier figures: binit %s, before the Linux program of "
             "its own" % EARLIER_COMMIT, "",
             "What this file held before, unchanged but for its headings "
             "(its plot is gone: benchmarks.png is today's). The root file "
             "system was the same ext4 without a journal."]
    for line in open(EARLIER).read().splitlines():
        if line == "# Benchmarks" or line.startswith("!["):
            continue
        lines.append("#" + line if line.startswith("#") else line)
    return lines


def main():
    results = json.load(open(sys.argv[1]))
    out = sys.argv[2]
    lines = header(results)
    tables = results["tables"]
    if "job" in tables or "many" in tables:
        lines += checks_table(results)
    if "floor" in tables:
        lines += floor_tables(results)
    if "job" in tables:
        lines += job_tables(results) + undo_tables(results)
    if "many" in tables:
        lines += many_tables(results)
    if "pool" in tables:
        lines += pool_tables(results)
    lines += replaced() + dropped() + earlier()
    text = "\n".join(lines) + "\n"
    text = re.sub(r"\n\n\n+", "\n\n", text)
    with open(os.path.join(out, "benchmarks.md"), "w") as file:
        file.write(text)
    plot(results, out)


if __name__ == "__main__":
    main()
