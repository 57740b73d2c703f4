#pragma once
// The Qt view of the Client window ("Driver Client"): server address and
// port, Link/UnLink, the server's watch folder, its two lists and its two
// status lines, and the tray icon it hides in when minimised.
#include <QWidget>
#include <map>

#include "net/client_window.h"

class QLineEdit;
class QPushButton;
class QSystemTrayIcon;
class QTableWidget;

namespace plotdesk {

class ClientWindowWidget final : public QWidget, public ClientWindowView {
 public:
  ClientWindowWidget();
  void attach(ClientWindow* logic) { logic_ = logic; }

  void setText(int controlId, const std::string& text) override;
  std::string text(int controlId) const override;
  void setEnabled(int controlId, bool enabled) override;
  void setRows(int listId, const std::vector<std::string>& rows) override;
  void showMessage(const std::string& text, const std::string& caption) override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // closing the window ends the program

 private:
  QWidget* control(int id) const;
  ClientWindow* logic_ = nullptr;
  std::map<int, QWidget*> controls_;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace plotdesk
