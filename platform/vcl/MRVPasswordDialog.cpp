// The password dialog of the database engine.
#include "MRVPasswordDialog.h"

#include <QLineEdit>

TMRVPassDialog::TMRVPassDialog() {
    SetCaption("Database authentication");
    SetBorderStyle(bsDialog);
    SetClientSize(216, 118);
    SetLayout(lkVertical);
    Label1 = Add<TLabel>("Password:");
    lbName = Add<TLabel>();
    lbName->SetAlignment(taCenter);
    Pass = Add<TEdit>();
    Pass->LineEdit()->setEchoMode(QLineEdit::Password);
    cbOk = Add<TButton>("OK");
    cbOk->ModalResult = mrOk;
    cbOk->OnClick = [this](TObject *sender) { cbOkClick(sender); };
    cbCancel = Add<TButton>("Cancel");
    cbCancel->ModalResult = mrCancel;
    SetActiveControl(Pass);
}

// Only OK has a click handler, so after Cancel the member Password is still empty.
void TMRVPassDialog::cbOkClick(TObject *) {
    Password = Pass->Text();
}

bool PasswordDialog(AnsiString &password, const AnsiString &name) {
    TMRVPassDialog dialog;
    dialog.Pass->Clear();
    dialog.lbName->SetCaption(name);
    // Any result but mrOk leaves before the assignment, which is what keeps the caller's password
    // unchanged.
    if (dialog.ShowModal() != mrOk)
        return false;
    password = dialog.Password;
    // The dialog's own copies go with it; the field is emptied first.
    dialog.Pass->Clear();
    // The characters are overwritten in place while the string still holds them; emptying it would
    // only drop its length. This must follow the assignment to the caller's password.
    std::fill(dialog.Password.begin(), dialog.Password.end(), '\0');
    return true;
}
