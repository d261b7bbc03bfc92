#!/usr/bin/env python3
"""Hostile targets and trees for the native binit, each with the outcome it
must have. Run by root, binit itself runs as an unprivileged user (nobody),
since root may list and move anything.
Usage: hostile.py BINIT [--many]: without --many every case but the
100,000 entries; with it, only that one (a slow case, run on its own)."""
import atexit
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trash_check import (Verdicts, Workspace, account, entries, guarded,
                         operands_outside)

BINIT = os.path.abspath(sys.argv[1])
MANY = "--many" in sys.argv
NOBODY = 65534
AS_ROOT = os.geteuid() == 0
PATH_MAX = 4096
# binit's PATH holds no program, so setpriv is named by its full path.
SETPRIV = shutil.which("setpriv")
TIMEOUT = shutil.which("timeout")
SH, ENV = shutil.which("sh"), shutil.which("env")
# Runs a command in a mount namespace whose / is a tmpfs of its own.
FENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fence.sh")
verdicts = Verdicts()
# The unprivileged user runs a copy, since the build folder may lie where
# that user cannot reach.
PROGRAM_FOLDER = tempfile.mkdtemp(prefix="binit-program-")
atexit.register(shutil.rmtree, PROGRAM_FOLDER, True)
os.chmod(PROGRAM_FOLDER, 0o755)
PROGRAM = os.path.join(PROGRAM_FOLDER, "binit")
shutil.copy2(BINIT, PROGRAM)


def run(space, arguments, cwd=None, answer=b"y\n", fence=None):
    """Runs binit as the unprivileged user; returns (exit code, stdout,
    stderr). The user runs a copy of binit in the workspace, since the build
    folder may lie where that user cannot reach. With `fence`, the path of
    a file outside the workspace, binit runs in a private root (fence.sh)
    whose changes that file records. Raises RuntimeError, running nothing,
    when an unfenced run would name a folder outside the workspace."""
    outside = operands_outside(arguments, space.root, cwd)
    if outside and not fence:
        raise RuntimeError("binit not run: %r lies outside %s"
                           % (outside, space.root))
    if AS_ROOT:
        subprocess.run(["chown", "-R", "%d:%d" % (NOBODY, NOBODY),
                        space.root], check=True)
    prefix = ([SETPRIV, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
               "--clear-groups", "--"] if AS_ROOT else [])
    env = space.env
    if fence:
        # The fence runs with this script's PATH, binit with its own.
        prefix = [SH, FENCE, "--write", space.root, "--read",
                  PROGRAM_FOLDER, "--cd", cwd or space.root,
                  "--root-changes", fence, "--",
                  ENV, "PATH=" + space.env["PATH"]] + prefix + [
                      TIMEOUT, "-k", "5", "600"]
        env = dict(space.env, PATH=os.environ["PATH"])
    done = subprocess.run(prefix + [PROGRAM] + arguments, cwd=cwd or space.root,
                          input=answer, capture_output=True, env=env,
                          timeout=600)
    return done.returncode, done.stdout, done.stderr


def originals_in_trash(space, originals):
    places, orphans, unrecorded = account(originals, space.trash)
    return (all(len(where) == 1 and where[0] != path
                for path, where in places.items())
            and not orphans and not unrecorded)


def question(folder, what, parts):
    return ("binit: move %s '%s' (%s) to the Trash? [y/N] \n"
            % (what, folder, parts)).encode()


def small_tree(top):
    os.makedirs(os.path.join(top, "sub"), exist_ok=True)
    for name in ("a", os.path.join("sub", "b")):
        with open(os.path.join(top, name), "w") as out:
            out.write(name)
    return entries(top)


def case_targets():
    """Targets that name nothing to empty: nothing happens, exit code 1,
    and one line names the target. The spellings of the root run in a
    private root of their own (fence.sh), a tmpfs whose entries are all
    that a broken refusal could move: nothing of the machine, nor of other
    runs in its /tmp, is within their reach."""
    space = Workspace()
    tree = space.path("T")
    small_tree(tree)
    # The fence's record of its root lies beside the workspace, whose
    # entries must not change.
    records = tempfile.mkdtemp(prefix="binit-fence-record-")
    try:
        fenced_targets(space, records)
    finally:
        shutil.rmtree(records)
        space.close()


