#!/usr/bin/env python3
"""The file managers' actions (Dolphin's service menu, the Nautilus script,
the Thunar custom action), each started as its file manager starts it, with
a terminal as standard input and a PATH that holds the binit under test,
fake zenity, kdialog and notify-send that record their calls, and python3
for the fakes: nothing else, so that no real dialog can be reached. Each
action must make binit ask with a dialog that names the folder and the
count, with the buttons "Move to Trash" and "Keep", Keep the default, and
show a warning dialog that lists what stayed and why. A dialog program
that cannot show its dialog is said to have failed and the next one is
tried; a request that runs past a second shows a progress dialog, and
closing it stops the request. After a request the last dialog says how
to undo it, with the action and a command that bash reads back as the
folder: the warning, or a note that closes by itself when nothing is to
be warned of. Without --dialog, binit opens no dialog.
The Dolphin file validates apart from what KDE's service-menu type needs.
Usage: file_manager.py BINIT DIST_LINUX_FOLDER"""
import json
import os
import pty
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse
import xml.etree.ElementTree as ElementTree

BINIT, DIST = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
WORK = tempfile.mkdtemp(prefix="binit-fm-")
BIN = os.path.join(WORK, "bin")
TOOLS = os.path.join(WORK, "tools")
LOG = os.path.join(WORK, "calls")
os.makedirs(BIN)
os.makedirs(TOOLS)
shutil.copy2(BINIT, os.path.join(BIN, "binit"))
# The fakes' interpreter, found by /usr/bin/env on PATH.
os.symlink(sys.executable, os.path.join(TOOLS, "python3"))

