// Shared vocabulary of the dataset layer: field types with their fixed ordinal numbers, dataset states
// and data events, record-buffer and bookmark types, option sets, the database error with its raising
// helpers, the layer's standard error texts and the field-name splitter.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "Fieldtypes.h"
#include "Format.h"
#include "Rtlexcept.h"
#include "Rtltypes.h"

class TComponent;

// The display name of a field type ("String", "Integer", ...); "Unknown" for ftUnknown.
const char *FieldTypeName(TFieldType type);
// The BLOB kinds: ftBlob .. ftTypedBinary, ftOraBlob, ftOraClob.
bool IsBlobFieldType(TFieldType type);

enum TDataSetState : Byte {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

inline bool IsEditState(TDataSetState s) {
    return s == dsEdit || s == dsInsert || s == dsSetKey;
}

// Notifications a dataset sends to its data sources and links. Info carries a field pointer
// (deFieldChange, deRecordChange, deFocusControl) or a buffer distance (deDataSetScroll).
enum TDataEvent : Byte {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deDisabledStateChange,
};

enum TGetMode : Byte { gmCurrent, gmNext, gmPrior };
enum TGetResult : Byte { grOK, grBOF, grEOF, grError };
// Stored as 0..3 in record buffers, in this order.
enum TBookmarkFlag : Byte { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum TFieldKind : Byte { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TBlobStreamMode : Byte { bmRead, bmWrite, bmReadWrite };
enum TDataAction : Byte { daFail, daAbort, daRetry };
enum TAlignment : Byte { taLeftJustify, taRightJustify, taCenter };
enum TParamType : Byte { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// A small set of enumeration values (at most 32 members), as the option sets of the layer use.
template <class E> class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> items) {
        for (E e : items)
            FBits |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr TEnumSet &Include(E e) {
        FBits |= Bit(e);
        return *this;
    }
    constexpr TEnumSet &Exclude(E e) {
        FBits &= ~Bit(e);
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr Cardinal Bits() const { return FBits; }
    friend constexpr TEnumSet operator+(TEnumSet a, TEnumSet b) {
        a.FBits |= b.FBits;
        return a;
    }
    friend constexpr TEnumSet operator-(TEnumSet a, TEnumSet b) {
        a.FBits &= ~b.FBits;
        return a;
    }
    friend constexpr bool operator==(TEnumSet a, TEnumSet b) = default;

private:
    static constexpr Cardinal Bit(E e) { return Cardinal{1} << static_cast<unsigned>(e); }
    Cardinal FBits = 0;
};

enum TLocateOption : Byte { loCaseInsensitive, loPartialKey };
using TLocateOptions = TEnumSet<TLocateOption>;
enum TFilterOption : Byte { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TEnumSet<TFilterOption>;
enum TResyncModeItem : Byte { rmExact, rmCenter };
using TResyncMode = TEnumSet<TResyncModeItem>;

// A record buffer of the dataset's ring; its layout belongs to the descendant that allocates it.
using TRecordBuffer = Byte *;
// A bookmark: BookmarkSize bytes copied from a record buffer; empty means no bookmark.
using TBookmark = std::vector<Byte>;

// The error of the dataset layer and of the components built on it.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// Raises EDatabaseError; the message is prefixed with "Name: " when the component has a name.
[[noreturn]] void DatabaseError(const AnsiString &message, const TComponent *component = nullptr);
// DatabaseError with the text of Format(Fmt, Args).
[[noreturn]] void DatabaseErrorFmt(std::string_view fmt, std::initializer_list<TVarRec> args,
                                   const TComponent *component = nullptr);

// Takes the next name from a list separated by ';', starting at 1-based Pos; blanks around a name
// are trimmed and Pos moves past the separator. Call while Pos <= length of Fields.
AnsiString ExtractFieldName(const AnsiString &fields, Integer &pos);
// Every name of a ';'-separated list (empty names dropped).
std::vector<AnsiString> SplitFieldNames(const AnsiString &fields);

// The standard texts of the dataset layer.
namespace DbTexts {
inline constexpr const char *SFieldNotFound = "Field '%s' not found";
inline constexpr const char *SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char *SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char *SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char *SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char *SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char *SRecordNotFound = "Record not found";
inline constexpr const char *SBookmarkNotFound = "Bookmark not found";
inline constexpr const char *SFieldRequired = "Field '%s' must have a value";
inline constexpr const char *SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char *SFieldIndexError = "Field index out of range";
inline constexpr const char *SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char *SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char *SFieldValueError = "Invalid value for field '%s'";
inline constexpr const char *SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char *SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char *SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char *SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char *SNoDataSet = "Field '%s' has no dataset";
inline constexpr const char *SFieldNameMissing = "Field name missing";
inline constexpr const char *SNotBlobField = "Field '%s' is not a BLOB field";
inline constexpr const char *SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char *SIndexNotFound = "Index '%s' not found";
inline constexpr const char *SNoIndexForFields = "No index for fields '%s'";
inline constexpr const char *SNoIndexActive = "No index currently active";
inline constexpr const char *SIndexFieldMissing = "Cannot access index field '%s'";
inline constexpr const char *SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char *SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char *SNotSupported = "Capability not supported";
inline constexpr const char *SDuplicateName = "A component named %s already exists";
inline constexpr const char *SInvalidName = "'%s' is not a valid component name";
inline constexpr const char *SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char *SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char *SBlobNotAvailable = "BLOB data is not available for field '%s'";
} // namespace DbTexts
