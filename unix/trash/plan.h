// The plan of a request: each folder read once, each entry decided from
// what is known of it, and a folder that holds what must stay planned in
// turn, one level down. Nothing moves here.
#ifndef BINIT_UNIX_TRASH_PLAN_H
#define BINIT_UNIX_TRASH_PLAN_H

#include <stddef.h>

#include "unix/trash/decision.h"
#include "unix/trash/request.h"

// Splits deeper than this are not followed, the entry staying, so that
// the recursion stays well inside the 8 MiB main stack.
const size_t kDeepest = 4096;

// Reads and plans the folder at the chain's end. Returns 0, the reason in
// its listing's error, when it cannot be listed.
int PlanFolder(State* state, Folder* folder, size_t depth);

// Opens the folder entry `index` of `folder` (open at the chain's end),
// which `about` looked at, as a child of the plan, plans it and climbs
// back; the child is kept once it was opened. Returns `decision` revised
// by what failed: it could not be opened as the folder listed, or listed,
// or its parent was not there on the way back (`movedAway`).
Decision PlanChild(State* state, Folder* folder, size_t index,
                   const About& about, size_t depth, const Decision& decision,
                   Met movedAway);

// The mount of `rel` below the target from the mount table, for folders
// whose statx gives none. Returns 0 when the table does not tell.
int MountByPath(const State* state, const std::string& rel, uint64_t* id);

// Counts what the plan of `folder` moves, for the question.
void CountPlan(const Folder* folder, EmptyCounts* counts, size_t depth = 0);

// Names each entry the plan of `folder` keeps, and why, at every depth.
void ReportStaysIn(State* state, Folder* folder, size_t depth = 0);

// Prints the plan of `folder` in directory order: each entry that goes on
// standard output, each that stays on standard error. Returns 0 when
// standard output failed.
int PrintPlanOf(State* state, Folder* folder, size_t depth = 0);

#endif  // BINIT_UNIX_TRASH_PLAN_H
