#include "vesk/core/module.h"

#include <dlfcn.h>

#include <mutex>
#include <string_view>

namespace vesk {

std::expected<void*, std::string> module_entry(const char* file, const char* symbol) {
  // dlerror's text is per thread but only valid until the next call; one lock keeps the open
  // and the reading of its error together.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // RTLD_LAZY as at start: the functions of the libraries under a module (dozens below libcurl)
  // are bound when first called, not all at once. RTLD_LOCAL: what the module links stays out
  // of the program's own symbol lookups. The modules are linked with --no-undefined, so a lazy
  // open hides no missing symbol of ours.
  void* handle = ::dlopen(file, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    const std::string_view text = why ? why : "";
    const std::string own_file = std::string(file) + ": cannot open shared object file";
    if (text.empty() || text.starts_with(own_file)) return std::unexpected("the module " + std::string(file) + " is missing");
    return std::unexpected("the module " + std::string(file) + " could not be loaded: " + std::string(text));
  }
  ::dlerror();
  void* entry = ::dlsym(handle, symbol);
  if (!entry) {
    return std::unexpected("the module " + std::string(file) + " has no entry " + symbol);
  }
  return entry;
}

}  // namespace vesk
