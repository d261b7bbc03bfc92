// What becomes of one entry of a folder being emptied: decided once from
// the facts gathered about it before anything moves, and revised, in one
// place, by what the run meets later (a rename that fails, a mount made
// while it runs). Neither function looks at the file system or says
// anything: the plan and the run do, from what they return.
#ifndef BINIT_UNIX_TRASH_DECISION_H
#define BINIT_UNIX_TRASH_DECISION_H

#include <string>

enum Action : unsigned char {
    kMove,   // goes whole
    kSplit,  // stays; its entries are taken one level down
    kStay,   // stays, and the run fails for it
    kKeep,   // stays on purpose (a trash folder): the run does not fail
    kGone,   // vanished before its turn: neither moved nor staying
};

// An entry's fate, and why, in the user's language.
struct Decision {
    Action action = kMove;
    std::string reason;
    int refused = 0;   // said as a move refused ("cannot move"), not a stay
    int fails = 0;     // a split that fails the run: its own rename failed
    int reported = 0;  // said already
};

// The reasons the plan gives, in the user's language where they are used
// (_()).
extern const char kIsMount[];
extern const char kHoldsMount[];
extern const char kIsTrash[];
extern const char kHoldsTrash[];
extern const char kHoldsSource[];
extern const char kNotListed[];
extern const char kNotWritable[];

// What was found about one entry before it is decided. A fact that could
// not matter to the decision is not gathered, and is left at its default.
struct EntryFacts {
    // What the mount table says of its path: why it must stay (a mount
    // point, a bind mount's source), or why it holds such an entry.
    std::string staysAt;
    std::string staysBelow;
    int looked = 0;     // the entry was looked at (statx or fstatat)
    int lookError = 0;  // the errno of that look, 0 when it succeeded
    int isFolder = 0;
    int isMountPoint = 0;
    int isTrash = 0;     // a trash folder, by the file it is
    int holdsTrash = 0;  // a folder on the way down to a trash folder
    // Neither the mount table nor statx can tell whether it is a mount
    // point.
    int mountUnknown = 0;
    // Where the mount table cannot be read, the search of a folder for
    // mount points below it failed, and why.
    std::string mountSearchFailed;
    // Why a folder of the volume's own at the top of the volume stays (a
    // trash folder of any user, lost+found), or empty.
    std::string ofVolume;
    int notWritable = 0;  // a folder that cannot be written to, not as root
    int tooDeep = 0;      // a split would go deeper than the plan follows
};

// The entry's decision from `facts`: it goes whole unless it must stay,
// holds something that must (a split), or is gone.
Decision Decide(const EntryFacts& facts);

// `split` as the stay of a folder deeper down than any level is taken:
// it stays whole, named with why it would have been split.
Decision TooDeep(const Decision& split);

// What the run met about an entry after it was decided.
enum class Met {
    kNotEntered,     // the folder could not be opened as listed: `why`
    kNotReentered,   // the same at its turn in the run, said anew
    kNotListed,      // the folder could not be listed: `why`
    kMovedAway,      // the folder moved while it was planned
    kMovedAwayLate,  // the same, met when it is split at the run's turn
    kNotLookedAt,    // it could not be looked at: `error`
    kMountFound,     // a mount found since the plan: staysAt, staysBelow
    kMovedBack,      // a mount made inside it as it moved: it was put back
    kNoTrash,        // no trash can take it: `why`
    kNotBelowTop,    // it lies outside the volume top `why` of its trash
    kRenameFailed,   // its whole rename failed with `error` for `why`
};

// One event of Met and its details.
struct Event {
    Met met = Met::kNotEntered;
    std::string why;
    int error = 0;
    std::string staysAt, staysBelow;  // for kMountFound
    int isFolder = 0;                 // for kRenameFailed
    int notWritable = 0;              // for kRenameFailed: its folder
};

// `decision` revised by `event`. A split that an event ends keeps what it
// said; a decision whose words change is said again.
Decision Revise(const Decision& decision, const Event& event);

// 1 for the errors of a whole rename after which a folder's entries may
// still go one at a time: another file system, no right to move the
// folder itself, a folder in use.
int IsSplitError(int error);

#endif  // BINIT_UNIX_TRASH_DECISION_H
