// Worker threads: a Run_Thread command runs a procedure on a thread of its own, which hands one
// message back through the pool; the run loop drains the pool once an iteration.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace orvel {

template <class Msg>
struct Thread_Pool {
    std::mutex lock;           // guards results
    std::vector<Msg> results;  // in hand-back order
    std::atomic<int64_t> in_flight{0};
    uint32_t wake_event = 0;  // SDL user event type; 0 when registration failed
};

// Made by the caller on the heap. The procedure runs on the worker with `data` and must end in
// thread_hand_back (thread_op_make builds one that does).
template <class Msg>
struct Thread_Op {
    void (*procedure)(void* data) = nullptr;
    void* data = nullptr;
    Thread_Pool<Msg>* pool = nullptr;  // filled in when started
    virtual ~Thread_Op() = default;
};

// ---- The non-generic part ------------------------------------------------------------------

// Registers the wake-up event type; 0 when SDL has none left (SDL 3 reports failure as 0).
uint32_t thread_register_wake_event();
// Posts one wake-up event of `type` (nothing for 0).
void thread_post_wake(uint32_t type);
// Starts a detached thread running fn(arg). Its stack is the soft RLIMIT_STACK when that is finite
// and non-zero, else the system's default; a create that fails is tried once more with 8 MiB.
bool thread_start_detached(void (*fn)(void*), void* arg);
// The line printed when a worker cannot be started.
void thread_report_start_failure();
// Waits, SDL_Delay(1) at a time, until `in_flight` is 0.
void thread_wait_idle(const std::atomic<int64_t>& in_flight);

// ---- The pool ------------------------------------------------------------------------------

template <class Msg>
void thread_pool_init(Thread_Pool<Msg>& pool) {
    pool.results.clear();
    pool.wake_event = thread_register_wake_event();
}

// The worker's side of the contract, its last act: append the one message, wake the loop, free
// the operation, and only then count itself out, since from that moment the run may end and the
// pool be gone.
template <class Msg>
void thread_hand_back(Thread_Op<Msg>* op, Msg result) {
    Thread_Pool<Msg>* pool = op->pool;
    {
        std::lock_guard<std::mutex> g(pool->lock);
        pool->results.push_back(std::move(result));
    }
    uint32_t wake = pool->wake_event;
    std::atomic<int64_t>& in_flight = pool->in_flight;
    thread_post_wake(wake);
    delete op;
    in_flight.fetch_sub(1, std::memory_order_release);
}

template <class Msg>
struct Thread_Work : Thread_Op<Msg> {
    std::function<Msg()> work;
};

// The usual operation: runs `work` on the worker and hands its message back.
template <class Msg>
Thread_Op<Msg>* thread_op_make(std::function<Msg()> work) {
    auto* op = new Thread_Work<Msg>;
    op->work = std::move(work);
    op->data = op;
    op->procedure = [](void* data) {
        auto* self = static_cast<Thread_Work<Msg>*>(data);
        Msg m = self->work();
        thread_hand_back<Msg>(self, std::move(m));
    };
    return op;
}

// Starts one worker for the operation; a null operation does nothing. When the thread cannot be
// started the line is printed, the count restored and the operation freed.
template <class Msg>
void thread_op_spawn(Thread_Op<Msg>* op, Thread_Pool<Msg>* pool) {
    if (!op || !pool) return;
    op->pool = pool;
    pool->in_flight.fetch_add(1, std::memory_order_relaxed);
    auto run = [](void* raw) {
        auto* o = static_cast<Thread_Op<Msg>*>(raw);
        o->procedure(o->data);
    };
    if (thread_start_detached(run, op)) return;
    thread_report_start_failure();
    pool->in_flight.fetch_sub(1, std::memory_order_release);
    delete op;
}

// Moves every handed-back message to the queue, in hand-back order; true when there was any.
template <class Msg>
bool thread_pool_drain(Thread_Pool<Msg>& pool, std::vector<Msg>& msgs) {
    std::lock_guard<std::mutex> g(pool.lock);
    if (pool.results.empty()) return false;
    for (Msg& m : pool.results) msgs.push_back(std::move(m));
    pool.results.clear();
    return true;
}

// Shutdown: waits for every worker to count itself out, then frees what was never drained.
template <class Msg>
void thread_pool_destroy(Thread_Pool<Msg>& pool) {
    thread_wait_idle(pool.in_flight);
    std::lock_guard<std::mutex> g(pool.lock);
    std::vector<Msg>().swap(pool.results);
}

}  // namespace orvel
