// Info files of the small folders of a request written ahead of their
// runs and made durable with one sync, so that each run renames its
// entries without syncs of its own.
#ifndef BINIT_UNIX_TRASH_WRITE_AHEAD_H
#define BINIT_UNIX_TRASH_WRITE_AHEAD_H

#include <stddef.h>

#include "unix/trash/request.h"
#include "unix/trash/trash.h"
#include "unix/trash/trash_item.h"

// Removes the info files written ahead that no run took.
void DropAhead(TrashRequest::Shared* shared);

// Takes `state` out of the runs expected, removing what was written ahead
// for it and not taken.
void ForgetRun(State* state);

// Writes ahead the info files of the entries of the target of `current`
// and of the runs expected after it, while each goes whole and is small,
// and makes them durable with one sync. Never fails itself: what cannot
// be written ahead is left to its run, which says why.
void WriteAhead(State* current);

// Takes into `move` the info file written ahead for the entry at `index`
// of the target of `state`, durable. Returns 0 when there is none.
int TakeAhead(State* state, size_t index, PendingMove* move);

#endif  // BINIT_UNIX_TRASH_WRITE_AHEAD_H
