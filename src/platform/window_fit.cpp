#include "platform/window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

// Fits its window each time the window is shown.
class FitOnShow : public QObject {
 public:
  FitOnShow(QWidget& window, bool center) : QObject(&window), window_(window), center_(center) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show) FitWindowToScreen(window_, center_);
    return false;
  }

 private:
  QWidget& window_;
  bool center_;
};

// The first position from which length fits between low and low + room (low when it cannot).
int Clamped(int start, int length, int low, int room) { return std::max(low, std::min(start, low + room - length)); }

}  // namespace

QRect AvailableArea(const QWidget& window) {
  QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void FitWindowInArea(QWidget& window, const QRect& area, bool center) {
  if (area.isEmpty()) return;
  if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  // The frame (title bar, borders) also has to fit.
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
  const QSize room = (area.size() - frame).expandedTo(QSize(200, 150));
  if (window.width() > room.width() || window.height() > room.height()) window.resize(window.size().boundedTo(room));
  QRect placed = window.frameGeometry();
  if (center) placed.moveCenter(area.center());
  window.move(Clamped(placed.left(), placed.width(), area.left(), area.width()),
              Clamped(placed.top(), placed.height(), area.top(), area.height()));
}

void FitWindowToScreen(QWidget& window, bool center) { FitWindowInArea(window, AvailableArea(window), center); }

void KeepWindowOnScreen(QWidget& window, bool center) {
  window.installEventFilter(new FitOnShow(window, center));
  FitWindowToScreen(window, center);
}

}  // namespace platform
