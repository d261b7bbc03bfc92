#!/usr/bin/env python3
"""Whole folders to the trash, and what stays, with the native binit on real
trees: mounts inside the target (tmpfs and bind), a target reached through a
bind mount, a home trash on its own mount, both volume trashes of one user,
the home folder with a deep tree in its trash, a tree 1,900 folders deep
under a limit of 1,024 open files, a target switched for a link at the
question, SIGINT at random moments, a closed standard error, and restores
with trash-restore in both orders. Mounting needs root: those cases are
skipped, with a message, where it is not allowed.
Usage: whole_folders.py BINIT [REFUSE_STATX] [--sigint]: without --sigint
every case but the SIGINTs at random moments; with it, only those (a slow
case, run on its own). REFUSE_STATX runs a program with statx refused."""
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trash_check import (Verdicts, Workspace, account, entries, guarded,
                         mount_points, operands_outside, trash_records)

BINIT = os.path.abspath(sys.argv[1])
SIGINTS = "--sigint" in sys.argv[2:]
# A helper that runs a program with statx failing (EPERM or ENOSYS).
REFUSE_STATX = next((os.path.abspath(a) for a in sys.argv[2:]
                     if a != "--sigint"), None)
UID = os.getuid()
verdicts = Verdicts()


def without_notice(err):
    """err without the last line that names a volume trash file managers do
    not show (a tmpfs, a bind mount): cases about other things ignore it."""
    return "".join(line for line in err.splitlines(True)
                   if not re.match(r"binit: [\d,]+ entr(y|ies) went to the "
                                   r"trash '", line))


def run(space, arguments, answer=b"y\n", limit_files=None, stderr=None,
        prefix=()):
    """binit with an answer on standard input; (exit code, stdout, stderr).
    Raises RuntimeError, running nothing, for a folder outside space."""
    within(space, arguments)

    def limits():
        if limit_files:
            resource.setrlimit(resource.RLIMIT_NOFILE,
                               (limit_files, limit_files))
    done = subprocess.run(list(prefix) + [BINIT] + arguments, input=answer,
                          stdout=subprocess.PIPE,
                          stderr=stderr if stderr is not None
                          else subprocess.PIPE,
                          env=space.env, preexec_fn=limits, timeout=600)
    return (done.returncode, done.stdout,
            (done.stderr or b"").decode(errors="replace"))


def within(space, arguments):
    """Raises RuntimeError when binit's arguments name a folder outside
    space: no case runs binit on anything but its own scratch folder."""
    outside = operands_outside(arguments, space.root)
    if outside:
        raise RuntimeError("binit not run: %r lies outside %s"
                           % (outside, space.root))


def started(space, arguments):
    """binit started on arguments with pipes for its standard input and
    error, killed when it runs past the time limit (300 s). Raises
    RuntimeError, starting nothing, for a folder outside space."""
    within(space, arguments)
    process = subprocess.Popen([BINIT] + arguments, stdin=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=space.env)
    watchdog = threading.Timer(300, process.kill)
    watchdog.daemon = True
    watchdog.start()
    return process


def mount(kind, folder, source=None):
    os.makedirs(folder, exist_ok=True)
    command = (["mount", "-t", "tmpfs", "binit-test", folder] if kind == "tmpfs"
               else ["mount", "--bind", source, folder])
    return subprocess.run(command, stderr=subprocess.DEVNULL).returncode == 0


def unmount(folder):
    subprocess.run(["umount", "-l", folder], stderr=subprocess.DEVNULL)


MOUNTING = os.geteuid() == 0
if MOUNTING:
    probe = Workspace()
    MOUNTING = mount("tmpfs", probe.path("probe"))
    unmount(probe.path("probe"))
    probe.close()
if not MOUNTING:
    print("skipped: the cases with mounts (mounting is not allowed here)")


def no_mount_below(folders):
    return not [p for p in mount_points() for f in folders
                if p.startswith(f.rstrip("/") + "/")]


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def question(folder, what, parts):
    return "binit: move %s '%s' (%s) to the Trash? [y/N] \n" % (
        what, folder, parts)


def top_entries_in(trash):
    records, orphans = trash_records(trash)
    return sorted(original for original, _ in records), orphans


