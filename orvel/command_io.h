// Asynchronous file reads and writes on an io_uring loop, and native file dialogs; each finished
// request becomes one message.
//
// Sections: results and requests · the non-generic core (loop, file jobs, dialog slots) · the
// generic bookkeeping the run loop drives (init, tick, drain, destroy).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct SDL_Window;

namespace orvel {

// ---- Results and requests -------------------------------------------------------------------

// 0, or the Linux error number of the step that failed.
enum class FS_Error : int32_t {
    None = 0,
    Permission_Denied = 1,
    Not_Found = 2,
    Allocation_Failed = 12,
    Exists = 17,
    Invalid_Argument = 22,
    Unsupported = 38,
    Timeout = 125,
    Unexpected_EOF = -100,  // the file ended before the size it had when opened
};

struct File_Read_Result {
    std::string_view path;  // valid only during on_result
    std::vector<uint8_t> bytes;
    FS_Error err = FS_Error::None;
};

struct File_Write_Result {
    std::string_view path;  // valid only during on_result
    FS_Error err = FS_Error::None;
};

struct File_Dialog_Result {
    std::string path;
    bool cancelled = false;
};

enum class File_Dialog_Kind : uint64_t { Open = 0, Save = 1, Open_Folder = 2 };

struct File_Filter {
    std::string name;     // shown to the user
    std::string pattern;  // SDL's syntax: extensions separated by ';', or "*"
};

template <class Msg>
struct Async_Read_File {
    std::string path;
    std::function<Msg(File_Read_Result)> on_result;
};

template <class Msg>
struct Async_Write_File {
    std::string path;
    std::vector<uint8_t> bytes;
    std::function<Msg(File_Write_Result)> on_result;
};

template <class Msg>
struct Async_File_Dialog {
    File_Dialog_Kind kind = File_Dialog_Kind::Open;
    std::vector<File_Filter> filters;
    std::function<Msg(File_Dialog_Result)> on_result;
    std::string default_location;  // empty: HOME
};

// What an Async command points to; the empty alternative does nothing.
template <class Msg>
struct Async_Op {
    std::variant<std::monostate, Async_Read_File<Msg>, Async_Write_File<Msg>, Async_File_Dialog<Msg>> request;
};

// ---- The non-generic core -------------------------------------------------------------------

struct Io_Loop;

enum class Io_Step : uint8_t { Queued, Open, Read, Write, Close, Done };

// One read or write as the loop drives it: open, read or write until done, close.
struct File_Job {
    enum class Kind : uint8_t { Read, Write };
    Kind kind = Kind::Read;
    Io_Step step = Io_Step::Queued;
    bool submitted = false;  // the kernel holds an entry of this job
    bool done = false;
    int fd = -1;
    FS_Error err = FS_Error::None;
    uint64_t offset = 0;
    std::pmr::string path;           // copy
    std::vector<uint8_t> read;       // Read: what was read, then the result's bytes
    std::pmr::vector<uint8_t> data;  // Write: copy of the bytes

