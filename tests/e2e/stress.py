#!/usr/bin/env python3
"""Nothing lost under kills and races: the native binit killed at random
moments of a request, racing another binit and gio trash, and trees that
change between the walk and the request.
Usage: stress.py BINIT [--kills [KILLS]]: without --kills the races and the
changing tree; with it, only the kills (a slow case, run on its own)."""
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trash_check import (Verdicts, Workspace, account, content_matches,
                         entries, guarded, make_tree, operands_outside)

BINIT = os.path.abspath(sys.argv[1])
KILLING = len(sys.argv) > 2 and sys.argv[2] == "--kills"
KILLS = int(sys.argv[3]) if KILLING and len(sys.argv) > 3 else 20
# Longest a binit of this suite may take, question and all.
TIME_LIMIT = 300
verdicts = Verdicts()


def start(space, target):
    """binit on target, stopped at its question until answered; the
    question it asked is kept as `process.asked`. binit is killed when it
    runs past the time limit. Raises RuntimeError, starting nothing, for a
    target outside space."""
    if operands_outside([target], space.root):
        raise RuntimeError("binit not run: %r lies outside %s"
                           % (target, space.root))
    process = subprocess.Popen([BINIT, target], stdin=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=space.env)
    watchdog = threading.Timer(TIME_LIMIT, process.kill)
    watchdog.daemon = True
    watchdog.start()
    process.watchdog = watchdog
    asked = b""
    while not asked.endswith(b"[y/N] "):
        byte = process.stderr.read(1)
        if not byte:
            break
        asked += byte
    process.asked = asked.decode(errors="replace")
    return process


def answer(process, text=b"y\n"):
    process.stdin.write(text)
    process.stdin.close()


def finish(process):
    error = process.stderr.read().decode(errors="replace")
    code = process.wait()
    process.watchdog.cancel()
    return code, error


def nothing_lost(name, originals, trash, max_orphans=0):
    places, orphans, unrecorded = account(originals, trash)
    lost = [p for p, where in places.items() if not where]
    twice = [p for p, where in places.items() if len(where) > 1]
    wrong = [p for p, where in places.items()
             if where and not content_matches(where[0], p)]
    verdicts.check(name + ": every entry once, in place or in the trash",
                   not lost and not twice,
                   "lost %s, twice %s" % (lost[:3], twice[:3]))
    verdicts.check(name + ": every entry holds what it held", not wrong,
                   str(wrong[:3]))
    verdicts.check(name + ": nothing in files/ without its info file",
                   not unrecorded, str(unrecorded[:3]))
    verdicts.check(name + ": at most %d info file(s) without entry"
                   % max_orphans, len(orphans) <= max_orphans, str(orphans))
    return places, orphans


def kills():
    """SIGKILL at a random moment of a request of 5,000 entries."""
    space = Workspace()
    template = space.path("template")
    make_tree(template, 50, 99)
    rng = random.Random(1)
    lost_total, orphan_total, moved_total = 0, 0, 0
    # How long a whole request takes here, to aim the kills inside it.
    target = space.path("T")
    subprocess.run(["cp", "-al", template, target], check=True)
    process = start(space, target)
    began = time.perf_counter()
    answer(process)
    finish(process)
    duration = time.perf_counter() - began
    for kill in range(KILLS):
        shutil.rmtree(target, ignore_errors=True)
        shutil.rmtree(space.trash, ignore_errors=True)
        subprocess.run(["cp", "-al", template, target], check=True)
        originals = entries(target)
        process = start(space, target)
        answer(process)
        time.sleep(rng.uniform(0, duration))
        process.send_signal(signal.SIGKILL)
        finish(process)
        places, orphans, unrecorded = account(originals, space.trash)
        lost_total += sum(1 for where in places.values()
                          if len(where) != 1) + len(unrecorded)
        orphan_total += len(orphans)
        # binit writes a batch of info files, syncs them, then moves their
        # entries: a kill leaves at most the batches in flight (the first
        # is 64 entries, more than this tree's 50 top entries), each info
        # file naming an entry still in place, which the next run clears
        # once it is old.
        astray = [o for o in orphans if not os.path.lexists(
            os.path.join(target, o[:-len(".trashinfo")]))]
        verdicts.check("kill %d: info files without entry only for entries "
                       "still in place" % (kill + 1),
                       len(orphans) <= 64 and not astray,
                       "%d, astray %s" % (len(orphans), astray[:3]))
        moved_total += sum(1 for p, where in places.items()
                           if where and where[0] != p)
    verdicts.check("%d kills of a %.2f s request: no entry lost or doubled"
                   % (KILLS, duration), lost_total == 0,
                   "%d entries lost or doubled" % lost_total)
    print("kills: %d, entries moved before the kills: %d, lost: %d, info "
          "files without entry: %d" % (KILLS, moved_total, lost_total,
                                        orphan_total))
    space.close()


