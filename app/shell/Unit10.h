// The missing-data warning box TForm10: a modeless, always-on-top box with the heading, the list of
// problems the validator found (one line per entry) and an OK button that closes it. The launcher's
// checkRequired fills and shows it; closeWarning and every new validator run hide it again.
#pragma once

#include <vector>

// Controls.h converts its QPointer<QWidget> inline, which needs the complete widget class.
#include <QWidget>

#include "Forms.h"
#include "Forms_globals.h"

class TButton;
class TLabel;
class TMemo;

class TForm10 : public TForm {
public:
    TForm10();

    TLabel *Label1;   // "A következô adatok megadása kötelezô:" (bold)
    TMemo *errorlist; // read-only, one problem per line
    TButton *Button1; // "OK", the box's active control

    void Button1Click(TObject *sender);

    // Replaces the memo's lines by the problem list.
    void SetProblems(const std::vector<AnsiString> &lines);
};
