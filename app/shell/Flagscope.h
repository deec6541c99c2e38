// Sets a flag for the life of a block and puts its earlier value back however the block ends; the
// document windows use it to keep rows from loading into the editor while code moves the cursor.
#pragma once

class TFlagScope {
public:
    TFlagScope(bool &flag, bool value) : FFlag(flag), FWas(flag) { FFlag = value; }
    ~TFlagScope() { FFlag = FWas; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &FFlag;
    bool FWas;
};
