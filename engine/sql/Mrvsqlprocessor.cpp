#include "Mrvsqlprocessor.h"

#include "Mrvdiskengine_statementage.h"

#include "Mrvexcept.h"
#include "Mrvlocalengine.h"
#include "Mrvmain.h"
#include "Mrvmain_componentlocks.h"
#include "Mrvsqlddl.h"
#include "Mrvsqldelete.h"
#include "Mrvsqlindexstatements.h"
#include "Mrvsqlinsert.h"
#include "Mrvsqlselect.h"
#include "Mrvsqlsubquery.h"
#include "Mrvsqlupdate.h"
#include "Rtlmath.h"

namespace {
const char *const UnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
const char *const ObjectTypeExpected = "Object type keyword expected, but '%s' found at line %d, column %d";
const char *const SqlTokenExpected = "SQL token expected, but '%s' found at line %d, column %d";

// Reads the word after ALTER, CREATE, DROP or RENAME; at the end of the command raises the given
// code at the first word's place.
TToken SecondWord(TMRVLexer &lexer, const TToken &first, Integer endCode) {
    TToken second;
    if (!lexer.GetNextToken(second))
        throw EMRVException(endCode, UnexpectedEnd, first.Line, first.Column);
    return second;
}

// A statement with a subquery that depends on the outer row holds the session lock and the list of
// open databases while it runs: each run of that subquery, under the walk's database data's lock,
// makes, opens and closes its components and looks up their database data, and both locks go before
// a database data's lock.
class TCorrelatedSubqueryLocks {
public:
    void TakeFor(const TMRVLexer &lexer) {
        if (lexer.HasCorrelatedSubqueries)
            Locks.Take();
    }

private:
    TMRVComponentLocks Locks;
};

[[noreturn]] void RaiseObjectTypeExpected(Integer code, const TToken &token) {
    throw EMRVException(code, ObjectTypeExpected, token.Text, token.Line, token.Column);
}
} // namespace

// The subqueries inside the statements' conditions run through this layer: their services are
// installed with the first processor.
TMRVSQLProcessor::TMRVSQLProcessor(TDataSet *ownerDataset) : OwnerDataset(ownerDataset) {
    MRVSQLStartup();
}

// The last command goes before the lexer whose tokens it refers to.
TMRVSQLProcessor::~TMRVSQLProcessor() {
    ClearQueries();
}

void TMRVSQLProcessor::PrepareStatement(const AnsiString &text) {
    if (text != SQLText)
        ResultTables.CloseSources();
    SQLText = text;
}

TMRVCursor *TMRVSQLProcessor::OpenQuery() {
    try {
        return RunQueries();
    } catch (...) {
        // A failed run closes the tables it opened, kept statement or not: nothing of it stays in
        // the way of a change of those tables.
        ClearQueries();
        throw;
    }
}

TMRVCursor *TMRVSQLProcessor::RunQueries() {
    RowsAffected = 0;
    TCorrelatedSubqueryLocks locks;
    if (KeptQuery.Holds() && Lexer)
        locks.TakeFor(*Lexer);
    if (KeptQuery.Holds() && KeptQuery.RunAgain(OwnerDataset, SQLText, Params, RequestLive, ReadOnly)) {
        TMRVCursor *cursor = LastCommand()->GetResultCursor();
        if (cursor)
            cursor->InternalFirst();
        return cursor;
    }
    ClearQueries();
    const bool reuse = LexerReusable && Lexer && LexedText == SQLText;
    LexerReusable = false;
    if (reuse) {
        RebindParameters(*Lexer);
    } else {
        Lexer.reset();
        Lexer = std::make_unique<TMRVLexer>(SQLText, &Params);
        LexedText = SQLText;
    }
    // Positional markers are numbered as the text is read: such a text is always read anew.
    bool queriesOnly = SQLText.find('?') == AnsiString::npos;
    // A text of one query may keep its statement for the next run (TMRVKeptQuery).
    const bool mayKeep = KeptQuery.Enabled && queriesOnly && !RequestLive && Lexer->Commands.size() == 1;
    for (;;) {
        // The command's age, taken as it first starts: its parse's opens and its waits take part in
        // the order of statement ages (Mrvdiskengine_statementage.h).
        TMRVStatementAgeScope age;
        {
            TMRVAgedWaitsScope parse;
            if (!ParseNextCommand(*Lexer))
                break;
        }
        TMRVSQLCommand &command = *Queries.back();
        auto *query = dynamic_cast<TMRVSQLUnion *>(&command);
        queriesOnly = queriesOnly && query != nullptr;
        if (query)
            query->KeepTree = mayKeep;
        locks.TakeFor(*Lexer);
        command.ExecSQL(OwnerDataset, true, RequestLive, ReadOnly, nullptr, nullptr);
        RowsAffected = CheckedAdd64(RowsAffected, command.RowsAffected);
    }
    LexerReusable = queriesOnly;
    if (mayKeep && queriesOnly && Queries.size() == 1)
        KeptQuery.Keep(static_cast<TMRVSQLUnion &>(*Queries.back()), *Lexer, OwnerDataset, SQLText);
    TMRVSQLCommand *last = LastCommand();
    TMRVCursor *cursor = last ? last->GetResultCursor() : nullptr;
    if (cursor)
        cursor->InternalFirst();
    return cursor;
}

// Every parameter token takes the value its parameter has now, as reading the text would give it;
// the lexer starts again at the first command.
void TMRVSQLProcessor::RebindParameters(TMRVLexer &lexer) {
    for (TSQLCommand &command : lexer.Commands) {
        command.CurrentTokenNo = 0;
        for (TToken &token : command.Tokens) {
            if (token.TokenType != tktParameter)
                continue;
            const TMRVSQLParam *param = Params.GetParamByName(token.Text);
            if (!param)
                throw EMRVException(30358, "Value for parameter '%s' not found", token.Text);
            token.ParamValue = std::make_shared<TMRVVariant>(bftUnknown);
            token.ParamValue->Assign(*param, true);
        }
    }
    lexer.CurrentCommandNo = -1;
}

