// The options of a table's SQL script export, and the quoting rules of the script.
#pragma once

#include "Components.h"
#include "Rtltypes.h"

class TMRVExportToSqlOptions : public TPersistent {
public:
    void Assign(const TPersistent *source) override;

    bool Structure = true;
    bool AddDropTable = true;
    bool BlobSettings = false;
    bool Data = false;
    bool FieldNamesInInserts = false;
};

// A name as the script writes it: plain names as they are; reserved words and any other name in
// brackets, with ']' doubled, so that no name can end the statement it stands in.
AnsiString QuoteSQLName(const AnsiString &name);
// A text literal in single quotes, inner quotes doubled.
AnsiString QuoteSQLText(const AnsiString &text);
