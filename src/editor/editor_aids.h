#pragma once
// The ad editor's field aids that need no window: key sets, text clean-up, photo-tab scaling.
#include <QChar>
#include <QRect>

#include <string>

// The characters a title may hold.
bool IsTitleChar(QChar c);
// Every line trimmed at both ends, then every run of blanks collapsed to one.
std::string CleanDescriptionText(const std::string& text);
// A recorded geometry scaled by factor, rounded to whole pixels.
QRect ScaledGeometry(const QRect& recorded, double factor);
