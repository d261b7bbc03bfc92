// Info files that refer to nothing: what a request that died between an
// info file and its rename leaves, told apart from another request's
// entry on its way.
#ifndef BINIT_UNIX_TRASH_PHANTOM_H
#define BINIT_UNIX_TRASH_PHANTOM_H

#include <string>

#include "unix/trash/trash_dir.h"

// When the info file `infoName` of `trash` (the name an entry would take,
// `candidate` in files/) refers to nothing, removes it. It does when it is
// a regular file, written more than kPhantomAge seconds ago, and files/
// holds no `candidate`: the request that wrote it died before its entry
// moved. A younger one may be another request's between its info file and
// its rename, and is left. Returns 1 when it was removed, its name free.
int ClearPhantom(TrashDir* trash, const std::string& infoName,
                 const std::string& candidate);

// How old, in seconds, an info file with no entry must be to be cleared;
// a pending move older than this less kCommitMargin is prepared again
// before it commits.
const int kPhantomAge = 600;
const int kCommitMargin = 120;

#endif  // BINIT_UNIX_TRASH_PHANTOM_H
