// Replays recorded canvas calls onto a Qt painter: the printer's pages onto a QPrinter (a real
// printer or a PDF file) and a bitmap's drawing onto its image.
#pragma once

#include <QTransform>

#include "Canvas.h"

class QPainter;

// deviceToPaint maps the canvas's device pixels onto the painter's coordinates. Text is drawn
// upright in the mapping's own sense (y-up mappings do not mirror it) and turned with the world
// transform; a painter without antialiasing draws text without it too (monochrome pictures).
void PaintCanvasOp(QPainter &painter, const TCanvasOp &op, const QTransform &deviceToPaint);
