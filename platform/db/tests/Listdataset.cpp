// The in-memory list dataset of the tests: storage, record buffers, cursor, filter, order and search.
#include "Listdataset.h"

#include <algorithm>
#include <cstring>

#include "Ansistrings.h"
#include "Collation.h"

namespace {

// Keeps table rows in memory and serves them to the TDataSet machinery as a database engine would.
// Rows stay in storage order in FRows; VisibleRows filters and sorts them afresh into a list of
// indexes, and the cursor FPos is a position in that list, not in FRows. Field values move between
// fields and rows through record buffers laid out as field slots, a 4-byte row id, a bookmark flag
// byte and the calculated fields, with BLOB values held beside them in FBufferBlobs. The row id
// ties a buffer or bookmark to its row when positions shift. Filtering, searching and lookup share
// FFilterBuffer, so a list of visible rows has to be taken before a row is loaded there.
constexpr Integer IdSize = 4;

// The text of a "field='text'" filter, split into its two sides (empty when it has no '=').
std::pair<AnsiString, AnsiString> ParseFilter(const AnsiString &text) {
    // The first '=' splits the text, so A=B=C gives A and B=C. The text Name = 'Bob' gives Name
    // and Bob, while Name='' gives an empty value, which RowText also returns for a null field, so
    // that filter selects the rows without a value.
    auto eq = text.find('=');
    if (eq == AnsiString::npos)
        return {};
    AnsiString value = Trim(text.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        value = value.substr(1, value.size() - 2);
    return {Trim(text.substr(0, eq)), value};
}

// A stream over a copy of a BLOB value; what was written goes back to the dataset when it is freed.
class TListBlobStream : public TMemoryStream {
public:
    // The stream keeps references, so the dataset and the field must outlive it. With bmWrite the
    // old bytes are not loaded.
    TListBlobStream(TListDataSet &dataSet, TField &field, TBlobStreamMode mode,
                    const std::vector<Byte> &bytes)
        : FDataSet(dataSet), FField(field) {
        if (mode != bmWrite && !bytes.empty())
            WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
        SetPosition(0);
        // Set after the loading above, because WriteBuffer goes through Write, which would
        // otherwise leave a stream that was merely opened marked as modified.
        FModified = mode == bmWrite; // opening for writing empties the value
    }
    ~TListBlobStream() override {
        if (!FModified)
            return;
        // A destructor is noexcept by default, so an exception leaving it would end the program.
        // It is reported to the application instead.
        try {
            std::vector<Byte> bytes(static_cast<std::size_t>(Size()));
            if (!bytes.empty())
                std::memcpy(bytes.data(), Memory(), bytes.size());
            FDataSet.BlobWritten(&FField, std::move(bytes));
        } catch (...) {
            HandleApplicationException(&FDataSet);
        }
    }
    Integer Write(const void *buffer, Integer count) override {
        Integer written = TMemoryStream::Write(buffer, count);
        if (written > 0)
            FModified = true;
        return written;
    }

private:
    TListDataSet &FDataSet;
    TField &FField;
    bool FModified;
};

} // namespace

TListDataSet::TListDataSet(std::vector<TListColumn> columns, TComponent *owner)
    : TDataSet(owner), FColumns(std::move(columns)) {}

// Closing here, while the object is still a TListDataSet, lets the virtual call reach this class's
// InternalClose. In the base destructor that override would no longer be called.
TListDataSet::~TListDataSet() {
    Close();
}

// --- storage ------------------------------------------------------------------------------------

Integer TListDataSet::SlotSize(Integer fieldNo) const {
    const TListColumn &column = FColumns[static_cast<std::size_t>(fieldNo - 1)];
    std::unique_ptr<TField> probe = CreateFieldOfType(column.Type);
    if (column.Type == ftString || column.Type == ftWideString || column.Type == ftBytes ||
        column.Type == ftVarBytes)
        probe->SetSize(column.Size);
    return 1 + probe->DataSize();
}

// Values are given in field order; when there are fewer values than fields, the rest stay null,
// since the scratch buffer starts zeroed. The id is taken before conversion, so a value that fails
// to convert leaves a gap in the ids but adds no row.
void TListDataSet::AddRow(const std::vector<Variant> &values) {
    // Written through a scratch buffer in the filter state, so every field class converts the value.
    bool wasOpen = FOpen;
    if (!wasOpen)
        Open();
    TRow row{FNextId++, {}, {}};
    TRecordBuffer scratch = AllocRecordBuffer();
    InternalInitRecord(scratch);
    TRecordBuffer saved = FFilterBuffer;
    // In dsFilter state ActiveRecordBuffer returns FFilterBuffer, so pointing it at the scratch
    // buffer sends the SetValue calls there and leaves the current record alone. State and pointer
    // must be put back on both the normal and the failing path.
    FFilterBuffer = scratch;
    TDataSetState state = SetTempState(dsFilter);
    try {
        for (std::size_t i = 0; i < values.size(); ++i)
            Fields()[static_cast<Integer>(i)]->SetValue(values[i]);
    } catch (...) {
        RestoreState(state);
        FFilterBuffer = saved;
        FreeRecordBuffer(scratch);
        throw;
    }
    RestoreState(state);
    FFilterBuffer = saved;
    StoreBuffer(row, scratch);
    FreeRecordBuffer(scratch);
    FRows.push_back(std::move(row));
    if (!wasOpen)
        Close();
    else
        Resync(TResyncMode{});
}

// The index counts rows in storage order, ignoring filter and sort order, and at() throws when it
// is out of range. An unknown column gives an empty text, just as a null value does.
AnsiString TListDataSet::StoredText(Integer index, const AnsiString &column) const {
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        if (AnsiSameText(FColumns[i].Name, column))
            return RowText(FRows.at(static_cast<std::size_t>(index)), static_cast<Integer>(i) + 1);
    return AnsiString();
}

// Takes the row away without a Resync, so buffers that already hold it keep its id. A later post
// or delete of that record then finds no index and raises SRecordNotFound.
void TListDataSet::RemoveStoredRow(Integer index) {
    FRows.erase(FRows.begin() + index);
}

// Gives the text that filtering and sorting compare. A string ends at its first zero byte, an
// integer becomes decimal digits, and other types give the raw bytes of the whole slot.
AnsiString TListDataSet::RowText(const TRow &row, Integer fieldNo) const {
    const Byte *slot = row.Data.data() + SlotOffset(fieldNo);
    if (slot[0] == 0)
        return AnsiString();
    const TListColumn &column = FColumns[static_cast<std::size_t>(fieldNo - 1)];
    if (column.Type == ftString)
        return AnsiString(reinterpret_cast<const char *>(slot + 1));
    if (column.Type == ftInteger) {
        Integer v;
        std::memcpy(&v, slot + 1, sizeof v);
        return std::to_string(v);
    }
    return AnsiString(reinterpret_cast<const char *>(slot + 1),
                      static_cast<std::size_t>(SlotSize(fieldNo) - 1));
}

Integer TListDataSet::RowIndexOfId(Integer id) const {
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Id == id)
            return static_cast<Integer>(i);
    return -1;
}

