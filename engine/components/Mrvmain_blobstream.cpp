// TMRVBLOBStream: the stream through which a dataset's BLOB field reads and writes its value. It
// forwards to the engine-side stream that the cursor opens for the field in the current record and
// hands the result back to the dataset when it is finished.

#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"

TMRVBLOBStream::TMRVBLOBStream(TField *field, TBlobStreamMode mode) {
    auto *dataSet = dynamic_cast<TMRVDataSet *>(field->DataSet());
    if (dataSet == nullptr)
        DatabaseErrorFmt(DbTexts::SNoDataSet, {field->FieldName()});
    if (mode != bmRead && dataSet->ReadOnly())
        throw EMRVException(10106, "Dataset is in read only mode");
    FEngineStream = dataSet->InternalCreateBlobStream(field, mode);
    if (FEngineStream == nullptr)
        return;
    BlockSize = FEngineStream->BlockSize;
    if (auto *local = dynamic_cast<TMRVLocalBLOBStream *>(FEngineStream))
        local->Owner = this;
    FField = field;
    FDataSet = dataSet;
    if (mode == bmWrite)
        Truncate();
}

TMRVBLOBStream::~TMRVBLOBStream() {
    Finish();
}

void TMRVBLOBStream::Finish() {
    if (FEngineStream == nullptr)
        return;
    TMRVStream *engine = FEngineStream;
    FEngineStream = nullptr;
    bool modified = engine->Modified;
    if (auto *local = dynamic_cast<TMRVLocalBLOBStream *>(engine))
        local->Owner = nullptr;
    try {
        FDataSet->CloseBlob(FField); // the cursor writes the stream into the record and frees it
    } catch (...) {
        HandleApplicationException(FDataSet);
        return;
    }
    if (!modified)
        return;
    try {
        FDataSet->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(FField));
    } catch (...) {
        HandleApplicationException(FDataSet);
    }
}

void DetachBLOBStreamOwner(TMRVBLOBStream *owner) {
    owner->Finish();
}

Integer TMRVBLOBStream::Read(void *buffer, Integer count) {
    return FEngineStream != nullptr ? FEngineStream->Read(buffer, count) : 0;
}

Integer TMRVBLOBStream::Write(const void *buffer, Integer count) {
    if (FEngineStream == nullptr)
        return 0;
    Integer written = FEngineStream->Write(buffer, count);
    if (written > 0)
        FEngineStream->Modified = true;
    return written;
}

Int64 TMRVBLOBStream::Seek(Int64 offset, Word origin) {
    return FEngineStream != nullptr ? FEngineStream->Seek(offset, origin) : 0;
}

void TMRVBLOBStream::SetSize(Int64 newSize) {
    InternalSetSize(newSize);
}

void TMRVBLOBStream::InternalSetSize(Int64 newSize) {
    if (FEngineStream == nullptr)
        return;
    FEngineStream->SetSize(newSize);
    if (FEngineStream->Size() == newSize)
        FEngineStream->Modified = true;
}
