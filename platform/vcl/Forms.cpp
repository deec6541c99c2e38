// TForm over a top-level QWidget: the menu bar on top, the client area below it holding the
// controls; closing by the user goes through Close so OnClose decides.
#include "Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "Application.h"
#include "Menus.h"
#include "Stdctrls.h"
#include "Vcltext.h"

namespace {

// The window's least size: the form's constraints, but never less than its content needs, so the
// layout never squeezes a panel below its children. An explicit minimum would otherwise stop Qt from
// applying the layout's own one. A fixed-size window keeps the size it was given.
void CoverContent(QWidget *top, const TSizeConstraints &constraints) {
    if (!top->layout() || top->minimumSize() == top->maximumSize())
        return;
    QSize least =
        top->layout()->totalMinimumSize().expandedTo(QSize(constraints.MinWidth, constraints.MinHeight));
    if (least != top->minimumSize())
        top->setMinimumSize(least);
}

class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TForm *form) : FForm(form) {}

protected:
    bool event(QEvent *event) override {
        bool handled = QWidget::event(event);
        // The layout has just been redone (its content or a child's size changed).
        if (event->type() == QEvent::LayoutRequest && !FForm->Destroying())
            CoverContent(this, FForm->Constraints());
        return handled;
    }

    void keyPressEvent(QKeyEvent *event) override {
        // Return or Esc that no control took clicks the window's default or cancel button; else Esc
        // closes a modal window as Cancel, as the platform's dialogs do.
        const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (plain && !FForm->Destroying()) {
            const int key = event->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FForm->ClickDialogButton(false))
                return;
            if (key == Qt::Key_Escape && FForm->ClickDialogButton(true))
                return;
            if (key == Qt::Key_Escape && FForm->Modal()) {
                Application->RunUserEvent([this] { FForm->SetModalResult(mrCancel); });
                return;
            }
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override {
        // The form decides through OnClose; the widget only hides when the form says so.
        event->ignore();
        if (!FForm->Destroying() && !Application->Terminated())
            Application->RunUserEvent([this] { FForm->UserClose(); });
    }

private:
    TForm *FForm;
};

} // namespace

TForm::TForm() : TWinControl(nullptr) {
    FForm = this;
    FTop = std::make_unique<TFormWidget>(this);
    auto *outer = new QVBoxLayout(FTop.get()); // owned by the top widget
    outer->setContentsMargins(0, 0, 0, 0);
    FClient = new QWidget(FTop.get());
    outer->addWidget(FClient, 1);
    StoreVisible(false);
    Attach(FTop.get());
}

TForm::~TForm() {
    FDestroying = true;
    // Wrappers first (their event bridges go with them), then the widgets.
    while (!FOwned.empty())
        FOwned.pop_back();
    FTop.reset();
}

void TForm::AdoptObject(std::unique_ptr<TObject> object) {
    FOwned.push_back(std::move(object));
}

void TForm::SetCaption(const AnsiString &caption) {
    FCaption = caption;
    FTop->setWindowTitle(ToQString(caption));
}

void TForm::Show() {
    if (Visible()) {
        BringToFront();
        return;
    }
    if (OnShow)
        OnShow(this);
    StoreVisible(true);
    FTop->layout()->activate();
    CoverContent(FTop.get(), FConstraints);
    // A fixed border keeps the size the form was given (at least what its content needs).
    if ((FBorderStyle == bsSingle || FBorderStyle == bsDialog) && FWindowState == wsNormal)
        FTop->setFixedSize(FTop->size().expandedTo(FTop->minimumSize()));
    // A box without minimise and maximise buttons, never placed by the program, opens over the
    // window it was opened from, as a modal window does.
    if (!FCentreOn && !FPlaced && IsBox())
        FCentreOn = QApplication::activeWindow() ? QApplication::activeWindow()
                    : Application->MainForm()    ? Application->MainForm()->Widget()
                                                 : nullptr;
    if (FCentreOn == FTop.get())
        FCentreOn = nullptr;
    if (FCentreOn && FWindowState == wsNormal)
        CentreOn(FCentreOn);
    FCentreOn = nullptr;
    ApplyWindowState();
    FTop->raise();
    FTop->activateWindow();
    if (FPendingFocus) {
        TWinControl *c = FPendingFocus;
        FPendingFocus = nullptr;
        if (c->Enabled() && c->Visible() && c->Widget())
            c->Widget()->setFocus(Qt::OtherFocusReason);
    }
}

void TForm::SetVisible(bool value) {
    if (value) {
        Show();
        return;
    }
    if (!Visible())
        return;
    StoreVisible(false);
    FTop->hide();
    if (OnHide)
        OnHide(this);
}

