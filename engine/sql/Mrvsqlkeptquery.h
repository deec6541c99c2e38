// A prepared query kept from one run of its text to the next: the parsed statement with its operator
// tree, whose table operators hold their FROM tables open (their cursors idle between runs, keeping
// the plans of their steps), and whose result table is refilled in place. The next run only puts the
// parameters' new values into the constants made from them.
//
// Kept only for a statement of one SELECT that the tree can run again (TMRVSQLCursorCommand::MayRunAgain:
// over one table, or an inner join of two tables on join columns), whose parameters all stand as
// values in its conditions (no parameter read as a name, a TOP count, an ORDER BY position or an
// escape) and hold numbers or dates, with no subquery, outer reference or other value that a run may
// not repeat, on disk tables whose cursors may stay idle (single-user databases this process holds).
// Used again only while
// - the text, the owner's database, session and in-memory setting are those it was made under,
// - no table's cursor was closed meanwhile (a drop, rename, restructure, index change or exclusive
//   open closes it),
// - every table's change stamp stands: nothing was applied to its database file since the last run
//   began, by the rule a closed table's kept definitions follow (docs/storage-format.md),
// - every parameter still holds a value of the type it held when the statement was parsed.
// Otherwise the statement is parsed and built afresh, as every run did before.
#pragma once

#include <memory>
#include <typeinfo>
#include <vector>

#include "Mrvsqlcursorcommand.h"

class TMRVDiskTableData;
class TMRVExprNodeConst;

class TMRVKeptQuery {
public:
    // Whether a statement is kept at all (tests compare with runs that keep nothing).
    bool Enabled = true;

    // Takes a run's statement over (true) when it may run again; the caller keeps the command, the
    // lexer and the owner unchanged while it holds. text: the SQL text it was parsed from.
    bool Keep(TMRVSQLCursorCommand &command, TMRVLexer &lexer, TDataSet *owner, const AnsiString &text);
    // Runs the kept statement again with the parameters' values now; false when it does not hold
    // (it is then dropped, and the caller runs the text afresh). An error of the run drops it too.
    bool RunAgain(TDataSet *owner, const AnsiString &text, const TMRVSQLParams &params, bool requestLive,
                  bool &readOnly);
    bool Holds() const { return FCommand != nullptr; }
    void Drop();

private:
    struct TParameterUse {
        AnsiString Name;
        TMRVBaseFieldType Type = bftUnknown;
        std::vector<TMRVExprNodeConst *> Constants; // owned by the tree's conditions
    };
    bool TryToKeep(TMRVSQLCursorCommand &command, TMRVLexer &lexer, TDataSet *owner, const AnsiString &text);
    // A FROM table of the tree, held by it.
    struct TKeptTable {
        TMRVTable *Table = nullptr;
        TMRVDiskTableData *Data = nullptr; // its data when it was kept
        Int64 ProcessChanges = -1;
        Integer FileChanges = -1;
        // Its data while its component stays open on it: the tree opened the component once, and
        // nothing opens it again once it is closed.
        TMRVDiskTableData *OpenData() const;
    };
    bool OwnerStands(TDataSet *owner, const AnsiString &text) const;
    bool TablesStand();
    // The table's change stamp is the one noted after the last run.
    bool StampStands(const TKeptTable &table) const;
    bool TakeParameters(const TMRVSQLParams &params);
    // After the first run: each table's cursor goes idle and its stamp is noted; false when one
    // cannot stay.
    bool SettleAfterRun();
    bool TablesIdle();

    TMRVSQLCursorCommand *FCommand = nullptr; // borrowed from the processor
    std::vector<TKeptTable> FTables;
    AnsiString FText;
    AnsiString FOwnerDatabase;
    AnsiString FOwnerSession;
    bool FOwnerInMemory = false;
    // The exact type of the owner the statement was kept for (none when it was no engine dataset):
    // an owner of that type is taken as the dataset it is without a cast on every run.
    const std::type_info *FOwnerType = nullptr;
    std::vector<TParameterUse> FParameters;
    std::vector<const TMRVSQLParam *> FTaken; // the values of a run, in the order of FParameters
};
