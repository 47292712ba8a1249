/*
 * Changes or inspects the titles of many ads at once, working on table_annunci for reference codes
 * and on the main list's rows for the other tools. The reference window first checks that the
 * titles stay within the limit with their codes and only then enables the button that appends
 * them. Title changes run in one transaction under DatabaseLock, so a failure leaves the old
 * titles in place. Alternating titles works on checked rows, the duplicate search sets the check
 * marks, and the extraction reads the selected rows.
 */
#include "mainwindow/title_tools.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "mainwindow/article_commands.h"
#include "mainwindow/form1.h"
#include "mainwindow/list_compare.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "platform/window_fit.h"
#include "publishing/connector_table.h"
#include "publishing/widget_helpers.h"
#include "publishing/window_registry.h"

namespace {

constexpr int kListPriceColumn = 2;  // sub-item 1, "Prezzo"

std::string Text(const QTreeWidgetItem* row, int column) { return row->text(column).toStdString(); }

// Accepts digits alone, so "", "-7" and " 7" are refused before the conversion. A number that
// ParseDecimalInteger cannot convert is refused too. On false, id keeps its old value.
bool ReadId(const std::string& text, long long& id) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto value = ParseDecimalInteger(text);
  if (!value) return false;
  id = *value;
  return true;
}

}  // namespace

std::string ReferCode(const std::string& prefix, long long id, int digits) {
  return " " + prefix + ZeroPad(id, digits);
}

// The size test comes first because title.size() - code.size() is unsigned and would wrap for a
// title shorter than the code. The whole ending must match: for id 7 with "rf" and 3, "Golf rf007"
// has the code, while "Golf rf07" does not.
bool HasReferCode(const std::string& title, const std::string& prefix, long long id, int digits) {
  const std::string code = ReferCode(prefix, id, digits);
  return title.size() >= code.size() && title.compare(title.size() - code.size(), code.size(), code) == 0;
}

// UTF-8 continuation bytes have the bit pattern 10xxxxxx and are not counted, so each character
// counts once, by its first byte. "è" takes two bytes and counts as 1.
int TextLength(const std::string& text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Builds each title as AddReferCodes would write it and measures it, without touching the
// database. The result holds the number of failing titles and the details of the first one.
ReferCheck CheckReferCodes(const std::string& prefix, int digits) {
  ReferCheck check;
  ResultTable rows = Database->Query("SELECT titolo,id FROM table_annunci WHERE datavendita = ''");
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const std::string title = rows.FieldAsString("titolo");
    const std::string id_text = rows.FieldAsString("id");
    long long id = 0;
    if (!ReadId(id_text, id)) continue;
    const std::string written = HasReferCode(title, prefix, id, digits) ? title : title + ReferCode(prefix, id, digits);
    const int length = TextLength(written);
    // With the code " rf007", which is 6 characters long, a title of 44 characters reaches 50 and
    // passes, while one of 45 reaches 51 and fails.
    if (length <= kMaxTitleLength) continue;
    // Failing is still 0 only at the first failing ad, so the details are stored once and later
    // failures just raise the count.
    if (check.Failing == 0) {
      check.FirstTitle = written;
      check.FirstId = id_text;
      check.FirstLength = length;
    }
    ++check.Failing;
  }
  return check;
}

// Needs a check with at least one failing ad: the last line counts the others as Failing - 1,
// which would be -1 for a passed check. The "/50" is plain text here and has to follow
// kMaxTitleLength by hand.
std::string ReferCheckMessage(const ReferCheck& check) {
  return "L'annuncio con titolo\r\n" + check.FirstTitle +
         "\r\nNon ha i requisiti per inserire un codice, il testo è troppo lungo.\r\nCaratteri " +
         std::to_string(check.FirstLength) + "/50 - id:" + check.FirstId +
         "\r\n\r\nAltri annunci che non rispettano i requisiti : " + std::to_string(check.Failing - 1);
}

