// Page-type names and checks, the retry loop and the critical-error list of the disk engine.
#include "Mrvdiskengine_pagetypes.h"

#include <mutex>
#include <random>

#include "Files.h"
#include "Mrvexcept.h"
#include "Syncobjs.h"

// Answers common questions for the storage layers: whether a page has the expected type, whether a
// step succeeded within a bounded number of tries, and whether a system error means a lost
// connection. The names are indexed by the page type value itself, so their order must follow
// TMRVPageType: entry 10 is the record page. PageTypeToStr checks the range before it reads them,
// and CheckPageType builds its error from two of them.
const char *const MRVPageTypeNames[13] = {
    "Unknown Page",
    "Empty Page",
    "EAM Page",
    "PFS Page",
    "FileSystemDirectory Page",
    "ActiveSessionList Page",
    "TableList Page",
    "TableLocks Page",
    "TableMetaData Page",
    "TableMostUpdated Page",
    "TableRecord Page",
    "TableBlob Page",
    "TableIndex Page",
};

AnsiString PageTypeToStr(Integer pageType) {
    if (pageType < 0 || pageType > 12)
        throw EMRVException(30382, "Unknown Page Type: (%d)", pageType);
    return MRVPageTypeNames[pageType];
}

// A found or expected type outside 0 to 12 ends in PageTypeToStr's own error 30382 instead of
// errorCode.
void CheckPageType(Integer foundType, Integer expectedType, Integer errorCode) {
    if (foundType == expectedType)
        return;
    AnsiString found = PageTypeToStr(foundType);
    AnsiString expected = PageTypeToStr(expectedType);
    throw EMRVException(errorCode, "Wrong page type. Found '%s', but expecting: '%s'", found, expected);
}

// The sleep follows the last false answer too: 3 tries of 1000 ms that all fail sleep 3000 ms in
// total. With tries at 0 or below, method is not called and the answer is false.
bool TryUsingTimeOut(Integer tries, Integer milliseconds, const TBooleanFunctionForTimeOutCall &method) {
    for (Integer i = 0; i < tries; ++i) {
        if (method())
            return true;
        // Cardinal is unsigned, so a negative wait cast as it stands would become a huge one.
        MRVStorageSleep(static_cast<Cardinal>(milliseconds < 0 ? 0 : milliseconds));
    }
    return false;
}

bool IsOSCriticalErrorCode(Cardinal code) {
    switch (code) {
    case 5:  // access denied
    case 6:  // invalid handle
    case 29: // write fault
    case 30: // read fault
    case 31: // general failure
    case 53: // bad network path
    case 57: // network adapter hardware error
    case 59: // unexpected network error
    case 64: // network name deleted
    case 65: // network access denied
    case 67: // bad network name
        return true;
    default:
        return false;
    }
}

// Ask right after the failing call, since a later system call may replace the last error.
bool IsOSCriticalError() {
    return IsOSCriticalErrorCode(GetLastError());
}

TMRVRetrySettings &MRVRetrySettings() {
    static TMRVRetrySettings settings;
    return settings;
}

static void DefaultStorageSleep(Cardinal milliseconds) {
    Sleep(milliseconds);
}

TMRVSleepProc MRVStorageSleep = DefaultStorageSleep;

Integer MRVStorageRandom(Integer range) {
    static std::mutex guard;
    static std::mt19937 generator{std::random_device{}()};
    if (range <= 1)
        return 0;
    // The generator's state is shared by all threads and is not synchronized by itself. A range of
    // 10 gives 0 to 9.
    std::lock_guard<std::mutex> lock(guard);
    return std::uniform_int_distribution<Integer>(0, range - 1)(generator);
}
