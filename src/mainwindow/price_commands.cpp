/*
 * Changes prices and shipping costs of ads in the database and shows the result in the list. A
 * command asks for a value, validates the text, takes the database lock, writes, and then updates
 * the cells and calls the changed callback. The commands for ticked ads write through
 * RunPriceBatch, so a failure undoes the whole batch; the single-price command runs one plain
 * update. Cells are touched after the write has succeeded, which keeps the list in step with the
 * table.
 */
#include "mainwindow/price_commands.h"

#include <functional>

#include <QLineEdit>
#include <QLocale>
#include <QTreeWidget>

#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "publishing/widget_helpers.h"

namespace {

// False, after saying so, when no ad is ticked: a price command has nothing to change.
bool AnyChecked(QTreeWidget* lista) {
  if (!GetCheckedAds(lista).empty()) return true;
  platform::Message("Attenzione",
                    "Non hai selezionato nessun annuncio! Devi selezionare la casella degli annunci di cui cambiare "
                    "il prezzo.",
                    platform::Icon::Warning);
  return false;
}


constexpr int kPriceColumn = 2;  // sub-item 1
constexpr const char* kDigits = "0123456789";
constexpr const char* kDigitsOnly = "Il valore può contenere solo i caratteri 0123456789! Operazione annullata!";

// The input box's text; "" when cancelled or left empty.
std::string Ask(const std::string& caption, const std::string& prompt) {
  // Cancelling and confirming an empty box give the same result, so callers need one test to stop.
  std::string value;
  if (!platform::InputBox(caption, prompt, value)) return {};
  return value;
}

// Removes every copy of piece. The search resumes where the last copy was cut, so "%%" disappears
// completely. The piece must not be empty: it would be found at the same place forever.
std::string Without(std::string text, const std::string& piece) {
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
  return text;
}

// The message promises that no price was changed, so call this only once the transaction has been
// undone.
void BatchFailed(const std::exception& e) {
  AddLog(std::string("Modifica prezzi non riuscita : ") + e.what());
  platform::Message("Attenzione", "Operazione non riuscita: nessun prezzo è stato modificato.",
                    platform::Icon::Warning);
}

// Runs the batch in one transaction under the lock taken once; releases it either way.
// False (after the message) when the batch failed and was rolled back.
bool RunPriceBatch(OneTryDatabaseLock& lock, const std::function<void()>& work) {
  try {
    RunInTransaction(*Database, work);
  } catch (const std::exception& e) {
    // Released before the message, so the database is not kept locked while the box waits for the
    // user.
    lock.Release();
    BatchFailed(e);
    return false;
  }
  lock.Release();
  return true;
}

QString PriceCell(const std::string& price) { return QString::fromStdString(price) + QString::fromUtf8(" €"); }

// A listed ad may no longer have a row in the table; the batch uses this to leave such ads out.
bool AdExists(const std::string& id) {
  return Database->Query("SELECT id FROM table_annunci WHERE id = ?", {id}).RowCount() > 0;
}

}  // namespace

std::optional<double> ReadPriceNumber(const std::string& text) {
  QLocale c = QLocale::c();
  // Without this option a comma would pass as a thousands separator and "1,500" would be read as
  // 1500. Now it is refused, while "12.50" gives 12.5.
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double value = c.toDouble(QString::fromStdString(text), &ok);
  // Infinity and NaN are refused too, so callers can calculate with the result.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::string> PercentChangedPrice(double price, double percent) {
  // With price 99 and percent 10 this is 9.9 + 99 = 108.9, stored as "109". A change of -100 gives
  // "0" and is accepted; price 50 with -150 gives -25 and is refused.
  const std::optional<long long> whole = WholePrice(price / 100 * percent + price, PriceRounding::HalfAway);
  if (!whole || *whole < 0) return std::nullopt;
  return std::to_string(*whole);
}

