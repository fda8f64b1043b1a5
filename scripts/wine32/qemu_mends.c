// Preloaded into every 32-bit wine process that scripts/wine32-run starts
// under qemu-i386 user-mode emulation (Debian 12's qemu-user 7.2). Each part
// mends one fault of that emulator which wine trips over; a kernel that runs
// 32-bit programs itself needs none of them, and each part stays out of the
// way when the fault is absent.
//
// The runner builds this file twice, for 32 and 64 bits, and names it in
// LD_PRELOAD with $LIB in the path: the 64-bit build is empty, so native
// programs that inherit the variable (the wine server) load it quietly.
#define _GNU_SOURCE
#if defined(__i386__)

#include <asm/ldt.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <ucontext.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

static void* next_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

// TLV_QEMU_MENDS_OFF=mmap,trap,gs,fs leaves those parts out, so a test can
// show what each one mends.
static int mended(const char* part) {
  const char* off = getenv("TLV_QEMU_MENDS_OFF");
  if (!off) return 1;
  const size_t length = strlen(part);
  for (const char* p = strstr(off, part); p; p = strstr(p + 1, part))
    if ((p == off || p[-1] == ',') && (p[length] == ',' || p[length] == '\0')) return 0;
  return 1;
}

static long (*real_syscall)(long, ...);

static long raw_syscall(long number, long a, long b, long c, long d, long e, long f) {
  if (!real_syscall) real_syscall = (long (*)(long, ...))next_symbol("syscall");
  return real_syscall(number, a, b, c, d, e, f);
}

// Fault 1: qemu treats MAP_FIXED_NOREPLACE as a mere hint and maps the area
// elsewhere when the asked range is taken. wine then keeps the stray area as
// if it were the one it asked for, and later cannot map the shared user
// data (c0000018). The kernel's answer is EEXIST with nothing mapped.

static void* refuse_stray(void* asked, void* got, size_t length, int flags) {
  if ((flags & MAP_FIXED_NOREPLACE) && got != MAP_FAILED && got != asked && mended("mmap")) {
    munmap(got, length);
    errno = EEXIST;
    return MAP_FAILED;
  }
  return got;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  static void* (*real)(void*, size_t, int, int, int, off_t);
  if (!real) real = (void* (*)(void*, size_t, int, int, int, off_t))next_symbol("mmap");
  return refuse_stray(addr, real(addr, length, prot, flags, fd, offset), length, flags);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  static void* (*real)(void*, size_t, int, int, int, off64_t);
  if (!real) real = (void* (*)(void*, size_t, int, int, int, off64_t))next_symbol("mmap64");
  return refuse_stray(addr, real(addr, length, prot, flags, fd, offset), length, flags);
}

// Fault 2: the signal context qemu builds for a fault carries trap number -1.
// wine decides from the trap number what a fault was ("Got unexpected trap
// -1"; page faults turn into illegal instructions and services crash). The
// handlers of the fault signals get the number the kernel would have given.

typedef void (*info_handler)(int, siginfo_t*, void*);
static info_handler handlers[_NSIG];

static int is_fault_signal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

static int kernel_trap_number(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV: return info->si_code == SI_KERNEL ? 13 : 14;  // protection fault, page fault
    case SIGBUS: return 14;
    case SIGILL: return 6;                                       // invalid opcode
    case SIGFPE: return info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF ? 0 : 16;
    default: return info->si_code == TRAP_TRACE ? 1 : 3;         // SIGTRAP: single step, breakpoint
  }
}

static void with_trap_number(int sig, siginfo_t* info, void* context) {
  greg_t* regs = ((ucontext_t*)context)->uc_mcontext.gregs;
  if (regs[REG_TRAPNO] == -1) regs[REG_TRAPNO] = kernel_trap_number(sig, info);
  info_handler handler = __atomic_load_n(&handlers[sig], __ATOMIC_ACQUIRE);
  if (handler) handler(sig, info, context);
}

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  static int (*real)(int, const struct sigaction*, struct sigaction*);
  if (!real) real = (int (*)(int, const struct sigaction*, struct sigaction*))next_symbol("sigaction");
  if (sig <= 0 || sig >= _NSIG || !is_fault_signal(sig) || !mended("trap")) return real(sig, act, old);
  info_handler before = __atomic_load_n(&handlers[sig], __ATOMIC_ACQUIRE);
  struct sigaction wrapped;
  const struct sigaction* use = act;
  if (act && (act->sa_flags & SA_SIGINFO) && act->sa_sigaction) {
    __atomic_store_n(&handlers[sig], act->sa_sigaction, __ATOMIC_RELEASE);
    wrapped = *act;
    wrapped.sa_sigaction = with_trap_number;
    use = &wrapped;
  }
  int result = real(sig, use, old);
  // The caller sees its own handler, never the wrapper.
  if (result == 0 && old && (old->sa_flags & SA_SIGINFO) && old->sa_sigaction == with_trap_number)
    old->sa_sigaction = before;
  return result;
}