int AddReferCodes(const std::string& prefix, int digits, const std::function<void(int)>& progress) {
  int changed = 0;
  RunInTransaction(*Database, [&] {
    ResultTable rows = Database->Query("SELECT titolo,id FROM table_annunci");
    int k = 0;
    // k advances in the loop header, so rows left by continue count as well and progress receives
    // the true row index.
    for (rows.First(); !rows.Eof(); rows.Next(), ++k) {
      const std::string title = rows.FieldAsString("titolo");
      long long id = 0;
      if (!ReadId(rows.FieldAsString("id"), id)) continue;
      if (progress) progress(k);
      // Makes the run repeatable: a second pass with the same prefix and digits finds the codes in
      // place and writes nothing.
      if (HasReferCode(title, prefix, id, digits)) continue;
      Database->Execute("UPDATE table_annunci SET titolo = ? WHERE id = ?",
                        {title + ReferCode(prefix, id, digits), id});
      ++changed;
    }
  });
  return changed;
}

// --- TForm_Refer ------------------------------------------------------------------------------

TForm_Refer::TForm_Refer(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_Refer");
  setWindowTitle("Aggiungi un Refer");
  auto* form = new QFormLayout(this);
  PrefissoRefer = new QLineEdit("rf", this);
  PrefissoRefer->setObjectName("PrefissoRefer");
  NumeroPrefissoMinimo = new QSpinBox(this);
  NumeroPrefissoMinimo->setObjectName("NumeroPrefissoMinimo");
  NumeroPrefissoMinimo->setRange(1, 5);
  NumeroPrefissoMinimo->setValue(3);
  BtVerificaRefer = new QPushButton("Verifica la possibilità di aggiungere un refer agli annunci", this);
  BtVerificaRefer->setObjectName("BtVerificaRefer");
  BtAggiungiRefer = new QPushButton("Aggiungi un refer progressivo ad ogni annuncio", this);
  BtAggiungiRefer->setObjectName("BtAggiungiRefer");
  // Stays disabled until BtVerificaReferClick has found no failing title.
  BtAggiungiRefer->setEnabled(false);
  CheckApri = new QCheckBox("Apri l'annuncio direttamente per la modifica", this);
  CheckApri->setObjectName("CheckApri");
  Status = new QLabel("Status : n/d", this);
  Status->setObjectName("Status");
  form->addRow("Prefisso Refer :", PrefissoRefer);
  form->addRow("N° minimo codici prefisso :", NumeroPrefissoMinimo);
  form->addRow(BtVerificaRefer);
  form->addRow(new QLabel("In caso di impossibilità, esegui questa azione predefinita : ", this));
  form->addRow(CheckApri);
  form->addRow(BtAggiungiRefer);
  form->addRow(Status);
  connect(BtVerificaRefer, &QPushButton::clicked, this, [this] { BtVerificaReferClick(); });
  connect(BtAggiungiRefer, &QPushButton::clicked, this, [this] { BtAggiungiReferClick(); });
  // Registered under this key, the window can be found through RegisteredWindow by code that holds
  // no pointer to it.
  RegisterWindow(WindowKey::Refer, this);
  platform::KeepWindowOnScreen(*this);
}

void TForm_Refer::SetMainList(QTreeWidget* lista, ReloadWithId reload, QWidget* main_window) {
  lista_ = lista;
  reload_ = std::move(reload);
  main_window_ = main_window;
}

// Runs the check with the prefix and digits shown in the window, then lets the result decide the
// state of BtAggiungiRefer. A failing title disables it; a check without failures enables it.
void TForm_Refer::BtVerificaReferClick() {
  const QString caption = BtVerificaRefer->text();
  BtVerificaRefer->setText("Verifica in corso...");
  BtVerificaRefer->setEnabled(false);
  // The check runs in this handler, so the event loop cannot draw the new caption until it ends;
  // repaint draws it at once.
  BtVerificaRefer->repaint();
  try {
    const ReferCheck check = CheckReferCodes(PrefissoRefer->text().toStdString(), NumeroPrefissoMinimo->value());
    if (check.Failing > 0) {
      platform::Message("Attenzione", ReferCheckMessage(check), platform::Icon::Warning);
      BtAggiungiRefer->setEnabled(false);
    }
    // FirstId is empty when no title failed, which reloads the list without a filter. Otherwise
    // the list is narrowed to the first failing ad.
    if (reload_) reload_(check.FirstId);
    // The editor opens only if the filtered reload left exactly one row, so that row 0 is the ad
    // the warning spoke of.
    if (check.Failing > 0 && lista_ != nullptr && lista_->topLevelItemCount() == 1 && CheckApri->isChecked())
      ModificaAnnuncio(lista_->topLevelItem(0), main_window_);
    BtVerificaRefer->setText(caption);
    BtVerificaRefer->setEnabled(true);
    if (check.Failing == 0) {
      platform::Message("Conferma", "Complimenti, è possibile aggiungere un riferimento agli annunci!",
                        platform::Icon::Information);
      BtAggiungiRefer->setEnabled(true);
    }
  } catch (...) {
    BtVerificaRefer->setText(caption);
    BtVerificaRefer->setEnabled(true);
  }
}

