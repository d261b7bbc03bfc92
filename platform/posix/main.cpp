// The native program's start-up: what a Windows runtime does before WinMain.
// It hands the arguments over and gives the run a stack deep enough for
// the deepest walk that fits in MAX_PATH.
#include <pthread.h>

#include "common/win32.h"

int __argc = 0;
char** __argv = nullptr;

namespace {

// Each folder level of the walk keeps two paths and two find records in
// its frame, and adds at least two characters to the path.
const size_t kStackBytes =
    (MAX_PATH / 2 + 16) * (2 * MAX_PATH + 2 * sizeof(WIN32_FIND_DATAA) + 512);

void* Run(void* result) {
    *static_cast<int*>(result) = WinMain(nullptr, nullptr, nullptr, 0);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    __argc = argc;
    __argv = argv;
    int result = 0;
    pthread_attr_t attributes;
    pthread_t runner;
    if (pthread_attr_init(&attributes) != 0 ||
        pthread_attr_setstacksize(&attributes, kStackBytes) != 0 ||
        pthread_create(&runner, &attributes, Run, &result) != 0) {
        return 0;  // the tool is silent and its exit code 0, even here
    }
    pthread_join(runner, nullptr);
    pthread_attr_destroy(&attributes);
    return result;
}
