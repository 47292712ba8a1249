#include "publishing/overlay_windows.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVariant>

#include <algorithm>

#include "core/app_state.h"
#include "publishing/window_registry.h"

void ReadOverlayWindows(PhotoOverlaySettings& overlay) {
  if (auto* path = RegisteredControlAs<QLineEdit>("Form_Logo", "PathLogo")) overlay.LogoFile = path->text().toStdString();
  if (auto* slider = RegisteredControlAs<QAbstractSlider>("Form_Logo", "Trasparenza")) overlay.Opacity = slider->value();
  if (auto* slider = RegisteredControlAs<QAbstractSlider>("Form_Logo", "Dimensione")) overlay.SizeLevel = slider->value();
  if (auto* combo = RegisteredControlAs<QComboBox>("Form_Logo", "Allineamento"))
    overlay.Alignment = std::max(0, combo->currentIndex());
  const auto colour = [](const char* name, QColor& out) {
    if (QObject* panel = RegisteredControl("Form_ColoreNome", name)) {
      const QVariant value = panel->property("color");
      if (value.canConvert<QColor>()) out = value.value<QColor>();
    }
  };
  colour("ColoreSfondo", overlay.BackgroundColour);
  colour("ColoreBordo", overlay.BorderColour);
  colour("ColoreTesto", overlay.TextColour);
  if (auto* spin = RegisteredControlAs<QSpinBox>("Form_ColoreNome", "Percentuale")) overlay.Percentage = spin->value();
  if (auto* combo = RegisteredControlAs<QComboBox>("Form_ColoreNome", "ComboFont"))
    overlay.FontName = combo->currentText().toStdString();
  if (overlay.FontName.empty()) overlay.FontName = PhotoNameFont;
}
