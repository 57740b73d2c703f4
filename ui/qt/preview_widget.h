#pragma once
// Paints a PreviewModel; repaints when the model posts its change notice.
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "render/canvas.h"
#include "ui/preview.h"

namespace plotdesk {

// The canvas interface on a QPainter; device units are the painter's.
class QPainterCanvas final : public render::Canvas {
 public:
  explicit QPainterCanvas(QPainter& painter) : painter_(painter) {}
  ~QPainterCanvas() override { flush(); }

  void beginPage(double width, double height) override;
  void endPage() override { flush(); }
  void setPen(const render::Pen& pen) override;
  void moveTo(double x, double y) override;
  void lineTo(double x, double y) override;

 private:
  void flush();
  QPainter& painter_;
  QPainterPath path_;
  bool hasCurrent_ = false;
};

class PreviewWidget final : public QWidget {
 public:
  explicit PreviewWidget(PreviewModel& model, QWidget* parent = nullptr);
  ~PreviewWidget() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PreviewModel& model_;
};

}  // namespace plotdesk
