/*
 * Lets a thread's statement show its age, its firmness and the table lock it waits for as byte
 * locks in a database file, and read the same from other sessions. TMRVStatementAgeScope fixes the
 * age, and TMRVAgedWaitsScope inside it switches publishing on. Bytes taken are listed per thread
 * and given back when the outermost scope of either kind ends. Readers turn the offset of a lock
 * they find back into an age, or into a lock kind and slot. MRVMeetingGivesWay notes the statement
 * it yields to, and MRVWaitForTheMetStatement later waits for that one to go.
 */
#include "Mrvdiskengine_statementage.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "Ansistrings.h"
#include "Mrvdiskengine_file.h"
#include "Mrvlockorder.h"
#include "Syncobjs.h"

namespace {

// A slot's row has one byte for each 32-bit age, so the position of the locked byte is the age
// itself and no data needs writing.
constexpr Int64 AgeRowBytes = Int64(1) << 32;
constexpr Int64 WaitMarkKindBytes = MRVWaitMarkSlots;
// Eight blocks per table row, one per lock kind, each with one byte per slot.
constexpr Int64 WaitMarkTableBytes = WaitMarkKindBytes * 8;

// A byte lock the thread's statement holds on a file for its scope.
struct TPublished {
    // Compared by address only and never dereferenced; File may be used only while this owner is
    // still registered.
    const void *Owner;
    TMRVDatabaseFile *File;
    Int64 Byte;
    bool IsWait; // a wait mark, not the statement's age or firmness
};

// Both depths count nested scopes. Only the outermost statement scope sets Age, so everything
// nested in it shows the same age.
struct TThreadStatement {
    Integer Depth = 0;     // TMRVStatementAgeScope
    Integer AgedDepth = 0; // TMRVAgedWaitsScope
    bool Firm = false;     // the innermost TMRVAgedWaitsScope's
    TMRVStatementAge Age = 0;
    std::vector<TPublished> Published;
    // The statement a wait gave way to (MRVMeetingGivesWay), for the wait before the next run.
    const void *MetOwner = nullptr;
    TMRVDatabaseFile *MetFile = nullptr;
    TMRVMetStatement Met;
};
thread_local TThreadStatement ThreadStatement;

// The owners (lock managers) alive that published something: a met statement's file is asked only
// while its owner stands. Their entries' bytes are given back by the thread that published them, which
// is the one thread that works on the owner's session.
std::mutex OwnersLock;
// Call with OwnersLock held, and keep it for as long as the returned reference is in use.
std::vector<const void *> &Owners() {
    static auto *owners = new std::vector<const void *>; // never destroyed: a static's end may still publish
    return *owners;
}

bool OwnerAlive(const void *owner) {
    std::lock_guard guard(OwnersLock);
    const auto &owners = Owners();
    return std::find(owners.begin(), owners.end(), owner) != owners.end();
}

void NoteOwner(const void *owner) {
    std::lock_guard guard(OwnersLock);
    auto &owners = Owners();
    if (std::find(owners.begin(), owners.end(), owner) == owners.end())
        owners.push_back(owner);
}

// Runs from scope destructors, so no exception may leave it. The owner is checked first because
// File may no longer exist once the owner has been forgotten.
void GiveBack(const TPublished &published) noexcept {
    if (!OwnerAlive(published.Owner))
        return; // its handle went with its locks
    try {
        published.File->UnlockByte(published.Byte, 1);
    } catch (...) {
        // A lock that cannot be given back goes with the handle at the latest.
    }
}

void GiveBackAll() noexcept {
    for (const TPublished &published : ThreadStatement.Published)
        GiveBack(published);
    ThreadStatement.Published.clear();
}

// True means the byte is held, whether newly locked or already listed. A byte enters the list only
// after its lock was granted, so GiveBack does not release one that was refused.
bool Publish(const void *owner, TMRVDatabaseFile &file, Int64 byte, bool isWait) {
    for (const TPublished &published : ThreadStatement.Published)
        if (published.Owner == owner && published.Byte == byte)
            return true;
    NoteOwner(owner);
    if (!file.LockByte(byte, 1))
        return false;
    ThreadStatement.Published.push_back({owner, &file, byte, isWait});
    return true;
}

} // namespace

