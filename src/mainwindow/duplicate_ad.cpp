/*
 * Copies an ad with the rows that belong to it, and saves an ad's photos as JPEG files. For a
 * copy, the click handler asks, takes the database lock and calls DuplicaAnnuncio, which runs
 * WriteCopy in one transaction so that a failing step leaves no half-made ad. WriteCopy inserts
 * the ad row first, because the new id links the rows written after it. The export only reads the
 * database and counts failures photo by photo, so one bad picture does not stop the others.
 */
#include "core/ad_status.h"
#include "mainwindow/portal_images.h"
#include "mainwindow/duplicate_ad.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include <exception>
#include <map>
#include <vector>

#include "core/ad_helpers.h"
#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/photo_overlays.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "core/lookups.h"
#include "publishing/form_questions.h"
#include "publishing/new_ad_rows.h"

namespace {

// The category table of a code; "" for codes without a category row.
std::string CategoryTableOf(const std::string& code) {
  // Codes are compared as text, so "07" would not find "7". The names returned here go into the
  // SQL text of WriteCopy, where a table name cannot be bound as a parameter, so they must stay
  // fixed identifiers and not come from data.
  static const std::map<std::string, std::string> tables = {
      {"2", "table_auto"},          {"3", "table_moto"},          {"5", "table_ricambiauto"},
      {"7", "table_appartamenti"},  {"29", "table_appartamenti"}, {"32", "table_appartamenti"},
      {"8", "table_localicommerciali"}, {"16", "table_abbigliamento"}, {"17", "table_bambini"},
      {"28", "table_generico"},     {"40", "table_generico"},     {"14", "table_generico"},
      {"20", "table_generico"},     {"37", "table_generico"},     {"41", "table_generico"},
      {"11", "table_generico"},     {"12", "table_generico"},     {"21", "table_generico"},
      {"34", "table_generico"},     {"4", "table_generico"},      {"10", "table_generico"},
      {"15", "table_generico"},     {"22", "table_nautica"},      {"23", "table_animali"},
      {"30", "table_terrenigarage"}, {"31", "table_terrenigarage"}, {"33", "table_casevacanza"},
      {"43", "table_postiletto"}};
  auto it = tables.find(code);
  return it == tables.end() ? std::string() : it->second;
}

// "col1, col2, ..." of the table's columns but id and idannuncio, each quoted.
std::string CopiedColumns(const std::string& table) {
  ResultTable info = Database->Query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table});
  std::string columns;
  for (int i = 0; i < info.RowCount(); ++i) {
    const std::string& name = info.Field(i, 0);
    // The source's own row id must not be carried over, and idannuncio is left out because
    // WriteCopy supplies the copy's id for it. SQLite column names ignore case, hence the
    // comparison.
    if (QString::fromStdString(name).compare("id", Qt::CaseInsensitive) == 0 ||
        QString::fromStdString(name).compare("idannuncio", Qt::CaseInsensitive) == 0)
      continue;
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    columns += (columns.empty() ? "" : ", ") + quoted + "\"";
  }
  return columns;
}

