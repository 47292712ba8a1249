#pragma once
// A window's stored layout applied to and read from its widgets (the main window with its list
// header; other windows with no header and their own design size).
#include "core/option_table.h"

class QHeaderView;
class QWidget;

// The current layout of a main window and its list header (height and width of the normal
// geometry while maximised).
WindowLayout CurrentWindowLayout(const QWidget& window, const QHeaderView* header);
// Applies the plan of the stored layout to the window and header (either may be left at what
// design holds); centres login_window (may be null) on the window's client area afterwards.
void ApplyWindowLayout(QWidget& window, QHeaderView* header, const WindowLayout& layout, QWidget* login_window,
                       const WindowLayout& design = WindowLayout{});
