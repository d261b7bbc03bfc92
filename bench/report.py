#!/usr/bin/env python3
"""Turns the benchmark's results.json into docs/benchmarks.md and its plot.
Usage: report.py RESULTS OUT_FOLDER"""
import json
import os
import subprocess
import sys

TOOLS = ["binit", "floor", "gio", "trash-put"]
LABELS = {"binit": "binit", "floor": "floor", "gio": "gio trash",
          "trash-put": "trash-put"}


def seconds(figure):
    return figure.get("median") if figure else None


def show(figure, reference=None):
    """'1.23 s (1.20-1.30)' with the ratio to binit, or '> 300 s'."""
    if not figure:
        return "-"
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


def duration(value):
    return "%.3f s" % value if value < 10 else "%.1f s" % value


def per_entry_us(figure, entries):
    if not figure or "median" not in figure:
        return None
    return figure["median"] / entries * 1e6


def tables(results):
    lines = []
    for shape, rows in results["shapes"].items():
        lines += ["", "### %s" % shape.replace("_", " "), "",
                  "| entries | binit | floor | gio trash | trash-put | "
                  "walk: binit | walk: find | binit peak RSS | path bytes |",
                  "|---:|---|---|---|---|---|---|---:|---:|"]
        for row in rows:
            reference = seconds(row["binit"])
            walk = row["walk"]
            lines.append("| %d | %s | %s | %s | %s | %s | %s | %.1f MiB | "
                         "%.1f MiB |" % (
                             row["entries"], show(row["binit"]),
                             show(row.get("floor"), reference),
                             show(row.get("gio"), reference),
                             show(row.get("trash-put"), reference),
                             show(walk["binit"]),
                             show(walk["find"], walk["binit"]["median"]),
                             row["binit"]["peak_kib"] / 1024.0,
                             row["path_bytes"] / 1048576.0))
    return lines


def verdict(ok):
    return "met" if ok else "**missed**"


def targets(results):
    shapes = results["shapes"]
    lines = ["", "## Targets", "",
             "| target | figure | verdict |", "|---|---|---|"]
    worst_floor = max((row["binit"]["median"] / row["floor"]["median"],
                       shape, row["entries"])
                      for shape, rows in shapes.items() for row in rows)
    lines.append("| binit within 1.25 x of the floor, every shape and size | "
                 "worst: %.2f x (%s, %d entries) | %s |"
                 % (worst_floor + (verdict(worst_floor[0] <= 1.25),)))
    for shape, rows in shapes.items():
        if len(rows) < 2:
            continue
        per = [row["binit"]["median"] / row["entries"] for row in rows]
        spread = max(per) / min(per)
        lines.append("| time per entry flat within 1.5 x (%s, %d to %d) | "
                     "%.2f x | %s |" % (shape, rows[0]["entries"],
                                        rows[-1]["entries"], spread,
                                        verdict(spread <= 1.5)))
    for shape, rows in shapes.items():
        for row in rows:
            limit = 2 * row["path_bytes"] + 8 * 1048576
            peak = row["binit"]["peak_kib"] * 1024
            if row is rows[-1]:
                lines.append("| peak memory within 2 x path bytes + 8 MiB "
                             "(%s, %d) | %.1f of %.1f MiB | %s |"
                             % (shape, row["entries"], peak / 1048576.0,
                                limit / 1048576.0, verdict(peak <= limit)))
    walk = max((row["walk"]["binit"]["median"] / row["walk"]["find"]["median"],
                shape, row["entries"])
               for shape, rows in shapes.items() for row in rows)
    lines.append("| walk within 1.3 x of find | worst: %.2f x (%s, %d) | %s |"
                 % (walk + (verdict(walk[0] <= 1.3),)))
    for shape, size, factors in (("node_modules", 10000, (4, 12)),
                                 ("node_modules", 100000, (10, 10))):
        row = next((r for r in shapes.get(shape, []) if r["size"] == size),
                   None)
        if not row:
            continue
        reference = row["binit"]["median"]
        for tool, factor in zip(("gio", "trash-put"), factors):
            figure = row.get(tool)
            if not figure:
                continue
            bound = figure.get("timeout") or figure["median"]
            ratio = bound / reference
            lines.append("| %d x faster than %s (%s, %d) | %s%.1f x | %s |"
                         % (factor, LABELS[tool], shape, row["entries"],
                            "> " if "timeout" in figure else "", ratio,
                            verdict(ratio >= factor)))
    instructions = results.get("instructions")
    if instructions:
        lines += ["", "Instructions of binit's walk, under callgrind (a wide "
                  "tree answered No, so nothing moves): %d for 1,000 files, "
                  "%d for 10,000; **%.0f instructions per entry** (the slope "
                  "between the two, start-up excluded)."
                  % (instructions["1000"], instructions["10000"],
                     instructions["per_entry"])]
    return lines


