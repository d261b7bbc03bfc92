#!/usr/bin/env python3
"""Turns the benchmark's results.json into docs/benchmarks.md and its plot.
Usage: report.py RESULTS OUT_FOLDER"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The figures docs/benchmarks.md held before binit had a Linux program of
# its own, kept as they were.
EARLIER = os.path.join(HERE, "earlier-b71e947.md")
EARLIER_COMMIT = "b71e947"

LABELS = {"binit": "binit T", "binit_no_sync": "binit T, no sync",
          "binit_one_thread": "binit T, one thread",
          "floor": "floor", "gio": "gio trash T/* T/.*",
          "trash_put": "trash-put T/*"}
JOB_COLUMNS = ["binit", "binit_no_sync", "binit_one_thread", "floor", "gio",
               "trash_put"]
PLOT_TOOLS = ["binit", "binit_no_sync", "floor", "gio", "trash_put"]
FS_TITLES = {"root": "the root file system",
             "journaled": "the journaled ext4 image"}
# Trees whose top entries are folders, for the pool's targets.
FOLDER_TOPS = {"node_modules", "deep", "folders"}

# Below this share of slowdown, binit and binit on one thread run the same
# code on few top entries (under the pool's threshold) and differ by run
# noise only: "no slower than before" is judged within it.
SAME_CODE_NOISE = 1.05


def median(figure):
    return figure.get("median") if figure else None


def duration(value):
    return "%.3f s" % value if value < 10 else "%.1f s" % value


def grouped(number):
    return "{:,}".format(number)


def shape_name(shape):
    return shape.replace("_", " ")


def show(row, tool, reference=None):
    """'1.23 s (1.20 s-1.30 s), 4.00 x' with the ratio to binit, '> 60 s'
    past the bound, or why it did not run."""
    figure = row.get(tool)
    if not figure:
        return "not run, past the bound on a smaller tree" \
            if tool in row.get("not_run", []) else "-"
    if "timeout" in figure:
        text = "> %.0f s" % figure["timeout"]
        if reference:
            text += " (> %.0f x)" % (figure["timeout"] / reference)
        return text
    text = "%s (%s-%s)" % (duration(figure["median"]), duration(figure["min"]),
                           duration(figure["max"]))
    if reference:
        text += ", %.2f x" % (figure["median"] / reference)
    return text


def earlier_binit():
    """{shape: {entries: binit's median seconds}} from the earlier report's
    tables of the job as users do it."""
    figures, shape, in_job = {}, None, False
    if not os.path.exists(EARLIER):
        return figures
    for line in open(EARLIER):
        if line.startswith("## "):
            in_job = line.strip() == "## The job as users do it"
        elif in_job and line.startswith("### "):
            shape = line[4:].strip().replace(" ", "_")
        elif in_job and shape and re.match(r"\| [0-9,]+ \|", line):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            seconds = float(cells[2].split()[0])
            figures.setdefault(shape, {})[int(cells[0].replace(",", ""))] = \
                seconds
    return figures


def job_tables(results):
    before = earlier_binit()
    lines = ["", "## The job as users do it", "",
             "binit T against the two commands a user would type instead, "
             "both given T's top entries, and against the floor: the least a "
             "tool can do on one thread (list T once; for each top entry one "
             "info file and one rename, nothing made durable). binit T is "
             "binit as shipped: info files durable before their entries move, "
             "its pool of threads on folders of many entries. `no sync` is "
             "the same with BINIT_BENCH_NO_SYNC=1 (nothing made durable, a "
             "knob of this benchmark only); `one thread` with BINIT_POOL=1,0, "
             "binit as it was before the pool. The ratio beside each figure "
             "is its time divided by binit T's in the same run (above 1: "
             "slower than binit T). binit T at %s is the median the earlier "
             "report below measured on this machine's root file system, "
             "divided by today's." % EARLIER_COMMIT]
    for fs in results["file_systems"]:
        if "shapes" not in fs:
            continue
        earlier = fs["name"] == "root"
        lines += ["", "### On %s: %s" % (FS_TITLES[fs["name"]],
                                         fs["file_system"]["text"])]
        for shape, rows in fs["shapes"].items():
            head = ["entries", "top entries"] + \
                [LABELS[t] for t in JOB_COLUMNS] + ["binit T peak RSS"]
            if earlier:
                head.append("binit T at %s" % EARLIER_COMMIT)
            lines += ["", "#### %s, %s" % (shape_name(shape), fs["name"]), "",
                      "| " + " | ".join(head) + " |",
                      "|---:|---:|" + "---|" * len(JOB_COLUMNS) + "---:|" +
                      ("---|" if earlier else "")]
            for row in rows:
                reference = median(row.get("binit"))
                cells = [grouped(row["entries"]), grouped(row["top_entries"])]
                cells += [show(row, t, reference if t != "binit" else None)
                          for t in JOB_COLUMNS]
                cells.append("%.1f MiB" % (row["peak_kib"] / 1024.0))
                if earlier:
                    old = before.get(shape, {}).get(row["entries"])
                    cells.append("%s, %.2f x" % (duration(old), old / reference)
                                 if old and reference else "-")
                lines.append("| " + " | ".join(cells) + " |")
    return lines


def faster_peer(row):
    """(seconds, is a lower bound, name) of the faster peer, or None when
    neither ran."""
    figures = []
    for tool in ("gio", "trash_put"):
        figure = row.get(tool)
        if figure and "median" in figure:
            figures.append((figure["median"], False, LABELS[tool]))
        elif figure and "timeout" in figure:
            figures.append((figure["timeout"], True, LABELS[tool]))
    measured = [f for f in figures if not f[1]]
    bounds = [f for f in figures if f[1]]
    if measured and (not bounds or min(measured)[0] <= min(bounds)[0]):
        return min(measured)
    return min(bounds) if bounds else None


def verdict(ok):
    return "met" if ok else "**missed**"


class Targets:
    """The rows of the Targets table and their count."""

    def __init__(self):
        self.lines = []
        self.met = self.missed = 0

    def add(self, issue, target, fs, tree, figure, need, ok, quick=None):
        self.met += ok
        self.missed += not ok
        self.lines.append("| %d | %s | %s | %s | %s | %s | %s | %s |" % (
            issue, target, fs, tree, figure, need, verdict(ok),
            quick if quick is not None else "-"))


def ratio_text(value, bound=False):
    return "%s%.2f" % ("> " if bound else "", value)


def tree_name(shape, row):
    return "%s %s (%s top)" % (shape_name(shape), grouped(row["entries"]),
                               grouped(row["top_entries"]))


def job_targets(results):
    targets = Targets()
    for fs in results["file_systems"]:
        root = fs["name"] == "root"
        for shape, rows in fs.get("shapes", {}).items():
            for row in rows:
                binit = median(row.get("binit"))
                quick = median(row.get("binit_no_sync"))
                if binit is None:
                    continue
                tree = tree_name(shape, row)
                peer = faster_peer(row)
                floor = median(row.get("floor"))
                many = row["top_entries"] >= 10000

                def peer_target(issue, need):
                    ratio = peer[0] / binit
                    targets.add(issue, "faster peer / binit T", fs["name"],
                                tree,
                                ratio_text(ratio, peer[1]) + " (%s)" % peer[2],
                                ">= %.1f" % need, ratio >= need,
                                ratio_text(peer[0] / quick, peer[1])
                                if quick else None)

                if row["entries"] >= 1000 and peer:
                    peer_target(17, 2.0 if root or shape == "deep" else 1.0)
                if floor:
                    ratio = binit / floor
                    targets.add(17, "binit T / floor", fs["name"], tree,
                                "%.2f" % ratio, "<= 1.2", ratio <= 1.2,
                                "%.2f" % (quick / floor) if quick else None)
                if shape == "deep" and row["size"] == 100000:
                    mib = row["peak_kib"] / 1024.0
                    targets.add(17, "binit T peak RSS", fs["name"], tree,
                                "%.1f MiB" % mib, "<= 8 MiB", mib <= 8)
                if many and floor:
                    need = 1.3 if shape in FOLDER_TOPS else 1.6
                    ratio = floor / binit
                    targets.add(18, "floor / binit T", fs["name"], tree,
                                "%.2f" % ratio, ">= %.1f" % need,
                                ratio >= need,
                                "%.2f" % (floor / quick) if quick else None)
                if many and peer:
                    peer_target(18, 4.0 if root else 1.5)
                one = median(row.get("binit_one_thread"))
                if row["top_entries"] < 1000 and one:
                    ratio = binit / one
                    targets.add(18, "binit T / binit T, one thread",
                                fs["name"], tree, "%.2f" % ratio,
                                "<= %.2f" % SAME_CODE_NOISE,
                                ratio <= SAME_CODE_NOISE)
                if shape == "wide" and row["entries"] >= 10000 and quick:
                    ratio = binit / quick
                    targets.add(22, "binit T / binit T, no sync", fs["name"],
                                tree, "%.2f" % ratio, "<= 1.3", ratio <= 1.3)
    lines = ["", "## Targets", "",
             "Each a ratio within one run, of medians. binit T is durable "
             "(issue 22: the targets hold with durability on); the last "
             "column gives the same ratio for binit T, no sync. Issue 17: on "
             "every tree of 1,000 entries or more the faster peer at least 2 "
             "times slower than binit T on the root file system, no faster "
             "than binit T on the journaled image (at least 2 times slower on "
             "its deep trees); binit T within 1.2 times the floor; peak RSS on "
             "the deep tree of 100,000 entries at most 8 MiB. Issue 18: on "
             "trees of 10,000 or more top entries binit T at least 1.6 times "
             "faster than the (sequential) floor where the top entries are "
             "files, 1.3 times where they are folders, and at least 4 times "
             "faster than the faster peer on the root file system, 1.5 times "
             "on the journaled image; on trees of fewer than 1,000 top "
             "entries no slower than binit on one thread (within %d %%: below "
             "the pool's threshold both run the same code, and runs of one "
             "code differ by that much). Issue 22: the durable binit T at "
             "most 1.3 times slower than binit T, no sync, on the wide trees "
             "of 10,000 and 100,000 entries." % round(
                 (SAME_CODE_NOISE - 1) * 100), "",
             "| issue | target | file system | tree | figure | needs | "
             "verdict | figure, no sync |",
             "|---:|---|---|---|---|---|---|---|"]
    lines += targets.lines
    lines += ["", "%d of %d met." % (targets.met, targets.met +
                                     targets.missed)]
    spread = []
    for fs in results["file_systems"]:
        for shape, rows in fs.get("shapes", {}).items():
            for row in rows:
                for tool in JOB_COLUMNS:
                    figure = row.get(tool)
                    if figure and "median" in figure and \
                            figure["max"] > 2 * figure["min"]:
                        spread.append("%s on %s, %s (%s-%s)" % (
                            LABELS[tool], tree_name(shape, row), fs["name"],
                            duration(figure["min"]),
                            duration(figure["max"])))
    if spread:
        lines += ["", "Runs that spread more than twice, fastest to slowest, "
                  "depend on the load of the moment, and so does any verdict "
                  "on them: " + "; ".join(spread) + "."]
    return lines


def pool_tables(results):
    threads = results["pool_threads"]
    lines = ["", "## The pool: how its size and threshold were chosen", "",
             "binit with BINIT_POOL=N,0 (N threads from the first entry on: "
             "one thread prepares and renames each entry; with more, N - 1 "
             "write the info files while the request's own thread makes "
             "them durable and renames the entries) "
             "on folders of 64 to 10,000 top entries, files or package "
             "folders of eight entries each (a node_modules), beside the "
             "sequential floor and binit as shipped (its own pool size and "
             "threshold). Each cell: the median wall time, then the median "
             "CPU time (user + system, from wait4) and the floor's time "
             "divided by the cell's (above 1: faster than the floor). "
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
            for row in rows:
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
            for row in rows:
                values = [median(row.get(t)) for t in PLOT_TOOLS]
                file.write("%d %s\n" % (row["entries"], " ".join(
                    "%.3f" % (v / row["entries"] * 1e6) if v else "NaN"
                    for v in values)))
            file.write("\n\n")
    script = ["set terminal pngcairo size 1500,%d font ',10'" % (
                  500 * ((len(panels) + columns - 1) // columns)),
              "set output '%s'" % os.path.join(out, "benchmarks.png"),
              "set multiplot layout %d,%d title 'Time per entry, median "
              "(runs past the bound not drawn)'" % (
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
    if results.get("journaled_skipped"):
        file_systems.append("- no journaled image: %s."
                            % results["journaled_skipped"])
    return ["# Benchmarks", "",
            "Made by `%s` on %s, on binit %s, in %.0f minute%s." % (
                results["command"], machine["date"], machine["binit_commit"],
                results.get("minutes", 0),
                "" if round(results.get("minutes", 0)) == 1 else "s"),
            "", "Machine: %s cores (%s), %s MiB of memory, Linux %s; gio %s; "
            "%s. The figures were taken beside other work on the machine "
            "(load average %.1f at the start, %.1f at the end), so single "
            "runs vary; the ratios compare tools that took turns within each "
            "round." % (
                machine["cores"], machine["cpu"],
                grouped(machine["memory_mib"]), machine["kernel"],
                machine["gio"], machine["trash-put"], load[0][0], load[1][0]),
            "", "File systems, each with its journal:", ""] + file_systems + [
            "", "The journaled image is a sparse file under the work folder, "
            "made with mkfs.ext4 and mounted with -o loop for the run; the "
            "trees, HOME and every tool's trash are inside it, and it is "
            "unmounted and removed at the end." if any(
                fs["name"] == "journaled" for fs in results["file_systems"])
            else "",
            "", "Each figure is the median of the runs with the spread "
            "(fastest-slowest). Every tool empties the same tree, hard-linked "
            "afresh from a template before each run, into a throwaway trash "
            "in a throwaway HOME on the same file system. binit's question is "
            "answered `y` on standard input. gio trash and trash-put get "
            "their paths as arguments, as few processes as the command line "
            "allows (as xargs would: past about 1 MiB of paths the shell's "
            "`T/*` no longer fits one command). A peer run past %.0f s is "
            "stopped and shown as a lower bound, and that peer does not run "
            "on the larger trees of that shape. The floor (`bench/floor.c`) "
            "lists T once and, on one thread, does only what the "
            "freedesktop.org Trash asks for each top entry: create the info "
            "file with O_EXCL, write it, close it, rename the entry into "
            "files/ under its own name (the earlier floor numbered its "
            "entries, which cost it about 20 %% on 10,000 files: names taken "
            "in readdir order reach files/ in the hash order of its index)." %
            results["peer_timeout"], "",
            "![time per entry](benchmarks.png)" if plotted(results) else ""]


def plotted(results):
    """Whether the plot has a panel: a shape measured at two sizes."""
    return any(len(rows) > 1 for fs in results["file_systems"]
               for rows in fs.get("shapes", {}).values())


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
    if "job" in results["tables"]:
        lines += job_tables(results) + job_targets(results)
    if "pool" in results["tables"]:
        lines += pool_tables(results)
    lines += dropped() + earlier()
    text = "\n".join(lines) + "\n"
    text = re.sub(r"\n\n\n+", "\n\n", text)
    with open(os.path.join(out, "benchmarks.md"), "w") as file:
        file.write(text)
    plot(results, out)


if __name__ == "__main__":
    main()
