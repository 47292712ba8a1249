#pragma once
// Entry points of the editor tools: the map, set for all, and the separate tool windows.
#include <string>

class TForm_NuovoArticolo;

// Map display and address search in the editor's browser.
void EditorShowMap(TForm_NuovoArticolo* editor);
void EditorSearchAddress(TForm_NuovoArticolo* editor);
// Alternative titles of the ad (TForm_MultiTitolo).
void EditorOpenTitles(TForm_NuovoArticolo* editor);
// Photo editor TForm_ModificaImage on one stored photo.
void EditorOpenPhotoEditor(TForm_NuovoArticolo* editor, const std::string& photo_row_id,
                           const std::string& thumbnail_row_id, int slot);
// Image collection (TForm_Raccolta) and phone capture (TForm_CatturaImmagini).
void EditorOpenImageCollection(TForm_NuovoArticolo* editor);
void EditorOpenPhoneCapture(TForm_NuovoArticolo* editor, const std::string& target_id);
// Vehicle optional equipment (TForm_Optional) and the vehicle data look-up.
void EditorShowOptionals(TForm_NuovoArticolo* editor);
void EditorFetchVehicleData(TForm_NuovoArticolo* editor);
// Set-for-all commands by handler name ("LabelAllMapsClick", ...); an unknown name does nothing.
void EditorSetForAll(TForm_NuovoArticolo* editor, const std::string& what);
// Coloured border preview of the first photo.
void MostraAnteprimaBordo(TForm_NuovoArticolo* editor, const std::string& ad_id);
