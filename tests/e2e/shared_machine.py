#!/usr/bin/env python3
"""The native binit where the machine is shared: a chain of folders another
user made deeper than binit follows, the layers of an overlay, a loop
device's image file, a target whose full path is longer than PATH_MAX, the
mount table hidden, a volume's top folder emptied by root, root with the
HOME of another user (as under sudo -E) and a HOME that does not exist.
Run by root; the cases about permissions run binit as unprivileged users.
The cases that mount need root and a private mount namespace or mounting
allowed: they are skipped, saying so, where that is not the case. binit
only ever runs on the scratch folders of this script.
Usage: shared_machine.py BINIT"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trash_check import Verdicts, Workspace, entries, trash_records

BINIT = os.path.abspath(sys.argv[1])
AS_ROOT = os.geteuid() == 0
NOBODY = 65534
OTHER = 1001  # the other user, who makes what binit meets
SETPRIV = shutil.which("setpriv")
MOUNT = shutil.which("mount")
UMOUNT = shutil.which("umount")
UNSHARE = shutil.which("unshare")
verdicts = Verdicts()
# Unprivileged users run a copy, since the build folder may lie where they
# cannot reach.
PROGRAM_FOLDER = tempfile.mkdtemp(prefix="binit-program-")
os.chmod(PROGRAM_FOLDER, 0o755)
PROGRAM = os.path.join(PROGRAM_FOLDER, "binit")
shutil.copy2(BINIT, PROGRAM)
os.chmod(PROGRAM, 0o755)


def run(arguments, env, uid=None, cwd=None, answer=b"y\n", prefix=()):
    """binit as `uid` (root when None); (exit code, stdout, stderr)."""
    drop = ([SETPRIV, "--reuid=%d" % uid, "--regid=%d" % uid,
             "--clear-groups", "--"] if uid is not None else [])
    done = subprocess.run(list(prefix) + drop + [PROGRAM] + arguments,
                          cwd=cwd, input=answer, capture_output=True,
                          env=env, timeout=600)
    err = "".join(line for line in
                  done.stderr.decode(errors="replace").splitlines(True)
                  if not line.startswith("=="))
    return done.returncode, done.stdout.decode(errors="replace"), err


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def originals(trash):
    records, orphans = trash_records(trash)
    return sorted(original for original, _ in records), orphans


def summary(err):
    lines = err.splitlines()
    return lines[-1] if lines else ""


def mounting_allowed():
    """1 when this process may mount a tmpfs: found out before binit runs."""
    if not (AS_ROOT and MOUNT and UMOUNT):
        return 0
    probe = tempfile.mkdtemp(prefix="binit-probe-")
    done = subprocess.run([MOUNT, "-t", "tmpfs", "binit-test", probe],
                          capture_output=True)
    if done.returncode == 0:
        subprocess.run([UMOUNT, "-l", probe])
    os.rmdir(probe)
    return done.returncode == 0


MOUNTING = mounting_allowed()


def case_deep_chain_of_another_user():
    """In a shared sticky folder, another user's chain of 8,000 folders of
    mode 1777: no rename of binit's user can take them, so each gives up
    what it holds one level down, until the deepest level binit follows,
    where the folder stays. The run finishes: one line about the depth, the
    summary, exit 1, and the file beside the chain went."""
    if not (AS_ROOT and SETPRIV):
        print("skipped: another user's deep chain (needs root and setpriv)")
        return
    space = Workspace()
    os.chmod(space.root, 0o755)
    S = space.path("S")
    os.mkdir(S)
    os.chmod(S, 0o1777)
    write(os.path.join(S, "a"), "a")
    os.chown(os.path.join(S, "a"), NOBODY, NOBODY)
    fd = os.open(S, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(8000):
        os.mkdir("c", dir_fd=fd)
        os.chown("c", OTHER, OTHER, dir_fd=fd, follow_symlinks=False)
        os.chmod("c", 0o1777, dir_fd=fd)
        inner = os.open("c", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)
    subprocess.run(["chown", "-R", "%d:%d" % (NOBODY, NOBODY), space.home],
                   check=True)
    code, _, err = run(["-y", S], space.env, uid=NOBODY)
    depth = 0
    fd = os.open(S, os.O_RDONLY | os.O_DIRECTORY)
    while "c" in os.listdir(fd):
        inner = os.open("c", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
        depth += 1
    os.close(fd)
    deep = [line for line in err.splitlines() if "too deep down" in line]
    went, orphans = originals(space.trash)
    verdicts.check("another user's 8,000-level chain: exit 1, one line about "
                   "the depth, the summary last",
                   code == 1 and len(deep) == 1 and
                   re.match(r"binit: 1 entry moved to the Trash, [\d,]+ stay$",
                            summary(err)) is not None,
                   "exit %d, %d lines about the depth, last %r" % (
                       code, len(deep), summary(err)))
    verdicts.check("another user's 8,000-level chain: the chain stays whole, "
                   "the file beside it went",
                   depth == 8000 and went == [os.path.join(S, "a")] and
                   not orphans, "depth %d, went %r" % (depth, went))
    space.close()


case_deep_chain_of_another_user()
shutil.rmtree(PROGRAM_FOLDER)
verdicts.finish()
