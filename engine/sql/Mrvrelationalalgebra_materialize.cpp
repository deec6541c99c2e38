// Materialisation: an operator's rows are produced once by its own iteration and inserted into its
// result table (a TEMP table, or the INTO IMMEDIATE target), with TOP, DISTINCT and the result index;
// afterwards its links read that table. Also the result-index lists and DISTINCT on a table.

#include <algorithm>
#include <charconv>
#include <typeinfo>
#include <utility>

#include "Mrvbaseengine_database.h"
#include "Mrvbaseengine_tabledata.h"
#include "Mrvexcept.h"
#include "Mrvmain.h"
#include "Mrvrelationalalgebra.h"
#include "Mrvrelationalalgebra_internal.h"
#include "Mrvtypesroutines.h"
#include "Numtext.h"
#include "Syncobjs.h"

namespace {
TMRVSQLTraceSink TraceSink;

[[noreturn]] void RaiseHiddenVisibleColumn(Integer code, const AnsiString &tableName,
                                           const TMRVFieldLink &link, Integer column) {
    throw EMRVException(
        code,
        "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo "
        "= %d",
        tableName, link.Name, link.DisplayName, column);
}
std::function<Cardinal()> TickSource;

Cardinal Ticks() {
    return TickSource ? TickSource() : GetTickCount();
}

// A temporary name is drawn again while a table of that name exists; bounded, since a broken GUID
// source would otherwise loop for ever (the create then reports the clash).
constexpr int MaxTemporaryNameTries = 100;
} // namespace

void SetMRVSQLTraceSink(TMRVSQLTraceSink sink) {
    TraceSink = std::move(sink);
}
void SetMRVSQLTickSource(std::function<Cardinal()> ticks) {
    TickSource = std::move(ticks);
}

// --- kept result tables ---------------------------------------------------------------------------

namespace {
// Everything that makes two result tables interchangeable: session, temporary-file setting and what
// each stored field is made from (name, type, size and BLOB settings).
AnsiString ResultLayout(const AnsiString &sessionName, bool disableTempFiles,
                        const std::vector<TMRVFieldLink> &links) {
    // Built in place: every run of a statement makes it again.
    AnsiString layout;
    layout.reserve(sessionName.size() + 3 + links.size() * 32);
    layout.append(sessionName).append(1, '\x01').append(disableTempFiles ? "1" : "0");
    char number[16];
    auto field = [&](Integer value) {
        const auto end = std::to_chars(number, number + sizeof number, value).ptr;
        layout.append(1, '\x01').append(number, end);
    };
    for (const TMRVFieldLink &link : links) {
        if (link.Hidden)
            continue;
        layout.append(1, '\x02').append(link.Name);
        field(static_cast<Integer>(PlainFieldType(link.DataType)));
        field(link.Size);
        field(static_cast<Integer>(link.BLOBCompressionAlgorithm));
        field(static_cast<Integer>(link.BLOBCompressionMode));
        field(link.BLOBBlockSize);
    }
    return layout;
}

void DeleteResultTable(TMRVTable &table) {
    try {
        table.Close();
        table.DeleteTable();
    } catch (const Exception &) {
    }
}
} // namespace

TMRVResultTablePool::~TMRVResultTablePool() {
    for (auto &kept : Tables)
        DeleteResultTable(*kept.second);
    CloseSources();
}

void TMRVResultTablePool::CloseSources() {
    for (auto &kept : Sources) {
        try {
            kept.second->Close();
        } catch (const Exception &) {
        }
    }
    Sources.clear();
}

std::unique_ptr<TMRVTable> TMRVResultTablePool::TakeSource(const AnsiString &key) {
    for (auto kept = Sources.begin(); kept != Sources.end();) {
        if (kept->first != key) {
            ++kept;
            continue;
        }
        std::unique_ptr<TMRVTable> table = std::move(kept->second);
        kept = Sources.erase(kept);
        // A table closed or made stale meanwhile (something needed it alone, or its database
        // closed) is dropped: closed here, on its owner's thread.
        if (TMRVResultTablePool::InUse(*table))
            return table;
    }
    return nullptr;
}

namespace {
// The table must not keep its database connected longer than it would stay without it, and only a
// plain view of the table stays open: no range or filter of its own, and no index order unless the
// kept tree that set it holds the table (treeOrder), since only that tree reads it again.
bool MayStayOpen(TMRVTable &table, bool treeOrder = false) {
    TMRVCursor *cursor = table.Active() ? table.Cursor() : nullptr;
    if (!cursor || !cursor->TableData)
        return false;
    TMRVDatabase *database = table.Database();
    return database && database->KeepConnection() && !table.Exclusive() &&
           (treeOrder || (table.IndexName().empty() && table.IndexFieldNames().empty())) &&
           !table.Filtered() && !cursor->RangeStartKey && !cursor->RangeEndKey;
}
} // namespace