// Works on the selected row and ignores the ticks.
void Impostaunnuovoprezzoperlannuncioselezionato1Click(QTreeWidget* lista, QLineEdit* search_box,
                                                       const ListChanged& changed) {
  if (Database == nullptr) return;
  QTreeWidgetItem* row = SelectedRowOrSay(lista);
  if (row == nullptr) return;
  try {
    const std::string id = row->text(kListAdIdColumn).toStdString();
    const std::string answer = Ask("Prezzo", "Inserisci il nuovo prezzo del prodotto, attualmente : " +
                                                 row->text(kPriceColumn).toStdString() +
                                                 "\r\n(Lascia vuoto per annullare)");
    if (answer.empty()) return;
    // Digits only: a sign, a decimal point or a currency symbol cancels the command. The text is
    // then stored exactly as typed.
    if (!ConsistsOf(answer, kDigits)) {
      platform::Message("Attenzione", kDigitsOnly, platform::Icon::Warning);
      return;
    }
    {
      // Taken after the input box has closed and released at the end of this block, before the
      // cell and the callback are handled.
      OneTryDatabaseLock lock;
      if (!lock.Taken()) return;
      Database->Execute("UPDATE table_annunci SET prezzo = ? WHERE id = ?", {answer, id});
    }
    row->setText(kPriceColumn, PriceCell(answer));
    if (changed) changed();
    if (search_box != nullptr) {
      search_box->setFocus();
      search_box->selectAll();
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Nuovo prezzo : ") + e.what());
  }
}

void Impostaunprezzopertuttigliannunci1Click(QTreeWidget* lista, const ListChanged& changed) {
  if (lista == nullptr || Database == nullptr) return;
  try {
    if (!AnyChecked(lista)) return;
    std::string answer = Ask("Imposta un prezzo",
                             "Imposta un prezzo uguale per tutti gli annunci selezionati\r\nLascia vuoto per "
                             "annullare, scrivi 0 (zero a numero) per eliminare i prezzi.");
    if (answer.empty()) return;
    // Lets the user type "1 200 €", which becomes "1200".
    answer = Without(Without(answer, "€"), " ");
    if (answer != "0" && !ReadPriceNumber(answer)) {
      platform::Message("Errore", "Il valore dev'essere un numero oppure zero!", platform::Icon::Warning);
      return;
    }
    // Zero means no price and is stored as empty text, which the percentage command later skips.
    // The comparison is with the exact text "0"; "0.00" is stored as typed.
    const std::string stored = answer == "0" ? std::string() : answer;
    OneTryDatabaseLock lock;
    if (!lock.Taken()) return;
    // Collects the rows really written. Their cells change after the batch has succeeded, so a
    // rollback leaves the list as it was.
    std::vector<QTreeWidgetItem*> written;
    if (!RunPriceBatch(lock, [&] {
      for (const TMyItem& item : GetCheckedAds(lista)) {
        if (!AdExists(item.AdId)) continue;
        Database->Execute("UPDATE table_annunci SET prezzo = ? WHERE id = ?", {stored, item.AdId});
        written.push_back(lista->topLevelItem(item.Row));
      }
    }))
      return;
    // Painting is suspended so that the list is redrawn once instead of after each cell.
    lista->setUpdatesEnabled(false);
    for (QTreeWidgetItem* row : written) row->setText(kPriceColumn, stored.empty() ? QString() : PriceCell(stored));
    lista->setUpdatesEnabled(true);
    if (changed) changed();
    platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
  } catch (const std::exception& e) {
    AddLog(std::string("Prezzo per tutti : ") + e.what());
  }
}

void AumentaDimiuisciiprezziselezionatiin1Click(QTreeWidget* lista, const ListChanged& changed) {
  if (lista == nullptr || Database == nullptr) return;
  try {
    if (!AnyChecked(lista)) return;
    std::string answer = Ask("Aumenta/Dimuisci",
                             "Aumenta/Dimuisci i prezzi selezionati in %. (Es. 10% o -10%)\r\nLascia vuoto per "
                             "annullare");
    if (answer.empty()) return;
    // "10%" is read as 10 and "-10 %" as -10.
    const std::optional<double> percent = ReadPriceNumber(Without(Without(answer, "%"), " "));
    if (!percent) {
      platform::Message("Errore", "Il valore in percentuale dev'essere un numero!", platform::Icon::Warning);
      return;
    }
    OneTryDatabaseLock lock;
    if (!lock.Taken()) return;
    std::vector<std::pair<QTreeWidgetItem*, std::string>> written;
    // Doubles as the refusal flag: it stays empty unless a new price is rejected, and then holds
    // the old price for the message.
    std::string refused_price;
    if (!RunPriceBatch(lock, [&] {
      // Every new price is checked before the first is written.
      std::vector<std::pair<const TMyItem*, std::string>> updates;
      // Must outlive the updates list, which points into this vector; it must not grow or be
      // reordered meanwhile.
      const std::vector<TMyItem> checked = GetCheckedAds(lista);
      for (const TMyItem& item : checked) {
        // The price comes from the table because the cell text also carries the euro sign and
        // perhaps the shipping mark.
        ResultTable row = Database->Query("SELECT prezzo FROM table_annunci WHERE id = ?", {item.AdId});
        if (row.RowCount() == 0) continue;
        // Empty or unreadable prices count as 0 and are skipped below, so an ad without a price
        // does not stop the others.
        const double price = ReadPriceNumber(row.Field(0, 0)).value_or(0);
        if (!(price > 0)) continue;
        const std::optional<std::string> updated = PercentChangedPrice(price, *percent);
        if (!updated) {
          refused_price = row.Field(0, 0);
          // Leaves the batch normally, without an exception. Nothing has been written yet, so the
          // transaction ends with no change.
          return;
        }
        updates.emplace_back(&item, *updated);
      }
      for (const auto& [item, updated] : updates) {
        Database->Execute("UPDATE table_annunci SET prezzo = ? WHERE id = ?", {updated, item->AdId});
        written.emplace_back(lista->topLevelItem(item->Row), updated);
      }
    }))
      return;
    // Tested before the empty list, because a refusal also leaves written empty and would
    // otherwise be reported as ads without a price.
    if (!refused_price.empty()) {
      platform::Message("Errore",
                        "La percentuale porterebbe il prezzo " + refused_price +
                            " sotto zero o fuori dai limiti! Nessun prezzo è stato modificato.",
                        platform::Icon::Warning);
      return;
    }
    if (written.empty()) {
      platform::Message("Attenzione", "Nessun prezzo è stato cambiato: gli annunci selezionati non hanno un prezzo.",
                        platform::Icon::Warning);
      return;
    }
    lista->setUpdatesEnabled(false);
    for (const auto& [row, price] : written) row->setText(kPriceColumn, PriceCell(price));
    lista->setUpdatesEnabled(true);
    if (changed) changed();
    platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
  } catch (const std::exception& e) {
    AddLog(std::string("Prezzi in percentuale : ") + e.what());
  }
}

// Sets the shipping price in table_spedizione; the ad's own price stays as it is.
void ImpostaunprezzoperlaspedizioneSHIFTF61Click(QTreeWidget* lista, const ListChanged& changed) {
  if (lista == nullptr || Database == nullptr) return;
  try {
    const std::string answer =
        Ask("Prezzo", "Inserisci il prezzo della spedizione per i prodotti selezionati : \r\n(Lascia vuoto per "
                      "annullare)");
    if (answer.empty()) return;
    if (!ConsistsOf(answer, kDigits)) {
      platform::Message("Attenzione", kDigitsOnly, platform::Icon::Warning);
      return;
    }
    OneTryDatabaseLock lock;
    if (!lock.Taken()) return;
    const std::vector<TMyItem> checked = GetCheckedAds(lista);
    if (checked.empty()) {
      // Released by hand so that the lock is not held while the message is open.
      lock.Release();
      platform::Message("Attenzione",
                        "Non hai selezionato nessun annuncio! Devi selezionare la casella degli annunci dove "
                        "impostare il prezzo di spedizione.",
                        platform::Icon::Warning);
      return;
    }
    if (!RunPriceBatch(lock, [&] {
      for (const TMyItem& item : checked) {
        // An existing shipping record keeps its other columns and gets just the new price. An ad
        // without one receives a new record with the fixed values below.
        if (Database->Query("SELECT id FROM table_spedizione WHERE idannuncio = ? LIMIT 1", {item.AdId})
                .RowCount() > 0)
          Database->Execute("UPDATE table_spedizione SET prezzo = ? WHERE idannuncio = ?", {answer, item.AdId});
        else
          Database->Execute(
              "INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) "
              "VALUES (?, '0', '10', ?, 'poste_italiane')",
              {item.AdId, answer});
      }
    }))
      return;
    // The mark goes on the selected row only when its shipping was just written.
    if (QTreeWidgetItem* row = FirstSelectedRow(lista);
        row != nullptr && row->checkState(0) == Qt::Checked && !row->text(kPriceColumn).contains("(+sped.)"))
      row->setText(kPriceColumn, row->text(kPriceColumn) + "\r\n(+sped.)");
    // Runs after RunPriceBatch has released the lock and the mark is in place.
    if (changed) changed();
    platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
  } catch (const std::exception& e) {
    AddLog(std::string("Prezzo spedizione : ") + e.what());
  }
}
