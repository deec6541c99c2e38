/*
 * Reads paste text from Qt's clipboard, or the primary selection from one program-wide replaceable
 * function when set.
 */
#include "Pastesource.h"

#include <QApplication>
#include <QClipboard>

namespace {

TSelectionSource &ReplacedSelection() {
    static TSelectionSource source;
    return source;
}

} // namespace

QString ClipboardText() {
    return QApplication::clipboard()->text();
}

QString PrimarySelectionText() {
    if (ReplacedSelection())
        return ReplacedSelection()();
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection())
        return QString();
    // Null is kept for desktops without a selection, so a null read here becomes empty but
    // non-null.
    QString text = clipboard->text(QClipboard::Selection);
    return text.isNull() ? QString(QLatin1String("")) : text; // a kept but empty selection pastes nothing
}

// The moved-from source is unspecified until the assignment refills it.
TSelectionSource SetPrimarySelectionSource(TSelectionSource source) {
    TSelectionSource previous = std::move(ReplacedSelection());
    ReplacedSelection() = std::move(source);
    return previous;
}