bool TMRVResultTablePool::Idle(TMRVTable &table) {
    if (!MayStayOpen(table, true))
        return false;
    TMRVCursor *cursor = table.Cursor();
    TMRVTableData &data = *cursor->TableData;
    TMRVDatabaseDataLock lock(data.DatabaseData);
    if (!data.MayKeepIdleCursors())
        return false;
    data.SetCursorIdle(cursor);
    return true;
}

bool TMRVResultTablePool::InUse(TMRVTable &table, const std::function<bool()> &alsoHeld) {
    TMRVCursor *cursor = table.Active() ? table.Cursor() : nullptr;
    if (!cursor)
        return false;
    bool taken = false, stands = false;
    {
        // TakeBack takes this lock again as its holder: one take for both.
        TMRVDatabaseDataLock hold(TMRVTableData::StaleGuardOf(cursor));
        taken = TMRVTableData::TakeBack(cursor);
        stands = taken && (!alsoHeld || alsoHeld());
    }
    // Another session's change of structure may have marked the cursor stale: closed here, on the
    // owner's thread, outside the lock.
    if (!taken)
        table.Close();
    return stands;
}

bool TMRVResultTablePool::KeepSource(const AnsiString &key, std::unique_ptr<TMRVTable> &table) {
    if (key.empty() || Sources.size() >= MaxSources || !table || !MayStayOpen(*table))
        return false;
    TMRVCursor *cursor = table->Cursor();
    TMRVTableData &data = *cursor->TableData;
    TMRVDatabaseDataLock lock(data.DatabaseData);
    if (!data.MayKeepIdleCursors())
        return false;
    table->SetSQLFilter(nullptr, nullptr, nullptr);
    cursor->DisableRecordBitmap();
    data.SetCursorIdle(cursor);
    Sources.emplace_back(key, std::move(table));
    return true;
}

std::unique_ptr<TMRVTable> TMRVResultTablePool::Take(const AnsiString &layout) {
    for (auto kept = Tables.begin(); kept != Tables.end(); ++kept) {
        if (kept->first != layout)
            continue;
        std::unique_ptr<TMRVTable> table = std::move(kept->second);
        Tables.erase(kept);
        try {
            // The last run left its result read-only for its reader; the new run sets it again.
            table->Cursor()->ReadOnly = false;
            for (table->First(); !table->Eof();)
                table->Delete();
        } catch (const Exception &) {
            DeleteResultTable(*table);
            return nullptr;
        }
        return table;
    }
    return nullptr;
}

bool TMRVResultTablePool::IsSmall(const AnsiString &layout) const {
    return std::find(SmallLayouts.begin(), SmallLayouts.end(), layout) != SmallLayouts.end();
}

bool TMRVResultTablePool::Keep(const AnsiString &layout, std::unique_ptr<TMRVTable> &table, bool inMemory) {
    const bool small = table->Active() && table->RecordCount() <= MaxRows;
    const auto known = std::find(SmallLayouts.begin(), SmallLayouts.end(), layout);
    if (!small) {
        if (known != SmallLayouts.end())
            SmallLayouts.erase(known);
        return false;
    }
    if (known == SmallLayouts.end())
        SmallLayouts.push_back(layout);
    if (!inMemory || Tables.size() >= MaxTables)
        return false;
    Tables.emplace_back(layout, std::move(table));
    return true;
}

// --- index lists --------------------------------------------------------------------------------------

void ConvertIndexFieldNamesToLists(const AnsiString &fieldNames, const AnsiString &descFields,
                                   const AnsiString &caseInsFields, std::vector<AnsiString> &names,
                                   std::vector<AnsiString> &directions, std::vector<AnsiString> &cases) {
    names = FillFieldNames(fieldNames);
    const std::vector<AnsiString> descending = FillFieldNames(descFields);
    const std::vector<AnsiString> caseInsensitive = FillFieldNames(caseInsFields);
    for (const AnsiString &name : names) {
        directions.push_back(ContainsText(descending, name) ? "DESC" : "ASC");
        cases.push_back(ContainsText(caseInsensitive, name) ? "NO_CASE" : "CASE");
    }
}

