#pragma once
// The photo overlay settings held by the logo and name-colour windows, as publish threads
// copy them when a job starts (user-interface thread).
#include <functional>
#include <string>

#include "core/photo_overlays.h"

// Filled by the windows that hold the overlay settings; an unset call is skipped (the window
// is not created).
struct OverlayWindowServices {
  // TForm_Logo: the logo file, opacity, size and alignment into the settings.
  std::function<void(PhotoOverlaySettings&)> ReadLogo;
  // TForm_ColoreNome: the name's colours, percentage and font into the settings.
  std::function<void(PhotoOverlaySettings&)> ReadNameColours;
  // TForm_Logo.LoadLogo: the logo file of the settings shown.
  std::function<void()> LoadLogo;
  // TForm_ColoreNome.CaricaFont: the font list with the font chosen.
  std::function<void(const std::string& font_name)> LoadNameFont;
  // TForm_ModificaImmagineCSV.CaricaImpostazioni: the import photo frame from the settings.
  std::function<void()> LoadImportFrame;
};
OverlayWindowServices& OverlayWindows();

// Fills the logo file, opacity, size, alignment, colours, percentage and font from the logo
// and name-colour windows; what is not there keeps its value.
void ReadOverlayWindows(PhotoOverlaySettings& overlay);
