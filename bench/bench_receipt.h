#pragma once
// The receipt the benchmarks send: the demo's preset body, or a longer one.

#include <ctime>
#include <string>

namespace bench {

inline const std::string kPresetBody =
    "1. SODA POP           *1   $3.25\r\n2. PAPAYA JUICE       *1   $2.50\r\n"
    "3. MILK SHAKE         *1   $1.75\r\n4. COCA COLA          *1   $2.50\r\n"
    "6. CREAM SODA         *1   $5.25\r\n7. GUAVA JUICE        *1   $0.50\r\n"
    "8. ALMOND SYRUP       *1   $0.50\r\n \r\nTOTAL  :                  $19.50\r\n"
    "CASH   :                  $20.00\r\nCHANGE :                   $0.50\r\n";

inline std::string BodyOfSize(size_t bytes) {
  std::string body;
  while (body.size() < bytes) body += kPresetBody;
  body.resize(bytes);
  return body;
}

inline std::tm Noon() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 12;
  return t;
}

}  // namespace bench