// The LIKE pattern "<title> (Copia%" with the title's own % and _ taken literally.
std::string CopyPattern(const std::string& title) {
  std::string pattern;
  for (char c : title) {
    // The backslash is escaped too, since it is the ESCAPE character of the query: "50%_off"
    // becomes "50\%\_off". Unescaped, a "%" in a title could match unrelated ads and raise the
    // copy number.
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + " (Copia%";
}

std::string WriteCopy(const std::string& source) {
  ResultTable row = Database->Query("SELECT titolo, type FROM table_annunci WHERE id = ?", {source});
  if (row.RowCount() == 0) return {};
  const std::string title = row.Field(0, "titolo");
  const std::string type = row.Field(0, "type");
  // Counted before the insert, so the copy does not count itself: with "Bici (Copia1)" and "Bici
  // (Copia2)" present, "Bici" gives "Bici (Copia3)". Copying "Bici (Copia1)" counts only titles
  // that extend that whole name, so its first copy is "Bici (Copia1) (Copia1)".
  const long long copies =
      QueryInt64("SELECT count(*) FROM table_annunci WHERE titolo LIKE ? ESCAPE '\\'", {CopyPattern(title)});
  const std::string new_title = title + " (Copia" + std::to_string(copies + 1) + ")";

  // Values are matched to columns by position, so both lists must change together. The copy does
  // not inherit link, idsubito, datapubblicazione, linkimage, adid, webid or datawebid, which
  // start empty, and pagina, visite and mail start at '0'. preferito is kept from the source while
  // preferiti is reset to '-'.
  Database->Execute(
      "INSERT INTO table_annunci (titolo, testo, type, prezzo, hidephone, vendicome, datainserimento, status, "
      "skippreview, link, idsubito, rif, regione, citta, provincia, autoup, autopageup, note, preferito, locked, "
      "datavendita, telefono, map, datapubblicazione, linkimage, pagina, visite, mail, gruppo, adid, webid, "
      "datawebid, vat, gruppo2, preferiti, ultimamodifica) "
      "SELECT ?, testo, type, prezzo, hidephone, vendicome, ?, ?, skippreview, '', '', rif, regione, citta, "
      "provincia, autoup, autopageup, note, preferito, locked, datavendita, telefono, map, '', '', '0', '0', '0', "
      "gruppo, '', '', '', vat, gruppo2, '-', ultimamodifica FROM table_annunci WHERE id = ?",
      {new_title, DateToDbText(QDate::currentDate()), AdStatus::Ready, source});
  // Must be read right after the ad's insert: later inserts on this connection would replace the
  // value with the ids of their own rows.
  const std::string id = std::to_string(Database->LastInsertRowId());

  InsertNewAdPortalRows(*Database, id, type);
  // The warehouse rows keep their codiceabarre, so source and copy share the same barcode value
  // and it cannot serve as a unique key for an ad.
  Database->Execute(
      "INSERT INTO table_magazzino (idannuncio, reparto, scaffale, posto, quantita, codiceabarre) "
      "SELECT ?, reparto, scaffale, posto, quantita, codiceabarre FROM table_magazzino WHERE idannuncio = ? "
      "ORDER BY id",
      {id, source});
  Database->Execute(
      "INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) "
      "SELECT ?, data, indice, datasmall FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY id",
      {id, source});
  Database->Execute(
      "INSERT INTO table_fotosmall2 (idannuncio, data, indice) "
      "SELECT ?, data, indice FROM table_fotosmall2 WHERE idannuncio = ? ORDER BY id",
      {id, source});
  Database->Execute(
      "INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) "
      "SELECT ?, tuttosubito, dimensione, prezzo, corriere FROM table_spedizione WHERE idannuncio = ? "
      "ORDER BY id LIMIT 1",
      {id, source});

  // Categories without a table skip this step. The same column string serves the INSERT and the
  // SELECT, so values land in the columns they came from, and the first "?" fills idannuncio with
  // the copy's id.
  const std::string table = CategoryTableOf(GetItemCode(type));
  if (!table.empty()) {
    const std::string columns = CopiedColumns(table);
    Database->Execute("INSERT INTO " + table + " (idannuncio, " + columns + ") SELECT ?, " + columns + " FROM " +
                          table + " WHERE idannuncio = ? ORDER BY id",
                      {id, source});
  }
  return id;
}

// Reads Form_Opzioni without a null check, so it may be called only when KeepLogoOnExport has
// returned true, as ExportAdPhotos does.
PhotoOverlaySettings OverlayFromOptions() {
  PhotoOverlaySettings overlay;
  const TForm_Opzioni* d = Form_Opzioni;
  overlay.Text = GetSellerName(d->NomePersonalizzato->text().toStdString(), d->Subito_Nome->text().toStdString());
  overlay.Mode = d->NamePosition->currentIndex();
  overlay.RandomPlacement = d->PosizioneTesto_Random->isChecked();
  overlay.Repetitions = d->PosizioneTesto_Random_Number->value();
  return overlay;
}

bool KeepLogoOnExport() {
  const TForm_Opzioni* d = Form_Opzioni;
  return d != nullptr && d->Fotoname != nullptr && d->KeepLogo != nullptr && d->Fotoname->isChecked() &&
         d->KeepLogo->isChecked();
}

}  // namespace

std::string DuplicaAnnuncio(const std::string& ad_id) {
  std::string id;
  // For a missing source WriteCopy returns before its first write, so the transaction has nothing
  // to commit and the empty id tells the caller.
  RunInTransaction(*Database, [&] { id = WriteCopy(ad_id); });
  return id;
}

void Duplicaannuncio1Click(QTreeWidget* lista, const ListChanged& changed) {
  if (Database == nullptr) return;
  QTreeWidgetItem* row = SelectedRowOrSay(lista);
  if (row == nullptr) return;
  try {
    // Cleared because Form_Questions is shared: a 1 left by an earlier question could otherwise
    // count as a yes if this one is closed without an answer.
    Form_Questions.Risposta = 0;
    Form_Questions.CreaQuestion("Conferma", "Duplicare l'annuncio selezionato?",
                                GetPortalLogo(lista->window(), "subito"));
    if (Form_Questions.Risposta != 1) return;
    // Taken after the answer, so the database is not locked while the user decides; below, it is
    // released before each message for the same reason.
    OneTryDatabaseLock lock;
    if (!lock.Taken()) return;
    std::string id;
    try {
      id = DuplicaAnnuncio(row->text(kListAdIdColumn).toStdString());
    } catch (const std::exception& e) {
      AddLog(std::string("Duplicazione annuncio non riuscita : ") + e.what());
      lock.Release();
      platform::Message("Attenzione", "Duplicazione non riuscita: il database non è stato modificato.",
                        platform::Icon::Warning);
      return;
    }
    lock.Release();
    if (id.empty()) {
      platform::Message("Attenzione", "L'annuncio selezionato non esiste più.", platform::Icon::Warning);
      return;
    }
    if (changed) changed();
    platform::Message("Conferma", "Operazione completata!\r\nRicarica la lista per visualizzare l'annuncio duplicato.",
                      platform::Icon::Information);
  } catch (const std::exception& e) {
    AddLog(std::string("Duplica annuncio : ") + e.what());
  }
}

