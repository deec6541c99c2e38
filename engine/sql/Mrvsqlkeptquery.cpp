// A prepared query kept between runs of its text; the rules of keeping are in the header.
#include "Mrvsqlkeptquery.h"

#include <algorithm>
#include <functional>

#include "Mrvbaseengine_database.h"
#include "Mrvdiskengine_tabledata.h"
#include "Mrvmain.h"
#include "Mrvrelationalalgebra_internal.h"

namespace {
// Calls visit on every node of the tree (children before the next sibling).
void ForEachNode(TMRVExprNode *node, const std::function<void(TMRVExprNode &)> &visit) {
    if (!node)
        return;
    visit(*node);
    for (const TMRVExprNodePtr &child : node->Children)
        ForEachNode(child.get(), visit);
}

// A parameter's value may be put into a kept constant when the parse made nothing of it but the
// constant: a number or a date (a text's parse looks at its characters, a null or a logical value
// chooses the grammar's rule).
bool IsRefillableValue(const TMRVVariant &value) {
    return !value.GetIsNull() && (value.IsNumericDataType() || value.IsDateTimeDataType());
}

TMRVDiskTableData *DiskTableDataOf(TMRVTable &table) {
    TMRVCursor *cursor = table.Active() ? table.Cursor() : nullptr;
    return cursor ? dynamic_cast<TMRVDiskTableData *>(cursor->TableData) : nullptr;
}

// The change stamp of the table's file (see TMRVDiskTableData::ChangeStampNow).
bool ChangeStampOf(TMRVDiskTableData *data, Int64 &processChanges, Integer &fileChanges) {
    if (!data)
        return false;
    TMRVDatabaseDataLock lock(data->DatabaseData);
    return data->ChangeStampNow(processChanges, fileChanges);
}
} // namespace

void TMRVKeptQuery::Drop() {
    FCommand = nullptr;
    FTables.clear();
    FParameters.clear();
}

bool TMRVKeptQuery::Keep(TMRVSQLCursorCommand &command, TMRVLexer &lexer, TDataSet *owner,
                         const AnsiString &text) {
    Drop();
    if (TryToKeep(command, lexer, owner, text))
        return true;
    Drop();
    if (command.RootAO)
        command.RootAO->ReleaseKeptInputs();
    return false;
}

bool TMRVKeptQuery::TryToKeep(TMRVSQLCursorCommand &command, TMRVLexer &lexer, TDataSet *owner,
                              const AnsiString &text) {
    TMRVAO *root = command.RootAO.get();
    if (!Enabled || !root || !root->KeepsInputs || !root->ResultRefillable || !root->LeftAO ||
        lexer.Commands.size() != 1)
        return false;
    // The FROM tables: the root's one input, or both inputs of a join (MayRunAgain).
    std::vector<TMRVAO *> tables;
    for (TMRVAO *input : {root->LeftAO.get(), root->RightAO.get()})
        if (input && input->IsTable)
            tables.push_back(input);
    if (tables.empty())
        return false;
    std::vector<TMRVExpression *> conditions{root->Filter.get()};
    for (TMRVAO *table : tables)
        conditions.push_back(table->Filter.get());
    // Every parameter token must stand as exactly one constant of the conditions.
    std::vector<TParameterUse> uses;
    for (const TToken &token : lexer.Commands[0].Tokens) {
        if (token.TokenType != tktParameter)
            continue;
        if (!token.ParamValue || !IsRefillableValue(*token.ParamValue))
            return false;
        auto use = std::find_if(uses.begin(), uses.end(),
                                [&](const TParameterUse &u) { return u.Name == token.Text; });
        if (use == uses.end())
            use = uses.insert(uses.end(), {token.Text, token.ParamValue->GetDataType(), {}});
        else if (use->Type != token.ParamValue->GetDataType())
            return false;
        use->Constants.push_back(nullptr); // a place for the constant, found below
    }
    bool fits = true;
    for (TMRVExpression *condition : conditions) {
        if (!condition)
            continue;
        if (condition->HasVolatileNodes())
            return false;
        ForEachNode(condition->Root.get(), [&](TMRVExprNode &node) {
            auto *constant = dynamic_cast<TMRVExprNodeConst *>(&node);
            if (!constant || constant->ParamName.empty())
                return;
            auto use = std::find_if(uses.begin(), uses.end(),
                                    [&](const TParameterUse &u) { return u.Name == constant->ParamName; });
            TMRVExprNodeConst **place = nullptr;
            if (use != uses.end()) {
                auto free = std::find(use->Constants.begin(), use->Constants.end(), nullptr);
                if (free != use->Constants.end())
                    place = &*free;
            }
            if (!place || constant->Result.GetDataType() != use->Type)
                fits = false;
            else
                *place = constant;
        });
    }
    for (const TParameterUse &use : uses)
        fits = fits && std::find(use.Constants.begin(), use.Constants.end(), nullptr) == use.Constants.end();
    if (!fits)
        return false;
    auto *dataset = dynamic_cast<TMRVDataSet *>(owner);
    FCommand = &command;
    for (TMRVAO *table : tables)
        FTables.push_back({table->ResultTable.get(), DiskTableDataOf(*table->ResultTable), -1, -1});
    FText = text;
    FOwnerDatabase = dataset ? dataset->DatabaseName() : AnsiString();
    FOwnerSession = dataset ? dataset->SessionName() : AnsiString();
    FOwnerInMemory = dataset && dataset->InMemory();
    FOwnerType = dataset ? &typeid(*owner) : nullptr;
    FParameters = std::move(uses);
    return SettleAfterRun();
}

