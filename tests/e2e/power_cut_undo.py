#!/usr/bin/env python3
"""A power cut during and after `binit --undo`, on loop-mounted ext4 and
xfs images, with power_cut.py's images, trees, cuts and reading of the
result: a tree emptied and made durable, then put back and cut
(`xfs_io -x -c shutdown`) at several moments of the undo, the journal
committed first. Every entry must then be back in place or in files/ with
a complete info file, never both, never neither; an info file whose entry
is back (the cut came between the rename and its removal) is allowed.
After exit 0 every entry must be back for good. With durability turned off
(BINIT_BENCH_NO_SYNC=1) the cut after exit must lose some of the undo:
otherwise the cut would show nothing.
Needs root, loop devices, mkfs.ext4, mkfs.xfs and xfs_io; skips (77) with a
message where they are missing or mounting is not allowed.
Usage: power_cut_undo.py BINIT"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import power_cut  # noqa: E402  (its BINIT is sys.argv[1] too)
from power_cut import (Image, check, cut_at, finish, look, loop_images,
                       make_tree)

BINIT = os.path.abspath(sys.argv[1])


def undo(image, durable):
    env = dict(image.env)
    if not durable:
        env["BINIT_BENCH_NO_SYNC"] = "1"
    return subprocess.Popen([BINIT, "--undo", "-y", image.target], env=env,
                            stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def scenario(image, durable, moment, full_run):
    """A tree emptied for good, then an undo cut at `moment`: "exit" (as it
    is, after exit), or a fraction of `full_run` seconds into it (the
    journal committed first). Returns (problems, seconds, label, back,
    phantoms)."""
    image.make()
    try:
        tops = make_tree(image)
        emptied = power_cut.binit(image, True)
        _, errors = emptied.communicate(timeout=300)
        if emptied.returncode != 0 or os.listdir(image.target):
            raise RuntimeError("the emptying failed: %s"
                               % errors.decode(errors="replace")[:300])
        started = time.monotonic()
        run = undo(image, durable)
        cut_at(image, run, moment, full_run)
        seconds = time.monotonic() - started
        exited = run.returncode
    finally:
        image.detach()
    image.attach()
    try:
        problems, phantoms, went = look(image, tops)
        back = len(os.listdir(image.target))
        label = "%s, undo, %s, cut %s" % (
            image.kind, "durable" if durable else "durability off",
            ("%.0f%% into it" % (moment * 100))
            if isinstance(moment, float) else "after exit")
        if durable and not isinstance(moment, float):
            # Exit 0 promised that every entry is back for good.
            check(label + ": exit 0 and all %d entries back, no info file "
                  "left" % len(tops),
                  exited == 0 and back == len(tops) and went == 0 and
                  not phantoms and not problems,
                  "exit %d, %d back, %d in files/, %d info files left: %s"
                  % (exited, back, went, len(phantoms), problems[:5]))
        elif durable:
            check(label + ": %d back, %d in files/, %d info files of "
                  "entries back, all in one place" %
                  (back, went, len(phantoms)), not problems,
                  "%s" % problems[:5])
        return problems, seconds, label, back, phantoms
    finally:
        image.detach()


def main():
    with loop_images("binit-power-cut-undo-") as work:
        for kind in ("ext4", "xfs"):
            image = Image(work, kind)
            _, full_run, _, _, _ = scenario(image, True, "exit", 0)
            for moment in (0.2, 0.45, 0.7):
                scenario(image, True, moment, full_run)
            # Without its syncs the undo is lost to a cut after exit, in
            # part at least: the cut is real.
            _, _, label, back, phantoms = scenario(image, False, "exit", 0)
            check(label + " loses some of the undo",
                  back < power_cut.TOP_ENTRIES or bool(phantoms),
                  "(all %d back and no info file left: the cut shows "
                  "nothing)" % back)
    finish()


main()
