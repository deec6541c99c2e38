// The input rule of the line edits: only Windows-1250 characters, the char case applied, and a
// length limit that holds for typing and pasting but never shortens a text the program set.
#pragma once

#include <QValidator>
#include <functional>

#include "Vcltypes.h"

class QLineEdit;
class QWidget;

class TAnsiValidator : public QValidator {
public:
    // Owned by the control's wrapper (owner), so its functions never outlive what they read.
    TAnsiValidator(QObject *owner, std::function<Integer()> maxLength,
                   std::function<TEditCharCase()> charCase)
        : QValidator(owner), FMaxLength(std::move(maxLength)), FCharCase(std::move(charCase)) {}
    State validate(QString &input, int &pos) const override;
    // The length of the text the edit holds now (kept up to date by the edit's textChanged).
    void SetBaseline(qsizetype length) { FBaseline = length; }
    // While set, the length limit is not applied: undo and redo bring back the box's own earlier
    // texts, which may be longer (the program's). Taken as valid, they leave the next key checked.
    void SetRestoring(bool value) { FRestoring = value; }

private:
    qsizetype FBaseline = 0;
    bool FRestoring = false;
    std::function<Integer()> FMaxLength;
    std::function<TEditCharCase()> FCharCase;
};

// The character in the given case when the code page has that form, else unchanged.
QChar AnsiCaseOf(QChar ch, TEditCharCase charCase);

// A pasted text as a one-line box reads it: a copied cell's or line's trailing line break dropped,
// every other line break, tab or control character one blank. Characters the code page lacks stay.
QString OneLinePastedText(const QString &text);

// What a paste may put into a box that has room for `room` more characters (negative: no limit):
// the characters the code page has (in a one-line box line breaks, tabs and control characters become
// one blank each, in a memo the control characters besides line breaks and tabs; a word break the
// code page lacks, such as a thin space or a line separator, becomes a blank,
// IsWordBreakTheCodePageLacks), cut to the room. `changed` tells whether anything was dropped or cut.
QString FitPastedText(const QString &text, qsizetype room, bool oneLine, bool &changed);

// Text that comes into a line edit other than by typed keys (Ctrl+V, Shift+Insert and the context
// menu's "Paste", a middle-click's primary selection, a drop, an input method's committed text) goes
// through FitPastedText, so what does not fit whole is cut instead of lost, with the refusal mark;
// undo and redo keep the length limit in force for the keys after them (Lineinput.cpp).
// Installed on the line edit, which owns it, and on `keyHolder` when that widget takes the edit's
// keys, context menu and input method (a drop-down holds the focus for its edit).
void InstallLinePaste(QLineEdit *edit, std::function<Integer()> maxLength, QWidget *keyHolder = nullptr);
