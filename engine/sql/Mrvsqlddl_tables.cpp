// CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE: their grammars and the table component operations
// they run. A component's refusal reaches the caller inside the statement's own error.

#include "Mrvsqlddl.h"

#include "Mrvexcept.h"

namespace {
// The arguments after the error number go in this order: the word wanted, the text found, then its
// line and column.
constexpr const char *TokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr const char *AlterWordExpected =
    "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
} // namespace

// Runs the work and turns an Exception out of it into an EMRVException that carries the
// statement's own number, with the first message set inside the text. The inner error's number is
// not passed on, so a caller that tells errors apart by number sees the one given here. An
// exception of a type not derived from Exception goes through unchanged.
template <class F> void TMRVDDLTableManipulation::Marked(Integer code, const char *text, F work) {
    try {
        work();
    } catch (const Exception &e) {
        throw EMRVException(code, text, e.Message());
    }
}

// --- CREATE TABLE ------------------------------------------------------------------------------------

void TMRVDDLCreateTable::Parse() {
    if (!GetNextToken())
        throw EMRVException(30249, "Blank SQL command");
    // Without IF the current token is already the table name. With it, NOT and EXISTS must both
    // follow, and one more step brings the parse to the name, where both forms meet.
    if (IsReservedWord(CurrentToken, rwIF)) {
        ExpectNextWord(rwNOT, "NOT", 30486);
        ExpectNextWord(rwEXISTS, "EXISTS", 30487);
        IfNotExists = true;
        GetNextToken();
    }
    ParseTableNameToken();
    ParseTableElementList();
    TMRVDDLTableManipulation::Parse();
}

void TMRVDDLCreateTable::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    CreateTable(dataset);
}

void TMRVDDLCreateTable::CreateTable(TDataSet *dataset) {
    TMRVStatementComponents c;
    CreateInternalMRVTable(dataset, c.Table, true, c.Database);
    // Tested outside Marked, so that the refusal keeps its number 30247 instead of arriving
    // wrapped as 30248. With IF NOT EXISTS the statement ends here without comparing columns: a
    // table of that name with quite different columns also counts as success.
    if (c.Table->Exists()) {
        if (IfNotExists)
            return;
        throw EMRVException(30247, "Cannot create table. Table '%s' already exists", TableName);
    }
    Marked(30248, "Error creating table: '%s'", [&] {
        // The indexes are put on the component before CreateTable runs, while there is no table on
        // disk or in memory yet, so CreateTable finds them already there.
        AddIndexes(*c.Table);
        c.Table->CreateTable();
    });
}

// --- DROP TABLE and TRUNCATE ---------------------------------------------------------------------------

void TMRVDDLDropTable::Parse() {
    if (!GetNextToken())
        throw EMRVException(30251, "Blank SQL command");
    if (IsReservedWord(CurrentToken, rwIF)) {
        ExpectNextWord(rwEXISTS, "EXISTS", 30485);
        IfExists = true;
        GetNextToken();
    }
    ParseTableNameToken();
    // Text left over after the name makes the parse fail, before ExecSQL has touched any table.
    CheckNoTokenLeft();
}

void TMRVDDLDropTable::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    DropTable(dataset);
}

void TMRVDDLDropTable::DropTable(TDataSet *dataset) {
    TMRVStatementComponents c;
    CreateInternalMRVTable(dataset, c.Table, true, c.Database);
    Marked(30250, "Error dropping table: '%s'", [&] {
        if (c.Table->Exists())
            c.Table->DeleteTable();
    });
}

void TMRVDDLTruncateTable::Parse() {
    if (!GetNextToken())
        throw EMRVException(30490, "Blank SQL command");
    // The word TABLE may be left out: TRUNCATE TABLE t and TRUNCATE t both reach the next line
    // with t as the current token.
    if (IsReservedWord(CurrentToken, rwTABLE))
        GetNextToken();
    ParseTableNameToken();
    CheckNoTokenLeft();
}

void TMRVDDLTruncateTable::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    TruncateTable(dataset);
}

void TMRVDDLTruncateTable::TruncateTable(TDataSet *dataset) {
    TMRVStatementComponents c;
    CreateInternalMRVTable(dataset, c.Table, true, c.Database);
    // No Exists test comes first, unlike in DropTable: whatever Exception EmptyTable raises
    // reaches the caller as 30491.
    Marked(30491, "Error truncating table: '%s'", [&] { c.Table->EmptyTable(); });
}

