/*
 * Turns a mouse wheel event into single steps of a scroll area's vertical bar.
 */
#include "mainwindow/wheel_scroll.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

bool WheelScrollsBox(QScrollArea* box, const QWheelEvent& wheel) {
  const int lines = QApplication::wheelScrollLines();
  if (box == nullptr || lines < 1) return false;
  const int turn = wheel.angleDelta().y() != 0 ? wheel.angleDelta().y() : wheel.angleDelta().x();
  const QAbstractSlider::SliderAction step =
      turn > 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
  // With a system setting of 3 lines, one event gives 6 steps, whatever the size of its angle.
  for (int i = 0; i < 2 * lines; ++i) box->verticalScrollBar()->triggerAction(step);
  return true;
}
