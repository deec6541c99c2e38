// Helpers shared by the core library's tests.
#pragma once

#include <functional>

#include "Mrvexcept.h"

// The engine error number an action raises; 0 when it raises none.
inline Integer CodeOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const EMRVException &e) {
        return e.NativeError;
    }
    return 0;
}
