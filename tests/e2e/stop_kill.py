#!/usr/bin/env python3
"""A stop and a kill in the middle of a large request: what binit leaves.
Usage: stop_kill.py BINIT --stop | --kills [KILLS]
--stop: SIGINT one second into a folder of 100,000 new files; binit ends
within half a second, with its summary, the trash consistent, and only the
few info files written ahead of their renames are removed or renamed after
the signal, counted by inotify in the order the kernel saw them.
--kills: SIGKILL at random moments into folders of 20,000 entries; after
each, at most 512 info files refer to nothing, each to an entry still in
place, and no entry is lost."""
import ctypes
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trash_check import (Verdicts, Workspace, account, guarded,
                         operands_outside, trash_records)

BINIT = os.path.abspath(sys.argv[1])
MODE = sys.argv[2] if len(sys.argv) > 2 else "--stop"
KILLS = int(sys.argv[3]) if MODE == "--kills" and len(sys.argv) > 3 else 20
# The most info files binit writes ahead of their renames, all threads
# together: what a kill may leave and what a stop may undo.
WINDOW = 512
# Longest a binit of this suite may take.
TIME_LIMIT = 300
verdicts = Verdicts()

IN_CREATE = 0x100
IN_DELETE = 0x200
IN_MOVED_FROM = 0x40
IN_Q_OVERFLOW = 0x4000
IN_NONBLOCK = 0o4000


class Watch:
    """inotify on some folders, read on a thread of its own into one list
    of (folder, event mask, name), in the order the kernel queued them."""

    def __init__(self, folders, mask):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}
        for folder in folders:
            wd = self.libc.inotify_add_watch(self.fd, folder.encode(), mask)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch")
            self.folders[wd] = folder
        self.events = []
        self.overflowed = False
        self.done = False
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                if self.done:
                    return
                continue
            try:
                data = os.read(self.fd, 1 << 20)
            except BlockingIOError:
                continue
            at = 0
            while at < len(data):
                wd, mask, _, size = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + size].rstrip(b"\0").decode(
                    errors="replace")
                at += 16 + size
                if mask & IN_Q_OVERFLOW:
                    self.overflowed = True
                self.events.append((self.folders.get(wd), mask, name))

    def close(self):
        self.done = True
        self.reader.join()
        os.close(self.fd)


def run_binit(space, target):
    """binit -y on target, with its standard error kept; killed past the
    time limit. Raises RuntimeError, starting nothing, for a target
    outside space."""
    if operands_outside([target], space.root):
        raise RuntimeError("binit not run: %r lies outside %s"
                           % (target, space.root))
    process = subprocess.Popen([BINIT, "-y", target], stdin=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=space.env)
    watchdog = threading.Timer(TIME_LIMIT, process.kill)
    watchdog.daemon = True
    watchdog.start()
    process.watchdog = watchdog
    return process


def finish(process):
    error = process.stderr.read().decode(errors="replace")
    code = process.wait()
    process.watchdog.cancel()
    return code, error


def make_files(folder, count):
    """`count` new empty files in folder, as a build leaves them."""
    os.makedirs(folder)
    for at in range(count):
        os.close(os.open(os.path.join(folder, "f-%06d" % at),
                         os.O_CREAT | os.O_WRONLY, 0o644))


def consistent(name, originals, trash):
    """Every original once, in place or in the trash with its info file,
    and no info file that refers to nothing."""
    places, orphans, unrecorded = account(originals, trash)
    wrong = [p for p, where in places.items() if len(where) != 1]
    verdicts.check(name + ": every entry once, in place or in the trash",
                   not wrong, str(wrong[:3]))
    verdicts.check(name + ": nothing in files/ without its info file",
                   not unrecorded, str(unrecorded[:3]))
    verdicts.check(name + ": no info file that refers to nothing",
                   not orphans, "%d: %s" % (len(orphans), orphans[:3]))
    return places


