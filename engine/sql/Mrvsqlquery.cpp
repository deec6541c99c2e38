// TMRVQuery: parameters parsed from the text, preparing (a processor per prepared statement), running
// with or without a result, the result cursor handed to the dataset, and the master-detail link.

#include "Mrvsqlquery.h"

#include "Mrverrorcodes.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvsqlprocessor.h"
#include "Variants.h"

namespace {

// The flags of the dataset: 1 while prepared by Prepare, 2 while ExecSQL runs.
constexpr Integer PreparedFlag = 1;
constexpr Integer ExecFlag = 2;

// Keeps a database quiet (no wait dialog) for one scope.
class TSilentScope {
public:
    explicit TSilentScope(TMRVDatabase *database) : FDatabase(database) {
        if (FDatabase != nullptr) {
            FSaved = FDatabase->SilentMode;
            FDatabase->SilentMode = true;
        }
    }
    ~TSilentScope() {
        if (FDatabase != nullptr)
            FDatabase->SilentMode = FSaved;
    }
    TSilentScope(const TSilentScope &) = delete;
    TSilentScope &operator=(const TSilentScope &) = delete;

private:
    TMRVDatabase *FDatabase;
    bool FSaved = false;
};

// Clears a database flag without letting a second error hide the one being raised.
void ClearFlagQuietly(TMRVDataSet &dataSet, Integer flag) {
    try {
        dataSet.SetDBFlag(flag, false);
    } catch (...) {
    }
}

} // namespace

// --- the data link -------------------------------------------------------------------------------

TDataSet *TMRVQueryDataLink::GetDetailDataSet() {
    return FQuery;
}

void TMRVQueryDataLink::ActiveChanged() {
    if (Active() && FQuery->Active())
        FQuery->RefreshParams();
}

void TMRVQueryDataLink::CheckBrowseMode() {
    if (FQuery->Active())
        FQuery->CheckBrowseMode();
}

// A change of one field is not a new master record; scrolling and a changed record are.
void TMRVQueryDataLink::RecordChanged(TField *field) {
    if (field == nullptr && FQuery->Active())
        FQuery->RefreshParams();
}

// --- the query -----------------------------------------------------------------------------------

TMRVQuery::TMRVQuery(TComponent *owner) : TMRVDataSet(owner) {
    FSQL.OnChange = [this] { QueryChanged(); };
}

TMRVQuery::~TMRVQuery() {
    Destroying();
    try {
        Disconnect();
    } catch (...) {
        // The component goes away whatever its statement says.
    }
    FSQL.OnChange = nullptr;
    FDataLink.SetDataSource(nullptr);
}

void TMRVQuery::QueryChanged() {
    if (ComponentState().Contains(csLoading)) {
        FText = FParams.ParseSQL(FSQL.Text(), false);
        return;
    }
    Disconnect();
    if (ParamCheck || ComponentState().Contains(csDesigning)) {
        TParams parsed;
        FText = parsed.ParseSQL(FSQL.Text(), true);
        parsed.AssignValues(FParams);
        FParams.Assign(&parsed);
    } else {
        FText = FSQL.Text();
    }
    DataEvent(dePropertyChange, 0);
}

void TMRVQuery::SetQuery(const TStringList &value) {
    if (FSQL.Text() == value.Text())
        return;
    Disconnect();
    FSQL.Assign(value); // one change: the parameters are parsed once
}

// --- preparing -----------------------------------------------------------------------------------

void TMRVQuery::SetPrepared(bool value) {
    if (Cursor() != nullptr) {
        if (value)
            throw EMRVException(30141, "Cannot perform this operation on an open dataset");
        // The processor frees the result cursor the open query reads: the query closes first (which
        // may already unprepare it, when no other flag holds the database).
        Close();
    }
    if (value == Prepared())
        return;
    if (value) {
        FRowsAffected = -1;
        FNoResult = true;
        const AnsiString text = FSQL.Text();
        if (text.size() < 2)
            throw EMRVException(30142, "No SQL statement available");
        auto processor = std::make_unique<TMRVLocalSQLProcessor>(this);
        processor->PrepareStatement(text);
        FStmtHandle = std::move(processor);
        return;
    }
    if (FNoResult)
        FRowsAffected = static_cast<Integer>(FStmtHandle->RowsAffected);
    FStmtHandle.reset();
}

