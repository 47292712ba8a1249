/*
 * Free functions that let callers use the editor's tools while knowing the form only by a forward
 * declaration. Each one either runs a click handler or method of the editor form, or passes the
 * editor on to a separate tool window. Nothing is stored between calls, and the functions that
 * dereference the editor expect a live form.
 */
#include "editor/editor_tools.h"

#include "editor/form_auto_optional.h"
#include "editor/form_cattura_immagini.h"
#include "editor/form_modifica_immagine.h"
#include "editor/form_multititolo.h"
#include "editor/form_nuovo_articolo.h"
#include "editor/form_raccolta.h"

void EditorShowMap(TForm_NuovoArticolo* editor) { editor->BtMostraClick(); }
void EditorSearchAddress(TForm_NuovoArticolo* editor) { editor->BtCercaIndirizzoClick(); }
void EditorOpenTitles(TForm_NuovoArticolo* editor) {
  // A new ad gets no title window. Otherwise the window receives the id and title as the boxes
  // hold them now, unsaved typing included.
  if (editor->IsNewAd()) return;
  ShowTitleWindow(editor, editor->ID_ADS->text().toStdString(), editor->Oggetto->text().toStdString());
}

void EditorOpenPhotoEditor(TForm_NuovoArticolo* editor, const std::string& photo_row_id,
                           const std::string& thumbnail_row_id, int slot) {
  // Slots count from 1 and Foto from 0: slot 1 gives Foto[0], slot 30 gives Foto[29]. Slot 0 or 31
  // gives nullptr, and the photo editor is still called, without a picture label.
  QLabel* picture = slot >= 1 && slot <= 30 ? editor->Foto[slot - 1] : nullptr;
  OpenAdPhotoEditor(photo_row_id, thumbnail_row_id, picture);
}

void EditorOpenImageCollection(TForm_NuovoArticolo* editor) { OpenImageCollection(editor); }

void EditorOpenPhoneCapture(TForm_NuovoArticolo* editor, const std::string& target_id) {
  CaptureWindow()->OpenForEditor(editor, target_id);
}

void EditorShowOptionals(TForm_NuovoArticolo* editor) { OpenOptionalWindow(editor); }
void EditorFetchVehicleData(TForm_NuovoArticolo* editor) { editor->BtRecuperaDatiClick(); }

void EditorSetForAll(TForm_NuovoArticolo* editor, const std::string& what) {
  using Handler = void (TForm_NuovoArticolo::*)();
  // Names are compared exactly, case included, so a new command needs its own row here.
  static const std::pair<const char*, Handler> handlers[] = {
      {"BtSetAllClick", &TForm_NuovoArticolo::BtSetAllClick},
      {"Label_ImpostaLocalitaClick", &TForm_NuovoArticolo::Label_ImpostaLocalitaClick},
      {"LabelAllMapsClick", &TForm_NuovoArticolo::LabelAllMapsClick},
      {"LabelTAGAllClick", &TForm_NuovoArticolo::LabelTAGAllClick},
      {"LabelSpedizioneClick", &TForm_NuovoArticolo::LabelSpedizioneClick},
      {"LabelImpostaRicambiClick", &TForm_NuovoArticolo::LabelImpostaRicambiClick},
      {"ImpostaPerTuttiRicambiMotoClick", &TForm_NuovoArticolo::ImpostaPerTuttiRicambiMotoClick},
      {"ImpostaCategoriaGenericoClick", &TForm_NuovoArticolo::ImpostaCategoriaGenericoClick},
  };
  for (const auto& [name, handler] : handlers)
    if (what == name) {
      (editor->*handler)();
      return;
    }
}

void MostraAnteprimaBordo(TForm_NuovoArticolo* editor, const std::string& ad_id) {
  editor->MostraAnteprimaBordo(ad_id);
}
