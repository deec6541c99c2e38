// The queue of sessions waiting for a single-user file's right to write.
#include "Mrvdiskengine_writeright.h"

#include <algorithm>
#include <chrono>

// Keeps the waiting sessions in the order they asked, with a counter of notices beside them, both
// under one mutex. A waiter reads Notices first, then looks at IsFirst, and passes the number it
// read to WaitForNotice, so that a notice arriving between the look and the sleep is not lost.
void TMRVWriteRightQueue::Join(Integer sessionID) {
    std::lock_guard<std::mutex> lock(FLock);
    if (std::find(FSessions.begin(), FSessions.end(), sessionID) == FSessions.end())
        FSessions.push_back(sessionID);
}

void TMRVWriteRightQueue::Leave(Integer sessionID) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto found = std::find(FSessions.begin(), FSessions.end(), sessionID);
        if (found == FSessions.end())
            return;
        FSessions.erase(found);
        ++FNotices;
    }
    FChanged.notify_all();
}

bool TMRVWriteRightQueue::IsFirst(Integer sessionID) const {
    std::lock_guard<std::mutex> lock(FLock);
    return !FSessions.empty() && FSessions.front() == sessionID;
}

Integer TMRVWriteRightQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<Integer>(FSessions.size());
}

void TMRVWriteRightQueue::Notify() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FNotices;
    }
    FChanged.notify_all();
}

UInt64 TMRVWriteRightQueue::Notices() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FNotices;
}

void TMRVWriteRightQueue::WaitForNotice(UInt64 seen, Cardinal pauseMs) {
    std::unique_lock<std::mutex> lock(FLock);
    // The condition is tested before the first sleep too: with seen 4 and FNotices already 5, the
    // call returns without waiting.
    FChanged.wait_for(lock, std::chrono::milliseconds(pauseMs), [&] { return FNotices != seen; });
}