def case_mount_inside_a_subfolder():
    for kind in ("tmpfs", "bind"):
        space = Workspace()
        T = space.path("T")
        write(os.path.join(T, "x"))
        write(os.path.join(T, "S", "y"))
        write(os.path.join(T, "S", "deep", "z"))
        write(space.path("elsewhere", "keep"), "kept")
        M = os.path.join(T, "S", "deep", "M")
        if not mount(kind, M, space.path("elsewhere")):
            print("skipped: %s mount inside the target" % kind)
            space.close()
            continue
        write(os.path.join(M, "on-the-mount"), "kept")
        said = ["binit: '%s' stays: it holds a mount point\n"
                % os.path.join(T, "S"),
                "binit: '%s' stays: it holds a mount point\n"
                % os.path.join(T, "S", "deep"),
                "binit: '%s' stays: it is a mount point\n" % M]
        going = sorted([os.path.join(T, "x"), os.path.join(T, "S", "y"),
                        os.path.join(T, "S", "deep", "z")])
        # -n first: the status -y gives, the plan on stdout, the stays on
        # stderr, nothing moved.
        before = entries(T)
        dry, plan, dry_err = run(space, ["-n", T])
        verdicts.check("%s mount: -n gives -y's status and lists what goes"
                       % kind, dry == 1 and
                       sorted(plan.decode().splitlines()) == going and
                       sorted(dry_err.splitlines(True)) == sorted(said) and
                       entries(T) == before, dry_err)
        code, _, err = run(space, [T])
        top, orphans = top_entries_in(space.trash)
        verdicts.check("%s mount: -y moves what -n listed" % kind,
                       code == dry and top == going, err)
        verdicts.check("%s mount two levels down: it and its folders stay, "
                       "everything else goes" % kind,
                       code == 1 and
                       [p for p in entries(T) if not p.startswith(M + "/")]
                       == sorted([os.path.join(T, "S"),
                                  os.path.join(T, "S", "deep"), M]) and
                       os.path.exists(os.path.join(M, "on-the-mount")) and
                       top == sorted([os.path.join(T, "x"),
                                      os.path.join(T, "S", "y"),
                                      os.path.join(T, "S", "deep", "z")])
                       and not orphans, err)
        lines = err.splitlines(True)
        verdicts.check("%s mount: what stays said before the question, "
                       "which counts what goes, and summed up" % kind,
                       sorted(lines[:3]) == sorted(said) and lines[3:] == [
                           question(T, "3 entries of", "3 files"),
                           "binit: 3 entries moved to the Trash, 1 stays\n"],
                       err)
        verdicts.check("%s mount: no mount point below the trash" % kind,
                       no_mount_below([space.trash]))
        unmount(M)
        space.close()


def case_bind_mount_of_the_home_file_system():
    space = Workspace()
    volume = space.path("V")
    if not mount("tmpfs", volume):
        print("skipped: a target through a bind mount")
        space.close()
        return
    home = os.path.join(volume, "home")
    data = os.path.join(home, ".local", "share")
    space.env.update(HOME=home, XDG_DATA_HOME=data)
    os.makedirs(os.path.join(data, "Trash"))
    write(os.path.join(volume, "srv", "T", "a"), "a")
    write(os.path.join(volume, "srv", "T", "S", "b"), "b")
    bound = space.path("B")
    mount("bind", bound, os.path.join(volume, "srv"))
    code, _, err = run(space, [os.path.join(bound, "T")])
    volume_trash = os.path.join(bound, ".Trash-%d" % UID)
    top, orphans = top_entries_in(volume_trash)
    verdicts.check("through a bind mount: the entries go to that mount's "
                   "trash, each recorded from its top folder",
                   code == 0 and err.count("\n") == 2 and
                   os.listdir(os.path.join(bound, "T")) == [] and
                   top == ["T/S", "T/a"] and not orphans, err)
    # A bind mount of a tmpfs folder: GLib hides its trash twice over.
    verdicts.check("through a bind mount: the last line says where the "
                   "entries went, that file managers do not show it and "
                   "that it is cleared with the mount",
                   err.endswith("binit: 2 entries went to the trash '%s' of the "
                                "tmpfs mount '%s': file managers and 'gio "
                                "trash --list' do not show it (trash-list "
                                "and trash-restore do), and it is cleared "
                                "with the mount, when '%s' is unmounted or "
                                "the machine restarts\n"
                                % (volume_trash, bound, bound)), err)
    unmount(bound)
    unmount(volume)
    space.close()


