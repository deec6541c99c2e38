// Line edits and combo boxes that wish to be as wide as what they hold: a number or code box as wide
// as its digits, a name box as wide as a name of its field's length in the box's font. A very long
// field (an address, a note) wishes no more than a long name's width and scrolls, so a window still
// fits the screen; its drop-down list is as wide as its longest entry.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <algorithm>

// A disabled value box still shows its value in the normal text colour (on its disabled background),
// so a window that only shows stored documents reads as well as one that edits them.
inline void KeepValueColourWhenDisabled(QWidget *box) {
    QPalette palette = box->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    box->setPalette(palette);
}

// What a box usually holds: digits (numbers, codes, masked fields) or words (names, places, notes).
enum class TBoxContent { Digits, Words };

// The width of `chars` characters of such content in the given font.
inline int ContentWidth(const QFontMetrics &metrics, int chars, TBoxContent content) {
    if (content == TBoxContent::Digits)
        return chars * metrics.horizontalAdvance(QLatin1Char('0'));
    // Hungarian names with capitals and accented letters, as organisations and people are named.
    static const QString sample = QStringLiteral("Győri Általános Iskola Szegedi Óvoda és Bölcsőde "
                                                 "Kecskeméti Városi Művelődési Központ ");
    QString text;
    while (text.size() < chars)
        text += sample;
    return metrics.horizontalAdvance(text.left(chars));
}

class TSizedLineEdit : public QLineEdit {
public:
    // 0 keeps Qt's own wish.
    void SetWidthInChars(int chars, TBoxContent content) {
        FChars = chars;
        FContent = content;
        updateGeometry();
    }
    QSize sizeHint() const override {
        QSize size = QLineEdit::sizeHint();
        if (FChars <= 0)
            return size;
        // Qt's wish is 17 'x' wide plus the frame and margins; keep those, count the characters.
        int frame = size.width() - 17 * fontMetrics().horizontalAdvance(QLatin1Char('x'));
        int chars = FChars < WidestWish ? FChars : WidestWish;
        size.setWidth(frame + ContentWidth(fontMetrics(),
                                           FContent == TBoxContent::Digits ? chars + 1 : chars + 2,
                                           FContent));
        return size;
    }
    // A number, code or account (a masked field) is never cut: its least width is its whole width.
    QSize minimumSizeHint() const override {
        QSize size = QLineEdit::minimumSizeHint();
        if (FChars > 0 && FContent == TBoxContent::Digits)
            size.setWidth(std::max(size.width(), sizeHint().width()));
        return size;
    }

    static constexpr int WidestWish = 32; // characters: the longest name field

protected:
    // Tab (or a caption's short-cut) selects the whole text as the line edit does, but with the caret
    // at its start: a text longer than the box shows how it begins, and still does after the focus
    // moves on.
    void focusInEvent(QFocusEvent *event) override {
        QLineEdit::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        const bool byKey = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                           reason == Qt::ShortcutFocusReason;
        if (byKey && hasSelectedText() && selectedText().size() == text().size())
            setSelection(static_cast<int>(text().size()), -static_cast<int>(text().size()));
    }

private:
    int FChars = 0;
    TBoxContent FContent = TBoxContent::Words;
};

class TSizedComboBox : public QComboBox {
public:
    // 0 keeps Qt's own wish.
    void SetWidthInChars(int chars) {
        FChars = chars;
        // The box's least size no longer follows its entries (a long address would widen the window).
        if (chars > 0) {
            setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            setMinimumContentsLength(6);
        }
        updateGeometry();
    }
    // The drop-down list shows every entry whole, however narrow the box.
    void FitListToEntries() {
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
        // The list's frame, the item's margins and a vertical scroll bar.
        view()->setMinimumWidth(widest + 2 * view()->frameWidth() + 24 +
                                style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    QSize sizeHint() const override {
        QSize size = QComboBox::sizeHint();
        if (FChars <= 0)
            return size;
        // A list box sits beside its "+" and "-" or "..." buttons: it wishes a little less than a
        // whole long name, and a maximised window gives it the rest.
        int chars = FChars < WidestWish ? FChars : WidestWish;
        // The arrow button, the frame and the margins on top of the text.
        int wish = ContentWidth(fontMetrics(), chars, TBoxContent::Words) + 20;
        size.setWidth(std::max(size.width(), wish));
        return size;
    }

private:
    static constexpr int WidestWish = 24; // characters
    int FChars = 0;
};
