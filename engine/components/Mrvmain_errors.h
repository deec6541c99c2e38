// The component layer's error: EMRVEngineError carries a cursor result code and the text fixed for
// it. Check is the single place where a cursor's result code becomes an exception.
#pragma once

#include "Dbcommon.h"
#include "Rtltypes.h"

class EMRVEngineError : public EDatabaseError {
public:
    // Message is used only for code -8 (the text of the failed step); other codes use their own text.
    EMRVEngineError(Integer code, const AnsiString &message);

    Integer ErrorCode;
    AnsiString ErrorText;
};

// The fixed text of a cursor result code; empty for codes outside -13..-1 (and -8's is the caller's).
AnsiString EngineErrorText(Integer code);

[[noreturn]] void DbiError(Integer code, const AnsiString &message);
// Nothing for 0; any other code raises EMRVEngineError.
void Check(Integer code, const AnsiString &message);