TMRVCursor *TMRVSQLProcessor::ExecuteQuery() {
    return OpenQuery();
}

bool TMRVSQLProcessor::ParseNextCommand(TMRVLexer &lexer) {
    if (lexer.CommandCount == 0)
        throw EMRVException(30145, "Blank SQL command");
    if (!lexer.GetNextCommand())
        return false;
    ClearQueries();
    TToken first;
    if (!lexer.GetCurrentToken(first))
        throw EMRVException(30146, "Blank SQL command");
    if (first.TokenType != tktReservedWord) {
        if (first.TokenType != tktLeftParenthesis)
            throw EMRVException(30154, SqlTokenExpected, first.Text, first.Line, first.Column);
        AddSelectQuery(lexer);
        return true;
    }
    switch (first.ReservedWord) {
    case rwSELECT:
        AddSelectQuery(lexer);
        break;
    case rwUPDATE:
        AddUpdateQuery(lexer);
        break;
    case rwDELETE:
        AddDeleteQuery(lexer);
        break;
    case rwINSERT:
        AddInsertQuery(lexer);
        break;
    case rwTRUNCATE:
        AddTruncateTableQuery(lexer);
        break;
    case rwSTART:
        AddStartTransaction(lexer);
        break;
    case rwCOMMIT:
        AddCommit(lexer);
        break;
    case rwROLLBACK:
        AddRollback(lexer);
        break;
    case rwALTER: {
        TToken second = SecondWord(lexer, first, 30152);
        if (!IsReservedWord(second, rwTABLE))
            RaiseObjectTypeExpected(30151, second);
        AddAlterTableQuery(lexer);
        break;
    }
    case rwCREATE: {
        TToken second = SecondWord(lexer, first, 30148);
        if (IsReservedWord(second, rwTABLE))
            AddCreateTableQuery(lexer);
        else if (IsReservedWord(second, rwUNIQUE) || IsReservedWord(second, rwINDEX))
            AddCreateIndex(lexer);
        else
            RaiseObjectTypeExpected(30147, second);
        break;
    }
    case rwDROP: {
        TToken second = SecondWord(lexer, first, 30150);
        if (IsReservedWord(second, rwTABLE))
            AddDropTableQuery(lexer);
        else if (IsReservedWord(second, rwINDEX))
            AddDropIndexQuery(lexer);
        else
            RaiseObjectTypeExpected(30149, second);
        break;
    }
    case rwRENAME: {
        TToken second = SecondWord(lexer, first, 30353);
        if (IsReservedWord(second, rwTABLE))
            lexer.GetNextToken(second);
        AddRenameTableQuery(lexer);
        break;
    }
    default:
        throw EMRVException(30153, SqlTokenExpected, first.Text, first.Line, first.Column);
    }
    return true;
}

// A command whose parsing fails is released and leaves the list empty.
template <class T> void TMRVSQLProcessor::Add(TMRVLexer &lexer) {
    std::unique_ptr<T> command = TMRVSQLCommand::Create<T>(lexer, OwnerDataset);
    command->ResultTablePool = &ResultTables;
    Queries.push_back(std::move(command));
}

void TMRVSQLProcessor::AddSelectQuery(TMRVLexer &lexer) {
    Add<TMRVSQLUnion>(lexer);
    Queries.back()->CheckCommandEnded(20260);
}

void TMRVSQLProcessor::AddInsertQuery(TMRVLexer &lexer) {
    Add<TMRVSQLInsert>(lexer);
}
void TMRVSQLProcessor::AddUpdateQuery(TMRVLexer &lexer) {
    Add<TMRVSQLUpdate>(lexer);
}
void TMRVSQLProcessor::AddDeleteQuery(TMRVLexer &lexer) {
    Add<TMRVSQLDelete>(lexer);
}
void TMRVSQLProcessor::AddTruncateTableQuery(TMRVLexer &lexer) {
    Add<TMRVDDLTruncateTable>(lexer);
}
void TMRVSQLProcessor::AddCreateTableQuery(TMRVLexer &lexer) {
    Add<TMRVDDLCreateTable>(lexer);
}
void TMRVSQLProcessor::AddDropTableQuery(TMRVLexer &lexer) {
    Add<TMRVDDLDropTable>(lexer);
}
void TMRVSQLProcessor::AddAlterTableQuery(TMRVLexer &lexer) {
    Add<TMRVDDLAlterTable>(lexer);
}
void TMRVSQLProcessor::AddRenameTableQuery(TMRVLexer &lexer) {
    Add<TMRVDDLRenameTable>(lexer);
}
void TMRVSQLProcessor::AddCreateIndex(TMRVLexer &lexer) {
    Add<TMRVDDLCreateIndex>(lexer);
}
void TMRVSQLProcessor::AddDropIndexQuery(TMRVLexer &lexer) {
    Add<TMRVDDLDropIndex>(lexer);
}
void TMRVSQLProcessor::AddStartTransaction(TMRVLexer &lexer) {
    Add<TMRVSQLStartTransaction>(lexer);
}
void TMRVSQLProcessor::AddCommit(TMRVLexer &lexer) {
    Add<TMRVSQLCommit>(lexer);
}
void TMRVSQLProcessor::AddRollback(TMRVLexer &lexer) {
    Add<TMRVSQLRollback>(lexer);
}

void TMRVSQLProcessor::ClearQueries() {
    KeptQuery.Drop();
    Queries.clear();
}
