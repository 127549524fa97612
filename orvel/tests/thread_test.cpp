// Worker threads: hand-back, wake-up, failed starts and shutdown, on real POSIX threads and SDL's
// event queue.
#include "thread.h"
#include "command.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <semaphore>
#include <string>

// Link-time seam (-Wl,--wrap=pthread_create): the next `fail_creates` starts fail with EAGAIN.
static std::atomic<int> fail_creates{0};
extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern "C" int __wrap_pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*fn)(void*), void* arg) {
    if (fail_creates.load() > 0) {
        fail_creates.fetch_sub(1);
        return EAGAIN;
    }
    return __real_pthread_create(t, a, fn, arg);
}

namespace orvel {
namespace {

using Msg = std::string;

struct Sdl : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

void wait_idle(Thread_Pool<Msg>& pool) {
    thread_wait_idle(pool.in_flight);
}

TEST_F(Sdl, ResultsArriveInHandBackOrder) {
    Thread_Pool<Msg> pool;
    thread_pool_init(pool);
    std::binary_semaphore go_first(0), go_second(0);
    thread_op_spawn(thread_op_make<Msg>([&] {
                        go_second.acquire();
                        return Msg("started first, handed back second");
                    }),
                    &pool);
    thread_op_spawn(thread_op_make<Msg>([&] {
                        go_first.acquire();
                        return Msg("started second, handed back first");
                    }),
                    &pool);
    EXPECT_EQ(pool.in_flight.load(), 2);
    go_first.release();
    while (true) {
        std::lock_guard<std::mutex> g(pool.lock);
        if (!pool.results.empty()) break;
    }
    go_second.release();
    wait_idle(pool);
    std::vector<Msg> msgs{"queued before"};
    EXPECT_TRUE(thread_pool_drain(pool, msgs));
    EXPECT_EQ(msgs, (std::vector<Msg>{"queued before", "started second, handed back first",
                                      "started first, handed back second"}));
    EXPECT_FALSE(thread_pool_drain(pool, msgs));
    thread_pool_destroy(pool);
}

// A loop idling in SDL_WaitEventTimeout with the run loop's 100 ms wakes for the worker's event,
// not for the timeout.
TEST_F(Sdl, WorkerWakesAnIdleLoop) {
    Thread_Pool<Msg> pool;
    thread_pool_init(pool);
    ASSERT_NE(pool.wake_event, 0u);
    std::binary_semaphore go(0);
    thread_op_spawn(thread_op_make<Msg>([&] {
                        go.acquire();
                        return Msg("done");
                    }),
                    &pool);
    go.release();
    auto t0 = std::chrono::steady_clock::now();
    SDL_Event ev;
    bool woke = SDL_WaitEventTimeout(&ev, 100);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(woke) << "timed out after " << ms << " ms";
    EXPECT_EQ(ev.type, pool.wake_event);
    std::printf("woke after %.2f ms\n", ms);
    wait_idle(pool);
    std::vector<Msg> msgs;
    EXPECT_TRUE(thread_pool_drain(pool, msgs));
    EXPECT_EQ(msgs, std::vector<Msg>{"done"});
    thread_pool_destroy(pool);
}

// SDL 3 reports a failed registration as 0: nothing of that type is posted.
TEST_F(Sdl, NoWakeEventWithoutRegistration) {
    Thread_Pool<Msg> pool;
    thread_pool_init(pool);
    pool.wake_event = 0;
    thread_op_spawn(thread_op_make<Msg>([] { return Msg("quiet"); }), &pool);
    wait_idle(pool);
    SDL_PumpEvents();
    SDL_Event ev;
    EXPECT_FALSE(SDL_PollEvent(&ev)) << ev.type;
    std::vector<Msg> msgs;
    EXPECT_TRUE(thread_pool_drain(pool, msgs));
    thread_pool_destroy(pool);
}

struct Counted_Op : Thread_Op<Msg> {
    bool* freed;
    explicit Counted_Op(bool* f) : freed(f) {
        procedure = [](void*) {};
    }
    ~Counted_Op() override { *freed = true; }
};

TEST_F(Sdl, NullOperationAndFailedStart) {
    Thread_Pool<Msg> pool;
    thread_pool_init(pool);
    thread_op_spawn<Msg>(nullptr, &pool);
    EXPECT_EQ(pool.in_flight.load(), 0);

    // Both tries fail: the line, the count back, the operation freed, its procedure never run.
    bool freed = false;
    fail_creates = 2;
    testing::internal::CaptureStderr();
    thread_op_spawn<Msg>(new Counted_Op(&freed), &pool);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "orvel: thread.create_and_start failed; cmd_thread work will not run\n");
    EXPECT_EQ(pool.in_flight.load(), 0);
    EXPECT_TRUE(freed);
    EXPECT_EQ(fail_creates.load(), 0);

    // One failure: the second try starts it.
    fail_creates = 1;
    thread_op_spawn(thread_op_make<Msg>([] { return Msg("second try"); }), &pool);
    thread_pool_destroy(pool);  // shutdown waits for it
    EXPECT_EQ(pool.in_flight.load(), 0);
    fail_creates = 0;
}

// The Run_Thread command reaches the pool through the run loop's records.
TEST_F(Sdl, RunThreadCommandStartsTheWorker) {
    Thread_Pool<Msg> pool;
    thread_pool_init(pool);
    std::vector<Msg> msgs;
    Command_Env<Msg> env;
    env.msgs = &msgs;
    env.thread_pool = &pool;
    process_command(Command<Msg>::run_thread(thread_op_make<Msg>([] { return Msg("from the command"); })), env);
    wait_idle(pool);
    EXPECT_TRUE(thread_pool_drain(pool, msgs));
    EXPECT_EQ(msgs, std::vector<Msg>{"from the command"});
    thread_pool_destroy(pool);
}

// Run by CTest under `prlimit --stack=unlimited` and a 1 TiB limit: work still runs.
TEST(Workers, RunUnderThisStackLimit) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
    Thread_Pool<Msg> pool;
    thread_pool_init(pool);
    testing::internal::CaptureStderr();
    thread_op_spawn(thread_op_make<Msg>([] { return Msg("ran"); }), &pool);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    wait_idle(pool);
    std::vector<Msg> msgs;
    thread_pool_drain(pool, msgs);
    EXPECT_EQ(msgs, std::vector<Msg>{"ran"});
    thread_pool_destroy(pool);
    SDL_Quit();
}

// The run ends the moment the last worker has counted itself out: SDL quits and the pool is gone
// while the worker may still be returning.
TEST(Workers, ShutdownAsWorkersFinish) {
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
        auto* pool = new Thread_Pool<Msg>;
        thread_pool_init(*pool);
        for (int k = 0; k < 3; ++k) thread_op_spawn(thread_op_make<Msg>([k] { return std::to_string(k); }), pool);
        thread_pool_destroy(*pool);
        delete pool;
        SDL_Quit();
    }
}

}  // namespace
}  // namespace orvel
