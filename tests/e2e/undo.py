#!/usr/bin/env python3
"""binit --undo with the native binit on real trees, each compared whole
(every path, type, mode, size, content, link target and time): a tree of
every kind of entry emptied and put back; a name taken again before the
undo; two emptyings and one undo; an entry gio trashed from elsewhere; a
split emptying around a mount point; a volume's trash on a loop image; a
folder on the way replaced by a link; -n against -y; trash-list after.
The cases that mount run as root in a private mount namespace of their
own, and are skipped, saying so, where that cannot be made.
Usage: undo.py BINIT"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trash_check import (Verdicts, Workspace, guarded, operands_outside,
                         trash_records)

BINIT = os.path.abspath(sys.argv[1])
FENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fence.sh")
UID = os.getuid()
verdicts = Verdicts()


def run(space, arguments, answer=b"", tools=False):
    """binit on arguments with answer on standard input; (exit code, stdout,
    stderr). Raises RuntimeError, running nothing, for a folder outside
    space."""
    outside = operands_outside(arguments, space.root)
    if outside:
        raise RuntimeError("binit not run: %r lies outside %s"
                           % (outside, space.root))
    done = subprocess.run([BINIT] + arguments, input=answer,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=space.tools if tools else space.env, timeout=300)
    return (done.returncode, done.stdout.decode(errors="replace"),
            done.stderr.decode(errors="replace"))


def snapshot(top, skip=()):
    """Every path below top with its type, mode, size, content, link target
    and modification time, leaving out those that begin with one of skip
    (relative to top)."""
    lines = []
    for folder, dirs, files in os.walk(os.fsencode(top)):
        for name in sorted(dirs + files):
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, os.fsencode(top))
            if any(rel == os.fsencode(s) or
                   rel.startswith(os.fsencode(s) + b"/") for s in skip):
                continue
            about = os.lstat(full)
            line = [rel, about.st_mode, about.st_size, about.st_mtime_ns]
            if os.path.islink(full):
                line.append(os.readlink(full))
            elif os.path.isfile(full):
                with open(full, "rb") as file:
                    line.append(file.read())
            lines.append(tuple(line))
    return sorted(lines)


def every_kind(top):
    """A tree of every kind of entry, with modes and times of its own."""
    os.makedirs(os.path.join(top, "d", "e"))
    for rel, text in (("a", "a"), (".hidden", "h"), ("d/e/deep", "deep"),
                      ("L" * 255, "long")):
        with open(os.path.join(top, rel), "w") as file:
            file.write(text)
    with open(os.path.join(os.fsencode(top), b"\xff\xfe-not-utf8"),
              "w") as file:
        file.write("bytes")
    os.mkdir(os.path.join(top, ".dotdir"))
    os.symlink("a", os.path.join(top, "to-a"))
    os.symlink("/nowhere/at/all", os.path.join(top, "dangling"))
    os.symlink("d", os.path.join(top, "to-d"))
    os.chmod(os.path.join(top, "d"), 0o750)
    os.chmod(os.path.join(top, "a"), 0o640)
    os.utime(os.path.join(top, "a"), (1000000000, 1000000000))
    os.utime(os.path.join(top, "d"), (1100000000, 1100000000))


def trash_list(space):
    """What trash-list shows, one entry a line, or None without it."""
    if not shutil.which("trash-list"):
        return None
    done = subprocess.run(["trash-list"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, env=space.tools,
                          timeout=60)
    return done.stdout.decode(errors="replace")


def case_round_trip():
    space = Workspace()
    T = space.path("T")
    every_kind(T)
    before = snapshot(T)
    code, _, err = run(space, ["-y", T])
    verdicts.check("round trip: emptied", code == 0 and not os.listdir(T),
                   err)
    code, out, err = run(space, ["--undo", "-n", T])
    verdicts.check("round trip: -n lists each entry and where it goes back, "
                   "and moves nothing",
                   code == 0 and len(out.splitlines()) == 9 and
                   "-> '%s/a'\n" % T in out and not os.listdir(T), out + err)
    code, out, err = run(space, ["--undo", T], answer=b"n\n")
    verdicts.check("round trip: no to the question keeps all in the trash",
                   code == 1 and not os.listdir(T) and
                   "put back the 9 entries emptied from '%s' at " % T in err
                   and "(2 folders, 7 files)? [y/N]" in err, err)
    code, out, err = run(space, ["--undo", T], answer=b"y\n")
    records, orphans = trash_records(space.trash)
    verdicts.check("round trip: the tree is the one it was, the trash empty",
                   code == 0 and snapshot(T) == before and not records and
                   not orphans and
                   not os.listdir(os.path.join(space.trash, "files")),
                   err)
    listed = trash_list(space)
    if listed is None:
        print("skipped: trash-list is not there")
    else:
        # trash-list also reads the trash of every mounted volume, where
        # another suite running at the same time may have entries of its
        # own: only this workspace's count.
        ours = [line for line in listed.splitlines()
                if " %s/" % T in line or line.endswith(" " + T)]
        verdicts.check("round trip: trash-list shows none of the entries",
                       not ours, listed)
    code, out, err = run(space, ["--undo", "-y", T])
    verdicts.check("round trip: a second undo has nothing to undo, says so "
                   "and exits 1; -f makes it 0",
                   code == 1 and err == "binit: nothing to undo: no entry of "
                   "the Trash came from '%s'\n" % T and
                   run(space, ["--undo", "-fy", T])[0] == 0, err)
    # An info file that cannot be read may be one of the emptying's: -f
    # forgives nothing to undo, not that.
    unreadable = os.path.join(space.trash, "info", "x.trashinfo")
    os.mkdir(unreadable)
    code, out, err = run(space, ["--undo", "-fy", T])
    verdicts.check("round trip: -f with an info file that cannot be read "
                   "says so and exits 1",
                   code == 1 and "binit: cannot read '%s': " % unreadable
                   in err, err)
    os.rmdir(unreadable)
    space.close()


def case_place_taken():
    space = Workspace()
    T = space.path("T")
    every_kind(T)
    before = snapshot(T, skip=("a",))
    run(space, ["-y", T])
    with open(os.path.join(T, "a"), "w") as file:
        file.write("new")
    code, _, err = run(space, ["--undo", "-y", T])
    records, _ = trash_records(space.trash)
    verdicts.check("taken: the name taken again stays in the trash, named; "
                   "exit 1; the rest back",
                   code == 1 and
                   err == "binit: '%s/a' stays in the Trash: its place is "
                   "taken\nbinit: 8 entries put back, 1 stay in the Trash\n"
                   % T and snapshot(T, skip=("a",)) == before and
                   records == [(T + "/a", space.trash + "/files/a")] and
                   open(os.path.join(T, "a")).read() == "new", err)
    space.close()


def case_two_emptyings():
    space = Workspace()
    T = space.path("T")
    os.makedirs(T)
    with open(os.path.join(T, "first"), "w") as file:
        file.write("1")
    run(space, ["-y", T])
    time.sleep(1.1)  # a later second for the second emptying
    os.mkdir(os.path.join(T, "second"))
    with open(os.path.join(T, "third"), "w") as file:
        file.write("3")
    run(space, ["-y", T])
    # Another program trashes from elsewhere, later still.
    elsewhere = space.path("elsewhere")
    os.makedirs(elsewhere)
    with open(os.path.join(elsewhere, "theirs"), "w") as file:
        file.write("t")
    have_gio = shutil.which("gio") is not None
    if have_gio:
        time.sleep(1.1)
        subprocess.run(["gio", "trash", os.path.join(elsewhere, "theirs")],
                       env=space.tools, timeout=60, stderr=subprocess.DEVNULL)
    code, _, err = run(space, ["--undo", "-y", T])
    records = sorted(r[0] for r in trash_records(space.trash)[0])
    verdicts.check("two emptyings: one undo brings back the second alone",
                   code == 0 and sorted(os.listdir(T)) == ["second", "third"]
                   and T + "/first" in records, err)
    if not have_gio:
        print("skipped: gio is not there to trash from elsewhere")
    else:
        verdicts.check("two emptyings: what gio trashed from elsewhere, "
                       "later, stays untouched",
                       elsewhere + "/theirs" in records and
                       not os.path.exists(os.path.join(elsewhere, "theirs")),
                       repr(records))
    code, _, err = run(space, ["--undo", "-y", T])
    verdicts.check("two emptyings: the next undo brings back the first",
                   code == 0 and sorted(os.listdir(T)) ==
                   ["first", "second", "third"], err)
    space.close()


def case_link_on_the_way():
    space = Workspace()
    T = space.path("T")
    os.makedirs(os.path.join(T, "sub"))
    os.makedirs(os.path.join(T, "other"))
    with open(os.path.join(T, "sub", "x"), "w") as file:
        file.write("x")
    run(space, ["-y", os.path.join(T, "sub")])
    os.rmdir(os.path.join(T, "sub"))
    os.symlink("other", os.path.join(T, "sub"))
    code, _, err = run(space, ["--undo", "-y", T])
    verdicts.check("a link on the way: nothing goes through it; the entry "
                   "stays, named, exit 1",
                   code == 1 and not os.listdir(os.path.join(T, "other")) and
                   err.startswith("binit: '%s/sub/x' stays in the Trash: its "
                                  "folder '%s/sub' is now a link\n" % (T, T))
                   and len(trash_records(space.trash)[0]) == 1, err)
    space.close()


def case_split_around_a_mount():
    """A tmpfs mounted inside the target, two levels down: it stays with
    what it holds, the folder holding it stays, and their other entries go
    one level down; the undo brings those back into the folders that
    stayed and leaves the mount as it was."""
    space = Workspace()
    T = space.path("T")
    every_kind(T)
    M = os.path.join(T, "d", "m")
    os.makedirs(M)
    if subprocess.run(["mount", "-t", "tmpfs", "binit-test", M],
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("skipped: a split emptying (cannot mount a tmpfs)")
        space.close()
        return
    every_kind(os.path.join(M, "in"))
    # d stays, and its times change as its entries leave and come back.
    before = snapshot(T, skip=("d",))
    before_d = snapshot(os.path.join(T, "d"))
    code, _, err = run(space, ["-y", T])
    emptied = (code == 1 and os.listdir(T) == ["d"] and
               os.listdir(os.path.join(T, "d")) == ["m"] and
               len(trash_records(space.trash)[0]) == 9)
    code, _, err2 = run(space, ["--undo", "-y", T])
    verdicts.check("split: what went comes back into the folders that "
                   "stayed, the mount as it was",
                   emptied and code == 0 and snapshot(T, skip=("d",)) ==
                   before and snapshot(os.path.join(T, "d")) == before_d and
                   not trash_records(space.trash)[0], err + err2)
    subprocess.run(["umount", "-l", M])
    space.close()


def case_volume_trash():
    """The target on a mounted ext4 image, the home elsewhere: the entries
    go to the volume's trash and come back from it."""
    space = Workspace()
    image = space.path("image")
    top = space.path("mnt")
    os.makedirs(top)
    with open(image, "wb") as file:
        file.truncate(16 * 1024 * 1024)
    made = subprocess.run(["mkfs.ext4", "-q", "-F", image],
                          stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0
    if not made or subprocess.run(["mount", "-o", "loop", image, top],
                                  stderr=subprocess.DEVNULL).returncode != 0:
        print("skipped: a volume's trash (cannot make or mount an image)")
        space.close()
        return
    try:
        T = os.path.join(top, "T")
        every_kind(T)
        before = snapshot(T)
        code, _, err = run(space, ["-y", T])
        volume = os.path.join(top, ".Trash-%d" % UID)
        went = len(trash_records(volume)[0]) == 9 and not os.listdir(T)
        code, out, err2 = run(space, ["--undo", "-y", T])
        verdicts.check("volume trash: the entries come back from it",
                       went and code == 0 and snapshot(T) == before and
                       not trash_records(volume)[0] and
                       not os.listdir(os.path.join(volume, "info")),
                       err + err2)
    finally:
        subprocess.run(["umount", top])
    space.close()


def case_root_in_the_fence():
    """The undo of / runs only as a dry run, or in the fence (fence.sh): a
    private root whose own entries are a tmpfs's, where nothing of the
    machine is within reach but the scratch folder and the program. There
    -n lists what the private home trash got from the scratch folder and
    moves nothing, and -y puts it back, touching nothing of the root."""
    if os.geteuid() != 0 or subprocess.run(
            ["sh", FENCE, "--probe"]).returncode != 0:
        print("skipped: the undo of / (no fence here)")
        return
    space = Workspace()
    T = space.path("T")
    os.makedirs(T)
    with open(os.path.join(T, "a"), "w") as file:
        file.write("a")
    run(space, ["-y", T])
    program = space.path("program")
    os.makedirs(program)
    shutil.copy2(BINIT, program)
    changes = space.path("root-changes")

    def fenced(option):
        done = subprocess.run(
            ["sh", FENCE, "--write", space.root, "--read", program,
             "--root-changes", changes, "--",
             "/usr/bin/env", "PATH=" + space.env["PATH"],
             os.path.join(program, os.path.basename(BINIT)), "--undo",
             option, "/"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=space.tools, timeout=300)
        return (done.returncode, done.stdout.decode(errors="replace"),
                done.stderr.decode(errors="replace"))
    code, out, err = fenced("-n")
    verdicts.check("/ in the fence, -n: lists the entry and where it goes "
                   "back, moves nothing",
                   code == 0 and out == "'%s/files/a' -> '%s/a'\n"
                   % (space.trash, T) and not os.listdir(T) and
                   open(changes).read() == "", out + err)
    code, out, err = fenced("-y")
    verdicts.check("/ in the fence, -y: puts the entry back, nothing of the "
                   "root touched",
                   code == 0 and os.listdir(T) == ["a"] and
                   not trash_records(space.trash)[0] and
                   open(changes).read() == "", out + err)
    space.close()


def fake_zenity(space, status):
    """A zenity on binit's PATH that records its arguments, one call a
    ending in a record separator, NUL between them, and exits with status;
    returns the record."""
    record = space.path("zenity-calls")
    with open(os.path.join(space.programs, "zenity"), "w") as fake:
        fake.write("#!/bin/sh\nprintf '%%s\\0' \"$@\" >>'%s'\n"
                   "printf '\\036' >>'%s'\nexit %d\n" % (record, record, status))
    os.chmod(os.path.join(space.programs, "zenity"), 0o755)
    if os.path.exists(record):
        os.remove(record)
    return record


def zenity_calls(record):
    if not os.path.exists(record):
        return []
    with open(record, "rb") as file:
        return [line.rstrip(b"\0").decode(errors="replace").split("\0")
                for line in file.read().split(b"\x1e") if line]


def case_dialog():
    """With --dialog in a graphical session the undo asks with the dialog
    program, under the buttons Put Back and Keep, and a warning lists
    what stayed."""
    space = Workspace()
    T = space.path("T")
    os.makedirs(os.path.join(T, "d"))
    with open(os.path.join(T, "a"), "w") as file:
        file.write("a")
    run(space, ["-y", T])
    info = os.path.join(space.trash, "info", "a.trashinfo")
    date = open(info).read().split("DeletionDate=")[1][:16].replace("T", " ")
    question = ("--text=Put back the 2 entries emptied from '%s' at %s "
                "(1 folder, 1 file)?" % (T, date))
    space.env["DISPLAY"] = ":4242"
    record = fake_zenity(space, 1)
    code, _, err = run(space, ["--undo", "--dialog", T])
    calls = zenity_calls(record)
    verdicts.check("dialog: Keep keeps everything in the trash, exit 1",
                   code == 1 and not os.listdir(T) and len(calls) == 1 and
                   calls[0][:2] == ["--question", "--default-cancel"] and
                   "--ok-label=Put Back" in calls[0] and
                   "--cancel-label=Keep" in calls[0] and
                   calls[0][-1] == question, repr(calls) + err)
    with open(os.path.join(T, "a"), "w") as file:
        file.write("new")
    record = fake_zenity(space, 0)
    code, _, err = run(space, ["--undo", "--dialog", T])
    calls = zenity_calls(record)
    verdicts.check("dialog: Put Back puts back; a warning lists what stayed",
                   code == 1 and sorted(os.listdir(T)) == ["a", "d"] and
                   len(calls) == 2 and calls[0][-1] == question and
                   calls[1][0] == "--warning" and
                   calls[1][-1] == "--text=1 entry stays in the Trash:\n"
                   "'%s/a' stays in the Trash: its place is taken" % T,
                   repr(calls) + err)
    space.close()


def in_private_namespace():
    """Runs the cases that mount again in a private mount namespace, as
    root; returns its exit status, or None where it cannot be made."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return None
    done = subprocess.run(["unshare", "-m", "--propagation", "private",
                           sys.executable, os.path.abspath(__file__), BINIT,
                           "--mounting"], timeout=600)
    return done.returncode


def main():
    if "--mounting" in sys.argv[2:]:
        guarded(verdicts, case_split_around_a_mount)
        guarded(verdicts, case_volume_trash)
        verdicts.finish()
    for case in (case_round_trip, case_place_taken, case_two_emptyings,
                 case_link_on_the_way, case_root_in_the_fence, case_dialog):
        guarded(verdicts, case)
    status = in_private_namespace()
    if status is None:
        print("skipped: the cases that mount (not root, or no unshare)")
    else:
        verdicts.check("the cases that mount, in their own namespace",
                       status == 0)
    verdicts.finish()


main()