TModalResult TForm::ShowModal() {
    if (Visible())
        throw Exception("Cannot make a visible window modal");
    FModalResult = mrNone;
    FTop->setWindowModality(Qt::ApplicationModal);
    // A modal window opens centred on the window it was opened from.
    FCentreOn = QApplication::activeWindow();
    if (!FCentreOn && Application->MainForm() && Application->MainForm() != this)
        FCentreOn = Application->MainForm()->Widget();
    if (FCentreOn == FTop.get())
        FCentreOn = nullptr;
    QEventLoop loop;
    FModalLoop = &loop;
    try {
        Show();
    } catch (...) {
        FModalLoop = nullptr;
        FTop->setWindowModality(Qt::NonModal);
        throw;
    }
    if (Visible())
        loop.exec();
    FModalLoop = nullptr;
    FTop->setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TForm::CentreOn(QWidget *owner) {
    QSize size = FTop->size().expandedTo(FTop->minimumSize());
    QRect area = owner->frameGeometry();
    QPoint corner = area.center() - QPoint(size.width() / 2, size.height() / 2);
    // Never out of the screen's reach.
    if (QScreen *screen = owner->screen()) {
        QRect available = screen->availableGeometry();
        corner.setX(std::max(available.left(), std::min(corner.x(), available.right() - size.width())));
        corner.setY(std::max(available.top(), std::min(corner.y(), available.bottom() - size.height())));
    }
    FTop->move(corner);
}

void TForm::SetModalResult(TModalResult result) {
    FModalResult = result;
    if (FModalLoop && result != mrNone)
        Close();
}

void TForm::Close() {
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone) {
        if (FModalLoop)
            FModalResult = mrNone;
        return;
    }
    SetVisible(false);
    if (FModalLoop) {
        if (FModalResult == mrNone)
            FModalResult = mrCancel;
        FModalLoop->quit();
    }
    if (Application->MainForm() == this)
        Application->Terminate();
}

void TForm::UserClose() {
    Close();
}

void TForm::SetWindowState(TWindowState state) {
    FWindowState = state;
    if (Visible())
        ApplyWindowState();
}

void TForm::ApplyWindowState() {
    switch (FWindowState) {
    case wsMaximized:
        // Without a window manager nothing maximises the window: it starts at the screen's size.
        if (!FTop->isVisible())
            if (QScreen *screen = FTop->screen())
                FTop->resize(screen->availableGeometry().size());
        FTop->showMaximized();
        break;
    case wsMinimized:
        FTop->showMinimized();
        break;
    case wsNormal:
        FTop->showNormal();
        break;
    }
}

void TForm::SetConstraints(Integer minWidth, Integer minHeight) {
    FConstraints = {minWidth, minHeight};
    FTop->setMinimumSize(minWidth, minHeight);
    CoverContent(FTop.get(), FConstraints);
}

void TForm::SetClientSize(Integer width, Integer height) {
    FTop->resize(width, height);
}

void TForm::SetPosition(Integer left, Integer top) {
    FPlaced = true;
    FTop->move(left, top);
}

void TForm::SetFormStyle(TFormStyle style) {
    FFormStyle = style;
    ApplyWindowFlags();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    FBorderStyle = style;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    FBorderIcons = icons;
    ApplyWindowFlags();
}

bool TForm::IsBox() const {
    return FBorderStyle != bsNone && !FBorderIcons.Contains(biMinimize) && !FBorderIcons.Contains(biMaximize);
}

void TForm::ApplyWindowFlags() {
    // A box is a dialog to the window manager, which then offers no minimise or maximise button.
    Qt::WindowFlags flags =
        (IsBox() ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (FBorderIcons.Contains(biSystemMenu))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (FBorderIcons.Contains(biMinimize) && FBorderStyle != bsDialog)
        flags |= Qt::WindowMinimizeButtonHint;
    if (FBorderIcons.Contains(biMaximize) && FBorderStyle == bsSizeable)
        flags |= Qt::WindowMaximizeButtonHint;
    if (FFormStyle == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    if (FBorderStyle == bsNone)
        flags = Qt::Window | Qt::FramelessWindowHint;
    bool shown = FTop->isVisible();
    FTop->setWindowFlags(flags);
    if (shown)
        FTop->show(); // changing flags hides a window
}

void TForm::BringToFront() {
    if (FTop->isMinimized())
        FTop->showNormal();
    FTop->raise();
    FTop->activateWindow();
}

bool TForm::ClickDialogButton(bool cancel) {
    for (const auto &owned : FOwned) {
        auto *button = dynamic_cast<TButton *>(owned.get());
        if (!button || !(cancel ? button->Cancel : button->Default))
            continue;
        if (!button->Widget()->isVisible() || !button->CanReceiveInput())
            continue;
        Application->RunUserEvent([button] { button->Click(); });
        return true;
    }
    return false;
}

TWinControl *TForm::ActiveControl() const {
    if (FPendingFocus)
        return FPendingFocus;
    QWidget *focus = FTop->focusWidget();
    TWinControl *best = nullptr;
    // The innermost control whose widget holds the focus.
    for (const auto &owned : FOwned) {
        auto *c = dynamic_cast<TWinControl *>(owned.get());
        if (c && c->Widget() && focus && (c->Widget() == focus || c->Widget()->isAncestorOf(focus)))
            if (!best || best->Widget()->isAncestorOf(c->Widget()))
                best = c;
    }
    return best;
}

void TForm::SetActiveControl(TWinControl *control) {
    if (!Visible()) {
        FPendingFocus = control;
        return;
    }
    if (control && control->Widget())
        control->Widget()->setFocus(Qt::OtherFocusReason);
}

void TForm::SetMenu(TMainMenu *menu) {
    FMenu = menu;
    if (auto *box = qobject_cast<QVBoxLayout *>(FTop->layout()))
        box->setMenuBar(menu ? menu->MenuBar() : nullptr);
}
