// TMRVSQLDelete: DELETE FROM t [WHERE …]. The statement's own tokens are rewritten to
// "select * FROM t [WHERE …]"; that query runs live over the table and every row of its result is
// deleted, outside a transaction under the table's read-write lock and in one batch.
#pragma once

#include <memory>
#include <vector>

#include "Mrvsqlcommand.h"
#include "Mrvsqlgiveway.h"

class TMRVTableData;

class TMRVSQLSelect;
class TMRVTable;

class TMRVSQLDelete : public TMRVSQLCommand {
public:
    TMRVSQLDelete(TMRVLexer &lexer, TDataSet *dataset);
    ~TMRVSQLDelete() override;

    void Parse() override;
    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;

    std::unique_ptr<TMRVSQLSelect> Query;

private:
    Integer CommandNo = 0; // the statement's command in the lexer
    void ParseQuery();
    void DeleteRows(TDataSet *dataset, bool topLevel, bool &readOnly, TMRVGiveWayRuns::TRun &run);
};

// Opens a second component on the table that a live one-table result shows, through which UPDATE and
// DELETE change the rows that the result held.
void OpenTableOfResult(TMRVTable &result, TMRVTable &table);

// The record IDs of every row of a live result, in its order, taken in one walk of its cursor before
// any row changes: a change would otherwise move the live result (a row whose new values still match
// could be met again, one that moves ahead of the walk missed) and make each step of the walk search
// the table anew. The result's own record window is left where it was.
std::vector<TMRVPageItemID> RecordIDsOfRows(TMRVTable &result);

// The write locks of UPDATE and DELETE on the cursor of a live result, taken before the rows are read.
// Outside a transaction ltRW, tried up to 1125 times, the ordered locks let go during each 80 ms pause
// (20223 "Table is locked" at the end), then one try of ltXIRW. Inside one the write intent ltXIRW,
// which keeps other writers out while the statement reads and changes its rows (the transaction keeps
// the intent of the rows it changed until it ends), waited for as a row's change waits for it (900
// tries 100 ms apart, as the component's lock delays scale them; -13 "Table is locked" at the end).
// Released by the destructor.
class TMRVTableWriteLocks {
public:
    explicit TMRVTableWriteLocks(TMRVCursor &cursor);
    ~TMRVTableWriteLocks();
    TMRVTableWriteLocks(const TMRVTableWriteLocks &) = delete;
    TMRVTableWriteLocks &operator=(const TMRVTableWriteLocks &) = delete;

    static constexpr Integer Tries = 1125;
    static constexpr Cardinal PauseMs = 80;
    static constexpr Integer IntentTries = 900;
    static constexpr Integer IntentDelayMs = 100;

private:
    TMRVCursor &FCursor;
    bool FInTransaction;
    bool FIntent = false;
};

// While UPDATE or DELETE changes its rows, holding the table's locks, the table's indexes take each
// delete from the leaf the previous one left where they can; off again when the rows are done, also
// when a row fails.
class TMRVIndexLeafHints {
public:
    explicit TMRVIndexLeafHints(TMRVCursor &cursor);
    ~TMRVIndexLeafHints();
    TMRVIndexLeafHints(const TMRVIndexLeafHints &) = delete;
    TMRVIndexLeafHints &operator=(const TMRVIndexLeafHints &) = delete;

private:
    TMRVTableData *FTableData;
};