def fenced_targets(space, records):
    """case_targets in the workspace `space`, holding the folder T, with
    the fence's records in the folder `records`."""
    before = entries(space.root)
    fenced = AS_ROOT and subprocess.run(["sh", FENCE, "--probe"]).returncode \
        == 0
    if not fenced:
        print("skipped: targets '/', '//', '/.', '/..' (no private mount "
              "namespace here: %s)" % ("not root" if not AS_ROOT else
                                       "fence.sh --probe failed"))
    for target in ["", "/", "//", "/.", "/..", space.path("T*"),
                   space.path("missing"), space.path("T", "a")]:
        root = target.startswith("/") and not target.startswith(space.root)
        if root and not fenced:
            continue
        record = os.path.join(records, "root-changes")
        if os.path.exists(record):
            os.remove(record)
        code, out, err = run(space, [target], fence=record if root else None)
        verdicts.check("target %r: exit code 1, the target named%s"
                       % (target, ", in a private root" if root else ""),
                       code == 1 and not out and err.startswith(
                           b"binit: cannot empty '%s': " % target.encode())
                       and err.count(b"\n") == 1, err)
        if root:
            with open(record) as changes:
                changed = changes.read()
            verdicts.check("target %r: the private root unchanged" % target,
                           changed == "", changed[-2000:])
    verdicts.check("those targets changed nothing",
                   entries(space.root) == before)


def case_spellings():
    """Spellings of a folder that empty it, and only it. Each entry is
    recorded at the folder's full path, links resolved, and the question
    names the folder so."""
    for name, target, cwd in [
            ("a trailing slash", "T/", None),
            ("'.' from inside it", ".", "T"),
            ("'..' from a subfolder", "..", os.path.join("T", "sub")),
            ("a path through a link", os.path.join("via", "T"), None),
            ("a link to the folder", "link", None)]:
        space = Workspace()
        tree = space.path("T")
        originals = small_tree(tree)
        os.symlink(space.root, space.path("via"))
        os.symlink(tree, space.path("link"))
        code, out, err = run(space, [target],
                             cwd=space.path(cwd) if cwd else None)
        verdicts.check("%s: the folder's entries go to the trash, recorded "
                       "at its full path" % name,
                       code == 0 and originals_in_trash(space, originals) and
                       err == question(tree, "the 2 entries of",
                                       "1 folder, 1 file"), err)
        verdicts.check("%s: the folder stays, and the links" % name,
                       os.path.isdir(tree) and os.listdir(tree) == [] and
                       os.path.islink(space.path("via")) and
                       os.path.islink(space.path("link")))
        space.close()


def case_length():
    """A target of exactly PATH_MAX - 1 bytes is emptied, its entry
    recorded at a path longer than PATH_MAX; one of PATH_MAX bytes cannot
    be opened."""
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
    code, out, err = run(space, [path + "x"])
    verdicts.check("target of %d bytes: exit code 1, nothing moved, said"
                   % (len(path) + 1), code == 1 and not out and
                   err == b"binit: cannot empty '%sx': File name too long\n"
                   % path.encode() and len(entries(base)) == before, err)
    code, out, err = run(space, [path])
    verdicts.check("target of %d bytes: emptied, its file recorded at its "
                   "path" % len(path),
                   code == 0 and not out and
                   err == question(path, "the only entry of", "1 file") and
                   originals_in_trash(space, [path + "/f"]), err)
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


def mounting_allowed():
    """1 when a tmpfs can be mounted here: found out before binit runs."""
    if not AS_ROOT:
        return 0
    probe = tempfile.mkdtemp(prefix="binit-probe-")
    ok = subprocess.run(["mount", "-t", "tmpfs", "binit-test", probe],
                        stderr=subprocess.DEVNULL).returncode == 0
    if ok:
        subprocess.run(["umount", "-l", probe])
    os.rmdir(probe)
    return ok


