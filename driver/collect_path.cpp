// The visitor that appends each visited path to the run's PathList.
#include "driver/collect_path.h"

#include "common/path_list.h"

int CollectPath(const char* path, const WIN32_FIND_DATAA* record,
                void* context) {
    (void)record;
    static_cast<PathList*>(context)->emplace_back(path);
    return 1;
}
