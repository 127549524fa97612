// Sections: serving the drop · the library · listeners · ensure · start and finish · the run loop's points
#include "wayland_dragout_linux.h"

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "offscreen.h"
#include "platform.h"
#include "renderer.h"
#include "widget.h"

namespace orvel {

// ==== Serving the drop ========================================================================
// The receiver's pipe is not ours to trust: it may be non-blocking on our side too, fill up, or be
// closed by a receiver that stopped waiting.

namespace {
// Monotonic time, so setting the system clock cannot stretch or cut short the limits below. Only
// differences between two readings have a meaning.
int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

// Writes all n bytes, blocking the caller for a bounded time. Two limits apply: stall_ms since the
// last byte that went through, and deadline_ms for the whole transfer. It takes over fd and closes
// it on every path, so the caller must not use or close it afterwards. With n equal to 0 nothing
// is written, the result is Done, and the receiver just sees the end of the data.
Serve_Result dragout_serve(int fd, const uint8_t* data, size_t n, int stall_ms, int deadline_ms) {
    // Our own end non-blocking: a receiver that stops reading must not hold the UI thread forever.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);

    // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the process.
    // Blocking it in this thread makes the write report EPIPE instead, without touching the
    // handlers of the rest of the program.
    sigset_t pipe_set, old_set, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    Serve_Result result = Serve_Result::Done;
    size_t done = 0;
    const int64_t start = now_ms();
    int64_t last_progress = start;
    while (done < n) {
        // Checked on every pass, also after a successful write, so a receiver that takes a few
        // bytes at a time cannot prolong the transfer by always avoiding the stall limit.
        if (now_ms() - start >= deadline_ms) {
            result = Serve_Result::Overdue;
            break;
        }
        ssize_t w = write(fd, data + done, n - done);
        if (w > 0) {
            done += size_t(w);
            last_progress = now_ms();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int64_t now = now_ms();
            int64_t left = stall_ms - (now - last_progress);
            if (left <= 0) {
                result = Serve_Result::Stalled;
                break;
            }
            // Wait for whichever limit comes first. With a stall limit of 1000 ms, 300 ms since
            // the last byte, a deadline of 5000 ms and 4800 ms elapsed, the stall leaves 700 ms
            // and the deadline 200, so the poll waits 200.
            left = std::min(left, deadline_ms - (now - start));
            if (left <= 0) continue;  // the deadline, said at the top
            pollfd p{fd, POLLOUT, 0};
            int r = poll(&p, 1, int(left));
            if (r < 0 && errno != EINTR) {
                result = Serve_Result::Failed;
                break;
            }
            continue;  // writable, hung up (the write says EPIPE) or time to check the stall
        }
        // Reached for any other error and also for a write that returns 0, which counts as Failed.
        result = (w < 0 && errno == EPIPE) ? Serve_Result::Closed : Serve_Result::Failed;
        break;
    }

    // A SIGPIPE raised here is ours to swallow; one that was pending before is left alone.
    if (!was_pending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout collects the signal without waiting. This has to come before the old
            // mask is restored, because a SIGPIPE still pending would be delivered the moment it
            // is unblocked.
            timespec zero{};
            while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    // Closing is what tells the receiver that no more data follows, so it is needed after a full
    // transfer as much as after a broken one.
    close(fd);
    return result;
}

// ==== The library =============================================================================
// Loaded once per process by name; the protocol's ABI types are mirrored here so that building
// needs no Wayland headers.

namespace {

union Wl_Arg {
    int32_t i;
    uint32_t u;
    const char* s;
    void* o;
    uint32_t n;
    int32_t h;
};
// The library walks the arguments as an array of its own union, so the stride has to agree. The
// pointer members make it 8 bytes on a 64-bit target; a 32-bit build stops here.
static_assert(sizeof(Wl_Arg) == 8);

using Marshal_Fn = void* (*)(void* proxy, uint32_t opcode, const void* iface, uint32_t version, uint32_t flags,
                             Wl_Arg* args);
using Listener_Fn = int (*)(void* proxy, void (**listener)(), void* data);
using Version_Fn = uint32_t (*)(void* proxy);
using Wrapper_Fn = void* (*)(void* proxy);
using Destroy_Fn = void (*)(void* proxy);
using Set_Queue_Fn = void (*)(void* proxy, void* queue);
using Create_Queue_Fn = void* (*)(void* display);
using Queue_Fn = int (*)(void* display, void* queue);
using Flush_Fn = int (*)(void* display);

constexpr uint32_t kDestroy = 1;  // WL_MARSHAL_FLAG_DESTROY

struct Wayland_Lib {
    // `attempted` records that loading was tried and `ok` that it gave everything required, so a
    // system without the library is asked once and not every frame.
    bool attempted = false, ok = false;
    Marshal_Fn marshal_array_flags = nullptr;
    Listener_Fn add_listener = nullptr;
    Version_Fn get_version = nullptr;
    Wrapper_Fn create_wrapper = nullptr;
    Destroy_Fn wrapper_destroy = nullptr;
    Set_Queue_Fn set_queue = nullptr;
    Create_Queue_Fn create_queue = nullptr;
    Queue_Fn roundtrip_queue = nullptr;
    Queue_Fn dispatch_queue_pending = nullptr;
    Flush_Fn flush = nullptr;
    const void *registry_if = nullptr, *seat_if = nullptr, *pointer_if = nullptr, *ddm_if = nullptr,
               *data_device_if = nullptr, *data_source_if = nullptr, *shm_if = nullptr, *shm_pool_if = nullptr,
               *buffer_if = nullptr, *compositor_if = nullptr, *surface_if = nullptr;
};

// The state of the one connection and the one drag this process can have. `bound` means that both
// the pointer and the data device exist. `failed` means the seat is known to have no pointer, and
// it holds until a different display resets the whole record. The source, icon and export bytes
// belong to the current drag and are released by dragout_finish().
struct Wayland_Dragout {
    void* display = nullptr;
    void* queue = nullptr;
    void* registry = nullptr;
    bool bound = false;
    bool failed = false;
    void* seat = nullptr;
    uint32_t seat_caps = 0;
    bool caps_known = false;
    void* ddm = nullptr;
    uint32_t ddm_version = 0;
    void* pointer = nullptr;
    void* data_device = nullptr;
    void* shm = nullptr;
    void* compositor = nullptr;
    uint32_t serial = 0;  // last button press on our own pointer
    bool dragging = false;
    void* source = nullptr;
    std::vector<uint8_t> export_bytes;
    void* icon_surface = nullptr;
    void* icon_buffer = nullptr;
};

Wayland_Lib lib;
Wayland_Dragout g;

// Sends one request. `iface` is the type of the object it creates, or null if it creates none; in
// the creating case an O(nullptr) argument holds the place of the new id, which the library fills
// in. That is why the arguments are copied from the constant initializer list into a writable
// vector. The opcode is the request's position in the protocol's interface, so it means something
// different for each kind of proxy.
void* request(void* proxy, uint32_t opcode, const void* iface, std::initializer_list<Wl_Arg> args, uint32_t flags = 0) {
    std::vector<Wl_Arg> a(args);
    uint32_t version = lib.get_version ? lib.get_version(proxy) : 1;
    return lib.marshal_array_flags(proxy, opcode, iface, version, flags, a.empty() ? nullptr : a.data());
}

Wl_Arg U(uint32_t v) {
    Wl_Arg a{};
    a.u = v;
    return a;
}
Wl_Arg I(int32_t v) {
    Wl_Arg a{};
    a.i = v;
    return a;
}
Wl_Arg S(const char* v) {
    Wl_Arg a{};
    a.s = v;
    return a;
}
Wl_Arg O(void* v) {
    Wl_Arg a{};
    a.o = v;
    return a;
}

// The handle is deliberately kept out of `lib` and not closed: the function and interface pointers
// stored below stay valid only while the library is loaded.
void load_library() {
    lib.attempted = true;
    void* so = dlopen("libwayland-client.so.0", RTLD_NOW);
    if (!so) return;
    auto sym = [&](const char* name) { return dlsym(so, name); };
    lib.marshal_array_flags = reinterpret_cast<Marshal_Fn>(sym("wl_proxy_marshal_array_flags"));
    lib.add_listener = reinterpret_cast<Listener_Fn>(sym("wl_proxy_add_listener"));
    lib.get_version = reinterpret_cast<Version_Fn>(sym("wl_proxy_get_version"));
    lib.create_wrapper = reinterpret_cast<Wrapper_Fn>(sym("wl_proxy_create_wrapper"));
    lib.wrapper_destroy = reinterpret_cast<Destroy_Fn>(sym("wl_proxy_wrapper_destroy"));
    lib.set_queue = reinterpret_cast<Set_Queue_Fn>(sym("wl_proxy_set_queue"));
    lib.create_queue = reinterpret_cast<Create_Queue_Fn>(sym("wl_display_create_queue"));
    lib.roundtrip_queue = reinterpret_cast<Queue_Fn>(sym("wl_display_roundtrip_queue"));
    lib.dispatch_queue_pending = reinterpret_cast<Queue_Fn>(sym("wl_display_dispatch_queue_pending"));
    lib.flush = reinterpret_cast<Flush_Fn>(sym("wl_display_flush"));
    lib.registry_if = sym("wl_registry_interface");
    lib.seat_if = sym("wl_seat_interface");
    lib.pointer_if = sym("wl_pointer_interface");
    lib.ddm_if = sym("wl_data_device_manager_interface");
    lib.data_device_if = sym("wl_data_device_interface");
    lib.data_source_if = sym("wl_data_source_interface");
    // These shared memory, compositor and surface interfaces are not part of the `ok` test, except
    // that the drag needs none of them: if one is absent, make_icon() returns early and the drag
    // goes on without a picture.
    lib.shm_if = sym("wl_shm_interface");
    lib.shm_pool_if = sym("wl_shm_pool_interface");
    lib.buffer_if = sym("wl_buffer_interface");
    lib.compositor_if = sym("wl_compositor_interface");
    lib.surface_if = sym("wl_surface_interface");
    // Beyond the minimum: everything ensure() and a drag call without a further check.
    lib.ok = lib.marshal_array_flags && lib.add_listener && lib.get_version && lib.create_wrapper &&
             lib.wrapper_destroy && lib.set_queue && lib.create_queue && lib.roundtrip_queue &&
             lib.dispatch_queue_pending && lib.flush && lib.registry_if && lib.seat_if && lib.pointer_if &&
             lib.ddm_if && lib.data_device_if && lib.data_source_if;
}

// ==== Listeners ===============================================================================
// Dispatched from the private queue inside the run loop, on the UI thread.

template <class F>
void (*fn(F f))() {
    // A listener is a bare table of function pointers indexed by event number, and this cast
    // removes the types. The compiler therefore checks neither the order of the tables nor the
    // parameters of the handlers; both have to follow the protocol.
    return reinterpret_cast<void (*)()>(f);
}

void on_seat_capabilities(void*, void*, uint32_t caps) {
    g.seat_caps = caps;
    g.caps_known = true;
}
void on_seat_name(void*, void*, const char*) {}

void (*seat_listener[])() = {fn(on_seat_capabilities), fn(on_seat_name)};

// Called once for each global the compositor announces. The first of a kind is bound and the null
// checks skip later ones, so on a system with several seats only the first is used.
void on_global(void*, void* registry, uint32_t name, const char* iface, uint32_t version) {
    std::string n(iface ? iface : "");
    auto bind = [&](const void* interface, uint32_t v) {
        // The bind request does not fix the type of the new object, so on the wire the id is
        // preceded by the interface name and version. Hence four arguments where other creating
        // requests pass just the id.
        return request(registry, 0, interface, {U(name), S(n.c_str()), U(v), O(nullptr)});
    };
    if (n == "wl_shm" && !g.shm && lib.shm_if) {
        g.shm = bind(lib.shm_if, 1);
    } else if (n == "wl_seat" && !g.seat) {
        g.seat = bind(lib.seat_if, 1);
        if (g.seat) lib.add_listener(g.seat, seat_listener, nullptr);
    } else if (n == "wl_data_device_manager" && !g.ddm) {
        // Version 3 is the highest whose events src_listener covers: an offered version 5 is bound
        // as 3, an offered 2 stays 2. The number is kept because starting a drag depends on it.
        g.ddm_version = version < 3 ? version : 3;
        g.ddm = bind(lib.ddm_if, g.ddm_version);
    } else if (n == "wl_compositor" && !g.compositor && lib.compositor_if) {
        // Capped at 4 because from version 5 a surface rejects a non-zero offset in its attach
        // request, and the drag icon uses that offset to place its hotspot.
        g.compositor = bind(lib.compositor_if, version < 4 ? version : 4);
    }
}
void on_global_remove(void*, void*, uint32_t) {}

// The empty handlers are required: the library aborts when an event arrives whose slot in the
// table is null.
void on_p_enter(void*, void*, uint32_t, void*, int32_t, int32_t) {}
void on_p_leave(void*, void*, uint32_t, void*) {}
void on_p_motion(void*, void*, uint32_t, int32_t, int32_t) {}
void on_p_button(void*, void*, uint32_t serial, uint32_t, uint32_t, uint32_t state) {
    if (state == 1) {
        // The compositor accepts a drag only with the serial of the press that began it, so each
        // press replaces the stored one.
        g.serial = serial;
    } else if (g.dragging) {
        // The release reached our own pointer: the compositor never took the drag (a refused
        // serial gets no answer at all).
        dragout_finish();
    }
}
void on_p_axis(void*, void*, uint32_t, uint32_t, int32_t) {}
void on_p_none() {}

void on_src_target(void*, void*, const char*) {}
// The transfer runs right here, inside event dispatch, so the UI waits until it ends or hits a
// limit. dragout_serve() closes the descriptor.
void on_src_send(void*, void*, const char*, int32_t fd) {
    // Whatever type is asked for: there is only one.
    dragout_serve(fd, g.export_bytes.data(), g.export_bytes.size());
}
void on_src_done(void*, void*) {
    dragout_finish();
}
void on_src_noop(void*, void*) {}
void on_src_action(void*, void*, uint32_t) {}

void (*reg_listener[])() = {fn(on_global), fn(on_global_remove)};
// The seat is bound at version 1, which knows only the first five events; the remaining slots keep
// the table complete for later ones.
void (*ptr_listener[])() = {fn(on_p_enter), fn(on_p_leave), fn(on_p_motion), fn(on_p_button),
                            fn(on_p_axis),  fn(on_p_none),  fn(on_p_none),   fn(on_p_none),
                            fn(on_p_none),  fn(on_p_none),  fn(on_p_none)};
// In protocol order: target, send, cancelled, drop performed, finished, action. Cancelled and
// finished both end the drag. Drop performed must not, because the receiver may still ask for the
// data after it, and finishing would free the bytes.
void (*src_listener[])() = {fn(on_src_target), fn(on_src_send), fn(on_src_done),
                            fn(on_src_noop),   fn(on_src_done), fn(on_src_action)};

}  // namespace

// ==== ensure ==================================================================================

bool ensure(void* display) {
    // Meant to be called repeatedly. Each call goes as far as the connection allows and returns
    // true only once a pointer and a data device exist; when they do, the call costs a few
    // comparisons.
    if (!lib.attempted) load_library();
    if (!lib.ok || g.failed || !display) return false;
    if (g.bound && g.display == display) return true;
    if (g.display != display) {
        // One queue and registry per display: asking again every frame would leak them and
        // round-trip each time.
        g = Wayland_Dragout{};
        g.display = display;
        g.queue = lib.create_queue(display);
        if (!g.queue) {
            // Forgetting the display lets the next call try again from the start. The later
            // failures keep it, so calls after them stop at the seat check below.
            g.display = nullptr;
            return false;
        }
        // The queue is set on a wrapper, so the registry is born on the private queue. Setting it
        // on the display itself would redirect SDL's objects, and moving the registry afterwards
        // could lose events already dispatched elsewhere.
        void* wrapper = lib.create_wrapper(display);
        if (!wrapper) return false;
        lib.set_queue(wrapper, g.queue);
        g.registry = request(wrapper, 1, lib.registry_if, {O(nullptr)});  // wl_display.get_registry
        lib.wrapper_destroy(wrapper);
        if (!g.registry) return false;
        lib.add_listener(g.registry, reg_listener, nullptr);
        lib.roundtrip_queue(display, g.queue);
    }
    if (!g.seat || !g.ddm) return false;  // later globals come in through dragout_dispatch
    // The seat was bound while the first round trip was being dispatched, so its capabilities may
    // need a second one to arrive.
    if (!g.caps_known) lib.roundtrip_queue(display, g.queue);
    // Bit 1 is the pointer capability. A seat known to lack it is given up for good on this
    // display; one that has not answered yet is tried again.
    if (!(g.seat_caps & 1)) {
        if (g.caps_known) g.failed = true;
        return false;
    }
    g.pointer = request(g.seat, 0, lib.pointer_if, {O(nullptr)});  // wl_seat.get_pointer
    if (g.pointer) lib.add_listener(g.pointer, ptr_listener, nullptr);
    g.data_device = request(g.ddm, 1, lib.data_device_if, {O(nullptr), O(g.seat)});  // get_data_device
    lib.roundtrip_queue(display, g.queue);
    g.bound = g.pointer && g.data_device;
    return g.bound;
}

void dragout_dispatch() {
    if (!lib.ok || !g.queue) return;
    // This handles only events already queued and does not read the socket. Whoever reads the
    // shared connection, as SDL's event handling does, sorts events into every queue, ours
    // included. The flush then sends what the handlers requested.
    lib.dispatch_queue_pending(g.display, g.queue);
    lib.flush(g.display);
}

namespace {
// Under another video driver, such as X11, the Wayland property is absent and the result is null,
// which turns the callers into no-ops.
void* window_wayland(SDL_Window* w, const char* which) {
    if (!w) return nullptr;
    return SDL_GetPointerProperty(SDL_GetWindowProperties(w), which, nullptr);
}
}  // namespace

void dragout_prepare(SDL_Window* window) {
    void* display = window_wayland(window, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER);
    // Connecting ahead of the drag matters: our pointer has to exist before the button goes down,
    // or no serial is recorded and the drag cannot start.
    if (display) ensure(display);
}

bool dragout_in_progress() {
    return g.dragging;
}

// ==== Start and finish ========================================================================

namespace {
// The icon as a shm buffer on a fresh surface; nothing on any failure (the drag goes without).
void make_icon(const Active_Drag& d) {
    if (!g.shm || !g.compositor || !lib.shm_pool_if || !lib.buffer_if || !lib.surface_if) return;
    if (d.icon_w <= 0 || d.icon_h <= 0) return;
    // Four bytes a pixel, widened before multiplying so that large sizes do not overflow int: a 64
    // by 64 icon needs 16384 bytes. The upper bound below exists because the protocol carries the
    // pool size as a signed 32-bit number.
    size_t size = size_t(d.icon_w) * 4 * size_t(d.icon_h);
    if (d.icon_px.size() < size || size > INT32_MAX) return;
    int fd = memfd_create("orvel-dragicon", MFD_CLOEXEC);
    if (fd < 0) return;
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return;
    }
    memcpy(map, d.icon_px.data(), size);
    munmap(map, size);
    Wl_Arg fd_arg{};
    fd_arg.h = fd;
    void* pool = request(g.shm, 0, lib.shm_pool_if, {O(nullptr), fd_arg, I(int32_t(size))});
    if (pool) {
        g.icon_buffer = request(pool, 0, lib.buffer_if,
                                {O(nullptr), I(0), I(d.icon_w), I(d.icon_h), I(d.icon_w * 4), U(0)});  // ARGB8888
        // The pool can go at once, since the buffer made from it keeps the memory alive on the
        // compositor's side.
        request(pool, 1, nullptr, {}, kDestroy);
    }
    if (g.icon_buffer) g.icon_surface = request(g.compositor, 0, lib.surface_if, {O(nullptr)});
    lib.flush(g.display);
    // The library duplicates a descriptor when it queues the request, so this closes only our own
    // copy.
    close(fd);
}
}  // namespace

bool dragout_maybe_start(Widget_Store& store, const Dragout_Window& w) {
    Active_Drag& d = store.drag;
    if (!d.active || w.escape || d.export_mime.empty() || d.promoted) return false;
    // The far edges count as outside: in an 800 pixel wide window x = 799 is inside and x = 800 is
    // not. The `promoted` flag tested above keeps a drag from being started again on every later
    // frame spent outside.
    bool outside = w.pointer[0] < 0 || w.pointer[1] < 0 || w.pointer[0] >= w.size[0] || w.pointer[1] >= w.size[1];
    if (!outside || !w.window) return false;
    void* display = window_wayland(w.window, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER);
    void* surface = window_wayland(w.window, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER);
    if (!display || !surface || !ensure(display) || g.serial == 0) return false;
    // Below version 3 a source is cancelled only when replaced: the drag would never end.
    if (g.ddm_version < 3) return false;
    // A drag still open is ended first, because the assignments below would overwrite its source
    // and icon handles.
    if (g.dragging) dragout_finish();

    g.source = request(g.ddm, 0, lib.data_source_if, {O(nullptr)});
    if (!g.source) return false;
    lib.add_listener(g.source, src_listener, nullptr);
    // The type and the actions have to be announced before the drag starts; the protocol does not
    // allow the actions to be set afterwards.
    request(g.source, 0, nullptr, {S(d.export_mime.c_str())});
    request(g.source, 2, nullptr, {U(3)});  // copy | move
    // A copy, because the receiver may ask for the data long after the widget store's drag has
    // changed or ended.
    g.export_bytes = d.export_data;
    make_icon(d);
    request(g.data_device, 0, nullptr, {O(g.source), O(surface), O(g.icon_surface), U(g.serial)});
    // Content is attached only now, after the start request has given the surface its role as drag
    // icon. The negative offset puts the hotspot under the pointer: a hotspot of (10, 6) shifts
    // the icon by (-10, -6). Nothing shows until the final commit.
    if (g.icon_surface) {
        auto [hx, hy] = dragout_hotspot(d.grab_offset, d.icon_w, d.icon_h);
        request(g.icon_surface, 1, nullptr, {O(g.icon_buffer), I(-hx), I(-hy)});
        request(g.icon_surface, 2, nullptr, {I(0), I(0), I(d.icon_w), I(d.icon_h)});
        request(g.icon_surface, 6, nullptr, {});
    }
    g.dragging = true;
    lib.flush(g.display);
    d.promoted = true;
    return true;
}

// Reached from a finished or cancelled source, from a release on our own pointer, and before a new
// drag, so it may be called twice; the flag makes the second call do nothing. Clearing the handles
// keeps a destroyed proxy from being used again.
void dragout_finish() {
    if (!g.dragging) return;
    if (g.source) request(g.source, 1, nullptr, {}, kDestroy);
    if (g.icon_surface) request(g.icon_surface, 0, nullptr, {}, kDestroy);
    if (g.icon_buffer) request(g.icon_buffer, 0, nullptr, {}, kDestroy);
    g.source = g.icon_surface = g.icon_buffer = nullptr;
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity
    // of a possibly large export.
    std::vector<uint8_t>().swap(g.export_bytes);
    g.dragging = false;
    if (g.display) lib.flush(g.display);
}

// ==== The run loop's points ==================================================================

void dragout_service(Dragout&) {
    dragout_dispatch();
}

void dragout_start_if_wanted(Dragout&, Renderer&, Window_Target& t) {
    if (!t.widgets || !t.platform || t.platform->should_close) return;
    const Window& w = *t.platform;
    Dragout_Window dw;
    dw.window = t.window;
    dw.size = {float(w.size_logical[0]), float(w.size_logical[1])};
    dw.pointer = w.input.mouse_pos;
    // Escape pressed in this frame keeps the drag from being handed over, even if the pointer has
    // already left the window.
    dw.escape = w.input.keys_pressed.contains(Key::Escape);
    dragout_maybe_start(*t.widgets, dw);
}

void dragout_render_icon(Dragout&, Renderer& r, Window_Target& t) {
    // Only right after this target's own frame: the icon borrows its draw state.
    if (t.widgets && r.cur == &t) offscreen_drag_icon(r, *t.widgets);
}

void dragout_ensure_connection(Dragout&, Window_Target& t) {
    // Only windows whose widgets ask for it open the connection, so other programs are spared its
    // round trips.
    if (t.widgets && t.widgets->wants_dragout) dragout_prepare(t.window);
}

// The argument is not consulted: the drag state is one per process, so every Dragout gets the same
// answer.
bool dragout_in_progress(const Dragout&) {
    return g.dragging;
}

void dragout_release(Dragout&) {
    dragout_finish();
}

}  // namespace orvel