TMRVStatementAge MRVNewStatementAge() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Keeps the low 32 bits of the milliseconds, which wrap around after about 49.7 days;
    // MRVIsOlder allows for that.
    return static_cast<TMRVStatementAge>(static_cast<UInt64>(ms));
}

bool MRVIsOlder(TMRVStatementAge ageA, Integer slotA, TMRVStatementAge ageB, Integer slotB) {
    if (ageA == ageB)
        return slotA < slotB;
    // The unsigned difference survives the wrap: for A = 0xFFFFFFF0 and B = 0x10 it is 0x20, below
    // half the range, so A is older. Equal ages fall to the lower slot, so two sessions comparing
    // each other reach the same verdict.
    return static_cast<TMRVStatementAge>(ageB - ageA) < (TMRVStatementAge(1) << 31);
}

Int64 MRVAgeByte(Integer slot, TMRVStatementAge age) {
    return MRVAgesStart + Int64(slot) * AgeRowBytes + Int64(age);
}

Int64 MRVFirmByte(Integer slot) {
    // The firm bytes lie directly below the age rows, one per slot, with the last one at
    // MRVAgesStart - 1.
    return MRVAgesStart - MRVAgedSlots + slot;
}

// Lower-casing gives every spelling of a table name the same row. Different names can share a row
// too, so a mark tells of a possible waiter for the table, not a certain one.
Integer MRVWaitMarkRow(const AnsiString &tableName) {
    Cardinal hash = 2166136261u;
    for (const char c : AnsiLowerCase(tableName)) {
        // Without the cast, a char above 127 could be sign-extended and change the row where char
        // is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return static_cast<Integer>(hash % static_cast<Cardinal>(MRVWaitMarkRows));
}

Int64 MRVWaitMarkByte(Integer row, TMRVLockType kind, Integer slot) {
    return MRVWaitMarksStart + Int64(row) * WaitMarkTableBytes + Int64(kind) * WaitMarkKindBytes + slot;
}

TMRVStatementAgeScope::TMRVStatementAgeScope() {
    if (ThreadStatement.Depth++ == 0)
        ThreadStatement.Age = MRVNewStatementAge();
}

TMRVStatementAgeScope::~TMRVStatementAgeScope() {
    if (--ThreadStatement.Depth > 0)
        return;
    GiveBackAll();
    ThreadStatement.MetOwner = nullptr;
}

// Has no effect outside a statement scope, as there is no age to show. FOn remembers this, so the
// destructor undoes only what was done here.
TMRVAgedWaitsScope::TMRVAgedWaitsScope(bool on, bool firm) : FOn(on && ThreadStatement.Depth > 0) {
    if (!FOn)
        return;
    ++ThreadStatement.AgedDepth;
    FWasFirm = std::exchange(ThreadStatement.Firm, firm);
}

TMRVAgedWaitsScope::~TMRVAgedWaitsScope() {
    if (!FOn)
        return;
    ThreadStatement.Firm = FWasFirm;
    // Age, firmness and wait marks all go here, even if the statement scope itself runs on.
    if (--ThreadStatement.AgedDepth == 0)
        GiveBackAll();
}

bool MRVAgedWaitsHere(TMRVStatementAge &age) {
    if (ThreadStatement.Depth == 0 || ThreadStatement.AgedDepth == 0)
        return false;
    age = ThreadStatement.Age;
    return true;
}

void MRVPublishAge(const void *owner, TMRVDatabaseFile &file, Integer slot) {
    if (slot < 0 || slot >= MRVAgedSlots || ThreadStatement.AgedDepth == 0)
        return;
    // The firm byte goes first: MRVStatementOf looks for the age and then for firmness, so a
    // reader who sees the age should not miss a firmness about to follow.
    if (ThreadStatement.Firm)
        Publish(owner, file, MRVFirmByte(slot), false);
    Publish(owner, file, MRVAgeByte(slot, ThreadStatement.Age), false);
}

void MRVPublishWaitMark(const void *owner, TMRVDatabaseFile &file, Integer slot, Integer row,
                        TMRVLockType kind) {
    if (slot < 0 || slot >= MRVWaitMarkSlots || row < 0 || ThreadStatement.AgedDepth == 0)
        return;
    const Int64 byte = MRVWaitMarkByte(row, kind, slot);
    // A thread waits for one lock at a time: the mark of an earlier wait (of another table or kind)
    // goes, so that no table shows a wait that has ended.
    auto &published = ThreadStatement.Published;
    for (auto mark = published.begin(); mark != published.end();) {
        // A mark already on the wanted byte stays, and Publish then finds it listed; releasing and
        // retaking it would leave a gap in which the wait is not visible.
        if (!mark->IsWait || mark->Owner != owner || mark->Byte == byte) {
            ++mark;
            continue;
        }
        GiveBack(*mark);
        mark = published.erase(mark);
    }
    Publish(owner, file, byte, true);
}

void MRVClearWaitMark(const void *owner, TMRVDatabaseFile &file, Integer slot, Integer row,
                      TMRVLockType kind) {
    if (slot < 0 || slot >= MRVWaitMarkSlots || row < 0)
        return;
    const Int64 byte = MRVWaitMarkByte(row, kind, slot);
    auto &published = ThreadStatement.Published;
    const auto mark = std::find_if(published.begin(), published.end(),
                                   [&](const TPublished &p) { return p.Owner == owner && p.Byte == byte; });
    if (mark == published.end())
        return;
    try {
        file.UnlockByte(byte, 1);
    } catch (...) {
        // Goes with the handle at the latest; until then it only keeps younger statements back.
    }
    // Dropped even if the unlock failed, so the end of the scope does not try it again.
    published.erase(mark);
}

// Leaving the registry comes first: from then on GiveBack and the wait for a met statement, on
// whichever thread, no longer start using this owner's file. This thread's entries are then
// dropped without unlocking.
void MRVForgetAgesOf(const void *owner) {
    {
        std::lock_guard guard(OwnersLock);
        auto &owners = Owners();
        owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
    }
    auto &published = ThreadStatement.Published;
    published.erase(std::remove_if(published.begin(), published.end(),
                                   [&](const TPublished &p) { return p.Owner == owner; }),
                    published.end());
    if (ThreadStatement.MetOwner == owner)
        ThreadStatement.MetOwner = nullptr;
}

TMRVMetStatement MRVStatementOf(TMRVDatabaseFile &file, Integer slot) {
    TMRVMetStatement statement{slot};
    statement.Aged = MRVAgeOf(file, slot, statement.Age);
    statement.Firm = statement.Aged && file.FindOtherLock(MRVFirmByte(slot), 1) >= 0;
    return statement;
}

bool MRVAgeOf(TMRVDatabaseFile &file, Integer slot, TMRVStatementAge &age) {
    if (slot < 0 || slot >= MRVAgedSlots)
        return false;
    const Int64 row = MRVAgeByte(slot, 0);
    // One query covers every possible age; a lock found at row + 5000 means age 5000. On failure
    // age is left as it was.
    const Int64 found = file.FindOtherLock(row, AgeRowBytes);
    if (found < 0)
        return false;
    age = static_cast<TMRVStatementAge>(found - row);
    return true;
}

std::vector<TMRVMetStatement> MRVOlderWaitersFor(TMRVDatabaseFile &file, Integer slot, TMRVStatementAge age,
                                                 Integer row, TMRVLockType kind,
                                                 const std::vector<TMRVLockType> &held) {
    std::vector<TMRVMetStatement> older;
    if (row < 0)
        return older;
    const Int64 start = MRVWaitMarkByte(row, ltIS, 0);
    const Int64 end = start + WaitMarkTableBytes;
    // Mostly nobody waits for the table: one query says so.
    for (Int64 from = start; from < end;) {
        const Int64 found = file.FindOtherLock(from, end - from);
        if (found < 0)
            break;
        from = found + 1;
        // Reverses MRVWaitMarkByte: an offset of 2 * WaitMarkKindBytes + 7 is kind 2, slot 7.
        const auto waited = static_cast<TMRVLockType>((found - start) / WaitMarkKindBytes);
        const auto waiter = static_cast<Integer>((found - start) % WaitMarkKindBytes);
        // Skips the caller's own slot, kinds beyond ltX (tested before they index the table), and
        // waits that the wanted lock would not hinder. A waiter already kept out by a lock in held
        // is skipped too, since standing back would not let it in.
        if (waiter == slot || waited > ltX || LocksCompatible[waited][kind] ||
            std::any_of(held.begin(), held.end(),
                        [&](TMRVLockType h) { return !LocksCompatible[h][waited]; }))
            continue;
        TMRVStatementAge waiterAge = 0;
        // A waiter that shows no age cannot be ranked and is left out.
        if (MRVAgeOf(file, waiter, waiterAge) && MRVIsOlder(waiterAge, waiter, age, slot))
            older.push_back({waiter, true, waiterAge});
    }
    return older;
}

bool MRVWaitsForWhatHeldKeepsOut(TMRVDatabaseFile &file, Integer waiter, Integer row,
                                 const std::vector<TMRVLockType> &held) {
    if (waiter < 0 || waiter >= MRVWaitMarkSlots || row < 0)
        return false;
    for (int waited = ltIS; waited <= ltX; ++waited) {
        const bool keptOut = std::any_of(held.begin(), held.end(),
                                         [&](TMRVLockType h) { return !LocksCompatible[h][waited]; });
        // Only kinds that some held lock excludes cost a query, each for the waiter's single byte.
        if (keptOut &&
            file.FindOtherLock(MRVWaitMarkByte(row, static_cast<TMRVLockType>(waited), waiter), 1) >= 0)
            return true;
    }
    return false;
}

bool MRVMeetingGivesWay(const void *owner, TMRVDatabaseFile &file, Integer slot, TMRVStatementAge age,
                        const std::vector<TMRVMetStatement> &holders) {
    for (const TMRVMetStatement &holder : holders) {
        // Only a holder that shows an age, is not firm and is not older gets passed over. At age
        // 1000, a plain holder of age 1500 is skipped, while one of age 900, a firm one or one
        // without an age makes the caller give way.
        if (holder.Aged && !holder.Firm && !MRVIsOlder(holder.Age, holder.Slot, age, slot))
            continue;
        ThreadStatement.MetOwner = owner;
        ThreadStatement.MetFile = &file;
        ThreadStatement.Met = holder;
        return true;
    }
    return false;
}

void MRVWaitForTheMetStatement(UInt64 deadline, Cardinal pauseMs) {
    // Taking the owner out uses the note up, so a later call does not wait for the same meeting
    // again.
    const void *owner = std::exchange(ThreadStatement.MetOwner, nullptr);
    const TMRVMetStatement met = ThreadStatement.Met;
    const auto stillThere = [&] {
        TMRVStatementAge age = 0;
        // The owner test must precede the use of MetFile. Comparing ages tells the met statement
        // from a later one in the same slot.
        return met.Aged && owner != nullptr && OwnerAlive(owner) &&
               MRVAgeOf(*ThreadStatement.MetFile, met.Slot, age) && age == met.Age;
    };
    // Pauses once in any case, even if no statement was noted or the deadline has passed.
    MRVPauseOutsideLocks(pauseMs);
    while (stillThere() && GetTickCount64() < deadline)
        MRVPauseOutsideLocks(pauseMs);
}
