// For tests: the text layer of a PDF as a reader finds it, through poppler's pdftotext (installed by
// scripts/setup): each word with its box on the page, and the page's text laid out in reading order.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QFontMetricsF>

#include "Canvas.h"
#include "Graphics.h"
#include "Vcltext.h"

struct TPdfWord {
    int Page = 0;    // from 0
    double XMin = 0; // points from the sheet's top-left corner, y growing down
    double YMin = 0;
    double XMax = 0;
    double YMax = 0;
    QString Text;
};

// What the command wrote to its output; empty when it could not run.
inline std::string PdfToolOutput(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline std::vector<TPdfWord> ReadPdfWords(const std::string &pdf) {
    const QString xhtml =
        QString::fromStdString(PdfToolOutput("pdftotext -bbox '" + pdf + "' - 2>/dev/null"));
    static const QRegularExpression item(
        QStringLiteral("<page |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                       "yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    std::vector<TPdfWord> words;
    int page = -1;
    for (auto it = item.globalMatch(xhtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble(), text});
    }
    return words;
}

// The text of every page as pdftotext lays it out, pages parted by a form feed.
inline QString ReadPdfLayout(const std::string &pdf) {
    return QString::fromStdString(PdfToolOutput("pdftotext -layout '" + pdf + "' - 2>/dev/null"));
}

// The texts of the recorded pages that the PDF's text layer lacks at their places, one line each.
// Every text drawn upright, also inside a picture the canvas drew, is looked for on its line (the
// middle of its character height) in the word that spans its left edge (after its leading blanks):
// it must start in that word, its blanks aside, running on into the words after it. Turned text is
// not looked for.
inline std::vector<std::string> MissingPdfTexts(const std::string &pdf,
                                                const std::vector<std::vector<TCanvasOp>> &pages,
                                                const TDeviceCaps &device) {
    const std::vector<TPdfWord> words = ReadPdfWords(pdf);
    std::vector<std::string> missing;
    std::function<void(int, const TCanvasOp &, const QTransform &)> look = [&](int page, const TCanvasOp &op,
                                                                               const QTransform &toPoints) {
        if (op.Kind == TCanvasOpKind::StretchDraw && op.Drawing) {
            const QTransform toLogical(double(op.Rect.Right - op.Rect.Left) / op.Picture.width(), 0, 0,
                                       double(op.Rect.Bottom - op.Rect.Top) / op.Picture.height(),
                                       op.Rect.Left, op.Rect.Top);
            for (const TCanvasOp &drawn : *op.Drawing)
                look(page, drawn, toLogical * op.ToDevice * toPoints);
            return;
        }
        if (op.Kind != TCanvasOpKind::TextOut && op.Kind != TCanvasOpKind::TextRect)
            return;
        const QString text = ToQString(op.Text).remove(QLatin1Char(' '));
        const QTransform m = op.ToDevice * toPoints;
        const bool upright =
            m.m12() == 0 && m.m21() == 0 && m.m11() > 0 && (op.YUp ? m.m22() < 0 : m.m22() > 0);
        if (text.isEmpty() || !upright)
            return;
        // Where the text's first word starts: its left edge, after any leading blanks.
        TFont font;
        font.SetName(op.FontName);
        font.SetStyle(op.FontStyle);
        const QString blanks = ToQString(op.Text.substr(0, op.Text.find_first_not_of(' ')));
        const double lead = QFontMetricsF(QtFontOf(font, op.FontHeight)).horizontalAdvance(blanks);
        const QPointF at = m.map(QPointF(op.From.x + lead, op.From.y));
        const double middle = at.y() + std::abs(m.m22()) * op.FontHeight / 2;
        std::vector<const TPdfWord *> line;
        for (const TPdfWord &w : words)
            if (w.Page == page && w.YMin <= middle && middle <= w.YMax)
                line.push_back(&w);
        std::sort(line.begin(), line.end(), [](auto *a, auto *b) { return a->XMin < b->XMin; });
        bool found = false;
        QString near; // the words around the place, for the message
        for (std::size_t i = 0; i < line.size() && !found; ++i) {
            if (std::abs(line[i]->XMin - at.x()) < 100)
                near += line[i]->Text + QLatin1Char(' ');
            if (line[i]->XMin - 1 > at.x() || at.x() > line[i]->XMax + 1)
                continue;
            QString run;
            for (std::size_t j = i; j < line.size(); ++j)
                run += line[j]->Text;
            const qsizetype start = run.indexOf(text);
            found = start >= 0 && start < line[i]->Text.size();
        }
        if (!found)
            missing.push_back(text.toStdString() + " at (" + std::to_string(std::lround(at.x())) + ", " +
                              std::to_string(std::lround(at.y())) + ") pt on page " +
                              std::to_string(page + 1) + ", near: " + near.toStdString());
    };
    const QTransform deviceToPoints = QTransform::fromTranslate(device.OffsetX, device.OffsetY) *
                                      QTransform::fromScale(72.0 / device.DpiX, 72.0 / device.DpiY);
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (const TCanvasOp &op : pages[p])
            look(static_cast<int>(p), op, deviceToPoints);
    return missing;
}
