// One running copy per user: a lock file in the user's runtime folder says a copy runs, and a local
// socket beside it lets a second copy ask the running one to come to the front. No window title is
// trusted; the lock and the socket are the user's own (the runtime folder is private to the user).
#pragma once

#include <functional>
#include <memory>

#include "Rtltypes.h"

class QLocalServer;
class QLockFile;

class TSingleInstance {
public:
    // key: the application title (only letters and digits are used in the file names); folder: where
    // the lock and socket live, by default the user's runtime folder.
    explicit TSingleInstance(const AnsiString &key, const AnsiString &folder = "");
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance &) = delete;
    TSingleInstance &operator=(const TSingleInstance &) = delete;

    // True when this copy is the first: it holds the lock and listens; onRaise runs (on the loop)
    // when a later copy asks. False when another copy holds the lock.
    bool Acquire(std::function<void()> onRaise);
    // Asks the running copy to come to the front; false when none answers.
    bool AskRunningToRaise() const;

    AnsiString LockPath() const { return FBase + ".lock"; }
    AnsiString SocketPath() const { return FBase + ".socket"; }

private:
    AnsiString FBase;
    std::unique_ptr<QLockFile> FLock;
    std::unique_ptr<QLocalServer> FServer;
    std::function<void()> FOnRaise;
};
