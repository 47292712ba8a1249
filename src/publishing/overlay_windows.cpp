/*
 * Collects photo overlay settings through whichever callbacks are set in one shared object, then
 * puts in PhotoNameFont if the font name is still empty.
 */
#include "publishing/overlay_windows.h"

#include "core/app_state.h"

OverlayWindowServices& OverlayWindows() {
  static OverlayWindowServices services;
  return services;
}

void ReadOverlayWindows(PhotoOverlaySettings& overlay) {
  if (OverlayWindows().ReadLogo) OverlayWindows().ReadLogo(overlay);
  if (OverlayWindows().ReadNameColours) OverlayWindows().ReadNameColours(overlay);
  if (overlay.FontName.empty()) overlay.FontName = PhotoNameFont;
}
