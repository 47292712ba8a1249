#pragma once
// Photo slots of the ad editor.
class QWidget;

// Number (1..30) of the photo slot Foto<n> whose 90 x 90 square (edges included, in its
// parent's coordinates) holds the point; the last match; 0 for none.
int PhotoSlotAtPoint(const QWidget* editor, int x, int y);
