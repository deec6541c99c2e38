// The form: a top-level window with its event handlers (OnCreate, OnShow each time it becomes
// visible, OnClose with a close action that hides by default), modeless and modal showing, window
// state, size constraints, stay-on-top and the form's registry that owns its controls and components.
#pragma once

#include <memory>
#include <vector>

#include "Controls.h"

class QEventLoop;
class TMainMenu;

struct TSizeConstraints {
    Integer MinWidth = 0;
    Integer MinHeight = 0;
};

class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    TNotifyEvent OnCreate; // run by Application->CreateForm after construction
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;

    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString &caption);

    // Modeless: OnShow when the form becomes visible; a form already shown comes to the front.
    void Show();
    // Modal: shows the form centred on the active window and waits until Close or a non-zero
    // ModalResult ends it; Esc that no control takes closes it as mrCancel.
    TModalResult ShowModal();
    // Runs OnClose with caHide; caNone keeps the form open; otherwise it hides, a modal form ends
    // its modal state (mrCancel unless a result is set) and the main form ends the program.
    void Close();
    void SetVisible(bool value) override;
    bool Modal() const { return FModalLoop != nullptr; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult result);

    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState state);
    TSizeConstraints Constraints() const { return FConstraints; }
    void SetConstraints(Integer minWidth, Integer minHeight);
    void SetClientSize(Integer width, Integer height);
    void SetPosition(Integer left, Integer top);
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle style);
    void SetBorderStyle(TFormBorderStyle style);
    void SetBorderIcons(TBorderIcons icons);
    void BringToFront();

    TWinControl *ActiveControl() const;
    void SetActiveControl(TWinControl *control);

    TMainMenu *Menu() const { return FMenu; }
    void SetMenu(TMainMenu *menu);

    QWidget *ClientWidget() const override { return FClient; }

    // The form's registry: owns non-visual components (timers, menus, data sources, tables) and
    // every control of the form. Owned objects die in reverse order of adoption, before the widgets.
    template <class T, class... A> T *Own(A &&...args) {
        auto object = std::make_unique<T>(std::forward<A>(args)...);
        T *raw = object.get();
        AdoptObject(std::move(object));
        return raw;
    }
    void AdoptObject(std::unique_ptr<TObject> object);

    // Called by the top-level widget when the user closes the window.
    void UserClose();
    // Clicks, as the user would, the first shown and enabled button marked Default (Return) or
    // Cancel (Esc); false when the form has none.
    bool ClickDialogButton(bool cancel);
    bool Destroying() const { return FDestroying; }

private:
    void ApplyWindowFlags();
    void ApplyWindowState();
    // Neither minimise nor maximise: the window is a box that opens over its owner.
    bool IsBox() const;
    void CentreOn(QWidget *owner);
    std::unique_ptr<QWidget> FTop;
    QWidget *FClient = nullptr;
    std::vector<std::unique_ptr<TObject>> FOwned;
    AnsiString FCaption;
    TWindowState FWindowState = wsNormal;
    TSizeConstraints FConstraints;
    TFormStyle FFormStyle = fsNormal;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
    TWinControl *FPendingFocus = nullptr;
    TMainMenu *FMenu = nullptr;
    QEventLoop *FModalLoop = nullptr;
    QPointer<QWidget> FCentreOn; // the window a modal showing opens centred on
    TModalResult FModalResult = mrNone;
    bool FDestroying = false;
    bool FPlaced = false; // SetPosition has put the window somewhere
};
