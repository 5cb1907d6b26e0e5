// SPDX-License-Identifier: MIT
#include "core/detached_thread.h"

#include <windows.h>

#include <memory>
#include <system_error>

namespace kt7150 {
namespace {

DWORD WINAPI Run(void* argument) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
  (*work)();
  return 0;
}

}  // namespace

// The system's own thread: a std::thread of mingw's POSIX threads, detached
// as soon as it is made, sometimes never ran its work or ran it with its
// state gone (under Wine on a busy machine, a few in a hundred).
void RunDetached(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  const HANDLE thread = ::CreateThread(nullptr, 0, Run, owned.get(), 0, nullptr);
  if (!thread)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateThread");
  owned.release();
  ::CloseHandle(thread);
}

}  // namespace kt7150
