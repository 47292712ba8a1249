// The editor commands that write other ads or reach other rooms. Every set-for-all write runs
// in one transaction under DatabaseLock: either every ad gets the value or none does.
#include "editor/editor_set_for_all.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/ad_status.h"
#include "core/database.h"
#include "options/form_opzioni.h"
#include "core/log.h"
#include "core/lookups.h"
#include "options/settings_load_save.h"
#include "core/text_helpers.h"
#include "editor/editor_tools.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "publishing/form_status.h"
#include "publishing/main_window_areas.h"
#include "publishing/publish_queue.h"
#include "core/settings_store.h"
#include "publishing/connector_table.h"
#include "publishing/services.h"

namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

std::string T(const QComboBox* box) { return box->currentText().toStdString(); }
std::string T(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string T(const QSpinBox* spin) { return std::to_string(spin->value()); }

// While publications wait in the queue the guarded commands do nothing.
bool PublishingBusy() {
  // True means that the caller must stop, and the user has already been told why. The callers ask
  // this before their own question.
  if (PublishQueue.empty()) return false;
  platform::Warning("Non puoi usare questa funzione mentre stai pubblicando degli annunci!");
  return true;
}

bool AskWarning(const std::string& question) {
  return platform::Message("Conferma", question, Icon::Warning, Buttons::YesNo) == Answer::Yes;
}

// One try of the lock, the writes in one transaction, then the completion message. A failure
// rolls everything back and says so.
void WriteForAll(const std::string& what, const std::function<void(SqliteDb&)>& writes) {
  // Frame for the set-for-all commands. The callback does all its writes on the database it
  // receives and reports failure by throwing; swallowing an exception inside it would commit a
  // partial change. Without a database or the lock nothing is written and no completion message
  // follows.
  if (!Database) return;
  if (!TryDatabaseLockOnce()) return;
  bool done = true;
  try {
    RunInTransaction(*Database, [&] { writes(*Database); });
  } catch (const std::exception& e) {
    done = false;
    AddLog(what + ": " + e.what());
  }
  // Reached after success and after a caught failure alike, and placed before the messages so that
  // the lock is not held while a dialog waits for an answer.
  DatabaseLock.Leave();
  if (done)
    platform::Message("Conferma", "Operazione completata!", Icon::Information);
  else
    platform::Message("Attenzione", "Operazione non riuscita: nessun annuncio è stato modificato.", Icon::Warning);
}

// An ad's type can be stored as the full list entry or as the bare code, so both spellings are
// matched. The ids are copied into a list first, which lets the callers write to the database
// without an open result.
std::vector<std::string> AdIdsOfTypes(SqliteDb& db, const std::string& a, const std::string& b) {
  ResultTable rows = db.Query("SELECT id FROM table_annunci WHERE type = ? OR type = ?", {a, b});
  std::vector<std::string> ids;
  for (int r = 0; r < rows.RowCount(); ++r) ids.push_back(rows.Field(r, 0));
  return ids;
}

bool HasRow(SqliteDb& db, const char* table, const std::string& ad_id) {
  // A table name cannot be bound as a parameter, so it is joined into the statement. Pass only
  // fixed names here, as the callers do; the ad id is bound.
  return db.Query(std::string("SELECT id FROM ") + table + " WHERE idannuncio = ? LIMIT 1", {ad_id}).RowCount() > 0;
}

// Sets the condition (and, for motorbike parts, the category) of each ad's general row.
void WriteGeneralCondition(SqliteDb& db, const std::vector<std::string>& ids, const std::string& new_category,
                           bool set_category, const std::string& condition) {
  for (const std::string& id : ids) {
    // An ad may have no general row yet, in which case an update would change nothing without any
    // error. The check decides between updating the row and inserting one.
    if (HasRow(db, "table_generico", id)) {
      if (set_category)
        db.Execute("UPDATE table_generico SET categoria = ?, additional4 = ? WHERE idannuncio = ?",
                   {new_category, condition, id});
      else
        db.Execute("UPDATE table_generico SET additional4 = ? WHERE idannuncio = ?", {condition, id});
    } else {
      // A new row takes new_category even when set_category is false; that flag only protects the
      // category of rows that already exist. The other columns start empty.
      db.Execute(
          "INSERT INTO table_generico (idannuncio, tipologia, status, categoria, additional, additional2, additional3, "
          "additional4) VALUES (?, '', '', ?, '', '', '', ?)",
          {id, new_category, condition});
    }
  }
}

// Builds a "contains" pattern in which the user's own wildcards are literal: "50%" becomes
// "%50\%%". The backslash has this effect only if the statement says ESCAPE '\', as the one in
// LookupPart does.
std::string LikeContains(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern + "%";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The comparison includes the size itself so that the last line is read without a closing line
  // end; start then moves past the size and ends the loop. Blank lines and the '\r' of Windows
  // line ends are dropped: "a\r\n\r\nb" gives "a" and "b".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Converts with 0.7355 and rounds to the nearest whole number: "100" gives 73.55 and so "74". An
// empty text stays empty, while text with anything but digits, or with more than nine digits,
// counts as 0 and gives "0".
std::string HorsepowerToKw(const std::string& cv) {
  if (cv.empty()) return {};
  long long value = 0;
  const bool digits = std::all_of(cv.begin(), cv.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Nine digits always fit into a long long, so stoll cannot throw here.
  if (digits && cv.size() <= 9) value = std::stoll(cv);
  return std::to_string(std::llround(static_cast<double>(value) * 0.7355));
}

// Turns the stored codes, one per line, into a list of names under a heading. Codes without a
// match are skipped, and without the converter database only the heading comes back.
// BtPasteOptionalsClick relies on the heading being there in every case to detect an empty result.
std::string OptionalsPasteText(const std::string& codes) {
  std::string text = "\n\nACCESSORIATA CON : \n";
  if (!ConverterDatabase) return text;
  for (const std::string& code : SplitLines(codes)) {
    ResultTable hit = ConverterDatabase->Query("SELECT nome FROM table_auto_optional WHERE codice = ? LIMIT 1", {code});
    if (hit.RowCount() > 0) text += hit.Field(0, 0) + "\n";
  }
  return text;
}

// --- set for all ------------------------------------------------------------------------------

void TForm_NuovoArticolo::BtSetAllClick() {
  try {
    if (!Database) return;
    const std::string text = Descrizione->toPlainText().toStdString();
    const std::string group = T(GruppoBox);
    // One statement; the lock keeps it out of another thread's open transaction.
    DatabaseLockGuard lock;
    // An empty group box means that every ad gets the text; otherwise only the ads of that group
    // do. The second group field plays no part.
    if (group.empty())
      Database->Execute("UPDATE table_annunci SET testo = ?", {text});
    else
      Database->Execute("UPDATE table_annunci SET testo = ? WHERE gruppo = ?", {text, group});
  } catch (const std::exception& e) {
    // One statement: when it fails no ad was changed.
    AddLog(std::string("Set ALL: ") + e.what());
    platform::Message("Attenzione", "Impossibile salvare il testo negli annunci: nessun annuncio è stato modificato.",
                      Icon::Warning);
  }
}

void TForm_NuovoArticolo::Label_ImpostaLocalitaClick() {
  // The Subito_Citta box goes to the citta column and Subito_Provincia to provincia, exactly as in
  // CollectSaveData. The local names do not follow the column names, so go by the columns when
  // changing the order of the parameters.
  const std::string region = T(Subito_Regione), province = T(Subito_Citta), town = T(Subito_Provincia);
  // An incomplete location is no location an ad can be saved with: it would empty every ad's.
  if (region.empty() || province.empty() || town.empty()) {
    platform::Warning("Devi scegliere regione, città e provincia per questo annuncio!");
    return;
  }
  if (!AskWarning("Impostare per tutti gli annunci questa località?")) return;
  WriteForAll("Imposta località", [&](SqliteDb& db) {
    db.Execute("UPDATE table_annunci SET regione = ?, citta = ?, provincia = ?", {region, province, town});
  });
}

void TForm_NuovoArticolo::LabelAllMapsClick() {
  const std::string position = MapPosition;
  // An empty position is a valid choice here: it clears the map position of all ads, which is why
  // it gets a question of its own. Unlike the save, this command does not look at MappaSi.
  if (position.empty()) {
    if (!AskWarning("Le coordinate non danno alcuna posizione sulla mappa, desidere cancellare la posizione in mappa "
                    "di tutti gli annunci?"))
      return;
  } else if (!AskWarning("Impostare per tutti gli annunci questa posizione della mappa?")) {
    return;
  }
  WriteForAll("Imposta mappa", [&](SqliteDb& db) { db.Execute("UPDATE table_annunci SET map = ?", {position}); });
}

void TForm_NuovoArticolo::LabelTAGAllClick() {
  if (PublishingBusy()) return;
  if (!AskWarning("Impostare questi TAG per tutti gli annunci?")) return;
  const std::string tags = T(Tag);
  // Changes only rows that exist; an ad without a row in this table does not get one.
  WriteForAll("Imposta TAG", [&](SqliteDb& db) { db.Execute("UPDATE table_instagram_annunci SET tag = ?", {tags}); });
}

void TForm_NuovoArticolo::LabelSpedizioneClick() {
  if (!AskWarning("Impostare per tutti gli annunci questa spedizione?")) return;
  std::string size;
  if (Spedizione_TuttoSubitoPiccolo->isChecked()) size = "10";
  else if (Spedizione_TuttoSubitoMedio->isChecked()) size = "20";
  else if (Spedizione_TuttoSubitoGrande->isChecked()) size = "30";
  else if (Spedizione_TuttoSubitoMaxi->isChecked()) size = "40";
  // The form is read completely before the transaction starts, so the callback works on fixed
  // values. "-1" and "0" are the same texts that the save uses.
  const std::string tuttosubito = Spedizione_TuttoSubito->isChecked() ? "-1" : "0";
  const std::string price = T(Spedizione_PersonaleCosto);
  const bool available = Spedizione_Disponibile->isChecked();
  std::vector<std::string> carriers;
  const std::pair<QCheckBox*, const char*> order[] = {
      {Shipping_PosteItaliane, "poste_italiane"}, {Shipping_InPost, "inpost"}, {Shipping_BRT, "bartolini"},
      {Shipping_UPS, "ups"}};
  for (const auto& [box, word] : order)
    if (box->isChecked()) carriers.push_back(word);
  WriteForAll("Imposta spedizione", [&](SqliteDb& db) {
    // All shipping rows are replaced, not merged: afterwards there is one row per ad and carrier,
    // so 3 ads and 2 carriers give 6 rows. The delete shares a transaction with the inserts, so a
    // failure brings the old rows back.
    db.Execute("DELETE FROM table_spedizione");
    // With shipping off or no carrier checked, the callback ends normally and the delete is
    // committed. No ad has shipping rows after that.
    if (!available || carriers.empty()) return;
    ResultTable ads = db.Query("SELECT id FROM table_annunci");
    for (int r = 0; r < ads.RowCount(); ++r)
      for (const std::string& carrier : carriers)
        db.Execute(
            "INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) VALUES (?, ?, ?, ?, ?)",
            {ads.Field(r, 0), tuttosubito, size, price, carrier});
  });
}

void TForm_NuovoArticolo::LabelImpostaRicambiClick() {
  if (PublishingBusy()) return;
  if (!AskWarning("Impostare in tutti gli accessori auto la condizione scelta?")) return;
  // The order is that of the columns in both statements below. All twelve fields of the page are
  // written to each ad, not only the condition that the question mentions.
  const SqlParams values = {T(RicambiAuto_Condizioni),   T(RicambiAuto_Tipologia),  T(RicambiAuto_Quantita),
                            T(RicambiAuto_Ricambio),     T(RicambiAuto_ModelloAuto), T(RicambiAuto_Anno),
                            T(RicambiAuto_Cilindrata),   T(RicambiAuto_Alimentazione), T(RicambiAuto_Km),
                            T(RicambiAuto_CodiceMotore), T(RicambiAuto_KW),         T(RicambiAuto_CodiceProduttore)};
  WriteForAll("Imposta ricambi auto", [&](SqliteDb& db) {
    for (const std::string& id : AdIdsOfTypes(db, "5 - Accessori Auto", "5")) {
      // Copied for each ad, because the id is added at a different place depending on the
      // statement.
      SqlParams params = values;
      if (HasRow(db, "table_ricambiauto", id)) {
        // The id belongs to the WHERE clause and is therefore the thirteenth and last parameter.
        params.emplace_back(id);
        db.Execute(
            "UPDATE table_ricambiauto SET condizioni = ?, tipologia = ?, quantita = ?, ricambio = ?, modelloauto = ?, "
            "anno = ?, cc = ?, alimentazione = ?, km = ?, codicemotore = ?, kw = ?, codiceproduttore = ? "
            "WHERE idannuncio = ?",
            params);
      } else {
        // In the insert idannuncio is the first column, so the id goes in front of the twelve
        // values.
        params.insert(params.begin(), SqlValue(id));
        db.Execute(
            "INSERT INTO table_ricambiauto (idannuncio, condizioni, tipologia, quantita, ricambio, modelloauto, anno, "
            "cc, alimentazione, km, codicemotore, kw, codiceproduttore) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
            params);
      }
    }
  });
}

void TForm_NuovoArticolo::ImpostaPerTuttiRicambiMotoClick() {
  if (PublishingBusy()) return;
  if (!AskWarning("Impostare in tutti gli accessori moto la condizione scelta?")) return;
  const std::string condition = T(RicambiMoto_Condizioni);
  WriteForAll("Imposta ricambi moto", [&](SqliteDb& db) {
    // Existing rows also get the category word, so after this command every ad of this type has a
    // general row marked RICAMBIMOTO.
    WriteGeneralCondition(db, AdIdsOfTypes(db, "36 - Accessori Moto", "36"), "RICAMBIMOTO", true, condition);
  });
}

void TForm_NuovoArticolo::ImpostaCategoriaGenericoClick() {
  if (PublishingBusy()) return;
  if (!AskWarning("Impostare per tutta la categoria la condizione scelta?")) return;
  const std::string category = T(Categoria);
  const std::string condition = T(Generico_Condizioni);
  WriteForAll("Imposta categoria", [&](SqliteDb& db) {
    // Takes the category chosen in the form and finds its ads by full text or by code. Existing
    // rows keep their category word; "GENERICO" is used only for rows that have to be inserted.
    WriteGeneralCondition(db, AdIdsOfTypes(db, category, GetItemCode(category)), "GENERICO", false, condition);
  });
}

// --- vehicle tools --------------------------------------------------------------------------------

void TForm_NuovoArticolo::Label90Click() {
  const std::string kw = HorsepowerToKw(T(Auto_cv));
  // An empty horsepower field gives an empty result, and the kW field then keeps its value.
  if (!kw.empty()) Auto_Kw->setText(QString::fromStdString(kw));
}

// Searches the converter database while the user types and offers the hits as "id - nome" entries
// in the same box. It runs from the box's change handlers, and refilling the box changes its text
// again, so looking_up_ stops those nested calls.
void TForm_NuovoArticolo::LookupPart(QComboBox* box, const char* table) {
  if (looking_up_ || !ConverterDatabase) return;
  const QString typed = box->currentText();
  // One or two characters would match too much. A text containing " - " looks like an entry built
  // below, that is, one already picked, and needs no new search.
  if (typed.size() <= 2 || typed.contains(" - ")) return;
  looking_up_ = true;
  try {
    ResultTable rows = ConverterDatabase->Query(
        std::string("SELECT id, nome FROM ") + table + " WHERE nome LIKE ? ESCAPE '\\'", {LikeContains(typed.toStdString())});
    box->clear();
    for (int r = 0; r < rows.RowCount(); ++r)
      box->addItem(QString::fromStdString(rows.Field(r, 0) + " - " + rows.Field(r, 1)));
    box->setCurrentIndex(-1);
    // Clearing the box and resetting its index also remove the typed text, so it is put back only
    // after both.
    box->setEditText(typed);
    if (rows.RowCount() > 0) {
      // The popup shows up to 25 rows at once and fewer when there are fewer hits; the rest can be
      // reached by scrolling.
      box->setMaxVisibleItems(std::min(25, rows.RowCount()));
      box->showPopup();
      box->view()->setCursor(Qt::ArrowCursor);
    }
    if (box->lineEdit()) box->lineEdit()->setCursorPosition(static_cast<int>(typed.size()));
  } catch (const std::exception&) {
  }
  // Stands after the handler so that a failed query resets it as well. If it stayed true, neither
  // part box would search again in this editor.
  looking_up_ = false;
}

void TForm_NuovoArticolo::RicambiAuto_RicambioChange() { LookupPart(RicambiAuto_Ricambio, "ricambio"); }
void TForm_NuovoArticolo::RicambiAuto_ModelloAutoChange() { LookupPart(RicambiAuto_ModelloAuto, "bundle"); }

void TForm_NuovoArticolo::BtRecuperaDatiClick() {
  try {
    // All six values are sent to the look-up, so a single empty one ends the command with the full
    // list of what is needed.
    for (QComboBox* box : {Auto_Marca, Auto_Modello, Auto_Allestimento, Auto_anno, Auto_Mese, Auto_Carburante})
      if (box->currentText().isEmpty()) {
        platform::Warning(
            "Per recuperare i dati sono necessari : \r\nMarca\r\nModello\r\nAllestimento\r\nAnno\r\nMese\r\nCarburante");
        return;
      }
    // The result replaces the optional codes as a whole, so the user is asked while there are
    // still codes to lose.
    if (!OptionalCodes.empty() &&
        !platform::Confirm("Sono già presenti degli optionals, se li recuperi nuovamente questi verranno sovrascritti. "
                           "Continuare?"))
      return;
    // Switched off before the call to prevent a second look-up. If the call reports that it did
    // not start, or throws, the button comes back here; otherwise it stays off until the
    // EnableRecuperaDati service turns it on.
    BtRecuperaDati->setEnabled(false);
    if (!CallService("multigestionalemotori", &ConnectorServices::MultigestionaleMotoriFetchVehicleData,
                     "MultigestionaleMotoriFetchVehicleData", GetItemCode(T(Auto_Marca)), GetItemCode(T(Auto_Modello)),
                     GetItemCode(T(Auto_Allestimento)), static_cast<QWidget*>(this), GetItemCode(T(Auto_Carburante)),
                     GetItemCode(T(Auto_Mese)), T(Auto_anno)))
      BtRecuperaDati->setEnabled(true);
  } catch (const std::exception&) {
    BtRecuperaDati->setEnabled(true);
  }
}

void TForm_NuovoArticolo::BtPasteOptionalsClick() {
  try {
    const std::string names = OptionalsPasteText(OptionalCodes);
    // Without a known name only the heading would be added: nothing is, and it is said.
    if (names == OptionalsPasteText("")) {
      platform::Warning("Nessun optional da incollare: scegli gli optional con \"Mostra optionals\".");
      return;
    }
    // The names are added after the present description, which stays as it is.
    SetDescrizioneText(Descrizione->toPlainText() + QString::fromStdString(names));
  } catch (const std::exception&) {
  }
}

// --- portal commands -------------------------------------------------------------------------------

void TForm_NuovoArticolo::BtScollegaAutoscout24Click() {
  try {
    if (IsNewAd() || !Database) {
      platform::Warning("Salva prima l'annuncio: un annuncio nuovo non è ancora su Autoscout24.");
      return;
    }
    if (!platform::Confirm("Scollegare l'annuncio da Autoscout24?")) return;
    const std::string id = ID_ADS->text().toStdString();
    // Only one ad is concerned; WriteForAll is used for its lock, transaction and messages. The
    // row is kept, with its portal id and counters emptied and its status set back to Ready.
    WriteForAll("Scollega Autoscout24", [&](SqliteDb& db) {
      db.Execute(
          "UPDATE table_autoscout24_annunci SET adid = '', datapubblicazione = '', categoria = '', pagina = '', "
          "visite = '', status = ? WHERE idannuncio = ?",
          {AdStatus::Ready, id});
    });
  } catch (const std::exception&) {
  }
}

void TForm_NuovoArticolo::BtRiattivaAnnuncioIdealistaClick() {
  try {
    if (IsNewAd() || !Database) {
      platform::Warning("Salva prima l'annuncio: un annuncio nuovo non è ancora su idealista.");
      return;
    }
    const std::string id = ID_ADS->text().toStdString();
    if (IsAdLocked(id)) {
      platform::Warning("L'annuncio risulta bloccato, per poter effettuare l'operazione devi togliere il blocco.");
      return;
    }
    // Looked up before the question, so the user is not asked to confirm something this program
    // cannot do.
    const auto& reactivate = ConnectorEntry("idealista").Services.StartTAttivaDisattivaAnnunciidealista;
    if (!reactivate) {
      platform::NotAvailable("TAttivaDisattivaAnnunciidealista");
      return;
    }
    if (!platform::Confirm("Riattivare l'annuncio su idealista?")) return;
    ResultTable status_row =
        Database->Query("SELECT id, status FROM table_idealista_annunci WHERE idannuncio = ? LIMIT 1", {id});
    // The status row exists only once the ad has been handed to the portal, so without one there
    // is nothing to update.
    if (status_row.RowCount() == 0) {
      platform::Warning("L'annuncio non è mai stato pubblicato su idealista: non c'è nulla da riattivare.");
      return;
    }
    TMyItem item;
    // -1 remains when the main window has no list or the ad is not shown in it; the reactivation
    // goes ahead either way.
    item.Row = -1;
    if (QTreeWidget* lista = MainWindowService().Lista ? MainWindowService().Lista() : nullptr)
      for (int i = 0; i < lista->topLevelItemCount(); ++i)
        if (lista->topLevelItem(i)->text(kListAdIdColumn).toStdString() == id) item.Row = i;
    // Two ids are in play: LocalId is the key of the portal's own status row and is used in both
    // status updates, while AdId is the id of the ad.
    item.LocalId = status_row.Field(0, "id");
    if (const auto& listing_id = ConnectorEntry("idealista").GetListingId) item.RemoteId = listing_id(id);
    item.AdId = id;
    // Remembered before the row is changed, because it is needed to undo the change if the
    // reactivation does not start.
    const std::string old_status = status_row.Field(0, "status");
    {
      // The inner block ends the lock right after this one statement, so it is not held while the
      // panel is built and the reactivation is started.
      DatabaseLockGuard lock;
      Database->Execute("UPDATE table_idealista_annunci SET status = ? WHERE id = ?",
                        {AdStatus::Reactivating, item.LocalId});
    }
    auto* panel = new TForm_Status(OperationsBox());
    panel->PortalTag = "idealista";
    const std::string key = Form_Opzioni && Form_Opzioni->Idealista_codice
                                ? Form_Opzioni->Idealista_codice->text().toStdString()
                                : std::string();
    const bool debug = SettingChecked(SettingKey::Idealista_debug);
    // True means that the work has started, and the panel is then handed to the status area. On
    // false the panel is still owned here, so it is removed and the old status is written back;
    // the row would otherwise stay at Reactivating with nothing running.
    if (reactivate({item}, 1, AccountEmail, AccountPhone, "", key, panel, debug)) {
      AddStatusForm(panel);
      return;
    }
    // Nothing runs: the row keeps the status it had.
    panel->deleteLater();
    {
      DatabaseLockGuard lock;
      Database->Execute("UPDATE table_idealista_annunci SET status = ? WHERE id = ?", {old_status, item.LocalId});
    }
    // An empty key is the one cause that can be told apart here; for the others the user is sent
    // to the log.
    platform::Warning(key.empty() ? "Riattivazione non avviata: inserisci il codice di idealista nelle opzioni "
                                    "(Impostazioni Account, Idealista)."
                                  : "Riattivazione non avviata: vedi il registro per il motivo.");
  } catch (const std::exception& e) {
    platform::Warning(std::string("Riattivazione non avviata: ") + e.what());
  }
}