// --- ALTER TABLE and RENAME TABLE ----------------------------------------------------------------------

void TMRVDDLAlterTable::Parse() {
    if (!GetNextToken())
        throw EMRVException(30261, "Blank SQL command");
    ParseTableNameToken();
    ParseAlterTypeToken();
    // ParseAlterTypeToken has left the current token on the first one after the clause's keywords.
    // Each case has to step past its own last token, because the check for leftover text after the
    // switch is shared by all of them.
    switch (AlterType) {
    case atAdd:
    case atModify:
        ParseTableElementList();
        GetNextToken(); // over the closing ')'
        break;
    case atDrop:
        ParseDropColumns();
        break;
    case atRenameColumn:
        // The old and new names go into two lists that are paired by index: RENAME COLUMN a TO b
        // leaves a at 0 in OldColumnNames and b at 0 in NewColumnNames.
        OldColumnNames.push_back(CurrentToken.Text);
        GetNextToken();
        if (!IsReservedWord(CurrentToken, rwTO))
            throw EMRVException(30352, TokenExpected, "TO", CurrentToken.Text, CurrentToken.Line,
                                CurrentToken.Column);
        GetNextToken(MRVTokenSets::NamesAndKeywords, 30227,
                     "Field name expected, but '%s' found at line %d, column %d");
        NewColumnNames.push_back(CurrentToken.Text);
        GetNextToken();
        break;
    case atRenameTable:
        NewTableName = NameOfToken(CurrentToken);
        GetNextToken();
        break;
    }
    CheckNoTokenLeft();
}

