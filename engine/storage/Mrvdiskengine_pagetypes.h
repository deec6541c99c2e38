// Free routines of the disk engine shared by every structure of the database file: page-type names
// and checks, the bounded retry loop with which cross-process locks are taken, the list of
// operating-system errors that mean a lost connection, and the retry counts and waits (injectable).
#pragma once

#include <functional>

#include "Rtltypes.h"

// Page types of the page header.
enum TMRVPageType : Word {
    ptUnknown = 0,
    ptEmpty = 1,
    ptEAM = 2,
    ptPFS = 3,
    ptFileSystemDirectory = 4,
    ptActiveSessionList = 5,
    ptTableList = 6,
    ptTableLocks = 7,
    ptTableMetaData = 8,
    ptTableMostUpdated = 9,
    ptTableRecord = 10,
    ptTableBlob = 11,
    ptTableIndex = 12,
};

constexpr Word AnyPageType = 255; // GetPage accepts a page of any type

extern const char *const MRVPageTypeNames[13];

AnsiString PageTypeToStr(Integer pageType);
void CheckPageType(Integer foundType, Integer expectedType, Integer errorCode);

// A bound method that takes nothing and answers bool.
using TBooleanFunctionForTimeOutCall = std::function<bool()>;

// Calls method up to tries times, sleeping milliseconds after each false answer.
bool TryUsingTimeOut(Integer tries, Integer milliseconds, const TBooleanFunctionForTimeOutCall &method);

// Whether the last error of the platform layer means that the file's connection is lost.
bool IsOSCriticalError();
bool IsOSCriticalErrorCode(Cardinal code);

// Retry counts and waits of the file layer. The defaults are the engine's; tests lower them so that a
// refused lock gives up at once.
struct TMRVRetrySettings {
    Integer LockTries = 4500; // header, object number, catalogue and sessions mutex (TryUsingTimeOut)
    Integer LockDelay = 20;
    Integer ReopenTries = 3; // reopening a lost file handle
    Integer ReopenDelay = 1000;
    Integer ReleaseTries = 4500; // the table-lock manager's release and mutex loops
    Integer ReleaseDelay = 20;
    Integer UpgradeTries = 900; // write-intent upgrades before commit
    Integer UpgradeDelay = 100;
};

TMRVRetrySettings &MRVRetrySettings();

// The sleep of every retry loop of the storage layers; tests may replace it to count or skip waits.
using TMRVSleepProc = void (*)(Cardinal milliseconds);
extern TMRVSleepProc MRVStorageSleep;

// A random number from 0 to range - 1 (range > 0), for state numbers, object numbers and lock waits.
Integer MRVStorageRandom(Integer range);
