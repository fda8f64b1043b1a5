/* The music mode's device traffic and nothing else, the floor the bench
 * measures TlvISP /MODE 6 against: every cycle sleeps 10 ms, then writes one
 * 65-byte music report (silence: loudness 0) to the hidraw node and reads
 * the reply, each transfer waited for with poll and a 500 ms limit, as the
 * program's hidraw backend does. Runs until SIGTERM or SIGINT; prints the
 * number of cycles on its way out.
 *   bare_loop [node]      (default /dev/hidraw0; run under tlv-usb-sim) */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kReport = 65, kTimeoutMs = 500, kCycleMs = 10 };

static volatile sig_atomic_t stop;

static void OnSignal(int sig) {
  (void)sig;
  stop = 1;
}

static long long NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Waits for events on fd within what is left of the limit; 1 when ready. */
static int Ready(int fd, short events, long long deadline) {
  for (;;) {
    long long left = deadline - NowMs();
    struct pollfd p = {fd, events, 0};
    int r = poll(&p, 1, left < 0 ? 0 : (int)left);
    if (r > 0) return (p.revents & events) != 0 && !(p.revents & (POLLERR | POLLNVAL));
    if (r == 0 || errno != EINTR || stop) return 0;
  }
}

int main(int argc, char** argv) {
  const char* node = argc > 1 ? argv[1] : "/dev/hidraw0";
  int fd = open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    fprintf(stderr, "bare_loop: %s: %s\n", node, strerror(errno));
    return 1;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);

  /* The bytes the music mode sends for silence. */
  unsigned char report[kReport] = {0x00, 0x10, 0x00, 4, 6};
  report[9] = 0xFF;
  unsigned char reply[kReport];
  unsigned long long cycles = 0, failed = 0;
  const struct timespec cycle = {0, kCycleMs * 1000000L};
  while (!stop) {
    nanosleep(&cycle, NULL);
    if (stop) break;
    long long deadline = NowMs() + kTimeoutMs;
    if (!Ready(fd, POLLOUT, deadline) || write(fd, report, kReport) != kReport) ++failed;
    deadline = NowMs() + kTimeoutMs;
    if (!Ready(fd, POLLIN, deadline) || read(fd, reply + 1, kReport - 1) <= 0) ++failed;
    ++cycles;
  }
  close(fd);
  printf("cycles %llu failed %llu\n", cycles, failed);
  return 0;
}