void TMRVQuery::Prepare() {
    const bool flagWasSet = DBFlag(PreparedFlag);
    SetDBFlag(PreparedFlag, true);
    try {
        SetPrepared(true);
    } catch (...) {
        // A refused preparation leaves no hold on the database behind.
        if (!flagWasSet && !Prepared())
            ClearFlagQuietly(*this, PreparedFlag);
        throw;
    }
}

void TMRVQuery::UnPrepare() {
    SetPrepared(false);
    SetDBFlag(PreparedFlag, false);
}

void TMRVQuery::Disconnect() {
    Close();
    UnPrepare();
}

void TMRVQuery::SetDBFlag(Integer flag, bool value) {
    if (!value) {
        bool othersSet = false;
        for (Integer other = 0; other < 16 && !othersSet; ++other)
            othersSet = other != flag && DBFlag(other);
        if (!othersSet)
            SetPrepared(false);
    }
    TMRVDataSet::SetDBFlag(flag, value);
}

Integer TMRVQuery::GetRowsAffected() const {
    return Prepared() ? static_cast<Integer>(FStmtHandle->RowsAffected) : FRowsAffected;
}

// --- running -------------------------------------------------------------------------------------

TMRVCursor *TMRVQuery::CreateCursor(bool wantResult) {
    if (FSQL.Count() == 0)
        throw EMRVException(20034, "No SQL statement available");
    SetPrepared(true);
    if (DataSource() != nullptr)
        SetParamsFromCursor();
    TMRVCursor *result = GetQueryCursor(wantResult);
    FNoResult = result == nullptr;
    return result;
}

TMRVCursor *TMRVQuery::GetQueryCursor(bool wantResult) {
    if (FParams.Count() > 0)
        FillProcessorParams();
    FStmtHandle->RequestLive = RequestLive;
    FStmtHandle->InMemory = InMemory();
    if (!wantResult) {
        FStmtHandle->ExecuteQuery();
        return nullptr;
    }
    TMRVCursor *cursor = FStmtHandle->OpenQuery();
    if (cursor != nullptr)
        cursor->IsProjected = true; // the result's visible fields stay as the query made them
    SetReadOnly(FStmtHandle->ReadOnly || (Database() != nullptr && Database()->ReadOnly()));
    return cursor;
}

namespace {

// A parameter keeps the type it was first given. A later value of a wider kind goes into an integer
// type as the same number or is refused: the conversion alone would keep its low bits (an INTEGER
// parameter given 4294967301 would find the rows holding 5).
void SetParamValueExactly(TMRVSQLParam &target, const Variant &source) {
    if (IsIntegerFieldType(target.GetDataType())) {
        TMRVVariant given; // in the variant's own kind
        given.SetDataAsVariant(source);
        if (!given.GetIsNull() && given.IsNumericDataType()) {
            TMRVVariant converted;
            converted.Assign(given, true);
            converted.Cast(target.GetDataType());
            if (converted.Compare(given, true, false, false) != cmprEqual)
                throw EMRVException(MRVErrorParameterValueDoesNotFit,
                                    "Value %s of parameter '%s' does not fit %s", given.GetDataAsString(),
                                    target.Name, BftToStr(target.GetDataType()));
        }
    }
    target.SetDataAsVariant(source);
}

} // namespace

