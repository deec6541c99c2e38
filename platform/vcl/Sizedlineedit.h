// A line edit that wishes to be as wide as the characters it takes (its MaxLength), as the platform's
// edits were drawn at their design width: a short box stays short and an account number shows whole,
// while a note of 50 characters wishes no more than a name's width (it scrolls, as it did), so a
// window fits the size it was designed for.
#pragma once

#include <QLineEdit>

class TSizedLineEdit : public QLineEdit {
public:
    // 0 keeps Qt's own wish.
    void SetWidthInChars(int chars) {
        FChars = chars;
        updateGeometry();
    }
    QSize sizeHint() const override {
        QSize size = QLineEdit::sizeHint();
        if (FChars <= 0)
            return size;
        // Qt's wish is 17 'x' wide plus the frame and margins; keep those, count the characters.
        int frame = size.width() - 17 * fontMetrics().horizontalAdvance(QLatin1Char('x'));
        int chars = FChars < WidestWish ? FChars : WidestWish;
        size.setWidth(frame + (chars + 1) * fontMetrics().horizontalAdvance(QLatin1Char('0')));
        return size;
    }

private:
    static constexpr int WidestWish = 30; // characters
    int FChars = 0;
};
