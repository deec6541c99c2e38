// The record copy between two datasets of any kind: field by field through AssignField, with a log
// of the fields and records that failed, and a progress event that can stop the copy.
#include "Format.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvmain_fieldaccess.h"
#include "Mrvmain_internal.h"
#include "Mrvmain_valuewrite.h"
#include "Mrvmain_wholevalue.h"
#include "Rtlmath.h"

namespace {

// Goes back to the source's saved record on every way out.
class TBookmarkReturn {
public:
    explicit TBookmarkReturn(TDataSet *dataSet) : FDataSet(dataSet), FBookmark(dataSet->GetBookmark()) {}
    ~TBookmarkReturn() {
        try {
            if (!FBookmark.empty() && FDataSet->BookmarkValid(FBookmark))
                FDataSet->GotoBookmark(FBookmark);
        } catch (...) {
            // The copy's own result or error is the one to report.
        }
        FDataSet->FreeBookmark(FBookmark);
    }
    TBookmarkReturn(const TBookmarkReturn &) = delete;
    TBookmarkReturn &operator=(const TBookmarkReturn &) = delete;

private:
    TDataSet *FDataSet;
    TBookmark FBookmark;
};

// The source field object for definition I, or nil when the source has none of that name.
TField *SourceFieldFor(TDataSet *source, Integer i) {
    if (source->Fields().Count() == source->FieldDefs().Count())
        return source->Fields().Fields(i);
    return source->FindField(source->FieldDefs().Items(i)->Name());
}

// The destination field of a source field, or nil when the destination has no such field.
TField *DestinationFieldFor(TDataSet *source, TDataSet *destination, TField *sourceField, Integer i,
                            bool matchByObjectId) {
    auto *sourceTable = dynamic_cast<TMRVTable *>(source);
    if (matchByObjectId && sourceTable != nullptr && dynamic_cast<TMRVTable *>(destination) != nullptr &&
        i < sourceTable->AdvFieldDefs.GetCount()) {
        Integer objectId = sourceTable->AdvFieldDefs.GetDef(i)->ObjectId;
        for (Integer j = 0; j < sourceTable->RestructureFieldDefs.GetCount(); ++j)
            if (sourceTable->RestructureFieldDefs.GetDef(j)->ObjectId == objectId && objectId >= 0)
                return j < destination->Fields().Count() ? destination->Fields().Fields(j) : nullptr;
    }
    return destination->FindField(sourceField->FieldName());
}

// The advanced type of a field of an engine table; unknown for other datasets.
TMRVAdvancedFieldType AdvancedTypeOf(TDataSet *dataSet, TField *field) {
    if (auto *table = dynamic_cast<TMRVTable *>(dataSet))
        if (const TMRVAdvFieldDef *def = table->AdvFieldDefs.Find(field->FieldName()))
            return def->FieldType;
    return aftUnknown;
}

} // namespace

// Copies the value of SourceField into DestinationField as its stored bytes and null flag when both
// are fields of engine datasets stored alike (same kind and size, no BLOB); false when they are not.
bool CopyStoredBytes(TDataSet *source, TField *sourceField, TDataSet *destination, TField *destinationField) {
    auto *from = dynamic_cast<TMRVDataSet *>(source);
    auto *to = dynamic_cast<TMRVDataSet *>(destination);
    if (from == nullptr || to == nullptr || sourceField->FieldKind() != fkData ||
        destinationField->FieldKind() != fkData || sourceField->FieldNo() <= 0 ||
        destinationField->FieldNo() <= 0)
        return false;
    TMRVDirectFieldCopy copy;
    if (!to->PrepareDirectCopy(destinationField->FieldNo() - 1, *from, sourceField->FieldNo() - 1, copy))
        return false;
    to->CopyDirect(copy, *from, destinationField);
    return true;
}

AnsiString TMRVDataSet::CopyRecords(TDataSet *destination) {
    AnsiString log;
    bool continueFlag = true;
    InternalCopyRecords(this, destination, log, continueFlag, true, false, nullptr, 0, 100);
    return log;
}

