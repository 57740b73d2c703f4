#pragma once
// Qt view of the print view: a resizable window that reads its plot file
// again on every size change and paints it through the canvas.
#include <QDialog>
#include <string>

#include "ui/print_view.h"

namespace plotdesk {

class PrintViewWidget final : public QDialog {
 public:
  explicit PrintViewWidget(std::string path, QWidget* parent = nullptr);
  const printview::Drawing& drawing() const { return drawing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::string path_;
  printview::Drawing drawing_;
};

}  // namespace plotdesk
