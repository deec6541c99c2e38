// The order in which sessions of one process asked for a single-user file's right to write: the right
// goes to the first of them that may write, so that a session looping short statements cannot take it
// again and again before one that waits for it (first come, first served).
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "Rtltypes.h"

class TMRVWriteRightQueue {
public:
    // The session asks for the right: it joins the end of the queue (once; asking again keeps its place).
    void Join(Integer sessionID);
    // The session got the right, gave up or left: it leaves the queue, and the others look again.
    void Leave(Integer sessionID);
    // Whether no session that asked before this one still waits.
    bool IsFirst(Integer sessionID) const;
    Integer Waiting() const;

    // Something that keeps writers out has ended (a statement, a transaction, a session): every waiter
    // looks again at once instead of at the end of its pause.
    void Notify();
    // The count of notices so far, read before a waiter looks at the right.
    UInt64 Notices() const;
    // Sleeps until a notice after `seen`, or for pauseMs. Called outside every ordered lock: the queue's
    // own mutex is taken under none of them and takes none.
    void WaitForNotice(UInt64 seen, Cardinal pauseMs);

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<Integer> FSessions; // in the order they asked
    UInt64 FNotices = 0;
};

// A session's place in the queue for one wait: taken as the wait begins, given up on every exit.
class TMRVWriteRightPlace {
public:
    TMRVWriteRightPlace(TMRVWriteRightQueue &queue, Integer sessionID) : FQueue(queue), FSessionID(sessionID) {
        FQueue.Join(FSessionID);
    }
    ~TMRVWriteRightPlace() { FQueue.Leave(FSessionID); }
    TMRVWriteRightPlace(const TMRVWriteRightPlace &) = delete;
    TMRVWriteRightPlace &operator=(const TMRVWriteRightPlace &) = delete;

private:
    TMRVWriteRightQueue &FQueue;
    Integer FSessionID;
};