def case_volume_trash_file_managers_show():
    """A disk image mounted by loop: GLib shows its trash, so nothing is
    said of it; -v names each entry and the trash it went to, escaped."""
    space = Workspace()
    image, volume = space.path("disk.img"), space.path("E")
    os.makedirs(volume)
    made = subprocess.run(["mkfs.ext2", "-q", "-F", image, "4M"],
                          stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0
    if not made or subprocess.run(["mount", "-o", "loop", image, volume],
                                  stderr=subprocess.DEVNULL).returncode:
        print("skipped: a volume trash file managers show (no loop mount)")
        space.close()
        return
    # U+202E would turn the rest of the line around.
    write(os.path.join(volume, "T", "ab\u202ec"), "a")
    write(os.path.join(volume, "T", "S", "b"), "b")
    code, out, err = run(space, ["-v", os.path.join(volume, "T")])
    trash = os.path.join(volume, ".Trash-%d" % UID)
    lines = sorted(out.decode().splitlines())
    verdicts.check("a trash file managers show: nothing said of it, and -v "
                   "names each entry with its trash, escaped",
                   code == 0 and err.count("\n") == 1 and
                   "went to the trash" not in err and
                   lines == ["'%s/T/S' moved to the trash '%s'" % (volume, trash),
                             "'%s/T/ab\\u202ec' moved to the trash '%s'"
                             % (volume, trash)], (out, err))
    unmount(volume)
    space.close()


def case_home_trash_on_its_own_mount():
    space = Workspace()
    volume = space.path("V")
    if not mount("tmpfs", volume):
        print("skipped: a home trash on its own mount")
        space.close()
        return
    home = os.path.join(volume, "home")
    data = os.path.join(home, ".local", "share")
    trash = os.path.join(data, "Trash")
    space.env.update(HOME=home, XDG_DATA_HOME=data)
    mount("tmpfs", trash)
    write(os.path.join(trash, "files", "old"), "old")
    write(os.path.join(trash, "info", "old.trashinfo"),
          "[Trash Info]\nPath=/old\nDeletionDate=2026-01-01T00:00:00\n")
    write(os.path.join(home, "doc", "a"))
    write(os.path.join(data, "app", "b"))
    code, _, err = run(space, [home])
    top, orphans = top_entries_in(os.path.join(volume, ".Trash-%d" % UID))
    verdicts.check("home trash on its own mount: it stays with what it held, "
                   "the rest goes to the volume's trash",
                   code == 1 and sorted(os.listdir(trash)) ==
                   ["files", "info"] and
                   os.listdir(os.path.join(trash, "files")) == ["old"] and
                   top == ["home/.local/share/app", "home/doc"] and
                   not orphans, err)
    verdicts.check("home trash on its own mount: one line for it",
                   err.count(trash) == 1, err)
    verdicts.check("home trash on its own mount: no mount below a trash used",
                   no_mount_below([os.path.join(volume, ".Trash-%d" % UID)]))
    unmount(trash)
    unmount(volume)
    space.close()


def case_both_volume_trashes():
    space = Workspace()
    volume = space.path("V")
    if not mount("tmpfs", volume):
        print("skipped: both volume trashes of one user")
        space.close()
        return
    shared = os.path.join(volume, ".Trash")
    own_shared = os.path.join(shared, str(UID))
    own = os.path.join(volume, ".Trash-%d" % UID)
    for trash, name in ((own_shared, "one"), (own, "other")):
        write(os.path.join(trash, "files", name), name)
        write(os.path.join(trash, "info", name + ".trashinfo"),
              "[Trash Info]\nPath=%s\nDeletionDate=2026-01-01T00:00:00\n"
              % name)
    os.chmod(shared, 0o1777)
    write(os.path.join(volume, "dir", "x"))
    before = entries(shared) + entries(own)
    code, _, err = run(space, [volume])
    top, orphans = top_entries_in(own_shared)
    verdicts.check("both volume trashes: neither is taken apart, the "
                   "entries go to .Trash/UID, exit 0",
                   code == 0 and top == ["dir", "one"] and not orphans and
                   entries(own) == [p for p in before if p.startswith(own)],
                   err)
    lines = without_notice(err).splitlines(True)
    verdicts.check("both volume trashes: one line each, then the question",
                   sorted(lines[:2]) == sorted(
                       "binit: '%s' stays: it is a trash folder\n" % t
                       for t in (shared, own)) and
                   lines[2:] == [question(volume, "1 entry of",
                                          "1 folder")], err)
    unmount(volume)
    space.close()


def case_home_with_a_deep_tree_in_its_trash():
    space = Workspace()
    deep = os.path.join(space.trash, "files", "deep")
    os.makedirs(deep)
    fd = os.open(deep, os.O_RDONLY)
    for _ in range(1500):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)
    write(os.path.join(space.trash, "info", "deep.trashinfo"),
          "[Trash Info]\nPath=/deep\nDeletionDate=2026-01-01T00:00:00\n")
    write(os.path.join(space.home, "notes", "todo"), "todo")
    write(os.path.join(space.data, "app", "state"))
    code, _, err = run(space, [space.home])
    # notes and .local/share/app are asked about; not the trash, nor the
    # folders holding it.
    verdicts.check("binit $HOME: the trash is neither walked nor counted",
                   err.endswith(question(space.home, "2 entries of",
                                         "2 folders")), err)
    top, orphans = top_entries_in(space.trash)
    verdicts.check("binit $HOME: everything but the trash goes, the trash "
                   "keeps what it held, exit 0",
                   code == 0 and os.path.isdir(os.path.join(deep, "d", "d")) and
                   sorted(os.listdir(space.home)) == [".local"] and
                   os.path.join(space.home, "notes") in top and
                   os.path.join(space.data, "app") in top and
                   not orphans, err)
    verdicts.check("binit $HOME: one line for the trash",
                   err.count("stays: it is a trash folder") == 1, err)
    space.close()


