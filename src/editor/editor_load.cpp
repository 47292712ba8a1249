// Loading an ad into the editor: ad row, border, warehouse, shipping, category row, previews.
#include <QPixmap>

#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/lookups.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "editor/editor_widgets.h"
#include "editor/form_auto_optional.h"
#include "editor/form_nuovo_articolo.h"
#include "publishing/connector_table.h"

namespace {

// Flags read leniently: "-1", "True" and non-zero numbers check; anything else unchecks.
bool Flag(const std::string& text) { return BooleanFromText(text).value_or(false); }

// The three overloads let the loading code write Text(field, value) without regard to the kind of
// field. Stored values are UTF-8.
void Text(QLineEdit* edit, const std::string& value) { edit->setText(QString::fromStdString(value)); }
// An editable box shows the value as typed text and its list stays as it is. A fixed box can show
// only its own entries, so SelectStoredValue finds or adds one.
void Text(QComboBox* box, const std::string& value) {
  if (box->isEditable())
    box->setEditText(QString::fromStdString(value));
  else
    SelectStoredValue(box, value);
}
// A spin box pulls a value outside its range to the nearest limit, so the number shown can differ
// from the stored one.
void Text(QSpinBox* spin, const std::string& value) { spin->setValue(static_cast<int>(ReadLenientInteger(value))); }

// One character per box: "0" unchecks, any other checks; missing positions uncheck.
template <size_t N>
void FlagString(const std::array<QCheckBox*, N>& boxes, const std::string& text) {
  // The length test comes first and guards the read of a short string. With four boxes, "101"
  // gives on, off, on, off.
  for (size_t i = 0; i < N; ++i) boxes[i]->setChecked(i < text.size() && text[i] != '0');
}

// The stored value becomes the box's single entry, so it can be shown without its lookup list
// being loaded. An empty value also leaves one entry, a blank one.
void LookupEntry(QComboBox* box, const std::string& value) {
  box->clear();
  box->addItem(QString::fromStdString(value));
  box->setCurrentIndex(0);
  box->setEnabled(true);
}

// Removes the dots that group thousands: "120.000" becomes "120000". It drops every dot, so it
// does not suit a number with a decimal point.
std::string NoDots(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '.') out += c;
  return out;
}

}  // namespace