void ConvertListsToIndexFieldNames(AnsiString &fieldNames, AnsiString &descFields, AnsiString &caseInsFields,
                                   const std::vector<AnsiString> &names,
                                   const std::vector<AnsiString> &directions,
                                   const std::vector<AnsiString> &cases) {
    fieldNames.clear();
    descFields.clear();
    caseInsFields.clear();
    auto append = [](AnsiString &text, const AnsiString &name) { text += (text.empty() ? "" : ";") + name; };
    for (std::size_t i = 0; i < names.size(); ++i) {
        append(fieldNames, names[i]);
        if (i < directions.size() && directions[i] == "DESC")
            append(descFields, names[i]);
        if (i < cases.size() && cases[i] == "NO_CASE")
            append(caseInsFields, names[i]);
    }
}

void TMRVAO::FreeResultIndexLists() {
    ResultIndexFields.reset();
    ResultIndexDirections.reset();
    ResultIndexCases.reset();
}

void TMRVAO::SetIndex(const AnsiString &fieldNames, const AnsiString &descFields,
                      const AnsiString &caseInsFields) {
    FreeResultIndexLists();
    ResultIndexFields = std::make_unique<std::vector<AnsiString>>();
    ResultIndexDirections = std::make_unique<std::vector<AnsiString>>();
    ResultIndexCases = std::make_unique<std::vector<AnsiString>>();
    ConvertIndexFieldNamesToLists(fieldNames, descFields, caseInsFields, *ResultIndexFields,
                                  *ResultIndexDirections, *ResultIndexCases);
    if (DistinctFlag)
        ApplyDistinct(DistinctFieldList);
}

void TMRVAO::InternalSetIndex(bool freeLists) {
    if (!ResultTable)
        throw EMRVException(10308, "Nil pointer occured");
    if (!HasResultIndex() || !ResultTable->IndexName().empty())
        return;
    try {
        bool created = false;
        ResultTable->SetIndexName(ResultTable->FindOrCreateIndex(*ResultIndexFields, *ResultIndexDirections,
                                                                 *ResultIndexCases, created));
    } catch (...) {
        if (freeLists)
            FreeResultIndexLists();
        throw;
    }
    if (freeLists)
        FreeResultIndexLists();
}

// --- DISTINCT ------------------------------------------------------------------------------------------

void TMRVAO::ApplyDistinct(const AnsiString &fieldList) {
    const std::vector<AnsiString> names = FillFieldNames(fieldList);
    DistinctFlag = !names.empty();
    if (!DistinctFlag)
        return;
    DistinctFieldList = fieldList;
    DistinctFieldNumbers.clear();
    for (const AnsiString &name : names) {
        Integer number = -1;
        for (Integer i = 0; i < GetFieldLinkCount() && number < 0; ++i)
            if (SameText(FieldLinks[static_cast<std::size_t>(i)].Name, name))
                number = i;
        DistinctFieldNumbers.push_back(number);
    }
    // Under a join without filter, DISTINCT over the join's columns also holds for each input.
    auto *join = dynamic_cast<TMRVAOJoin *>(this);
    if (!join || Filter)
        return;
    for (TMRVAO *input : {LeftAO.get(), RightAO.get()}) {
        if (!input || input->IsTable)
            continue;
        AnsiString list;
        for (const TMRVFieldLink &link : FieldLinks)
            if (!link.Hidden && link.SourceAO == input)
                list += (list.empty() ? "" : ";") +
                        input->FieldLinks[static_cast<std::size_t>(link.SourceFieldNo)].Name;
        if (!list.empty())
            input->ApplyDistinct(list);
    }
}

void TMRVAO::InternalSetDistinct() {
    std::vector<AnsiString> fields, directions, cases;
    if (ResultIndexFields) {
        fields = *ResultIndexFields;
        directions = *ResultIndexDirections;
        cases = *ResultIndexCases;
    }
    for (const AnsiString &name : FillFieldNames(DistinctFieldList))
        if (!ContainsText(fields, name)) {
            fields.push_back(name);
            directions.push_back("ASC");
            cases.push_back("CASE");
        }
    ResultTable->ApplyDistinct(fields, directions, cases);
}

// --- materialisation ------------------------------------------------------------------------------------

