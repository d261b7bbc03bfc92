// The visitor that turns a walk into the run's PathList.
#ifndef BINIT_DRIVER_COLLECT_PATH_H
#define BINIT_DRIVER_COLLECT_PATH_H

#include "common/win32.h"

// Appends a copy of `path` to the PathList that `context` points to. Never
// stops the walk: returns 1.
int CollectPath(const char* path, const WIN32_FIND_DATAA* record,
                void* context);

#endif  // BINIT_DRIVER_COLLECT_PATH_H
