// EMRVEngineError and Check: the cursor's refusals as the dataset layer's database errors.

#include "Mrvmain_errors.h"

#include "Numtext.h"

// Code -8 gets an empty text here, because its text comes from the caller through the constructor.
AnsiString EngineErrorText(Integer code) {
    switch (code) {
    case -1:
        return "Error adding record";
    case -2:
        return "Error updating record";
    case -3:
        return "Error deleting record";
    case -4:
        return "Error updating record - record was modified by other process";
    case -5:
        return "Error deleting record - record was modified by other process";
    case -6:
        return "Error updating record - record was deleted by other process";
    case -7:
        return "Error deleting record - record was deleted by other process";
    case -9:
        return "Cannot update record in temporary mode";
    case -10:
        return "Cannot delete record in temporary mode";
    case -11:
        return "Cannot cancel operation in temporary mode";
    case -12:
        return "Record is locked";
    case -13:
        return "Table is locked";
    default:
        return AnsiString();
    }
}

// The base starts with an empty message because the final one is built from ErrorText, which is
// ready only in the body. Code -12 gives a message ending in # -12 Record is locked, whatever
// message was passed.
EMRVEngineError::EMRVEngineError(Integer code, const AnsiString &message)
    : EDatabaseError(AnsiString()), ErrorCode(code), ErrorText(code == -8 ? message : EngineErrorText(code)) {
    SetMessage("Morvinta Engine Error # " + IntToStr(code) + " " + ErrorText);
}

void DbiError(Integer code, const AnsiString &message) {
    throw EMRVEngineError(code, message);
}

void Check(Integer code, const AnsiString &message) {
    // Only 0 passes. A positive code raises as well, with an empty ErrorText.
    if (code != 0)
        DbiError(code, message);
}