void TMRVAO::DoMaterialize() {
    if (Materialized || StreamsRows)
        return;
    if (RefillInPlace) {
        RefillMaterialized();
        return;
    }
    std::vector<AnsiString> fieldNames, aliases;
    BeforeFill();
    // A table needs a field: an operator that shows none (the input of COUNT(*) over a join) still
    // stores its rows, through one field that is kept, a comparable one where there is one.
    if (!FieldLinks.empty() && std::none_of(FieldLinks.begin(), FieldLinks.end(),
                                            [](const TMRVFieldLink &l) { return !l.Hidden; })) {
        auto kept = std::find_if(FieldLinks.begin(), FieldLinks.end(),
                                 [](const TMRVFieldLink &l) { return IsConvertableFieldType(l.DataType); });
        (kept != FieldLinks.end() ? *kept : FieldLinks.front()).Hidden = false;
    }
    CreateTableForMaterialize(fieldNames, aliases);
    const bool topApplied = TopRowCount >= 0;
    FillTableForMaterialize();
    if (topApplied && HasResultIndex() && !DistinctFlag)
        FreeResultIndexLists(); // the index was made with the table
    FinalizeMaterialize(fieldNames, aliases);
}

AnsiString TMRVAO::CreateIndexForMaterialize(bool defineWithTable) {
    AnsiString fields, descFields, caseInsFields;
    ConvertListsToIndexFieldNames(fields, descFields, caseInsFields, *ResultIndexFields,
                                  *ResultIndexDirections, *ResultIndexCases);
    AnsiString name = GetTemporaryName("TEMPORARY_INDEX_");
    if (defineWithTable)
        ResultTable->AdvIndexDefs.Add(name, fields, {}, false, descFields, caseInsFields);
    else
        ResultTable->AddIndex(name, fields, {}, descFields, caseInsFields);
    return name;
}

void TMRVAO::CreateTableForMaterialize(std::vector<AnsiString> &fieldNames,
                                       std::vector<AnsiString> &aliases) {
    TMRVTable &table = *ResultTable;
    if (!VisibleColumns.empty()) {
        if (!(IsRoot && IntoImmediate)) {
            IntoTableName.clear();
            IntoDatabaseName.clear();
        }
        for (Integer column : VisibleColumns) {
            const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(column)];
            if (link.Hidden)
                RaiseHiddenVisibleColumn(10312, TableName, link, column);
            if (!link.DisplayName.empty()) {
                fieldNames.push_back(link.Name);
                aliases.push_back(link.DisplayName);
            }
        }
    }
    if (VisibleColumns.empty())
        for (const TMRVFieldLink &link : FieldLinks)
            if (!link.Hidden) {
                fieldNames.push_back(link.Name);
                aliases.push_back(AnsiString());
            }
    table.FieldDefs().Clear();
    table.IndexDefs().Clear();
    table.AdvFieldDefs.Clear();
    table.AdvIndexDefs.Clear();
    // A result without index or INTO target may reuse the table of an earlier run of the statement.
    ResultPoolLayout.clear();
    if (ResultPool && IntoTableName.empty() && !DistinctFlag && !HasResultIndex()) {
        ResultPoolLayout = ResultLayout(table.SessionName(), DisableTempFiles, FieldLinks);
        if (std::unique_ptr<TMRVTable> kept = ResultPool->Take(ResultPoolLayout)) {
            ResultTable = std::move(kept);
            ResultInMemory = true;
            return;
        }
        table.SetTemporary(true);
        table.DisableTempFiles = DisableTempFiles;
    }
    for (const TMRVFieldLink &link : FieldLinks) {
        if (link.Hidden)
            continue;
        TMRVAdvFieldDef *def =
            table.AdvFieldDefs.Add(link.Name, PlainFieldType(link.DataType), link.Size, false,
                                   link.BLOBCompressionAlgorithm, link.BLOBCompressionMode);
        if (link.BLOBBlockSize > 0)
            def->BLOBBlockSize = link.BLOBBlockSize;
    }
    if (TopRowCount >= 0 && HasResultIndex())
        table.SetIndexName(CreateIndexForMaterialize(true));
    if (!IntoTableName.empty()) {
        table.SetDatabaseName(IntoDatabaseName);
        table.SetTableName(IntoTableName);
        table.SetInMemory(IntoInMemory);
        table.SetTemporary(false);
    } else {
        ResultInMemory = !ResultPoolLayout.empty() && ResultPool->IsSmall(ResultPoolLayout);
        table.SetInMemory(ResultInMemory);
        table.SetTemporary(!ResultInMemory);
        table.DisableTempFiles = DisableTempFiles;
        for (int tries = 0; tries < MaxTemporaryNameTries; ++tries) {
            table.SetTableName(GetTemporaryName("TEMPORARY_TABLE_"));
            if (!table.Exists())
                break;
        }
    }
    if (DistinctFlag)
        table.AdvIndexDefs.Add(GetTemporaryName("TEMPORARY_INDEX_"), DistinctFieldList,
                               TIndexOptions{ixUnique});
    table.CreateTable();
    table.Open();
}