TMRVDiskTableData *TMRVKeptQuery::TKeptTable::OpenData() const {
    const TMRVCursor *cursor = Table->Active() ? Table->Cursor() : nullptr;
    return cursor && Data && cursor->TableData == Data ? Data : nullptr;
}

bool TMRVKeptQuery::SettleAfterRun() {
    for (TKeptTable &table : FTables)
        if (!ChangeStampOf(table.OpenData(), table.ProcessChanges, table.FileChanges))
            return false;
    return TablesIdle();
}

bool TMRVKeptQuery::TablesIdle() {
    for (TKeptTable &table : FTables)
        if (!TMRVResultTablePool::Idle(*table.Table))
            return false;
    return true;
}

bool TMRVKeptQuery::OwnerStands(TDataSet *owner, const AnsiString &text) const {
    if (text != FText)
        return false;
    // The owner's names compared where they stand, not copied for each run; an owner of the kept one's
    // exact type is an engine dataset, which a cast would find by walking the class tree.
    auto *dataset = owner && FOwnerType && typeid(*owner) == *FOwnerType ? static_cast<TMRVDataSet *>(owner)
                                                                         : dynamic_cast<TMRVDataSet *>(owner);
    if (!dataset)
        return FOwnerDatabase.empty() && FOwnerSession.empty() && !FOwnerInMemory;
    return dataset->DatabaseName() == FOwnerDatabase && dataset->SessionName() == FOwnerSession &&
           dataset->InMemory() == FOwnerInMemory;
}

bool TMRVKeptQuery::StampStands(const TKeptTable &table) const {
    Int64 processChanges = -1;
    Integer fileChanges = -1;
    return ChangeStampOf(table.OpenData(), processChanges, fileChanges) &&
           processChanges == table.ProcessChanges && fileChanges == table.FileChanges;
}

bool TMRVKeptQuery::TablesStand() {
    // A single table's stamp is read under the hold that takes it back (its file's lock, taken once
    // a run); two tables' locks may be two files', which are never held together.
    if (FTables.size() == 1)
        return TMRVResultTablePool::InUse(*FTables[0].Table, [this] { return StampStands(FTables[0]); });
    // Every table in use again first: whatever needs one alone from now on closes it only after this
    // run.
    for (TKeptTable &table : FTables)
        if (!TMRVResultTablePool::InUse(*table.Table))
            return false;
    for (const TKeptTable &table : FTables)
        if (!StampStands(table))
            return false;
    return true;
}

bool TMRVKeptQuery::TakeParameters(const TMRVSQLParams &params) {
    // Every value is checked before any is put in: a refused run leaves the constants as they were.
    FTaken.clear();
    for (const TParameterUse &use : FParameters) {
        const TMRVSQLParam *param = params.GetParamByName(use.Name);
        if (!param || !IsRefillableValue(*param) || param->GetDataType() != use.Type)
            return false;
        FTaken.push_back(param);
    }
    for (std::size_t i = 0; i < FParameters.size(); ++i)
        for (TMRVExprNodeConst *constant : FParameters[i].Constants)
            constant->Result.Assign(*FTaken[i], true);
    return true;
}

bool TMRVKeptQuery::RunAgain(TDataSet *owner, const AnsiString &text, const TMRVSQLParams &params,
                             bool requestLive, bool &readOnly) {
    if (!FCommand)
        return false;
    if (requestLive || !OwnerStands(owner, text) || !TablesStand() || !TakeParameters(params)) {
        Drop();
        return false;
    }
    TMRVSQLCursorCommand &command = *FCommand;
    bool ran = false;
    try {
        ran = command.ExecAgain(owner, requestLive, readOnly);
    } catch (...) {
        Drop();
        throw;
    }
    // A run that went through stands even when the statement cannot be kept for the next one. The
    // stamps TablesStand read before the run stay the ones the next run compares with: a change
    // applied during the run then drops the statement as one applied after it would.
    if (ran && (!command.RootAO->ResultRefillable || !TablesIdle())) {
        Drop();
        command.RootAO->ReleaseKeptInputs();
    } else if (!ran) {
        Drop();
    }
    return ran;
}
