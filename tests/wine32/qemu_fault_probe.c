// A 32-bit Linux program that trips each qemu-i386 fault the wine32 runner's
// preload library mends, the way wine trips it. Prints "ok" and exits 0 when
// the emulator behaves like the kernel; otherwise names what went wrong and
// exits 1 (or dies, when wrong thread-local storage takes the C library
// down with it).
//
//   qemu_fault_probe mmap   MAP_FIXED_NOREPLACE over a range in use
//   qemu_fault_probe trap   the trap number a page fault's handler sees
//   qemu_fault_probe gs     eight threads' own thread-local storage after a signal
//   qemu_fault_probe fs     eight threads' own %fs entries, set up as wine does
#define _GNU_SOURCE
#include <asm/ldt.h>
#include <errno.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

enum { kThreads = 8 };

static int probe_mmap(void) {
  const size_t page = 4096;
  char* used = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (used == MAP_FAILED) return perror("mmap"), 1;
  used[page] = 'x';
  void* again = mmap(used + page, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (again != MAP_FAILED) {
    printf("mmap: a range in use gave another area %p instead of EEXIST\n", again);
    return 1;
  }
  if (errno != EEXIST) return printf("mmap: error %d instead of EEXIST\n", errno), 1;
  if (used[page] != 'x') return puts("mmap: the range in use was replaced"), 1;
  return 0;
}

static sigjmp_buf after_fault;
static volatile int seen_trap = -100;

static void on_fault(int sig, siginfo_t* info, void* context) {
  (void)sig;
  (void)info;
  seen_trap = ((ucontext_t*)context)->uc_mcontext.gregs[REG_TRAPNO];
  siglongjmp(after_fault, 1);
}

static int probe_trap(void) {
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_sigaction = on_fault;
  act.sa_flags = SA_SIGINFO;
  if (sigaction(SIGSEGV, &act, NULL) != 0) return perror("sigaction"), 1;
  struct sigaction back;
  if (sigaction(SIGSEGV, NULL, &back) != 0 || back.sa_sigaction != on_fault)
    return puts("trap: sigaction reports another handler than the one set"), 1;
  if (sigsetjmp(after_fault, 1) == 0) {
    *(volatile int*)16 = 1;  // a page fault
    return puts("trap: no fault"), 1;
  }
  if (seen_trap != 14) return printf("trap: a page fault arrived with trap number %d\n", seen_trap), 1;
  return 0;
}

static pthread_barrier_t all_started;
static void on_signal(int sig) { (void)sig; }

// Returning from a signal handler loads the segment registers again.
static void reload_segments(void) { pthread_kill(pthread_self(), SIGUSR1); }

static __thread int mine = -1;

static void* gs_thread(void* arg) {
  const int id = (int)(long)arg;
  mine = id;
  int* const where = &mine;
  pthread_barrier_wait(&all_started);
  reload_segments();
  pthread_barrier_wait(&all_started);
  return (void*)(long)(mine == id && &mine == where);
}

// What wine does for %fs: one set_thread_area entry for every thread (each
// thread its own on a real kernel), or, when that call is refused, an entry
// of the local table per thread.
static int gdt_entry = -1;
static pthread_mutex_t gdt_lock = PTHREAD_MUTEX_INITIALIZER;

static unsigned short set_fs(int id, unsigned int* marker) {
  struct user_desc desc;
  memset(&desc, 0, sizeof desc);
  desc.base_addr = (unsigned int)marker;
  desc.limit = 0xfff;
  desc.seg_32bit = 1;
  desc.useable = 1;
  pthread_mutex_lock(&gdt_lock);
  desc.entry_number = (unsigned int)gdt_entry;
  long gdt = syscall(SYS_set_thread_area, &desc);
  if (gdt == 0) gdt_entry = (int)desc.entry_number;
  pthread_mutex_unlock(&gdt_lock);
  if (gdt == 0) return (unsigned short)((desc.entry_number << 3) | 3);
  desc.entry_number = 600 + (unsigned int)id;  // clear of the preload library's entries
  if (syscall(SYS_modify_ldt, 1, &desc, sizeof desc) != 0) return 0;
  return (unsigned short)((desc.entry_number << 3) | 7);
}

static void* fs_thread(void* arg) {
  const int id = (int)(long)arg;
  unsigned int marker = 0x5a000000u + (unsigned int)id;
  const unsigned short selector = set_fs(id, &marker);
  if (selector) __asm__ volatile("movw %0, %%fs" : : "r"(selector));
  pthread_barrier_wait(&all_started);
  reload_segments();
  unsigned int seen = 0;
  if (selector) __asm__ volatile("movl %%fs:0, %0" : "=r"(seen));
  __asm__ volatile("movw %0, %%fs" : : "r"((unsigned short)0));
  pthread_barrier_wait(&all_started);
  return (void*)(long)(seen == marker);
}

static int probe_threads(void* (*routine)(void*), const char* what) {
  signal(SIGUSR1, on_signal);
  pthread_barrier_init(&all_started, NULL, kThreads);
  pthread_t threads[kThreads];
  for (long i = 0; i < kThreads; ++i)
    if (pthread_create(&threads[i], NULL, routine, (void*)i) != 0) return perror("pthread_create"), 1;
  int wrong = 0;
  for (int i = 0; i < kThreads; ++i) {
    void* fine = NULL;
    pthread_join(threads[i], &fine);
    if (!fine) ++wrong;
  }
  mine = 100;
  reload_segments();
  if (mine != 100) ++wrong;
  if (wrong) return printf("%s: %d of %d threads saw another thread's storage\n", what, wrong, kThreads + 1), 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) return fputs("usage: qemu_fault_probe mmap|trap|gs|fs\n", stderr), 2;
  int failed;
  if (strcmp(argv[1], "mmap") == 0) failed = probe_mmap();
  else if (strcmp(argv[1], "trap") == 0) failed = probe_trap();
  else if (strcmp(argv[1], "gs") == 0) failed = probe_threads(gs_thread, "gs");
  else if (strcmp(argv[1], "fs") == 0) failed = probe_threads(fs_thread, "fs");
  else return fprintf(stderr, "qemu_fault_probe: unknown probe %s\n", argv[1]), 2;
  if (!failed) puts("ok");
  return failed;
}
