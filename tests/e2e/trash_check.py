"""Shared checks for the native stress and hostile suites: where did every
entry of a tree end up, in place or in the trash, and is anything lost?"""
import os
import subprocess
import sys
import tempfile
import traceback
import urllib.parse


def mount_points():
    """The mount points this process sees, from its mount table."""
    points = []
    with open("/proc/self/mountinfo") as table:
        for line in table:
            point = line.split()[4]
            points.append(point.encode().decode("unicode_escape"))
    return points


def mounts_below(folder):
    """The mount points below folder, or at it, deepest first."""
    top = folder.rstrip("/")
    return sorted({p for p in mount_points()
                   if p == top or p.startswith(top + "/")},
                  key=lambda p: (-p.count("/"), p))


def remove_tree(folder):
    """Removes folder and everything in it, once nothing is mounted below
    it: whatever is, is unmounted first (lazily, so a busy mount goes too).
    Raises RuntimeError, removing nothing, when a mount point is still
    there, since removing through a mount deletes what it shows."""
    for _ in range(3):
        left = mounts_below(folder)
        if not left:
            break
        for point in left:
            try:
                subprocess.run(["umount", "-l", point],
                               stderr=subprocess.DEVNULL)
            except OSError:  # no umount: the check below refuses
                pass
    left = mounts_below(folder)
    if left:
        raise RuntimeError("'%s' not removed: still mounted below it: %s"
                           % (folder, ", ".join(left)))
    subprocess.run(["rm", "-rf", "--one-file-system", folder])


def operands_outside(arguments, root, cwd=None):
    """The folders named in binit's arguments that lie outside root, links
    resolved: a run of binit on one of them would reach beyond the test's
    own scratch folder."""
    outside, options = [], True
    for argument in arguments:
        if options and argument == "--":
            options = False
            continue
        if options and argument.startswith("-") and argument != "-":
            continue
        if argument == "":
            continue  # names nothing
        place = os.path.realpath(os.path.join(cwd or root, argument))
        if place != root and not place.startswith(root.rstrip("/") + "/"):
            outside.append(argument)
    return outside


class Workspace:
    """A folder with a HOME and XDG_DATA_HOME of its own. binit runs with
    `env`, whose PATH is an empty folder, so that no dialog program (nor
    anything else) is found; the peers that read the trash (trash-restore,
    gio) run with `tools`, which keeps the PATH. Every workspace not yet
    closed is in `Workspace.opened`, for close_all() to remove after a case
    that raised."""

    opened = []

    def __init__(self, owner=None):
        # Messages name paths with links resolved.
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="binit-suite-"))
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.trash = os.path.join(self.data, "Trash")
        self.programs = os.path.join(self.root, "no-programs")
        os.makedirs(self.home)
        os.makedirs(self.programs)
        self.tools = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data)
        for variable in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.tools.pop(variable, None)
        self.env = dict(self.tools, PATH=self.programs)
        Workspace.opened.append(self)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def close(self):
        """Unmounts what is mounted inside the workspace and removes it;
        raises RuntimeError, leaving it, when a mount cannot be undone."""
        if self in Workspace.opened:
            Workspace.opened.remove(self)
        remove_tree(self.root)

    @classmethod
    def close_all(cls):
        """Closes every workspace still open; raises RuntimeError once all
        were tried when one could not be removed."""
        problems = []
        for space in list(cls.opened):
            try:
                space.close()
            except RuntimeError as error:
                problems.append(str(error))
        if problems:
            raise RuntimeError("; ".join(problems))


def guarded(verdicts, case, *arguments):
    """Runs one case; an exception it raises is a failed verdict, and every
    workspace it left open is unmounted and removed all the same."""
    try:
        case(*arguments)
    except Exception:  # a case that raised fails, the next still runs
        verdicts.check("%s ran to its end" % case.__name__, False,
                       traceback.format_exc())
    finally:
        try:
            Workspace.close_all()
        except RuntimeError as error:
            verdicts.check("%s left nothing mounted" % case.__name__, False,
                           str(error))


def make_tree(top, folders, files_per_folder, names=None):
    """Folders of files, each file holding its own path, so that an entry
    found anywhere tells where it came from."""
    os.makedirs(top, exist_ok=True)
    for f in range(folders):
        folder = os.path.join(top, "folder-%03d" % f)
        os.mkdir(folder)
        for i in range(files_per_folder):
            name = names[i % len(names)] if names else "file-%04d" % i
            if names and i >= len(names):
                name = "%d-%s" % (i, name)
            path = os.path.join(folder, name)
            with open(path, "w") as out:
                out.write(path)
    return entries(top)


def entries(top):
    """Every path below top, without following links."""
    found = []
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            found.append(os.path.join(folder, name))
    return sorted(found)


def trash_records(trash):
    """(original path, path in files/) for every info file, and the info
    files whose entry is missing."""
    records, orphans = [], []
    info = os.path.join(trash, "info")
    if not os.path.isdir(info):
        return records, orphans
    for name in os.listdir(info):
        if not name.endswith(".trashinfo"):
            continue
        with open(os.path.join(info, name), "rb") as file:
            text = file.read().decode("latin-1")
        path = None
        for line in text.splitlines():
            if line.startswith("Path="):
                path = urllib.parse.unquote_to_bytes(line[5:])
        stored = os.path.join(trash, "files", name[:-len(".trashinfo")])
        if path is None or not os.path.lexists(stored):
            orphans.append(name)
        else:
            records.append((os.fsdecode(path), stored))
    return records, orphans


def account(originals, trash):
    """Where each original is now. Returns (places, orphans, unrecorded):
    places maps every original to the list of places it is found in, in
    place or inside a trashed entry; unrecorded lists what files/ holds with
    no info file."""
    records, orphans = trash_records(trash)
    places = {path: [] for path in originals}
    by_original = {}
    for original, stored in records:
        by_original.setdefault(original, []).append(stored)
    for path in originals:
        if os.path.lexists(path):
            places[path].append(path)
        # In the trash under its own name, or inside a trashed folder.
        folder = path
        while len(folder) > 1:
            for stored in by_original.get(folder, []):
                candidate = stored + path[len(folder):]
                if os.path.lexists(candidate):
                    places[path].append(candidate)
            folder = os.path.dirname(folder)
    files = os.path.join(trash, "files")
    stored_names = set(os.listdir(files)) if os.path.isdir(files) else set()
    recorded = {os.path.basename(stored) for _, stored in records}
    return places, orphans, sorted(stored_names - recorded)


def content_matches(place, original):
    """A file holds its original path; folders and others have no content."""
    if os.path.islink(place) or not os.path.isfile(place):
        return True
    with open(place) as file:
        return file.read() == original


class Verdicts:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("ok: " + name, flush=True)
        else:
            self.failed += 1
            print("FAILED: %s %s" % (name, detail), flush=True)

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed else 0)
