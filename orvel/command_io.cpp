// Sections: the step machine of one file job · the io_uring loop · starting reads and copies ·
// file dialogs.
#include "command_io.h"

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_events.h>
#include <fcntl.h>
#include <liburing.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

namespace orvel {

// ---- The step machine of one file job ---------------------------------------------------------
// Kept apart from the ring so that every ordering of results, errors included, can be fed to it.

namespace {

// One read(2) returns at most 0x7ffff000 bytes; ask for no more than a u32 can hold either way.
constexpr uint64_t max_chunk = 1u << 30;

void fail(File_Job& job, int32_t err) {
    if (job.err == FS_Error::None) job.err = FS_Error(err);
}

Io_Next go(File_Job& job, Io_Step step, uint32_t length = 0) {
    job.step = step;
    return {step, length};
}

Io_Next finish(File_Job& job) {
    job.step = Io_Step::Done;
    job.done = true;
    if (job.err != FS_Error::None) std::vector<uint8_t>().swap(job.read);
    return {};
}

Io_Next read_more(File_Job& job) {
    uint64_t left = job.read.size() - job.offset;
    if (left == 0) return go(job, Io_Step::Close);
    return go(job, Io_Step::Read, uint32_t(std::min(left, max_chunk)));
}

Io_Next write_more(File_Job& job) {
    uint64_t left = job.data.size() - job.offset;
    if (left == 0) return go(job, Io_Step::Close);
    return go(job, Io_Step::Write, uint32_t(std::min(left, max_chunk)));
}

// What a read does once its file is open: only a regular file is read, into a buffer of the size
// it has now.
Io_Next read_opened(File_Job& job) {
    struct stat st;
    if (fstat(job.fd, &st) != 0) {
        fail(job, errno);
        return go(job, Io_Step::Close);
    }
    if (!S_ISREG(st.st_mode)) {
        fail(job, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return go(job, Io_Step::Close);
    }
    try {
        job.read.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        fail(job, ENOMEM);
        return go(job, Io_Step::Close);
    } catch (const std::length_error&) {
        fail(job, ENOMEM);
        return go(job, Io_Step::Close);
    }
    return read_more(job);
}

}  // namespace

Io_Next file_job_complete(File_Job& job, int32_t res) {
    switch (job.step) {
        case Io_Step::Open:
            if (res < 0) {
                fail(job, -res);
                return finish(job);  // nothing to close
            }
            job.fd = res;
            if (job.kind == File_Job::Kind::Read) return read_opened(job);
            return write_more(job);
        case Io_Step::Read:
        case Io_Step::Write: {
            bool reading = job.step == Io_Step::Read;
            if (res == -EINTR || res == -EAGAIN) return reading ? read_more(job) : write_more(job);
            if (res < 0) {
                fail(job, -res);
                return go(job, Io_Step::Close);
            }
            if (res == 0) {
                // No progress: a file shorter than when it was opened, or a write that takes nothing.
                fail(job, reading ? int32_t(FS_Error::Unexpected_EOF) : EIO);
                return go(job, Io_Step::Close);
            }
            job.offset += uint64_t(res);
            return reading ? read_more(job) : write_more(job);
        }
        case Io_Step::Close:
            job.fd = -1;
            // A read's bytes are whole by now; only a write's close can still lose data.
            if (res < 0 && job.kind == File_Job::Kind::Write) fail(job, -res);
            return finish(job);
        case Io_Step::Queued:
        case Io_Step::Done:
            break;
    }
    return {};
}

void file_job_close_fd(File_Job& job) {
    if (job.fd >= 0) close(job.fd);
    job.fd = -1;
}

// ---- The io_uring loop ----------------------------------------------------------------------
// Completions run inside io_loop_tick, on the thread that ticks. Each job has at most one entry
// with the kernel, whose user data is the job itself.

namespace {

constexpr unsigned ring_entries = 2048;
// Jobs that may hold a descriptor at once; the rest wait their turn, so that a burst of requests
// does not run into the descriptor limit (1024 by default).
constexpr size_t max_open_jobs = 256;

// Jobs the kernel still held when their loop was released: never freed, and reachable from here
// so that a leak check does not count them.
std::mutex held_lock;
std::vector<File_Job*>* held_jobs = new std::vector<File_Job*>;

void ignore_signal(int) {}

// A write to a pipe whose reader has gone raises SIGPIPE in whichever thread the kernel runs it on,
// the UI thread included (inline at submission, or in its task work when a full pipe is retried),
// and by default that ends the process. Caught by a handler that does nothing, the write reports
// EPIPE in its result instead. Only the default disposition is replaced (an application's own
// choice stays), and a handler, unlike SIG_IGN, is reset by exec: started programs get the default.
void sigpipe_never_kills() {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) return;
    struct sigaction quiet {};
    quiet.sa_handler = ignore_signal;
    quiet.sa_flags = SA_RESTART;
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGPIPE, &quiet, nullptr);
}

}  // namespace