def stop():
    """SIGINT one second into a request of 100,000 new files."""
    space = Workspace()
    target = space.path("T")
    make_files(target, 100000)
    os.makedirs(os.path.join(space.trash, "info"))
    os.makedirs(os.path.join(space.trash, "files"))
    originals = [os.path.join(target, n) for n in os.listdir(target)]
    watch = Watch([target, os.path.join(space.trash, "info")],
                  IN_MOVED_FROM | IN_DELETE | IN_CREATE)
    process = run_binit(space, target)
    time.sleep(1.0)
    # The marker's event comes after every event the kernel queued before
    # the signal was sent: what follows it is what binit did after.
    process.send_signal(signal.SIGINT)
    sent = time.perf_counter()
    marker = os.path.join(target, "after-the-signal")
    os.close(os.open(marker, os.O_CREAT | os.O_WRONLY, 0o644))
    while process.poll() is None and time.perf_counter() - sent < 30:
        time.sleep(0.002)
    ended = time.perf_counter() - sent
    code, error = finish(process)
    time.sleep(0.2)
    watch.close()
    os.unlink(marker)
    at = next(i for i, e in enumerate(watch.events)
              if e[0] == target and e[2] == "after-the-signal")
    before, after = watch.events[:at], watch.events[at + 1:]
    info = os.path.join(space.trash, "info")
    moved_before = sum(1 for e in before
                       if e[0] == target and e[1] & IN_MOVED_FROM)
    moved_after = sum(1 for e in after
                      if e[0] == target and e[1] & IN_MOVED_FROM)
    written_after = sum(1 for e in after if e[0] == info and e[1] & IN_CREATE)
    removed_after = sum(1 for e in after if e[0] == info and e[1] & IN_DELETE)
    print("stop: %d moved before the signal, %d after it; %d info files "
          "written after it, %d removed; ended %.3f s after the signal, "
          "status %d; load %.1f" % (moved_before, moved_after, written_after,
                                    removed_after, ended, code,
                                    os.getloadavg()[0]))
    verdicts.check("stop: the watch lost no event", not watch.overflowed)
    verdicts.check("stop: the signal came in the middle of the request",
                   0 < moved_before < len(originals), str(moved_before))
    # What the stop waited for, counted in entries: the renames it let
    # finish and the info files it removed are no more than those written
    # ahead of their renames when the signal came.
    verdicts.check("stop: at most %d entries renamed after the signal"
                   % WINDOW, moved_after <= WINDOW, str(moved_after))
    verdicts.check("stop: at most %d info files removed after the signal"
                   % WINDOW, removed_after <= WINDOW, str(removed_after))
    verdicts.check("stop: at most %d info files written after the signal"
                   % WINDOW, written_after <= WINDOW, str(written_after))
    verdicts.check("stop: binit ends within 0.5 s of the signal",
                   ended <= 0.5, "%.3f s" % ended)
    verdicts.check("stop: ended by SIGINT, as a shell script expects",
                   code == -signal.SIGINT, str(code))
    verdicts.check("stop: says it was stopped, and its summary",
                   "binit: stopped by SIGINT" in error and
                   "moved to the Trash" in error and "not taken" in error,
                   error[-400:])
    consistent("stop", originals, space.trash)
    space.close()


def kills():
    """SIGKILL at random moments into requests of 20,000 entries."""
    space = Workspace()
    template = space.path("template")
    make_files(template, 20000)
    target = space.path("T")
    rng = random.Random(30)
    # How long a whole request takes here, to aim the kills inside it.
    subprocess.run(["cp", "-al", template, target], check=True)
    began = time.perf_counter()
    finish(run_binit(space, target))
    duration = time.perf_counter() - began
    most, total, lost = 0, 0, 0
    for kill in range(KILLS):
        shutil.rmtree(target, ignore_errors=True)
        shutil.rmtree(space.trash, ignore_errors=True)
        subprocess.run(["cp", "-al", template, target], check=True)
        originals = [os.path.join(target, n) for n in os.listdir(target)]
        process = run_binit(space, target)
        time.sleep(rng.uniform(0, duration))
        process.send_signal(signal.SIGKILL)
        finish(process)
        places, orphans, unrecorded = account(originals, space.trash)
        lost += sum(1 for where in places.values() if len(where) != 1)
        lost += len(unrecorded)
        astray = [o for o in orphans if not os.path.lexists(
            os.path.join(target, o[:-len(".trashinfo")]))]
        verdicts.check("kill %d: at most %d info files refer to nothing, "
                       "each to an entry still in place" % (kill + 1, WINDOW),
                       len(orphans) <= WINDOW and not astray,
                       "%d, astray %s" % (len(orphans), astray[:3]))
        most = max(most, len(orphans))
        total += len(orphans)
    verdicts.check("%d kills of a %.2f s request: no entry lost or doubled"
                   % (KILLS, duration), lost == 0, str(lost))
    print("kills: %d of a %.2f s request; info files that refer to nothing: "
          "%d in all, at most %d after one kill" % (KILLS, duration, total,
                                                     most))
    space.close()


if MODE == "--kills":
    guarded(verdicts, kills)
else:
    guarded(verdicts, stop)
verdicts.finish()
