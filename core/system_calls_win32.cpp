// SPDX-License-Identifier: MIT
#include "core/system_calls.h"

namespace kt7150 {

const SystemCalls kSystemCalls{
    ::ClearCommError,
    ::FlushFileBuffers,
    ::GetCommModemStatus,
};

}  // namespace kt7150