def two_binits_on_one_folder():
    """Two binits on one folder of 20,000 entries (a double click in a file
    manager): what one takes, the other finds gone, which is no failure."""
    space = Workspace()
    target = space.path("T")
    os.makedirs(target)
    for i in range(20000):
        path = os.path.join(target, "f%05d" % i)
        with open(path, "w") as out:
            out.write(path)
    originals = entries(target)
    first, second = start(space, target), start(space, target)
    asked = "binit: move the 20,000 entries of '%s' (20,000 files) to the " \
        "Trash? [y/N] " % target
    answer(first)
    answer(second)
    (code1, err1), (code2, err2) = finish(first), finish(second)
    nothing_lost("two binit on one folder", originals, space.trash)
    verdicts.check("two binit on one folder: the folder is emptied",
                   os.listdir(target) == [])
    verdicts.check("two binit on one folder: both asked of 20,000 entries, "
                   "both end with 0, neither reports an entry staying",
                   first.asked == asked and second.asked == asked and
                   code1 == 0 and code2 == 0 and err1 == "\n" and
                   err2 == "\n", "%d %d %r %r %r" % (code1, code2, err1[-300:],
                                                     err2[-300:],
                                                     first.asked))
    space.close()


def binit_and_gio_into_one_trash():
    space = Workspace()
    names = ["index.js", "package.json", "README.md"]
    mine = make_tree(space.path("A"), 20, 60, names)
    theirs = make_tree(space.path("B"), 20, 60, names)
    process = start(space, space.path("A"))
    ordered = sorted(theirs, key=lambda p: -p.count("/"))
    gio = subprocess.Popen(["gio", "trash"] + ordered, env=space.tools,
                           stderr=subprocess.DEVNULL)
    answer(process)
    finish(process)
    gio.wait()
    nothing_lost("binit and gio trash into one trash", mine + theirs,
                 space.trash)
    space.close()


def many_folders_in_one_command():
    """binit -y over 600 folders, more than one group planned together,
    with a missing folder, a trash folder and a folder holding a trash
    among them: every other folder is emptied whole, each refusal is said
    once, the status is 1, and no info file refers to nothing."""
    space = Workspace()
    top = space.path("A")
    folders, originals = [], []
    for f in range(600):
        folder = os.path.join(top, "d%03d" % f)
        os.makedirs(folder)
        for name in ("x", "y")[:1 + f % 2]:
            path = os.path.join(folder, name)
            with open(path, "w") as out:
                out.write(path)
            originals.append(path)
        folders.append(folder)
    os.makedirs(os.path.join(space.trash, "files"))
    os.makedirs(os.path.join(space.trash, "info"))
    missing = os.path.join(top, "missing")
    refused = os.path.join(space.trash, "files")
    arguments = folders[:300] + [missing, refused] + folders[300:]
    if operands_outside(arguments, space.root):
        raise RuntimeError("binit not run: an operand lies outside %s"
                           % space.root)
    run = subprocess.run([BINIT, "-y"] + arguments, env=space.env,
                         stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=TIME_LIMIT)
    error = run.stderr.decode(errors="replace")
    nothing_lost("many folders in one command", originals, space.trash)
    verdicts.check("many folders in one command: every folder emptied",
                   all(os.listdir(f) == [] for f in folders))
    verdicts.check("many folders in one command: status 1, each refusal "
                   "said once, nothing else said",
                   run.returncode == 1 and
                   error.count("cannot empty") == 2 and
                   error.count(missing) == 1 and
                   error.count(refused) == 1 and
                   len(error.splitlines()) == 2,
                   "%d %r" % (run.returncode, error[-400:]))
    space.close()


def changed_between_walk_and_request():
    space = Workspace()
    target = space.path("T")
    make_tree(target, 3, 5)
    os.makedirs(space.path("outside"))
    with open(space.path("outside", "keep"), "w") as out:
        out.write("outside")
    process = start(space, target)
    # The walk is done and binit waits for its answer: change the tree now.
    vanished = os.path.join(target, "folder-000", "file-0001")
    os.remove(vanished)
    grown = os.path.join(target, "folder-001", "new-file")
    with open(grown, "w") as out:
        out.write(grown)
    switched = os.path.join(target, "folder-002")
    os.rename(switched, space.path("moved-away"))
    os.symlink(space.path("outside"), switched)
    answer(process)
    code, error = finish(process)
    verdicts.check("changed tree: exit code 0", code == 0)
    verdicts.check("folder that lost a file: goes whole, without it",
                   "folder-000" not in error and
                   not os.path.exists(os.path.join(target, "folder-000")),
                   error)
    places, _, _ = account([grown], space.trash)
    verdicts.check("folder that gained a file: goes whole, the file inside",
                   len(places[grown]) == 1 and places[grown][0] != grown,
                   str(places))
    verdicts.check("folder switched for a link: the link goes as a link",
                   not os.path.lexists(switched) and
                   any(os.path.islink(os.path.join(space.trash, "files", n))
                       for n in os.listdir(os.path.join(space.trash,
                                                        "files"))), error)
    verdicts.check("folder switched for a link: nothing outside is touched",
                   os.listdir(space.path("outside")) == ["keep"] and
                   len(os.listdir(space.path("moved-away"))) == 5)
    space.close()


if KILLING:
    guarded(verdicts, kills)
else:
    for case in (two_binits_on_one_folder, binit_and_gio_into_one_trash,
                 many_folders_in_one_command,
                 changed_between_walk_and_request):
        guarded(verdicts, case)
verdicts.finish()
