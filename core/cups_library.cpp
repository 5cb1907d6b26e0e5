// SPDX-License-Identifier: MIT
#include "core/cups_library.h"

#include <dlfcn.h>

namespace kt7150 {
namespace {

LoadedCups Load() {
  // Never closed: its functions stay in use.
  void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  // The failure keeps dlerror's words, and no functions are set.
  if (!handle) return {std::nullopt, ::dlerror()};
  CupsFunctions functions;
// Each name is looked up in turn. The first one missing returns at once with its name, so the
// functions are set only when every one is found.
#define KT7150_LOOK_UP(name)                                                    \
  functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (!functions.name) return {std::nullopt, std::string("libcups.so.2 lacks ") + #name};
  KT7150_CUPS_FUNCTIONS(KT7150_LOOK_UP)
#undef KT7150_LOOK_UP
  return {functions, ""};
}

}  // namespace

const LoadedCups& LoadCups() {
  // Loaded once for the program's life, with thread-safe static initialisation. A failure is kept
  // too and never retried.
  static const LoadedCups loaded = Load();
  return loaded;
}

}  // namespace kt7150
