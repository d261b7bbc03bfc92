// Putting back the last emptying of a folder: the entries of every trash
// an emptying of it may have used (the home trash, and the trashes of each
// volume at or below it) whose original path lies inside it and whose
// deletion date is the latest among those, each renamed back into its
// original folder. Nothing is created or overwritten to make room: an
// entry whose place is taken, or whose folder is gone or no longer an
// ordinary folder on the trash's file system, stays in the trash.
#ifndef BINIT_UNIX_TRASH_UNDO_H
#define BINIT_UNIX_TRASH_UNDO_H

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

// What the undo of one folder found and did.
struct UndoCounts {
    size_t folders = 0;   // folders of the last emptying, to put back
    size_t files = 0;     // its other entries
    size_t back = 0;      // entries put back
    size_t stayed = 0;    // entries left in the trash, each said
    size_t vanished = 0;  // entries gone from the trash before their turn
    int stoppedBy = 0;    // the signal that stopped the undo, or 0
};

struct UndoOptions {
    int dryRun = 0;   // print the plan; move nothing
    int verbose = 0;  // name each entry as it comes back
};

class Undo {
  public:
    Undo(const std::string& folder, const UndoOptions& options);
    ~Undo();
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

    // Opens the folder (a link to one is followed, once), finds the
    // trashes an emptying of it may have used, reads each of their info
    // files once and picks the entries of the latest emptying. Returns 0,
    // after naming the folder and the reason on standard error (Why()),
    // when nothing can be put back into it: missing, not a folder, a trash
    // folder or inside one, or no trash may be used by this user. A folder
    // with nothing to put back is planned, with counts of 0.
    int Plan();

    // The folder's full path, links resolved, as every message shows it.
    const std::string& ShownFolder() const;

    // Why Plan returned 0, or empty.
    const std::string& Why() const;

    // The moment of the emptying to undo, "YYYY-MM-DD hh:mm" in local
    // time; empty when there is nothing to undo.
    std::string When() const;

    const UndoCounts& Counts() const;

    // 1 when the plan met what it could not read or look at (a trash, an
    // info file, an entry), said on standard error: an entry of the
    // emptying may be among it.
    int PlanFailed() const;

    // What was said of the entries that stay, one line each, for a dialog.
    const std::vector<std::string>& StayedLines() const;

    // The plan: each entry on standard output with the place it goes back
    // to ("'TRASH/files/NAME' -> 'PLACE'"), and on standard error each
    // that would stay, with the reason. Returns 0 when something would
    // stay.
    int PrintPlan();

    // Renames each entry back, naming on standard error what stays and
    // why. The renames are made durable (each folder put back into, and
    // files/) before the info files are removed, and info/ after. SIGINT,
    // SIGTERM and SIGHUP (or RequestStop) end it after the entry in hand,
    // what went back made durable as ever; `stoppedBy` then names the
    // signal. Returns 1 when every entry went back and was made durable,
    // its info file removed.
    int Run();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

#endif  // BINIT_UNIX_TRASH_UNDO_H
