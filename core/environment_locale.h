// SPDX-License-Identifier: MIT
#pragma once
// The user's locale as the environment names it (LC_ALL, LC_*, LANG,
// LOCPATH), not the process locale, which Qt rewrites.

#include <locale.h>

#include <string>

namespace kt7150 {

// The locale name the environment gives the category whose variable is
// `variable` ("LC_CTYPE"): LC_ALL, that variable, then LANG, the first one
// set and not empty, as the C library takes them; "C" when none is.
std::string EnvironmentLocaleName(const char* variable);

// The categories in `mask` (LC_CTYPE_MASK, ...); null when the environment
// names a locale that is not installed. Loading reads files, and the C
// library leaks a little on each load when LOCPATH is set, so a locale is
// loaded once per change of the settings and kept until the next change.
locale_t EnvironmentLocale(int mask);

}  // namespace kt7150
