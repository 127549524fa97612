// A drop target for the drag-out tests: one xdg-shell toplevel with an shm buffer whose left part
// takes drops (the rest has no input region, so a drop there lands on nothing). It accepts every
// offer, and on a drop asks for a MIME type, reads the pipe to end of file and prints one line:
//   drop mime=TYPE bytes=N fnv=HEX16
// Options (also accepted later, one set a line on standard input, for the next drops):
//   --size WxH        surface size (default 400x300)
//   --input-width N   width of the part that takes drops (default: all of it)
//   --mime TYPE       ask for TYPE instead of the first one offered; --mime - goes back to that
//   --slow            read 4096 bytes at a time with a 2 ms pause after each
//   --pause N         the same with a pause of N ms
//   --close-after N   close the pipe after N bytes (0: read to end of file)
//   --nonblock        make both ends of the pipe non-blocking, as SDL 3's receiver does
//   --normal          none of --slow, --pause, --close-after and --nonblock
// Other lines it prints: "ready" once the surface is shown, "enter MIME…" when a drag comes over.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

// The first three fields shape the surface at startup; the others are read afresh at each drop.
// Zero or empty means the plain behaviour: first offered type, no pause, blocking pipe, no byte
// limit.
struct options {
    int width, height, input_width;
    char mime[256];
    int pause_ms, nonblock;
    long close_after;
};

// One instance, static in main and so zeroed, is the user data of each listener. A NULL global
// means the compositor has not announced it.
struct receiver {
    struct options opt;
    struct wl_display* display;
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct xdg_wm_base* wm;
    struct wl_seat* seat;
    struct wl_data_device_manager* ddm;
    uint32_t ddm_version;
    struct wl_data_device* data_device;
    struct wl_surface* surface;
    struct xdg_surface* xdg_surface;
    struct xdg_toplevel* toplevel;
    struct wl_buffer* buffer;
    int shown;
    // Set by dd_enter and destroyed by dd_leave or dd_drop, which both reset it to NULL so that it
    // is never destroyed twice.
    struct wl_data_offer* offer;  // the one over us
    // Types of the most recently announced offer, in the order announced; n_offered counts the
    // valid entries.
    char offered[8][256];
    int n_offered;
    uint32_t enter_serial;
};

// Leaves *i on the last argument it used, and the caller's loop steps past it: for "--pause 5
// --slow", i goes from 0 to 1 here, then to 2 in the loop. A missing value reads as "", which atoi
// turns into 0.
static void parse_option(struct options* o, char** argv, int argc, int* i) {
    const char* a = argv[*i];
    const char* v = *i + 1 < argc ? argv[*i + 1] : "";
    if (!strcmp(a, "--size")) {
        // A value that does not match leaves the size as it was; "640" alone would change just the
        // width.
        sscanf(v, "%dx%d", &o->width, &o->height);
        ++*i;
    } else if (!strcmp(a, "--input-width")) {
        o->input_width = atoi(v);
        ++*i;
    } else if (!strcmp(a, "--mime")) {
        // "-" is stored as the empty string, which dd_drop takes as "use the first offered type".
        snprintf(o->mime, sizeof o->mime, "%s", strcmp(v, "-") ? v : "");
        ++*i;
    } else if (!strcmp(a, "--slow")) {
        o->pause_ms = 2;
    } else if (!strcmp(a, "--pause")) {
        o->pause_ms = atoi(v);
        ++*i;
    } else if (!strcmp(a, "--close-after")) {
        o->close_after = atol(v);
        ++*i;
    } else if (!strcmp(a, "--nonblock")) {
        o->nonblock = 1;
    } else if (!strcmp(a, "--normal")) {
        // The requested MIME type is kept; it takes "--mime -" to reset that.
        o->pause_ms = o->nonblock = 0;
        o->close_after = 0;
    } else {
        fprintf(stderr, "dragout_receiver: unknown option %s\n", a);
        exit(2);
    }
}

// ---- the buffer -------------------------------------------------------------------------------

static struct wl_buffer* make_buffer(struct receiver* r) {
    int w = r->opt.width, h = r->opt.height, stride = w * 4;
    size_t size = (size_t)stride * h;
    int fd = memfd_create("dragout-receiver", MFD_CLOEXEC);
    // A new memfd has length zero, so it must be grown before the mapping is written to.
    if (fd < 0 || ftruncate(fd, (off_t)size) != 0) return NULL;
    uint32_t* px = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (px == MAP_FAILED) return NULL;
    // Columns below input_width are opaque teal, the rest dark grey. The icon test probes for this
    // teal (0, 128, 128) around the drag icon, so the two must change together.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * w + x] = x < r->opt.input_width ? 0xff008080u : 0xff303030u;
    munmap(px, size);
    struct wl_shm_pool* pool = wl_shm_create_pool(r->shm, fd, (int32_t)size);
    struct wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
    // request was made, so both handles can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return b;
}

