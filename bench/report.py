#!/usr/bin/env python3
"""Turns the benchmark's results.json into docs/benchmarks.md and its plot.
Usage: report.py RESULTS OUT_FOLDER"""
import json
import os
import subprocess
import sys

LABELS = {"binit": "binit T", "binit_no_sync": "binit T, no sync",
          "gio_top": "gio trash T/* T/.*",
          "trash_put_top": "trash-put T/*", "find": "find T",
          "floor_top": "floor, top entries", "find_floor": "find + floor",
          "floor_all": "floor, every entry", "gio_all": "gio trash, every entry",
          "trash_put_all": "trash-put, every entry"}
JOB_PLOT = ["binit", "gio_top", "trash_put_top", "find_floor"]
ENTRY_PLOT = ["binit", "floor_all", "gio_all", "trash_put_all"]


def median(figure):
    return figure.get("median") if figure else None


def duration(value):
    return "%.3f s" % value if value < 10 else "%.1f s" % value


def show(row, tool, reference=None):
    """'1.23 s (1.20 s-1.30 s), 4.00 x' with the ratio to binit, '> 300 s'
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


def grouped(number):
    return "{:,}".format(number)


def job_tables(results):
    lines = ["", "## The job as users do it", "",
             "binit T against the two commands a user would type instead, "
             "both given T's top entries, and against the least any tool of "
             "this design can do: `find T` (the walk) followed, on the same "
             "copy, by the floor trashing T's top entries whole (one info "
             "file and one rename each). The last column is the number of "
             "trash entries binit made: one per top entry when it sends "
             "folders whole, one per entry when it goes entry by entry."]
    for shape, rows in results["shapes"].items():
        lines += ["", "### %s" % shape.replace("_", " "), "",
                  "| entries | top entries | binit T | gio trash T/* T/.* | "
                  "trash-put T/* | find T | floor, top entries | "
                  "find + floor | binit's trash entries |",
                  "|---:|---:|---|---|---|---|---|---|---:|"]
        for row in rows:
            reference = median(row.get("binit"))
            lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                grouped(row["entries"]), grouped(row["top_entries"]),
                show(row, "binit"), show(row, "gio_top", reference),
                show(row, "trash_put_top", reference),
                show(row, "find", reference),
                show(row, "floor_top", reference),
                show(row, "find_floor", reference),
                grouped(row["binit_trash_entries"])
                if row.get("binit_trash_entries") is not None else "-"))
    return lines


def faster_peer(row):
    """(seconds, is a lower bound, name) of the faster peer given the top
    entries, or None when neither ran."""
    figures = []
    for tool in ("gio_top", "trash_put_top"):
        figure = row.get(tool)
        if figure and "median" in figure:
            figures.append((figure["median"], False, LABELS[tool]))
        elif figure and "timeout" in figure:
            figures.append((figure["timeout"], True, LABELS[tool]))
    if not figures:
        return None
    measured = [f for f in figures if not f[1]]
    bounds = [f for f in figures if f[1]]
    if measured and (not bounds or min(measured)[0] <= min(bounds)[0]):
        return min(measured)
    return min(bounds)


def verdict(ok):
    return "met" if ok else "**missed**"


def job_targets(results):
    lines = ["", "### Targets", "",
             "Each a ratio within one run. binit no slower than the faster "
             "peer on every tree of 1,000 entries or more, and at least 1.5 "
             "times faster where the tree has 1,000 or more top entries; "
             "binit within 1.2 times find + floor on every tree.", "",
             "| tree | entries | top entries | faster peer | faster peer / "
             "binit | needs | verdict | binit / (find + floor) | verdict |",
             "|---|---:|---:|---|---:|---:|---|---:|---|"]
    met = missed = 0
    for shape, rows in results["shapes"].items():
        for row in rows:
            binit = median(row.get("binit"))
            if binit is None:
                continue
            cells = [shape.replace("_", " "), grouped(row["entries"]),
                     grouped(row["top_entries"])]
            need = 1.5 if row["top_entries"] >= 1000 else 1.0
            peer = faster_peer(row)
            if row["entries"] < 1000:
                cells += ["-", "-", "-", "under 1,000 entries"]
            elif peer is None:
                cells += ["-", "-", "%.1f" % need, "not measured"]
            else:
                ratio = peer[0] / binit
                ok = ratio >= need
                met, missed = met + ok, missed + (not ok)
                # A peer past its bound is at least that slow.
                cells += [peer[2], "%s%.2f" % ("> " if peer[1] else "", ratio),
                          ">= %.1f" % need, verdict(ok)]
            floor = median(row.get("find_floor"))
            if floor:
                ratio = binit / floor
                met, missed = met + (ratio <= 1.2), missed + (ratio > 1.2)
                cells += ["%.2f" % ratio, verdict(ratio <= 1.2)]
            else:
                cells += ["-", "not measured"]
            lines.append("| " + " | ".join(cells) + " |")
    lines += ["", "%d of %d met." % (met, met + missed)]
    walks = []
    for shape, rows in results["shapes"].items():
        for row in rows:
            peer, find = faster_peer(row), median(row.get("find"))
            if peer and not peer[1] and find and find > peer[0]:
                walks.append("%s %s (find %s, %s %s)" % (
                    shape.replace("_", " "), grouped(row["entries"]),
                    duration(find), peer[2], duration(peer[0])))
    spread = []
    for shape, rows in results["shapes"].items():
        for row in rows:
            for tool in ("gio_top", "trash_put_top"):
                figure = row.get(tool)
                if figure and "median" in figure and \
                        figure["max"] > 2 * figure["min"]:
                    spread.append("%s on %s %s (%s-%s)" % (
                        LABELS[tool], shape.replace("_", " "),
                        grouped(row["entries"]), duration(figure["min"]),
                        duration(figure["max"])))
    if spread:
        lines += ["", "Runs of a peer that spread more than twice, fastest to "
                  "slowest, depend on the load of the moment, and so does any "
                  "verdict against them: " + "; ".join(spread) + "."]
    if walks:
        lines += ["", "Where `find T` alone takes longer than the faster "
                  "peer, no tool that walks the tree can be as fast as that "
                  "peer, which renames the top entries without looking "
                  "inside them: " + "; ".join(walks) + "."]
    return lines


def durability_table(results):
    """binit against itself with nothing made durable: the cost of the
    syncs that keep a trash restorable through a power cut."""
    lines = ["", "### What durability costs", "",
             "binit T against binit T run with BINIT_BENCH_NO_SYNC=1 (a knob "
             "of this benchmark, not a user's option), which syncs nothing: "
             "no info file made durable before its entry moves, no trash "
             "folder at the end. Target: the durable request at most 1.3 "
             "times slower on the wide trees of 10,000 entries and more.", "",
             "| tree | entries | binit T | binit T, no sync | durable / no "
             "sync | needs | verdict |", "|---|---:|---|---|---:|---:|---|"]
    for shape, rows in results["shapes"].items():
        for row in rows:
            durable = median(row.get("binit"))
            quick = median(row.get("binit_no_sync"))
            if durable is None or quick is None:
                continue
            ratio = durable / quick
            bound = shape == "wide" and row["entries"] >= 10000
            lines.append("| %s | %s | %s | %s | %.2f | %s | %s |" % (
                shape.replace("_", " "), grouped(row["entries"]),
                show(row, "binit"), show(row, "binit_no_sync"), ratio,
                "<= 1.3" if bound else "-",
                verdict(ratio <= 1.3) if bound else "-"))
    return lines


def entry_tables(results):
    lines = ["", "## Entry by entry", "",
             "Every tool given the whole post-order list of T (contents "
             "before their folder), each entry its own trash entry: the "
             "design binit had before it sent folders whole. binit T is the "
             "same measurement as in the first table. The walk columns time "
             "binit answered No (it lists, collects and asks, and moves "
             "nothing) against `find T`."]
    for shape, rows in results["shapes"].items():
        lines += ["", "### %s, entry by entry" % shape.replace("_", " "), "",
                  "| entries | binit T | floor, every entry | gio trash, "
                  "every entry | trash-put, every entry | walk: binit | "
                  "walk: find | binit peak RSS | path bytes |",
                  "|---:|---|---|---|---|---|---|---:|---:|"]
        for row in rows:
            reference = median(row.get("binit"))
            walk = median(row.get("walk"))
            lines.append("| %s | %s | %s | %s | %s | %s | %s | %.1f MiB | "
                         "%.1f MiB |" % (
                             grouped(row["entries"]), show(row, "binit"),
                             show(row, "floor_all", reference),
                             show(row, "gio_all", reference),
                             show(row, "trash_put_all", reference),
                             show(row, "walk"), show(row, "find", walk),
                             row["peak_kib"] / 1024.0,
                             row["path_bytes"] / 1048576.0))
    return lines


def entry_targets(results):
    """The targets set for the entry-by-entry design, still shown."""
    shapes = results["shapes"]
    lines = ["", "### Earlier targets", "",
             "Set for the entry-by-entry design; kept so that a change in "
             "binit's own costs shows.", "",
             "| target | figure | verdict |", "|---|---|---|"]
    floors = [(row["binit"]["median"] / row["floor_all"]["median"], shape,
               row["entries"]) for shape, rows in shapes.items()
              for row in rows if median(row.get("floor_all"))]
    if floors:
        worst = max(floors)
        lines.append("| binit within 1.25 x of the floor given every entry, "
                     "every shape and size | worst: %.2f x (%s, %d entries) "
                     "| %s |" % (worst + (verdict(worst[0] <= 1.25),)))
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
        row = rows[-1]
        limit = 2 * row["path_bytes"] + 8 * 1048576
        peak = row["peak_kib"] * 1024
        lines.append("| peak memory within 2 x path bytes + 8 MiB (%s, %d) | "
                     "%.1f of %.1f MiB | %s |"
                     % (shape, row["entries"], peak / 1048576.0,
                        limit / 1048576.0, verdict(peak <= limit)))
    walks = [(row["walk"]["median"] / row["find"]["median"], shape,
              row["entries"]) for shape, rows in shapes.items()
             for row in rows if median(row.get("walk"))
             and median(row.get("find"))]
    if walks:
        worst = max(walks)
        lines.append("| walk within 1.3 x of find | worst: %.2f x (%s, %d) "
                     "| %s |" % (worst + (verdict(worst[0] <= 1.3),)))
    for size, factors in ((10000, (4, 12)), (100000, (10, 10))):
        row = next((r for r in shapes.get("node_modules", [])
                    if r["size"] == size), None)
        if not row:
            continue
        for tool, factor in zip(("gio_all", "trash_put_all"), factors):
            figure = row.get(tool)
            if not figure:
                continue
            bound = figure.get("timeout") or figure["median"]
            ratio = bound / row["binit"]["median"]
            lines.append("| %d x faster than %s (node_modules, %d) | %s%.1f x "
                         "| %s |" % (factor, LABELS[tool], row["entries"],
                                     "> " if "timeout" in figure else "",
                                     ratio, verdict(ratio >= factor)))
    instructions = results.get("instructions")
    if instructions:
        lines += ["", "Instructions of binit's walk, under callgrind (a wide "
                  "tree answered No, so nothing moves): %s for 1,000 files, "
                  "%s for 10,000; **%.0f instructions per entry** (the slope "
                  "between the two, start-up excluded)."
                  % (grouped(instructions["1000"]),
                     grouped(instructions["10000"]),
                     instructions["per_entry"])]
    return lines


def plot(results, out):
    """Time per entry, one panel per shape with more than one size: the job
    as users do it above, entry by entry below."""
    data = os.path.join(out, "benchmarks.dat")
    shapes = [s for s, rows in results["shapes"].items() if len(rows) > 1]
    panels = [(heading, tools) for table, heading, tools in (
        ("job", "the job as users do it", JOB_PLOT),
        ("entries", "entry by entry", ENTRY_PLOT))
        if table in results["tables"]]
    with open(data, "w") as file:
        for _, tools in panels:
            for shape in shapes:
                file.write("# %s\n" % shape)
                for row in results["shapes"][shape]:
                    values = [median(row.get(t)) for t in tools]
                    file.write("%d %s\n" % (row["entries"], " ".join(
                        "%.3f" % (v / row["entries"] * 1e6) if v else "NaN"
                        for v in values)))
                file.write("\n\n")
    script = ["set terminal pngcairo size 1500,1000 font ',10'",
              "set output '%s'" % os.path.join(out, "benchmarks.png"),
              "set multiplot layout %d,%d title 'Time per entry, median "
              "(runs past the bound not drawn)'" % (len(panels),
                                                    max(1, len(shapes))),
              "set logscale xy", "set grid", "set key below",
              "set xrange [%d:%d]" % (min(results["sizes"]) / 2,
                                      max(results["sizes"]) * 2),
              "set xlabel 'entries'", "set ylabel 'microseconds per entry'"]
    index = 0
    for heading, tools in panels:
        for shape in shapes:
            script.append("set title '%s: %s'" % (shape.replace("_", " "),
                                                   heading))
            script.append("plot " + ", ".join(
                "'%s' index %d using 1:%d with linespoints title '%s'"
                % (data, index, column + 2, LABELS[tool])
                for column, tool in enumerate(tools)))
            index += 1
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script).encode(), check=True)
    os.remove(data)


def header(results):
    machine = results["machine"]
    load = results.get("load_before"), results.get("load_after")
    return ["# Benchmarks", "",
            "Made by `%s` on %s, on binit %s." % (
                results["command"], machine["date"], machine["binit_commit"]),
            "", "Machine: %s cores (%s), %s MiB of memory, Linux %s, file "
            "system %s; gio %s; %s; %s. The figures were taken beside other work "
            "on the machine (load average %.1f at the start, %.1f at the "
            "end), so single runs vary; the ratios compare tools that took "
            "turns within each round." % (
                machine["cores"], machine["cpu"], grouped(machine["memory_mib"]),
                machine["kernel"], machine["file_system"], machine["gio"],
                machine["trash-put"], machine["find"], load[0][0],
                load[1][0]), "",
            "Each figure is the median of the runs with the spread (fastest-"
            "slowest) and its time divided by binit's in the same run (above "
            "1 means slower than binit). Every tool empties the same tree, "
            "hard-linked afresh from a template before each run, into a "
            "throwaway trash in a throwaway HOME on the same file system. "
            "binit's question is answered `y` on standard input. gio trash "
            "and trash-put get their paths as arguments, as few processes as "
            "the command line allows (as xargs would: past about 1 MiB of "
            "paths the shell's `T/*` no longer fits one command). A peer run "
            "past %.0f s is stopped and shown as a lower bound, and that peer "
            "does not run on the larger trees of that shape. The floor "
            "(`bench/floor.c`) does only what the freedesktop.org Trash asks "
            "for each entry it is given: create the info file with O_EXCL, "
            "write it, close it, rename the entry." % results["peer_timeout"],
            "", "![time per entry](benchmarks.png)"]


def main():
    results = json.load(open(sys.argv[1]))
    out = sys.argv[2]
    lines = header(results)
    if "job" in results["tables"]:
        lines += (job_tables(results) + job_targets(results) +
                  durability_table(results))
    if "entries" in results["tables"]:
        lines += entry_tables(results) + entry_targets(results)
    with open(os.path.join(out, "benchmarks.md"), "w") as file:
        file.write("\n".join(lines) + "\n")
    plot(results, out)


if __name__ == "__main__":
    main()
