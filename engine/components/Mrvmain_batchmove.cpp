// The batch move: this table (the destination) is brought in line with another dataset record by
// record (append, append or update, copy, delete, update, synchronise), matched through an index of
// the destination. Inserts that fail are counted and logged, never lost silently.
#include <optional>

#include "Collation.h"
#include "Format.h"
#include "Mrvbaseengine_database.h"
#include "Mrvdiskengine_statementage.h"
#include "Mrvmain.h"
#include "Mrvmain_buildnames.h"
#include "Mrvmain_fieldaccess.h"
#include "Mrvmain_internal.h"
#include "Mrvmain_valuewrite.h"
#include "Rtlmath.h"
#include "Variants.h"

namespace {

// Copies every source field that the destination also has (by name, ignoring case). A field stored
// alike on both sides goes over as its bytes, as in every record copy; any other value is written by
// the write rule, as INSERT … SELECT writes it.
void CopyMatchingFields(TDataSet *source, TMRVTable *destination) {
    for (const auto &field : source->Fields()) {
        TField *target = destination->FindField(field->FieldName());
        if (target != nullptr && FindFieldInFieldDefs(destination->FieldDefs(), field->FieldName())) {
            if (CopyStoredBytes(source, field.get(), destination, target))
                continue;
            WriteFieldValue(source, field.get(), target);
        }
    }
}

Integer Percent(Integer done, Integer total) {
    return total > 0 ? static_cast<Integer>(Round(static_cast<long double>(done) * 100 / total)) : 100;
}

} // namespace

bool TMRVTable::FindSourceKey(TDataSet *source) {
    std::vector<TField *> sourceFields;
    for (Integer k = 0; k < GetIndexFieldCount(); ++k)
        sourceFields.push_back(source->FieldByName(GetIndexField(k)->FieldName()));
    SetKey();
    try {
        // The key takes the values as the copy writes them (a text longer than its key field is
        // refused rather than cut to another record's key).
        for (Integer k = 0; k < GetIndexFieldCount(); ++k)
            WriteFieldValue(source, sourceFields[static_cast<std::size_t>(k)], GetIndexField(k));
    } catch (const Exception &) {
        // A value its key field refuses is held by no record here; the insert logs the refusal.
        Cancel();
        return false;
    }
    return GotoKey();
}

