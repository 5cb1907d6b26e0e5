// SPDX-License-Identifier: MIT
#include "core/environment_locale.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace kt7150 {
namespace {

// Unset and empty variables both add an empty line, so a change to any of the five changes the
// string, as with only LANG set: four empty lines and LANG's value.
std::string SettingsNow() {
  std::string now;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_TIME", "LANG", "LOCPATH"}) {
    const char* value = std::getenv(name);
    now += value ? value : "";
    now += '\n';
  }
  return now;
}

struct Loaded {
  std::string settings;
  locale_t locale = static_cast<locale_t>(0);
};

// Owns the loaded locales, by category mask.
struct Cache {
  std::mutex mutex;
  // Each mask has its own entry, so LC_CTYPE_MASK and LC_TIME_MASK are loaded and replaced
  // independently.
  std::map<int, Loaded> loaded;
  ~Cache() {
    for (auto& [mask, entry] : loaded)
      if (entry.locale) freelocale(entry.locale);
  }
};

}  // namespace

std::string EnvironmentLocaleName(const char* variable) {
  for (const char* name : {"LC_ALL", variable, "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

locale_t EnvironmentLocale(int mask) {
  // A function-local static is built once, safely across threads, and frees every loaded locale at
  // exit.
  static Cache cache;
  const std::string now = SettingsNow();
  std::lock_guard lock(cache.mutex);
  auto [it, fresh] = cache.loaded.try_emplace(mask);
  Loaded& entry = it->second;
  // A null left by a failed load is returned too, so it is not retried until the settings change.
  if (!fresh && entry.settings == now) return entry.locale;
  if (entry.locale) freelocale(entry.locale);
  // An empty name takes each category from the environment.
  entry.locale = newlocale(mask, "", static_cast<locale_t>(0));
  entry.settings = now;
  return entry.locale;
}

}  // namespace kt7150
