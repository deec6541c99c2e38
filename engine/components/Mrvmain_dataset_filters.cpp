// TMRVDataSet: filters handed to the cursor, the record-filter event, find-first/next/prior/last,
// Locate and Lookup, the description of the current index, the range and distinct state and the
// six key buffers.

#include <cstring>

#include "Ansistrings.h"
#include "Collation.h"
#include "Mrvbaseengine.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvmain_internal.h"

// --- filters ------------------------------------------------------------------------------------

void TMRVDataSet::ActivateFilters() {
    TMRVCursor *cursor = NeedCursor(10269);
    if (!Filter().empty())
        cursor->ActivateFilters(Filter(), FilterOptions().Contains(foCaseInsensitive),
                                !FilterOptions().Contains(foNoPartialCompare));
    else
        cursor->DeactivateFilters();
    if (OnFilterRecord())
        cursor->RecordFilterCallback = [this](Byte *buffer, TDataSet *dataSet) {
            auto *owner = dynamic_cast<TMRVDataSet *>(dataSet);
            return owner != nullptr ? owner->InternalFilterRecord(buffer) : InternalFilterRecord(buffer);
        };
    else
        cursor->RecordFilterCallback = nullptr;
}

void TMRVDataSet::DeactivateFilters() {
    NeedCursor(10270)->DeactivateFilters();
}

void TMRVDataSet::SetFilterData(const AnsiString &text, TFilterOptions options) {
    if (Active()) {
        CheckBrowseMode();
        NeedCursor(10266);
    }
    TDataSet::SetFilterText(text);
    TDataSet::SetFilterOptions(options);
    if (Active() && Filtered()) {
        ActivateFilters();
        First();
    }
}

void TMRVDataSet::SetFilterText(const AnsiString &value) {
    SetFilterData(value, FilterOptions());
}

void TMRVDataSet::SetFilterOptions(TFilterOptions value) {
    SetFilterData(Filter(), value);
}

void TMRVDataSet::SetFiltered(bool value) {
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    NeedCursor(10267);
    if (value != Filtered()) {
        // A filter that does not parse raises here, before Filtered changes.
        if (value)
            ActivateFilters();
        else
            DeactivateFilters();
        TDataSet::SetFiltered(value);
    }
    First();
}

void TMRVDataSet::SetOnFilterRecord(const TFilterRecordEvent &value) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(value);
        return;
    }
    NeedCursor(10275);
    CheckBrowseMode();
    bool wasAssigned = OnFilterRecord() != nullptr;
    TDataSet::SetOnFilterRecord(value);
    if (wasAssigned != (value != nullptr)) {
        if (Filtered())
            ActivateFilters();
        else
            DeactivateFilters();
    }
    if (Filtered())
        First();
}

bool TMRVDataSet::InternalFilterRecord(TRecordBuffer buffer) {
    if (!IsOnFilterRecordApplied())
        return true;
    TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer previous = FFilterBuffer;
    FFilterBuffer = buffer;
    bool accept = true;
    try {
        OnFilterRecord()(this, accept);
    } catch (...) {
        // A record the event could not judge is not shown: what it failed on (a query refused, a
        // field that cannot be read) says nothing for the record.
        accept = false;
        HandleApplicationException(this);
    }
    FFilterBuffer = previous;
    RestoreState(saved);
    return accept;
}

void TMRVDataSet::InternalRefresh() {
    if (Active() && IsOnFilterRecordApplied() && FCursor)
        FCursor->DisableRecordBitmap();
    // A refresh reads the table afresh: no walk through the view goes on past it.
    else if (FCursor)
        FCursor->ForgetLookupPlans();
}

void TMRVDataSet::SetSQLFilter(TMRVExpression *expression, TMRVExprAO *op, TMRVCursor *sourceCursor) {
    NeedCursor(10300)->SetSQLFilter(expression, op, sourceCursor);
}

// --- searching ----------------------------------------------------------------------------------

bool TMRVDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    TMRVCursor *cursor = NeedCursor(10268);
    UpdateCursorPos();
    CursorPosChanged();
    bool filtered = Filtered();
    if (!filtered)
        ActivateFilters();
    TGetResult result;
    try {
        TScratchBuffer scratch(cursor);
        if (goForward) {
            if (restart)
                InternalFirst();
            result = GetRecord(scratch.Get(), gmNext, false);
        } else {
            if (restart)
                InternalLast();
            result = GetRecord(scratch.Get(), gmPrior, false);
        }
    } catch (...) {
        if (!filtered)
            DeactivateFilters();
        throw;
    }
    if (!filtered)
        DeactivateFilters();
    if (result == grOK) {
        Resync(TResyncMode{rmExact, rmCenter});
        SetFound(true);
    }
    if (Found())
        DoAfterScroll();
    return Found();
}

bool TMRVDataSet::LocateRecord(const AnsiString &keyFields, const Variant &keyValues,
                               TLocateOptions options) {
    TMRVCursor *cursor = FCursor.get();
    if (cursor == nullptr)
        throw EMRVException(10271, "Cannot perform LOCATE on a closed dataset");
    CheckBrowseMode();
    CursorPosChanged();
    TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer previous = FFilterBuffer;
    FFilterBuffer = TempBuffer();
    cursor->CurrentRecordBuffer = FFilterBuffer;
    bool result;
    try {
        result = cursor->Locate(keyFields, keyValues, options.Contains(loCaseInsensitive),
                                options.Contains(loPartialKey));
    } catch (...) {
        FFilterBuffer = previous;
        RestoreState(saved);
        throw;
    }
    FFilterBuffer = previous;
    RestoreState(saved);
    return result;
}

