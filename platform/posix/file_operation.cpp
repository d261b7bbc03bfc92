// SHFileOperationA for FO_DELETE with FOF_ALLOWUNDO: a thin adapter that
// asks, hands the list to the trash library (trash/trash.h) with what the
// walk's listings saw, and fills the run's outcome. This layer never
// deletes anything for good: any other request is refused whole.
#include <string.h>

#include <string>

#include "platform/posix/confirm.h"
#include "platform/posix/path_text.h"
#include "platform/posix/posix_layer.h"
#include "platform/posix/run_state.h"
#include "platform/posix/trash/trash.h"

namespace {

// 1 when every item of the double-NUL list `from` lies below `folder`.
int AllBelow(const char* from, const std::string& folder) {
    if (folder.empty()) return 0;
    for (const char* item = from; *item; item += strlen(item) + 1) {
        if (!IsBelowFolder(item, strlen(item), folder)) return 0;
    }
    return 1;
}

int FileOperation(LPSHFILEOPSTRUCTA lpFileOp) {
    if (!lpFileOp || !lpFileOp->pFrom) return ERROR_INVALID_PARAMETER;
    lpFileOp->fAnyOperationsAborted = FALSE;
    if (lpFileOp->wFunc != FO_DELETE || !(lpFileOp->fFlags & FOF_ALLOWUNDO)) {
        lpFileOp->fAnyOperationsAborted = TRUE;
        return ERROR_NOT_SUPPORTED;
    }
    // The items are read where they stand: a copy would double the
    // memory of a request of a million paths.
    size_t count = 0;
    for (const char* item = lpFileOp->pFrom; *item; item += strlen(item) + 1) {
        ++count;
    }
    if (count == 0) return 0;
    Outcome.requested = 1;
    // The folder the walk listed first is the one being emptied, when the
    // list is that walk's; any other list empties the folder holding it.
    ListingSeen& seen = Listings();
    const int listed = AllBelow(lpFileOp->pFrom, seen.root);
    TrashJob job;
    job.from = lpFileOp->pFrom;
    job.root = listed ? seen.root : CommonFolder(lpFileOp->pFrom);
    job.seen = listed ? &seen : nullptr;
    job.dryRun = Options.dryRun;
    job.verbose = Options.verbose;
    const int ask = !Options.dryRun && !Options.assumeYes &&
                    !(lpFileOp->fFlags & FOF_NOCONFIRMATION);
    if (ask && !ConfirmTrashing(job.root, count, Options.dialog)) {
        Outcome.declined = 1;
        lpFileOp->fAnyOperationsAborted = TRUE;
        return ERROR_CANCELLED;
    }
    TrashResult result;
    const int allWent = RunTrashJob(job, &result);
    ForgetListings();
    Outcome.went += result.went;
    Outcome.stayed += job.dryRun ? 0 : result.requested - result.went;
    Outcome.stoppedBy = result.stoppedBy;
    // A mount carried into the trash fails the run as an entry that stayed
    // does: the files on it are not yet safe from the next emptying.
    Outcome.mountsInTrash += result.mountsInTrash;
    Outcome.stayed += result.mountsInTrash;
    if (allWent) return 0;
    lpFileOp->fAnyOperationsAborted = TRUE;
    return result.stoppedBy ? ERROR_CANCELLED : ERROR_ACCESS_DENIED;
}

}  // namespace

// No exception leaves a Win32 function: memory running out ends the
// request as it stands, everything not yet moved in place.
int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp) {
    try {
        return FileOperation(lpFileOp);
    } catch (...) {
        if (lpFileOp) lpFileOp->fAnyOperationsAborted = TRUE;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
