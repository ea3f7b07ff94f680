/* What both probes do with the program they measure: start it in a process
 * group of its own, notice it ending early, read its resident memory, and
 * end it by pid. Each probe defines PROBE_NAME before including this. */
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t child;

static long long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

static void stop_child(void) {
  if (child <= 0) return;
  kill(-child, SIGTERM);
  waitpid(child, NULL, 0);
  child = 0;
}

static void fail(const char* what) {
  fprintf(stderr, PROBE_NAME ": %s\n", what);
  stop_child();
  exit(1);
}

static void start_child(char** argv) {
  child = fork();
  if (child < 0) fail("cannot fork");
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[0], argv);
    _exit(127);
  }
  setpgid(child, child);
}

/* While waiting for the program to show: fails once 120 s have passed
 * since `t0` (saying `late`), or once it has ended. */
static void check_starting(long long t0, const char* late) {
  if (now_us() - t0 > 120 * 1000000LL) fail(late);
  if (waitpid(child, NULL, WNOHANG) == child) {
    child = 0;
    fail("the program ended before its window was shown");
  }
}

static long rss_kb(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  long kb = -1;
  if (!f) return kb;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  fclose(f);
  return kb;
}
