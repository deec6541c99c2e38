// Rebuilding a table from its edited restructure definitions: the old table is renamed aside, the new
// one is created under the old name and the rows are copied across; on any failure the new table is
// removed and the old one gets its name back, so the table is never lost.

#include "Mrvsqlddl.h"

#include "Collation.h"
#include "Mrvtypesroutines.h"

namespace {
// The position in the new table of a field of the old one: by object number, then by name; -1 when
// the field was dropped.
Integer TargetFieldNo(const TMRVAdvFieldDef &oldDef, const TMRVAdvFieldDefs &newDefs) {
    if (oldDef.ObjectId >= 0)
        for (Integer j = 0; j < newDefs.GetCount(); ++j)
            if (newDefs.GetDef(j)->ObjectId == oldDef.ObjectId)
                return j;
    for (Integer j = 0; j < newDefs.GetCount(); ++j)
        if (AnsiSameText(newDefs.GetDef(j)->Name, oldDef.Name))
            return j;
    return -1;
}

void CopyRows(TMRVTable &source, TMRVTable &target, const TMRVAdvFieldDefs &newDefs) {
    std::vector<std::pair<Integer, Integer>> pairs; // source field, target field
    for (Integer i = 0; i < source.AdvFieldDefs.GetCount(); ++i) {
        const Integer j = TargetFieldNo(*source.AdvFieldDefs.GetDef(i), newDefs);
        if (j >= 0)
            pairs.emplace_back(i, j);
    }
    for (source.First(); !source.Eof(); source.Next()) {
        target.Append();
        try {
            for (const auto &[i, j] : pairs)
                target.CopyFieldValue(j, true, i, &source);
            target.Post();
        } catch (...) {
            target.Cancel();
            throw;
        }
    }
}
} // namespace

bool RestructureSQLTable(TMRVTable &table, AnsiString &log) {
    const AnsiString oldName = table.TableName();
    TMRVAdvFieldDefs savedFields;
    savedFields.Assign(table.RestructureFieldDefs);
    TMRVAdvIndexDefs savedIndexes;
    savedIndexes.Assign(table.RestructureIndexDefs);

    table.RenameTable(GetTemporaryName("OLD_" + oldName + "_"));
    auto created = std::make_unique<TMRVTable>();
    created->SetSessionName(table.SessionName());
    created->SetDatabaseName(table.DatabaseName());
    if (table.InMemory())
        created->SetInMemory(true);
    created->SetTableName(oldName);
    created->AdvFieldDefs.Assign(savedFields);
    created->AdvIndexDefs.Assign(savedIndexes);
    bool copied = false;
    try {
        created->CreateTable();
        try {
            created->Open();
            table.Open();
            CopyRows(table, *created, savedFields);
            copied = true;
        } catch (const Exception &e) {
            log += "Error restructuring table. Cannot copy data due to error: " + e.Message() + "\r\n";
        }
        table.Close();
        created->Close();
        if (!copied)
            created->DeleteTable();
    } catch (const Exception &e) {
        log += "Error restructuring table. Cannot create table due to error: " + e.Message() + "\r\n";
    }
    created.reset();
    if (!copied) {
        table.RenameTable(oldName);
        return false;
    }
    table.DeleteTable();
    table.SetTableName(oldName);
    table.RestructureFieldDefs.Assign(savedFields);
    return true;
}