# A fake dialog program. FAKE_PLAN gives, for each program, its exit status
# (or "abort", as Qt ends without a display), what it prints on standard
# output and on standard error. A progress dialog reads its input to the
# end, logging each line, or with FAKE_PROGRESS=close only the first, and
# is then closed by the user. kdialog --progressbar prints its D-Bus
# reference, as the real one does before it leaves its dialog behind, and
# gdbus and qdbus answer for that dialog: not cancelled, or with
# FAKE_PROGRESS=cancel its Cancel pressed, or with FAKE_PROGRESS=gone the
# dialog closed after the first poll, so that every later call fails.
# FAKE_PAUSE stops binit (its parent) for a while just after the question,
# so that the request it starts runs past a second whatever the machine's
# speed.
FAKE = """#!/usr/bin/env python3
import json, os, signal, sys, time
name = os.path.basename(sys.argv[0])
# A plan for "PROGRAM --OPTION" (as "kdialog --sorry") is that dialog's.
plans = json.loads(os.environ["FAKE_PLAN"])
kind = next((a for a in sys.argv[1:] if a in ("--sorry", "--menu", "--warning",
                                               "--question", "--info",
                                               "--passivepopup")), "")
plan = plans.get(name + " " + kind, plans.get(name, [0, "", ""]))
call = [name] + sys.argv[1:]
def log():
    with open(os.environ["FAKE_LOG"], "a") as calls:
        calls.write(json.dumps(call) + "\\n")
if "--progress" in sys.argv:
    # binit ends its dialog with a SIGTERM after the last line.
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    closes = os.environ.get("FAKE_PROGRESS") == "close"
    lines = []
    for line in sys.stdin:
        lines.append(line.rstrip("\\n"))
        if closes:
            break
    call.append(lines)
    log()
    sys.exit(1 if closes else 0)
if name == "kdialog" and "--progressbar" in sys.argv:
    log()
    print("org.kde.kdialog-4242 /ProgressDialog")
    sys.exit(0)
if name in ("gdbus", "qdbus"):
    with open(os.environ["FAKE_LOG"]) as calls:
        polls = sum("wasCancelled" in line for line in calls)
    log()
    method = (sys.argv[sys.argv.index("--method") + 1] if name == "gdbus"
              else sys.argv[3])
    state = os.environ.get("FAKE_PROGRESS", "")
    if state == "gone" and polls >= 1:
        sys.stderr.write("Error: GDBus.Error:org.freedesktop.DBus.Error."
                         "ServiceUnknown: The name org.kde.kdialog-4242 was "
                         "not provided by any .service files\\n")
        sys.exit(1)
    if method.endswith(".wasCancelled"):
        answer = "true" if state == "cancel" else "false"
        print("(%s,)" % answer if name == "gdbus" else answer)
    elif name == "gdbus":
        print("()")
    sys.exit(0)
log()
asks = "--question" in sys.argv or "--menu" in sys.argv
if asks and os.environ.get("FAKE_SWAP"):
    # Another folder takes the asked one's place while the user reads.
    os.rename(os.environ["FAKE_SWAP"], os.environ["FAKE_SWAP"] + ".old")
    os.mkdir(os.environ["FAKE_SWAP"])
if asks and os.environ.get("FAKE_PAUSE"):
    binit = os.getppid()
    if os.fork() == 0:
        time.sleep(0.05)
        os.kill(binit, signal.SIGSTOP)
        time.sleep(1.5)
        os.kill(binit, signal.SIGCONT)
        os._exit(0)
sys.stdout.write(plan[1])
sys.stderr.write(plan[2])
sys.stdout.flush()
sys.stderr.flush()
if plan[0] == "abort":
    os.abort()
sys.exit(plan[0])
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


# The actions' names, as each file manager's menu shows them.
EMPTY_NAME, UNDO_NAME = "Empty Folder into the Trash", "Undo the Last Emptying"


def dolphin_action(name):
    """The Dolphin action labelled `name`, run on folders."""
    def run(folders, cwd):
        with open(os.path.join(DIST, "binit-dolphin.desktop")) as desktop:
            lines = desktop.read().splitlines()
        listed = next(l for l in lines if l.startswith("Actions="))
        for action in listed[len("Actions="):].split(";"):
            start = lines.index("[Desktop Action %s]" % action)
            end = next((at for at in range(start + 1, len(lines))
                        if lines[at].startswith("[")), len(lines))
            group = lines[start:end]
            if "Name=" + name in group:
                exec_line = next(l for l in group if l.startswith("Exec="))
                return desktop_exec_argv(
                    exec_line[len("Exec="):],
                    [os.path.join(cwd, f) for f in folders])
        raise LookupError("no Dolphin action " + name)
    return run


def nautilus_script(name):
    """The Nautilus script `name`: Nautilus runs it in the current folder,
    the selection as names relative to it."""
    return lambda folders, cwd: [os.path.join(DIST, name)] + folders


def thunar_action(name):
    """The Thunar custom action labelled `name`: Thunar puts each path in,
    quoted for the shell, and splits the command as a shell would."""
    def run(folders, cwd):
        actions = ElementTree.parse(
            os.path.join(DIST, "thunar-uca.xml")).getroot()
        command = next(a.find("command").text for a in actions.findall("action")
                       if a.find("name").text == name)
        paths = " ".join(shlex.quote(os.path.join(cwd, f)) for f in folders)
        return shlex.split(command.replace("%F", paths))
    return run


dolphin = dolphin_action(EMPTY_NAME)
nautilus = nautilus_script(EMPTY_NAME)
thunar = thunar_action(EMPTY_NAME)


def plain_binit(folders, cwd):
    # binit as a script or xargs starts it: no --dialog.
    return [os.path.join(BIN, "binit")] + folders


ACTIONS = [("Dolphin", dolphin), ("Nautilus", nautilus), ("Thunar", thunar)]
UNDO_ACTIONS = [("Dolphin", dolphin_action(UNDO_NAME)),
                ("Nautilus", nautilus_script(UNDO_NAME)),
                ("Thunar", thunar_action(UNDO_NAME))]
UNSHARE, MOUNT = shutil.which("unshare"), shutil.which("mount")


def private_mounts_allowed():
    """1 when a private mount namespace can be made and a tmpfs mounted in
    it: found out before binit runs."""
    if not (UNSHARE and MOUNT):
        return 0
    probe = tempfile.mkdtemp(prefix="binit-fm-probe-")
    done = subprocess.run(
        [UNSHARE, "--mount", "/bin/sh", "-c",
         '"$0" --make-rprivate / && "$0" -t tmpfs binit-test "$1"',
         MOUNT, probe], capture_output=True)
    os.rmdir(probe)
    return done.returncode == 0
# A name that would read as markup, with a quote and a blank.
NAME = "My <b>build</b> & 'co'"


def start(action, folders, plan, data_home=None, env_extra=None,
          stdin="terminal", fakes=("zenity", "kdialog", "notify-send", "gdbus"),
          namespace=None, binit_folder=BIN):
    """Starts `action` on `folders` (inside WORK) the way its file manager
    would, a terminal as standard input, with the fakes of `fakes`, binit
    and python3 alone on PATH, each fake answering as `plan` says. Returns
    (exit code, stderr, the recorded calls). With `namespace`, a shell
    script, the action runs at the end of that script in a private mount
    namespace of its own. `binit_folder` holds the binit found on PATH."""
    fake_folder = os.path.join(WORK, "fakes")
    shutil.rmtree(fake_folder, ignore_errors=True)
    os.makedirs(fake_folder)
    for program in fakes:
        path = os.path.join(fake_folder, program)
        with open(path, "w") as fake:
            fake.write(FAKE)
        os.chmod(path, 0o755)
    if os.path.exists(LOG):
        os.remove(LOG)
    home = os.path.join(WORK, "home")
    env = {"PATH": "%s:%s:%s" % (binit_folder, fake_folder, TOOLS), "HOME": home,
           "XDG_DATA_HOME": data_home or os.path.join(home, "data"),
           "DISPLAY": ":binit-none", "FAKE_LOG": LOG,
           "FAKE_PLAN": json.dumps(plan), "LC_ALL": "C.UTF-8"}
    env.update(env_extra or {})
    controller, terminal = pty.openpty()
    try:
        # A binit that asks on the terminal instead waits there for good.
        argv = action(folders, WORK)
        if namespace:
            argv = [UNSHARE, "--mount", "/bin/sh", "-c",
                    '"$MOUNT" --make-rprivate / && ' + namespace +
                    ' && exec "$@"', "sh"] + argv
            env["MOUNT"] = MOUNT
        done = subprocess.run(argv, cwd=WORK, env=env,
                              stdin=terminal if stdin == "terminal"
                              else subprocess.DEVNULL,
                              capture_output=True, timeout=30)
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


def make_folder(name, count=0):
    top = os.path.join(WORK, name)
    shutil.rmtree(top, ignore_errors=True)
    os.makedirs(os.path.join(top, "sub"))
    for entry in ("a", os.path.join("sub", "b")):
        open(os.path.join(top, entry), "w").close()
    for number in range(count):
        open(os.path.join(top, "f%d" % number), "w").close()
    return top


def shown(program, text):
    """`text` as binit hands it to `program`: zenity is told there is no
    markup; kdialog always gets rich text, every special character an
    entity, each line break a <br>."""
    if program == "zenity":
        return text
    return (text.replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;").replace("\n", "<br>"))


def question_of(program, folder, items):
    """The question `program` is started with; `items` is "WHAT|PARTS", as
    in "the 2 entries of|1 folder, 1 file"."""
    what, parts = items.split("|")
    text = "Move %s '%s' (%s) to the Trash?" % (what, folder, parts)
    if program == "zenity":
        return ["zenity", "--question", "--default-cancel", "--no-markup",
                "--title=binit", "--ok-label=Move to Trash",
                "--cancel-label=Keep", "--text=" + text]
    # kdialog's question boxes all default to the action, and an error
    # exits 1 as No does: one list of the choices, Keep selected.
    return ["kdialog", "--title", "binit", "--default", "keep", "--menu",
            "<qt>" + shown(program, text) + "</qt>", "keep", "Keep", "move",
            "Move to Trash"]


def text_of(call):
    """The text of a recorded dialog call, as the user reads it."""
    if call[0] == "zenity":
        return next(a for a in call if a.startswith("--text="))[7:]
    # kdialog's question is a menu: its text comes before the choices; a
    # passive popup's comes before its timeout.
    for option in ("--menu", "--passivepopup"):
        if option in call:
            text = call[call.index(option) + 1]
            break
    else:
        text = call[-1]
    text = text[len("<qt>"):-len("</qt>")]
    return (text.replace("<br>", "\n").replace("&lt;", "<")
            .replace("&gt;", ">").replace("&quot;", '"')
            .replace("&amp;", "&"))


# A binit that writes down its arguments, for the commands that dialogs
# name.
STUB = os.path.join(WORK, "stub")
os.makedirs(STUB)
with open(os.path.join(STUB, "binit"), "w") as stub:
    stub.write("#!/usr/bin/env python3\n"
               "import json, os, sys\n"
               "with open(os.environ['STUB_LOG'], 'w') as log:\n"
               "    json.dump([os.fsencode(a).hex() for a in sys.argv[1:]], log)\n")
os.chmod(os.path.join(STUB, "binit"), 0o755)
STUB_LOG = os.path.join(WORK, "stub-arguments")
# The shell a user pastes the command into.
BASH = shutil.which("bash") or "/bin/bash"


def stub_arguments(command):
    """The arguments, as bytes, that bash gives binit when it runs
    `command`; None when it ran none."""
    if os.path.exists(STUB_LOG):
        os.remove(STUB_LOG)
    subprocess.run([BASH, "--norc", "--noprofile", "-c", command],
                   env={"PATH": STUB + ":" + TOOLS, "STUB_LOG": STUB_LOG},
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    if not os.path.exists(STUB_LOG):
        return None
    with open(STUB_LOG) as log:
        return [bytes.fromhex(a) for a in json.load(log)]


UNDO = re.compile(r"\n\nTo put back what went, choose '%s' on the folder in "
                  r"the file manager, or run (binit --undo .+) in a "
                  r"terminal\.\Z" % UNDO_NAME, re.S)


def split_undo(text, folder):
    """`text` without its last paragraph, on how to undo the emptying of
    `folder`, and 1 when that paragraph is there and its command, run by
    bash, gives binit --undo and that folder alone; (text, 0) without it."""
    found = UNDO.search(text)
    if not found:
        return text, 0
    return (text[:found.start()],
            stub_arguments(found.group(1)) == [b"--undo", os.fsencode(folder)])


def note_of(program, text):
    """The note `program` is started with: it asks nothing and closes by
    itself."""
    if program == "zenity":
        return ["zenity", "--info", "--no-markup", "--title=binit",
                "--timeout=20", "--text=" + text]
    return ["kdialog", "--title", "binit", "--passivepopup",
            "<qt>" + shown(program, text) + "</qt>", "20"]


def note_checked(call, program, folder, went, shown_folder=None):
    """1 when `call` is `program`'s note after `went` entries of `folder`
    went (shown as `shown_folder`, when given): their count, and how to
    undo it."""
    if not call or call[0] != program:
        return 0
    text = text_of(call)
    if call != note_of(program, text):
        return 0
    if program == "kdialog":
        # kdialog reads backslashes as escapes: binit doubles them.
        text = text.replace("\\\\", "\\")
    head, undoes = split_undo(text, folder)
    return undoes and head == "%s %s of '%s' went to the Trash." % (
        "{:,}".format(went), "entry" if went == 1 else "entries",
        shown_folder or folder)


# Each program's answers, as (exit status, stdout, stderr): the one that
# moves, and those that must not (Keep, a closed window, a time-out, and
# for kdialog an exit 0 that chose nothing).
MOVES = {"zenity": [0, "", ""], "kdialog": [0, "move\n", ""]}
KEEPS = {"zenity": [[1, "", ""], [5, "", ""]],
         "kdialog": [[0, "keep\n", ""], [1, "", ""], [0, "", ""]]}
WARNING = {"zenity": "--warning", "kdialog": "--sorry"}
# A session where each program is the first choice.
SESSION = {"zenity": {}, "kdialog": {"XDG_CURRENT_DESKTOP": "KDE"}}

for manager, action in ACTIONS:
    for program in ("zenity", "kdialog"):
        what = "%s with %s" % (manager, program)
        session = SESSION[program]
        top = make_folder(NAME)
        for keep in KEEPS[program]:
            code, err, calls = start(action, [NAME], {program: keep},
                                     env_extra=session)
            verdicts.check(what + ": one question, the folder and count named",
                           calls == [question_of(program, top, "the 2 entries of|1 folder, 1 file")],
                           calls)
            verdicts.check(what + ": answer %r keeps everything" % (keep,),
                           code == 1 and len(os.listdir(top)) == 2,
                           (code, err))

        code, err, calls = start(action, [NAME], {program: MOVES[program]},
                                 env_extra=session)
        verdicts.check(what + ": the answer that moves empties the folder",
                       code == 0 and os.listdir(top) == [] and
                       len(calls) == 2, (code, err, calls))
        verdicts.check(what + ": then a note, with how to undo it",
                       note_checked(calls[-1], program, top, 2), calls[-1:])

        # Everything stays: a home trash that cannot be made. The warning
        # names the folder as the question did, says that nothing went, and
        # lists the reasons binit wrote on stderr.
        make_folder(NAME)
        code, err, calls = start(action, [NAME], {program: MOVES[program]},
                                 data_home=os.path.join(top, "a", "data"),
                                 env_extra=session)
        warnings = [c for c in calls if WARNING[program] in c]
        reasons = [line[len("binit: "):] for line in
                   err.decode().splitlines()[:-1]]
        text = text_of(warnings[0]) if warnings else ""
        verdicts.check(what + ": a warning dialog when something stayed",
                       code == 1 and len(calls) == 2 and len(warnings) == 1,
                       (code, err, calls))
        verdicts.check(what + ": the warning names the folder as asked",
                       text.startswith("Nothing in '%s' went to the "
                                       "Trash: 2 entries stayed." % top), text)
        verdicts.check(what + ": the warning lists each reason",
                       len(reasons) == 2 and
                       all("\u2022 " + reason in text.splitlines()
                           for reason in reasons),
                       (reasons, text))
        verdicts.check(what + ": nothing went, so no undo is offered",
                       text and UNDO.search(text) is None, text)

# Two folders from one action: a question for each, and a note for each
# with its own undo.
first, second = make_folder("one"), make_folder("two")
code, err, calls = start(dolphin, ["one", "two"], {"zenity": MOVES["zenity"]})
verdicts.check("two folders: a question and a note for each, both emptied",
               code == 0 and len(calls) == 4 and
               calls[0] == question_of("zenity", first, "the 2 entries of|1 folder, 1 file") and
               note_checked(calls[1], "zenity", first, 2) and
               calls[2] == question_of("zenity", second, "the 2 entries of|1 folder, 1 file") and
               note_checked(calls[3], "zenity", second, 2) and
               os.listdir(first) == os.listdir(second) == [], calls)

# More stays than a warning lists: the first five, the rest counted.
top = make_folder("many", 7)
code, err, calls = start(dolphin, ["many"], {"zenity": MOVES["zenity"]},
                         data_home=os.path.join(top, "a", "data"))
lines = [l[len("binit: "):] for l in err.decode().splitlines()[:-1]]
text = text_of(calls[-1]) if calls else ""
verdicts.check("many stays: five listed, the rest counted",
               len(lines) > 5 and
               text.splitlines()[2:] == ["\u2022 " + l for l in lines[:5]] +
               ["\u2022 and %d more" % (len(lines) - 5)],
               (lines, text))

broken_display = [1, "", "(zenity:4242): Gtk-WARNING **: 10:00:00.000: "
                  "cannot open display: :binit-none\n"]
# A dialog program that cannot show its dialog is not a No: binit says so
# and asks with the next one. Each row: the session, the program that
# fails and how, the one that then asks.
FAILURES = [
    ({}, "zenity", [1, "", "(zenity:4242): Gtk-WARNING **: 10:00:00.000: "
                       "cannot open display: :binit-none\n"], "kdialog"),
    ({}, "zenity", [255, "", ""], "kdialog"),
    ({"XDG_CURRENT_DESKTOP": "KDE"}, "kdialog",
     ["abort", "", "qt.qpa.xcb: could not connect to display :binit-none\n"],
     "zenity"),
    ({"XDG_CURRENT_DESKTOP": "KDE"}, "kdialog",
     [1, "", "qt.qpa.xcb: could not connect to display :binit-none\n"],
     "zenity"),
]
for session, failing, how, asking in FAILURES:
    what = "%s failing with %r" % (failing, how[:1])
    top = make_folder(NAME)
    code, err, calls = start(nautilus, [NAME],
                             {failing: how, asking: MOVES[asking]},
                             env_extra=session)
    verdicts.check(what + ": the next program asks, its answer counts",
                   code == 0 and os.listdir(top) == [] and
                   [c[0] for c in calls] == [failing, asking, asking] and
                   calls[1] == question_of(asking, top, "the 2 entries of|1 folder, 1 file") and
                   note_checked(calls[2], asking, top, 2),
                   (code, err, calls))
    verdicts.check(what + ": said on stderr",
                   ("binit: the %s dialog did not show" % failing).encode()
                   in err, err)

# The note is read when it closes by its time-out (zenity's 5) as when
# OK closes it; one that no program can show becomes a notification.
top = make_folder("one")
code, err, calls = start(dolphin, ["one"], {"zenity": MOVES["zenity"],
                                            "zenity --info": [5, "", ""]})
verdicts.check("a note closed by its time-out: read, shown once",
               code == 0 and len(calls) == 2 and
               note_checked(calls[1], "zenity", top, 2) and
               b"did not show" not in err, (code, err, calls))
top = make_folder("one")
code, err, calls = start(dolphin, ["one"], {
    "zenity": MOVES["zenity"], "zenity --info": broken_display,
    "kdialog": ["abort", "", ""]})
body = calls[-1][-1] if calls else ""
verdicts.check("a note no program shows: notified, with how to undo it",
               code == 0 and [c[0] for c in calls] ==
               ["zenity", "zenity", "kdialog", "notify-send"] and
               calls[-1][:3] == ["notify-send", "--app-name=binit", "binit"] and
               split_undo(body.replace("&amp;", "&"), top)[1],
               (code, err, calls))

# Without --dialog no note shows, whatever the display: binit -y from a
# script or a terminal says it all on standard error.
top = make_folder("one")
code, err, calls = start(lambda folders, cwd: [os.path.join(BIN, "binit"),
                                               "-y"] + folders,
                         ["one"], {"zenity": MOVES["zenity"]})
verdicts.check("-y without --dialog: emptied, no note",
               code == 0 and calls == [] and os.listdir(top) == [],
               (code, err, calls))

# Both fail: nothing moves, and a notification says so.
top = make_folder(NAME)
broken = [1, "", "Gtk-WARNING **: cannot open display: :binit-none\n"]
code, err, calls = start(dolphin, [NAME], {"zenity": broken,
                                           "kdialog": ["abort", "", ""]})
verdicts.check("no dialog shows: nothing moved, exit 1",
               code == 1 and len(os.listdir(top)) == 2, (code, err))
verdicts.check("no dialog shows: said, and notified",
               b"binit: nothing moved: no dialog could be shown to ask" in err
               and calls and calls[-1][0] == "notify-send", (err, calls))

# A display, but no dialog program: nothing moves, and the user is told
# by notification.
top = make_folder(NAME)
code, err, calls = start(nautilus, [NAME], {}, fakes=["notify-send"])
verdicts.check("no dialog program: nothing moved, exit 1",
               code == 1 and len(os.listdir(top)) == 2, (code, err))
verdicts.check("no dialog program: said on stderr",
               b"binit needs zenity or kdialog to ask" in err, err)
verdicts.check("no dialog program: a desktop notification",
               len(calls) == 1 and calls[0][0] == "notify-send", calls)

# Without --dialog binit never opens a window, whatever its standard
# input: from a script's /dev/null it asks no one and moves nothing.
top = make_folder(NAME)
code, err, calls = start(plain_binit, [NAME], {"zenity": MOVES["zenity"]},
                         stdin="null")
verdicts.check("no --dialog, /dev/null input: no dialog, nothing moved",
               code == 1 and calls == [] and len(os.listdir(top)) == 2,
               (code, err, calls))
verdicts.check("no --dialog, /dev/null input: said, naming --dialog",
               b"binit: nothing moved: no terminal to ask on" in err and
               b"--dialog" in err, err)

# The Nautilus script from a folder's background: no selection, the open
# folder in NAUTILUS_SCRIPT_CURRENT_URI, escapes and all.
ODD = "100% \u00e9t\u00e9\nx"
top = make_folder(ODD)
uri = "file://" + urllib.parse.quote(top)
code, err, calls = start(nautilus, [], {"zenity": MOVES["zenity"]},
                         env_extra={"NAUTILUS_SCRIPT_CURRENT_URI": uri})
verdicts.check("Nautilus background: the open folder asked for, emptied",
               code == 0 and os.listdir(top) == [] and len(calls) == 2 and
               calls[0] == question_of("zenity", top.replace("\n", "\\n"),
                                       "the 2 entries of|1 folder, 1 file") and
               note_checked(calls[1], "zenity", top, 2,
                            top.replace("\n", "\\n")), (code, err, calls))

# A command line binit cannot take shows its error in a dialog: Nautilus
# with neither a selection nor a folder, and a folder that is no local
# one.
for uri, words in ((None, "missing folder operand"),
                   ("trash:///", "cannot empty 'trash:///'")):
    extra = {"NAUTILUS_SCRIPT_CURRENT_URI": uri} if uri else {}
    code, err, calls = start(nautilus, [], {}, env_extra=extra)
    verdicts.check("Nautilus with %r: the error in a warning dialog" % uri,
                   code in (1, 2) and len(calls) == 1 and
                   "--warning" in calls[0] and
                   words.lower() in text_of(calls[0]).lower(),
                   (code, err, calls))

def stop_text(folder, went, left):
    """The dialog after a stop, for `went` entries gone and `left` still in
    the folder, before how to undo it."""
    plural = lambda n, one, many: "%s %s" % ("{:,}".format(n),
                                            one if n == 1 else many)
    text = ("The move of everything in '%s' to the Trash was stopped: %s, "
            "%s." % (folder, plural(went, "entry went to the Trash",
                                    "entries went to the Trash"),
                     plural(left, "entry is still in the folder",
                            "entries are still in the folder")))
    return text


# A request past a second shows a progress dialog that closes at the end;
# closing it stops the request as Ctrl-C does.
top = make_folder("big", 20000)
code, err, calls = start(dolphin, ["big"], {"zenity": MOVES["zenity"]},
                         env_extra={"FAKE_PAUSE": "1"})
progress = [c for c in calls if "--progress" in c]
fed = progress[0][-1] if progress else []
percentages = [int(l) for l in fed if l.isdigit()]
verdicts.check("progress: shown once, after the question, folder named",
               code == 0 and os.listdir(top) == [] and len(calls) == 3 and
               note_checked(calls[2], "zenity", top, 20002) and
               len(progress) == 1 and calls[0][1] == "--question" and
               "--auto-close" in progress[0] and
               "--text=Moving everything in '%s' to the Trash" % top
               in progress[0], (code, err, calls[1:]))
verdicts.check("progress: the bar climbs, and ends at 100",
               len(percentages) >= 2 and percentages[-1] == 100 and
               percentages == sorted(percentages) and
               any(l.startswith("# Moving everything in '%s' to the Trash\\n"
                                % top) and l.endswith(" of 20,002 entries moved")
                   for l in fed), fed[:4] + fed[-4:])

top = make_folder("big", 20000)
code, err, calls = start(dolphin, ["big"], {"zenity": MOVES["zenity"]},
                         env_extra={"FAKE_PAUSE": "1",
                                    "FAKE_PROGRESS": "close"})
left = len(os.listdir(top))
verdicts.check("progress closed: the request stops as SIGINT does",
               code == -signal.SIGINT and 0 < left and
               b"binit: stopped by SIGINT" in err, (code, left, err[-200:]))
verdicts.check("progress closed: then the stop dialog, with its counts",
               [c[1] for c in calls] == ["--question", "--progress",
                                         "--warning"] and
               split_undo(text_of(calls[2]), top) ==
               (stop_text(top, 20002 - left, left), 1), calls[2:])

def stays_of(err):
    """The lines binit wrote on stderr about what stays, as a dialog lists
    them."""
    return ["\u2022 " + l[len("binit: "):] for l in err.decode().splitlines()
            if " stays: " in l]


# The question names what is known to stay, as the terminal's lines above
# its question do, and counts only what goes, without "the": here the
# home trash inside the folder (always), and a mount point in it (where a
# private mount namespace can be made).
cases = [("a trash folder inside", None)]
if private_mounts_allowed():
    cases.append(("a mount point inside", '"$MOUNT" -t tmpfs binit-fm "$0"'))
else:
    print("skipped: a mount point in the question (no private mount "
          "namespace here)")
for label, namespace in cases:
    top = make_folder("stay")
    if namespace:
        os.makedirs(os.path.join(top, "mnt"))
        namespace = namespace.replace("$0", os.path.join(top, "mnt"))
        data = None
    else:
        data = os.path.join(top, "data")
        for part in ("files", "info"):
            os.makedirs(os.path.join(data, "Trash", part))
    code, err, calls = start(dolphin, ["stay"], {"zenity": [1, "", ""]},
                             data_home=data, namespace=namespace)
    stays = stays_of(err)
    expected = ("Move 2 entries of '%s' (1 folder, 1 file) to the Trash?"
                "\n\n" % top + "\n".join(stays))
    verdicts.check(label + ": the question counts what goes, names what "
                   "stays", code == 1 and stays and len(calls) == 1 and
                   text_of(calls[0]) == expected, (code, err, calls))
    # The two go. A trash folder kept is no failure; a mount point kept
    # is, and the warning after the move names it again, as the summary
    # on the terminal counts it.
    code, err, calls = start(dolphin, ["stay"], {"zenity": MOVES["zenity"]},
                             data_home=data, namespace=namespace)
    if namespace:
        verdicts.check(label + ": the two moved, the warning names it",
                       code == 1 and os.listdir(top) == ["mnt"] and
                       len(calls) == 2 and split_undo(text_of(calls[1]), top) ==
                       ("Not everything in '%s' went to the Trash: 1 entry "
                        "stayed.\n\n%s" % (top, "\n".join(stays)), 1),
                       (code, err, calls))
    else:
        # A trash folder kept is no failure: nothing to warn of.
        verdicts.check(label + ": the two moved, then the note",
                       code == 0 and len(calls) == 2 and
                       note_checked(calls[1], "zenity", top, 2) and
                       os.listdir(top) == ["data"], (code, err, calls))

# A folder on a tmpfs: its entries go to the mount's own trash, which the
# file managers do not show and the next restart clears. A dialog after
# the move says so, with the trash's path and how to restore from it.
if private_mounts_allowed():
    mount = os.path.join(WORK, "tmpfs")
    os.makedirs(mount, exist_ok=True)
    top = os.path.join(mount, "T")
    script = ('"$MOUNT" -t tmpfs binit-fm "%s" && "%s" -p "%s/sub" && '
              ': > "%s/a"' % (mount, shutil.which("mkdir"), top, top))
    code, err, calls = start(dolphin, [os.path.join("tmpfs", "T")],
                             {"zenity": MOVES["zenity"]}, namespace=script)
    trash = os.path.join(mount, ".Trash-%d" % os.getuid())
    expected = (
        "2 entries went to the trash '%s' of the tmpfs mount '%s'. File "
        "managers and 'gio trash --list' do not show this trash. It is "
        "cleared with the mount: what it holds is lost when '%s' is "
        "unmounted or the machine restarts.\n\nTo restore from it, run "
        "trash-restore '%s' (from trash-cli) in a terminal, or move the "
        "entries back from '%s/files'." % (trash, mount, mount, top, trash))
    verdicts.check("a tmpfs folder: moved, then the hidden trash's dialog",
                   code == 0 and [c[1] for c in calls] ==
                   ["--question", "--warning"] and
                   split_undo(text_of(calls[1]), top) == (expected, 1),
                   (code, err, calls[1:]))
else:
    print("skipped: a tmpfs folder's trash (no private mount namespace here)")

# With kdialog the progress is kdialog's own, driven over D-Bus by gdbus
# or qdbus: it shows, its bar and text follow the move, Cancel or a closed
# dialog stops the run as SIGINT does, and a dialog then tells what went
# and what is left. Every dialog of the run is kdialog's, zenity there or
# not. Each row: what, the programs there, the session, the bus tool.
ROWS = [("kdialog alone, gdbus", ("kdialog", "gdbus"), {}, "gdbus"),
        ("kdialog alone, qdbus", ("kdialog", "qdbus"), {}, "qdbus"),
        ("KDE with zenity too", ("zenity", "kdialog", "gdbus"),
         {"XDG_CURRENT_DESKTOP": "KDE"}, "gdbus")]
BIG = 40000
# A backslash in the name, which binit shows doubled.
SLASHED = "big\\x"


def bus_calls(calls, bus):
    """(method, arguments) of each call `bus` made, in order."""
    made = []
    for call in calls:
        if call[0] != bus:
            continue
        if bus == "gdbus":
            at = call.index("--method")
            made.append((call[at + 1].rsplit(".", 1)[-1], call[at + 2:]))
        else:
            made.append((call[3].rsplit(".", 1)[-1], call[4:]))
    return made


def values_set(made, bus):
    values = []
    for method, arguments in made:
        if method == "Set":
            value = arguments[-1]
            values.append(int(value[len("<int32 "):-1] if bus == "gdbus"
                              else value))
    return values


def unquoted(text, bus):
    """A text argument as `bus` passed it: gdbus's GVariant string literal
    read back."""
    if bus == "gdbus":
        text = text[1:-1].replace("\\'", "'").replace("\\\\", "\\")
    return text


for what, fakes, session, bus in ROWS:
    plain = lambda text: text_of(["kdialog", unquoted(text, bus)])
    top = make_folder(SLASHED, BIG)
    code, err, calls = start(dolphin, [SLASHED], {"kdialog": MOVES["kdialog"]},
                             env_extra=dict(session, FAKE_PAUSE="1"),
                             fakes=fakes + ("notify-send",))
    bars = [c for c in calls if "--progressbar" in c]
    made = bus_calls(calls, bus)
    values = values_set(made, bus)
    labels = [plain(a[0]) for m, a in made if m == "setLabelText"]
    # kdialog reads a backslash on its command line as an escape: there
    # it is doubled; over D-Bus it is not.
    bar = (text_of(["kdialog", bars[0][-2]]).replace("\\\\", "\\")
           if bars else "")
    head = ("Moving everything in '%s' to the Trash\n" %
            top.replace("\\", "\\\\"))
    verdicts.check(what + ": kdialog's progress bar shows once",
                   code == 0 and os.listdir(top) == [] and len(bars) == 1 and
                   # Shown doubled, then doubled for kdialog's escapes.
                   calls[0] == question_of("kdialog",
                                           top.replace("\\", "\\" * 4),
                                           "the %s entries "
                                           "of|1 folder, %s files" %
                                           ("{:,}".format(BIG + 2),
                                            "{:,}".format(BIG + 1))) and
                   bars[0][-1] == "100" and
                   bar.startswith(head) and
                   made[0] == ("showCancelButton", ["true"]),
                   (code, err[-300:], calls[:2], made[:2]))
    verdicts.check(what + ": its bar climbs, its text counts, then it closes",
                   len(values) >= 2 and values == sorted(values) and
                   values[0] < values[-1] <= 99 and
                   labels and all(l.startswith(head) and
                                  l.endswith(" of %s entries moved" %
                                             "{:,}".format(BIG + 2))
                                  for l in labels) and
                   made[-1] == ("close", []),
                   (values, labels[:2], made[-3:]))
    verdicts.check(what + ": every dialog is kdialog's",
                   all(c[0] in ("kdialog", bus) for c in calls),
                   [c[0] for c in calls])
    verdicts.check(what + ": then kdialog's note, with how to undo it",
                   note_checked(calls[-1], "kdialog", top, BIG + 2,
                                top.replace("\\", "\\\\")), calls[-1:])
    for how in ("cancel", "gone"):
        top = make_folder(SLASHED, BIG)
        trash = os.path.join(WORK, "home", "data", "Trash", "files")
        before = len(os.listdir(trash))
        code, err, calls = start(dolphin, [SLASHED],
                                 {"kdialog": MOVES["kdialog"]},
                                 env_extra=dict(session, FAKE_PAUSE="1",
                                                FAKE_PROGRESS=how),
                                 fakes=fakes + ("notify-send",))
        left = len(os.listdir(top))
        went = len(os.listdir(trash)) - before
        warnings = [c for c in calls if "--sorry" in c]
        verdicts.check(what + ": %s stops the run as SIGINT does" % how,
                       code == -signal.SIGINT and 0 < left and
                       b"binit: stopped by SIGINT" in err,
                       (code, left, err[-200:]))
        verdicts.check(what + ": %s, then kdialog's stop dialog" % how,
                       len(warnings) == 1 and calls[-1] == warnings[0] and
                       split_undo(text_of(warnings[0]).replace("\\\\", "\\"),
                                  top) ==
                       (stop_text(top.replace("\\", "\\\\"), went, left), 1) and
                       all(c[0] in ("kdialog", bus) for c in calls),
                       (went, left, calls[-1:]))

# kdialog alone, and neither gdbus nor qdbus: no progress can be shown,
# which the first question says, once.
first, second = make_folder("one"), make_folder("two")
code, err, calls = start(dolphin, ["one", "two"], {"kdialog": MOVES["kdialog"]},
                         fakes=("kdialog", "notify-send"))
note = ("\n\nNo progress will show while the entries move, and the move "
        "cannot be stopped from a dialog: kdialog's progress bar needs gdbus "
        "or qdbus.")
asked = "Move the 2 entries of '%s' (1 folder, 1 file) to the Trash?"
verdicts.check("kdialog without gdbus or qdbus: said once, in the question",
               code == 0 and len(calls) == 4 and
               text_of(calls[0]) == asked % first + note and
               note_checked(calls[1], "kdialog", first, 2) and
               text_of(calls[2]) == asked % second and
               note_checked(calls[3], "kdialog", second, 2) and
               os.listdir(first) == os.listdir(second) == [],
               (code, err, calls))

# The folder replaced while the question was shown: nothing moves, and the
# dialog gives the reason stderr has.
top = make_folder("swapped")
code, err, calls = start(dolphin, ["swapped"], {"zenity": MOVES["zenity"]},
                         env_extra={"FAKE_SWAP": top})
reason = "it is no longer the folder that was listed"
verdicts.check("the folder replaced after the question: its reason shown",
               code == 1 and ("binit: cannot empty '%s': %s\n" % (top, reason))
               .encode() in err and len(calls) == 2 and
               text_of(calls[1]) == "Cannot empty '%s': %s." % (top, reason) and
               len(os.listdir(top + ".old")) == 2, (code, err, calls))

# kdialog's warning closed with Escape exits 2: read, not failed, so that
# no zenity shows it again.
code, err, calls = start(nautilus, [], {"kdialog --sorry": [2, "", ""]},
                         env_extra={"NAUTILUS_SCRIPT_CURRENT_URI": "trash:///",
                                    "XDG_CURRENT_DESKTOP": "KDE"})
verdicts.check("kdialog's warning closed with Escape: shown once",
               [c[0] for c in calls] == ["kdialog"] and
               b"did not show" not in err, (err, calls))

# KDE_FULL_SESSION=true alone makes a KDE session too.
for value, program in (("true", "kdialog"), ("", "zenity")):
    top = make_folder("one")
    code, err, calls = start(dolphin, ["one"], {program: [1, "", ""]},
                             env_extra={"KDE_FULL_SESSION": value})
    verdicts.check("KDE_FULL_SESSION=%r: %s asks" % (value, program),
                   [c[0] for c in calls] == [program], calls)

# The Nautilus script in a location that is no local folder, and on a
# file: a dialog with the reason stderr has. Each row: the open location,
# the selection (names, and URIs), what binit is to name and why.
plain_file = os.path.join(WORK, "plainfile")
open(plain_file, "w").close()
remote = "sftp://host/home/u"
NAUTILUS_FAILURES = [
    (remote + "/x", [], None, remote + "/x", "it is not a local folder"),
    (remote, ["x"], remote + "/x\n", remote + "/x",
     "it is not a local folder"),
    ("trash:///", [], None, "trash:///", "it is not a local folder"),
    ("file://" + urllib.parse.quote(WORK), ["plainfile"], None, "plainfile",
     "it is not a folder"),
]
for uri, selected, uris, named, why in NAUTILUS_FAILURES:
    extra = {"NAUTILUS_SCRIPT_CURRENT_URI": uri}
    if uris:
        extra["NAUTILUS_SCRIPT_SELECTED_URIS"] = uris
    code, err, calls = start(nautilus, selected, {}, env_extra=extra)
    said = "binit: cannot empty '%s': %s\n" % (named, why)
    verdicts.check("Nautilus in %r on %r: the reason, in the dialog too" %
                   (uri, selected), code == 1 and said.encode() in err and
                   len(calls) == 1 and "--warning" in calls[0] and
                   text_of(calls[0]) == "Cannot empty '%s': %s." % (named, why),
                   (code, err, calls))

# The undo actions run binit --undo --dialog on the folders, as the
# emptying actions run binit --dialog: a binit that writes down its
# arguments stands in for it here. Each row: the action, the selection,
# the environment, and the arguments binit is to get.
def stub_run(action, folders, extra=None):
    """(exit code, the arguments the stub binit got, the dialogs shown)
    for `action` on `folders`."""
    if os.path.exists(STUB_LOG):
        os.remove(STUB_LOG)
    code, err, calls = start(action, folders, {}, binit_folder=STUB,
                             env_extra=dict(extra or {}, STUB_LOG=STUB_LOG))
    got = None
    if os.path.exists(STUB_LOG):
        with open(STUB_LOG) as log:
            got = [bytes.fromhex(a) for a in json.load(log)]
    return code, got, calls


def undo_argv(*folders):
    return [b"--undo", b"--dialog", b"--"] + [os.fsencode(f) for f in folders]


first, second = make_folder("one"), make_folder("two")
top, odd = make_folder(NAME), make_folder(ODD)
UNDO_ROWS = [
    (UNDO_ACTIONS[0], [NAME], {}, undo_argv(top)),
    (UNDO_ACTIONS[0], ["one", "two"], {}, undo_argv(first, second)),
    (UNDO_ACTIONS[1], [NAME], {}, undo_argv(NAME)),
    (UNDO_ACTIONS[1], [],
     {"NAUTILUS_SCRIPT_CURRENT_URI": "file://" + urllib.parse.quote(odd)},
     undo_argv(odd)),
    (UNDO_ACTIONS[1], [], {"NAUTILUS_SCRIPT_CURRENT_URI": "trash:///"},
     undo_argv("trash:///")),
    (UNDO_ACTIONS[2], [NAME], {}, undo_argv(top)),
    (UNDO_ACTIONS[2], ["one", "two"], {}, undo_argv(first, second)),
]
for (manager, action), folders, extra, expected in UNDO_ROWS:
    code, got, calls = stub_run(action, folders, extra)
    verdicts.check("%s's %s on %r: binit --undo --dialog" %
                   (manager, UNDO_NAME, folders or extra),
                   code == 0 and got == expected and calls == [],
                   (code, got, calls))

# The undo script is the emptying script but for its opening comment and
# the options its run passes, so that both take a selection, the open
# folder and a remote location alike.
def script_body(name, options):
    with open(os.path.join(DIST, name)) as script:
        lines = script.read().splitlines()
    start_at = lines.index("run() {")
    body = lines[start_at:]
    return body[1] == '    exec binit %s -- "$@"' % options and body[2:]


verdicts.check("the Nautilus undo script is the emptying one, --undo added",
               script_body(EMPTY_NAME, "--dialog") ==
               script_body(UNDO_NAME, "--undo --dialog") != False and
               os.access(os.path.join(DIST, UNDO_NAME), os.X_OK))


def tree_of(top):
    """Every entry below `top`: its path, type, mode, size, content or
    link target, and modification time."""
    entries = []
    for folder, names, files in os.walk(top):
        for name in sorted(names + files):
            path = os.path.join(folder, name)
            about = os.lstat(path)
            what = (os.readlink(path) if os.path.islink(path) else
                    open(path, "rb").read() if os.path.isfile(path) else None)
            entries.append((os.path.relpath(path, top), about.st_mode,
                            about.st_size, what, about.st_mtime_ns))
    return sorted(entries)


def fill(top):
    """A small tree in the empty folder `top`: files, a dot file, a folder
    with its own mode, a link, a name with a newline."""
    os.makedirs(os.path.join(top, "sub", "deep"))
    for name, text in (("a", b"one"), (".dot", b"two"),
                       (os.path.join("sub", "deep", "b"), b"three"),
                       ("new\nline", b"")):
        with open(os.path.join(top, name), "wb") as out:
            out.write(text)
    os.chmod(os.path.join(top, "sub"), 0o750)
    os.symlink("sub/deep/b", os.path.join(top, "link"))


# The whole loop, with binit's own --undo: an emptying from each file
# manager, then its undo action, and the command the note names, answered
# on a pipe. It needs a binit whose usage lists --undo.
usage = subprocess.run([BINIT, "--help"], capture_output=True,
                       timeout=30).stdout
if b"--undo" in usage:
    for (manager, empty), (_, undo) in zip(ACTIONS, UNDO_ACTIONS):
        top = os.path.join(WORK, "undone")
        shutil.rmtree(top, ignore_errors=True)
        os.makedirs(top)
        fill(top)
        before = tree_of(top)
        code, err, calls = start(empty, ["undone"], {"zenity": MOVES["zenity"]})
        emptied = code == 0 and os.listdir(top) == []
        code, err, calls = start(undo, ["undone"], {"zenity": [0, "", ""]})
        verdicts.check("%s: emptied, then its undo puts everything back" %
                       manager, emptied and code == 0 and
                       tree_of(top) == before, (code, err, calls))
    code, err, calls = start(dolphin, ["undone"], {"zenity": MOVES["zenity"]})
    command = UNDO.search(text_of(calls[-1])) if calls else None
    home = os.path.join(WORK, "home")
    done = subprocess.run(
        [BASH, "--norc", "--noprofile", "-c", command.group(1)] if command
        else ["false"], input=b"y\n", capture_output=True, timeout=30,
        env={"PATH": BIN + ":" + TOOLS, "HOME": home,
             "XDG_DATA_HOME": os.path.join(home, "data"), "LC_ALL": "C.UTF-8"})
    verdicts.check("the note's command, answered on a pipe, puts it back",
                   done.returncode == 0 and tree_of(top) == before,
                   (done.returncode, done.stderr))
else:
    print("skipped: the undo actions and the note's command with the real "
          "undo (binit --help does not list --undo yet)")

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
