#pragma once
// The photo overlay settings held by the logo and name-colour windows, as publish threads
// copy them when a job starts (user-interface thread).
#include "core/photo_overlays.h"

// Fills the logo file, opacity, size, alignment, colours, percentage and font from the
// registered windows Form_Logo and Form_ColoreNome; what is not there keeps its value.
void ReadOverlayWindows(PhotoOverlaySettings& overlay);
