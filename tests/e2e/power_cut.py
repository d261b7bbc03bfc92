#!/usr/bin/env python3
"""A power cut during and after a request, on loop-mounted ext4 and xfs
images: the journal is cut without a flush (`xfs_io -x -c shutdown`, which
both file systems take), the image mounted again, and every entry must be
in place or in files/ with a complete info file, and nothing anywhere else.
An info file whose entry is still in place (the cut came between the two)
is allowed, and the next run, once it is old, must clear it and reuse its
name. The same cuts are made with durability turned off
(BINIT_BENCH_NO_SYNC=1), where they must break the trash: otherwise the
test would pass whatever binit does.

Two ways to cut: right after the request exits, as it is; and with the
journal committed first (an fsync of files/, which ext4 does by itself
every 5 s and xfs soon after), which carries renames into the journal
ahead of data that was never written back. Inside a request the second
way is used, at several moments, from a timer. The durable cuts are made
again while another program writes into the same image (`dd`, over and
over, never synced), so that its unwritten data is there at every moment
of the request and at the cut.

Needs root, loop devices, mkfs.ext4, mkfs.xfs and xfs_io; skips (77) with a
message where they are missing or mounting is not allowed.
Usage: power_cut.py BINIT"""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trash_check import remove_tree

BINIT = os.path.abspath(sys.argv[1])
TOP_ENTRIES = 6000  # top entries of the target; a few are folders
FOLDERS = 20
failures = []
images_made = 0
devices = []  # the loop devices attached, to detach


def say(text):
    print(text, flush=True)


def check(name, ok, detail=""):
    say(("ok: " if ok else "FAILED: ") + name + ("" if ok else " " + detail))
    if not ok:
        failures.append(name)


def quiet(command, **options):
    return subprocess.run(command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=120, **options)


def skip(why):
    say("SKIPPED: " + why)
    sys.exit(77)


