// The engine error number a call raises, for tests that expect a refusal.
#pragma once

#include <functional>

#include "Mrvexcept.h"

// The native code of the engine error that Call raises; 0 when it raises none.
inline Integer ErrorCodeOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const EMRVException &e) {
        return e.NativeError;
    }
    return 0;
}