void TMRVTable::BatchMove(TMRVDataSet *source, TMRVBatchMoveType mode, const AnsiString &indexName) {
    // One statement in the order of statement ages: each Post of the move keeps the move's age.
    TMRVStatementAgeScope age;
    FBatchMoveFailedCount = 0;
    FBatchMoveLog.clear();
    source->DisableControls();
    DisableControls();
    auto *sourceTable = dynamic_cast<TMRVTable *>(source);
    bool createdHere = false, createdOnSource = false;
    AnsiString createdName, sourceCreatedName;
    TBookmark sourceMark = source->Active() ? source->GetBookmark() : TBookmark();
    TBookmark ownMark = Active() ? GetBookmark() : TBookmark();
    const AnsiString savedFieldsIndex = IndexFieldNames();
    const AnsiString savedIndexName = IndexName();
    TDataSource *savedMaster = MasterSource();
    SetMasterSource(nullptr);
    if (!savedFieldsIndex.empty())
        SetIndexFieldNames(AnsiString());

    auto restore = [&] {
        try {
            if (!savedFieldsIndex.empty())
                SetIndexFieldNames(savedFieldsIndex);
            else
                SetIndexName(savedIndexName);
            SetMasterSource(savedMaster);
        } catch (...) {
        }
        try {
            if (createdHere)
                DeleteIndex(createdName);
            if (createdOnSource && sourceTable != nullptr)
                sourceTable->DeleteIndex(sourceCreatedName);
        } catch (...) {
        }
        source->EnableControls();
        EnableControls();
    };
    // A table the move makes in a file is made and filled under a name of its own, and takes its
    // name in one step at the end: a move killed or failed part-way leaves no table under that name.
    const AnsiString askedName = FTableName;
    bool building = false;
    auto dropBuilt = [&] {
        DropBuiltTableQuietly(*this);
        try {
            SetTableName(askedName);
        } catch (...) {
            // Still open: the failure that stopped the move is the one to report.
        }
    };
    bool afterRan = false;
    try {
        source->Open();
        if (mode == bmtCopy || !Exists()) {
            Close();
            if (sourceTable != nullptr)
                sourceTable->IndexDefs().Update();
            FieldDefs().Assign(&source->FieldDefs());
            IndexDefs().Assign(&source->IndexDefs());
            AdvFieldDefs.Clear();
            AdvIndexDefs.Clear();
            if (!InMemory() && !Temporary()) {
                if (Exists())
                    DeleteTable(); // the table of that name is replaced
                SetBuildName(CopyBuildPrefix, askedName);
                building = true;
            }
            CreateTable(); // replaces a table of that name
        }
        Open();
        source->First();

        if (!indexName.empty()) {
            SetIndexName(indexName);
        } else if (IndexName().empty()) {
            IndexDefs().Update();
            AnsiString primary;
            for (const auto &def : IndexDefs())
                if (def->Options.Contains(ixPrimary)) {
                    primary = def->Name;
                    break;
                }
            if (!primary.empty()) {
                SetIndexName(primary);
            } else {
                // The fields both sides have, BLOBs and memos aside (no index holds them).
                std::vector<AnsiString> names, orders, cases;
                for (const auto &field : source->Fields())
                    if (TField *own = FindField(field->FieldName());
                        FindFieldInFieldDefs(FieldDefs(), field->FieldName()) && !field->IsBlob() &&
                        (own == nullptr || !own->IsBlob())) {
                        names.push_back(field->FieldName());
                        orders.push_back("ASC");
                        cases.push_back("CASE");
                    }
                createdName = FindOrCreateIndex(names, orders, cases, createdHere);
                SetIndexName(createdName);
            }
        }

        // No other session or process writes to this table while the move runs, and what the move
        // reads of it stays so until it is done.
        std::optional<TMRVWholeChangeScope> whole;
        whole.emplace(Cursor());
        Integer total = source->RecordCount() + (mode == bmtSynchronize ? RecordCount() : 0);
        Integer i = 1;
        bool continueFlag = true;
        InternalBefore(BeforeBatchMove, "Batch Moving...", source);
        while (!source->Eof()) {
            InternalProgress(OnBatchMoveProgress, source, Percent(i, total), continueFlag);
            if (!continueFlag)
                break;
            bool found = false;
            if (mode != bmtCopy)
                found = FindSourceKey(source);
            const bool update =
                found && (mode == bmtAppendUpdate || mode == bmtUpdate || mode == bmtSynchronize);
            if (found && mode == bmtDelete) {
                Delete();
            } else if (update || (!found && mode != bmtDelete && mode != bmtUpdate)) {
                // A record is moved whole or not at all: a value the destination refuses cancels the
                // update or insert, which is logged, and the move goes on. (An edit that cannot begin
                // ends the move, as before.)
                if (update)
                    Edit();
                try {
                    if (!update)
                        Insert();
                    CopyMatchingFields(source, this);
                    Post();
                } catch (const Exception &e) {
                    try {
                        Cancel();
                    } catch (...) {
                    }
                    ++FBatchMoveFailedCount;
                    FBatchMoveLog +=
                        Format("Record #%d was not moved due to error: %s\r\n", {i, e.Message()});
                }
            }
            source->Next();
            ++i;
        }

        if (mode == bmtSynchronize && continueFlag) {
            total = source->RecordCount() + RecordCount();
            First();
            TIndexDef *current = IndexDefs().Find(IndexName());
            std::vector<AnsiString> keyNames =
                current != nullptr ? GetNamesList(current->Fields) : std::vector<AnsiString>{};
            std::vector<AnsiString> orders, cases;
            for (const AnsiString &name : keyNames) {
                bool descending = false, noCase = false;
                for (const AnsiString &d : GetNamesList(current->DescFields))
                    descending = descending || AnsiSameText(d, name);
                for (const AnsiString &c : GetNamesList(current->CaseInsFields))
                    noCase = noCase || AnsiSameText(c, name);
                orders.push_back(descending ? "DESC" : "ASC");
                cases.push_back(noCase ? "NO_CASE" : "CASE");
            }
            AnsiString sourceFieldsIndex, sourceIndexName;
            if (sourceTable != nullptr) {
                sourceFieldsIndex = sourceTable->IndexFieldNames();
                sourceIndexName = sourceTable->IndexName();
                sourceCreatedName = sourceTable->FindOrCreateIndex(keyNames, orders, cases, createdOnSource);
                sourceTable->SetIndexName(sourceCreatedName);
            }
            AnsiString keyList;
            for (const AnsiString &name : keyNames)
                keyList += (keyList.empty() ? "" : ";") + name;
            while (!Eof()) {
                InternalProgress(OnBatchMoveProgress, source, Percent(i, total), continueFlag);
                if (!continueFlag)
                    break;
                bool found;
                if (sourceTable != nullptr) {
                    sourceTable->SetKey();
                    for (Integer k = 0; k < sourceTable->GetIndexFieldCount(); ++k) {
                        TField *keyField = sourceTable->GetIndexField(k);
                        keyField->SetAsVariant(FieldByName(keyField->FieldName())->AsVariant());
                    }
                    found = sourceTable->GotoKey();
                } else if (keyNames.size() == 1) {
                    found = source->Locate(keyList, FieldByName(keyNames[0])->AsVariant(), {});
                } else {
                    Variant values =
                        VarArrayCreate({0, static_cast<Integer>(keyNames.size()) - 1}, varVariant);
                    for (std::size_t k = 0; k < keyNames.size(); ++k)
                        VarArrayPut(values, FieldByName(keyNames[k])->AsVariant(), static_cast<Integer>(k));
                    found = source->Locate(keyList, values, {});
                }
                if (found)
                    Next();
                else
                    Delete();
                ++i;
            }
            if (sourceTable != nullptr) {
                if (!sourceFieldsIndex.empty())
                    sourceTable->SetIndexFieldNames(sourceFieldsIndex);
                else
                    sourceTable->SetIndexName(sourceIndexName);
            }
        }
        whole.reset();
        afterRan = true;
        InternalAfter(AfterBatchMove, source);
    } catch (...) {
        if (!afterRan) {
            try {
                InternalAfter(AfterBatchMove, source);
            } catch (...) {
            }
        }
        if (building) {
            createdHere = false; // goes with the table
            dropBuilt();
        }
        restore();
        throw;
    }
    restore();
    if (building) {
        // The index made for the move is gone: the table takes its name closed, and opens again.
        try {
            Close();
            RenameTable(askedName);
        } catch (...) {
            dropBuilt();
            throw;
        }
        Open();
    }
    if (!sourceMark.empty() && source->BookmarkValid(sourceMark))
        source->GotoBookmark(sourceMark);
    if (!ownMark.empty() && BookmarkValid(ownMark))
        GotoBookmark(ownMark);
}
