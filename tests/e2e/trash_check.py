"""Shared checks for the native stress and hostile suites: where did every
entry of a tree end up, in place or in the trash, and is anything lost?"""
import os
import subprocess
import sys
import tempfile
import urllib.parse


class Workspace:
    """A folder with a HOME and XDG_DATA_HOME of its own. binit runs with
    `env`, whose PATH is an empty folder, so that no dialog program (nor
    anything else) is found; the peers that read the trash (trash-restore,
    gio) run with `tools`, which keeps the PATH."""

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

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def close(self):
        subprocess.run(["rm", "-rf", self.root])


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
