#!/usr/bin/env python3
"""Hostile targets and trees for the native binit, each with the outcome it
must have. Run by root, binit itself runs as an unprivileged user (nobody),
since root may list and move anything.
Usage: hostile.py BINIT [--many]: without --many every case but the
100,000 entries; with it, only that one (a slow case, run on its own)."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trash_check import Verdicts, Workspace, account, entries

BINIT = os.path.abspath(sys.argv[1])
MANY = "--many" in sys.argv
NOBODY = 65534
AS_ROOT = os.geteuid() == 0
PATH_MAX = 4096
verdicts = Verdicts()
# The unprivileged user runs a copy, since the build folder may lie where
# that user cannot reach.
PROGRAM_FOLDER = tempfile.mkdtemp(prefix="binit-program-")
os.chmod(PROGRAM_FOLDER, 0o755)
PROGRAM = os.path.join(PROGRAM_FOLDER, "binit")
shutil.copy2(BINIT, PROGRAM)


def run(space, arguments, cwd=None, answer=b"y\n"):
    """Runs binit as the unprivileged user; returns (exit code, stdout,
    stderr). The user runs a copy of binit in the workspace, since the build
    folder may lie where that user cannot reach."""
    if AS_ROOT:
        subprocess.run(["chown", "-R", "%d:%d" % (NOBODY, NOBODY),
                        space.root], check=True)
    prefix = (["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
               "--clear-groups", "--"] if AS_ROOT else [])
    done = subprocess.run(prefix + [PROGRAM] + arguments, cwd=cwd or space.root,
                          input=answer, capture_output=True, env=space.env,
                          timeout=600)
    return done.returncode, done.stdout, done.stderr


def originals_in_trash(space, originals):
    places, orphans, unrecorded = account(originals, space.trash)
    return (all(len(where) == 1 and where[0] != path
                for path, where in places.items())
            and not orphans and not unrecorded)


def small_tree(top):
    os.makedirs(os.path.join(top, "sub"), exist_ok=True)
    for name in ("a", os.path.join("sub", "b")):
        with open(os.path.join(top, name), "w") as out:
            out.write(name)
    return entries(top)


def case_targets():
    """Targets that name nothing to empty: nothing happens, exit code 1,
    and one line names the target."""
    space = Workspace()
    tree = space.path("T")
    small_tree(tree)
    before = entries(space.root)
    for target in ["", "/", "//", "/.", "/..", space.path("T*"),
                   space.path("missing"), space.path("T", "a")]:
        code, out, err = run(space, [target])
        verdicts.check("target %r: exit code 1, the target named" % target,
                       code == 1 and not out and err.startswith(
                           b"binit: cannot empty '%s': " % target.encode())
                       and err.count(b"\n") == 1, err)
    verdicts.check("those targets changed nothing",
                   entries(space.root) == before)
    space.close()


def case_spellings():
    """Spellings of a folder that empty it, and only it. Each entry is
    recorded at its path as spelt, links kept, '.' and '..' taken away."""
    for name, target, cwd, spelt in [
            ("a trailing slash", "T/", None, "T"),
            ("'.' from inside it", ".", "T", "T"),
            ("'..' from a subfolder", "..", os.path.join("T", "sub"), "T"),
            ("a path through a link", os.path.join("via", "T"), None,
             os.path.join("via", "T")),
            ("a link to the folder", "link", None, "link")]:
        space = Workspace()
        tree = space.path("T")
        originals = [space.path(spelt) + p[len(tree):]
                     for p in small_tree(tree)]
        os.symlink(space.root, space.path("via"))
        os.symlink(tree, space.path("link"))
        code, out, err = run(space, [target],
                             cwd=space.path(cwd) if cwd else None)
        verdicts.check("%s: the folder's entries go to the trash" % name,
                       code == 0 and originals_in_trash(space, originals),
                       err)
        verdicts.check("%s: the folder stays, and the links" % name,
                       os.path.isdir(tree) and os.listdir(tree) == [] and
                       os.path.islink(space.path("via")) and
                       os.path.islink(space.path("link")))
        space.close()


def case_length():
    """A target of exactly PATH_MAX - 1 bytes, and one of PATH_MAX."""
    space = Workspace()
    base = space.path("L")
    os.makedirs(base)
    # Build a folder whose path is exactly PATH_MAX - 1 bytes long, one
    # relative step at a time, since no single call takes a longer path.
    path, fd = base, os.open(base, os.O_RDONLY)
    while len(path) < PATH_MAX - 1:
        room = PATH_MAX - 1 - len(path) - 1
        # Never leave a remainder too short for a separator and a name.
        name = "d" * (room if room <= 200 else 200 if room >= 202 else 198)
        os.mkdir(name, dir_fd=fd)
        fd2 = os.open(name, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd, path = fd2, path + "/" + name
    open(os.open("f", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "w").close()
    os.close(fd)
    before = len(entries(base))
    for target in (path, path + "x"):
        code, out, err = run(space, [target])
        verdicts.check("target of %d bytes: exit code 1, nothing moved"
                       % len(target), code == 1 and not out and err and
                       len(entries(base)) == before, err)
    space.close()


def case_links():
    """Links that loop, dangle or point outside go as links; what they
    point to stays."""
    space = Workspace()
    tree = space.path("T")
    os.makedirs(os.path.join(tree, "inner"))
    os.makedirs(space.path("outside", "deep"))
    with open(space.path("outside", "deep", "keep"), "w") as out:
        out.write("keep")
    os.symlink(".", os.path.join(tree, "loop"))
    os.symlink("..", os.path.join(tree, "inner", "up"))
    os.symlink("/nonexistent/binit", os.path.join(tree, "dangling"))
    os.symlink(space.path("outside"), os.path.join(tree, "out"))
    os.symlink(space.path("outside", "deep", "keep"),
               os.path.join(tree, "out-file"))
    originals = entries(tree)
    code, out, err = run(space, [tree])
    verdicts.check("links: every link goes to the trash as a link",
                   code == 0 and originals_in_trash(space, originals), err)
    verdicts.check("links: nothing they point to is touched",
                   entries(space.path("outside")) ==
                   [space.path("outside", "deep"),
                    space.path("outside", "deep", "keep")])
    space.close()


def case_special_files():
    """FIFOs, sockets and device nodes move as entries, never opened."""
    space = Workspace()
    tree = space.path("T")
    os.makedirs(tree)
    os.mkfifo(os.path.join(tree, "fifo"))
    import socket
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(os.path.join(tree, "socket"))
    if AS_ROOT:
        os.mknod(os.path.join(tree, "null-device"), 0o666 | stat.S_IFCHR,
                 os.makedev(1, 3))
    originals = entries(tree)
    code, out, err = run(space, [tree])
    listener.close()
    verdicts.check("fifo, socket%s: moved, never opened" %
                   (", device node" if AS_ROOT else ""),
                   code == 0 and originals_in_trash(space, originals), err)
    space.close()


def case_names():
    """Names that are not UTF-8, or hold a newline, %, a backslash, a
    leading '-' or a leading dot: each recorded byte for byte."""
    space = Workspace()
    tree = space.path("T")
    os.makedirs(tree)
    names = [b"\xff\xfe", b"line\nbreak", b"100%", b"back\\slash", b"-rf",
             b"--", b".hidden", b"..dots", b"%2F", b" "]
    for name in names:
        open(os.path.join(os.fsencode(tree), name), "w").close()
    originals = entries(tree)
    code, out, err = run(space, [tree])
    verdicts.check("odd names: each in the trash at its exact path",
                   code == 0 and originals_in_trash(space, originals), err)
    space.close()


def case_unlistable():
    """A folder the user may not list stops the walk there."""
    space = Workspace()
    tree = space.path("T")
    os.makedirs(os.path.join(tree, "locked"))
    with open(os.path.join(tree, "locked", "inside"), "w") as out:
        out.write("inside")
    os.chmod(os.path.join(tree, "locked"), 0)
    code, out, err = run(space, [tree])
    os.chmod(os.path.join(tree, "locked"), 0o700)
    verdicts.check("unlistable folder: exit code 1, it and the folders "
                   "holding it stay", code == 1 and
                   os.path.exists(os.path.join(tree, "locked", "inside")))
    space.close()


def case_many():
    """100,000 entries in one folder: more than a 16-bit count holds, and
    far more than one read of a listing returns. All go, each with its
    info file. bench/run --million-folder runs the same with a million."""
    count = 100000
    space = Workspace()
    tree = space.path("T")
    os.makedirs(tree)
    fd = os.open(tree, os.O_RDONLY)
    for i in range(count):
        os.close(os.open("f%07d" % i, os.O_WRONLY | os.O_CREAT, 0o644,
                         dir_fd=fd))
    os.close(fd)
    code, out, err = run(space, [tree])
    infos = len(os.listdir(os.path.join(space.trash, "info")))
    files = len(os.listdir(os.path.join(space.trash, "files")))
    verdicts.check("%d entries in one folder: all in the trash" % count,
                   code == 0 and os.listdir(tree) == [] and
                   infos == count and files == count, err[-300:])
    space.close()


if MANY:
    case_many()
else:
    case_targets()
    case_spellings()
    case_length()
    case_links()
    case_special_files()
    case_names()
    case_unlistable()
shutil.rmtree(PROGRAM_FOLDER)
verdicts.finish()
