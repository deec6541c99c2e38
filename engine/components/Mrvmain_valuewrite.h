// The write rule: how a value of one kind becomes a value of a field of another kind, the one SQL's
// CAST converts by. SQL's INSERT, UPDATE and INSERT … SELECT, batch moves, table copies and imports
// write every value that changes its kind through it.
#pragma once

#include "Mrvtypes.h"

class TDataSet;
class TField;
class TMRVVariant;

// A value that is not null as a 64-bit whole number, as GetDataAsSignedInt64 gives it.
Int64 WholeNumberOfValue(const TMRVVariant &value);

// Stores the value into the field by the field's type; 30359 when no value is given. A text or byte
// string longer than the field is refused, not cut; a text goes into a memo by its characters.
void SetMRVVariantIntoField(const TMRVVariant *value, TField &field);

// Whether a BLOB or memo goes into a BLOB or memo as its bytes: every pair but a memo into a memo of
// the other width, which takes its characters.
bool CopiesBlobBytes(const TField &source, const TField &target);

// Writes the value of SourceField (of Source's current record) into Destination as INSERT … SELECT
// writes a query's column into a column of another kind: by SetMRVVariantIntoField, a BLOB or memo
// into a BLOB or memo by CopiesBlobBytes.
void WriteFieldValue(TDataSet *source, TField *sourceField, TField *destination);