void TForm_Refer::BtAggiungiReferClick() {
  if (platform::Message("Conferma", "Aggiungere un refer al termine di tutti i titoli degli annunci?",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  // From here to DatabaseLock.Leave there is no early return, and catch (...) takes every
  // exception, so the lock is given back on both outcomes.
  if (!TryDatabaseLockOnce()) return;
  const QString caption = BtAggiungiRefer->text();
  BtAggiungiRefer->setText("Attendere, operazione in corso...");
  BtAggiungiRefer->setEnabled(false);
  BtAggiungiRefer->repaint();
  bool done = false;
  try {
    AddReferCodes(PrefissoRefer->text().toStdString(), NumeroPrefissoMinimo->value(), [this](int k) {
      Status->setText(QString("Status : Elaborazione annuncio %1").arg(k));
      Status->repaint();
    });
    // Reached only when AddReferCodes returned normally. After an exception done stays false, and
    // the message can say that no title changed, because the transaction was undone.
    done = true;
  } catch (...) {
  }
  DatabaseLock.Leave();
  BtAggiungiRefer->setText(caption);
  BtAggiungiRefer->setEnabled(true);
  if (done) {
    platform::Message("Conferma", "Operazione completata con successo!", platform::Icon::Information);
    Status->setText("Status : Operazione completata");
  } else {
    platform::Message("Attenzione", "Impossibile aggiungere i refer: nessun titolo è stato modificato.",
                      platform::Icon::Warning);
  }
}

// A window that is shown again after closing needs a new check before codes can be added, since
// titles may have changed meanwhile.
void TForm_Refer::closeEvent(QCloseEvent* event) {
  BtAggiungiRefer->setEnabled(false);
  QWidget::closeEvent(event);
}

// --- alternating titles ------------------------------------------------------------------------

// The connector that holds the alternative-title picker.
constexpr const char* kTitlePicker = "multigestionalemotori";

std::string OtherTitleOf(const std::string& ad_id, const std::string& current_title) {
  return CallService(kTitlePicker, &ConnectorServices::PickOtherTitle, "PickOtherTitle", ad_id, current_title);
}

// Asks the picker for a new title for each checked row, stores the titles in one transaction and
// updates the rows afterwards. Nothing is locked or changed when no row is checked or the picker
// is unavailable.
void BtAlternaTitoliClick(QTreeWidget* lista) {
  if (lista == nullptr) return;
  if (CountCheckedItems(lista) == 0) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio a cui alternare il titolo!",
                      platform::Icon::Warning);
    return;
  }
  // Tested once before the lock is taken, so a connector without the picker gives one notice
  // instead of a failed call per row.
  if (!ConnectorEntry(kTitlePicker).Services.PickOtherTitle) {
    platform::NotAvailable("PickOtherTitle");
    return;
  }
  if (!TryDatabaseLockOnce()) return;
  lista->setUpdatesEnabled(false);
  bool failed = false;
  try {
    std::vector<std::pair<QTreeWidgetItem*, std::string>> shown;
    RunInTransaction(*Database, [&] {
      for (int i = 0; i < lista->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lista->topLevelItem(i);
        if (row->checkState(0) != Qt::Checked) continue;
        const std::string id = Text(row, kListAdIdColumn);
        const std::string title = OtherTitleOf(id, Text(row, 0));
        if (title.empty()) continue;  // the picker failed: the title stays
        Database->Execute("UPDATE table_annunci SET titolo = ? WHERE id = ?", {title, id});
        // Remembers the row and its stored title. If a later row throws, the loop that sets the
        // captions is skipped and the list still agrees with the database.
        shown.emplace_back(row, title);
      }
    });
    // The rows show the new titles only once they are stored.
    for (const auto& [row, title] : shown) row->setText(0, QString::fromStdString(title));
  } catch (const std::exception& e) {
    AddLog(std::string("Alterna titolo annuncio : ") + e.what());
    failed = true;
  }
  // Runs after success and after a caught exception alike: painting was switched off above, and
  // without this the list would stay frozen. The lock is released before the failure message, so
  // the dialog does not hold it.
  lista->setUpdatesEnabled(true);
  DatabaseLock.Leave();
  if (failed)
    platform::Message("Attenzione", "Impossibile alternare i titoli: nessun titolo è stato modificato.",
                      platform::Icon::Warning);
}

