#include "editor/editor_tools.h"

#include "platform/not_available.h"

void EditorShowMap(TForm_NuovoArticolo*) { platform::NotAvailable("BtMostraClick"); }
void EditorSearchAddress(TForm_NuovoArticolo*) { platform::NotAvailable("BtCercaIndirizzoClick"); }
void EditorOpenTitles(TForm_NuovoArticolo*) { platform::NotAvailable("TForm_MultiTitolo"); }
void EditorOpenPhotoEditor(TForm_NuovoArticolo*, const std::string&, const std::string&, int) {
  platform::NotAvailable("TForm_ModificaImage");
}
void EditorOpenImageCollection(TForm_NuovoArticolo*) { platform::NotAvailable("TForm_Raccolta"); }
void EditorOpenPhoneCapture(TForm_NuovoArticolo*, const std::string&) {
  platform::NotAvailable("TForm_CatturaImmagini");
}
void EditorShowOptionals(TForm_NuovoArticolo*) { platform::NotAvailable("TForm_Optional"); }
void EditorFetchVehicleData(TForm_NuovoArticolo*) { platform::NotAvailable("BtRecuperaDatiClick"); }
void EditorSetForAll(TForm_NuovoArticolo*, const std::string& what) { platform::NotAvailable(what); }
void MostraAnteprimaBordo(TForm_NuovoArticolo*, const std::string&) { platform::NotAvailable("MostraAnteprimaBordo"); }
