#include "thread.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <new>

namespace orvel {

uint32_t thread_register_wake_event() {
    return SDL_RegisterEvents(1);
}

void thread_post_wake(uint32_t type) {
    if (type == 0) return;
    SDL_Event ev{};
    ev.type = type;
    SDL_PushEvent(&ev);
}

namespace {

struct Start {
    void (*fn)(void*);
    void* arg;
};

void* trampoline(void* raw) {
    Start s = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    s.fn(s.arg);
    return nullptr;
}

// 0: the system's default. Under `ulimit -s unlimited` the soft limit is infinity, which glibc
// accepts as a size and pthread_create then refuses.
size_t wanted_stack_size() {
    rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur == 0) return 0;
    return size_t(rl.rlim_cur);
}

bool try_start(Start* s, size_t stack_size) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
              (stack_size == 0 || pthread_attr_setstacksize(&attr, stack_size) == 0);
    pthread_t t;
    ok = ok && pthread_create(&t, &attr, trampoline, s) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

}  // namespace

bool thread_start_detached(void (*fn)(void*), void* arg) {
    auto* s = new (std::nothrow) Start{fn, arg};
    if (!s) return false;
    // A limit too large to map (1 TiB) fails, and so do default attributes, which glibc sizes
    // from the same limit: the second try names a size that works.
    if (try_start(s, wanted_stack_size()) || try_start(s, size_t(8) << 20)) return true;
    delete s;
    return false;
}

void thread_report_start_failure() {
    std::fputs("orvel: thread.create_and_start failed; cmd_thread work will not run\n", stderr);
}

void thread_wait_idle(const std::atomic<int64_t>& in_flight) {
    while (in_flight.load(std::memory_order_acquire) > 0) SDL_Delay(1);
}

}  // namespace orvel