    explicit File_Job(std::pmr::memory_resource* heap) : path(heap), data(heap) {}
};

// What a completion asks for next.
struct Io_Next {
    Io_Step step = Io_Step::Done;  // Done: nothing more to submit
    uint32_t length = 0;           // Read, Write
};

// The step machine: records the completion of the job's current step (res as the kernel returns
// it: a count or a negated error number) and says what to submit next. First error wins.
Io_Next file_job_complete(File_Job& job, int32_t res);

// Creates the ring (2048 entries) and its eventfd; on failure returns null with `reason` set to
// the line to print.
Io_Loop* io_loop_create(std::string* reason);
// Starts a job: its open is submitted now, or once fewer jobs hold descriptors.
void io_loop_start(Io_Loop* loop, File_Job* job);
// From now on every completion also posts one SDL event of `sdl_event_type` (from a small thread
// of the loop's), so an idle run loop wakes for it; false when that cannot be set up.
bool io_loop_wake_with(Io_Loop* loop, uint32_t sdl_event_type);
// Reaps whatever has completed and submits the next steps; never waits.
void io_loop_tick(Io_Loop* loop);
// True while any job is started and not done.
bool io_loop_busy(const Io_Loop* loop);
// The eventfd the ring signals on every completion (close-on-exec, non-blocking).
int io_loop_wake_fd(const Io_Loop* loop);
// Cancels every submitted entry, reaps for at most `reap_ms` without running a completion, and
// releases the ring. Jobs whose entry never came back are reported through `keep`: the kernel may
// still write into them, so they must never be freed.
void io_loop_release(Io_Loop* loop, int reap_ms, std::vector<File_Job*>* keep);

// Closes a job's descriptor if it still holds one (shutdown).
void file_job_close_fd(File_Job& job);

// Starts a read: the path is queried without blocking (a FIFO without a writer must not hold the
// UI thread), so what is not a regular file, and an empty file, are done at once.
void file_read_start(Io_Loop* loop, File_Job* job);

// A dialog slot: filled by SDL's callback, possibly on another thread, read by the UI thread only
// after it has seen it done. It holds the filter and location copies SDL reads while it is open.
struct Dialog_Slot;

Dialog_Slot* dialog_slot_new();
// Acquire: true once the callback has filled the slot.
bool dialog_slot_done(const Dialog_Slot* slot);
// The answer of a done slot; frees the slot with its copies (the path passes to the caller).
File_Dialog_Result dialog_slot_take(Dialog_Slot* slot);
// Frees a done slot without its answer.
void dialog_slot_free(Dialog_Slot* slot);

// The location a dialog opens at: the request's, else HOME, else none; an existing directory gets
// a trailing '/', without which the dialog opens at its parent.
bool dialog_location(std::string_view requested, std::string* out);
// Copies the filters and shows the dialog; a request SDL would mishandle is answered cancelled.
void dialog_show(Dialog_Slot* slot, File_Dialog_Kind kind, const std::vector<File_Filter>& filters,
                 std::string_view default_location, SDL_Window* parent);
// SDL's callback: an empty list, no list or an empty first path is a cancel.
void on_file_dialog_chosen(void* slot, const char* const* files, int filter);
// A dialog that has not answered when the run ends: SDL may still call back, even after SDL_Quit,
// so its slot is kept for the rest of the process.
void dialog_slot_abandon(Dialog_Slot* slot);

// ---- The generic bookkeeping ----------------------------------------------------------------

template <class Msg>
struct Read_Op {
    File_Job job;
    std::function<Msg(File_Read_Result)> on_result;
    explicit Read_Op(std::pmr::memory_resource* heap) : job(heap) {}
};

template <class Msg>
struct Write_Op {
    File_Job job;
    std::function<Msg(File_Write_Result)> on_result;
    explicit Write_Op(std::pmr::memory_resource* heap) : job(heap) { job.kind = File_Job::Kind::Write; }
};

template <class Msg>
struct Dialog_Op {
    Dialog_Slot* slot = nullptr;
    std::function<Msg(File_Dialog_Result)> on_result;
};

template <class Msg>
struct Io_State {
    std::vector<Read_Op<Msg>*> reads;
    std::vector<Write_Op<Msg>*> writes;
    std::vector<Dialog_Op<Msg>*> dialogs;
    SDL_Window* parent = nullptr;  // every dialog's parent
    Io_Loop* loop = nullptr;
    // The path and byte copies come from here; a test hands in one that fails.
    std::pmr::memory_resource* heap = std::pmr::new_delete_resource();
};

// Start-up: creates the loop. On failure `reason` holds the line to print
// ("orvel: io_uring_queue_init: " and the error text) and nothing is left to destroy.
template <class Msg>
bool io_state_init(Io_State<Msg>& io, SDL_Window* parent, std::string* reason) {
    io.parent = parent;
    io.loop = io_loop_create(reason);
    return io.loop != nullptr;
}

// Copies what the request holds; a copy that cannot be made runs nothing and reports
// Allocation_Failed at the next delivery.
bool file_job_copy(File_Job& job, std::string_view path, const std::vector<uint8_t>* bytes);

template <class Msg>
void process_async(Io_State<Msg>& io, const Async_Op<Msg>& op) {
    if (auto* r = std::get_if<Async_Read_File<Msg>>(&op.request)) {
        auto* rec = new Read_Op<Msg>(io.heap);
        rec->on_result = r->on_result;
        io.reads.push_back(rec);
        if (file_job_copy(rec->job, r->path, nullptr)) file_read_start(io.loop, &rec->job);
    } else if (auto* w = std::get_if<Async_Write_File<Msg>>(&op.request)) {
        auto* rec = new Write_Op<Msg>(io.heap);
        rec->on_result = w->on_result;
        io.writes.push_back(rec);
        if (file_job_copy(rec->job, w->path, &w->bytes)) io_loop_start(io.loop, &rec->job);
    } else if (auto* d = std::get_if<Async_File_Dialog<Msg>>(&op.request)) {
        auto* rec = new Dialog_Op<Msg>{dialog_slot_new(), d->on_result};
        io.dialogs.push_back(rec);
        dialog_show(rec->slot, d->kind, d->filters, d->default_location, io.parent);
    }
}

// Start-up, once the wake-up event type is registered: completions then wake an idle loop. Without
// it, finished work is still found at the next tick (at most the idle wait later).
template <class Msg>
bool io_state_wake_with(Io_State<Msg>& io, uint32_t sdl_event_type) {
    return io.loop && io_loop_wake_with(io.loop, sdl_event_type);
}

// Run-loop step: reap finished file steps and submit the next ones, without waiting.
template <class Msg>
void io_tick(Io_State<Msg>& io) {
    if (io.loop) io_loop_tick(io.loop);
}

// True while file work is under way (a loop may keep its idle wait short then).
template <class Msg>
bool io_busy(const Io_State<Msg>& io) {
    return io.loop && io_loop_busy(io.loop);
}

// Delivers finished reads, then writes, then dialogs, each in the order they were started; what
// is not done stays. Returns whether anything was delivered.
template <class Msg>
bool drain_io(Io_State<Msg>& io, std::vector<Msg>& msgs) {
    size_t before = msgs.size();
    auto drain = [](auto& list, auto&& deliver) {
        size_t kept = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (deliver(list[i])) continue;
            list[kept++] = list[i];
        }
        list.resize(kept);
    };
    drain(io.reads, [&msgs](Read_Op<Msg>* r) {
        if (!r->job.done) return false;
        std::string path(r->job.path);
        File_Read_Result res{path, std::move(r->job.read), r->job.err};
        if (r->on_result) msgs.push_back(r->on_result(std::move(res)));
        delete r;
        return true;
    });
    drain(io.writes, [&msgs](Write_Op<Msg>* w) {
        if (!w->job.done) return false;
        std::string path(w->job.path);
        if (w->on_result) msgs.push_back(w->on_result(File_Write_Result{path, w->job.err}));
        delete w;
        return true;
    });
    drain(io.dialogs, [&msgs](Dialog_Op<Msg>* d) {
        if (!dialog_slot_done(d->slot)) return false;
        File_Dialog_Result res = dialog_slot_take(d->slot);
        if (d->on_result) msgs.push_back(d->on_result(std::move(res)));
        delete d;
        return true;
    });
    return msgs.size() != before;
}

// Shutdown: cancels what is in flight, waits at most a second for the kernel to give it back
// (delivering nothing), releases the loop, then frees every record the kernel no longer holds.
template <class Msg>
void io_state_destroy(Io_State<Msg>& io) {
    std::vector<File_Job*> keep;
    if (io.loop) io_loop_release(io.loop, 1000, &keep);
    io.loop = nullptr;
    auto kept = [&keep](const File_Job& j) {
        for (File_Job* k : keep)
            if (k == &j) return true;
        return false;
    };
    for (Read_Op<Msg>* r : io.reads)
        if (!kept(r->job)) {
            file_job_close_fd(r->job);
            delete r;
        }
    for (Write_Op<Msg>* w : io.writes)
        if (!kept(w->job)) {
            file_job_close_fd(w->job);
            delete w;
        }
    for (Dialog_Op<Msg>* d : io.dialogs) {
        if (dialog_slot_done(d->slot)) {
            dialog_slot_free(d->slot);
        } else {
            dialog_slot_abandon(d->slot);
        }
        delete d;
    }
    io.reads.clear();
    io.writes.clear();
    io.dialogs.clear();
}

}  // namespace orvel