// ---- reading a drop ---------------------------------------------------------------------------

static void sleep_ms(int ms) {
    // The whole pause goes into tv_nsec, which must stay under 1000000000, so ms must be below
    // 1000: 300 gives 300000000.
    struct timespec ts = {0, ms * 1000000L};
    // An interrupted sleep stores the time left in ts, so the next round sleeps just the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Runs inside the drop event and blocks until the transfer ends; no Wayland events are dispatched
// meanwhile. The caller still owns the offer afterwards.
static void read_drop(struct receiver* r, const char* mime) {
    int p[2];
    if (pipe2(p, O_CLOEXEC | (r->opt.nonblock ? O_NONBLOCK : 0)) != 0) {
        perror("pipe2");
        exit(1);
    }
    wl_data_offer_receive(r->offer, mime, p[1]);
    // Our copy of the write end must be closed, or read would never see end of file after the
    // source closes its own.
    close(p[1]);
    // The loop below does not touch the display, so a request still queued here would never reach
    // the source and both sides would wait.
    wl_display_flush(r->display);

    uint64_t fnv = 1469598103934665603ull;
    long total = 0;
    static unsigned char buf[65536];
    // With a pause, 1 MiB takes at least 256 reads of 4096 bytes, so --slow adds at least 512 ms.
    size_t chunk = r->opt.pause_ms > 0 ? 4096 : sizeof buf;
    for (;;) {
        if (r->opt.close_after > 0 && total >= r->opt.close_after) break;
        size_t want = chunk;
        // Trims the last read so the total lands exactly on the limit: with close_after 1000, the
        // first read asks for 1000 bytes instead of 65536.
        if (r->opt.close_after > 0 && (long)want > r->opt.close_after - total)
            want = (size_t)(r->opt.close_after - total);
        ssize_t n = read(p[0], buf, want);
        if (n < 0 && errno == EINTR) continue;
        // Arises with --nonblock, when the pipe is empty but the source still holds its end open.
        if (n < 0 && errno == EAGAIN) {
            struct pollfd pf = {p[0], POLLIN, 0};
            if (poll(&pf, 1, 10000) <= 0) break;  // the source stopped writing without closing
            continue;
        }
        // End of file and read errors both end the transfer; what arrived so far is still
        // reported.
        if (n <= 0) break;
        // The hash carries over from chunk to chunk, so the result does not depend on how reads
        // split the data. It must match fnv1a in dragout_pattern.h, from which the tests build the
        // expected line.
        for (ssize_t i = 0; i < n; ++i) fnv = (fnv ^ buf[i]) * 1099511628211ull;
        total += n;
        if (r->opt.pause_ms > 0) sleep_ms(r->opt.pause_ms);
    }
    close(p[0]);
    printf("drop mime=%s bytes=%ld fnv=%016llx\n", mime, total, (unsigned long long)fnv);
}

// ---- listeners --------------------------------------------------------------------------------

static void offer_offer(void* data, struct wl_data_offer* offer, const char* mime) {
    struct receiver* r = data;
    (void)offer;
    // Types after the eighth are ignored, and names longer than 255 characters are cut.
    if (r->n_offered < 8) snprintf(r->offered[r->n_offered++], 256, "%s", mime);
}
static void offer_source_actions(void* data, struct wl_data_offer* o, uint32_t a) {
    (void)data, (void)o, (void)a;
}
static void offer_action(void* data, struct wl_data_offer* o, uint32_t a) {
    (void)data, (void)o, (void)a;
}
static const struct wl_data_offer_listener offer_listener = {offer_offer, offer_source_actions, offer_action};

static void dd_data_offer(void* data, struct wl_data_device* dd, struct wl_data_offer* offer) {
    struct receiver* r = data;
    (void)dd;
    // A new offer is announced before its types, and those before the enter or selection event
    // that uses it, so the list is restarted here. Clipboard offers pass through here too.
    r->n_offered = 0;
    wl_data_offer_add_listener(offer, &offer_listener, r);
}
static void dd_enter(void* data, struct wl_data_device* dd, uint32_t serial, struct wl_surface* s, wl_fixed_t x,
                     wl_fixed_t y, struct wl_data_offer* offer) {
    struct receiver* r = data;
    (void)dd, (void)s, (void)x, (void)y;
    // The offer is NULL when the drag carries no data source; storing it makes motion and drop do
    // nothing.
    r->offer = offer;
    r->enter_serial = serial;
    if (!offer) return;
    wl_data_offer_accept(offer, serial, r->n_offered ? r->offered[0] : NULL);
    // set_actions exists from version 3 of the protocol; on an older manager the request would be
    // an error.
    if (r->ddm_version >= 3)
        wl_data_offer_set_actions(offer,
                                  WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY | WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE,
                                  WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
    printf("enter");
    for (int i = 0; i < r->n_offered; ++i) printf(" %s", r->offered[i]);
    printf("\n");
}
static void dd_leave(void* data, struct wl_data_device* dd) {
    struct receiver* r = data;
    (void)dd;
    if (r->offer) wl_data_offer_destroy(r->offer);
    r->offer = NULL;
}
static void dd_motion(void* data, struct wl_data_device* dd, uint32_t t, wl_fixed_t x, wl_fixed_t y) {
    struct receiver* r = data;
    (void)dd, (void)t, (void)x, (void)y;
    // The protocol ties accept to the serial of the enter event, hence the saved one.
    if (r->offer) wl_data_offer_accept(r->offer, r->enter_serial, r->n_offered ? r->offered[0] : NULL);
}
static void dd_drop(void* data, struct wl_data_device* dd) {
    struct receiver* r = data;
    (void)dd;
    if (!r->offer) return;
    read_drop(r, r->opt.mime[0] ? r->opt.mime : (r->n_offered ? r->offered[0] : "text/plain"));
    // Tells the source the transfer is complete, so it must follow the read and precede the
    // destroy. Like set_actions, it needs version 3.
    if (r->ddm_version >= 3) wl_data_offer_finish(r->offer);
    wl_data_offer_destroy(r->offer);
    r->offer = NULL;
}
static void dd_selection(void* data, struct wl_data_device* dd, struct wl_data_offer* offer) {
    (void)data, (void)dd;
    // Clipboard contents are of no use here, but the client owns each offer it is sent and has to
    // destroy it.
    if (offer) wl_data_offer_destroy(offer);
}
static const struct wl_data_device_listener dd_listener = {dd_data_offer, dd_enter, dd_leave,
                                                           dd_motion,     dd_drop,  dd_selection};

static void wm_ping(void* data, struct xdg_wm_base* wm, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(wm, serial);
}
static const struct xdg_wm_base_listener wm_listener = {wm_ping};

// xdg-shell forbids attaching a buffer before the first configure is acknowledged, so drawing
// starts here. Later configures attach the same buffer again.
static void xs_configure(void* data, struct xdg_surface* xs, uint32_t serial) {
    struct receiver* r = data;
    xdg_surface_ack_configure(xs, serial);
    if (!r->buffer) r->buffer = make_buffer(r);
    wl_surface_attach(r->surface, r->buffer, 0, 0);
    wl_surface_damage(r->surface, 0, 0, r->opt.width, r->opt.height);
    wl_surface_commit(r->surface);
    r->shown = 1;
}
static const struct xdg_surface_listener xs_listener = {xs_configure};

// The suggested size is ignored: the surface keeps the size given by --size.
static void tl_configure(void* data, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* states) {
    (void)data, (void)t, (void)w, (void)h, (void)states;
}
static void tl_close(void* data, struct xdg_toplevel* t) {
    (void)data, (void)t;
    exit(0);
}
static const struct xdg_toplevel_listener tl_listener = {tl_configure, tl_close};

static void reg_global(void* data, struct wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    struct receiver* r = data;
    if (!strcmp(iface, wl_compositor_interface.name)) {
        r->compositor = wl_registry_bind(reg, name, &wl_compositor_interface, 4);
    } else if (!strcmp(iface, wl_shm_interface.name)) {
        r->shm = wl_registry_bind(reg, name, &wl_shm_interface, 1);
    } else if (!strcmp(iface, xdg_wm_base_interface.name)) {
        r->wm = wl_registry_bind(reg, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(r->wm, &wm_listener, r);
    } else if (!strcmp(iface, wl_seat_interface.name) && !r->seat) {
        r->seat = wl_registry_bind(reg, name, &wl_seat_interface, 1);
    } else if (!strcmp(iface, wl_data_device_manager_interface.name)) {
        // Binding above the announced version is a protocol error, and nothing newer than 3 is
        // used: an announced 2 binds 2, a 4 binds 3.
        r->ddm_version = version < 3 ? version : 3;
        r->ddm = wl_registry_bind(reg, name, &wl_data_device_manager_interface, r->ddm_version);
    }
}
static void reg_global_remove(void* data, struct wl_registry* reg, uint32_t name) {
    (void)data, (void)reg, (void)name;
}
static const struct wl_registry_listener reg_listener = {reg_global, reg_global_remove};

// ---- main -------------------------------------------------------------------------------------

static void read_commands(struct receiver* r) {
    char line[1024];
    if (!fgets(line, sizeof line, stdin)) exit(0);  // the test is done with us
    char* argv[32];
    int argc = 0;
    for (char* t = strtok(line, " \t\n"); t && argc < 32; t = strtok(NULL, " \t\n")) argv[argc++] = t;
    for (int i = 0; i < argc; ++i) parse_option(&r->opt, argv, argc, &i);
    // Printed after the options are stored, so a test that waits for it knows the next drop will
    // use them.
    printf("ok\n");
}

int main(int argc, char** argv) {
    static struct receiver r;
    r.opt.width = 400;
    r.opt.height = 300;
    r.opt.input_width = -1;
    for (int i = 1; i < argc; ++i) parse_option(&r.opt, argv, argc, &i);
    // Resolved after all arguments are parsed, so --size may come before or after --input-width.
    if (r.opt.input_width < 0) r.opt.input_width = r.opt.width;
    // Standard output to a pipe is fully buffered by default, and a waiting test would not see the
    // lines.
    setvbuf(stdout, NULL, _IOLBF, 0);

    r.display = wl_display_connect(NULL);
    if (!r.display) {
        fprintf(stderr, "dragout_receiver: no Wayland display\n");
        return 1;
    }
    struct wl_registry* reg = wl_display_get_registry(r.display);
    wl_registry_add_listener(reg, &reg_listener, &r);
    wl_display_roundtrip(r.display);
    if (!r.compositor || !r.shm || !r.wm || !r.seat || !r.ddm) {
        fprintf(stderr, "dragout_receiver: the compositor lacks a global we need\n");
        return 1;
    }
    r.data_device = wl_data_device_manager_get_data_device(r.ddm, r.seat);
    wl_data_device_add_listener(r.data_device, &dd_listener, &r);

    r.surface = wl_compositor_create_surface(r.compositor);
    struct wl_region* input = wl_compositor_create_region(r.compositor);
    wl_region_add(input, 0, 0, r.opt.input_width, r.opt.height);
    wl_surface_set_input_region(r.surface, input);
    wl_region_destroy(input);
    r.xdg_surface = xdg_wm_base_get_xdg_surface(r.wm, r.surface);
    xdg_surface_add_listener(r.xdg_surface, &xs_listener, &r);
    r.toplevel = xdg_surface_get_toplevel(r.xdg_surface);
    xdg_toplevel_add_listener(r.toplevel, &tl_listener, &r);
    xdg_toplevel_set_title(r.toplevel, "dragout-receiver");
    // This commit without a buffer asks for the first configure, which xs_configure answers with
    // the pixels.
    wl_surface_commit(r.surface);
    while (!r.shown)
        if (wl_display_dispatch(r.display) < 0) return 1;
    // Once this returns, the compositor has processed the commit that attached the buffer.
    wl_display_roundtrip(r.display);
    printf("ready\n");

    for (;;) {
        while (wl_display_prepare_read(r.display) != 0) wl_display_dispatch_pending(r.display);
        wl_display_flush(r.display);
        struct pollfd p[2] = {{wl_display_get_fd(r.display), POLLIN, 0}, {0, POLLIN, 0}};
        // After EINTR both revents are still 0, so the code below cancels the read and the loop
        // starts over.
        if (poll(p, 2, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(r.display);
            return 1;
        }
        if (p[0].revents & POLLIN) {
            if (wl_display_read_events(r.display) < 0) return 1;
        } else {
            // Each successful prepare_read must be paired with a read or a cancel.
            wl_display_cancel_read(r.display);
        }
        if (wl_display_dispatch_pending(r.display) < 0) return 1;
        // A closed input may report POLLHUP without POLLIN; read_commands then meets end of file
        // and exits.
        if (p[1].revents & (POLLIN | POLLHUP)) read_commands(&r);
    }
}
