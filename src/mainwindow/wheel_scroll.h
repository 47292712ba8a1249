#pragma once
// The mouse wheel over a scroll box of the main window or the sheet window: twice the system's
// wheel line count, one line per step.
class QScrollArea;
class QWheelEvent;

// Scrolls box by the wheel's turn: up for a positive turn, down otherwise. False (nothing done)
// when the system's wheel line count is below 1.
bool WheelScrollsBox(QScrollArea* box, const QWheelEvent& wheel);
