#!/usr/bin/env python3
"""Cuts the power under the floor: on a loop-mounted ext4 or xfs image, the
floor empties a folder with one way of syncing, and at a random moment the
log is cut without a flush (xfs_io -x -c shutdown). After mounting the image
again, every entry in files/ must have a complete info file and every entry
must be in T or in files/. Prints, for each file system and way, the cuts
made and the entries found without a complete info file.
Usage: floor_cut.py FLOOR WORK [CUTS] [ENTRIES] [METHOD,...]"""
import os
import random
import subprocess
import sys
import time


def quiet(command):
    return subprocess.run(command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def main():
    floor, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    cuts = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    entries = int(sys.argv[4]) if len(sys.argv) > 4 else 2000
    methods = sys.argv[5].split(",") if len(sys.argv) > 5 else [
        "sfr-one", "fdatasync", "sfr", "syncfs", "folders"]
    os.makedirs(work, exist_ok=True)
    count = 0
    kinds = sys.argv[6].split(",") if len(sys.argv) > 6 else ["ext4", "xfs"]
    for kind in kinds:
        for method in methods:
            bad = lost = made = 0
            took = None
            for _ in range(cuts + 1):
                # A fresh image and mount point each time: a mount point
                # still busy is left to its lazy unmount.
                count += 1
                image = os.path.join(work, "cut-%d.img" % count)
                point = os.path.join(work, "cut-%d" % count)
                os.makedirs(point)
                with open(image, "wb") as out:
                    out.truncate(2 << 30)
                mkfs = ["mkfs.ext4", "-q", "-F"] if kind == "ext4" else \
                    ["mkfs.xfs", "-q", "-f"]
                if not quiet(mkfs + [image]) or not quiet(
                        ["mount", "-o", "loop", image, point]):
                    sys.exit("cannot make or mount a %s image" % kind)
                try:
                    target = os.path.join(point, "T")
                    trash = os.path.join(point, "Trash")
                    os.mkdir(target)
                    for i in range(entries):
                        with open(os.path.join(target, "f%05d" % i),
                                  "w") as out:
                            out.write("entry %d\n" % i)
                    subprocess.run(["sync", "-f", point], check=True)
                    start = time.perf_counter()
                    process = subprocess.Popen(
                        [floor, "--sync=" + method, trash, target])
                    cut = took is not None
                    if cut:
                        time.sleep(random.uniform(0, took * 1.2))
                        quiet(["xfs_io", "-x", "-c", "shutdown", point])
                    process.wait()
                    if not cut:
                        # The first run, uncut, times a run.
                        took = time.perf_counter() - start
                finally:
                    unmount(point)
                if cut:
                    made += 1
                    if not quiet(["mount", "-o", "loop", image, point]):
                        sys.exit("cannot mount the %s image again" % kind)
                    try:
                        found = problems(point, entries)
                        bad += found[0]
                        lost += found[1]
                    finally:
                        unmount(point)
                os.remove(image)
                try:
                    os.rmdir(point)
                except OSError:
                    pass
            print("%s %-9s %d cuts (a run %.3f s): %d entries without a "
                  "complete info file, %d lost" % (kind, method, made, took,
                                                   bad, lost), flush=True)


def unmount(point):
    for _ in range(10):
        if quiet(["umount", point]):
            return
        time.sleep(0.2)
    quiet(["umount", "-l", point])


def problems(point, entries):
    """(entries in files/ without a complete info file, entries lost)."""
    target = os.path.join(point, "T")
    files = os.path.join(point, "Trash", "files")
    info = os.path.join(point, "Trash", "info")
    moved = os.listdir(files) if os.path.isdir(files) else []
    left = os.listdir(target) if os.path.isdir(target) else []
    lost = entries - len(set(moved) | set(left))
    missing = empty = partial = 0
    for name in moved:
        try:
            text = open(os.path.join(info, name + ".trashinfo")).read()
        except OSError:
            missing += 1
            continue
        if not text:
            empty += 1
        elif not text.endswith("\n") or "DeletionDate=" not in text:
            partial += 1
    if lost or missing or empty or partial:
        print("  a cut: %d moved, %d left, %d lost, %d info files missing, "
              "%d empty, %d partial" % (len(moved), len(left), lost, missing,
                                        empty, partial), flush=True)
    return missing + empty + partial, lost


if __name__ == "__main__":
    main()
