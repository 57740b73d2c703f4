#include "ui/qt/print_view_widget.h"

#include <QPainter>

#include "ui/qt/preview_widget.h"

namespace plotdesk {

PrintViewWidget::PrintViewWidget(std::string path, QWidget* parent) : QDialog(parent), path_(std::move(path)) {
  setObjectName("151");
  setWindowTitle(QString::fromStdString(printview::title(path_)));
  setSizeGripEnabled(true);
  resize(640, 480);
  drawing_ = printview::readDrawingFile(path_);
}

void PrintViewWidget::resizeEvent(QResizeEvent* event) {
  // Changes on disk show at the next resize.
  drawing_ = printview::readDrawingFile(path_);
  QDialog::resizeEvent(event);
  update();
}

void PrintViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  QPainterCanvas canvas(painter);
  // Pixel rows and columns run 0..size-1: the drawing's edges land on the
  // window's last row and column, not just past them.
  printview::paint(drawing_, canvas, width() - 1, height() - 1);
}

}  // namespace plotdesk
