#pragma once
// One running instance per user: a local socket named from the main window's fixed class
// name. A second start sends "Open" to the first one and ends.
#include <QObject>
#include <functional>
#include <string>

class QLocalServer;
class QWidget;

namespace platform {

// The fixed window class name of the main window (43 letters and digits).
extern const char* const kMainWindowClassName;

// The local socket name for a class name: the class name and the user's id, so that two users
// of one PC do not see each other's instance.
std::string SingleInstanceName(const std::string& class_name);

// Sends text to a running instance listening on name; true when one received it.
bool NotifyRunningInstance(const std::string& name, const std::string& text, int timeout_ms = 1000);

// The first instance's end of the socket: every message received is handed to OnMessage on
// the user-interface thread.
class SingleInstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstanceServer(QObject* parent = nullptr);
  ~SingleInstanceServer() override;
  // Listens on name; a socket left by an instance that ended without closing it is replaced.
  bool Listen(const std::string& name);
  std::function<void(const std::string&)> OnMessage;

 private:
  void Accept();
  QLocalServer* server_ = nullptr;
};

// Restores the window when minimised, shows it and brings it to the front.
void BringToFront(QWidget* window);

}  // namespace platform