void TMRVDDLAlterTable::ParseAlterTypeToken() {
    // Any reserved word has to pass this test, since ADD, DROP, MODIFY and RENAME are sorted out
    // below. A plain word stops here with 30253; a reserved word that starts no clause gets the
    // same text further down, but with 30252.
    if (!IsReservedWord(CurrentToken, rwNone))
        throw EMRVException(30253, AlterWordExpected, CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    if (IsReservedWord(CurrentToken, rwADD) || IsReservedWord(CurrentToken, rwDROP) ||
        IsReservedWord(CurrentToken, rwMODIFY)) {
        AlterType = IsReservedWord(CurrentToken, rwADD)    ? atAdd
                    : IsReservedWord(CurrentToken, rwDROP) ? atDrop
                                                           : atModify;
        GetNextToken(0, 0, "");
        return;
    }
    if (!IsReservedWord(CurrentToken, rwRENAME))
        throw EMRVException(30252, AlterWordExpected, CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken(0, 0, "");
    // RENAME TO t2 renames the table, while RENAME a TO b renames a column. Both hold the word TO,
    // so what decides is whether it stands directly after RENAME.
    if (IsReservedWord(CurrentToken, rwTO)) {
        AlterType = atRenameTable;
        GetNextToken(0, 0, "");
        return;
    }
    AlterType = atRenameColumn;
    // COLUMN is optional here; with or without it, the old column name is the current token on
    // return.
    if (IsReservedWord(CurrentToken, rwCOLUMN))
        GetNextToken(0, 0, "");
}

// DROP ( a, b ) or DROP COLUMN a, b: any other word there would be read as a column to drop.
void TMRVDDLAlterTable::ParseDropColumns() {
    // Remembered before the parse moves on, because the opening token is gone by the time the
    // closing one has to be checked. The single step below passes over either the parenthesis or
    // the word COLUMN.
    const bool parenthesised = CurrentToken.TokenType == tktLeftParenthesis;
    if (!parenthesised && !IsReservedWord(CurrentToken, rwCOLUMN))
        throw EMRVException(30239, TokenExpected, "COLUMN", CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken(0, 0, "");
    ParseColumnList(DropColumns);
    if (!parenthesised)
        return;
    if (CurrentToken.TokenType != tktRightParenthesis)
        throw EMRVException(30240, TokenExpected, ")", CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken();
}

void TMRVDDLRenameTable::Parse() {
    if (!GetCurrentToken())
        throw EMRVException(30354, "Blank SQL command");
    // Leaves the same state as ALTER TABLE a RENAME TO b, namely atRenameTable and NewTableName,
    // which is what the atRenameTable case of ExecSQL works from.
    AlterType = atRenameTable;
    ParseTableNameToken();
    if (!IsReservedWord(CurrentToken, rwTO))
        throw EMRVException(30355, TokenExpected, "TO", CurrentToken.Text, CurrentToken.Line,
                            CurrentToken.Column);
    GetNextToken(0, 0, "");
    NewTableName = NameOfToken(CurrentToken);
    GetNextToken();
    CheckNoTokenLeft();
}

void TMRVDDLAlterTable::ExecSQL(TDataSet *dataset, bool, bool, bool &, TMRVExprAO *, TMRVExprCursor *) {
    TMRVStatementComponents c;
    CreateInternalMRVTable(dataset, c.Table, false, c.Database);
    TMRVTable &table = *c.Table;
    // Both renames act directly on the component after an open and close; adding, dropping and
    // modifying go through a restructure. Errors raised by the helpers inside, such as 30259 or
    // 30351, can therefore reach the caller only as text within 30265.
    Marked(30265, "Error altering table: '%s'", [&] {
        switch (AlterType) {
        case atRenameColumn:
            table.Open(); // loads the current definitions
            table.Close();
            RenameColumn(table);
            return;
        case atRenameTable:
            table.Open();
            table.Close();
            table.RenameTable(NewTableName);
            return;
        default:
            break;
        }
        // The columns are added, dropped or changed in the definitions the restructure reads under its
        // hold, so that another session's change that landed before it is kept, not built over.
        AnsiString log;
        const bool done = table.RestructureTable(log, [&] {
            if (AlterType == atAdd)
                AddColumn(table);
            else if (AlterType == atDrop)
                DropColumn(table);
            else
                Modify(table);
        });
        // A restructure can fail by returning false instead of throwing, and the reason is then in
        // log. With log holding "x", the caller reads: Error altering table: 'Restructure table
        // error: 'x''.
        if (!done)
            throw EMRVException(30347, "Restructure table error: '%s'", log);
    });
}

void TMRVDDLAlterTable::AddColumn(TMRVTable &table) {
    for (Integer i = 0; i < ColumnDefs.GetCount(); ++i) {
        const TSQLFieldDef &column = ColumnDefs.GetDef(i);
        // IF NOT EXISTS is judged for each column by itself. If a exists and carries it while b is
        // new, a keeps its present definition, even where the statement gives another, and b is
        // added. Without it, an existing name ends the statement.
        if (table.RestructureFieldDefs.Find(column.Name) == nullptr)
            FillAdvFieldDef(*table.RestructureFieldDefs.AddFieldDef(), column);
        else if (!column.IfNotExists)
            throw EMRVException(30351, "Field by name '%s' already exists", column.Name);
    }
    // Comes after the loop, when the new columns are already in RestructureFieldDefs, so that an
    // index in the same statement can be laid over them.
    AddIndexes(table);
}

void TMRVDDLAlterTable::DropColumn(TMRVTable &table) {
    // Names are not looked up first, as Modify does; one that the table lacks is left to
    // DeleteFieldDef.
    for (const AnsiString &name : DropColumns)
        table.RestructureFieldDefs.DeleteFieldDef(name);
}

void TMRVDDLAlterTable::Modify(TMRVTable &table) {
    for (Integer i = 0; i < ColumnDefs.GetCount(); ++i) {
        const TSQLFieldDef &column = ColumnDefs.GetDef(i);
        TMRVAdvFieldDef *def = table.RestructureFieldDefs.Find(column.Name);
        if (def == nullptr)
            throw EMRVException(30259, "Field '%s' not found", column.Name);
        // The definition found is refilled where it stands, so the column keeps its position in
        // the list, which deleting and adding it again would not ensure.
        FillAdvFieldDef(*def, column);
    }
    AddIndexes(table);
}

void TMRVDDLAlterTable::RenameColumn(TMRVTable &table) {
    // The loop is bounded by the old names and reads the new ones at the same index unchecked, so
    // both lists must be equally long. Parse keeps them so by adding one name to each, and a parse
    // that fails between the two ends in an exception.
    for (std::size_t i = 0; i < OldColumnNames.size(); ++i)
        table.RenameField(OldColumnNames[i], NewColumnNames[i]);
}