// Returns a position in the filtered and sorted list, the same scale as FPos, or -1 when the row
// is gone or filtered out. It evaluates the filter for the stored rows, so it runs the
// OnFilterRecord handler and overwrites FFilterBuffer.
Integer TListDataSet::VisiblePosOfId(Integer id) {
    std::vector<Integer> rows = VisibleRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (FRows[static_cast<std::size_t>(rows[i])].Id == id)
            return static_cast<Integer>(i);
    return -1;
}

// A row must pass both the filter text and the handler. A filter text without '=' or with an
// unknown column name rejects nothing. FForceFilter lets FindRecord apply the filter while
// Filtered is off.
bool TListDataSet::PassesFilter(const TRow &row) {
    if (!Filtered() && !FForceFilter)
        return true;
    auto [name, value] = ParseFilter(Filter());
    if (!name.empty()) {
        bool found = false;
        for (std::size_t i = 0; i < FColumns.size() && !found; ++i)
            if (AnsiSameText(FColumns[i].Name, name)) {
                found = true;
                if (RowText(row, static_cast<Integer>(i) + 1) != value)
                    return false;
            }
    }
    if (!OnFilterRecord())
        return true;
    CopyRowToBuffer(row, FFilterBuffer);
    TDataSetState state = SetTempState(dsFilter);
    bool accept = true;
    try {
        // The handler reads fields as usual, since dsFilter state directs them to the row just
        // copied. If it throws, the error is reported and accept keeps the value it had by then,
        // which is true unless the handler changed it.
        OnFilterRecord()(this, accept);
    } catch (...) {
        HandleApplicationException(this);
    }
    RestoreState(state);
    return accept;
}

