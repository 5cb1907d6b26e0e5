// SPDX-License-Identifier: MIT
#pragma once
// The receipt's date and time as the user's locale writes them, as UTF-8:
// the locale's short date and its time with seconds.

#include <ctime>
#include <string>

namespace kt7150 {

std::string LocaleDate(const std::tm& when);
std::string LocaleTime(const std::tm& when);

}  // namespace kt7150