def case_unlistable():
    """A folder the user may not list, among ordinary entries (a file
    before it in the listing and after it, a folder of files): a folder
    that goes whole is not looked into, so only a mode that keeps its own
    rename keeps it, and every other entry goes. Rows: mode, whether a
    mount point lies inside it, whether it goes, and the lines said."""
    rows = [
        ("-wx, so writable and not readable", 0o300, False, True, []),
        ("no mode at all, so read-only", 0, False, False,
         ["binit: '%(locked)s' stays: it cannot be written to, so nothing "
          "in it can leave it\n"]),
        ("-wx, holding a mount point", 0o300, True, False,
         ["binit: '%(locked)s' stays: cannot open it: Permission denied: "
          "nothing in it moves\n"]),
    ]
    can_mount = mounting_allowed()
    for label, mode, with_mount, goes, said in rows:
        if with_mount and not can_mount:
            print("skipped: unlistable folder %s (mounting is not allowed "
                  "here)" % label)
            continue
        space = Workspace()
        tree = space.path("T")
        locked = os.path.join(tree, "locked")
        for name in ("0-first", os.path.join("locked", "inside"),
                     os.path.join("sub", "b"), "z-last"):
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(name)
        mount = os.path.join(locked, "M")
        if with_mount:
            os.makedirs(mount)
            subprocess.run(["mount", "-t", "tmpfs", "binit-test", mount],
                           check=True)
            with open(os.path.join(mount, "kept"), "w") as out:
                out.write("kept")
        others = [p for p in entries(tree) if not p.startswith(locked)]
        if AS_ROOT:
            subprocess.run(["chown", "-R", "%d:%d" % (NOBODY, NOBODY),
                            space.root], check=True)
        os.chmod(locked, mode)
        code, out, err = run(space, [tree])
        if os.path.lexists(locked):
            os.chmod(locked, 0o700)
        in_trash = originals_in_trash(
            space, others + ([locked, os.path.join(locked, "inside")]
                             if goes else []))
        stays = sorted([locked, os.path.join(locked, "inside")] +
                       ([mount, os.path.join(mount, "kept")]
                        if with_mount else []))
        lines = "".join(said) % {"locked": locked}
        summary = ("" if goes else
                   "binit: 3 entries moved to the Trash, 1 stays\n")
        if with_mount or not goes:
            # Known before the question, said before it; not counted in it.
            expected = lines.encode() + question(
                tree, "3 entries of", "1 folder, 2 files") + \
                summary.encode()
        else:
            expected = question(tree, "the 4 entries of",
                                "2 folders, 2 files") + (lines +
                                                         summary).encode()
        verdicts.check("unlistable folder, %s: every other entry goes" % label,
                       in_trash and code == (0 if goes else 1) and
                       entries(tree) == ([] if goes else stays), err)
        verdicts.check("unlistable folder, %s: what is said" % label,
                       err == expected and not out, err)
        if with_mount:
            subprocess.run(["umount", "-l", mount])
        space.close()


def case_module_cache():
    """A Go module cache: every folder of a module 0555, its files 0444. A
    module's folder cannot be renamed, and nothing in it can leave it: it
    stays, said in one line, while a writable neighbour goes."""
    space = Workspace()
    tree = space.path("mod")
    module = os.path.join(tree, "example.com", "x@v1.2.3")
    for name in ("go.mod", "a.go", os.path.join("sub", "b.go"),
                 os.path.join("sub", "deeper", "c.go")):
        path = os.path.join(module, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(name)
    os.makedirs(os.path.join(tree, "cache", "download"))
    with open(os.path.join(tree, "cache", "download", "lock"), "w") as out:
        out.write("lock")
    held = entries(os.path.join(tree, "example.com"))
    neighbour = entries(os.path.join(tree, "cache"))
    kept = os.path.join(tree, "example.com")
    if AS_ROOT:
        subprocess.run(["chown", "-R", "%d:%d" % (NOBODY, NOBODY),
                        space.root], check=True)
    for folder, _, files in os.walk(kept):
        for name in files:
            os.chmod(os.path.join(folder, name), 0o444)
    for folder in [kept] + [p for p in held if os.path.isdir(p)]:
        os.chmod(folder, 0o555)
    code, out, err = run(space, [tree])
    verdicts.check("module cache, every folder 0555: it stays whole, the "
                   "rest goes", code == 1 and not out and
                   entries(kept) == held and
                   originals_in_trash(space, neighbour) and
                   os.listdir(tree) == ["example.com"], err)
    verdicts.check("module cache: one line for it, and the summary",
                   err == ("binit: '%s' stays: it cannot be written to, so "
                           "nothing in it can leave it\n" % kept).encode() +
                   question(tree, "1 entry of", "1 folder") +
                   b"binit: 1 entry moved to the Trash, 1 stays\n", err)
    for folder in [kept] + [p for p in held if os.path.isdir(p)]:
        os.chmod(folder, 0o755)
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
    guarded(verdicts, case_many)
else:
    for case in (case_targets, case_spellings, case_length, case_links,
                 case_special_files, case_names, case_unlistable,
                 case_module_cache):
        guarded(verdicts, case)
verdicts.finish()
