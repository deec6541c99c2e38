#include "Mrvsqlupdate.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "Ansistrings.h"
#include "Mrvbaseengine_database.h"
#include "Mrvdiskengine_lockwaits.h"
#include "Mrvexcept.h"
#include "Mrvlockorder.h"
#include "Mrvmain.h"
#include "Mrvmemory.h"
#include "Mrvsqldelete.h"
#include "Mrvsqlgiveway.h"
#include "Mrvsqlinsert.h"
#include "Mrvsqlselect.h"
#include "Mrvsqlwriteright.h"
#include "Syncobjs.h"

namespace {
const char *const TokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";

TToken MadeToken(TTokenType type, const AnsiString &text, std::uint16_t word = rwNone) {
    TToken token;
    token.TokenType = type;
    token.Text = text;
    token.ReservedWord = word;
    return token;
}

// Every row's new values, computed before the first row changes, held in blocks of the memory
// manager so that its limit applies to them. Each value is a kind byte, its type byte, an int32 size
// and its bytes; the values are read back in the order they were added.
class THeldValues {
public:
    THeldValues() = default;
    THeldValues(const THeldValues &) = delete;
    THeldValues &operator=(const THeldValues &) = delete;
    ~THeldValues() {
        for (Byte *block : Blocks)
            MemoryManager->FreeMem(block);
    }

    void Add(const TMRVVariant *value) {
        const Byte kind = !value ? None : value->GetIsNull() ? Null : Data;
        const Integer size = kind == Data ? value->GetDataSize() : 0;
        const std::size_t length = EntryHeaderSize + static_cast<std::size_t>(size);
        if (Blocks.empty() || Used.back() + length > Capacity.back()) {
            const std::size_t capacity = std::max(BlockSize, length);
            // The lists grow first: a block once got is always in them, to be freed.
            Blocks.reserve(Blocks.size() + 1);
            Used.reserve(Used.size() + 1);
            Capacity.reserve(Capacity.size() + 1);
            Blocks.push_back(static_cast<Byte *>(MemoryManager->GetMem(static_cast<Int64>(capacity))));
            Used.push_back(0);
            Capacity.push_back(capacity);
        }
        Byte *entry = Blocks.back() + Used.back();
        entry[0] = kind;
        entry[1] = kind == None ? Byte(bftUnknown) : Byte(value->GetDataType());
        std::memcpy(entry + 2, &size, sizeof size);
        if (size > 0)
            std::memcpy(entry + EntryHeaderSize, value->GetData(), static_cast<std::size_t>(size));
        Used.back() += length;
    }

    // The next value into held (a copy of its own); nil for no value.
    const TMRVVariant *Next(TMRVVariant &held) {
        if (ReadOffset >= Used[ReadBlock]) {
            ++ReadBlock;
            ReadOffset = 0;
        }
        const Byte *entry = Blocks[ReadBlock] + ReadOffset;
        Integer size = 0;
        std::memcpy(&size, entry + 2, sizeof size);
        ReadOffset += EntryHeaderSize + static_cast<std::size_t>(size);
        const auto type = static_cast<TMRVBaseFieldType>(entry[1]);
        if (entry[0] == None)
            return nullptr;
        if (entry[0] == Null)
            held.Clear(type);
        else
            held.SetData(entry + EntryHeaderSize, size, type);
        return &held;
    }

private:
    enum : Byte { None, Null, Data };
    static constexpr std::size_t EntryHeaderSize = 2 + sizeof(Integer);
    static constexpr std::size_t BlockSize = 16 * 1024;

    std::vector<Byte *> Blocks;
    std::vector<std::size_t> Used;
    std::vector<std::size_t> Capacity;
    std::size_t ReadBlock = 0;
    std::size_t ReadOffset = 0;
};
} // namespace

TMRVSQLUpdate::TMRVSQLUpdate(TMRVLexer &lexer, TDataSet *dataset)
    : TMRVSQLCommand(lexer, dataset), OwnLexer(std::make_unique<TMRVLexer>(AnsiString())) {}

// The query goes before the lexer that holds its tokens; the generated tokens are overwritten, as
// one of them may hold the password.
TMRVSQLUpdate::~TMRVSQLUpdate() {
    Query.reset();
    for (TSQLCommand &command : OwnLexer->Commands)
        for (TToken &token : command.Tokens)
            std::fill(token.Text.begin(), token.Text.end(), '\0');
}

TMRVOuterNames TMRVSQLUpdate::TargetNames() const {
    TMRVOuterNames target{{Table.TableName}, false, {}};
    if (!Table.Alias.empty())
        target.Names.push_back(Table.Alias);
    return target;
}

