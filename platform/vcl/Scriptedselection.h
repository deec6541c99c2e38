// For tests: a primary selection the boxes read on a middle-click, in place of the desktop's (the
// offscreen platform keeps none). The desktop's comes back when the guard ends.
#pragma once

#include <QString>

#include "Pastesource.h"

class TScriptedSelection {
public:
    explicit TScriptedSelection(const QString &text)
        : FPrevious(SetPrimarySelectionSource([text] { return text; })) {}
    ~TScriptedSelection() { SetPrimarySelectionSource(std::move(FPrevious)); }
    TScriptedSelection(const TScriptedSelection &) = delete;
    TScriptedSelection &operator=(const TScriptedSelection &) = delete;

private:
    TSelectionSource FPrevious;
};
