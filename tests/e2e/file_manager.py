#!/usr/bin/env python3
"""The file managers' actions (Dolphin's service menu, the Nautilus script,
the Thunar custom action), each started as its file manager starts it, with
a terminal as standard input, the binit under test first on PATH and fake
zenity, kdialog and notify-send that record their calls. Each action must
make binit ask with a dialog that names the folder and the count and
defaults to No, and show a warning dialog when something stayed. The
Dolphin file validates apart from what KDE's service-menu type needs.
Usage: file_manager.py BINIT DIST_LINUX_FOLDER"""
import json
import os
import pty
import shlex
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

BINIT, DIST = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
WORK = tempfile.mkdtemp(prefix="binit-fm-")
BIN = os.path.join(WORK, "bin")
LOG = os.path.join(WORK, "calls")
os.makedirs(BIN)
shutil.copy2(BINIT, os.path.join(BIN, "binit"))

FAKE = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write(json.dumps([os.path.basename(sys.argv[0])] + sys.argv[1:]) + "\\n")
asks = "--question" in sys.argv or "--menu" in sys.argv
if asks:
    sys.stdout.write(os.environ["FAKE_OUTPUT"])
sys.exit(int(os.environ["FAKE_ANSWER"]) if asks else 0)
"""


class Verdicts:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("ok: " + name)
        else:
            self.failed += 1
            print("FAILED: %s %s" % (name, detail))


verdicts = Verdicts()


def desktop_exec_argv(line, files):
    """The argv that a desktop-entry launcher makes of an Exec value: the
    string's escapes, then the Exec quoting, then the field codes."""
    text, at = "", 0
    unescape = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while at < len(line):
        if line[at] == "\\" and at + 1 < len(line) and line[at + 1] in unescape:
            text += unescape[line[at + 1]]
            at += 2
        else:
            text += line[at]
            at += 1
    words, word, quoted, started, at = [], "", False, False, 0
    while at < len(text):
        c = text[at]
        if quoted and c == "\\" and text[at + 1] in "\"`$\\":
            word += text[at + 1]
            at += 1
        elif c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if started or word:
                words.append(word)
            word, started = "", False
        else:
            word += c
        at += 1
    if started or word:
        words.append(word)
    argv = []
    for word in words:
        if word == "%F":
            argv += files
        elif word == "%f":
            argv.append(files[0])
        else:
            argv.append(word)
    return argv


def dolphin(folders, cwd):
    with open(os.path.join(DIST, "binit-dolphin.desktop")) as desktop:
        lines = desktop.read().splitlines()
    start = lines.index("[Desktop Action binit]")
    exec_line = next(l for l in lines[start:] if l.startswith("Exec="))
    return desktop_exec_argv(exec_line[len("Exec="):],
                             [os.path.join(cwd, f) for f in folders])


def nautilus(folders, cwd):
    # Nautilus runs a script in the current folder, the selection as names
    # relative to it.
    return [os.path.join(DIST, "Empty into the Trash")] + folders


def thunar(folders, cwd):
    # Thunar puts each path in, quoted for the shell, and splits the
    # command as a shell would.
    command = ElementTree.parse(
        os.path.join(DIST, "thunar-uca.xml")).getroot().find("command").text
    paths = " ".join(shlex.quote(os.path.join(cwd, f)) for f in folders)
    return shlex.split(command.replace("%F", paths))


ACTIONS = [("Dolphin", dolphin), ("Nautilus", nautilus), ("Thunar", thunar)]
# A name that would read as markup, with a quote and a blank.
NAME = "My <b>build</b> & 'co'"


def start(action, folders, programs, answer=(0, ""), data_home=None):
    """Starts `action` on `folders` (inside WORK) the way its file manager
    would, a terminal as standard input, with fakes of `programs` alone on
    PATH beside binit and the system's tools. Returns (exit code, stderr,
    the recorded calls)."""
    fakes = os.path.join(WORK, "fakes")
    shutil.rmtree(fakes, ignore_errors=True)
    os.makedirs(fakes)
    for program in programs:
        path = os.path.join(fakes, program)
        with open(path, "w") as fake:
            fake.write(FAKE)
        os.chmod(path, 0o755)
    if os.path.exists(LOG):
        os.remove(LOG)
    home = os.path.join(WORK, "home")
    env = {"PATH": "%s:%s:/usr/bin:/bin" % (BIN, fakes), "HOME": home,
           "XDG_DATA_HOME": data_home or os.path.join(home, "data"),
           "DISPLAY": ":binit-none", "FAKE_LOG": LOG,
           "FAKE_ANSWER": str(answer[0]), "FAKE_OUTPUT": answer[1],
           "LC_ALL": "C.UTF-8"}
    controller, terminal = pty.openpty()
    try:
        # A binit that asks on the terminal instead waits there for good.
        done = subprocess.run(action(folders, WORK), cwd=WORK, env=env,
                              stdin=terminal, capture_output=True, timeout=20)
        code, err = done.returncode, done.stderr
    except subprocess.TimeoutExpired as expired:
        code, err = "timed out", expired.stderr
    finally:
        os.close(controller)
        os.close(terminal)
    calls = []
    if os.path.exists(LOG):
        with open(LOG) as log:
            calls = [json.loads(line) for line in log]
    return code, err, calls


