# SPDX-License-Identifier: MIT
# 32-bit Windows programs (g++-mingw-w64-i686-posix):
#   cmake -S . -B windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Their tests need a Wine that runs 32-bit programs (Debian's wine32).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
