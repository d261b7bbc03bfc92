// Emptying one folder into the freedesktop.org Trash: the folder opened
// once, its entries read once and each moved whole, in one rename and one
// info file, unless it must stay (a mount point, a trash folder, the source
// of a bind mount) or holds something that must; such a folder stays and
// its entries are taken the same way one level down. One Emptying is one
// folder's run and owns all of its state.
#ifndef BINIT_UNIX_TRASH_TRASH_H
#define BINIT_UNIX_TRASH_TRASH_H

#include <stddef.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

// Which file a path led to: its device and inode.
typedef std::pair<dev_t, ino_t> FileId;

// What one folder's run found and did, for the exit status and the
// question.
struct EmptyCounts {
    size_t folders = 0;        // folders planned to go whole
    size_t files = 0;          // other entries planned to go whole
    size_t went = 0;           // entries now in the trash
    size_t vanished = 0;       // entries gone before their turn: not staying
    size_t stayed = 0;         // entries kept in place that fail the run
    int stoppedBy = 0;         // the signal that stopped the run, or 0
    size_t mountsInTrash = 0;  // mounts found below a trash folder used
};

struct EmptyOptions {
    int dryRun = 0;   // print the plan; move nothing
    int verbose = 0;  // name each entry as it goes
};

class Emptying {
  public:
    Emptying(const std::string& folder, const EmptyOptions& options);
    ~Emptying();
    Emptying(const Emptying&) = delete;
    Emptying& operator=(const Emptying&) = delete;

    // Opens the folder (a link to one is followed, once) and reads and
    // plans its entries, looking into those that must be. Returns 0, after
    // naming the folder and the reason on standard error, when it cannot be
    // emptied at all: missing, not a folder, unreadable, the root folder,
    // or a trash folder or inside one.
    int Plan();

    // The folder's full path, links resolved, as every message shows it.
    const std::string& ShownFolder() const;

    // Entries the plan moves, and those it keeps, so far.
    const EmptyCounts& Counts() const;

    // Names on standard error each entry the plan keeps, with the reason.
    void ReportKnownStays();

    // The plan in directory order: each entry that would go on standard
    // output, one a line, and each that would stay on standard error with
    // its reason. Returns 0 when standard output could not be written.
    int PrintPlan();

    // Moves what the plan moves, naming on standard error what stays and
    // why, and once at the end how many went and how many stay when
    // anything stayed. SIGINT, SIGTERM and SIGHUP finish the entry in hand,
    // then stop. Returns 1 when everything the plan moves went and nothing
    // failing stayed.
    int Run();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// Asks the run in progress, from any thread, to stop after the entry in
// hand as if `signal` had been received; `stoppedBy` then names it.
// Outside a run it has no effect: the next one starts unstopped.
void RequestStop(int signal);

#endif  // BINIT_UNIX_TRASH_TRASH_H
