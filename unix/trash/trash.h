// Emptying one folder into the freedesktop.org Trash: the folder opened
// once, its entries read once and each moved whole, in one rename and one
// info file, unless it must stay (a mount point, a trash folder, the source
// of a bind mount) or holds something that must; such a folder stays and
// its entries are taken the same way one level down. One Emptying is one
// folder's run and owns its state; the trash folders, the mount table and
// the user's identity belong to the TrashRequest that the runs of one
// command share.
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

class Emptying;

// What the runs of the folders of one command share: the trash folders
// and the user's identity, found once, the mount table, read once and
// watched, the info files written ahead for the folders still to run, and
// the last syncs of each trash, made once for every folder that used it.
class TrashRequest {
  public:
    TrashRequest();
    // Removes the info files written ahead that no run took: nothing was
    // moved for them. Makes no sync: Finish does.
    ~TrashRequest();
    TrashRequest(const TrashRequest&) = delete;
    TrashRequest& operator=(const TrashRequest&) = delete;

    // Tells that `run`, planned and asked about, will run, after every run
    // expected before it: the entries of small folders so expected are
    // written ahead together, so that one sync covers many folders.
    void Expect(Emptying* run);

    // Ends the request: the info files written ahead that no run took are
    // removed, and files/ and info/ of every trash that took an entry are
    // made durable, once. Returns 0, naming each trash on standard error,
    // when one could not be made durable: what went there may be lost at a
    // power cut.
    int Finish();

    struct Shared;
    Shared* shared() { return shared_.get(); }

  private:
    std::unique_ptr<Shared> shared_;
};

class Emptying {
  public:
    // A run with a request of its own, which Run ends.
    Emptying(const std::string& folder, const EmptyOptions& options);
    // A run that shares `request`, which must outlive it; the caller ends
    // the request with Finish.
    Emptying(TrashRequest* request, const std::string& folder,
             const EmptyOptions& options);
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
    // failing stayed (and, for a run with a request of its own, what went
    // is durable).
    int Run();

    struct State;
    State* state() { return state_.get(); }

  private:
    std::unique_ptr<TrashRequest> ownRequest_;
    std::unique_ptr<State> state_;
};

// Asks the run in progress, from any thread, to stop after the entry in
// hand as if `signal` had been received; `stoppedBy` then names it.
// Outside a run it has no effect: the next one starts unstopped.
void RequestStop(int signal);

#endif  // BINIT_UNIX_TRASH_TRASH_H