void TMRVAO::FillTableForMaterialize() {
    auto &table = static_cast<TMRVResultTable &>(*ResultTable);
    std::vector<std::unique_ptr<TMRVVariant>> previous;
    if (DistinctFlag)
        for (std::size_t i = 0; i < DistinctFieldNumbers.size(); ++i)
            previous.push_back(std::make_unique<TMRVVariant>(bftUnknown));
    // The first-row skip counts the rows that passed the filter and DISTINCT, once, here.
    const Int64 toSkip = TopFirstRow > 1 ? TopFirstRow - 1 : 0;
    Int64 skipped = 0, stored = 0, rowNumber = 0;
    bool anyStored = false;
    const bool tracing = static_cast<bool>(TraceSink);
    const std::vector<Integer> shown = ShownLinks();
    // A kept tree fills the same table from the same inputs on every run: the copies worked out in
    // one run serve the next, and pay from the first row on.
    if (!KeepsInputs)
        ColumnCopies.clear();
    for (First(); !GetEof();) {
        const Cardinal start = tracing ? Ticks() : 0;
        ++rowNumber;
        if (TopRowCount >= 0 && stored >= TopRowCount)
            break;
        bool take = !Filter || Filter->GetResult();
        if (take && DistinctFlag) {
            bool same = true;
            for (std::size_t k = 0; k < previous.size(); ++k) {
                GetFieldValue(*WorkValue, DistinctFieldNumbers[k], false, true);
                if (anyStored && WorkValue->Compare(*previous[k], false, false, false) != cmprEqual)
                    same = false;
                previous[k]->Assign(*WorkValue, true);
            }
            WorkValue->Clear(bftUnknown);
            take = !(same && anyStored);
        }
        if (take && !DistinctFlag && skipped < toSkip) {
            ++skipped;
            take = false;
        }
        if (take) {
            table.BeginRunRow();
            // From the second row on each column's copy is worked out once (a one-row result
            // would only pay for it, unless the tree runs again).
            if ((stored > 0 || KeepsInputs) && ColumnCopies.empty())
                ColumnCopies.assign(shown.size(), TColumnCopy());
            Byte *row = table.ActiveRecordData();
            for (std::size_t k = 0; k < shown.size(); ++k)
                CopyFieldValue(shown[k], static_cast<Integer>(k), row);
            bool keep = !DistinctFlag || table.CheckActiveRecordConstraints();
            if (keep && DistinctFlag && skipped < toSkip) {
                ++skipped;
                keep = false;
            }
            if (keep) {
                table.PostRunRow();
                ++stored;
                anyStored = true;
            } else {
                table.Cancel();
            }
        }
        Next();
        if (tracing) {
            const Cardinal elapsed = Ticks() - start;
            if (elapsed != 0)
                TraceSink(IntToStr(rowNumber) + ": " + IntToStr(static_cast<Int64>(elapsed)));
        }
    }
    table.EndInsertRun();
    RowsFilled = stored;
    if (TopRowCount >= 0)
        TopRowCount = -1;
}

void TMRVAO::ReplaceInIndexAliasesToFields(const std::vector<AnsiString> &fieldNames,
                                           const std::vector<AnsiString> &aliases) {
    // An index entry that is the name of a stored field means that field, also when another column
    // shows that name (ORDER BY O.v while I.v is selected): only a name no field bears is an alias.
    auto isStoredName = [this](const AnsiString &name) {
        for (const TMRVFieldLink &link : FieldLinks)
            if (!link.Hidden && SameText(link.Name, name))
                return true;
        return false;
    };
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        if (aliases[i].empty() || ContainsText(fieldNames, aliases[i]) || isStoredName(aliases[i]))
            continue;
        for (AnsiString &entry : *ResultIndexFields)
            if (SameText(entry, aliases[i]))
                entry = fieldNames[i];
    }
}