// Returns indexes into FRows, which hold until a row is added or removed.
std::vector<Integer> TListDataSet::VisibleRows() {
    std::vector<Integer> rows;
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (PassesFilter(FRows[i]))
            rows.push_back(static_cast<Integer>(i));
    if (!FIndexName.empty()) {
        // The last underscore separates the column from the direction, so LAST_NAME_DES sorts by
        // LAST_NAME descending. An ending other than DES sorts ascending, and an unknown column
        // leaves the rows in storage order.
        auto underscore = FIndexName.rfind('_');
        AnsiString field = FIndexName.substr(0, underscore);
        bool descending = FIndexName.substr(underscore + 1) == "DES";
        Integer fieldNo = 0;
        for (std::size_t i = 0; i < FColumns.size(); ++i)
            if (AnsiSameText(FColumns[i].Name, field))
                fieldNo = static_cast<Integer>(i) + 1;
        if (fieldNo > 0)
            std::stable_sort(rows.begin(), rows.end(), [&](Integer a, Integer b) {
                Integer c = AnsiCompareStr(RowText(FRows[static_cast<std::size_t>(a)], fieldNo),
                                           RowText(FRows[static_cast<std::size_t>(b)], fieldNo));
                return descending ? c > 0 : c < 0;
            });
    }
    return rows;
}

void TListDataSet::SetIndexName(const AnsiString &value) {
    if (!FOpen) {
        FIndexName = value;
        return;
    }
    CheckBrowseMode();
    // The id is noted before the order changes, because the old position means nothing in the new
    // order. Looking it up afterwards keeps the same record current.
    Integer id = IsEmpty() ? -1 : IdOf(ActiveBuffer());
    FIndexName = value;
    FPos = id < 0 ? -1 : VisiblePosOfId(id);
    Resync(TResyncMode{});
}

// A pending edit is settled under the old filter first. Afterwards the cursor goes to the first
// record, since FPos counted rows of the former visible list.
void TListDataSet::SetFiltered(bool value) {
    if (FOpen)
        CheckBrowseMode();
    TDataSet::SetFiltered(value);
    if (FOpen)
        First();
}

void TListDataSet::SetFilterText(const AnsiString &value) {
    if (FOpen)
        CheckBrowseMode();
    TDataSet::SetFilterText(value);
    // While filtering is off a new text does not change which rows are visible, so the cursor can
    // stay.
    if (FOpen && Filtered())
        First();
}

// --- record buffers -----------------------------------------------------------------------------

TRecordBuffer TListDataSet::AllocRecordBuffer() {
    std::vector<Byte> memory(static_cast<std::size_t>(FBufferSize), 0);
    TRecordBuffer buffer = memory.data();
    FMemory.emplace(buffer, std::move(memory));
    return buffer;
}

void TListDataSet::FreeRecordBuffer(TRecordBuffer &buffer) {
    // BLOB values are keyed by buffer address. Without this a new buffer allocated at the same
    // address would inherit them.
    FBufferBlobs.erase(buffer);
    FMemory.erase(buffer);
    buffer = nullptr;
}

Integer TListDataSet::IdOf(TRecordBuffer buffer) const {
    Integer id;
    std::memcpy(&id, buffer + FDataSize, sizeof id);
    return id;
}

void TListDataSet::SetId(TRecordBuffer buffer, Integer id) const {
    std::memcpy(buffer + FDataSize, &id, sizeof id);
}

void TListDataSet::GetBookmarkData(TRecordBuffer buffer, void *data) {
    std::memcpy(data, buffer + FDataSize, IdSize);
}

TBookmarkFlag TListDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    Byte flag = buffer[FDataSize + IdSize];
    return flag <= 3 ? static_cast<TBookmarkFlag>(flag) : bfCurrent;
}

void TListDataSet::SetBookmarkData(TRecordBuffer buffer, const void *data) {
    if (data != nullptr)
        std::memcpy(buffer + FDataSize, data, IdSize);
}

void TListDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    buffer[FDataSize + IdSize] = static_cast<Byte>(flag);
}

// Zeroing the presence bytes makes the stored fields null, and the id -1 marks a record with no
// stored row yet. The flag byte and the calculated fields are left as they are.
void TListDataSet::InternalInitRecord(TRecordBuffer buffer) {
    std::memset(buffer, 0, static_cast<std::size_t>(FDataSize));
    SetId(buffer, -1);
    FBufferBlobs.erase(buffer);
}

void TListDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (CalcFieldsSize() > 0)
        std::memset(buffer + FDataSize + IdSize + 1, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TListDataSet::CopyRowToBuffer(const TRow &row, TRecordBuffer buffer) {
    std::memcpy(buffer, row.Data.data(), static_cast<std::size_t>(FDataSize));
    SetId(buffer, row.Id);
    // The buffer gets its own copy of the BLOB values, so edits do not reach the row until
    // StoreBuffer is called.
    FBufferBlobs[buffer] = row.Blobs;
}

// Copies field data and BLOB values only; the row keeps its own id whatever the buffer holds.
void TListDataSet::StoreBuffer(TRow &row, TRecordBuffer buffer) {
    row.Data.assign(buffer, buffer + FDataSize);
    auto it = FBufferBlobs.find(buffer);
    row.Blobs = it == FBufferBlobs.end() ? std::map<Integer, std::vector<Byte>>() : it->second;
}

// Decides which buffer field reads and writes go to in the current state, which is why the other
// methods switch state before touching fields. Null means there is no record, and GetFieldData
// then reports no value.
TRecordBuffer TListDataSet::ActiveRecordBuffer() {
    switch (State()) {
    case dsBrowse:
        return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
        return ActiveBuffer();
    case dsCalcFields:
        return CalcBuffer();
    case dsFilter:
        return FFilterBuffer;
    default:
        return nullptr;
    }
}

// --- opening and reading ------------------------------------------------------------------------

void TListDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    for (const TListColumn &column : FColumns)
        FieldDefs().Add(column.Name, column.Type, column.Size);
}

void TListDataSet::InternalOpen() {
    FOpen = true; // the cursor exists from here on, as an engine's would
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    FSlotOffsets.clear();
    FDataSize = 0;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        FSlotOffsets.push_back(FDataSize);
        // Slots lie one after another: slots of 5 and 21 bytes get offsets 0 and 5 and make
        // FDataSize 26. With the id and the flag the buffer is then 31 bytes plus the calculated
        // fields.
        FDataSize += SlotSize(static_cast<Integer>(i) + 1);
    }
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    SetBookmarkSize(IdSize);
    FBufferSize = FDataSize + IdSize + 1 + CalcFieldsSize();
    FFilterBuffer = AllocRecordBuffer();
    FPos = -1;
    // Raised last, so a refused open fails with the fields already bound and the filter buffer
    // allocated.
    if (!RefuseOpen.empty())
        DatabaseError(RefuseOpen, this);
}

void TListDataSet::InternalClose() {
    if (FFilterBuffer != nullptr)
        FreeRecordBuffer(FFilterBuffer);
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
    FOpen = false;
}

// FPos is -1 before the first row, the row count after the last, and -2 when a bookmark led to a
// row that is not visible. From -2 both directions report the end of the data they move towards.
TGetResult TListDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
    std::vector<Integer> rows = VisibleRows();
    auto count = static_cast<Integer>(rows.size());
    switch (getMode) {
    case gmNext:
        if (FPos == -2 || FPos + 1 >= count) {
            FPos = count;
            return grEOF;
        }
        ++FPos;
        break;
    case gmPrior:
        if (FPos == -2 || std::min(FPos, count) - 1 < 0) {
            FPos = -1;
            return grBOF;
        }
        // The list may have shrunk since FPos was set. With 3 rows left and FPos at 5, the minimum
        // is 3 and the prior row is at position 2.
        FPos = std::min(FPos, count) - 1;
        break;
    case gmCurrent:
        if (FPos < 0 || FPos >= count) {
            if (doCheck)
                DatabaseError("Cannot retrieve record", this);
            return grError;
        }
        break;
    }
    CopyRowToBuffer(FRows[static_cast<std::size_t>(rows[static_cast<std::size_t>(FPos)])], buffer);
    SetBookmarkFlag(buffer, bfCurrent);
    // Buffers are reused, so the calculated fields of the previous record are wiped before the new
    // ones are worked out.
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    return grOK;
}

