// The request's walk on a thread whose stack it sizes itself.
#include "unix/trash/deep_stack.h"

#include <pthread.h>

namespace {

void* RunWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

void OnDeepStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        work();
        return;
    }
    pthread_t thread;
    // A refused stack size skips pthread_create, so the walk never runs on a new thread of default
    // size. The cast only fits the void pointer; RunWork restores the const.
    const int made =
        pthread_attr_setstacksize(&attributes, kDeepStackBytes) == 0 &&
        pthread_create(&thread, &attributes, RunWork,
                       const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (!made) {
        work();
        return;
    }
    // The thread borrows the caller's `work`, which must outlive it.
    pthread_join(thread, nullptr);
}
