#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "display_library/self_exports.h"

namespace {

struct link_map* SelfMap() {
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&StandInFolder), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return nullptr;
  return map;
}

template <typename T>
T* Address(const struct link_map* map, ElfW(Addr) value) {
  // The loader has usually made these absolute already.
  return reinterpret_cast<T*>(value < map->l_addr ? map->l_addr + value : value);
}

__attribute__((constructor)) void OnLoad() { StandInLoaded(); }

}  // namespace

std::string StandInFolder() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&StandInFolder), &info) == 0 || info.dli_fname == nullptr) return "./";
  std::string path = info.dli_fname;
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? "./" : path.substr(0, cut + 1);
}

// The library is linked with a System V hash table, whose chain count is the
// number of dynamic symbols. A hidden symbol becomes undefined, which every
// look-up skips.
void HideExport(const char* name) {
  struct link_map* map = SelfMap();
  if (map == nullptr) return;
  ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Word)* hash = nullptr;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_SYMTAB) symbols = Address<ElfW(Sym)>(map, d->d_un.d_ptr);
    if (d->d_tag == DT_STRTAB) strings = Address<const char>(map, d->d_un.d_ptr);
    if (d->d_tag == DT_HASH) hash = Address<const ElfW(Word)>(map, d->d_un.d_ptr);
  }
  if (symbols == nullptr || strings == nullptr || hash == nullptr) return;
  const ElfW(Word) count = hash[1];
  const long page = sysconf(_SC_PAGESIZE);
  for (ElfW(Word) i = 0; i < count; ++i) {
    ElfW(Sym)* symbol = symbols + i;
    if (std::strcmp(strings + symbol->st_name, name) != 0) continue;
    auto start = reinterpret_cast<std::uintptr_t>(symbol) & ~static_cast<std::uintptr_t>(page - 1);
    const std::size_t length = reinterpret_cast<std::uintptr_t>(symbol + 1) - start;
    if (mprotect(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE) != 0) return;
    symbol->st_shndx = SHN_UNDEF;
    symbol->st_value = 0;
    mprotect(reinterpret_cast<void*>(start), length, PROT_READ);
  }
}