void TListDataSet::InternalGotoBookmark(const void *bookmark) {
    Integer id;
    std::memcpy(&id, bookmark, sizeof id);
    Integer pos = VisiblePosOfId(id);
    FPos = pos < 0 ? -2 : pos;
}

void TListDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    // The id inside a record buffer has the same layout as a bookmark, so its address can be
    // passed as one.
    InternalGotoBookmark(buffer + FDataSize);
}

Integer TListDataSet::GetRecordCount() {
    return FOpen ? static_cast<Integer>(VisibleRows().size()) : 0;
}

// Record numbers start at 1 and follow the visible order. The result is -1 while inserting,
// without a record, or when the row is not visible.
Integer TListDataSet::GetRecNo() {
    if (State() == dsInsert)
        return -1;
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveRecordBuffer();
    if (buffer == nullptr)
        return -1;
    Integer pos = VisiblePosOfId(IdOf(buffer));
    return pos < 0 ? -1 : pos + 1;
}

// --- field data ---------------------------------------------------------------------------------

bool TListDataSet::GetFieldData(TField *field, void *buffer) {
    TRecordBuffer record = ActiveRecordBuffer();
    if (!Active() || record == nullptr)
        return false;
    const Byte *slot;
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup)
        slot = record + FDataSize + IdSize + 1 + field->Offset();
    else
        slot = record + SlotOffset(field->FieldNo());
    if (slot[0] == 0)
        return false;
    if (buffer != nullptr && field->DataSize() > 0)
        std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
    return true;
}

void TListDataSet::SetFieldData(TField *field, const void *buffer) {
    TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
        state != dsFilter && state != dsNewValue)
        DatabaseError(DbTexts::SNotEditing, this);
    TRecordBuffer record = ActiveRecordBuffer();
    Byte *slot;
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
        slot = record + FDataSize + IdSize + 1 + field->Offset();
    } else {
        // Validation comes before the slot is touched, so a rejected value leaves the old one in
        // place.
        field->Validate(buffer);
        slot = record + SlotOffset(field->FieldNo());
    }
    // An empty text is stored as no value, as the engine does.
    bool empty = buffer == nullptr ||
                 (field->DataType() == ftString && static_cast<const char *>(buffer)[0] == '\0') ||
                 (field->DataType() == ftWideString && static_cast<const char16_t *>(buffer)[0] == u'\0');
    slot[0] = empty ? 0 : 1;
    // The data is zeroed first, so a null slot holds no remains of the former value.
    std::memset(slot + 1, 0, static_cast<std::size_t>(field->DataSize()));
    if (!empty && field->DataSize() > 0)
        std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
    // Values set while calculating or filtering are not edits of the current record, so no change
    // event is sent for them.
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

// The stream works on a copy of the bytes, and changes reach the record only when the stream is
// freed. The caller must therefore free it before posting.
std::unique_ptr<TStream> TListDataSet::CreateBlobStream(TField *field, TBlobStreamMode mode) {
    if (mode != bmRead && State() != dsEdit && State() != dsInsert)
        DatabaseError(DbTexts::SNotEditing, this);
    std::vector<Byte> bytes;
    TRecordBuffer record = ActiveRecordBuffer();
    if (record != nullptr) {
        auto &blobs = FBufferBlobs[record];
        auto it = blobs.find(field->FieldNo());
        if (it != blobs.end())
            bytes = it->second;
    }
    return std::make_unique<TListBlobStream>(*this, *field, mode, bytes);
}

void TListDataSet::CloseBlob(TField * /*field*/) {}