struct Io_Loop {
    io_uring ring{};
    int efd = -1;
    // The waker: a thread that turns the eventfd into SDL wake-up events, so that a loop idling in
    // SDL's event wait sees a completion at once rather than at its next timeout.
    pthread_t waker{};
    bool waking = false;
    int stop_fd = -1;
    uint32_t wake_type = 0;
    std::vector<File_Job*> live;    // opened or opening, in start order
    std::deque<File_Job*> waiting;  // not yet opened
    std::deque<File_Job*> unsent;   // found the submission queue full
    size_t submitted = 0;           // entries the kernel holds
};

namespace {

io_uring_sqe* take_sqe(Io_Loop* loop) {
    io_uring_sqe* sqe = io_uring_get_sqe(&loop->ring);
    if (!sqe) {
        // Full: hand the queue to the kernel and take a fresh entry.
        io_uring_submit(&loop->ring);
        sqe = io_uring_get_sqe(&loop->ring);
    }
    return sqe;
}

// Puts the job's current step on the ring; false when no entry can be had.
bool send_now(Io_Loop* loop, File_Job* job, uint32_t length) {
    io_uring_sqe* sqe = take_sqe(loop);
    if (!sqe) return false;
    // Reads and writes go at the file position (-1): the job is the descriptor's only user, and a
    // pipe has no offsets.
    constexpr uint64_t at_position = uint64_t(-1);
    switch (job->step) {
        case Io_Step::Open:
            if (job->kind == File_Job::Kind::Read)
                io_uring_prep_openat(sqe, AT_FDCWD, job->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
            else
                io_uring_prep_openat(sqe, AT_FDCWD, job->path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
            break;
        case Io_Step::Read:
            io_uring_prep_read(sqe, job->fd, job->read.data() + job->offset, length, at_position);
            break;
        case Io_Step::Write:
            io_uring_prep_write(sqe, job->fd, job->data.data() + job->offset, length, at_position);
            break;
        case Io_Step::Close:
            io_uring_prep_close(sqe, job->fd);
            break;
        case Io_Step::Queued:
        case Io_Step::Done:
            io_uring_prep_nop(sqe);
            break;
    }
    io_uring_sqe_set_data(sqe, job);
    job->submitted = true;
    ++loop->submitted;
    return true;
}

// Steps that found no entry wait in `unsent`, in order, for the next tick.
void send_step(Io_Loop* loop, File_Job* job, uint32_t length) {
    if (!loop->unsent.empty() || !send_now(loop, job, length)) loop->unsent.push_back(job);
}

// The length an unsent step asks for, recomputed from the job.
uint32_t step_length(const File_Job& job) {
    uint64_t size = job.kind == File_Job::Kind::Read ? job.read.size() : job.data.size();
    return uint32_t(std::min(size - std::min(size, job.offset), max_chunk));
}

void begin(Io_Loop* loop, File_Job* job) {
    loop->live.push_back(job);
    job->step = Io_Step::Open;
    send_step(loop, job, 0);
}

void finished(Io_Loop* loop, File_Job* job) {
    loop->live.erase(std::find(loop->live.begin(), loop->live.end(), job));
    while (!loop->waiting.empty() && loop->live.size() < max_open_jobs) {
        File_Job* next = loop->waiting.front();
        loop->waiting.pop_front();
        begin(loop, next);
    }
}

void flush_unsent(Io_Loop* loop) {
    while (!loop->unsent.empty()) {
        File_Job* job = loop->unsent.front();
        if (!send_now(loop, job, step_length(*job))) return;
        loop->unsent.pop_front();
    }
}

}  // namespace

Io_Loop* io_loop_create(std::string* reason) {
    auto* loop = new Io_Loop;
    // The kernel makes the ring's descriptor close-on-exec; the eventfd and every file are too,
    // since the installer starts long-lived shells.
    int r = io_uring_queue_init(ring_entries, &loop->ring, 0);
    if (r < 0) {
        if (reason) *reason = std::string("orvel: io_uring_queue_init: ") + std::strerror(-r);
        delete loop;
        return nullptr;
    }
    loop->efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (loop->efd < 0 || io_uring_register_eventfd(&loop->ring, loop->efd) < 0) {
        int e = loop->efd < 0 ? errno : EINVAL;
        if (reason) *reason = std::string("orvel: eventfd: ") + std::strerror(e);
        if (loop->efd >= 0) close(loop->efd);
        io_uring_queue_exit(&loop->ring);
        delete loop;
        return nullptr;
    }
    sigpipe_never_kills();
    return loop;
}

void io_loop_start(Io_Loop* loop, File_Job* job) {
    if (!loop) {  // file work without a loop: its start-up failed
        job->err = FS_Error::Unsupported;
        job->step = Io_Step::Done;
        job->done = true;
        return;
    }
    if (loop->live.size() >= max_open_jobs || !loop->waiting.empty()) {
        job->step = Io_Step::Queued;
        loop->waiting.push_back(job);
        return;
    }
    begin(loop, job);
    io_uring_submit(&loop->ring);
}

namespace {

void* waker_main(void* raw) {
    auto* loop = static_cast<Io_Loop*>(raw);
    for (;;) {
        pollfd fds[2] = {{loop->efd, POLLIN, 0}, {loop->stop_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        if (fds[1].revents) return nullptr;
        uint64_t count;
        if (read(loop->efd, &count, sizeof count) != sizeof count) continue;
        SDL_Event ev{};
        ev.type = loop->wake_type;
        SDL_PushEvent(&ev);
    }
}

void waker_stop(Io_Loop* loop) {
    if (!loop->waking) return;
    uint64_t one = 1;
    while (write(loop->stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    pthread_join(loop->waker, nullptr);
    loop->waking = false;
}

}  // namespace

bool io_loop_wake_with(Io_Loop* loop, uint32_t sdl_event_type) {
    if (loop->waking || sdl_event_type == 0) return false;
    loop->stop_fd = eventfd(0, EFD_CLOEXEC);
    if (loop->stop_fd < 0) return false;
    loop->wake_type = sdl_event_type;
    // A small stack of its own: the process's stack limit may be unlimited or too large to map.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        close(loop->stop_fd);
        loop->stop_fd = -1;
        return false;
    }
    bool ok = pthread_attr_setstacksize(&attr, size_t(1) << 20) == 0 &&
              pthread_create(&loop->waker, &attr, waker_main, loop) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
        close(loop->stop_fd);
        loop->stop_fd = -1;
        return false;
    }
    loop->waking = true;
    return true;
}

void io_loop_tick(Io_Loop* loop) {
    uint64_t count;
    // Without the waker nobody else empties the counter.
    while (!loop->waking && read(loop->efd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    // Steps on cached files often complete during the submit itself: go round while they do, so a
    // small read is usually whole in one tick.
    for (int round = 0; round < 64; ++round) {
        flush_unsent(loop);
        io_uring_submit(&loop->ring);
        unsigned reaped = 0;
        io_uring_cqe* cqe;
        while (io_uring_peek_cqe(&loop->ring, &cqe) == 0) {
            auto* job = static_cast<File_Job*>(io_uring_cqe_get_data(cqe));
            int32_t res = cqe->res;
            io_uring_cqe_seen(&loop->ring, cqe);
            ++reaped;
            if (!job) continue;
            job->submitted = false;
            --loop->submitted;
            Io_Next next = file_job_complete(*job, res);
            if (next.step == Io_Step::Done)
                finished(loop, job);
            else
                send_step(loop, job, next.length);
        }
        if (reaped == 0) break;
    }
    io_uring_submit(&loop->ring);
}

bool io_loop_busy(const Io_Loop* loop) {
    return !loop->live.empty() || !loop->waiting.empty();
}

int io_loop_wake_fd(const Io_Loop* loop) {
    return loop->efd;
}

void io_loop_release(Io_Loop* loop, int reap_ms, std::vector<File_Job*>* keep) {
    waker_stop(loop);
    loop->waiting.clear();
    loop->unsent.clear();  // never given to the kernel
    for (File_Job* job : loop->live) {
        if (!job->submitted) continue;
        io_uring_sqe* sqe = take_sqe(loop);
        if (!sqe) break;
        io_uring_prep_cancel(sqe, job, 0);
        io_uring_sqe_set_data64(sqe, 0);
    }
    io_uring_submit(&loop->ring);

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (loop->submitted > 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t left_ns =
            int64_t(reap_ms) * 1000000 - ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec));
        if (left_ns <= 0) break;
        __kernel_timespec ts{left_ns / 1000000000, left_ns % 1000000000};
        io_uring_cqe* cqe;
        int r = io_uring_wait_cqe_timeout(&loop->ring, &cqe, &ts);
        if (r == -EINTR) continue;
        if (r < 0) break;
        while (io_uring_peek_cqe(&loop->ring, &cqe) == 0) {
            auto* job = static_cast<File_Job*>(io_uring_cqe_get_data(cqe));
            int32_t res = cqe->res;
            io_uring_cqe_seen(&loop->ring, cqe);
            if (!job) continue;
            job->submitted = false;
            --loop->submitted;
            // An open that went through still has to be closed; nothing else runs. A close the kernel
            // gave back took the descriptor whatever it answered: its number may be another's by now.
            if (job->step == Io_Step::Open && res >= 0) job->fd = res;
            if (job->step == Io_Step::Close) job->fd = -1;
        }
    }
    for (File_Job* job : loop->live) {
        if (!job->submitted) continue;
        keep->push_back(job);
        std::lock_guard<std::mutex> g(held_lock);
        held_jobs->push_back(job);
    }
    io_uring_queue_exit(&loop->ring);
    close(loop->efd);
    if (loop->stop_fd >= 0) close(loop->stop_fd);
    delete loop;
}

// ---- Starting reads and copies ----------------------------------------------------------------

bool file_job_copy(File_Job& job, std::string_view path, const std::vector<uint8_t>* bytes) {
    try {
        job.path.assign(path.begin(), path.end());
        if (bytes) job.data.assign(bytes->begin(), bytes->end());
        return true;
    } catch (const std::bad_alloc&) {
        // Running on a partial copy would truncate the file and report success.
        job.path.clear();
        job.data.clear();
        job.err = FS_Error::Allocation_Failed;
        job.step = Io_Step::Done;
        job.done = true;
        return false;
    }
}

void file_read_start(Io_Loop* loop, File_Job* job) {
    auto done_now = [job](int err) {
        job->err = FS_Error(err);
        job->step = Io_Step::Done;
        job->done = true;
    };
    struct stat st;
    bool known = false;
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    int fd = open(job->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        known = fstat(fd, &st) == 0;
        close(fd);
    } else {
        // A socket cannot be opened at all; its type still says what it is.
        known = stat(job->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    }
    if (known) {
        if (S_ISDIR(st.st_mode)) return done_now(EISDIR);
        if (!S_ISREG(st.st_mode)) return done_now(EINVAL);  // a whole read of /dev/zero never ends
        if (st.st_size == 0) return done_now(0);
    }
    // Otherwise the asynchronous open reports its own error.
    io_loop_start(loop, job);
}

// ---- File dialogs -------------------------------------------------------------------------

struct Dialog_Slot {
    std::atomic<bool> done{false};
    bool cancelled = false;
    std::string path;
    std::vector<std::string> filter_names;
    std::vector<std::string> filter_patterns;
    std::vector<SDL_DialogFileFilter> sdl_filters;  // pointing into the two copies
    std::string location;
    bool has_location = false;
};

namespace {

// Frees the filter and location copies; the chosen path stays.
void dialog_slot_free_filters(Dialog_Slot* slot) {
    std::vector<SDL_DialogFileFilter>().swap(slot->sdl_filters);
    std::vector<std::string>().swap(slot->filter_names);
    std::vector<std::string>().swap(slot->filter_patterns);
    std::string().swap(slot->location);
    slot->has_location = false;
}

std::mutex abandoned_lock;
std::vector<Dialog_Slot*>* abandoned = new std::vector<Dialog_Slot*>;

}  // namespace

bool dialog_location(std::string_view requested, std::string* out) {
    const char* home = std::getenv("HOME");
    if (!requested.empty())
        *out = std::string(requested);
    else if (home && *home)
        *out = home;
    else
        return false;
    struct stat st;
    if (out->back() != '/' && stat(out->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out->push_back('/');
    return true;
}

void dialog_show(Dialog_Slot* slot, File_Dialog_Kind kind, const std::vector<File_Filter>& filters,
                 std::string_view default_location, SDL_Window* parent) {
    for (const File_Filter& f : filters) {
        if (f.pattern.empty()) {
            // SDL reads the byte before an empty pattern's end.
            slot->cancelled = true;
            slot->done.store(true, std::memory_order_release);
            return;
        }
    }
    slot->filter_names.reserve(filters.size());
    slot->filter_patterns.reserve(filters.size());
    for (const File_Filter& f : filters) {
        slot->filter_names.push_back(f.name);
        slot->filter_patterns.push_back(f.pattern);
    }
    for (size_t i = 0; i < filters.size(); ++i)
        slot->sdl_filters.push_back({slot->filter_names[i].c_str(), slot->filter_patterns[i].c_str()});
    slot->has_location = dialog_location(default_location, &slot->location);

    const SDL_DialogFileFilter* list = slot->sdl_filters.empty() ? nullptr : slot->sdl_filters.data();
    int count = int(slot->sdl_filters.size());
    const char* location = slot->has_location ? slot->location.c_str() : nullptr;
    switch (kind) {
        case File_Dialog_Kind::Open:
            SDL_ShowOpenFileDialog(on_file_dialog_chosen, slot, parent, list, count, location, false);
            break;
        case File_Dialog_Kind::Save:
            SDL_ShowSaveFileDialog(on_file_dialog_chosen, slot, parent, list, count, location);
            break;
        case File_Dialog_Kind::Open_Folder:
            SDL_ShowOpenFolderDialog(on_file_dialog_chosen, slot, parent, location, false);
            break;
        default:
            slot->cancelled = true;
            slot->done.store(true, std::memory_order_release);
            break;
    }
}

void on_file_dialog_chosen(void* user, const char* const* files, int /*filter*/) {
    auto* slot = static_cast<Dialog_Slot*>(user);
    // On cancel SDL's zenity driver passes one empty path, not an empty list.
    if (!files || !files[0] || !files[0][0]) {
        slot->cancelled = true;
    } else {
        try {
            slot->path = files[0];
        } catch (const std::bad_alloc&) {
            slot->cancelled = true;
        }
    }
    slot->done.store(true, std::memory_order_release);
}

Dialog_Slot* dialog_slot_new() {
    return new Dialog_Slot;
}

bool dialog_slot_done(const Dialog_Slot* slot) {
    return slot->done.load(std::memory_order_acquire);
}

File_Dialog_Result dialog_slot_take(Dialog_Slot* slot) {
    File_Dialog_Result r{std::move(slot->path), slot->cancelled};
    dialog_slot_free(slot);
    return r;
}

void dialog_slot_free(Dialog_Slot* slot) {
    dialog_slot_free_filters(slot);
    delete slot;
}

void dialog_slot_abandon(Dialog_Slot* slot) {
    std::lock_guard<std::mutex> g(abandoned_lock);
    abandoned->push_back(slot);
}

}  // namespace orvel
