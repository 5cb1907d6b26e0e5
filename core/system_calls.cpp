// SPDX-License-Identifier: MIT
#include "core/system_calls.h"

#include <atomic>

namespace kt7150 {
namespace {

// Read on every call, from any thread; a test swaps it while no link runs.
std::atomic<const SystemCalls*> inForce{&kSystemCalls};

}  // namespace

const SystemCalls& System() { return *inForce.load(std::memory_order_acquire); }

const SystemCalls* UseSystemCalls(const SystemCalls* calls) {
  return inForce.exchange(calls ? calls : &kSystemCalls, std::memory_order_acq_rel);
}

}  // namespace kt7150