// Writes to the buffer that is active when the stream is freed, and drops the bytes if there is
// none.
void TListDataSet::BlobWritten(TField *field, std::vector<Byte> bytes) {
    TRecordBuffer record = ActiveRecordBuffer();
    if (record == nullptr)
        return;
    // The presence byte must be set before the next line moves the bytes away.
    record[SlotOffset(field->FieldNo())] = bytes.empty() ? 0 : 1;
    FBufferBlobs[record][field->FieldNo()] = std::move(bytes);
    if (auto *blob = dynamic_cast<TBlobField *>(field))
        blob->SetModified(true);
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

// --- changes ------------------------------------------------------------------------------------

void TListDataSet::InternalPost() {
    TDataSet::InternalPost();
    // Counted before the refusal below, so refused posts are included. The refusal comes before
    // any change to FRows.
    ++InternalPostCount;
    if (!RefusePost.empty())
        DatabaseError(RefusePost, this);
    TRecordBuffer record = ActiveBuffer();
    Integer id;
    if (State() == dsInsert) {
        TRow row{FNextId++, {}, {}};
        StoreBuffer(row, record);
        FRows.push_back(std::move(row));
        id = FRows.back().Id;
        // The new id goes back into the active buffer, so that bookmarks and later edits of this
        // record find its row.
        SetId(record, id);
        SetBookmarkFlag(record, bfCurrent);
    } else {
        id = IdOf(record);
        Integer index = RowIndexOfId(id);
        if (index < 0)
            DatabaseError(DbTexts::SRecordNotFound, this);
        StoreBuffer(FRows[static_cast<std::size_t>(index)], record);
    }
    Integer pos = VisiblePosOfId(id);
    // A posted row may no longer pass the filter. The cursor then stays near its old place: with 3
    // rows visible, an FPos of 5 becomes 3, the end, and -1 becomes 0.
    FPos = pos >= 0 ? pos : std::clamp(FPos, 0, static_cast<Integer>(VisibleRows().size()));
}

// The row goes to the end of storage whether it is appended or inserted; the sort order alone
// decides where it shows. FPos becomes -1 if the filter hides it.
void TListDataSet::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
    TRow row{FNextId++, {}, {}};
    StoreBuffer(row, buffer);
    FRows.push_back(std::move(row));
    FPos = VisiblePosOfId(FRows.back().Id);
}

void TListDataSet::InternalDelete() {
    Integer id = IdOf(ActiveBuffer());
    Integer index = RowIndexOfId(id);
    if (index < 0)
        DatabaseError(DbTexts::SRecordNotFound, this);
    // Looked up before the erase, because afterwards the id would no longer be found.
    Integer pos = VisiblePosOfId(id);
    FRows.erase(FRows.begin() + index);
    FPos = pos; // the next record now stands there
}

// --- bookmarks and searching --------------------------------------------------------------------

bool TListDataSet::BookmarkValid(const TBookmark &bookmark) {
    if (!FOpen || bookmark.size() != IdSize)
        return false;
    Integer id;
    std::memcpy(&id, bookmark.data(), sizeof id);
    return VisiblePosOfId(id) >= 0;
}

// Compares positions in the current visible order, not ids, so the result changes with the index.
// An empty bookmark ranks after a filled one, and two rows that are both hidden compare as equal
// at -1.
Integer TListDataSet::CompareBookmarks(const TBookmark &bookmark1, const TBookmark &bookmark2) {
    if (bookmark1.empty() || bookmark2.empty())
        return bookmark1.empty() == bookmark2.empty() ? 0 : (bookmark1.empty() ? 1 : -1);
    Integer id1, id2;
    std::memcpy(&id1, bookmark1.data(), sizeof id1);
    std::memcpy(&id2, bookmark2.data(), sizeof id2);
    Integer n1 = VisiblePosOfId(id1), n2 = VisiblePosOfId(id2);
    return n1 == n2 ? 0 : (n1 > n2 ? 1 : -1);
}

// Loads the row into FFilterBuffer and reads the fields in dsFilter state. A key array is matched
// element by element from its low bound; a single value is compared with every listed field. A
// null key matches only a null field.
bool TListDataSet::RowMatches(const TRow &row, const std::vector<TField *> &fields, const Variant &keyValues,
                              TLocateOptions options) {
    CopyRowToBuffer(row, FFilterBuffer);
    TDataSetState state = SetTempState(dsFilter);
    bool match = true;
    try {
        Integer low = VarIsArray(keyValues) ? VarArrayLowBound(keyValues, 1) : 0;
        for (std::size_t i = 0; i < fields.size() && match; ++i) {
            const Variant &key =
                VarIsArray(keyValues) ? keyValues.GetElement(low + static_cast<Integer>(i)) : keyValues;
            TField *field = fields[i];
            if (VarIsNull(key) || VarIsEmpty(key)) {
                match = field->IsNull();
            } else if (field->IsNull()) {
                match = false;
            } else if (field->DataType() == ftString || field->DataType() == ftWideString) {
                AnsiString text = field->AsString();
                AnsiString wanted = key.AsString();
                if (options.Contains(loPartialKey) && text.size() > wanted.size())
                    text.resize(wanted.size());
                match = options.Contains(loCaseInsensitive) ? AnsiSameText(text, wanted) : text == wanted;
            } else {
                match = field->Value() == key;
            }
        }
    } catch (...) {
        RestoreState(state);
        throw;
    }
    RestoreState(state);
    return match;
}

