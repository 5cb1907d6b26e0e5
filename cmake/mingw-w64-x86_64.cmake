# SPDX-License-Identifier: MIT
# 64-bit Windows programs (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The tests then run under Wine through CTest.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