// Fault 3: qemu keeps one global descriptor table for all guest threads, so a
// set_thread_area entry written by one thread is the entry of every thread;
// a thread that reloads the segment register (each return from a signal
// handler does) then sees the newest thread's thread-local storage. Any wine
// process with two or more extra threads crashed.
//
// The local descriptor table is shared too, but each thread can own an entry
// of it. So: set_thread_area is refused, and wine falls back to an entry of
// its own for each thread's %fs; and each thread's %gs (the C library's
// thread pointer) is moved to an entry of its own here. wine leaves the
// entries below 512 to the C library when %gs is a local one at its start.

enum { kFirstOwnEntry = 1, kFirstWineEntry = 512 };
static int next_entry = kFirstOwnEntry;
static unsigned short gdt_selector;  // the C library's own entry, from the start
static pthread_mutex_t create_lock = PTHREAD_MUTEX_INITIALIZER;

static unsigned short gs_selector(void) {
  unsigned short selector;
  __asm__ volatile("movw %%gs, %0" : "=r"(selector));
  return selector;
}

static void load_gs(unsigned short selector) { __asm__ volatile("movw %0, %%gs" : : "r"(selector)); }

static unsigned int thread_pointer(void) {
  unsigned int self;
  __asm__ volatile("movl %%gs:0, %0" : "=r"(self));  // the thread pointer points at itself
  return self;
}

static int is_local(unsigned short selector) { return (selector & 4) != 0; }

static struct user_desc tls_entry(unsigned int entry, unsigned int base) {
  struct user_desc desc = {0};
  desc.entry_number = entry;
  desc.base_addr = base;
  desc.limit = 0xfffff;
  desc.seg_32bit = 1;
  desc.limit_in_pages = 1;
  desc.useable = 1;
  return desc;
}

static void own_gs_entry(void) {
  int entry = __atomic_fetch_add(&next_entry, 1, __ATOMIC_RELAXED);
  // Entries are not handed back: a thread can still run after its last
  // visible step. Past the pool a thread keeps the shared entry.
  if (entry >= kFirstWineEntry) return;
  struct user_desc desc = tls_entry((unsigned int)entry, thread_pointer());
  if (raw_syscall(SYS_modify_ldt, 1, (long)&desc, sizeof desc, 0, 0, 0) != 0) return;
  load_gs((unsigned short)((entry << 3) | 7));  // local table, user level
}

long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  if (number == SYS_set_thread_area && mended("fs")) {
    errno = ENOSYS;
    return -1;
  }
  return raw_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

struct start {
  void* (*routine)(void*);
  void* arg;
  sigset_t mask;
};

static void* start_with_own_entry(void* p) {
  struct start s = *(struct start*)p;
  free(p);
  own_gs_entry();
  pthread_sigmask(SIG_SETMASK, &s.mask, NULL);
  return s.routine(s.arg);
}

// The C library gives a new thread the entry its creator's %gs names, and
// qemu loads the thread's %gs from the shared table as it starts it. So a
// creator on an entry of its own creates from the shared one again, which
// it first points at itself, with signals held so that nothing reloads its
// %gs meanwhile; the new thread starts right and moves to an entry of its own.
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  if (!real) real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))next_symbol("pthread_create");
  if (!mended("gs")) return real(thread, attr, routine, arg);
  struct start* s = malloc(sizeof *s);
  if (!s) return EAGAIN;
  s->routine = routine;
  s->arg = arg;
  sigset_t all, caller, asked;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &caller);
  s->mask = attr && pthread_attr_getsigmask_np(attr, &asked) == 0 ? asked : caller;
  const unsigned short own = gs_selector();
  const int switch_entry = is_local(own) && gdt_selector;
  int result;
  if (switch_entry) {
    pthread_mutex_lock(&create_lock);
    struct user_desc desc = tls_entry(gdt_selector >> 3, thread_pointer());
    if (raw_syscall(SYS_set_thread_area, (long)&desc, 0, 0, 0, 0, 0) == 0) {
      load_gs(gdt_selector);
      result = real(thread, attr, start_with_own_entry, s);
      load_gs(own);
    } else {
      result = real(thread, attr, start_with_own_entry, s);
    }
    pthread_mutex_unlock(&create_lock);
  } else {
    result = real(thread, attr, start_with_own_entry, s);
  }
  if (result != 0) free(s);
  pthread_sigmask(SIG_SETMASK, &caller, NULL);
  return result;
}

// The main thread moves first: qemu gives the local table only to the thread
// that creates it, and later threads inherit it from their creator.
__attribute__((constructor)) static void main_thread_entry(void) {
  if (!mended("gs")) return;
  if (!is_local(gs_selector())) gdt_selector = gs_selector();
  own_gs_entry();
}

#endif