// Returns the position of the first match in the visible order, or -1, and leaves moving the
// cursor to the caller.
Integer TListDataSet::LocateRow(const AnsiString &keyFields, const Variant &keyValues,
                                TLocateOptions options) {
    if (!FOpen)
        DatabaseError("Cannot perform LOCATE on a closed dataset", this);
    CheckBrowseMode();
    CursorPosChanged();
    std::vector<TField *> fields = GetFieldList(keyFields);
    std::vector<Integer> rows = VisibleRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (RowMatches(FRows[static_cast<std::size_t>(rows[i])], fields, keyValues, options))
            return static_cast<Integer>(i);
    return -1;
}

bool TListDataSet::Locate(const AnsiString &keyFields, const Variant &keyValues, TLocateOptions options) {
    // The before-scroll event fires even when nothing is found; the after-scroll event follows
    // only a successful move.
    DoBeforeScroll();
    Integer pos = LocateRow(keyFields, keyValues, options);
    if (pos < 0)
        return false;
    FPos = pos;
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
    return true;
}

// Matches exactly and with case, and does not set FPos to the row found. Without a match the
// result is Null.
Variant TListDataSet::Lookup(const AnsiString &keyFields, const Variant &keyValues,
                             const AnsiString &resultFields) {
    Integer pos = LocateRow(keyFields, keyValues, TLocateOptions{});
    if (pos < 0)
        return Variant::Null();
    // Fetched before the row is copied, since evaluating the filter may overwrite FFilterBuffer,
    // which serves as the scratch buffer here.
    std::vector<Integer> rows = VisibleRows();
    TRecordBuffer scratch = FFilterBuffer;
    CopyRowToBuffer(FRows[static_cast<std::size_t>(rows[static_cast<std::size_t>(pos)])], scratch);
    TDataSetState state = SetTempState(dsCalcFields);
    Variant result;
    try {
        // A stored row carries no calculated values, so they are worked out here before the result
        // fields are read.
        CalculateFields(scratch);
        result = FieldValues(resultFields);
    } catch (...) {
        RestoreState(state);
        throw;
    }
    RestoreState(state);
    return result;
}

bool TListDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    // Taken before FForceFilter is set, so the positions are those of the rows the dataset shows
    // and fit FPos.
    std::vector<Integer> rows = VisibleRows();
    auto count = static_cast<Integer>(rows.size());
    Integer current = IsEmpty() ? -1 : VisiblePosOfId(IdOf(ActiveBuffer()));
    // The filter applies to the search even while the dataset shows every record.
    FForceFilter = true;
    Integer found = -1;
    try {
        if (goForward) {
            // A search without restart begins beside the current record: from position 2 it starts
            // at 3 going forward and at 1 going backward.
            for (Integer p = restart ? 0 : current + 1; p < count && found < 0; ++p)
                if (PassesFilter(FRows[static_cast<std::size_t>(rows[static_cast<std::size_t>(p)])]))
                    found = p;
        } else {
            for (Integer p = restart ? count - 1 : current - 1; p >= 0 && found < 0; --p)
                if (PassesFilter(FRows[static_cast<std::size_t>(rows[static_cast<std::size_t>(p)])]))
                    found = p;
        }
    } catch (...) {
        // The flag must be cleared on this path too, or later calls would go on filtering a
        // dataset whose filter is off.
        FForceFilter = false;
        throw;
    }
    FForceFilter = false;
    if (found < 0)
        return false;
    FPos = found;
    Resync(TResyncMode{rmExact, rmCenter});
    SetFound(true);
    DoAfterScroll();
    return true;
}
