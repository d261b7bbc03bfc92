// SHFileOperationA for FO_DELETE with FOF_ALLOWUNDO: every item to the
// freedesktop.org Trash. This layer never deletes anything for good: any
// other request is refused whole.
#include <string.h>

#include <string>

#include "platform/posix/confirm.h"
#include "platform/posix/posix_layer.h"
#include "platform/posix/report.h"
#include "platform/posix/trash.h"

int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp) {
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
    const std::string common = CommonFolder(lpFileOp->pFrom);
    if (!(lpFileOp->fFlags & FOF_NOCONFIRMATION) &&
        !ConfirmTrashing(common, count)) {
        lpFileOp->fAnyOperationsAborted = TRUE;
        return ERROR_CANCELLED;
    }

    TrashRequest request;
    BeginTrashRequest(&request, common);
    Progress progress;
    BeginProgress(&progress, count);
    int result = 0;
    std::string item, reason;
    const char* next = lpFileOp->pFrom;
    for (size_t done = 1; *next; ++done) {
        item.assign(next);
        next += item.size() + 1;
        if (!TrashItem(&request, item, &reason)) {
            ReportRefusal(&progress, item, reason);
            lpFileOp->fAnyOperationsAborted = TRUE;
            result = ERROR_ACCESS_DENIED;
        }
        ShowProgress(&progress, done);
    }
    ClearProgress(&progress);
    EndTrashRequest(&request);
    return result;
}
