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


def small_target(space):
    T = space.path("T")
    write(os.path.join(T, "a"), "a")
    write(os.path.join(T, "sub", "b"), "b")
    return T, entries(T)


def without(env, *names):
    return {k: v for k, v in env.items() if k not in names}


def case_home_that_does_not_exist():
    """A HOME that is not there, as nobody's /nonexistent: binit refuses,
    naming HOME, moves nothing and makes nothing, as root and as nobody, with
    and without -n. With HOME unset, the password database's home is used,
    and refused the same when it is not there."""
    import pwd
    users = [("root", None)] + ([("nobody", NOBODY)] if SETPRIV else [])
    for who, uid in users:
        for options in (["-y"], ["-n"]):
            space = Workspace()
            os.chmod(space.root, 0o755)
            T, before = small_target(space)
            if uid is not None:
                subprocess.run(["chown", "-R", "%d:%d" % (uid, uid), T],
                               check=True)
            missing = space.path("nonexistent")
            env = dict(without(space.env, "XDG_DATA_HOME"), HOME=missing)
            code, out, err = run(options + [T], env, uid=uid)
            verdicts.check("HOME missing, as %s, %s: refused, naming HOME, "
                           "nothing made" % (who, options[0]),
                           code == 1 and not out and
                           err == "binit: cannot empty '%s': the home folder "
                           "'%s' (HOME) does not exist\n" % (T, missing) and
                           entries(T) == before and
                           not os.path.lexists(missing), err)
            space.close()
    home = pwd.getpwuid(NOBODY).pw_dir
    if not SETPRIV or os.path.lexists(home):
        print("skipped: HOME unset with no home in the password database "
              "(nobody's home %s is there, or no setpriv)" % home)
        return
    space = Workspace()
    os.chmod(space.root, 0o755)
    T, before = small_target(space)
    subprocess.run(["chown", "-R", "%d:%d" % (NOBODY, NOBODY), T], check=True)
    code, _, err = run(["-y", T], without(space.env, "XDG_DATA_HOME", "HOME"),
                       uid=NOBODY)
    verdicts.check("HOME unset, the password database's home missing: "
                   "refused, nothing made",
                   code == 1 and err == "binit: cannot empty '%s': HOME is "
                   "not set, and the home folder '%s' of the password "
                   "database does not exist\n" % (T, home) and
                   entries(T) == before and not os.path.lexists(home), err)
    space.close()


def case_root_with_another_users_home():
    """Root with the HOME (or XDG_DATA_HOME) of another user, as sudo -E
    leaves it: with no trash there yet, and with the user's own trash, binit
    moves nothing, makes nothing, and names the user and sudo -u."""
    if not AS_ROOT:
        print("skipped: root with another user's home (needs root)")
        return
    for label, make_trash, keep_data in (
            ("no trash yet", False, False),
            ("the user's trash there", True, False),
            ("the user's trash, XDG_DATA_HOME kept", True, True),
            ("a trash of root's there", "root", False)):
        space = Workspace()
        T, before = small_target(space)
        if make_trash:
            for part in ("files", "info"):
                os.makedirs(os.path.join(space.trash, part))
        subprocess.run(["chown", "-R", "%d:%d" % (OTHER, OTHER), space.home],
                       check=True)
        if make_trash == "root":
            subprocess.run(["chown", "-R", "0:0", space.trash], check=True)
        home_before = [(p, os.lstat(p).st_uid) for p in entries(space.home)]
        env = dict(space.env, HOME=space.home)
        if not keep_data:
            env = without(env, "XDG_DATA_HOME")
        code, out, err = run(["-y", T], env)
        if make_trash == "root":
            why = ("the trash folder '%s' is in '%s', which belongs to the "
                   "user '%s', not to root" % (space.trash, space.data,
                                               user_name(OTHER)))
        elif make_trash:
            why = ("the trash folder '%s' belongs to the user '%s', not to "
                   "root" % (space.trash, user_name(OTHER)))
        else:
            why = ("the trash folder '%s' would be made in '%s', which "
                   "belongs to the user '%s', not to root" % (
                       space.trash, space.home, user_name(OTHER)))
        verdicts.check("root with another user's home (%s): nothing moved, "
                       "nothing made, the user and sudo -u named" % label,
                       code == 1 and not out and
                       err == "binit: cannot empty '%s': %s: run binit as "
                       "that user ('sudo -u %s binit'), or without sudo\n" % (
                           T, why, user_name(OTHER)) and
                       entries(T) == before and
                       [(p, os.lstat(p).st_uid) for p in entries(space.home)]
                       == home_before, err)
        space.close()