void TMRVAO::FinalizeMaterialize(const std::vector<AnsiString> &fieldNames,
                                 const std::vector<AnsiString> &aliases) {
    TMRVTable &table = *ResultTable;
    if (HasResultIndex() && !DistinctFlag) {
        ReplaceInIndexAliasesToFields(fieldNames, aliases);
        table.SetIndexName(CreateIndexForMaterialize(false));
    }
    // A projection that shows every field under its own name changes nothing; any other makes the
    // table unfit for reuse, since the next fill writes the fields by their stored order.
    bool identity = fieldNames.size() == static_cast<std::size_t>(table.FieldCount());
    for (std::size_t i = 0; identity && i < fieldNames.size(); ++i)
        identity = fieldNames[i] == table.Fields()[static_cast<Integer>(i)]->FieldName() &&
                   (aliases[i].empty() || aliases[i] == fieldNames[i]);
    if (!identity) {
        ResultPoolLayout.clear();
        table.ApplyProjection(fieldNames, aliases);
    }
    ResultRefillable = KeepsInputs && identity && IntoTableName.empty() && !DistinctFlag &&
                       !HasResultIndex() && MayRefillRows(table.RecordCount());
    if (KeepsInputs)
        LinksBeforeMaterialize = FieldLinks;
    if (!VisibleColumns.empty() && IsRoot)
        for (Integer column : VisibleColumns) {
            const TMRVFieldLink &link = FieldLinks[static_cast<std::size_t>(column)];
            if (link.Hidden)
                RaiseHiddenVisibleColumn(10314, TableName, link, column);
        }
    LinkFieldsToResultTable();
    Materialized = true;
    AfterMaterialize();
    if (KeepsInputs)
        return; // they stay with the tree for its next run
    KeepSourceTables();
    LeftAO.reset();
    RightAO.reset();
}

bool TMRVLinkOrigin::Finds(const AnsiString &qualifier) const {
    return TableAnswersTo(qualifier, TableName, Alias, AnswersToTableName, OuterQueryShowsTableName);
}

std::shared_ptr<const TMRVLinkOrigin> TMRVAO::OriginOf(const TMRVFieldLink &link) {
    if (link.Origin)
        return link.Origin;
    const TMRVAO *source = link.SourceAO;
    if (link.IsExpression || !source || link.SourceFieldNo < 0 ||
        link.SourceFieldNo >= static_cast<Integer>(source->FieldLinks.size()))
        return nullptr;
    const TMRVFieldLink &from = source->FieldLinks[static_cast<std::size_t>(link.SourceFieldNo)];
    auto origin = std::make_shared<TMRVLinkOrigin>();
    if (source->DerivedTable) {
        // A derived table's column is known by its alias and the name it shows (a grouping over a
        // join with it still gives a subquery its group key T.k).
        origin->Alias = source->Alias;
        origin->FieldName = from.DisplayName.empty() ? from.Name : from.DisplayName;
        return origin;
    }
    if (!source->IsTable)
        return OriginOf(from);
    origin->TableName = source->TableName;
    origin->Alias = source->Alias;
    origin->FieldName = from.Name;
    origin->AnswersToTableName = source->AnswersToTableName;
    origin->OuterQueryShowsTableName = source->OuterQueryShowsTableName;
    return origin;
}

// Every stored link reads its table field; a hidden link loses its source (its operator is freed
// below), so a read of it raises 10309 instead of reaching freed memory.
void TMRVAO::LinkFieldsToResultTable() {
    Integer tableFieldNo = 0;
    for (TMRVFieldLink &link : FieldLinks) {
        link.Origin = OriginOf(link);
        link.SourceAO = nullptr;
        link.IsExpression = false;
        link.Aggregated = false;
        link.Expression.reset();
        if (link.Hidden) {
            link.SourceDataset = nullptr;
            continue;
        }
        link.SourceDataset = ResultTable.get();
        link.SourceFieldNo = tableFieldNo++;
    }
}

// A kept tree's next run (RunAgain): the table of its last run, whose layout the links it reads are
// made for, is emptied and filled again; what the first run settled about it (its columns, their
// names, that nothing hides a shown column) stands.
void TMRVAO::RefillMaterialized() {
    RefillInPlace = false;
    BeforeFill();
    TMRVTable &table = *ResultTable;
    TMRVCursor *cursor = table.Cursor();
    cursor->ReadOnly = false; // the last run left it read-only for its reader
    if (SettleStraightRefill()) {
        RefillStraight(StraightShown); // it lets the last run's rows go itself
    } else {
        StraightRowKnown = false;
        if (RowsFilled > 0) {
            // The table is this operator's own result table (in memory or temporary): no other
            // cursor reads it. The dataset forgets the rows it held.
            cursor->TableData->EmptyTable(cursor);
            table.First();
        }
        FillTableForMaterialize();
    }
    ResultRefillable = MayRefillRows(RowsFilled);
    // The links of the last run read this same table, whose layout stands: they come back as they
    // were, and the input links go back for the next run.
    std::swap(FieldLinks, LinksBeforeMaterialize);
    Materialized = true;
    AfterMaterialize();
}

// A small result lives in the in-memory database; a kept join's result is a temporary table of its
// own whatever its size, held between runs as its reader holds it until the next run anyway.
bool TMRVAO::MayRefillRows(Int64 rows) const {
    return ResultInMemory ? rows <= TMRVResultTablePool::MaxRows : typeid(*this) == typeid(TMRVAOJoin);
}