void TMRVSQLUpdate::EachValueExpression(const std::function<void(TMRVExpression &)> &visit) {
    for (auto &value : Values)
        visit(*value);
    if (RowForm)
        visit(*RowExpression);
}

// column or t.column, where t is the table's own name.
AnsiString TMRVSQLUpdate::ParseColumnName() {
    AnsiString name = CurrentToken.Text;
    GetNextToken();
    if (CurrentToken.TokenType == tktDot && SameText(name, Table.TableName)) {
        GetNextToken();
        name = CurrentToken.Text;
        GetNextToken();
    }
    return name;
}

void TMRVSQLUpdate::Parse() {
    if (!GetCurrentToken())
        throw EMRVException(30216, "Blank SQL command");
    GetNextToken(MRVTokenSets::TableNames, 30217,
                 "Table name expected, but '%s' found at line %d, column %d");
    ParseTableNameToken(Table);
    InMemory = Table.InMemory;
    if (!IsReservedWord(CurrentToken, rwSET))
        throw EMRVException(30220, TokenExpected, "SET", CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken();
    if (CurrentToken.TokenType == tktLeftParenthesis)
        ParseRowForm();
    else
        ParseValueList();
    // The subqueries of the values read the target's row, which shows its name and its alias; its
    // fields are known once it is open (ExecSQL).
    TMRVOuterNames target = TargetNames();
    target.ColumnsKnown = false;
    // The values read the row changed, whose fields its cursor finds by name: a qualifier there must
    // be one the target bears.
    auto bindToTarget = [&target](TMRVExprNodeField &field) {
        if (!field.TableName.empty() && !target.Bears(field.TableName))
            throw EMRVException(30197, "Field '%s' not found", field.TableName + "." + field.FieldName);
    };
    for (const auto &value : Values) {
        value->SetSubqueryOuterNames(target);
        value->ForEachField(bindToTarget);
        value->CheckSubqueryNames();
    }
    if (RowExpression) {
        RowExpression->SetSubqueryOuterNames(target);
        RowExpression->ForEachField(bindToTarget);
        RowExpression->CheckSubqueryNames();
    }
    GenerateQuery();
}

// c = v {, c = v}, up to WHERE or the end of the command.
void TMRVSQLUpdate::ParseValueList() {
    for (;;) {
        ColumnNames.push_back(ParseColumnName());
        if (CurrentToken.Text != "=")
            throw EMRVException(30221, TokenExpected, "=", CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
        GetNextToken();
        auto value = std::make_unique<TMRVExpression>();
        value->ParseForValueExpression(DataSet, &Lexer);
        GetCurrentToken();
        Values.push_back(std::move(value));
        if (CurrentToken.TokenType == tktNone || IsReservedWord(CurrentToken, rwWHERE))
            break;
        if (CurrentToken.TokenType != tktComma)
            throw EMRVException(30222, TokenExpected, ",", CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
        if (!GetNextToken())
            throw EMRVException(30223, "Unexpected end of SQL command found at line %d, column %d",
                                CurrentToken.Line, CurrentToken.Column);
    }
}

// (c {, c}) = (SELECT …), then WHERE or the end of the command. The subquery stays in the statement's
// lexer, which it reads again whenever it runs.
void TMRVSQLUpdate::ParseRowForm() {
    RowForm = true;
    GetNextToken();
    for (;;) {
        ColumnNames.push_back(ParseColumnName());
        if (CurrentToken.TokenType != tktComma)
            break;
        GetNextToken();
    }
    if (CurrentToken.TokenType != tktRightParenthesis)
        throw EMRVException(30494, TokenExpected, ")", CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken();
    if (CurrentToken.Text != "=")
        throw EMRVException(30495, TokenExpected, "=", CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken();
    const TToken start = CurrentToken;
    RowLine = start.Line;
    RowColumn = start.Column;
    auto *owner = dynamic_cast<TMRVDataSet *>(DataSet);
    RowExpression = std::make_unique<TMRVExpression>();
    RowExpression->ParseForRowSubqueryExpression(DataSet, &Lexer,
                                                 owner ? owner->DatabaseName() : AnsiString());
    // Anything but a subquery would leave every column null.
    if (RowExpression->IsEmpty())
        throw EMRVException(30495, TokenExpected, "SELECT", start.Text, start.Line, start.Column);
    GetCurrentToken();
    if (!IsReservedWord(CurrentToken, rwWHERE))
        CheckCommandEnded(20260);
}

// select * from [MEMORY] ["db".]t [alias] [PASSWORD "p"] followed by the statement's WHERE tokens.
void TMRVSQLUpdate::GenerateQuery() {
    TMRVLexer &own = *OwnLexer;
    own.AddCommand();
    own.AddToken(MadeToken(tktReservedWord, "select", rwSELECT));
    own.AddToken(MadeToken(tktString, "*"));
    own.AddToken(MadeToken(tktReservedWord, "from", rwFROM));
    if (Table.InMemory)
        own.AddToken(MadeToken(tktReservedWord, "MEMORY", rwMEMORY));
    if (!Table.DatabaseFileName.empty()) {
        own.AddToken(MadeToken(tktQuotedString, Table.DatabaseFileName));
        own.AddToken(MadeToken(tktDot, "."));
    }
    own.AddToken(MadeToken(tktBracketedString, Table.TableName));
    if (!Table.Alias.empty())
        own.AddToken(MadeToken(tktBracketedString, Table.Alias));
    if (!Table.Password.empty()) {
        own.AddToken(MadeToken(tktReservedWord, "PASSWORD", rwPASSWORD));
        own.AddToken(MadeToken(tktQuotedString, Table.Password));
    }
    if (IsReservedWord(CurrentToken, rwWHERE))
        do
            own.AddToken(CurrentToken);
        while (GetNextToken());
    ParseQuery();
    // The statement's text holds what the query was parsed from: the processor takes the locks that
    // a subquery depending on the outer row needs by the statement's lexer.
    if (own.HasCorrelatedSubqueries)
        Lexer.HasCorrelatedSubqueries = true;
}

// The generated query from its first token on: at the parse, and again before a run after one that
// gave way, since a run consumes the conditions it applies to its tree.
void TMRVSQLUpdate::ParseQuery() {
    TMRVLexer &own = *OwnLexer;
    own.Commands.back().CurrentTokenNo = 0;
    Query.reset();
    Query = TMRVSQLCommand::Create<TMRVSQLSelect>(own, DataSet);
    Query->AllowAnyDatabaseFile = AllowAnyDatabaseFile;
    Query->CheckCommandEnded(20260);
}

// Outside a transaction on a multi-user file the query may wait, while the statement holds its
// target's write lock, for a table that another statement holds while it waits for this target: the
// run then gives everything back and the statement runs again from its text (TMRVGiveWayRuns).
void TMRVSQLUpdate::ExecSQL(TDataSet *dataset, bool topLevel, bool /*requestLive*/, bool &readOnly,
                            TMRVExprAO * /*parentAO*/, TMRVExprCursor * /*parentCursor*/) {
    TMRVGiveWayRuns runs(TMRVTableWriteLocks::Tries, TMRVTableWriteLocks::PauseMs, 0);
    runs.Run([&](TMRVGiveWayRuns::TRun &run) { UpdateRows(dataset, topLevel, readOnly, run); },
             [&] { ParseQuery(); });
}

void TMRVSQLUpdate::UpdateRows(TDataSet *dataset, bool topLevel, bool &readOnly, TMRVGiveWayRuns::TRun &run) {
    RowsAffected = 0;
    // Waited for before the query opens the table; the statement's own locks below take it again.
    const std::unique_ptr<TMRVTable> target = TargetOfStatement(*Query, dataset);
    std::optional<TMRVTargetWriteRight> right;
    if (target)
        right.emplace(*target, TMRVTableWriteLocks::Tries, TMRVTableWriteLocks::PauseMs, 20223);
    run.MayGiveWay(right ? &*right : nullptr);
    Query->ExecSQL(dataset, topLevel, true, readOnly, nullptr, nullptr);
    TMRVTable &result = *Query->GetResultTable();
    TMRVCursor &cursor = *result.Cursor();
    TMRVTable table;
    OpenTableOfResult(result, table);
    TMRVOuterNames around = TargetNames();
    around.Columns = table.GetFieldNames();
    EachValueExpression([&around](TMRVExpression &value) {
        value.SetSubqueryOuterNames(around);
        value.CheckSubqueryColumnNames(); // also where no row changes
    });
    // The new values' subqueries that do not depend on the row run now: the rows are changed under
    // the database data's lock, where no component may be opened.
    EachValueExpression([](TMRVExpression &value) { value.RunSubqueriesAhead(); });
    // A value's name that the target lacks names nothing, refused as in every other clause.
    auto refuseUnknown = [&table](TMRVExprNodeField &field) {
        if (field.TableName.empty() && !field.FieldName.empty() && !table.FindField(field.FieldName))
            throw EMRVException(30197, "Field '%s' not found", field.FieldName);
    };
    EachValueExpression([&refuseUnknown](TMRVExpression &value) { value.ForEachField(refuseUnknown); });
    TMRVCursorDataLock dataLock(&cursor);
    EachValueExpression(
        [&table](TMRVExpression &value) { value.AssignCursor(table.Cursor(), nullptr, nullptr); });
    if (cursor.Session && cursor.Session->InTransaction) {
        // The table's write intent before the rows are read: no other session changes or deletes
        // one of them between the read and the change.
        TMRVTableWriteLocks locks(cursor);
        TMRVWholeStatementScope whole(table.Cursor());
        ChangeRows(result, table);
        return;
    }
    for (int attempt = 1;; ++attempt) {
        {
            // The write locks live for one attempt: they go before the pause, so that the
            // process whose record lock failed this attempt can post meanwhile.
            TMRVTableWriteLocks locks(cursor);
            TMRVCursor &changed = *table.Cursor();
            TMRVWholeStatementScope whole(&changed);
            // Held by the statement's own locks now, which a later attempt takes again after its pause.
            if (right)
                right->Release();
            changed.BeginBatchUpdate();
            try {
                ChangeRows(result, table);
                changed.EndBatchUpdate();
                return;
            } catch (...) {
                changed.CancelBatchUpdate();
                changed.EndBatchUpdate();
                if (attempt >= Attempts || MRVRunGaveWay())
                    throw;
            }
        }
        // Nor does the pause keep anything the process's other sessions need: the table data's lock,
        // and the session lock and the list of open databases of a statement with subqueries that
        // depend on the row, are left meanwhile.
        MRVPauseOutsideLocks(AttemptPauseMs);
    }
}

void TMRVSQLUpdate::ChangeRows(TMRVTable &result, TMRVTable &table) {
    RowsAffected = 0;
    // Each value stays where its expression left it: the expressions read the row as it was, from a
    // buffer of its own that the stores into the changed record do not touch.
    std::vector<const TMRVVariant *> values(ColumnNames.size());
    std::vector<Byte> row(static_cast<std::size_t>(table.Cursor()->GetRecordBufferSize()));
    EachValueExpression([&row](TMRVExpression &value) { value.AssignCursorBuffer(row.data(), false); });
    // Each field is looked up once, when the first row stores into it.
    std::vector<TField *> fields(ColumnNames.size(), nullptr);
    // Made once, so that no row pays for wrapping it.
    const std::function<void()> assign = [&] {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i])
                fields[i] = table.FieldByName(ColumnNames[i]);
            SetMRVVariantIntoField(values[i], *fields[i]);
        }
    };
    const std::vector<TMRVPageItemID> recordIDs = RecordIDsOfRows(result);
    TMRVIndexLeafHints hints(*table.Cursor());
    const TMRVDataSet::TStatementChanges statement(table);
    if (!ComputesValuesAhead()) {
        for (const TMRVPageItemID &recordID : recordIDs) {
            table.LoadRecordByID(recordID, row.data());
            ComputeValues(values);
            table.ChangeLoadedRecord(assign);
            ++RowsAffected;
        }
        return;
    }
    // A subquery that runs again for each row may read the table itself: it reads it as it was
    // before the statement, so every row's values are computed before the first row is changed.
    THeldValues computed;
    for (const TMRVPageItemID &recordID : recordIDs) {
        table.LoadRecordByID(recordID, row.data());
        ComputeValues(values);
        for (const TMRVVariant *value : values)
            computed.Add(value);
    }
    std::vector<TMRVVariant> held(ColumnNames.size());
    for (const TMRVPageItemID &recordID : recordIDs) {
        table.LoadRecordByID(recordID, row.data());
        for (std::size_t i = 0; i < held.size(); ++i)
            values[i] = computed.Next(held[i]);
        table.ChangeLoadedRecord(assign);
        ++RowsAffected;
    }
}

bool TMRVSQLUpdate::ComputesValuesAhead() const {
    if (RowForm)
        return RowExpression->HasCorrelatedSubqueries();
    for (const auto &value : Values)
        if (value->HasCorrelatedSubqueries())
            return true;
    return false;
}

void TMRVSQLUpdate::ComputeValues(std::vector<const TMRVVariant *> &values) {
    if (RowForm) {
        // A correlated subquery runs again for this row; no row leaves every column null.
        RowExpression->ResetSubqueryFieldValues();
        Integer fieldCount = 0;
        while (RowExpression->GetSubqueryFieldValue(fieldCount))
            ++fieldCount;
        if (fieldCount != static_cast<Integer>(ColumnNames.size()))
            throw EMRVException(20259,
                                "Number of field names does not equal the number of field values: %d <> %d. "
                                "Found at line %d, column %d",
                                static_cast<Integer>(ColumnNames.size()), fieldCount, RowLine, RowColumn);
    }
    for (std::size_t i = 0; i < ColumnNames.size(); ++i)
        values[i] = RowForm ? RowExpression->GetSubqueryFieldValue(static_cast<Integer>(i))
                            : Values[i]->GetValue(true);
}
