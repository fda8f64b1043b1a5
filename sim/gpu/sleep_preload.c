// Preloaded by tlv-gpu-sim into its command when a card sleeps: reads of the
// files that the kernel's amdgpu driver refuses while a card is runtime-
// suspended fail with EPERM, as they do there (the files stay visible).
// TLV_SIM_ASLEEP lists the sleeping cards' PCI addresses, blank-separated.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int RefusedName(const char* name, int inHwmon) {
  if (!inHwmon)
    return strcmp(name, "pp_od_clk_voltage") == 0 || strcmp(name, "pp_dpm_sclk") == 0 ||
           strcmp(name, "pp_dpm_mclk") == 0 || strcmp(name, "gpu_busy_percent") == 0;
  // hwmon: every reading; names, labels and fixed limits stay readable.
  const size_t n = strlen(name);
  return strcmp(name, "name") != 0 && !(n > 6 && strcmp(name + n - 6, "_label") == 0) && strstr(name, "_crit") == NULL;
}

static int Refused(int fd) {
  const char* cards = getenv("TLV_SIM_ASLEEP");
  if (cards == NULL || *cards == '\0') return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  const char* base = strrchr(path, '/');
  if (base == NULL) return 0;
  ++base;
  char list[1024];
  snprintf(list, sizeof list, "%s", cards);
  for (char* save = NULL, *card = strtok_r(list, " ", &save); card != NULL; card = strtok_r(NULL, " ", &save)) {
    char needle[64];
    snprintf(needle, sizeof needle, "/%s/", card);
    const char* at = strstr(path, needle);
    if (at == NULL) continue;
    const char* rest = at + strlen(needle);
    if (rest == base) return RefusedName(base, 0);
    if (strncmp(rest, "hwmon/", 6) == 0) return RefusedName(base, 1);
  }
  return 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  static ssize_t (*next)(int, void*, size_t) = NULL;
  if (next == NULL) next = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (Refused(fd)) {
    errno = EPERM;
    return -1;
  }
  return next(fd, buf, count);
}

ssize_t __read_chk(int fd, void* buf, size_t count, size_t size) {
  (void)size;
  return read(fd, buf, count);
}