void TMRVQuery::FillProcessorParams() {
    TMRVSQLParams &values = FStmtHandle->Params;
    values.Clear();
    for (const auto &param : FParams) {
        TMRVSQLParam &value = values.AddCreated();
        value.Name = param->Name;
        const TFieldType type = param->DataType();
        if (type == ftUnknown)
            continue;
        // A memo parameter is its text: no conversion leads from a text into a memo value, and a text
        // goes into every column a memo goes into.
        const bool memo = type == ftMemo || type == ftFmtMemo;
        value.SetDataType(memo ? bftVarchar
                               : AdvancedFieldTypeToBaseFieldType(FieldTypeToMRVAdvFieldType(type)));
        if (param->IsNull())
            continue;
        if (type == ftTime) {
            value.SetDataAsTTime(param->AsDateTime());
        } else if (type == ftBlob || type == ftGraphic) {
            // A wide memo's value is its characters: its BLOB is their UTF-16 bytes.
            const Variant &given = param->Value();
            const AnsiString bytes =
                VarType(given) == varOleStr
                    ? AnsiString(reinterpret_cast<const char *>(given.AsWideString().data()),
                                 given.AsWideString().size() * 2)
                    : param->AsString();
            value.SetData(bytes.data(), static_cast<Integer>(bytes.size()), bftBlob, true);
        } else if ((type == ftBytes || type == ftVarBytes) && VarIsArray(param->Value())) {
            // A byte string field's value (AssignFieldValue) is an array of its bytes, which go
            // wherever a BLOB's bytes go (a byte string column takes them as they are).
            const std::vector<Byte> bytes = VarArrayToBytes(param->Value());
            value.SetData(bytes.data(), static_cast<Integer>(bytes.size()), bftBlob, true);
        } else {
            SetParamValueExactly(value, param->Value());
            if (type == ftDateTime && TimeToMRVTime(param->AsDateTime()) >= MRVMSecsPerDay)
                value.MarkTimePastDay();
        }
    }
}

// The handle of an opening query: a cursor kept by a projection, else the result of a new run. The
// processor owns the result cursor; the dataset only borrows it.
TMRVCursorHandle TMRVQuery::CreateHandle() {
    TSilentScope silent(Database());
    if (HasKeptCursor())
        return TakeKeptCursor();
    return TMRVCursorHandle(CreateCursor(true), TMRVCursorRelease(false));
}

void TMRVQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(ExecFlag, true);
    try {
        CreateCursor(false);
    } catch (...) {
        ClearFlagQuietly(*this, ExecFlag);
        throw;
    }
    SetDBFlag(ExecFlag, false);
}

// A read-only result is a copy: it is run again. A live one reads its table anew.
void TMRVQuery::InternalRefresh() {
    if (!Active())
        return;
    if (ReadOnly()) {
        Close();
        Open();
    } else {
        TMRVDataSet::InternalRefresh();
    }
}

// --- master-detail -------------------------------------------------------------------------------

void TMRVQuery::SetDataSource(TDataSource *value) {
    if (value != nullptr && IsLinkedTo(value))
        DatabaseError(DbTexts::SCircularDataLink, this);
    FDataLink.SetDataSource(value);
}

void TMRVQuery::SetParamsFromCursor() {
    TDataSet *master = FDataLink.DataSet();
    if (master == nullptr)
        return;
    master->FieldDefs().Update();
    for (const auto &param : FParams) {
        if (param->Bound)
            continue;
        TField *field = master->FieldByName(param->Name);
        param->AssignFieldValue(*field, field->Value());
        param->Bound = false; // taken again from the next master record
        if (param->IsNull())
            param->SetDataType(ftInteger);
    }
}

void TMRVQuery::RefreshParams() {
    DisableControls();
    try {
        TDataSet *master = FDataLink.DataSet();
        if (master != nullptr && master->Active() && master->State() != dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TMRVQuery::GetDetailLinkFields(std::vector<TField *> &masterFields,
                                    std::vector<TField *> &detailFields) {
    masterFields.clear();
    detailFields.clear();
    TDataSet *master = FDataLink.DataSet();
    if (master == nullptr)
        return;
    for (const auto &param : FParams) {
        TField *masterField = master->FindField(param->Name);
        if (masterField == nullptr)
            continue;
        masterFields.push_back(masterField);
        if (TField *detailField = FindField(param->Name))
            detailFields.push_back(detailField);
    }
}
