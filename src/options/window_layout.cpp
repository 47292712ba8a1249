/*
 * Reads a window's size, maximised state and column widths into a WindowLayout and puts a stored
 * one back. PlanWindowLayout decides what to change; the code here carries out its plan.
 */
#include "options/window_layout.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QWidget>

WindowLayout CurrentWindowLayout(const QWidget& window, const QHeaderView* header) {
  WindowLayout layout;
  // At most nine columns are read; with a shorter header the remaining entries keep their
  // defaults.
  if (header)
    for (int i = 0; i < 9 && i < header->count(); ++i) layout.columns[i] = header->sectionSize(i);
  layout.maximized = window.isMaximized();
  // The current size, also while maximised.
  layout.height = window.height();
  layout.width = window.width();
  return layout;
}

void ApplyWindowLayout(QWidget& window, QHeaderView* header, const WindowLayout& layout, QWidget* login_window,
                       const WindowLayout& design) {
  LayoutPlan plan = PlanWindowLayout(layout, design);
  if (plan.maximize) {
    // Adding the flag with OR keeps the window's other state bits.
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return;
  }
  if (header)
    for (int i = 0; i < 9 && i < header->count(); ++i)
      if (plan.columns[i]) header->resizeSection(i, *plan.columns[i]);
  // A dimension missing from the plan keeps its present value.
  if (plan.height || plan.width)
    window.resize(plan.width.value_or(window.width()), plan.height.value_or(window.height()));
  // Must follow the resize, as the offset uses the new size: a window 900 wide on an area 1920
  // wide starting at 0 goes to x = 510.
  if (plan.center) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen) {
      QRect area = screen->availableGeometry();
      window.move(area.x() + (area.width() - window.width()) / 2, area.y() + (area.height() - window.height()) / 2);
    }
  }
  if (login_window) {
    Position p = CenterInClient(window.width(), window.height(), login_window->width(), login_window->height());
    login_window->move(p.left, p.top);
  }
}