bool TMRVDataSet::Locate(const AnsiString &keyFields, const Variant &keyValues, TLocateOptions options) {
    DoBeforeScroll();
    // The found record is read where Resync puts it, under the same checks: the cursor need not
    // copy it into the scratch buffer first.
    struct TCopyOff {
        TMRVCursor *Cursor;
        explicit TCopyOff(TMRVCursor *cursor) : Cursor(cursor) {
            if (Cursor)
                Cursor->LocateCopiesRecord = false;
        }
        ~TCopyOff() {
            if (Cursor)
                Cursor->LocateCopiesRecord = true;
        }
    };
    // The search and the read of the found record share one table read lock (on a multi-user table;
    // elsewhere the lock is no work), a short read's: each takes it again only as a count. When it is
    // not had at the first try, each takes its own as before.
    struct TReadLock {
        TMRVCursor *Cursor;
        bool Held = false;
        explicit TReadLock(TMRVCursor *cursor) : Cursor(cursor) {
            Held = Cursor && Cursor->LockTableForShortRead();
        }
        ~TReadLock() {
            try {
                if (Held)
                    Cursor->UnlockTable(ltS, false);
            } catch (...) {
                // The lock byte goes with the process at the latest.
            }
        }
    };
    // A pending edit is posted before the read lock is taken: the post's events run no user code
    // under a read lock kept as the table's mutex (LockTableForShortRead).
    if (FCursor)
        CheckBrowseMode();
    bool result;
    {
        TReadLock readLock(FCursor.get());
        {
            TCopyOff copyOff(FCursor.get());
            result = LocateRecord(keyFields, keyValues, options);
        }
        if (result)
            Resync(TResyncMode{rmExact, rmCenter});
    }
    if (result)
        DoAfterScroll();
    return result;
}

Variant TMRVDataSet::Lookup(const AnsiString &keyFields, const Variant &keyValues,
                            const AnsiString &resultFields) {
    Variant result = Variant::Null();
    if (!LocateRecord(keyFields, keyValues, TLocateOptions{}))
        return result;
    TDataSetState saved = SetTempState(dsCalcFields);
    try {
        CalculateFields(TempBuffer());
        result = FieldValues(resultFields);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return result;
}

// --- index, range and distinct state ------------------------------------------------------------

void TMRVDataSet::GetIndexInfo() {
    if (!FCursor || FCursor->IndexName.empty()) {
        FIndexFieldNumbers.clear();
        FIndexFieldCount = 0;
        FKeySize = 0;
        return;
    }
    TMRVIndexDef *def = FCursor->GetIndexDefs().GetIndexDefByName(FCursor->IndexName);
    if (def == nullptr)
        throw EMRVException(10325, "Cannot find index %s", FCursor->IndexName);
    FIndexFieldCount = def->GetColumnCount();
    FIndexFieldNumbers.assign(static_cast<std::size_t>(FIndexFieldCount), 0);
    FKeySize = 0;
    for (Integer i = 0; i < FIndexFieldCount; ++i) {
        Integer position = FCursor->TableFieldDefs.GetDefNumberByName(def->GetIndexColumn(i)->FieldName);
        FIndexFieldNumbers[static_cast<std::size_t>(i)] = position + 1;
        if (position >= 0)
            FKeySize += FCursor->TableFieldDefs.GetFieldDef(position)->MemorySize;
    }
}

void TMRVDataSet::SwitchToIndex(const AnsiString &indexName) {
    ResetCursorRange();
    UpdateCursorPos();
    if (FCursor)
        FCursor->SetIndexName(indexName);
    FKeySize = 0;
    FIndexFieldCount = 0;
    GetIndexInfo();
}

bool TMRVDataSet::GetIsIndexField(TField *field) {
    if (field->FieldNo() <= 0)
        return false;
    for (Integer i = 0; i < FIndexFieldCount && i < static_cast<Integer>(FIndexFieldNumbers.size()); ++i)
        if (FIndexFieldNumbers[static_cast<std::size_t>(i)] == field->FieldNo())
            return true;
    return false;
}

bool TMRVDataSet::IsIndexApplied() const {
    return NeedCursor(10381)->IndexID != -1;
}

bool TMRVDataSet::IsRangeApplied() const {
    return NeedCursor(10298)->IsRangeApplied();
}

bool TMRVDataSet::IsDistinctApplied() const {
    return NeedCursor(10326)->DistinctFieldCount > 0;
}

bool TMRVDataSet::ResetCursorRange() {
    TMRVCursor *cursor = NeedCursor(10287);
    TRecordBuffer start = FKeyBuffers[kiCurRangeStart];
    TRecordBuffer end = FKeyBuffers[kiCurRangeEnd];
    Integer info = cursor->RecordDataSize;
    bool modified = (start != nullptr && start[info] != 0) || (end != nullptr && end[info] != 0);
    if (!modified) {
        cursor->ResetRange();
        return false;
    }
    InitKeyBuffer(start);
    InitKeyBuffer(end);
    cursor->ResetRange();
    return true;
}

// --- key buffers --------------------------------------------------------------------------------

void TMRVDataSet::AllocKeyBuffers() {
    TMRVCursor *cursor = NeedCursor(10281);
    try {
        for (auto &buffer : FKeyBuffers) {
            buffer = cursor->AllocateKeyRecordBuffer();
            InitKeyBuffer(buffer);
        }
    } catch (...) {
        FreeKeyBuffers();
        throw;
    }
}

TRecordBuffer TMRVDataSet::InitKeyBuffer(TRecordBuffer buffer) {
    NeedCursor(10280)->InternalInitKeyBuffer(buffer);
    return buffer;
}

void TMRVDataSet::FreeKeyBuffers() {
    for (auto &buffer : FKeyBuffers)
        if (buffer != nullptr)
            FreeRecordBuffer(buffer);
    FCurrentKeyBuffer = nullptr;
}
