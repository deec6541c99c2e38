// AssignField: the copy of one value between two fields of the dataset layer, with the engine's
// special cases (picture headers, wide text into BLOBs, 64-bit integers, floating values moved as
// their stored doubles). The engine does not link
// the dataset layer: a field is seen through IMRVFieldAccess, which that layer's fields implement.
#pragma once

#include "Mrvtypes.h"
#include "Rtltypes.h"

class IMRVFieldAccess {
public:
    virtual ~IMRVFieldAccess() = default;
    // The dataset layer's field type.
    virtual TFieldType GetDataType() const = 0;
    virtual bool GetIsBlob() const = 0;
    virtual bool GetIsNull() const = 0;
    virtual void Clear() = 0;
    virtual Int64 GetAsLargeInt() const = 0;
    virtual void SetAsLargeInt(Int64 value) = 0;
    virtual Integer GetAsInteger() const = 0;
    // The stored double of a floating field (float, currency, BCD), exactly as it is kept.
    virtual double GetAsFloat() const = 0;
    virtual void SetAsFloat(double value) = 0;
    virtual WideString GetAsWideString() const = 0;
    virtual void SetAsWideString(const WideString &value) = 0;
    // The whole BLOB through a read stream / replaced through a write stream.
    virtual AnsiString ReadBlob() const = 0;
    virtual void WriteBlob(const AnsiString &bytes) = 0;
    // The values compared / copied as the platform's variants.
    virtual bool SameValue(const IMRVFieldAccess &other) const = 0;
    virtual void SetValueFrom(const IMRVFieldAccess &source) = 0;
    // The platform's generic field-to-field assignment.
    virtual void AssignFrom(const IMRVFieldAccess &source) = 0;
};

void AssignField(const IMRVFieldAccess &source, IMRVFieldAccess &destination);

// True when Bytes begin with a picture header {1, 0x0100, size of the rest}, which a copy into a
// GRAPHIC field leaves out.
bool HasGraphicHeader(const AnsiString &bytes);
