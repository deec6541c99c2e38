// The database engine's password question: a small dialog with the database's name, a hidden
// password field, OK and Cancel. The engine reaches it through its password hook, installed by the
// program at start-up.
#pragma once

#include "Forms.h"
#include "Stdctrls.h"

class TMRVPassDialog : public TForm {
public:
    TMRVPassDialog();

    TLabel *Label1;
    TLabel *lbName;
    TEdit *Pass;
    TButton *cbOk;
    TButton *cbCancel;

    // The text typed into Pass when OK ends the dialog.
    AnsiString Password;

    void cbOkClick(TObject *sender);
};

// Asks for the password of the database Name: true when OK was pressed, with the typed text in
// Password (left as it was on Cancel). The field always starts empty.
bool PasswordDialog(AnsiString &password, const AnsiString &name);
