/*
 * Draws PreviewModel snapshots into a widget through a QPainterCanvas, which collects moveTo and
 * lineTo calls into one QPainterPath. That path is stroked when the pen or page changes, at
 * endPage, or when the canvas is destroyed. The widget installs the model's change notice in its
 * constructor and clears it in its destructor. The notice only queues update() onto the widget's
 * thread, and paintEvent then takes a fresh snapshot.
 */
#include "ui/qt/preview_widget.h"

#include <QColor>
#include <QMetaObject>
#include <QPen>
#include <QPointer>
#include <algorithm>

#include "render/strokes.h"

namespace plotdesk {

void QPainterCanvas::beginPage(double width, double height) {
  flush();
  painter_.fillRect(QRectF(0, 0, width, height), Qt::white);
  hasCurrent_ = false;
}

void QPainterCanvas::setPen(const render::Pen& pen) {
  // Flushing first strokes the path gathered so far with the pen it was made under.
  flush();
  painter_.setPen(QPen(QColor(QRgb(pen.colour)), pen.width));
  painter_.setBrush(Qt::NoBrush);
}

void QPainterCanvas::moveTo(double x, double y) {
  path_.moveTo(x, y);
  hasCurrent_ = true;
}

void QPainterCanvas::lineTo(double x, double y) {
  // A lineTo with no current point starts a subpath there instead of drawing from the origin.
  if (!hasCurrent_) return moveTo(x, y);
  path_.lineTo(x, y);
}

void QPainterCanvas::flush() {
  if (!path_.isEmpty()) painter_.drawPath(path_);
  path_ = QPainterPath();
  hasCurrent_ = false;
}

PreviewWidget::PreviewWidget(PreviewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("Draw");
  setMinimumSize(120, 80);
  QPointer<PreviewWidget> self(this);
  // The model changes on worker threads; repaint on the UI thread.
  model_.setChangeNotice([self] {
    if (self) QMetaObject::invokeMethod(self.data(), [self] { if (self) self->update(); }, Qt::QueuedConnection);
  });
}

PreviewWidget::~PreviewWidget() { model_.setChangeNotice({}); }

void PreviewWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterCanvas canvas(p);
  PreviewModel::Snapshot s = model_.snapshot();
  if (!s.extents.valid) {
    canvas.beginPage(width(), height());
    return;
  }
  const double margin = 6;
  const render::Box world{s.extents.minX, s.extents.minY, s.extents.maxX, s.extents.maxY, true};
  const render::Box inside{margin, margin, width() - margin, height() - margin, true};
  // The pen width scales with the configured line width, with a floor of 1: a lineWidth of 90
  // gives 3, and anything up to 30 gives 1.
  const render::Pen pen{1, 0x000000, std::max(1.0, s.config.lineWidth / 30.0)};
  render::drawPage(canvas, width(), height(), pen, s.strokes, render::Transform::fit(world, inside));
}

}  // namespace plotdesk
