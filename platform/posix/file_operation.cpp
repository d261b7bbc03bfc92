// SHFileOperationA for FO_DELETE with FOF_ALLOWUNDO: every item to the
// freedesktop.org Trash. This layer never deletes anything for good: any
// other request is refused whole.
#include <string>
#include <vector>

#include "platform/posix/confirm.h"
#include "platform/posix/posix_layer.h"
#include "platform/posix/trash.h"

int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp) {
    if (!lpFileOp || !lpFileOp->pFrom) return ERROR_INVALID_PARAMETER;
    lpFileOp->fAnyOperationsAborted = FALSE;
    if (lpFileOp->wFunc != FO_DELETE || !(lpFileOp->fFlags & FOF_ALLOWUNDO)) {
        lpFileOp->fAnyOperationsAborted = TRUE;
        return ERROR_NOT_SUPPORTED;
    }
    std::vector<std::string> items;
    for (const char* item = lpFileOp->pFrom; *item;
         item += items.back().size() + 1) {
        items.emplace_back(item);
    }
    if (items.empty()) return 0;
    if (!(lpFileOp->fFlags & FOF_NOCONFIRMATION) &&
        !ConfirmTrashing(items.size(), items.front())) {
        lpFileOp->fAnyOperationsAborted = TRUE;
        return ERROR_CANCELLED;
    }

    TrashRequest request;
    BeginTrashRequest(&request);
    Progress progress;
    BeginProgress(&progress, items.size());
    int result = 0;
    std::string reason;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!TrashItem(&request, items[i], &reason)) {
            ReportRefusal(&progress, items[i], reason);
            lpFileOp->fAnyOperationsAborted = TRUE;
            result = ERROR_ACCESS_DENIED;
        }
        ShowProgress(&progress, i + 1);
    }
    ClearProgress(&progress);
    EndTrashRequest(&request);
    return result;
}