def plot(results, out):
    data = os.path.join(out, "benchmarks.dat")
    shapes = [s for s, rows in results["shapes"].items() if len(rows) > 1]
    with open(data, "w") as file:
        for shape in shapes:
            file.write("# %s\n" % shape)
            for row in results["shapes"][shape]:
                values = [per_entry_us(row.get(t), row["entries"])
                          for t in TOOLS]
                file.write("%d %s\n" % (row["entries"], " ".join(
                    "%.3f" % v if v else "NaN" for v in values)))
            file.write("\n\n")
    script = ["set terminal pngcairo size 1200,900 font ',10'",
              "set output '%s'" % os.path.join(out, "benchmarks.png"),
              "set multiplot layout 2,2 title 'Time per entry (median)'",
              "set logscale xy", "set grid", "set key top left",
              "set xlabel 'entries'", "set ylabel 'microseconds per entry'"]
    for index, shape in enumerate(shapes):
        script.append("set title '%s'" % shape.replace("_", " "))
        script.append("plot " + ", ".join(
            "'%s' index %d using 1:%d with linespoints title '%s'"
            % (data, index, column + 2, LABELS[tool])
            for column, tool in enumerate(TOOLS)))
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script).encode(), check=True)
    os.remove(data)


def main():
    results = json.load(open(sys.argv[1]))
    out = sys.argv[2]
    machine = results["machine"]
    lines = ["# Benchmarks", "",
             "Made by `bench/run` on %s: %s cores, Linux %s, %s; %s; %s. "
             "Each figure is the median of the runs with the spread (fastest-"
             "slowest) and its ratio to binit measured in the same run. Every "
             "tool empties the same tree, hard-linked afresh from a template "
             "for each run, in the same order (contents before their folder), "
             "into a throwaway trash on the same file system (%s). binit's "
             "confirmation is answered on standard input; gio trash and "
             "trash-put get the list of paths as arguments (as few processes "
             "as the command line allows). The floor (`bench/floor.c`) does "
             "only what the freedesktop.org Trash asks for each entry: create "
             "the info file with O_EXCL, write it, close it, rename the entry. "
             "The walk columns time binit answered No (it lists, collects and "
             "asks, and moves nothing) against `find DIR -mindepth 1`."
             % (machine["date"], machine["cores"], machine["kernel"],
                machine["file_system"], machine["gio"], machine["trash-put"],
                machine["file_system"]), "",
             "Peers that ran past the time bound are shown as a lower bound. "
             "Past %s entries they run once, and only on the node_modules "
             "shape." % "{:,}".format(max(
                 r["size"] for rows in results["shapes"].values() for r in rows
                 if r.get("gio") and "median" in r["gio"]) if any(
                     r.get("gio") and "median" in r["gio"]
                     for rows in results["shapes"].values() for r in rows)
                 else 0), "",
             "![time per entry](benchmarks.png)"]
    lines += tables(results)
    lines += targets(results)
    with open(os.path.join(out, "benchmarks.md"), "w") as file:
        file.write("\n".join(lines) + "\n")
    plot(results, out)


if __name__ == "__main__":
    main()