class Image:
    """One file system image, made afresh for each request, mounted at
    `mount`, with the target and a home of its own inside it."""

    def __init__(self, work, kind):
        self.kind = kind
        self.other = None  # the other program's file, while it writes
        self.work = work
        self.file = None
        self.mount = os.path.join(work, kind)
        os.makedirs(self.mount, exist_ok=True)
        self.target = os.path.join(self.mount, "T")
        self.home = os.path.join(self.mount, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.trash = os.path.join(self.data, "Trash")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "HOME": self.home, "XDG_DATA_HOME": self.data,
                    "LC_ALL": "C"}

    def make(self):
        global images_made
        if self.file:
            os.unlink(self.file)
        images_made += 1
        self.file = os.path.join(self.work, "%s-%d.img" % (self.kind,
                                                          images_made))
        with open(self.file, "wb") as image:
            image.truncate(512 << 20)
        mkfs = (["mkfs.ext4", "-q", "-F"] if self.kind == "ext4"
                else ["mkfs.xfs", "-q", "-f"])
        done = quiet(mkfs + [self.file])
        if done.returncode:
            raise RuntimeError(done.stderr.decode(errors="replace"))
        self.attach()

    def attach(self):
        """Mounted through a loop device of its own. `mount -o loop` would
        reuse one still attached to the file, and with it the file system
        cut there: one stays attached while a process that copied the mount
        table into a namespace of its own (another suite's test) holds it.
        The cut file system may then still be mounted there, with the same
        UUID, which xfs refuses unless told (nouuid)."""
        done = subprocess.run(["losetup", "-f", "--show", self.file],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
        if done.returncode:
            raise RuntimeError(done.stderr.decode(errors="replace"))
        device = done.stdout.decode().strip()
        devices.append(device)
        options = ["-o", "nouuid"] if self.kind == "xfs" else []
        done = quiet(["mount"] + options + [device, self.mount])
        if done.returncode:
            raise RuntimeError(done.stderr.decode(errors="replace"))

    def detach(self):
        quiet(["umount", self.mount])
        while devices:
            quiet(["losetup", "-d", devices.pop()])

    def cut(self):
        """The journal cut where it stands: nothing more reaches the disk."""
        done = quiet(["xfs_io", "-x", "-c", "shutdown", self.mount])
        if done.returncode:
            raise RuntimeError(done.stderr.decode(errors="replace"))

    def commit_and_cut(self):
        """The journal committed (the renames made so far in it, data not
        written back), then cut."""
        try:
            fd = os.open(os.path.join(self.trash, "files"), os.O_RDONLY)
        except OSError:  # no trash yet: the request has not begun
            fd = os.open(self.mount, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        self.cut()


def make_tree(image):
    """TOP_ENTRIES top entries, each file holding its own path, and some
    folders of files; made durable before the request. Returns the top
    entries' paths."""
    os.makedirs(image.home)
    os.makedirs(image.target)
    tops = []
    for f in range(FOLDERS):
        folder = os.path.join(image.target, "folder-%02d" % f)
        os.mkdir(folder)
        for i in range(5):
            path = os.path.join(folder, "inner-%d" % i)
            with open(path, "w") as out:
                out.write(path)
        tops.append(folder)
    for i in range(TOP_ENTRIES - FOLDERS):
        path = os.path.join(image.target, "file-%05d" % i)
        with open(path, "w") as out:
            out.write(path)
        tops.append(path)
    fd = os.open(image.mount, os.O_RDONLY)
    os.syncfs(fd) if hasattr(os, "syncfs") else subprocess.run(
        ["sync", "-f", image.mount])
    os.close(fd)
    return tops


INFO = re.compile(r"\[Trash Info\]\nPath=([^\n]+)\n"
                  r"DeletionDate=(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\n\Z")


def holds_itself(place, original):
    """A moved entry has what it had: a file its own path, a folder its
    five files."""
    if os.path.isdir(place):
        return all(open(os.path.join(place, "inner-%d" % i)).read() ==
                   os.path.join(original, "inner-%d" % i) for i in range(5))
    with open(place) as file:
        return file.read() == original


def look(image, tops):
    """What the remounted image holds. Returns (problems, phantoms, went):
    every way it breaks the promise, the info files whose entry is still
    in place, and how many entries are in files/."""
    problems = []
    info_dir = os.path.join(image.trash, "info")
    files_dir = os.path.join(image.trash, "files")
    infos = sorted(os.listdir(info_dir)) if os.path.isdir(info_dir) else []
    stored = set(os.listdir(files_dir)) if os.path.isdir(files_dir) else set()
    recorded, phantoms = {}, []
    for name in infos:
        path = os.path.join(info_dir, name)
        with open(path, "rb") as file:
            text = file.read().decode("latin-1")
        match = INFO.match(text)
        entry = name[:-len(".trashinfo")]
        if name.endswith(".trashinfo") and not match and \
                entry not in stored and \
                os.path.lexists(os.path.join(image.target, entry)):
            # Written, not yet synced, when the cut came: its entry had
            # not moved.
            phantoms.append(name)
            continue
        if not name.endswith(".trashinfo") or not match:
            problems.append("info/%s is not a complete info file (%d bytes%s)"
                            % (name, len(text),
                               ", NULs" if "\0" in text else ""))
            continue
        original = os.fsdecode(urllib.parse.unquote_to_bytes(match.group(1)))
        if entry in stored:
            recorded[entry] = original
        elif os.path.lexists(original):
            phantoms.append(name)
        else:
            problems.append("info/%s names %s, which is nowhere" %
                            (name, original))
    for entry in sorted(stored - set(recorded)):
        problems.append("files/%s has no complete info file" % entry)
    by_original = {}
    for entry, original in recorded.items():
        by_original.setdefault(original, []).append(entry)
    for top in tops:
        places = [top] if os.path.lexists(top) else []
        places += [os.path.join(files_dir, e) for e in by_original.get(top, [])]
        if len(places) != 1:
            problems.append("%s is in %d places" % (top, len(places)))
        elif not holds_itself(places[0], top):
            problems.append("%s lost its content" % top)
    extra = set(by_original) - set(tops)
    problems += ["the trash holds %s, never trashed" % e for e in sorted(extra)]
    # Nothing anywhere else on the image, but the other program's file.
    allowed = {"T", "home", "lost+found", "other"}
    problems += ["%s is on the image" % n for n in
                 sorted(set(os.listdir(image.mount)) - allowed)]
    for folder, names in ((image.home, {".local"}),
                          (os.path.dirname(image.data), {"share"}),
                          (image.data, {"Trash"}),
                          (image.trash, {"files", "info"})):
        if os.path.isdir(folder):
            problems += ["%s/%s is on the image" % (folder, n) for n in
                         sorted(set(os.listdir(folder)) - names)]
    top_names = {os.path.basename(t) for t in tops}
    problems += ["T/%s was never there" % n for n in
                 sorted(set(os.listdir(image.target)) - top_names)]
    problems += trash_list_problems(image, recorded, phantoms)
    return problems, phantoms, len(recorded)


def trash_list_problems(image, recorded, phantoms):
    """trash-list as a second reader: it must parse every info file of the
    image's trash but the incomplete phantoms, and list the paths they
    name: the trashed entries', and the complete phantoms'."""
    done = subprocess.run(["trash-list"], env=image.env, timeout=120,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    listed, problems = [], []
    wanted = list(recorded.values())
    for name in phantoms:
        with open(os.path.join(image.trash, "info", name),
                  encoding="latin-1") as file:
            match = INFO.match(file.read())
        if match:
            wanted.append(os.fsdecode(
                urllib.parse.unquote_to_bytes(match.group(1))))
    for line in done.stdout.decode(errors="replace").splitlines():
        if image.mount not in line:
            continue  # another volume's trash
        if re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d /", line):
            listed.append(line[20:])
        elif not any(name in line for name in phantoms):
            problems.append("trash-list: " + line)
    if not problems and sorted(listed) != sorted(wanted):
        problems.append("trash-list lists %d paths, the info files name %d"
                        % (len(listed), len(wanted)))
    return problems


def binit(image, durable, stdin=subprocess.DEVNULL):
    env = dict(image.env)
    if not durable:
        env["BINIT_BENCH_NO_SYNC"] = "1"
    return subprocess.Popen([BINIT, "-y", image.target], env=env, stdin=stdin,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def clear_phantoms(image, tops, phantoms, label):
    """The phantoms aged past the age binit clears them at, and binit run
    again: every entry must then be in the trash, no phantom left."""
    for name in phantoms:
        os.utime(os.path.join(image.trash, "info", name),
                 (time.time() - 3600, time.time() - 3600))
    run = binit(image, True)
    _, errors = run.communicate(timeout=300)
    problems, left, went = look(image, tops)
    check("%s: the next run clears the %d phantoms and empties the rest"
          % (label, len(phantoms)),
          run.returncode == 0 and not problems and not left and
          went == len(tops) and not os.listdir(image.target),
          "exit %d, %d phantoms left, %d in files/: %s %s" %
          (run.returncode, len(left), went, problems[:5],
           errors.decode(errors="replace")[:300]))


class OtherWriter:
    """Another program writing into the image while the request runs:
    `dd` of 128 MiB into one file, started again as soon as it ends, never
    synced, until stopped."""

    def __init__(self, image):
        self.path = os.path.join(image.mount, "other")
        self.stopped = threading.Event()
        self.dd = None
        self.rounds = 0
        self.thread = threading.Thread(target=self.write)
        self.thread.start()

    def write(self):
        while not self.stopped.is_set():
            self.dd = subprocess.Popen(
                ["dd", "if=/dev/zero", "of=" + self.path, "bs=1M",
                 "count=128", "conv=notrunc", "status=none"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.dd.wait()
            self.rounds += 1

    def stop(self):
        self.stopped.set()
        if self.dd:
            self.dd.kill()
        self.thread.join()


def cut_at(image, run, moment, full_run):
    """Cuts the power under `run`, a process writing into `image`, at
    `moment`: "exit" (as it is, once it exited), "exit-committed" (once
    it exited, the journal committed first), or a fraction of `full_run`
    seconds into it (the journal committed first)."""
    if isinstance(moment, float):
        time.sleep(full_run * moment)
        image.commit_and_cut()
        run.communicate(timeout=300)
    else:
        run.communicate(timeout=300)
        if moment == "exit":
            image.cut()
        else:
            image.commit_and_cut()


def scenario(image, durable, moment, full_run, busy=False):
    """One request on a fresh image, cut at `moment`: "exit" (as it is,
    after exit), "exit-committed", or a fraction of `full_run` seconds
    into it (the journal committed first); with `busy`, while another
    program writes into the image. Returns (problems, seconds, label)."""
    image.make()
    writer = None
    try:
        tops = make_tree(image)
        if busy:
            writer = OtherWriter(image)
            time.sleep(0.2)  # its data unwritten when the request begins
        started = time.monotonic()
        run = binit(image, durable)
        cut_at(image, run, moment, full_run)
        seconds = time.monotonic() - started
        exited = run.returncode
    finally:
        if writer:
            writer.stop()
        image.detach()
    image.attach()
    try:
        problems, phantoms, went = look(image, tops)
        label = "%s, %s, cut %s" % (
            image.kind, "durable" if durable else "durability off",
            ("%.0f%% into the request" % (moment * 100))
            if isinstance(moment, float) else "after exit" +
            (" once the journal committed" if moment != "exit" else "")) + (
            ", another program writing" if busy else "")
        if durable and not isinstance(moment, float):
            # Exit 0 promised that what went is in the trash for good.
            check(label + ": exit 0 and all %d entries in the trash"
                  % len(tops), exited == 0 and went == len(tops) and
                  not problems, "exit %d, %d went: %s" %
                  (exited, went, problems[:5]))
        elif durable:
            check(label + ": %d in files/, %d in place, %d phantoms, "
                  "all restorable" % (went, len(os.listdir(image.target)),
                                      len(phantoms)),
                  not problems, "%s" % problems[:5])
            if phantoms and not problems:
                clear_phantoms(image, tops, phantoms, label)
        return problems, seconds, label
    finally:
        image.detach()


@contextlib.contextmanager
def loop_images(prefix):
    """A folder for the images, named from `prefix`, once this machine has
    shown it can make and mount them: skips (77) where it cannot. Every
    image is unmounted, every loop device detached and the folder removed
    when the block ends, however it ends."""
    if os.geteuid() != 0:
        skip("needs root to mount loop images")
    for tool in ("mkfs.ext4", "mkfs.xfs", "xfs_io", "losetup", "trash-list"):
        if not shutil.which(tool):
            skip("%s is not installed" % tool)
    if not os.path.exists("/dev/loop-control"):
        skip("no loop devices here")
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        probe = Image(work, "ext4")
        try:
            probe.make()
            probe.detach()
        except RuntimeError as error:
            skip("cannot mount a loop image here: %s" % str(error).strip())
        yield work
    finally:
        for kind in ("ext4", "xfs"):
            quiet(["umount", os.path.join(work, kind)])
        for device in devices:
            quiet(["losetup", "-d", device])
        # Never removed through an image still mounted in it.
        remove_tree(work)


def finish():
    """Says how many checks failed, and exits 1 if any did, else 0."""
    say("%d failed" % len(failures))
    sys.exit(1 if failures else 0)


def main():
    with loop_images("binit-power-cut-") as work:
        for kind in ("ext4", "xfs"):
            image = Image(work, kind)
            scenario(image, True, "exit", 0)
            problems, full_run, _ = scenario(image, True, "exit-committed", 0)
            for moment in (0.2, 0.45, 0.7):
                scenario(image, True, moment, full_run)
            # Again while another program's data is being written.
            scenario(image, True, "exit", 0, busy=True)
            for moment in (0.2, 0.45, 0.7):
                scenario(image, True, moment, full_run, busy=True)
            # The same cuts without durability must break the trash.
            broken = []
            problems, quick_run, label = scenario(image, False,
                                                  "exit-committed", 0)
            check(label + " breaks the trash", bool(problems),
                  "(nothing broke: the cut shows nothing)")
            for moment in (0.2, 0.45, 0.7):
                problems, _, label = scenario(image, False, moment, quick_run)
                if problems:
                    broken.append(label)
            check("%s, durability off: a cut inside the request breaks the "
                  "trash (%d of 3)" % (kind, len(broken)), bool(broken))
    finish()


if __name__ == "__main__":
    main()