std::string CleanPhotoFileTitle(const std::string& title) {
  static const QString allowed = QString::fromUtf8(
      "1234567890poiuytrewqasdfghjklmnbvcxzQWERTYUIOPLKJHGFDSAZXCVBNM,.-_àèìòù()!+£$%&='^[]#@ ");
  // Long titles are cut so that "<title>_<n>.jpg" stays a valid file name.
  constexpr int kMaxChars = 120;
  QString clean;
  // Each character maps to exactly one, so the length stays within the limit: "Bici 26"
  // uomo/donna" becomes "Bici 26_ uomo_donna".
  for (QChar c : QString::fromStdString(title).left(kMaxChars)) clean += allowed.contains(c) ? c : QChar('_');
  return clean.toStdString();
}

PhotoExport ExportAdPhotos(const std::string& ad_id, const std::filesystem::path& folder) {
  const std::string title =
      Database->Query("SELECT titolo FROM table_annunci WHERE id = ? LIMIT 1", {ad_id}).Scalar();
  const std::string clean = CleanPhotoFileTitle(title);
  // Adding 0 sorts by number even if indice holds text; as text "10" would come before "2".
  ResultTable photos =
      Database->Query("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice+0 ASC", {ad_id});
  const bool compose = KeepLogoOnExport();
  PhotoExport result;
  result.Total = photos.RowCount();
  for (int i = 0; i < photos.RowCount(); ++i) {
    std::string bytes;
    try {
      std::string data = photos.Field(i, 0);
      // With or without the overlay, data is still Base64 after this step. If composing or
      // decoding throws, bytes stays empty and the check below counts the photo as unreadable.
      if (compose) data = ComposeAdImage(data, OverlayFromOptions());
      bytes = Base64Decode(data);
    } catch (const std::exception& e) {
      AddLog(std::string("Estrazione foto : ") + e.what());
    }
    QImage check;
    if (bytes.empty() || !DecodeJpegImage(bytes, check, 8)) {
      ++result.Unreadable;
      continue;
    }
    // The number is the photo's place in the ad, not a count of written files: if the second of
    // three is unreadable, the files end in _1 and _3. The title is UTF-8, which a plain path
    // would read in the local code page on Windows, hence u8path.
    const std::filesystem::path file =
        folder / std::filesystem::u8path(clean + "_" + std::to_string(i + 1) + ".jpg");
    if (!WriteStringToFile(file, bytes)) ++result.Unwritten;
  }
  return result;
}

void EstraiLeFoto(const std::string& ad_id) {
  if (Database == nullptr) return;
  try {
    const std::string folder = platform::PickFolder("Seleziona una directory dove salvare le immagini",
                                                    GetSpecialFolder(SpecialFolder::Desktop).string());
    if (folder.empty()) return;
    const PhotoExport done = ExportAdPhotos(ad_id, std::filesystem::u8path(folder));
    // Write failures take precedence: with 2 unwritten and 1 unreadable of 5 photos, only the "2
    // foto su 5" message appears.
    if (done.Unwritten > 0) {
      platform::Message("Attenzione",
                        "Impossibile salvare le foto nella cartella:\r\n" + folder + "\r\n\r\n" +
                            std::to_string(done.Unwritten) + " foto su " + std::to_string(done.Total) +
                            " non sono state salvate.",
                        platform::Icon::Warning);
      return;
    }
    if (done.Unreadable > 0) {
      platform::Message("Attenzione",
                        "Operazione completata, ma " + std::to_string(done.Unreadable) +
                            " foto non sono state salvate.",
                        platform::Icon::Warning);
      return;
    }
    platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
  } catch (const std::exception& e) {
    AddLog(std::string("Estrai le foto : ") + e.what());
    platform::Message("Attenzione", "Impossibile estrarre le foto dell'annuncio.", platform::Icon::Warning);
  }
}

void Estrailefotodiquestoannuncio1Click(QTreeWidget* lista) {
  if (QTreeWidgetItem* row = SelectedRowOrSay(lista)) EstraiLeFoto(row->text(kListAdIdColumn).toStdString());
}