def case_deep_tree_under_the_file_limit():
    space = Workspace()
    T = space.path("T")
    os.makedirs(T)
    fd = os.open(T, os.O_RDONLY)
    first = True
    for _ in range(1900):
        os.mkdir("a" if first else "d", dir_fd=fd)
        inner = os.open("a" if first else "d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd, first = inner, False
    os.close(os.open("f", os.O_WRONLY | os.O_CREAT, dir_fd=fd))
    os.close(fd)
    code, _, err = run(space, [T], limit_files=1024)
    top, orphans = top_entries_in(space.trash)
    verdicts.check("1,900 folders deep, 1,024 files open at most: emptied "
                   "whole, one entry", code == 0 and os.listdir(T) == [] and
                   top == [os.path.join(T, "a")] and not orphans, err)
    verdicts.check("1,900 folders deep: asked about its one entry",
                   err == question(T, "the only entry of", "1 folder"), err)
    space.close()


def case_deep_mount_under_a_small_file_limit():
    """300 folders deep with a mount at the bottom: every level is opened
    on the way down to it, under a soft limit of 256 (raised by binit) and
    a hard one of 128 (worked within)."""
    for soft, hard in ((256, None), (128, 128)):
        space = Workspace()
        T = space.path("T")
        deep = T
        for _ in range(300):
            deep = os.path.join(deep, "d")
            write(os.path.join(deep, "f"))
        M = os.path.join(deep, "m")
        if not mount("tmpfs", M):
            space.close()
            return
        write(os.path.join(M, "kept"), "kept")

        def limits():
            resource.setrlimit(resource.RLIMIT_NOFILE, (
                soft, hard or resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
        within(space, [T])
        done = subprocess.run([BINIT, T], input=b"y\n", env=space.env,
                              capture_output=True, preexec_fn=limits,
                              timeout=600)
        err = done.stderr.decode(errors="replace")
        left = [p for p in entries(T) if os.path.basename(p) == "f"]
        label = "soft limit %d" % soft if not hard else "hard limit %d" % hard
        verdicts.check("300 folders deep with a mount, %s: every file goes, "
                       "the mount stays" % label,
                       not left and os.path.exists(os.path.join(M, "kept"))
                       and "Too many open files" not in err, err[-2000:])
        unmount(M)
        space.close()


UNSHARE = shutil.which("unshare")
MOUNT = shutil.which("mount")
UMOUNT = shutil.which("umount")


def private_mounts_allowed():
    """1 when a private mount namespace can be made and mounted in: found
    out before binit runs."""
    if not (UNSHARE and MOUNT and UMOUNT):
        return 0
    space = Workspace()
    os.makedirs(space.path("probe"))
    done = subprocess.run(
        [UNSHARE, "--mount", "/bin/sh", "-c",
         '"$0" --make-rprivate / && "$0" -t tmpfs binit-test "$1" && '
         '"$0" --bind "$1" /proc/$$/mountinfo 2>/dev/null; "$2" -l /proc',
         MOUNT, space.path("probe"), UMOUNT], capture_output=True)
    space.close()
    return done.returncode == 0


def case_mount_table_unreadable():
    """Where the mount table cannot be read, a folder and a file each
    bind-mounted two levels down both stay: every folder of an entry is
    looked at before it moves. Staged in a private mount namespace, with
    an empty file bound over binit's /proc/PID/mountinfo, or /proc
    unmounted."""
    if not private_mounts_allowed():
        print("skipped: the mount table unreadable (no private mount "
              "namespace here)")
        return
    for label, hide in (
            ("mountinfo empty", '"$MOUNT" --bind "$EMPTY" /proc/$$/mountinfo'),
            ("/proc unmounted", '"$UMOUNT" -l /proc')):
        space = Workspace()
        T = space.path("T")
        for name in ("a", "z", os.path.join("S", "x"),
                     os.path.join("S", "deep", "y"),
                     os.path.join("S", "deep2", "file")):
            write(os.path.join(T, name), name)
        os.makedirs(os.path.join(T, "S", "deep", "M"))
        write(space.path("source", "kept"), "kept")
        write(space.path("one-file"), "bound")
        write(space.path("empty"))
        script = ('"$MOUNT" --make-rprivate / && '
                  '"$MOUNT" --bind "$SOURCE" "$T/S/deep/M" && '
                  '"$MOUNT" --bind "$FILE" "$T/S/deep2/file" && '
                  + hide + ' && exec "$@"')
        env = dict(space.env, MOUNT=MOUNT, UMOUNT=UMOUNT, T=T,
                   SOURCE=space.path("source"), FILE=space.path("one-file"),
                   EMPTY=space.path("empty"))
        within(space, [T])
        done = subprocess.run([UNSHARE, "--mount", "/bin/sh", "-c", script,
                               "sh", BINIT, "-y", T], env=env,
                              capture_output=True, timeout=600)
        # A sanitizer's runtime, without /proc, says so in lines of its own.
        err = "".join(line for line in
                      done.stderr.decode(errors="replace").splitlines(True)
                      if not line.startswith("=="))
        top, orphans = top_entries_in(space.trash)
        verdicts.check("mount table unreadable (%s): the bound folder and "
                       "file stay, everything else goes" % label,
                       done.returncode == 1 and
                       entries(T) == sorted(os.path.join(T, p) for p in (
                           "S", "S/deep", "S/deep/M", "S/deep2",
                           "S/deep2/file")) and
                       top == sorted(os.path.join(T, p) for p in (
                           "a", "z", "S/x", "S/deep/y")) and
                       not orphans and
                       open(os.path.join(T, "S", "deep2", "file")).read()
                       == os.path.join("S", "deep2", "file"), err)
        said = ["binit: '%s' stays: %s\n" % (os.path.join(T, p), why)
                for p, why in (("S", "it holds a mount point"),
                               ("S/deep", "it holds a mount point"),
                               ("S/deep/M", "it is a mount point"),
                               ("S/deep2", "it holds a mount point"),
                               ("S/deep2/file", "it is a mount point"))]
        said.append("binit: the mount table cannot be read: the sources of "
                    "bind mounts and the layers of overlays inside '%s' "
                    "cannot be recognised, and what goes is not checked for "
                    "them\n" % T)
        lines = err.splitlines(True)
        verdicts.check("mount table unreadable (%s): each said, and summed "
                       "up" % label,
                       sorted(lines[:-1]) == sorted(said) and
                       lines[-1:] == ["binit: 4 entries moved to the Trash, "
                                      "2 stay\n"], err)
        space.close()


def case_volume_top_emptied_twice():
    """A volume's top folder, its trash made inside it by the first run:
    the second run keeps that trash, said once, and both end with 0."""
    space = Workspace()
    volume = space.path("V")
    if not mount("tmpfs", volume):
        print("skipped: a volume's top folder emptied twice")
        space.close()
        return
    own = os.path.join(volume, ".Trash-%d" % UID)
    write(os.path.join(volume, "a"), "a")
    write(os.path.join(volume, "d", "b"), "b")
    code1, _, err1 = run(space, [volume])
    write(os.path.join(volume, "c"), "c")
    code2, _, err2 = run(space, [volume])
    top, orphans = top_entries_in(own)
    verdicts.check("volume's top folder emptied twice: exit 0 both times, "
                   "its trash holds all",
                   code1 == 0 and code2 == 0 and
                   os.listdir(volume) == [os.path.basename(own)] and
                   top == ["a", "c", "d"] and not orphans and
                   not os.path.exists(space.trash), err1 + err2)
    verdicts.check("volume's top folder emptied twice: the second run says "
                   "once that its trash stays",
                   without_notice(err1) == question(volume, "the 2 entries of",
                                                    "1 folder, 1 file") and
                   without_notice(err2) ==
                   "binit: '%s' stays: it is a trash folder\n" % own
                   + question(volume, "1 entry of", "1 file"),
                   err1 + err2)
    unmount(volume)
    space.close()


def case_home_trash_through_a_bind_mount():
    """The home trash seen through a bind mount, one level below the
    target (the data folder bound) and two (its parent bound): found by
    identity, it stays with what it held; the run ends with 0."""
    for levels, bound_folder in ((1, "data"), (2, "local")):
        space = Workspace()
        local = os.path.join(space.home, ".local")
        write(os.path.join(space.trash, "files", "old"), "old")
        write(os.path.join(space.trash, "info", "old.trashinfo"),
              "[Trash Info]\nPath=/old\nDeletionDate=2026-01-01T00:00:00\n")
        write(os.path.join(space.data, "app", "state"), "state")
        write(os.path.join(local, "top"), "top")
        B = space.path("B")
        if not mount("bind", B, space.data if levels == 1 else local):
            print("skipped: a home trash through a bind mount")
            space.close()
            return
        code, _, err = run(space, [B])
        seen = os.path.join(B, "Trash") if levels == 1 else os.path.join(
            B, "share", "Trash")
        if levels == 1:
            expected = ("binit: '%s' stays: it is a trash folder\n" % seen +
                        question(B, "1 entry of", "1 folder"))
            left = sorted([os.path.join(B, ".Trash-%d" % UID), seen])
        else:
            expected = ("binit: '%s' stays: it holds a trash folder\n"
                        % os.path.dirname(seen) +
                        "binit: '%s' stays: it is a trash folder\n" % seen +
                        question(B, "2 entries of", "1 folder, 1 file"))
            left = sorted([os.path.join(B, ".Trash-%d" % UID),
                           os.path.dirname(seen), seen])
        top_level = sorted(os.path.join(B, n) for n in os.listdir(B))
        if levels == 2:
            top_level = sorted(top_level + [seen])
        verdicts.check("home trash through a bind mount %d level(s) down: "
                       "it stays with what it held, the rest goes, exit 0"
                       % levels,
                       code == 0 and top_level == left and
                       os.listdir(os.path.join(space.trash, "files")) ==
                       ["old"] and
                       os.listdir(os.path.join(space.trash, "info")) ==
                       ["old.trashinfo"] and
                       not os.path.exists(os.path.join(space.data, "app")),
                       err)
        verdicts.check("home trash through a bind mount %d level(s) down: "
                       "said once, before the question" % levels,
                       without_notice(err) == expected, err)
        unmount(B)
        space.close()


def case_source_of_a_bind_mount_below():
    """The source of a bind mount that lies below the target, one level
    down and two: it stays (in the trash, the mount would show its files
    until the trash is emptied), the rest goes, and the run fails."""
    for levels in (1, 2):
        space = Workspace()
        T = space.path("T")
        source = os.path.join(T, "src") if levels == 1 else os.path.join(
            T, "d", "src")
        write(os.path.join(T, "a"), "a")
        write(os.path.join(source, "kept"), "kept")
        if levels == 2:
            write(os.path.join(T, "d", "other"), "other")
        E = space.path("E")
        if not mount("bind", E, source):
            print("skipped: the source of a bind mount below the target")
            space.close()
            return
        code, _, err = run(space, [T])
        top, orphans = top_entries_in(space.trash)
        said = "binit: '%s' stays: it is mounted at '%s' too, as a bind " \
            "mount\n" % (source, E)
        if levels == 1:
            expected = said + question(T, "1 entry of", "1 file") + \
                "binit: 1 entry moved to the Trash, 1 stays\n"
            going = [os.path.join(T, "a")]
        else:
            expected = ("binit: '%s' stays: it holds the source of a bind "
                        "mount\n" % os.path.dirname(source) + said +
                        question(T, "2 entries of", "2 files") +
                        "binit: 2 entries moved to the Trash, 1 stays\n")
            going = [os.path.join(T, "a"), os.path.join(T, "d", "other")]
        verdicts.check("source of a bind mount %d level(s) down: it stays, "
                       "the rest goes, exit 1" % levels,
                       code == 1 and top == going and not orphans and
                       os.listdir(source) == ["kept"] and
                       os.listdir(E) == ["kept"], err)
        verdicts.check("source of a bind mount %d level(s) down: what is "
                       "said" % levels, err == expected, err)
        unmount(E)
        space.close()


def case_statx_refused():
    """statx refused by a seccomp filter (EPERM) or missing (ENOSYS): fstat
    and the mount table serve. A plain tree goes whole; with a tmpfs two
    levels down, it and the folders holding it stay, the rest goes. glibc
    answers an ENOSYS statx itself, from fstatat, with no mount ID in it:
    that row runs binit as an old kernel with this glibc does."""
    if not REFUSE_STATX or not os.path.exists(REFUSE_STATX):
        print("skipped: statx refused (the refuse_statx target is not "
              "built)")
        return
    if subprocess.run([REFUSE_STATX, "EPERM", "/bin/true"]).returncode != 0:
        print("skipped: statx refused (no seccomp filter here)")
        return
    for error in ("EPERM", "ENOSYS"):
        space = Workspace()
        T = space.path("T")
        write(os.path.join(T, "a"), "a")
        write(os.path.join(T, "S", "x"), "x")
        os.symlink("S", os.path.join(T, "l"))
        code, _, err = run(space, ["-y", T], prefix=(REFUSE_STATX, error))
        top, orphans = top_entries_in(space.trash)
        verdicts.check("statx %s: a plain tree goes whole, exit 0" % error,
                       code == 0 and err == "" and os.listdir(T) == [] and
                       top == sorted(os.path.join(T, n)
                                     for n in ("a", "S", "l")) and
                       not orphans, err)
        space.close()
        if not MOUNTING:
            continue
        space = Workspace()
        T = space.path("T")
        write(os.path.join(T, "a"), "a")
        write(os.path.join(T, "S", "x"), "x")
        M = os.path.join(T, "S", "deep", "M")
        mount("tmpfs", M)
        write(os.path.join(M, "kept"), "kept")
        code, _, err = run(space, ["-y", T], prefix=(REFUSE_STATX, error))
        top, orphans = top_entries_in(space.trash)
        said = ["binit: '%s' stays: %s\n" % (os.path.join(T, p), why)
                for p, why in (("S", "it holds a mount point"),
                               ("S/deep", "it holds a mount point"),
                               ("S/deep/M", "it is a mount point"))]
        lines = err.splitlines(True)
        verdicts.check("statx %s: a mount two levels down stays, the rest "
                       "goes, each said" % error,
                       code == 1 and sorted(lines[:-1]) == sorted(said) and
                       lines[-1:] == ["binit: 2 entries moved to the Trash, "
                                      "1 stays\n"] and
                       top == sorted([os.path.join(T, "a"),
                                      os.path.join(T, "S", "x")]) and
                       os.listdir(M) == ["kept"] and not orphans and
                       no_mount_below([space.trash]), err)
        unmount(M)
        space.close()


def case_target_switched_at_the_question():
    space = Workspace()
    T = space.path("current")
    write(os.path.join(T, "release-1"), "1")
    write(space.path("other", "release-2"), "2")
    process = started(space, [T])
    asked = b""
    while not asked.endswith(b"[y/N] "):
        byte = process.stderr.read(1)
        if not byte:
            break
        asked += byte
    os.rename(T, space.path("previous"))
    os.symlink(space.path("other"), T)
    process.stdin.write(b"y\n")
    process.stdin.close()
    err = process.stderr.read().decode(errors="replace")
    process.wait()
    verdicts.check("target switched for a link at the question: nothing "
                   "moves, and binit says so",
                   process.returncode == 1 and
                   os.listdir(space.path("other")) == ["release-2"] and
                   os.listdir(space.path("previous")) == ["release-1"] and
                   err == "\nbinit: cannot empty '%s': it is no longer the "
                   "folder that was listed\n" % T and
                   not os.path.exists(space.trash), err)
    space.close()


def case_sigint_at_random_moments():
    space = Workspace()
    T = space.path("T")
    template = space.path("template")
    os.makedirs(template)
    for i in range(3000):
        write(os.path.join(template, "f%04d" % i), os.path.join(T, "f%04d"
                                                               % i))
    rng = random.Random(7)
    subprocess.run(["cp", "-a", template, T], check=True)
    began = time.perf_counter()
    run(space, [T])
    duration = time.perf_counter() - began
    empty_infos, unaccounted, summaries, stopped = 0, 0, 0, 0
    for attempt in range(12):
        subprocess.run(["rm", "-rf", T, space.trash], check=True)
        subprocess.run(["cp", "-a", template, T], check=True)
        originals = entries(T)
        process = started(space, [T])
        asked = b""
        while not asked.endswith(b"[y/N] "):
            byte = process.stderr.read(1)
            if not byte:
                break
            asked += byte
        process.stdin.write(b"y\n")
        process.stdin.close()
        time.sleep(rng.uniform(0, duration))
        process.send_signal(signal.SIGINT)
        err = process.stderr.read().decode(errors="replace")
        process.wait()
        info = os.path.join(space.trash, "info")
        if os.path.isdir(info):
            empty_infos += sum(1 for n in os.listdir(info)
                               if os.path.getsize(os.path.join(info, n)) == 0)
        places, orphans, unrecorded = account(originals, space.trash)
        unaccounted += (sum(1 for where in places.values() if len(where) != 1)
                        + len(orphans) + len(unrecorded))
        if "binit: stopped by SIGINT\n" in err:
            stopped += 1
            summaries += bool(re.search(
                r"^binit: [\d,]+ entr(y|ies) moved to the Trash, [\d,]+ "
                r"stays?(; [\d,]+ entr(y|ies) not taken: the run was "
                r"stopped)?$", err, re.M))
    verdicts.check("12 SIGINTs: no empty info file, no info file for an "
                   "entry in place, every entry once",
                   empty_infos == 0 and unaccounted == 0,
                   "%d empty, %d unaccounted" % (empty_infos, unaccounted))
    verdicts.check("SIGINT during the request: it stops with its summary",
                   stopped > 0 and summaries == stopped,
                   "%d stopped, %d summaries" % (stopped, summaries))
    print("SIGINT: %d of 12 landed inside the request" % stopped)
    space.close()


def case_closed_standard_error():
    space = Workspace()
    T = space.path("T")
    for i in range(200):
        write(os.path.join(T, "d%03d" % i, "f"))
    read_end, write_end = os.pipe()
    os.close(read_end)
    code, _, _ = run(space, [T], stderr=write_end)
    os.close(write_end)
    verdicts.check("standard error closed: the request runs to its end",
                   code == 0 and os.listdir(T) == [], "exit %d" % code)
    space.close()


def snapshot(top):
    """Every entry below top with its type, mode and content."""
    found = {}
    for path in entries(top):
        about = os.lstat(path)
        content = None
        if stat.S_ISREG(about.st_mode):
            with open(path, "rb") as file:
                content = file.read()
        found[os.path.relpath(path, top)] = (stat.S_IFMT(about.st_mode),
                                            stat.S_IMODE(about.st_mode),
                                            content)
    return found


def case_restore_in_both_orders():
    for order in (["a", "sub"], ["sub", "a"]):
        space = Workspace()
        d1 = space.path("d1")
        write(os.path.join(d1, "a"), "a\n")
        write(os.path.join(d1, "sub", "b"), "b\n")
        os.chmod(os.path.join(d1, "sub", "b"), 0o640)
        os.chmod(os.path.join(d1, "sub"), 0o750)
        before = snapshot(d1)
        code, _, err = run(space, [d1])
        restored = True
        for name in order:
            done = subprocess.run(["trash-restore", os.path.join(d1, name)],
                                  input=b"0\n", cwd=d1, env=space.tools,
                                  capture_output=True)
            restored = restored and done.returncode == 0
        verdicts.check("trash-restore %s then %s: the tree comes back byte "
                       "for byte, with its modes" % tuple(order),
                       code == 0 and restored and snapshot(d1) == before,
                       err)
        space.close()


# Each case with whether it needs mounting. Whatever a case mounts is
# unmounted once it ends, even when it raised, before its folders go.
CASES = [
    (case_mount_inside_a_subfolder, True),
    (case_bind_mount_of_the_home_file_system, True),
    (case_volume_trash_file_managers_show, True),
    (case_home_trash_on_its_own_mount, True),
    (case_both_volume_trashes, True),
    (case_home_with_a_deep_tree_in_its_trash, False),
    (case_deep_tree_under_the_file_limit, False),
    (case_deep_mount_under_a_small_file_limit, True),
    (case_target_switched_at_the_question, False),
    (case_mount_table_unreadable, True),
    (case_statx_refused, False),
    (case_volume_top_emptied_twice, True),
    (case_home_trash_through_a_bind_mount, True),
    (case_source_of_a_bind_mount_below, True),
    (case_closed_standard_error, False),
    (case_restore_in_both_orders, False),
]
if SIGINTS:
    guarded(verdicts, case_sigint_at_random_moments)
else:
    for case, mounts in CASES:
        if MOUNTING or not mounts:
            guarded(verdicts, case)
verdicts.finish()
