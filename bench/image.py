"""The file systems the benchmark runs on: what each is (type, device,
journal), and the images made on a loop device for the run: a journaled
ext4 and an xfs.

Each image is a sparse file in the work folder, made with mkfs.ext4 (with
its journal, as any desktop's ext4 has one) or mkfs.xfs and mounted with
-o loop under the work folder; everything a run touches (trees, HOME,
trashes) lives inside it. Leaving unmounts it and removes the file,
whatever happened inside.
"""
import os
import subprocess


def mount_of(path):
    """(mount point, source, type, device number) of the mount holding path,
    from /proc/self/mountinfo; None when it cannot be read."""
    path = os.path.realpath(path)
    best = None
    try:
        with open("/proc/self/mountinfo") as table:
            for line in table:
                fields = line.split()
                point = fields[4].replace("\\040", " ")
                after = fields.index("-")
                kind, source = fields[after + 1], fields[after + 2]
                inside = path == point or path.startswith(
                    point.rstrip("/") + "/")
                if inside and (best is None or len(point) >= len(best[0])):
                    best = (point, source, kind, fields[2])
    except OSError:
        return None
    return best


def journal_of(source):
    """The jbd2 journal the kernel runs for a block device, by its name in
    /proc/fs/jbd2 ("vda-8"), or None when it runs none."""
    name = os.path.basename(source)
    try:
        entries = os.listdir("/proc/fs/jbd2")
    except OSError:
        return None
    for entry in entries:
        if entry.rsplit("-", 1)[0] == name:
            return entry
    return None


def ext4_options(source):
    """The ext4 mount options the kernel reports for a device, or []."""
    try:
        with open("/proc/fs/ext4/%s/options" % os.path.basename(source)) as f:
            return [line.strip() for line in f]
    except OSError:
        return []


def describe(path, journal_size=None):
    """What the file system holding path is, for the report."""
    mount = mount_of(path)
    if mount is None:
        return {"type": "unknown", "text": "unknown file system"}
    point, source, kind, _ = mount
    facts = {"type": kind, "source": source, "mount_point": point}
    if kind == "xfs":
        size = ", %s" % journal_size if journal_size else ""
        facts["journal"] = "xfs log"
        facts["text"] = "xfs, its log in the file system%s (%s)" % (
            size, source)
        return facts
    if kind not in ("ext4", "ext3"):
        facts["text"] = "%s (%s at %s)" % (kind, source, point)
        return facts
    journal = journal_of(source)
    facts["journal"] = journal
    data = [o for o in ext4_options(source) if o.startswith("data=")]
    if journal:
        size = ", %s" % journal_size if journal_size else ""
        facts["text"] = "%s with a journal (jbd2 %s%s%s)" % (
            kind, journal, size, ", " + data[0] if data else "")
    else:
        facts["text"] = ("%s without a journal (%s at %s: no jbd2 journal "
                         "for it in /proc/fs/jbd2)" % (kind, source, point))
    return facts


class Image:
    """A file system image, mounted at work/NAME while in use: ext4 with its
    journal (as any desktop's ext4 has one), or xfs.

    After entering, `point` is the mount point, or None with `why` saying
    why there is none (not root, loop devices not allowed, mkfs missing).
    """

    def __init__(self, work, kind="ext4", size_gib=32, inodes=8000000):
        name = "journaled" if kind == "ext4" else kind
        self.kind = kind
        self.file = os.path.join(work, name + ".img")
        self.point = os.path.join(work, name)
        self.size = size_gib << 30
        self.inodes = inodes
        self.mounted = False
        self.why = None
        self.journal_size = None

    def make_command(self):
        if self.kind == "xfs":
            return ["mkfs.xfs", "-q", "-f", "-L", "binit-bench", self.file]
        # No inode table zeroed ahead (lazy_itable_init, noinit_itable): a
        # kernel thread doing it in the background would write into the
        # image while the tools run.
        return ["mkfs.ext4", "-q", "-F", "-N", str(self.inodes), "-E",
                "lazy_itable_init=1", "-L", "binit-bench", self.file]

    def __enter__(self):
        self.unmount_stale()
        if os.geteuid() != 0:
            return self.skip("mounting a loop device needs root")
        try:
            with open(self.file, "wb") as image:
                image.truncate(self.size)
            made = subprocess.run(self.make_command(), capture_output=True,
                                  text=True)
            if made.returncode != 0:
                return self.skip("mkfs.%s failed: %s" % (
                    self.kind, made.stderr.strip()))
        except OSError as error:
            return self.skip("cannot make the image: %s" % error)
        os.makedirs(self.point, exist_ok=True)
        options = "loop,noinit_itable" if self.kind == "ext4" else "loop"
        mounted = subprocess.run(
            ["mount", "-o", options, self.file, self.point],
            capture_output=True, text=True)
        if mounted.returncode != 0:
            return self.skip("loop devices are not allowed here (mount: %s)"
                             % mounted.stderr.strip())
        self.mounted = True
        if self.kind == "ext4":
            header = subprocess.run(["dumpe2fs", "-h", self.file],
                                    capture_output=True, text=True).stdout
            for line in header.splitlines():
                if line.startswith(("Total journal size:", "Journal size:")):
                    self.journal_size = line.split(":", 1)[1].strip()
        else:
            info = subprocess.run(["xfs_info", self.point],
                                  capture_output=True, text=True).stdout
            for line in info.splitlines():
                if line.startswith("log "):
                    fields = dict(f.split("=", 1) for f in line.split()
                                  if "=" in f)
                    try:
                        self.journal_size = "log %d MiB" % (
                            int(fields["bsize"]) *
                            int(fields["blocks"].rstrip(",")) >> 20)
                    except (KeyError, ValueError):
                        pass
        return self

    def skip(self, why):
        self.why = why
        self.point = None
        self.remove()
        return self

    def unmount_stale(self):
        # A run stopped hard may have left its image mounted.
        mount = mount_of(self.point) if os.path.isdir(self.point) else None
        if mount and mount[0] == os.path.realpath(self.point):
            subprocess.run(["umount", self.point], check=False)
        self.remove()

    def remove(self):
        if os.path.exists(self.file):
            os.remove(self.file)

    def __exit__(self, *_):
        if self.mounted:
            # A process still inside would keep it busy: detach it anyway.
            if subprocess.run(["umount", self.point]).returncode != 0:
                subprocess.run(["umount", "-l", self.point], check=False)
            self.mounted = False
            try:
                os.rmdir(self.point)
            except OSError:
                pass
        self.remove()
        return False


def JournaledImage(work, **options):
    """The journaled ext4 image."""
    return Image(work, "ext4", **options)