bool TMRVDataSet::InternalCopyRecords(TDataSet *source, TDataSet *destination, AnsiString &log,
                                      bool &continueFlag, bool ignoreErrors, bool matchByObjectId,
                                      const TMRVProgressEvent &onProgress, Integer minProgress,
                                      Integer maxProgress) {
    bool result = true;
    // A restructure copies from the table, under its own name, into one built under a temporary
    // name: the log names the table copied from.
    auto *self = dynamic_cast<TMRVTable *>(this);
    const AnsiString tableName = self != nullptr ? self->TableName() : AnsiString("unknown");
    source->CheckBrowseMode();
    Int64 k = 1;
    const Integer recordCount = source->RecordCount();
    const Int64 step = maxProgress == minProgress ? 1 : recordCount / (maxProgress - minProgress) + 1;
    try {
        source->Refresh();
    } catch (...) {
        // A dataset that cannot refresh is copied as it stands.
    }
    TBookmarkReturn back(source);
    source->First();
    while (!source->Eof()) {
        destination->Insert();
        for (Integer i = 0; i < source->FieldDefs().Count(); ++i) {
            TField *sourceField = SourceFieldFor(source, i);
            if (sourceField == nullptr) {
                AnsiString text =
                    Format("The data type of this field is not supported in this version; use a newer "
                           "version or another field data type. Table name: \"%s\", field name: \"%s\"",
                           {tableName, source->FieldDefs().Items(i)->Name()});
                log += text;
                if (!ignoreErrors)
                    throw EMRVException(10499, text);
                result = false;
                continue;
            }
            TField *destinationField =
                DestinationFieldFor(source, destination, sourceField, i, matchByObjectId);
            if (destinationField == nullptr)
                continue;
            try {
                // A value stored alike on both sides goes over as its bytes, whatever it holds: a
                // value that an earlier version stored and today's write checks refuse never blocks
                // a copy, a compaction or a restructure that keeps its field's kind.
                if (CopyStoredBytes(source, sourceField, destination, destinationField))
                    continue;
                // A copy that ignores errors writes every other value as INSERT … SELECT writes it
                // and logs what the destination refuses. A copy that keeps every value (a
                // restructure) writes by its own rules and refuses what does not arrive whole.
                if (ignoreErrors) {
                    WriteFieldValue(source, sourceField, destinationField);
                } else {
                    if (WritesCharacters(sourceField, destinationField)) {
                        AssignCharacters(sourceField, destinationField);
                    } else if (WritesExactText(sourceField, destinationField)) {
                        AssignExactText(sourceField, destinationField);
                    } else {
                        CheckTextFits(sourceField, destinationField);
                        AssignDataSetField(sourceField, destinationField);
                    }
                    CheckValueArrivedWhole(sourceField, destinationField,
                                           AdvancedTypeOf(destination, destinationField));
                }
            } catch (const Exception &e) {
                log += Format("Error copying table \"%s\". Record #%d, field '%s' was copied with Null value "
                              "due to error: %s\r\n",
                              {tableName, k, sourceField->FieldName(), e.Message()});
                try {
                    destinationField->Clear();
                } catch (...) {
                }
                if (!ignoreErrors)
                    throw;
                result = false;
            }
        }
        try {
            destination->Post();
        } catch (const Exception &e) {
            log += Format("Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n\r\n",
                          {tableName, k, e.Message()});
            try {
                destination->Cancel();
            } catch (...) {
            }
            if (!ignoreErrors)
                throw;
            result = false;
        }
        ++k;
        source->Next();
        if ((k - 2) % step == 0) {
            const long double total = recordCount > 0 ? recordCount : 1;
            auto percent = static_cast<Integer>(
                minProgress + Round(static_cast<long double>(k - 1) * (maxProgress - minProgress) / total));
            if (onProgress) {
                onProgress(source, percent, continueFlag);
                if (!continueFlag) {
                    log += "Terminated by User.\r\n";
                    result = false;
                    break;
                }
            }
        }
    }
    return result;
}

void ReturnToBookmark(TDataSet *dataSet, bool wasOpen, TBookmark &bookmark) {
    if (wasOpen) {
        if (dataSet->BookmarkValid(bookmark))
            dataSet->GotoBookmark(bookmark);
    } else {
        dataSet->Close();
    }
    dataSet->FreeBookmark(bookmark);
}