void SelectStoredValue(QComboBox* combo, const std::string& value) {
  if (value.empty()) {
    // Index -1 means no selection. The typed text of an editable box is cleared separately, so
    // that nothing from an earlier value remains.
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(QString());
    return;
  }
  const QString text = QString::fromStdString(value);
  // Case counts here. A stored value that differs from an entry only in case is treated as not in
  // the list.
  int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    // A value missing from the list must not be lost when the ad is saved again. An editable box
    // takes it as free text; a fixed one gets it as a new last entry. With entries "A" and "B",
    // the value "C" becomes index 2.
    if (combo->isEditable()) {
      combo->setCurrentIndex(-1);
      combo->setEditText(text);
      return;
    }
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

void FillGroupCombo(QComboBox* combo, const std::string& group) {
  combo->clear();
  // The blank first entry stands for no group. It is added before the query, so it is there even
  // if the query fails or there is no database.
  combo->addItem(QString());
  try {
    if (Database) {
      ResultTable rows = Database->Query("SELECT nome FROM table_gruppi ORDER BY nome");
      for (int r = 0; r < rows.RowCount(); ++r) combo->addItem(QString::fromStdString(rows.Field(r, 0)));
    }
  } catch (const std::exception&) {
  }
  // A group that is no longer in table_gruppi is still shown, because SelectStoredValue keeps
  // unknown values.
  SelectStoredValue(combo, group);
  // For an empty group SelectStoredValue leaves no selection, so the blank entry is chosen
  // explicitly.
  if (group.empty()) combo->setCurrentIndex(0);
}

void TForm_NuovoArticolo::CaricaBordoColorato(const std::string& id) {
  try {
    // Database is not tested here; CaricaAnnuncio, which calls this, returns early when there is
    // none. The function's own try block keeps a failure here from stopping the rest of the load.
    ResultTable row = Database->Query("SELECT * FROM table_bordo WHERE idannuncio = ?", {id});
    if (row.RowCount() == 0) return;
    // The existence of the row is itself the flag for a border. Without one the border controls
    // stay as they are.
    BordoColorato->setChecked(true);
    SpessoreBordo->setValue(static_cast<int>(ReadLenientInteger(row.Field(0, "spessore"))));
    // A colour that cannot be read leaves BorderColour and the button unchanged, while the
    // thickness set above still counts.
    if (std::optional<QColor> colour = TextToColor(row.Field(0, "colore"))) {
      BorderColour = *colour;
      PanelColorBordo->setStyleSheet("background-color: " + BorderColour.name());
    }
  } catch (const std::exception&) {
  }
}

void TForm_NuovoArticolo::CaricaMagazzino(const std::string& id) {
  try {
    ResultTable row = Database->Query("SELECT * FROM table_magazzino WHERE idannuncio = ?", {id});
    // An ad without a warehouse row leaves these fields untouched. A failed query does the same,
    // and the caller goes on with the category details.
    if (row.RowCount() == 0) return;
    Text(Reparto, row.Field(0, "reparto"));
    Text(Scaffale, row.Field(0, "scaffale"));
    Text(Posto, row.Field(0, "posto"));
    Text(Quantita, row.Field(0, "quantita"));
    editor_ui::SetStoredText(CodiceABarre, QString::fromStdString(row.Field(0, "codiceabarre")), kBarcodeMaxLength);
  } catch (const std::exception&) {
  }
}

void TForm_NuovoArticolo::CaricaAnnuncio(const std::string& id) {
  // The id and the saved state are set before anything that can fail, so they hold even if the ad
  // cannot be read.
  TempPhotoId = id;
  Saved = true;
  if (!Database) return;
  try {
    ResultTable ad = Database->Query("SELECT * FROM table_annunci WHERE id = ?", {id});
    // Returns from the whole method, so the previews at the end are not loaded for an id that has
    // no ad.
    if (ad.RowCount() == 0) return;
    // A column the table lacks reads as empty instead of reaching Field with an unknown name, so
    // the other fields still load.
    auto col = [&](const char* name) { return ad.ColumnIndex(name) < 0 ? std::string() : ad.Field(0, name); };
    CaricaBordoColorato(id);
    const std::string created = DbTextToDisplayDateTime(col("datainserimento"));
    // The label changes only when there is a readable date; otherwise it keeps its text.
    if (!created.empty()) Label_Creazione->setText(QString::fromStdString("Data creazione su Brivolampex : " + created));
    editor_ui::SetStoredText(Oggetto, QString::fromStdString(col("titolo")), kTitleMaxLength);
    SetDescrizioneText(QString::fromStdString(col("testo")));
    Note->setPlainText(QString::fromStdString(col("note")));
    Text(Prezzo, col("prezzo"));
    editor_ui::SetStoredText(Rif, QString::fromStdString(col("rif")), kRifMaxLength);
    MapPosition = col("map");
    FillGroupCombo(GruppoBox, col("gruppo"));
    FillGroupCombo(Gruppo2Box, col("gruppo2"));
    // The stored position alone decides whether the ad has a map. The radio button, the map panel
    // and the two map controls are switched together in both branches, so that they agree.
    if (!MapPosition.empty()) {
      MappaSi->setChecked(true);
      ShowMappa();
      ImageMaps->show();
      LabelAllMaps->show();
    } else {
      MappaNo->setChecked(true);
      HideMappa();
      ImageMaps->hide();
      LabelAllMaps->hide();
    }
    // Only a stored date is written. An ad without one leaves the field as it is.
    if (!col("datavendita").empty()) Text(DataVendita, DbTextToDisplayDate(col("datavendita")));
    (col("vendicome") == "1" ? privato : Azienda)->setChecked(true);

    // The columns match the fields by name, not the local variables: citta goes through province
    // into Subito_Citta, and provincia goes through town into Subito_Provincia. Swapping the
    // columns to suit the variable names would exchange the two fields.
    std::string region = col("regione"), province = col("citta"), town = col("provincia");
    if (Form_Opzioni) {
      // Each missing place takes the current choice of the options form by itself; a stored value
      // is not overridden. The fields of the options form are tested too, as they may not exist.
      if (region.empty() && Form_Opzioni->Subito_Regione) region = Form_Opzioni->Subito_Regione->currentText().toStdString();
      if (province.empty() && Form_Opzioni->Subito_Citta) province = Form_Opzioni->Subito_Citta->currentText().toStdString();
      if (town.empty() && Form_Opzioni->Subito_Provincia) town = Form_Opzioni->Subito_Provincia->currentText().toStdString();
    }
    SelectStoredValue(Subito_Regione, region);
    // Both lists are cleared after the region is set, so entries left from before, or added by a
    // change of region, give way to the stored ones.
    Subito_Citta->clear();
    Subito_Provincia->clear();
    if (!province.empty()) {
      Subito_Citta->addItem(QString::fromStdString(province));
      Subito_Citta->setCurrentIndex(0);
    }
    if (!town.empty()) {
      Subito_Provincia->addItem(QString::fromStdString(town));
      Subito_Provincia->setCurrentIndex(0);
    }
    // A place can be chosen only when the level above it has a selection: no region disables
    // Subito_Citta, and an empty Subito_Citta disables Subito_Provincia.
    Subito_Citta->setEnabled(Subito_Regione->currentIndex() >= 0);
    Subito_Provincia->setEnabled(Subito_Citta->currentIndex() >= 0);

    HidePhone->setChecked(Flag(col("hidephone")));
    IvaEsposta->setChecked(Flag(col("vat")));
    AutoUp->setChecked(Flag(col("autoup")));
    Text(AutoPageUp, col("autopageup"));
    Preferito->setChecked(Flag(col("preferito")));
    Locked->setChecked(Flag(col("locked")));
    std::string phone = col("telefono");
    // An ad without its own phone number shows the one from the options form, if that form and its
    // field exist.
    if (phone.empty() && Form_Opzioni && Form_Opzioni->Subito_Cellulare)
      phone = Form_Opzioni->Subito_Cellulare->text().toStdString();
    Text(Subito_extra_telefono, phone);

    const std::string type = col("type");
    // The type starts with a number, and the part up to the first blank is the code: "16 abc"
    // gives 16. Without a blank the whole text is read. The full text is still needed below to
    // select the entry in Categoria.
    const int code = static_cast<int>(ReadLenientInteger(type.substr(0, type.find(' '))));

    // Shipping has its own try block, so a failure here does not keep the category, tag and
    // details from loading.
    try {
      ResultTable ship = Database->Query("SELECT * FROM table_spedizione WHERE idannuncio = ?", {id});
      if (ship.RowCount() > 0) {
        // An ad can have several rows here, one for each carrier. Mode, size and price are taken
        // from the first, and the existence of a row means shipping is available.
        Spedizione_Disponibile->setChecked(true);
        (Flag(ship.Field(0, "tuttosubito")) ? Spedizione_TuttoSubito : Spedizione_Personale)->setChecked(true);
        // A size other than these four leaves the size buttons as they are.
        switch (ReadLenientInteger(ship.Field(0, "dimensione"))) {
          case 10: Spedizione_TuttoSubitoPiccolo->setChecked(true); break;
          case 20: Spedizione_TuttoSubitoMedio->setChecked(true); break;
          case 30: Spedizione_TuttoSubitoGrande->setChecked(true); break;
          case 40: Spedizione_TuttoSubitoMaxi->setChecked(true); break;
          default: break;
        }
        Text(Spedizione_PersonaleCosto, ship.Field(0, "prezzo"));
        // CheckShipping runs once availability, mode, size and price are in place, and before the
        // carriers are ticked, so the stored carriers have the last word.
        CheckShipping();
        // The stored carriers decide which boxes are ticked.
        Shipping_PosteItaliane->setChecked(false);
        // Each row can tick one box. A carrier name not listed here is passed over.
        for (int r = 0; r < ship.RowCount(); ++r) {
          const std::string carrier = ship.Field(r, "corriere");
          if (carrier == "poste_italiane") Shipping_PosteItaliane->setChecked(true);
          if (carrier == "inpost") Shipping_InPost->setChecked(true);
          if (carrier == "bartolini") Shipping_BRT->setChecked(true);
          if (carrier == "ups") Shipping_UPS->setChecked(true);
        }
      } else {
        // With no stored shipping the controls still have to be brought in line with the current
        // state.
        CheckShipping();
      }
    } catch (const std::exception&) {
    }

    // The category is selected before LoadCategoryDetails runs, so whatever a change of category
    // does to the panels comes first and the loaded details are not overwritten.
    SelectStoredValue(Categoria, type);
    try {
      // The Instagram connector's reader when it is installed.
      const auto& get_tag = ConnectorEntry("instagram").Services.InstagramGetTag;
      if (get_tag)
        Text(Tag, get_tag(id));
      else
        Text(Tag, Database->Query("SELECT tag FROM table_instagram_annunci WHERE idannuncio = ?", {id}).Scalar());
    } catch (const std::exception&) {
    }
    CaricaMagazzino(id);
    LoadCategoryDetails(id, code);
    // A re-pick of the loaded category keeps the loaded details.
    if (VisiblePanel()) LastCategoryIndex = Categoria->currentIndex();
  } catch (const std::exception&) {
  }

  // Previews from the thumbnails.
  try {
    // This block has its own try, so the previews load even if reading the ad above was cut short
    // by an exception. Adding 0 to indice sorts by number rather than by text.
    ResultTable photos =
        Database->Query("SELECT data, indice FROM table_fotosmall2 WHERE idannuncio = ? ORDER BY indice+0 ASC", {id});
    for (int r = 0; r < photos.RowCount(); ++r) {
      const long long n = ReadLenientInteger(photos.Field(r, "indice"));
      // The index must lie within 1 to 30 and be written plainly. "07" and "3a" are skipped,
      // because the number turned back into text does not equal them. This also keeps n - 1 within
      // the slots 0 to 29.
      if (n < 1 || n > 30 || std::to_string(n) != photos.Field(r, "indice")) continue;
      const std::string small = MakeThumbnail90(Base64Decode(photos.Field(r, "data")));
      QImage image;
      // A photo that cannot be decoded is passed over. Its slot keeps its picture and its Tag, and
      // the following photos still load.
      if (small.empty() || !DecodeJpegImage(small, image)) continue;
      Foto[n - 1]->setPixmap(QPixmap::fromImage(image));
      Foto[n - 1]->Tag = 1;
    }
  } catch (const std::exception&) {
  }
}

// Categories with a table of their own are filled inside the first switch and return there; the
// others go on to table_generico below. The row is read before a panel is opened, so a missing row
// leaves the panels as they were. An exception ends the filling quietly, and fields already set
// keep their new values.
void TForm_NuovoArticolo::LoadCategoryDetails(const std::string& id, int code) {
  auto row_of = [&](const std::string& table, bool newest) {
    // A table name cannot be a bound parameter, so it is joined into the text and must come from
    // the literals in this method. The id is bound. With newest set, row 0 is the row with the
    // highest id.
    return Database->Query("SELECT * FROM " + table + " WHERE idannuncio = ?" + (newest ? " ORDER BY id DESC" : ""),
                           {id});
  };
  auto open = [&](void (TForm_NuovoArticolo::*reset)(), QWidget* panel) {
    // The order matters: the other panels are hidden, the fields reset, and the panel placed, all
    // before the caller fills it. A reset after the filling would wipe the loaded values. reset is
    // null for a panel opened without one.
    NascondiTuttiPannelli();
    if (reset) (this->*reset)();
    PlacePanel(panel);
  };
  using F = TForm_NuovoArticolo;
  try {
    switch (code) {
      case 2: {
        ResultTable r = row_of("table_auto", false);
        if (r.RowCount() == 0) return;
        // The panel opens only now that the row is known to exist. The same order is kept in the
        // cases below.
        open(&F::AzzeraValoriAuto, PanelAuto);
        BtPasteOptionals->show();
        auto c = [&](const char* n) { return r.Field(0, n); };
        SelectStoredValue(Auto_Marca, c("marca"));
        // Model and trim come after the make, so that whatever a change of make puts into these
        // two lists is replaced by the stored entry.
        LookupEntry(Auto_Modello, c("modello"));
        LookupEntry(Auto_Allestimento, c("allestimento"));
        Text(Auto_anno, GetItemCode(c("anno")));
        SelectStoredValue(Auto_Mese, c("mese"));
        // The dots go after GetItemCode has taken its part of the stored text: a result of
        // "120.000" is shown as "120000".
        Text(Auto_chilometraggio, NoDots(GetItemCode(c("km"))));
        SelectStoredValue(Auto_Carburante, c("carburante"));
        SelectStoredValue(Auto_Tipologia, c("tipologia"));
        SelectStoredValue(Auto_Cambio, c("cambio"));
        SelectStoredValue(Auto_ClasseEmissioni, c("classeemissioni"));
        SelectStoredValue(Auto_Posti, c("posti"));
        SelectStoredValue(Auto_Porte, c("porte"));
        SelectStoredValue(Auto_Colore, c("colore"));
        SelectStoredValue(Auto_Status, c("status"));
        Text(Auto_cv, c("cv"));
        Text(Auto_Kw, c("kw"));
        // The codes are kept as the stored string; the panel shows just how many there are.
        OptionalCodes = c("mg_optional");
        ShowOptionalCount(this, SplitOptionalCodes(OptionalCodes).size());
        // Rental data lives in a second table and is optional. Without a row the rental fields
        // keep the state that the reset above gave them.
        ResultTable rent = row_of("table_rent", false);
        if (rent.RowCount() > 0) {
          Auto_Noleggio->setChecked(true);
          Text(Rent_Pricetext, rent.Field(0, "rent_price"));
          Text(Rent_durationText, rent.Field(0, "rent_duration"));
          Text(Rent_kmText, rent.Field(0, "rent_km"));
          Text(Rent_AccontoText, rent.Field(0, "rent_acconto"));
        }
        return;
      }
      case 3: {
        ResultTable r = row_of("table_moto", false);
        if (r.RowCount() == 0) return;
        open(&F::AzzeraValoriMoto, PanelMoto);
        auto c = [&](const char* n) { return r.Field(0, n); };
        SelectStoredValue(Moto_Marca, c("marca"));
        // As for cars, the make is set first, and model and trim are then cut down to the stored
        // entry.
        LookupEntry(Moto_Modello, c("modello"));
        LookupEntry(Moto_Allestimento, c("allestimento"));
        Text(Moto_Anno, GetItemCode(c("anno")));
        SelectStoredValue(Moto_Mese, c("mese"));
        Text(Moto_Chilometraggio, NoDots(GetItemCode(c("km"))));
        Text(Moto_Cilindrata, c("cilindrata"));
        SelectStoredValue(Moto_Tipologia, c("tipologia"));
        SelectStoredValue(Moto_Status, c("status"));
        return;
      }
      case 22: {
        ResultTable r = row_of("table_nautica", false);
        if (r.RowCount() == 0) return;
        open(&F::AzzeraValoriNautica, PanelNautica);
        SelectStoredValue(Nautica_tipologia, r.Field(0, "tipologia"));
        Text(nautica_lunghezza, r.Field(0, "lunghezza"));
        Text(Nautica_Anno, r.Field(0, "anno"));
        return;
      }
      case 5: {
        ResultTable r = row_of("table_ricambiauto", false);
        if (r.RowCount() == 0) return;
        // No reset is passed, so a field of this panel that is not set below would keep its
        // earlier content. A new field needs a line here.
        open(nullptr, PanelRicambiAuto);
        auto c = [&](const char* n) { return r.Field(0, n); };
        SelectStoredValue(RicambiAuto_Condizioni, c("condizioni"));
        SelectStoredValue(RicambiAuto_Tipologia, c("tipologia"));
        Text(RicambiAuto_Quantita, c("quantita"));
        // Setting the text from code does not emit textEdited, the signal BuildAids listens to for
        // this box and the car model, so loading opens no suggestion list.
        Text(RicambiAuto_Ricambio, c("ricambio"));
        Text(RicambiAuto_ModelloAuto, c("modelloauto"));
        Text(RicambiAuto_Anno, c("anno"));
        Text(RicambiAuto_Cilindrata, c("cc"));
        Text(RicambiAuto_CodiceMotore, c("codicemotore"));
        Text(RicambiAuto_Km, c("km"));
        Text(RicambiAuto_KW, c("kw"));
        Text(RicambiAuto_CodiceProduttore, c("codiceproduttore"));
        SelectStoredValue(RicambiAuto_Alimentazione, c("alimentazione"));
        return;
      }
      // The three categories share one table and one panel; the code makes no difference inside
      // this case.
      case 7: case 29: case 32: {
        ResultTable r = row_of("table_appartamenti", false);
        if (r.RowCount() == 0) return;
        open(&F::AzzeraValoriAppartamenti, PanelAppartamenti);
        auto c = [&](const char* n) { return r.Field(0, n); };
        SelectStoredValue(Appartamenti_Locali, c("locali"));
        Text(Appartamenti_superficie, c("superficie"));
        Text(Appartamenti_mqutilizzabili, c("mqutilizzabili"));
        // Compared with "-1" exactly, unlike the lenient Flag used for disponibile below: "1" or
        // "True" would uncheck it. The test on vendesi works the same way: "-1" selects the sale
        // button, and anything else, an empty value included, selects rent.
        Appartamenti_ParcheggioIncluso->setChecked(c("parcheggioincluso") == "-1");
        SelectStoredValue(Appartamenti_Piano, c("piano"));
        // Called directly, because selecting an index that is already current emits no change
        // signal and the controls that depend on the floor could stay out of step.
        Appartamenti_PianoChange();
        SelectStoredValue(Appartamenti_Bagni, c("bagni"));
        SelectStoredValue(Appartamenti_Riscaldamento, c("riscaldamento"));
        SelectStoredValue(Appartamenti_ClasseEnergetica, c("classe"));
        SelectStoredValue(Appartamenti_Condizioni, c("condizioni"));
        Appartamenti_Disponibile->setChecked(Flag(c("disponibile")));
        Text(Appartamenti_Indirizzo, c("indirizzo"));
        Text(Appartamenti_Civico, c("civico"));
        (c("vendesi") == "-1" ? Appartamenti_Vendesi : Appartamenti_Affittasi)->setChecked(true);
        // The position in the stored string picks the box, so the order of the boxes in the array
        // is part of the stored format. Adding a box in the middle would shift the meaning of
        // strings already saved; a box added at the end reads as unchecked for them.
        FlagString(AppartamentiBoxes.parking, c("parcheggio"));
        FlagString(AppartamentiBoxes.features, c("optional"));
        // In this method the agent chooser is shown for the property categories alone: 7, 29, 32,
        // 8, 30, 31, 33 and 43.
        IdealistaShowAgentChooser(true);
        return;
      }
      case 8: {
        ResultTable r = row_of("table_localicommerciali", false);
        if (r.RowCount() == 0) return;
        open(&F::AzzeraValoriLocaliCommerciali, PanelLocaliCommerciali);
        auto c = [&](const char* n) { return r.Field(0, n); };
        SelectStoredValue(LocaliCommerciali_Tipologia, c("tipologia"));
        SelectStoredValue(LocaliCommerciali_Locali, c("locali"));
        Text(LocaliCommerciali_Superficie, c("superficie"));
        Text(LocaliCommerciali_TipoAttivita, c("tipoattivita"));
        // Here too "-1" is the single value that checks the box, while disponibile is read with
        // Flag.
        LocaliCommerciali_CessioneAttivita->setChecked(c("cessioneattivita") == "-1");
        (c("vendesi") == "-1" ? LocaliCommerciali_Vendesi : LocaliCommerciali_Affittasi)->setChecked(true);
        SelectStoredValue(LocaliCommerciali_piano, c("piano"));
        SelectStoredValue(LocaliCommerciali_Bagni, c("bagni"));
        SelectStoredValue(LocaliCommerciali_Riscaldamento, c("riscaldamento"));
        SelectStoredValue(LocaliCommerciali_ClasseEnergetica, c("classe"));
        SelectStoredValue(LocaliCommerciali_condizioni, c("condizioni"));
        LocaliCommerciali_disponibile->setChecked(Flag(c("disponibile")));
        Text(LocaliCommerciali_indirizzo, c("indirizzo"));
        Text(LocaliCommerciali_Civico, c("civico"));
        FlagString(LocaliCommercialiBoxes.parking, c("parcheggio"));
        FlagString(LocaliCommercialiBoxes.features, c("optional"));
        IdealistaShowAgentChooser(true);
        return;
      }
      // Codes 30 and 31 share table and panel; soloterreno in the row tells whether the ad is for
      // land alone.
      case 30: case 31: {
        ResultTable r = row_of("table_terrenigarage", false);
        if (r.RowCount() == 0) return;
        open(&F::AzzeraValoriTerreniGarage, PanelTerreniGarage);
        auto c = [&](const char* n) { return r.Field(0, n); };
        Text(TerreniGarage_Superficie, c("superficie"));
        Text(TerreniGarage_indirizzo, c("indirizzo"));
        Text(TerreniGarage_Civico, c("civico"));
        (c("vendesi") == "-1" ? TerreniGarage_Vendesi : TerreniGarage_Affittasi)->setChecked(true);
        TerreniGarage_SoloTerreno->setChecked(c("soloterreno") == "-1");
        // setChecked does not emit clicked, so the handler is called by hand. It runs before the
        // fields below are filled, so that their stored values are set last.
        TerreniGarage_SoloTerrenoClick();
        TerreniGarage_elettricitapresente->setChecked(c("elettricitapresente") == "-1");
        TerreniGarage_AccessoDallaStrada->setChecked(c("accessodallastrada") == "-1");
        Text(TerreniGarage_Bagni, c("bagni"));
        // The number of rooms sits in the column rooms here, not in locali as in the other
        // property tables.
        Text(TerreniGarage_Locali, c("rooms"));
        SelectStoredValue(TerreniGarage_tipologiaterreno, c("tipologiaterreno"));
        IdealistaShowAgentChooser(true);
        return;
      }
      case 33: {
        ResultTable r = row_of("table_casevacanza", false);
        if (r.RowCount() == 0) return;
        open(&F::AzzeraValoriCaseVacanza, PanelCasevacanza);
        auto c = [&](const char* n) { return r.Field(0, n); };
        Text(CaseVacanza_Superficie, c("superficie"));
        SelectStoredValue(CaseVacanza_Locali, c("locali"));
        SelectStoredValue(CaseVacanza_Piano, c("piano"));
        SelectStoredValue(CaseVacanza_Bagni, c("bagni"));
        SelectStoredValue(CaseVacanza_Riscaldamento, c("riscaldamento"));
        SelectStoredValue(CaseVacanza_ClasseEnergetica, c("classe"));
        CaseVacanza_Disponibile->setChecked(Flag(c("disponibile")));
        // An empty column means nothing was stored, and the box keeps the state the reset gave it.
        // Passing the empty text to Flag would uncheck it.
        if (!c("affittobreve").empty()) CaseVacanza_AffittoBreve->setChecked(Flag(c("affittobreve")));
        Text(CaseVacanza_CIN, c("cin"));
        Text(CaseVacanza_Indirizzo, c("indirizzo"));
        Text(CaseVacanza_Civico, c("civico"));
        FlagString(CaseVacanzaBoxes.parking, c("parcheggio"));
        FlagString(CaseVacanzaBoxes.features, c("optional"));
        IdealistaShowAgentChooser(true);
        return;
      }
      case 43: {
        ResultTable r = row_of("table_postiletto", false);
        if (r.RowCount() == 0) return;
        open(&F::AzzeraValoriPostiLetto, PanelPostiLetto);
        auto c = [&](const char* n) { return r.Field(0, n); };
        SelectStoredValue(PostiLetto_Tipologia, c("tipologia"));
        SelectStoredValue(Postiletto_AffittasiA, c("affittasia"));
        SelectStoredValue(Postiletto_Fumatori, c("fumatori"));
        SelectStoredValue(PostiLetto_Piano, c("piano"));
        SelectStoredValue(PostiLetto_Bagni, c("bagni"));
        SelectStoredValue(PostiLetto_Riscaldamenti, c("riscaldamento"));
        SelectStoredValue(PostiLetto_ClasseEnergetica, c("classe"));
        SelectStoredValue(PostiLetto_Condizioni, c("condizioni"));
        PostiLetto_Disponibile->setChecked(Flag(c("disponibile")));
        Text(PostiLetto_Indirizzo, c("indirizzo"));
        Text(PostiLetto_Civico, c("civico"));
        // The same rule of position applies as for the other property panels: one character for
        // each box, in array order.
        FlagString(PostiLettoBoxes.parking, c("parcheggio"));
        FlagString(PostiLettoBoxes.features, c("optional"));
        IdealistaShowAgentChooser(true);
        return;
      }
      case 16: case 17: case 23: {
        // Code 16 reads the clothing table, 17 the children's table and 23, the one code left in
        // this case, the animal table. Another code added to the case would fall into the animal
        // branch here and below.
        const char* table = code == 16 ? "table_abbigliamento" : code == 17 ? "table_bambini" : "table_animali";
        ResultTable r = row_of(table, false);
        if (r.RowCount() == 0) return;
        auto c = [&](const char* n) { return r.Field(0, n); };
        // The row is already known to exist, so each branch just opens its own panel and fills it.
        if (code == 16) {
          open(&F::AzzeraValoriAbbigliamento, PanelAbbigliamento);
          SelectStoredValue(Abbigliamento_Tipologia, c("tipologia"));
          SelectStoredValue(Abbigliamento_Per, c("per"));
          SelectStoredValue(Abbigliamento_Condizioni, c("condizioni"));
        } else if (code == 17) {
          open(&F::AzzeraValoriBambini, PanelBambini);
          SelectStoredValue(Bambini_Tipologia, c("tipologia"));
          SelectStoredValue(Bambini_Fasciadieta, c("fasciadieta"));
          SelectStoredValue(Bambini_Condizioni, c("condizioni"));
        } else {
          open(&F::AzzeraValoriAnimali, PanelAnimali);
          SelectStoredValue(Animali_tipologia, c("tipologia"));
          Text(Animali_Certificazione, c("certificazione"));
          // The date is shown as stored; it does not go through DbTextToDisplayDate as the sold
          // date does.
          Text(Animali_datarilascio, c("datarilascio"));
          Text(Animali_RilasciataDa, c("rilasciatada"));
        }
        return;
      }
      default: break;
    }
    // table_generico: the panel and its targets (type, state, km, month, year, condition).
    struct Targets {
      // A null pointer means the category has no such field, and the filling at the end skips it.
      QWidget* panel;
      QComboBox *type, *state, *km, *month, *year, *condition;
    };
    // The starting value is the generic panel, with the condition as its one field. It stays in
    // force for a code the switch below does not list.
    Targets t{Panelgenerico, nullptr, nullptr, nullptr, nullptr, nullptr, Generico_Condizioni};
    switch (code) {
      // The values are matched by position: type, state, km, month, year, condition. Five of them
      // have the same pointer type, so two swapped boxes would still compile and show each other's
      // data. Vehicles leave the condition null.
      case 34: t = {Panelcaravan, Caravan_Tipologia, Caravan_Status, Caravan_km, Caravan_Mese, Caravan_Anno, nullptr}; break;
      case 4:
        t = {PanelVeicoliCommerciali, VeicoliCommerciali_Tipologia, VeicoliCommerciali_Status, VeicoliCommerciali_km,
             VeicoliCommerciali_Mese, VeicoliCommerciali_Anno, nullptr};
        break;
      case 36: t = {PanelRicambiMoto, nullptr, nullptr, nullptr, nullptr, nullptr, RicambiMoto_Condizioni}; break;
      // Goods categories such as this one use the type and the condition; the four vehicle fields
      // stay null.
      case 10: t = {PanelInformatica, Informatica_Tipologia, nullptr, nullptr, nullptr, nullptr, Informatica_Condizioni}; break;
      case 11: t = {PanelAudioVideo, AudioVideo_Tipologia, nullptr, nullptr, nullptr, nullptr, AudioVideo_Condizioni}; break;
      case 12: t = {PanelTelefonia, Telefonia_Tipologia, nullptr, nullptr, nullptr, nullptr, Telefonia_Condizioni}; break;
      case 20: t = {PanelSport, Sport_Tipologia, nullptr, nullptr, nullptr, nullptr, Sport_Condizioni}; break;
      case 41: t = {PanelBiciclette, Biciclette_Tipologia, nullptr, nullptr, nullptr, nullptr, Biciclette_Condizioni}; break;
      case 21:
        t = {PanelCollezionismo, Collezionismo_Tipologia, nullptr, nullptr, nullptr, nullptr, Collezionismo_condizioni};
        break;
      default:
        // For an unlisted code the generic panel opens before the query, so the user gets it even
        // when no row is stored.
        NascondiTuttiPannelli();
        PlacePanel(Panelgenerico);
        break;
    }
    // Several rows may exist for one ad, so the newest is asked for and row 0 is used.
    ResultTable r = row_of("table_generico", true);
    if (r.RowCount() == 0) {
      // Motorcycle parts open their panel even without a row. The other codes listed above leave
      // the panels as they were in that case.
      if (code == 36) {
        NascondiTuttiPannelli();
        PlacePanel(PanelRicambiMoto);
      }
      return;
    }
    // No reset is run on this path. Each target of the category is set from the row, and an empty
    // value clears its selection.
    NascondiTuttiPannelli();
    PlacePanel(t.panel);
    auto c = [&](const char* n) { return r.Field(0, n); };
    if (t.type) SelectStoredValue(t.type, c("tipologia"));
    if (t.state) SelectStoredValue(t.state, c("status"));
    // The meaning of the numbered columns is fixed by these lines: additional is the km,
    // additional2 the month, additional3 the year and additional4 the condition. Code that writes
    // table_generico has to keep to the same order.
    if (t.km) Text(t.km, c("additional"));
    if (t.month) SelectStoredValue(t.month, c("additional2"));
    if (t.year) Text(t.year, c("additional3"));
    if (t.condition) SelectStoredValue(t.condition, c("additional4"));
  } catch (const std::exception&) {
  }
}