def user_name(uid):
    import pwd
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def case_sudo_to_roots_trash():
    """Under sudo with root's own HOME, a folder of the user who ran sudo
    goes to root's trash: said once, before the question; a folder of root's
    own is emptied without it."""
    if not AS_ROOT:
        print("skipped: sudo and root's trash (needs root)")
        return
    for owner in (OTHER, 0):
        space = Workspace()
        T, before = small_target(space)
        subprocess.run(["chown", "-R", "%d:%d" % (owner, owner), T],
                       check=True)
        env = dict(space.env, SUDO_UID=str(OTHER), SUDO_USER="someone")
        code, _, err = run([T], env)
        went, orphans = originals(space.trash)
        note = ("binit: running as root through sudo: what goes from '%s' "
                "goes to root's trash, not to the trash of '%s', whose file "
                "manager does not show it\n" % (T, user_name(OTHER)))
        question = ("binit: move the 2 entries of '%s' (1 folder, 1 file) to "
                    "the Trash? [y/N] \n" % T)
        verdicts.check("sudo, a folder of %s: %s" % (
            "the user" if owner else "root",
            "root's trash named once before the question" if owner
            else "no word of it"),
            code == 0 and not orphans and
            went == [os.path.join(T, "a"), os.path.join(T, "sub")] and
            err == (note if owner else "") + question, err)
        space.close()


def info_paths(trash):
    """The Path= of every info file of `trash`, decoded."""
    import urllib.parse
    paths = []
    info = os.path.join(trash, "info")
    for name in sorted(os.listdir(info)) if os.path.isdir(info) else []:
        with open(os.path.join(info, name), "rb") as file:
            for line in file.read().decode("latin-1").splitlines():
                if line.startswith("Path="):
                    paths.append(os.fsdecode(
                        urllib.parse.unquote_to_bytes(line[5:])))
    return paths


def case_full_path_longer_than_path_max():
    """A folder whose full path is longer than PATH_MAX (25 levels of
    200-byte names), emptied from inside with '.': its entries go to the
    home trash recorded at their full path, never a relative one."""
    space = Workspace()
    fd = os.open(space.root, os.O_RDONLY | os.O_DIRECTORY)
    deep = space.root
    for level in range(25):
        name = ("%02d" % level) * 100
        os.mkdir(name, dir_fd=fd)
        inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
        deep += "/" + name
    for name in ("f0", "f1"):
        made = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.close(made)
    os.mkdir("d0", dir_fd=fd)
    done = subprocess.run([PROGRAM, "-y", "."], preexec_fn=lambda: os.fchdir(fd),
                          pass_fds=(fd,), capture_output=True, env=space.env,
                          timeout=600)
    left = os.listdir(fd)
    os.close(fd)
    paths = info_paths(space.trash)
    verdicts.check("a full path longer than PATH_MAX, emptied as '.': exit 0, "
                   "each entry recorded at its full path",
                   done.returncode == 0 and left == [] and len(deep) > 4096 and
                   sorted(paths) == [deep + "/" + n for n in ("d0", "f0", "f1")]
                   and sorted(os.listdir(os.path.join(space.trash, "files")))
                   == ["d0", "f0", "f1"],
                   "exit %d, left %r, paths %r, %r" % (
                       done.returncode, left, [p[-40:] for p in paths],
                       done.stderr[-300:]))
    space.close()


def loop_volume(space, image, volume, size="8M"):
    """An ext4 image at `image` mounted by loop at `volume`; 1 when it is
    mounted, else nothing is left mounted."""
    os.makedirs(volume, exist_ok=True)
    if subprocess.run(["mkfs.ext4", "-q", "-F", image, size],
                      capture_output=True).returncode != 0:
        return 0
    return subprocess.run([MOUNT, "-o", "loop", image, volume],
                          capture_output=True).returncode == 0


