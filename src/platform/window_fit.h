#pragma once
// Windows kept within the screen area they may use: never taller or wider than the available
// area of their screen (frame included), and never placed past its edges.
#include <QRect>

class QWidget;

namespace platform {

// The available area (without panels and docks) of the screen the window is on, or of the
// primary screen; empty when there is no screen.
QRect AvailableArea(const QWidget& window);

// Shrinks the window, frame included, to fit area (never below its minimum size) and places it
// inside: centred, or with center false moved only as far as needed. A maximised or full-screen
// window is left alone.
void FitWindowInArea(QWidget& window, const QRect& area, bool center = true);
// The same within AvailableArea(window).
void FitWindowToScreen(QWidget& window, bool center = true);
// Fits the window to its screen now and each time it is shown.
void KeepWindowOnScreen(QWidget& window, bool center = true);

}  // namespace platform
