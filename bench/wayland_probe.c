/* Starts a program on the Wayland compositor of $WAYLAND_DISPLAY and measures
 * it from outside, as the compositor shows it: through wlroots' screencopy,
 * whose copy with damage waits until the output has changed.
 *
 *   orvalen_wayland_probe start PROGRAM [ARG...]
 *     prints "map_us=N rss_kb=N": from exec to the first frame of the output
 *     whose pixels differ from those before the start (the program's surface
 *     composited), and its resident memory 300 ms later.
 *   orvalen_wayland_probe repaints SECONDS keep PROGRAM [ARG...]
 *     prints "repaints=N": how many frames of the output changed during
 *     SECONDS, counted from one second after the first. The pace is left
 *     as it starts ("keep" is there for the X11 probe's command line).
 *
 * The output watched is the one at 0,0. The program runs in a process group
 * of its own, ended by pid at the end. */
#define _GNU_SOURCE
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#define PROBE_NAME "orvalen_wayland_probe"
#include "probe_child.h"

/* The screencopy protocol's two interfaces, written out as its scanner would
 * give them: Debian ships no copy of the protocol's description. */
static const struct wl_interface frame_interface;
static const struct wl_interface* capture_types[] = {
    &frame_interface, NULL, &wl_output_interface, NULL, NULL, NULL, NULL};
static const struct wl_interface* copy_types[] = {&wl_buffer_interface};
static const struct wl_interface* no_types[] = {NULL, NULL, NULL, NULL};
static const struct wl_message manager_requests[] = {
    {"capture_output", "nio", capture_types},
    {"capture_output_region", "nioiiii", capture_types},
    {"destroy", "", no_types},
};
static const struct wl_interface manager_interface = {
    "zwlr_screencopy_manager_v1", 3, 3, manager_requests, 0, NULL};
static const struct wl_message frame_requests[] = {
    {"copy", "o", copy_types},
    {"destroy", "", no_types},
    {"copy_with_damage", "2o", copy_types},
};
static const struct wl_message frame_events[] = {
    {"buffer", "uuuu", no_types},   {"flags", "u", no_types},
    {"ready", "uuu", no_types},     {"failed", "", no_types},
    {"damage", "2uuuu", no_types},  {"linux_dmabuf", "3uuu", no_types},
    {"buffer_done", "3", no_types},
};
static const struct wl_interface frame_interface = {
    "zwlr_screencopy_frame_v1", 3, 3, frame_requests, 7, frame_events};
enum { kCaptureOutput = 0, kFrameCopy = 0, kFrameDestroy = 1, kFrameCopyWithDamage = 2 };

struct frame_listener {
  void (*buffer)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*flags)(void*, struct wl_proxy*, uint32_t);
  void (*ready)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t);
  void (*failed)(void*, struct wl_proxy*);
  void (*damage)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*linux_dmabuf)(void*, struct wl_proxy*, uint32_t, uint32_t, uint32_t);
  void (*buffer_done)(void*, struct wl_proxy*);
};

static struct wl_display* display;
static struct wl_shm* shm;
static struct wl_proxy* manager;
static struct wl_output* outputs[16];
static int output_x[16], output_y[16];
static int output_count;
static void on_geometry(void* data, struct wl_output* o, int32_t x, int32_t y, int32_t pw,
                        int32_t ph, int32_t subpixel, const char* make, const char* model,
                        int32_t transform) {
  (void)o, (void)pw, (void)ph, (void)subpixel, (void)make, (void)model, (void)transform;
  const int i = (int)(intptr_t)data;
  output_x[i] = x;
  output_y[i] = y;
}
static void on_mode(void* data, struct wl_output* o, uint32_t flags, int32_t w, int32_t h,
                    int32_t refresh) {
  (void)data, (void)o, (void)flags, (void)w, (void)h, (void)refresh;
}
static const struct wl_output_listener output_listener = {.geometry = on_geometry, .mode = on_mode};

static void on_global(void* data, struct wl_registry* r, uint32_t name, const char* interface,
                      uint32_t version) {
  (void)data;
  if (strcmp(interface, wl_shm_interface.name) == 0) {
    shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, wl_output_interface.name) == 0 && output_count < 16) {
    outputs[output_count] = wl_registry_bind(r, name, &wl_output_interface, 1);
    wl_output_add_listener(outputs[output_count], &output_listener, (void*)(intptr_t)output_count);
    ++output_count;
  } else if (strcmp(interface, manager_interface.name) == 0 && version >= 2) {
    manager = wl_registry_bind(r, name, &manager_interface, 2);
  }
}
static void on_global_remove(void* data, struct wl_registry* r, uint32_t name) {
  (void)data, (void)r, (void)name;
}
static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* One capture: its buffer, kept from one capture to the next. */
static struct {
  struct wl_buffer* buffer;
  void* pixels;
  size_t size;
  uint32_t format, width, height, stride;
  int with_damage, done, failed;
  long long ready_us;
} shot;