// --- duplicates --------------------------------------------------------------------------------

namespace {

// One row of the duplicate group being collected.
struct TDoubleBlock {
  QTreeWidgetItem* Row;
};

// Decides which copies of one ad are surplus and leaves those checked. A single row is unchecked.
// In a larger group all are checked first, then every active copy is unchecked; with no active
// copy the first row is kept instead. With three copies and only the second active, the first and
// third stay checked.
void CloseGroup(std::vector<TDoubleBlock>& group) {
  if (group.size() == 1) {
    group[0].Row->setCheckState(0, Qt::Unchecked);
  } else if (group.size() > 1) {
    bool active = false;
    for (auto& block : group) block.Row->setCheckState(0, Qt::Checked);
    for (auto& block : group)
      if (block.Row->text(kListStatusColumn).contains(AdStatus::ActiveStem)) {
        block.Row->setCheckState(0, Qt::Unchecked);
        active = true;
      }
    if (!active) group[0].Row->setCheckState(0, Qt::Unchecked);
  }
  group.clear();
}

}  // namespace

// Compares neighbouring rows only, so equal ads must already stand next to each other;
// Selezionagliannuncidoppi1Click sorts the list before calling this.
void CheckDuplicateRows(QTreeWidget* lista) {
  std::vector<TDoubleBlock> group;
  const int count = lista->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* row = lista->topLevelItem(i);
    group.push_back({row});
    QTreeWidgetItem* next = i + 1 < count ? lista->topLevelItem(i + 1) : nullptr;
    // The group ends where title or price changes, or at the last row, where next is null. For
    // Golf 100, Golf 100, Golf 120 the first group has two rows and the third row forms its own.
    if (next == nullptr || next->text(0) != row->text(0) || next->text(kListPriceColumn) != row->text(kListPriceColumn))
      CloseGroup(group);
  }
}

void Selezionagliannuncidoppi1Click(QTreeWidget* lista, bool data_pubblicazione) {
  if (lista == nullptr) return;
  if (platform::Message("Conferma", "Selezionare gli annunci doppi in lista?", platform::Icon::Question,
                        platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  SortColumn = 0;
  SortListRows(lista, 0, 1, data_pubblicazione);
  CheckDuplicateRows(lista);
  int checked = 0;
  for (int i = 0; i < lista->topLevelItemCount(); ++i)
    if (lista->topLevelItem(i)->checkState(0) == Qt::Checked) ++checked;
  if (checked == 0)
    platform::Message("Informazione", "Non ci sono annunci doppi in lista (stesso titolo e stesso prezzo).",
                      platform::Icon::Information);
}

// --- extracting titles -------------------------------------------------------------------------

std::string SelectedTitlesText(const QTreeWidget* lista) {
  std::string text;
  for (int i = 0; i < lista->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lista->topLevelItem(i);
    if (!row->isSelected()) continue;
    const std::string price = Text(row, kListPriceColumn);
    text += Text(row, 0);
    if (!price.empty()) text += "\t\t --> " + price;
    text += "\r\n";
  }
  return text;
}

QWidget* Estraiinomidegliannunciselezionati1Click(QTreeWidget* lista) {
  if (lista == nullptr) return nullptr;
  auto* window = new QWidget(nullptr, Qt::Window);
  // The window has no parent, so it deletes itself when closed; the pointer returned to the caller
  // is valid only until then.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle("Log");
  auto* layout = new QVBoxLayout(window);
  auto* memo = new QPlainTextEdit(window);
  memo->setObjectName("Memolog");
  memo->clear();
  memo->setPlainText(QString::fromStdString(SelectedTitlesText(lista)));
  layout->addWidget(memo);
  platform::KeepWindowOnScreen(*window);
  window->show();
  return window;
}
