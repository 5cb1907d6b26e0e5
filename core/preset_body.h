// SPDX-License-Identifier: MIT
#pragma once
// The receipt body KT7150 has preset in its design; the benchmarks send it too.

namespace kt7150 {

// Eleven lines, each ending in CR LF.
inline constexpr char kPresetBody[] =
    "1. SODA POP           *1   $3.25\r\n"
    "2. PAPAYA JUICE       *1   $2.50\r\n"
    "3. MILK SHAKE         *1   $1.75\r\n"
    "4. COCA COLA          *1   $2.50\r\n"
    "6. CREAM SODA         *1   $5.25\r\n"
    "7. GUAVA JUICE        *1   $0.50\r\n"
    "8. ALMOND SYRUP       *1   $0.50\r\n"
    " \r\n"
    "TOTAL  :                  $19.50\r\n"
    "CASH   :                  $20.00\r\n"
    "CHANGE :                   $0.50\r\n";

}  // namespace kt7150