static void on_buffer(void* data, struct wl_proxy* frame, uint32_t format, uint32_t width,
                      uint32_t height, uint32_t stride) {
  (void)data;
  if (!shot.buffer || format != shot.format || width != shot.width || height != shot.height ||
      stride != shot.stride) {
    if (shot.buffer) {
      wl_buffer_destroy(shot.buffer);
      munmap(shot.pixels, shot.size);
    }
    shot.size = (size_t)stride * height;
    const int fd = memfd_create("orvalen-probe", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)shot.size) != 0) fail("cannot make the shared buffer");
    shot.pixels = mmap(NULL, shot.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (shot.pixels == MAP_FAILED) fail("cannot map the shared buffer");
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)shot.size);
    shot.buffer = wl_shm_pool_create_buffer(pool, 0, (int32_t)width, (int32_t)height,
                                            (int32_t)stride, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    shot.format = format, shot.width = width, shot.height = height, shot.stride = stride;
  }
  wl_proxy_marshal(frame, shot.with_damage ? kFrameCopyWithDamage : kFrameCopy, shot.buffer);
}
static void on_flags(void* data, struct wl_proxy* frame, uint32_t flags) {
  (void)data, (void)frame, (void)flags;
}
static void on_ready(void* data, struct wl_proxy* frame, uint32_t sec_hi, uint32_t sec_lo,
                     uint32_t nsec) {
  (void)data, (void)frame, (void)sec_hi, (void)sec_lo, (void)nsec;
  shot.ready_us = now_us();
  shot.done = 1;
}
static void on_failed(void* data, struct wl_proxy* frame) {
  (void)data, (void)frame;
  shot.failed = shot.done = 1;
}
static void on_damage(void* data, struct wl_proxy* frame, uint32_t x, uint32_t y, uint32_t w,
                      uint32_t h) {
  (void)data, (void)frame, (void)x, (void)y, (void)w, (void)h;
}
static void on_linux_dmabuf(void* data, struct wl_proxy* frame, uint32_t f, uint32_t w,
                            uint32_t h) {
  (void)data, (void)frame, (void)f, (void)w, (void)h;
}
static void on_buffer_done(void* data, struct wl_proxy* frame) { (void)data, (void)frame; }
static const struct frame_listener frame_listener = {
    on_buffer, on_flags, on_ready, on_failed, on_damage, on_linux_dmabuf, on_buffer_done};

/* Dispatches the compositor's events until *flag is set or `deadline_us`;
 * returns *flag. */
static int dispatch_until(const int* flag, long long deadline_us) {
  while (!*flag) {
    const long long left = deadline_us - now_us();
    if (left <= 0) break;
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    struct pollfd p = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&p, 1, (int)(left / 1000) + 1) > 0) {
      if (wl_display_read_events(display) != 0) fail("the compositor closed the connection");
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) fail("the compositor closed the connection");
  }
  return *flag;
}

static struct wl_proxy* pending; /* the capture under way, if any */

/* Asks for the output's next frame (with damage: the next that changed). */
static void capture(struct wl_output* output, int with_damage) {
  shot.with_damage = with_damage;
  shot.done = shot.failed = 0;
  pending =
      wl_proxy_marshal_constructor(manager, kCaptureOutput, &frame_interface, NULL, 0, output);
  wl_proxy_add_listener(pending, (void (**)(void)) & frame_listener, NULL);
}

/* Waits for the capture under way up to `deadline_us`; returns whether it came. */
static int captured(long long deadline_us) {
  if (!dispatch_until(&shot.done, deadline_us)) return 0;
  if (shot.failed) fail("the compositor could not copy the output");
  wl_proxy_marshal(pending, kFrameDestroy);
  wl_proxy_destroy(pending);
  pending = NULL;
  return 1;
}

/* Starts argv; returns once the output shows pixels other than before, with
 * *map_us the time taken. */
static void start(struct wl_output* output, char** argv, long long* map_us) {
  capture(output, 0);
  if (!captured(now_us() + 10 * 1000000LL)) fail("no frame of the output within 10 s");
  void* before = malloc(shot.size);
  if (!before) fail("out of memory");
  memcpy(before, shot.pixels, shot.size);
  const long long t0 = now_us();
  start_child(argv);
  for (;;) {
    capture(output, 1);
    while (!captured(now_us() + 100 * 1000)) {
      check_starting(t0, "no frame within 120 s");
    }
    if (memcmp(before, shot.pixels, shot.size) != 0) break;
  }
  *map_us = shot.ready_us - t0;
  free(before);
}

static long count_repaints(struct wl_output* output, int seconds) {
  const long long begin = now_us() + 1000000LL, end = begin + seconds * 1000000LL;
  long count = 0;
  capture(output, 1);
  while (now_us() < end) {
    if (!captured(end)) break;
    if (shot.ready_us >= begin && shot.ready_us < end) ++count;
    capture(output, 1);
  }
  return count;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s start PROGRAM... | repaints SECONDS keep PROGRAM...\n", argv[0]);
    return 2;
  }
  display = wl_display_connect(NULL);
  if (!display) fail("cannot connect to the compositor ($WAYLAND_DISPLAY)");
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  wl_display_roundtrip(display); /* the outputs' geometry */
  if (!shm || !manager) fail("the compositor offers no wl_shm or no screencopy (version 2)");
  struct wl_output* output = NULL;
  for (int i = 0; i < output_count && !output; ++i)
    if (output_x[i] == 0 && output_y[i] == 0) output = outputs[i];
  if (!output) fail("no output at 0,0");
  long long map_us = 0;
  if (strcmp(argv[1], "start") == 0) {
    start(output, argv + 2, &map_us);
    usleep(300 * 1000);
    printf("map_us=%lld rss_kb=%ld\n", map_us, rss_kb(child));
  } else if (strcmp(argv[1], "repaints") == 0 && argc > 4) {
    if (strcmp(argv[3], "keep") != 0) fail("the pace is only kept here");
    start(output, argv + 4, &map_us);
    printf("repaints=%ld\n", count_repaints(output, atoi(argv[2])));
  } else {
    fail("unknown command");
  }
  stop_child();
  wl_display_disconnect(display);
  return 0;
}
