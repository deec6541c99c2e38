// Sorting a grid by a click on a column title: the index "<field>_ASC" or "<field>_DES" on that one
// field (case-insensitive, descending for DES) is made on first use and kept in the table file; the
// clicked title shows " v" or " ^" in bold, and the column sorted before gets its caption back.
// A template over the table so that the rule does not depend on one table class.
#pragma once

// Controls.h converts its QPointer<QWidget> inline, which needs the complete widget class.
#include <QWidget>

#include "Dbgrids.h"
#include "Rtltypes.h"

// The direction a click on field sorts by, given the table's current index name: a click on the
// column of the current index turns the order round, any other click sorts ascending. The field
// part of the index name is compared exactly, so "kozlemeny" does not match "kozlemeny1_ASC".
inline AnsiString SortDirection(const AnsiString &indexName, const AnsiString &fieldName) {
    if (indexName.size() < 4 || indexName.compare(0, indexName.size() - 4, fieldName) != 0 ||
        indexName[indexName.size() - 4] != '_')
        return "ASC";
    return indexName.compare(indexName.size() - 3, 3, "ASC") == 0 ? "DES" : "ASC";
}

// TTable offers IndexName(), HasIndex(name), AddSortIndex(name, fieldName, descending) and
// SetIndexName(name).
template <class TTable>
void SortByTitle(TTable &&table, TColumn &column, TDBGrid &grid, Integer &lastColumn,
                 AnsiString &lastCaption) {
    if (!lastCaption.empty()) {
        if (TColumn *previous = grid.Columns().FindItemID(lastColumn)) {
            previous->Title().Font().SetStyle({});
            previous->Title().SetCaption(lastCaption);
        }
    }
    lastColumn = column.ID();
    lastCaption = column.Title().Caption();

    AnsiString fieldName = column.FieldName();
    AnsiString direction = SortDirection(table.IndexName(), fieldName);
    AnsiString indexName = fieldName + "_" + direction;
    if (!table.HasIndex(indexName))
        table.AddSortIndex(indexName, fieldName, direction == "DES");
    column.Title().SetCaption(lastCaption + (direction == "ASC" ? " v" : " ^"));
    column.Title().Font().SetStyle({fsBold});
    table.SetIndexName(indexName);
}
