// Windows kept within the available screen area.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/window_fit.h"

namespace {

// One row of the table below. With center set, expected_frame_at is ignored; the value (-1, -1)
// stands for the bottom-right corner of the area, whose top-left point depends on the frame's
// thickness.
struct FitCase {
  const char* name;
  QSize size;
  QSize minimum;
  QPoint frame_at;
  bool center;
  QPoint expected_frame_at;  // where the frame ends when not centred
};

// A shown window of the given size and minimum, with its frame at frame_at.
void ShowAt(QWidget& window, const FitCase& c) {
  // Returns void because a fatal gtest assertion can only be used in such a function.
  window.setMinimumSize(c.minimum);
  window.resize(c.size);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Moved only after it is on screen, so that placement at show time does not override the
  // position. QWidget::move places the frame, not the client area.
  window.move(c.frame_at);
}

}  // namespace

TEST(WindowFit, BringsTheWindowFrameIntoTheArea) {
  const QRect area(0, 0, 1280, 800);
  // In the last row a 500x1200 window at (700, 300) is too tall, so its top goes to 0 and its
  // height is cut, while x stays at 700 because 700 + 500 fits in 1280.
  const FitCase cases[] = {
      {"più alta dello schermo", {860, 900}, {0, 0}, {10, 10}, true, {}},
      {"più larga e più alta", {1500, 1000}, {0, 0}, {0, 0}, true, {}},
      {"già dentro, centrata", {400, 300}, {0, 0}, {0, 0}, true, {}},
      {"già dentro, resta dov'è", {400, 300}, {0, 0}, {100, 50}, false, {100, 50}},
      {"oltre il bordo destro e in basso", {400, 300}, {0, 0}, {1100, 700}, false, {-1, -1}},
      {"oltre il bordo sinistro e in alto", {400, 300}, {0, 0}, {-50, -80}, false, {0, 0}},
      {"più alta e spostata", {500, 1200}, {0, 0}, {700, 300}, false, {700, 0}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    ShowAt(window, c);
    // Thickness of the title bar and borders, zero where the platform draws none. It is measured
    // before fitting, as the client size has to leave room for it.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    platform::FitWindowInArea(window, area, c.center);
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    // Only the side that is too long shrinks: without a frame, 860x900 becomes 860x800, and
    // 400x300 stays as it is.
    EXPECT_EQ(window.size(), c.size.boundedTo(area.size() - frame));
    if (c.center) {
      // Integer centres round when a side is even, so an offset of up to two pixels is allowed.
      EXPECT_LE((window.frameGeometry().center() - area.center()).manhattanLength(), 2);
    } else if (c.expected_frame_at == QPoint(-1, -1)) {  // against the bottom-right corner
      EXPECT_EQ(window.frameGeometry().bottomRight(), area.bottomRight());
    } else {
      EXPECT_EQ(window.frameGeometry().topLeft(), c.expected_frame_at);
    }
  }
}

TEST(WindowFit, NeverGoesBelowTheMinimumAndLeavesAMaximisedWindowAlone) {
  const QRect area(0, 0, 1280, 800);
  QWidget tall;
  ShowAt(tall, {"minimo più alto", {600, 900}, {600, 850}, {0, 200}, true, {}});
  platform::FitWindowInArea(tall, area);
  // The height drops from 900 to the minimum of 850 and no further, although the area is only 800
  // high.
  EXPECT_EQ(tall.size(), QSize(600, 850));
  // The part that cannot fit must hang over the bottom edge.
  EXPECT_EQ(tall.frameGeometry().top(), area.top());  // its top, with the title bar, stays reachable

  QWidget maximised;
  maximised.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&maximised));
  const QRect before = maximised.geometry();
  // An area far smaller than the window, so any fitting at all would change the geometry.
  platform::FitWindowInArea(maximised, QRect(0, 0, 300, 200));
  EXPECT_EQ(maximised.geometry(), before);
}

TEST(WindowFit, AWindowKeptOnScreenFitsEachTimeItIsShown) {
  QWidget window;
  window.resize(860, 2000);
  // Called once, before the first show; the second show further down relies on the same call.
  platform::KeepWindowOnScreen(window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect area = window.screen()->availableGeometry();
  EXPECT_EQ(platform::AvailableArea(window), area);
  EXPECT_TRUE(area.contains(window.frameGeometry()));
  window.hide();
  // Made too tall and pushed towards the corner while hidden, so it can only end up inside if
  // showing it fits it again.
  window.resize(860, 3000);
  window.move(area.right() - 100, area.bottom() - 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(area.contains(window.frameGeometry()));
}