def unmount(folder):
    subprocess.run([UMOUNT, folder], capture_output=True)


def case_volume_top_emptied_by_root():
    """Root empties the top folder of a volume that holds another user's
    .Trash-1000, with their trashed file, and lost+found: both stay, each
    named once, the rest goes to root's trash there, and the run ends
    with 0."""
    if not MOUNTING or not shutil.which("mkfs.ext4"):
        print("skipped: a volume's top emptied by root (mounting is not "
              "allowed here)")
        return
    space = Workspace()
    M = space.path("M")
    if not loop_volume(space, space.path("disk.img"), M):
        print("skipped: a volume's top emptied by root (no loop mount)")
        space.close()
        return
    try:
        other = os.path.join(M, ".Trash-1000")
        write(os.path.join(other, "files", "kept"), "theirs")
        write(os.path.join(other, "info", "kept.trashinfo"),
              "[Trash Info]\nPath=kept\nDeletionDate=2026-01-01T00:00:00\n")
        subprocess.run(["chown", "-R", "1000:1000", other], check=True)
        os.chmod(other, 0o700)
        write(os.path.join(M, "a"), "a")
        write(os.path.join(M, "sub", "b"), "b")
        theirs = entries(other)
        code, out, err = run(["-yv", M], space.env)
        said = sorted("binit: '%s' stays: %s" % (os.path.join(M, name), why)
                      for name, why in (
                          (".Trash-1000", "it is the trash folder of a user "
                           "of its volume"),
                          ("lost+found", "it is the lost+found folder of its "
                           "volume")))
        lines = err.splitlines()
        ours = os.path.join(M, ".Trash-0")
        went, orphans = originals(ours)
        verdicts.check("a volume's top emptied by root: another user's trash "
                       "and lost+found stay, each named once, exit 0",
                       code == 0 and sorted(lines) == said and
                       sorted(os.listdir(M)) == [".Trash-0", ".Trash-1000",
                                                 "lost+found"] and
                       entries(other) == theirs and
                       os.stat(other).st_uid == 1000, (code, err))
        verdicts.check("a volume's top emptied by root: the rest in root's "
                       "trash there, recorded from the top",
                       went == ["a", "sub"] and not orphans and
                       sorted(out.splitlines()) == sorted(
                           "'%s' moved to the trash '%s'" % (
                               os.path.join(M, n), ours) for n in ("a", "sub")),
                       (went, out))
    finally:
        unmount(M)
        space.close()