def make_folder(name):
    top = os.path.join(WORK, name)
    shutil.rmtree(top, ignore_errors=True)
    os.makedirs(os.path.join(top, "sub"))
    for entry in ("a", os.path.join("sub", "b")):
        open(os.path.join(top, entry), "w").close()
    return top


def shown(program, text):
    """`text` as binit hands it to `program`: zenity is told there is no
    markup; kdialog always gets rich text, every special character an
    entity."""
    if program == "zenity":
        return text
    return (text.replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;"))


def question_of(program, folder, items):
    text = "Move everything in '%s' (%s) to the Trash?" % (folder, items)
    if program == "zenity":
        return ["zenity", "--question", "--default-cancel", "--no-markup",
                "--title=binit", "--text=" + text]
    # kdialog's question boxes default to Yes: a choice, "keep" selected.
    return ["kdialog", "--title", "binit", "--default", "keep", "--menu",
            "<qt>" + shown(program, text) + "</qt>", "keep",
            "Keep everything", "move", "Move everything to the Trash"]


# Each program's answers, as (exit status, what it prints): the one that
# moves, and those that must not (the default, a closed dialog, and for
# kdialog an error, which exits 1 as a No would).
MOVES = {"zenity": (0, ""), "kdialog": (0, "move\n")}
KEEPS = {"zenity": [(1, ""), (5, "")],
         "kdialog": [(0, "keep\n"), (1, ""), (0, "")]}
WARNING = {"zenity": "--warning", "kdialog": "--sorry"}

for manager, action in ACTIONS:
    for program in ("zenity", "kdialog"):
        what = "%s with %s" % (manager, program)
        top = make_folder(NAME)
        for keep in KEEPS[program]:
            code, err, calls = start(action, [NAME], [program], keep)
            verdicts.check(what + ": one question, the folder and count named",
                           calls == [question_of(program, top, "3 items")],
                           calls)
            verdicts.check(what + ": answer %r keeps everything" % (keep,),
                           code == 1 and len(os.listdir(top)) == 2,
                           (code, err))

        code, err, calls = start(action, [NAME], [program], MOVES[program])
        verdicts.check(what + ": the answer that moves empties the folder",
                       code == 0 and os.listdir(top) == [] and
                       len(calls) == 1, (code, err, calls))

        # Something stays: a home trash that cannot be made.
        make_folder(NAME)
        code, err, calls = start(action, [NAME], [program], MOVES[program],
                                 data_home=os.path.join(top, "a", "data"))
        warnings = [c for c in calls if WARNING[program] in c]
        verdicts.check(what + ": a warning dialog when something stayed",
                       code == 1 and len(calls) == 2 and len(warnings) == 1
                       and "Not everything in '" in warnings[0][-1]
                       and shown(program, NAME) in warnings[0][-1],
                       (code, err, calls))

# Two folders from one action: a question for each.
first, second = make_folder("one"), make_folder("two")
code, err, calls = start(dolphin, ["one", "two"], ["zenity"], MOVES["zenity"])
verdicts.check("two folders: a question for each, both emptied",
               code == 0 and calls == [question_of("zenity", first, "3 items"),
                                       question_of("zenity", second, "3 items")]
               and os.listdir(first) == os.listdir(second) == [], calls)

# A display, but no dialog program: nothing moves, and the user is told
# by notification.
top = make_folder(NAME)
code, err, calls = start(nautilus, [NAME], ["notify-send"])
verdicts.check("no dialog program: nothing moved, exit 1",
               code == 1 and len(os.listdir(top)) == 2, (code, err))
verdicts.check("no dialog program: said on stderr",
               b"binit needs zenity or kdialog to ask" in err, err)
verdicts.check("no dialog program: a desktop notification",
               len(calls) == 1 and calls[0][0] == "notify-send", calls)

# The Dolphin file validates, but for what the Service type itself brings.
validate = shutil.which("desktop-file-validate")
if validate:
    done = subprocess.run([validate, os.path.join(DIST, "binit-dolphin.desktop")],
                          capture_output=True, text=True)
    others = [l for l in (done.stdout + done.stderr).splitlines()
              if 'the type is "Service"' not in l and
              'value "Service" for key "Type"' not in l]
    verdicts.check("the Dolphin file validates, Service aside", not others,
                   others)
else:
    print("skipped: desktop-file-validate (desktop-file-utils) is missing")

shutil.rmtree(WORK, ignore_errors=True)
print("%d passed, %d failed" % (verdicts.passed, verdicts.failed))
sys.exit(1 if verdicts.failed else 0)