bool TMRVAO::SettleStraightRefill() {
    if (StraightSettled && !TraceSink && !AnyShowsNulls(StraightWayOperators))
        return true;
    StraightShown = ShownLinks();
    StraightSettled = MayRefillStraight(StraightShown);
    StraightWayOperators = StraightSettled ? OperatorsOnCopyWays() : std::vector<const TMRVAO *>();
    StraightOverwrites = false;
    StraightDefaults = true;
    if (StraightSettled) {
        const TMRVTableData *data = ResultTable->Cursor()->TableData;
        const TMRVBaseFieldManager *fields = data ? data->FieldManager.get() : nullptr;
        const TMRVBaseConstraintManager *constraints = data ? data->ConstraintManager.get() : nullptr;
        // Only a result in the in-memory database: its one row is written over in place.
        StraightOverwrites =
            ResultInMemory && fields && fields->FieldDefs &&
            (!constraints || !constraints->ConstraintDefs || constraints->ConstraintDefs->GetCount() == 0);
        for (Integer i = 0; StraightOverwrites && i < fields->FieldDefs->GetCount(); ++i)
            StraightOverwrites = !IsAutoincFieldType(fields->FieldDefs->GetFieldDef(i)->AdvancedFieldType);
        // A layout without defaults starts each row as a plain one does, without asking again.
        StraightDefaults = !fields || !fields->FieldDefs || fields->HasDefaultValues();
    }
    return StraightSettled;
}

// The links of the result's columns, in order.
std::vector<Integer> TMRVAO::ShownLinks() const {
    std::vector<Integer> shown;
    shown.reserve(FieldLinks.size());
    for (Integer i = 0; i < GetFieldLinkCount(); ++i)
        if (!FieldLinks[static_cast<std::size_t>(i)].Hidden)
            shown.push_back(i);
    return shown;
}

// Every shown column is a straight copy of a field of the table operator's current record (worked
// out by an earlier run): each row is put together in a buffer of the result's cursor and posted
// there as the dataset's post would, without the dataset's insert, post and cancel of each row (the
// table has no BLOB field, index or constraint: ResultRefillable). The dataset reads the rows afresh
// once they are in.
bool TMRVAO::MayRefillStraight(const std::vector<Integer> &shown) const {
    const TMRVCursor *cursor = ResultTable->Cursor();
    if (TraceSink || TopRowCount >= 0 || TopFirstRow > 1 || DistinctFlag || !cursor ||
        !CopiesEveryColumnStraight(shown) ||
        cursor->TableFieldDefs.GetCount() != static_cast<Integer>(shown.size()))
        return false;
    for (Integer i = 0; i < cursor->TableFieldDefs.GetCount(); ++i)
        if (IsBLOBFieldType(cursor->TableFieldDefs.GetFieldDef(i)->BaseFieldType))
            return false;
    return true;
}

void TMRVAO::RefillStraight(const std::vector<Integer> &shown) {
    TMRVTable &table = *ResultTable;
    TMRVCursor *cursor = table.Cursor();
    // Each row is put together in a buffer the tree keeps between runs, zeroed as a new one is (the
    // table has no BLOB field whose caches a buffer could hold).
    StraightRow.assign(static_cast<std::size_t>(cursor->RecordBufferSize), 0);
    struct TRowBuffer {
        TMRVCursor *Cursor;
        Byte *Saved;
        Byte *Row;
        ~TRowBuffer() { Cursor->CurrentRecordBuffer = Saved; }
    } buffer{cursor, cursor->CurrentRecordBuffer, StraightRow.data()};
    // The last run's rows go before this run stores one, and also when it fails part-way; a first
    // row may take the place of the last run's only row instead.
    struct TLastRows {
        TMRVCursor *Cursor;
        bool Left;
        void Empty() {
            if (std::exchange(Left, false))
                Cursor->TableData->EmptyTable(Cursor);
        }
        ~TLastRows() {
            try {
                Empty();
            } catch (...) {
                // The run's own failure is the one reported (a destructor lets nothing out).
            }
        }
    } last{cursor, RowsFilled > 0};
    const bool mayOverwrite = StraightOverwrites && StraightRowKnown && RowsFilled == 1;
    StraightRowKnown = false;
    Int64 stored = 0;
    const auto postRow = [&] {
        cursor->InternalInitRecord(buffer.Row, StraightDefaults);
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const TColumnCopy &column = ColumnCopies[k];
            if (!column.Owner->CopyRowDirect(column.Copy, buffer.Row))
                throw EMRVException(10026, "Cannot retrieve record");
        }
        cursor->CurrentRecordBuffer = buffer.Row;
        if (stored == 0 && mayOverwrite && last.Left && OverwriteOnlyRow(*cursor, buffer.Row)) {
            last.Left = false;
        } else {
            last.Empty();
            cursor->InternalPost(true);
            Check(cursor->ResultCode, cursor->ResultMessage);
        }
        if (stored++ == 0) {
            StraightRowID = cursor->CurrentRecordID;
            StraightRowKnown = true;
        }
    };
    TMRVAOTable *source = KeyLookUpSource();
    const TMRVKeptKeyLookUp::TResult looked = source ? KeyLookUp->Find() : TMRVKeptKeyLookUp::klWalk;
    if (looked == TMRVKeptKeyLookUp::klFound) {
        struct THeldRow {
            TMRVAOTable *Table;
            ~THeldRow() { Table->ReleaseRow(); }
        } held{source};
        source->HoldRow(KeyLookUp->Record(), KeyLookUp->RecordID());
        postRow();
    } else if (looked == TMRVKeptKeyLookUp::klWalk) {
        for (First(); !GetEof(); Next())
            if (!Filter || Filter->GetResult())
                postRow();
    }
    last.Empty();
    RowsFilled = stored;
    table.First(); // the dataset reads the new rows
}