def case_overlay_layers_inside():
    """An overlay whose lower, upper and work folders lie inside the target,
    mounted inside it and outside it: every layer stays, named with its
    overlay, the folder holding one stays, the rest goes, exit 1; a write to
    the mount lands in the upper layer, never in the trash. The upper layer
    itself as the target is refused."""
    if not MOUNTING:
        print("skipped: an overlay's layers (mounting is not allowed here)")
        return
    for inside in (True, False):
        space = Workspace()
        D = space.path("D")
        lower = os.path.join(D, "layers", "l")
        upper, work = os.path.join(D, "u"), os.path.join(D, "w")
        at = os.path.join(D, "m") if inside else space.path("m")
        write(os.path.join(lower, "from-lower"), "lower")
        write(os.path.join(D, "layers", "other"), "other")
        write(os.path.join(D, "plain"), "plain")
        for folder in (upper, work, at):
            os.makedirs(folder, exist_ok=True)
        if subprocess.run([MOUNT, "-t", "overlay", "binit-test", "-o",
                           "lowerdir=%s,upperdir=%s,workdir=%s" % (
                               lower, upper, work), at],
                          capture_output=True).returncode != 0:
            print("skipped: an overlay's layers (no overlay mount here)")
            space.close()
            return
        label = "mounted inside" if inside else "mounted outside"
        try:
            code, _, err = run(["-y", D], space.env)
            write(os.path.join(at, "written-later"), "new")
            went, orphans = originals(space.trash)
            why = {"layers": "it holds a layer of an overlay mount",
                   "layers/l": "it is a lower layer of the overlay mounted "
                   "at '%s'" % at,
                   "u": "it is the upper layer of the overlay mounted at "
                   "'%s'" % at,
                   "w": "it is the work folder of the overlay mounted at "
                   "'%s'" % at}
            if inside:
                why["m"] = "it is a mount point"
            said = sorted("binit: '%s' stays: %s" % (os.path.join(D, p), w)
                          for p, w in why.items())
            lines = err.splitlines()
            verdicts.check("overlay %s: each layer stays, named with its "
                           "overlay, the rest goes, exit 1" % label,
                           code == 1 and sorted(lines[:-1]) == said and
                           went == sorted([os.path.join(D, "plain"),
                                           os.path.join(D, "layers", "other")])
                           and not orphans, (code, err, went))
            verdicts.check("overlay %s: a write to the mount lands in its "
                           "upper layer, not in the trash" % label,
                           os.path.exists(os.path.join(upper, "written-later"))
                           and not [f for f, _, names in os.walk(space.trash)
                                    if "written-later" in names],
                           os.path.isdir(upper) and os.listdir(upper))
            if inside:
                write(os.path.join(upper, "kept"), "kept")
                code, _, err = run(["-y", upper], space.env)
                verdicts.check("overlay: its upper layer as the target is "
                               "refused, nothing moved",
                               code == 1 and err == "binit: cannot empty "
                               "'%s': it is the upper layer of the overlay "
                               "mounted at '%s'\n" % (upper, at) and
                               sorted(os.listdir(upper)) == ["kept",
                                                             "written-later"],
                               err)
        finally:
            unmount(at)
            space.close()


def case_loop_image_inside():
    """The image of a loop-mounted volume inside the target, at its top and
    one level down: it stays, named as a loop device's backing file, the
    folder holding it stays, the rest goes, exit 1; the volume is still
    mounted from it."""
    if not MOUNTING or not shutil.which("mkfs.ext4"):
        print("skipped: a loop image inside the target (mounting is not "
              "allowed here)")
        return
    for where in ("disk.img", os.path.join("images", "disk.img")):
        space = Workspace()
        D = space.path("D")
        image = os.path.join(D, where)
        E = space.path("E")
        os.makedirs(os.path.dirname(image), exist_ok=True)
        write(os.path.join(D, "a"), "a")
        if not loop_volume(space, image, E):
            print("skipped: a loop image inside the target (no loop mount)")
            space.close()
            return
        try:
            write(os.path.join(E, "on-the-volume"), "v")
            code, _, err = run(["-y", D], space.env)
            went, orphans = originals(space.trash)
            said = ["binit: '%s' stays: it is the backing file of a loop "
                    "device" % image]
            if where != "disk.img":
                said.insert(0, "binit: '%s' stays: it holds the backing file "
                            "of a loop device" % os.path.dirname(image))
            lines = err.splitlines()
            verdicts.check("a loop image at %s: it stays, named, the rest "
                           "goes, exit 1" % where,
                           code == 1 and lines[:-1] == said and
                           went == [os.path.join(D, "a")] and not orphans and
                           os.path.isfile(image) and
                           os.path.exists(os.path.join(E, "on-the-volume")),
                           (code, err, went))
        finally:
            unmount(E)
            space.close()


def private_mounts_allowed():
    """1 when a private mount namespace can be made, with a bind mount and
    /proc unmounted in it: found out before binit runs."""
    if not (AS_ROOT and UNSHARE and MOUNT and UMOUNT):
        return 0
    probe = tempfile.mkdtemp(prefix="binit-probe-")
    done = subprocess.run(
        [UNSHARE, "--mount", "/bin/sh", "-c",
         '"$0" --make-rprivate / && "$0" --bind "$1" "$1" && "$2" -l /proc',
         MOUNT, probe, UMOUNT], capture_output=True)
    os.rmdir(probe)
    return done.returncode == 0


