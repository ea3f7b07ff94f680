/* Starts a program on $DISPLAY and measures it from outside, as the X
 * server sees it.
 *
 *   orvalen_bench_probe start PROGRAM [ARG...]
 *     prints "map_us=N rss_kb=N": from exec to the program's window viewable
 *     (its frame mapped too), and its resident memory 300 ms later.
 *   orvalen_bench_probe repaints SECONDS PACE PROGRAM [ARG...]
 *     prints "repaints=N": how often the window's pixels changed during
 *     SECONDS, counted from one second after it was mapped. PACE "min" first
 *     sets the slider to its minimum (Home, with the keyboard focus in the
 *     window) and moves the pointer over it; "keep" leaves the pace alone.
 *
 *   orvalen_bench_probe cpu SECONDS PACE PROGRAM [ARG...]
 *     as repaints, and prints "cpu_ms=N rss_kb=N": the CPU time (user and
 *     system) the program took during those SECONDS, and its resident memory
 *     at their end.
 *
 * The program runs in a process group of its own, ended by pid at the end. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define PROBE_NAME "orvalen_bench_probe"
#include "probe_child.h"

static Display* dpy;

/* Waits for an X event up to `ms`; returns whether one is queued. */
static int wait_event(int ms) {
  if (XPending(dpy)) return 1;
  struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
  poll(&p, 1, ms);
  return XPending(dpy);
}

static Window client_of(pid_t pid) {
  Atom clients = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
  Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = NULL;
  Window found = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), clients, 0, 1 << 16, False, XA_WINDOW,
                         &type, &format, &n, &after, &data) == Success &&
      data) {
    for (unsigned long i = 0; i < n && !found; ++i) {
      Window w = ((Window*)data)[i];
      unsigned char* p = NULL;
      unsigned long pn = 0;
      if (XGetWindowProperty(dpy, w, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &pn,
                             &after, &p) == Success &&
          p && pn == 1 && (pid_t)((unsigned long*)p)[0] == pid)
        found = w;
      if (p) XFree(p);
    }
  }
  if (data) XFree(data);
  return found;
}

static int viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

/* Starts argv, returns its window once viewable; *map_us is the time taken. */
static Window start(char** argv, long long* map_us) {
  XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask | SubstructureNotifyMask);
  XSync(dpy, False);
  const long long t0 = now_us();
  start_child(argv);
  Window w = 0;
  while (!(w && viewable(w))) {
    check_starting(t0, "no window within 120 s");
    if (wait_event(100))
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
      }
    if (!w) {
      w = client_of(child);
      if (w) XSelectInput(dpy, w, StructureNotifyMask);
    }
  }
  *map_us = now_us() - t0;
  return w;
}

/* A window that goes while it is looked at is no failure of the probe. */
static int ignore_error(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  return 0;
}

/* User and system time of `pid` so far, in ms. */
static long cpu_ms(pid_t pid) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  /* The fields after the command's name, which may hold spaces. */
  const char* after = strrchr(text, ')');
  unsigned long utime = 0, stime = 0;
  if (!after || sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                       &stime) != 2)
    return -1;
  return (long)((utime + stime) * 1000 / (unsigned long)sysconf(_SC_CLK_TCK));
}

/* The program's CPU time over the counted seconds (set by count_repaints). */
static long window_cpu_ms = -1;

static long count_repaints(Window w, int seconds, int set_min_pace) {
  int damage_event, damage_error;
  int major = 1, minor = 1;
  /* The server takes damage requests only from a client that said its version. */
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error) ||
      !XDamageQueryVersion(dpy, &major, &minor))
    fail("no DAMAGE extension");
  if (set_min_pace) {
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    usleep(200 * 1000);
    const KeyCode home = XKeysymToKeycode(dpy, XK_Home);
    XTestFakeKeyEvent(dpy, home, True, CurrentTime);
    XTestFakeKeyEvent(dpy, home, False, CurrentTime);
    int x, y;
    Window child_w;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 100, 19, &x, &y, &child_w);
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    usleep(100 * 1000);
    XTestFakeMotionEvent(dpy, -1, x + 1, y, CurrentTime);
    XSync(dpy, False);
  }
  Damage damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
  const long long begin = now_us() + 1000000LL, end = begin + seconds * 1000000LL;
  long count = 0, cpu_begin = -1;
  for (long long t; (t = now_us()) < end;) {
    if (cpu_begin < 0 && t >= begin) cpu_begin = cpu_ms(child);
    const long long until = cpu_begin < 0 ? begin : end;
    if (!wait_event((int)((until - t) / 1000) + 1)) continue;
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == damage_event + XDamageNotify) {
        XDamageSubtract(dpy, damage, None, None);
        if (now_us() >= begin && now_us() < end) ++count;
      }
    }
  }
  window_cpu_ms = cpu_begin < 0 ? -1 : cpu_ms(child) - cpu_begin;
  (void)damage; /* freed with the connection */
  return count;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s start PROGRAM... | repaints|cpu SECONDS min|keep PROGRAM...\n",
            argv[0]);
    return 2;
  }
  dpy = XOpenDisplay(NULL);
  if (!dpy) fail("cannot open the display");
  XSetErrorHandler(ignore_error);
  long long map_us = 0;
  if (strcmp(argv[1], "start") == 0) {
    start(argv + 2, &map_us);
    usleep(300 * 1000);
    printf("map_us=%lld rss_kb=%ld\n", map_us, rss_kb(child));
  } else if (strcmp(argv[1], "repaints") == 0 && argc > 4) {
    Window w = start(argv + 4, &map_us);
    printf("repaints=%ld\n", count_repaints(w, atoi(argv[2]), strcmp(argv[3], "min") == 0));
  } else if (strcmp(argv[1], "cpu") == 0 && argc > 4) {
    Window w = start(argv + 4, &map_us);
    count_repaints(w, atoi(argv[2]), strcmp(argv[3], "min") == 0);
    printf("cpu_ms=%ld rss_kb=%ld\n", window_cpu_ms, rss_kb(child));
  } else {
    fail("unknown command");
  }
  stop_child();
  XCloseDisplay(dpy);
  return 0;
}