// The table is this operator's own in-memory table, read only by its dataset, which reads the
// rows afresh after the refill; the update is the table's own, as an edit of the row would make it.
bool TMRVAO::OverwriteOnlyRow(TMRVCursor &cursor, Byte *row) {
    TMRVCursorDataLock lock(&cursor);
    TMRVTableData &data = *cursor.TableData;
    if (!data.RecordManager || data.RecordManager->RecordCount != 1)
        return false;
    cursor.CurrentRecordBuffer = row;
    cursor.CurrentRecordID = StraightRowID;
    return data.UpdateRecord(&cursor);
}

// The table operator whose row a kept tree's refill may look up by its key (KeyLookUp), or null: the
// tree's one input, whose row every shown column copies, under no filter of the tree's own.
TMRVAOTable *TMRVAO::KeyLookUpSource() {
    if (Filter || RightAO || !LeftAO || !LeftAO->IsTable)
        return nullptr;
    auto *table = static_cast<TMRVAOTable *>(LeftAO.get());
    for (const TColumnCopy &column : ColumnCopies)
        if (column.Owner != table)
            return nullptr;
    if (!KeyLookUpTried) {
        KeyLookUpTried = true;
        KeyLookUp = TMRVKeptKeyLookUp::For(*table);
    }
    return KeyLookUp ? table : nullptr;
}

void TMRVAO::ReleaseKeptInputs() {
    if (!KeepsInputs || !Materialized)
        return;
    KeepsInputs = false;
    LinksBeforeMaterialize.clear();
    KeepSourceTables();
    LeftAO.reset();
    RightAO.reset();
}

bool TMRVAO::RunAgain() {
    if (!KeepsInputs || !ResultRefillable || !Materialized || !ResultTable || !ResultTable->Active())
        return false;
    // Its reader may have given the result a view of its own: emptying it would then miss rows.
    const TMRVCursor *cursor = ResultTable->Cursor();
    if (!cursor || cursor->IsViewRestricted() || cursor->IsIndexApplied() || ResultTable->Filtered())
        return false;
    // The links of this run's result wait in LinksBeforeMaterialize until the refill puts them back.
    std::swap(FieldLinks, LinksBeforeMaterialize);
    Materialized = false;
    RefillInPlace = true;
    for (TMRVAO *input : {LeftAO.get(), RightAO.get()})
        if (input && input->IsTable)
            input->FilterStaysBound = true;
    return true;
}

// The FROM tables read here stay open for the next run of the statement where the pool takes them;
// their shared locks of this run end as they would when the operator is freed.
void TMRVAO::KeepSourceTables() {
    if (!ResultPool)
        return;
    for (TMRVAO *input : {LeftAO.get(), RightAO.get()}) {
        if (!input || !input->IsTable || input->SourcePoolKey.empty() || !input->ResultTable ||
            input->HasResultIndex() || input->DistinctFlag)
            continue;
        try {
            TMRVTable &table = *input->ResultTable;
            if (input->TablesLocked && table.Active() && table.Cursor())
                table.Cursor()->UnlockTable(ltS, true);
            input->TablesLocked = false;
            ResultPool->KeepSource(input->SourcePoolKey, input->ResultTable);
        } catch (const Exception &) {
        }
    }
}