def case_mount_table_hidden():
    """With /proc unmounted, a bind mount's source inside the target cannot
    be told from any folder: binit says so once, before the question and in
    -n's plan, and the run ends with 1 though everything went. Staged in a
    private mount namespace."""
    if not private_mounts_allowed():
        print("skipped: the mount table hidden (no private mount namespace "
              "here)")
        return
    for options in (["-n"], []):
        space = Workspace()
        D = space.path("D")
        write(os.path.join(D, "src", "kept"), "kept")
        write(os.path.join(D, "a"), "a")
        E = space.path("E")
        os.makedirs(E)
        script = ('"$MOUNT" --make-rprivate / && "$MOUNT" --bind "$SRC" "$E" '
                  '&& "$UMOUNT" -l /proc && exec "$@"')
        env = dict(space.env, MOUNT=MOUNT, UMOUNT=UMOUNT, SRC=os.path.join(
            D, "src"), E=E)
        code, out, err = run(options + [D], env, prefix=[
            UNSHARE, "--mount", "/bin/sh", "-c", script, "sh"])
        went, orphans = originals(space.trash)
        note = ("binit: the mount table cannot be read: the sources of bind "
                "mounts and the layers of overlays inside '%s' cannot be "
                "recognised, and what goes is not checked for them\n" % D)
        if options:
            verdicts.check("mount table hidden, -n: said once, the plan "
                           "printed, nothing moved, exit 1",
                           code == 1 and err == note and
                           sorted(out.splitlines()) == [
                               os.path.join(D, "a"), os.path.join(D, "src")] and
                           went == [] and sorted(os.listdir(D)) == ["a", "src"],
                           (code, out, err))
        else:
            question = ("binit: move the 2 entries of '%s' (1 folder, 1 file) "
                        "to the Trash? [y/N] \n" % D)
            verdicts.check("mount table hidden: said once before the "
                           "question, exit 1 though everything went",
                           code == 1 and err.startswith(note + question) and
                           err.count("cannot be recognised") == 1 and
                           went == [os.path.join(D, "a"),
                                    os.path.join(D, "src")] and not orphans,
                           (code, err, went))
        space.close()


def make_chain(top, levels):
    """`levels` folders "c", each inside the last, below `top`."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(levels):
        os.mkdir("c", dir_fd=fd)
        inner = os.open("c", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)


def case_mount_table_hidden_deep_chain():
    """With /proc unmounted, every folder of a chain 5,000 deep would be
    searched for mount points: the search stops at the deepest level binit
    follows, the chain stays whole, named, and the run ends as usual."""
    if not private_mounts_allowed():
        print("skipped: a deep chain with the mount table hidden (no private "
              "mount namespace here)")
        return
    space = Workspace()
    D = space.path("D")
    write(os.path.join(D, "a"), "a")
    os.makedirs(os.path.join(D, "deep"))
    make_chain(os.path.join(D, "deep"), 5000)
    env = dict(space.env, UMOUNT=UMOUNT)
    code, _, err = run(["-y", D], env, prefix=[
        UNSHARE, "--mount", "/bin/sh", "-c",
        '"$UMOUNT" -l /proc && exec "$@"', "sh"])
    went, orphans = originals(space.trash)
    stays = ("binit: '%s' stays: cannot tell whether it holds a mount point: "
             "its folders go deeper than binit follows" % os.path.join(
                 D, "deep"))
    verdicts.check("a chain 5,000 deep with the mount table hidden: it stays, "
                   "named, the rest goes, the summary, exit 1",
                   code == 1 and stays in err.splitlines() and
                   summary(err) == "binit: 1 entry moved to the Trash, 1 "
                   "stays" and went == [os.path.join(D, "a")] and
                   not orphans, (code, err[-600:]))
    space.close()


case_deep_chain_of_another_user()
case_mount_table_hidden_deep_chain()
case_mount_table_hidden()
case_overlay_layers_inside()
case_loop_image_inside()
case_volume_top_emptied_by_root()
case_full_path_longer_than_path_max()
case_home_that_does_not_exist()
case_root_with_another_users_home()
case_sudo_to_roots_trash()
shutil.rmtree(PROGRAM_FOLDER)
verdicts.finish()
