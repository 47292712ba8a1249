/*
 * Passes a text from a newly started instance to the one already running, over a local socket. The
 * sender writes the text and a zero byte, then disconnects; the server gathers the bytes of each
 * connection and delivers them to OnMessage once it closes. A start must try NotifyRunningInstance
 * before Listen, since Listen takes over a name that is in use.
 */
#include "platform/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <memory>
#include <unistd.h>

namespace platform {

const char* const kMainWindowClassName = "BrivolampexMainWindowClass7Q2X9K4M1R8T5W3Z6";

std::string SingleInstanceName(const std::string& class_name) {
  // User id 1000 gives the class name followed by "_1000".
  return class_name + "_" + std::to_string(static_cast<unsigned long>(getuid()));
}

bool NotifyRunningInstance(const std::string& name, const std::string& text, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(name));
  if (!socket.waitForConnected(timeout_ms)) return false;
  QByteArray data = QByteArray::fromStdString(text);
  data.append('\0');  // the receiver reads up to the terminating zero
  socket.write(data);
  bool sent = socket.waitForBytesWritten(timeout_ms);
  socket.disconnectFromServer();
  // The disconnect may already be complete, in which case there is nothing to wait for.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeout_ms);
  return sent;
}

SingleInstanceServer::SingleInstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstanceServer::Accept);
}

SingleInstanceServer::~SingleInstanceServer() { server_->close(); }

bool SingleInstanceServer::Listen(const std::string& name) {
  const QString q = QString::fromStdString(name);
  if (server_->listen(q)) return true;
  if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  // Nobody answered on it (the caller asked first): a dead instance left the socket behind.
  QLocalServer::removeServer(q);
  return server_->listen(q);
}

void SingleInstanceServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Shared by the two handlers below, so it lives as long as either connection does.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] { buffer->append(socket->readAll()); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
      // Picks up bytes that arrived together with the disconnect.
      buffer->append(socket->readAll());
      // "Open" and its zero byte give end 4 and the text "Open"; without a zero the whole buffer
      // is taken.
      int end = buffer->indexOf('\0');
      std::string text = buffer->left(end < 0 ? buffer->size() : end).toStdString();
      // The socket is still emitting its signal, so it cannot be deleted on the spot.
      socket->deleteLater();
      if (OnMessage) {
        // An exception must not escape into Qt's event handling, so one thrown by the handler is
        // dropped.
        try {
          OnMessage(text);
        } catch (...) {
        }
      }
    });
    // A quick sender may have disconnected before the handlers were connected. The signal is then
    // raised by hand, or its message would be lost.
    if (socket->state() == QLocalSocket::UnconnectedState) emit socket->disconnected();
  }
}

void BringToFront(QWidget* window) {
  if (window == nullptr) return;
  // show() alone leaves a minimised window minimised.
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace platform
