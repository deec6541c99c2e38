// TMRVSQLCursorCommand: the base of the query commands. It parses and applies ORDER BY, holds the
// INTO target and the root of the operator tree, and runs the query: build the tree, take shared
// locks on every source table, execute, decide whether the result may be edited, and copy the
// result into the INTO table when the tree did not fill it itself.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Mrvsqlcommand.h"

class TMRVCursor;

// What one ORDER BY item sorts by, as its statement bound it (docs/sql-names.md): a result column by
// its position (ByPosition: Position, from 0) or by the name it shows (ShownName), or a column of an
// operator below the root that the binding walk chose (Source's link Column), which the root links on.
struct TMRVSortColumn {
    bool ByPosition = false;
    Integer Position = -1;
    AnsiString ShownName;
    TMRVAO *Source = nullptr; // not owned: an operator of the tree being built
    Integer Column = -1;
    AnsiString Name; // as written, for a refusal
    bool Descending = false;
};

class TMRVSQLCursorCommand : public TMRVSQLCommand {
public:
    bool ParseOrderByClause();
    bool ParseSortSpecification();
    // A sort item's text: a parameter may also hold a column position.
    AnsiString NameOrNumberOfToken(const TToken &token) const;
    // ORDER BY over the result's columns alone, by position or by the name a column shows (a set
    // operation's ORDER BY); a name no result column shows is refused (30197).
    std::vector<TMRVSortColumn> OutputSortColumns() const;
    // Sets the result index of the root on the sort columns bound.
    static void SortRoot(TMRVAO &root, const std::vector<TMRVSortColumn> &columns);
    bool OpenAndLockTablesBeforeSelect();
    bool UnlockTablesAfterSelect();

    void ExecSQL(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor) override;
    TMRVCursor *GetResultCursor() override;
    TDataSet *GetResultDataset() override;
    TMRVTable *GetResultTable() const { return RootAO ? RootAO->ResultTable.get() : nullptr; }

    // A statement kept between runs (TMRVKeptQuery) builds a tree that keeps its inputs when the tree
    // is of a shape that can run again: a projection without computed columns over one table, with
    // no grouping, DISTINCT, order, TOP or INTO.
    bool KeepTree = false;
    static bool MayRunAgain(const TMRVAO &root);
    // Runs the kept tree again, its constants as the caller left them; false (nothing run) when the
    // tree cannot run again.
    bool ExecAgain(TDataSet *dataset, bool requestLive, bool &readOnly);

    virtual bool AllConditionsApplied() = 0;
    virtual std::unique_ptr<TMRVAO> BuildAOTree(TDataSet *dataset, bool requestLive, TMRVExprAO *parentAO,
                                                TMRVExprCursor *parentCursor, bool allowUnapplied) = 0;

    TDataSet *TreeDataSet = nullptr;
    AnsiString IntoDatabaseName;
    AnsiString IntoTableName;
    bool Immediate = false;
    std::vector<TMRVSortSpecification> SortSpecifications;
    // The component of an INTO database named by its file; it outlives the tree, whose result may be
    // the target table.
    std::unique_ptr<TMRVDatabase> IntoDatabase;
    std::unique_ptr<TMRVAO> RootAO;

    // The lock wait: passes, and the pause between them (replaced by tests).
    static constexpr int LockPasses = 900;
    static constexpr Cardinal LockPassPauseMs = 100;
    static std::function<void(Cardinal)> SleepFunction;

protected:
    using TMRVSQLCommand::TMRVSQLCommand;

private:
    AnsiString IntoDatabaseComponent(TDataSet *dataset);
    // The run of a built tree: locks, execution, the read-only decision and the INTO copy.
    void RunTree(TDataSet *dataset, bool topLevel, bool requestLive, bool &readOnly, TMRVExprAO *parentAO,
                 TMRVExprCursor *parentCursor);
};
