// The painting of one recorded call. Coordinates stay logical; the painter's transform carries the
// recorded mapping, so pen widths and font heights scale with it as on the original device.
#include "Canvaspaint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include "Vcltext.h"

namespace {

QColor QtColorOf(TColor c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QPen QtPenOf(const TCanvasOp &op) {
    if (op.PenWidth <= 0)
        return QPen(QtColorOf(op.PenColor), 0); // one device pixel
    QPen pen(QtColorOf(op.PenColor), op.PenWidth);
    pen.setCapStyle(Qt::RoundCap); // a wide pen of the platform has round ends
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QRectF Normalised(const TRect &r) {
    return QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized();
}

QFont TextFontOf(const TCanvasOp &op, const QPainter &painter) {
    TFont font;
    font.SetName(op.FontName);
    font.SetStyle(op.FontStyle);
    QFont q = QtFontOf(font, op.FontHeight > 0 ? op.FontHeight : 1);
    if (!painter.testRenderHint(QPainter::Antialiasing))
        q.setStyleStrategy(QFont::NoAntialias);
    return q;
}

// Glyph space: origin at the text's top-left, y growing down the glyph, in logical units.
QTransform GlyphToLogical(const TCanvasOp &op) {
    return QTransform(1, 0, 0, op.YUp ? -1 : 1, op.From.x, op.From.y);
}

void DrawText(QPainter &painter, const TCanvasOp &op, const QTransform &toPaint) {
    QFont font = TextFontOf(op, painter);
    QFontMetricsF metrics(font);
    QString text = ToQString(op.Text);
    painter.setTransform(GlyphToLogical(op) * toPaint);
    painter.setFont(font);
    if (op.Kind == TCanvasOpKind::TextOut && op.BrushStyle != bsClear)
        painter.fillRect(QRectF(0, 0, metrics.horizontalAdvance(text), metrics.height()),
                         QtColorOf(op.BrushColor));
    painter.setPen(QtColorOf(op.FontColor));
    painter.drawText(QPointF(0, metrics.ascent()), text);
}

} // namespace

void PaintCanvasOp(QPainter &painter, const TCanvasOp &op, const QTransform &deviceToPaint) {
    painter.save();
    QTransform toPaint = op.ToDevice * deviceToPaint;
    switch (op.Kind) {
    case TCanvasOpKind::Line:
        painter.setTransform(toPaint);
        painter.setPen(QtPenOf(op));
        painter.drawLine(QPointF(op.From.x, op.From.y), QPointF(op.To.x, op.To.y));
        break;
    case TCanvasOpKind::Rectangle:
        painter.setTransform(toPaint);
        painter.setPen(QtPenOf(op));
        painter.setBrush(op.BrushStyle == bsClear ? QBrush(Qt::NoBrush) : QBrush(QtColorOf(op.BrushColor)));
        painter.drawRect(Normalised(op.Rect));
        break;
    case TCanvasOpKind::FillRect:
        painter.setTransform(toPaint);
        if (op.BrushStyle != bsClear)
            painter.fillRect(Normalised(op.Rect), QtColorOf(op.BrushColor));
        break;
    case TCanvasOpKind::TextOut:
        DrawText(painter, op, toPaint);
        break;
    case TCanvasOpKind::TextRect:
        painter.setTransform(toPaint);
        painter.setClipRect(Normalised(op.Rect), Qt::IntersectClip); // inside a picture's clip too
        if (op.BrushStyle != bsClear)
            painter.fillRect(Normalised(op.Rect), QtColorOf(op.BrushColor));
        DrawText(painter, op, toPaint); // the clip stays where it was set, in device space
        break;
    case TCanvasOpKind::StretchDraw: {
        const QImage &image = op.Picture;
        if (image.isNull())
            break;
        // Picture pixels onto the destination as given: reversed corners mirror.
        QTransform toLogical(double(op.Rect.Right - op.Rect.Left) / image.width(), 0, 0,
                             double(op.Rect.Bottom - op.Rect.Top) / image.height(), op.Rect.Left,
                             op.Rect.Top);
        painter.setTransform(toLogical * toPaint);
        if (op.Drawing) {
            // The calls that drew the picture, in its pixels and clipped to it: its text stays text
            // (a PDF can be searched and copied from) at the very places the pixels show it. Only a
            // picture of more colours than black and white covers what lies beneath it.
            const QRectF picture(0, 0, image.width(), image.height());
            painter.setClipRect(picture, Qt::IntersectClip);
            if (image.format() != QImage::Format_Mono)
                painter.fillRect(picture, Qt::white);
            for (const TCanvasOp &drawn : *op.Drawing)
                PaintCanvasOp(painter, drawn, toLogical * toPaint);
            break;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Pictures stay exact in a PDF (no lossy compression); a one-bit picture goes in as a mask
        // painted in black, so it stays one bit.
        painter.setRenderHint(QPainter::LosslessImageRendering, true);
        if (image.format() == QImage::Format_Mono)
            painter.setPen(QPen(Qt::black));
        painter.drawImage(QPointF(0, 0), image);
        break;
    }
    }
    painter.restore();
}
