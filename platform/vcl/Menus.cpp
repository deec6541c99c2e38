// Menu items over QAction: a short-cut acts only while its window is active and the item enabled.
#include "Menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "Application.h"
#include "Forms.h"
#include "Vcltext.h"

namespace {

int QtKeyOf(Word vk) {
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + (vk - '0');
    if (vk >= VK_F1 && vk < VK_F1 + 24)
        return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_DELETE:
        return Qt::Key_Delete;
    case VK_INSERT:
        return Qt::Key_Insert;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_SPACE:
        return Qt::Key_Space;
    default:
        return 0;
    }
}

// Qt's line edit takes some keys for itself before a window's short-cuts see them (Ctrl+U deletes the
// line on Linux desktops); on the platform the menu wins. Watches every short-cut override and lets
// the window's enabled menu short-cut have the key.
class TMenuShortCutPriority : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        QKeySequence pressed(key->keyCombination());
        QWidget *window = static_cast<QWidget *>(watched)->window();
        for (QAction *action : window->findChildren<QAction *>())
            if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
                event->ignore(); // not taken by the widget: the short-cut runs
                return true;
            }
        return false;
    }
};

} // namespace

void GiveMenuShortCutsPriority() {
    static TMenuShortCutPriority *filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new TMenuShortCutPriority(QCoreApplication::instance()); // lives as long as the toolkit
    QCoreApplication::instance()->installEventFilter(filter);
}

QKeySequence QtKeySequenceOf(TShortCut shortCut) {
    int key = QtKeyOf(static_cast<Word>(shortCut & 0xFF));
    if (key == 0)
        return {};
    int mods = 0;
    if (shortCut & scCtrl)
        mods |= Qt::CTRL;
    if (shortCut & scShift)
        mods |= Qt::SHIFT;
    if (shortCut & scAlt)
        mods |= Qt::ALT;
    return QKeySequence(key | mods);
}

TMenuItem::TMenuItem(QWidget *owner, const AnsiString &caption)
    : FOwner(owner), FAction(new QAction(ToQString(caption), owner)), FCaption(caption) {
    if (caption == "-")
        FAction->setSeparator(true);
    FAction->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(FAction, &QAction::triggered, [this] {
        if (OnClick)
            Application->RunUserEvent([this] { OnClick(this); });
    });
}

TMenuItem::~TMenuItem() {
    // The action outlives this item in the widget tree; its handler must not.
    QObject::disconnect(FAction, nullptr, nullptr, nullptr);
}

void TMenuItem::SetCaption(const AnsiString &caption) {
    FCaption = caption;
    FAction->setText(ToQString(caption));
}

void TMenuItem::SetShortCut(TShortCut shortCut) {
    FShortCut = shortCut;
    FAction->setShortcut(QtKeySequenceOf(shortCut));
}

void TMenuItem::SetEnabled(bool value) {
    FEnabled = value;
    FAction->setEnabled(value);
}

void TMenuItem::SetVisible(bool value) {
    FVisible = value;
    FAction->setVisible(value);
}

TMenuItem *TMenuItem::Add(const AnsiString &caption) {
    if (!FMenu) {
        FMenu = new QMenu(FOwner); // owned by the window
        FAction->setMenu(FMenu);
    }
    FItems.push_back(std::make_unique<TMenuItem>(FOwner, caption));
    FMenu->addAction(FItems.back()->Action());
    return FItems.back().get();
}

TMenuItem *TMenuItem::Add(const AnsiString &caption, TShortCut shortCut, TNotifyEvent onClick) {
    TMenuItem *child = Add(caption);
    child->SetShortCut(shortCut);
    child->OnClick = std::move(onClick);
    return child;
}

void TMenuItem::Click() {
    if (FEnabled && OnClick)
        OnClick(this);
}

TMainMenu::TMainMenu(TForm *form) : FBar(new QMenuBar(form->Widget())) {
    form->SetMenu(this);
}

TMainMenu::~TMainMenu() = default;

TMenuItem *TMainMenu::Add(const AnsiString &caption) {
    FItems.push_back(std::make_unique<TMenuItem>(FBar->parentWidget(), caption));
    FBar->addAction(FItems.back()->Action());
    return FItems.back().get();
}
