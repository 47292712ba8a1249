/*
 * Replaces one text by another in the titles or texts of stored ads with a single SQL UPDATE,
 * driven by a small form. The button handler turns both memos into CR LF text, expands the [DL][n]
 * shorthand, tries the database lock once, runs ReplaceTextInAds and then has the main list
 * reloaded. No message is shown while the lock is held.
 */
#include "mainwindow/form_replace_text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/database.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/window_fit.h"
#include "publishing/services.h"

namespace {

constexpr const char* kAllGroups = "Tutti i gruppi";

// The memo's text with CR LF line ends, as stored in the descriptions.
std::string MemoText(const QPlainTextEdit* memo) {
  std::string text = memo->toPlainText().toStdString();
  std::string out;
  for (char c : text) {
    // toPlainText separates lines with a bare LF. Without the added CR, a search text that spans
    // two lines would not match the stored CR LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

bool ExpandDeleteLines(std::string& from, std::string& to) {
  if (from.rfind("[DL][", 0) != 0) return true;
  const auto n = TextToInteger(ExtractBetween(from, "][", "]"));
  // "[DL][2]" gives n = 2, and from becomes two CR LF pairs. More than 10000 is refused as well,
  // which bounds the length of the search text built below.
  if (!n || *n < 0 || *n > 10000) return false;
  from.clear();
  for (long long i = 0; i < *n; ++i) from += "\r\n";
  to.clear();
  return true;
}

int ReplaceTextInAds(ReplaceField field, const std::string& from, const std::string& to, const std::string& group) {
  if (from.empty()) return 0;
  // The column comes from this fixed pair, never from input.
  const std::string column = field == ReplaceField::Titolo ? "titolo" : "testo";
  // A column name cannot be bound as a parameter, so it is joined into the statement; both texts
  // are bound, so quotes in them need no escaping.
  std::string sql = "UPDATE table_annunci SET " + column + " = REPLACE(" + column + ", ?, ?)";
  SqlParams params{from, to};
  if (!group.empty() && group != kAllGroups) {
    sql += " WHERE gruppo = ?";
    params.push_back(group);
  }
  int changed = 0;
  RunInTransaction(*Database, [&] {
    Database->Execute(sql, params);
    // Read straight after the UPDATE and still inside the transaction, before another statement
    // can replace the count.
    changed = Database->RowsChanged();
  });
  return changed;
}

TForm_ReplaceText::TForm_ReplaceText(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_ReplaceText");
  setWindowTitle("Sostituisci testo");
  auto* form = new QFormLayout(this);
  Parola1 = new QPlainTextEdit(this);
  Parola1->setObjectName("Parola1");
  Parola1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Parola2 = new QPlainTextEdit(this);
  Parola2->setObjectName("Parola2");
  Parola2->setLineWrapMode(QPlainTextEdit::NoWrap);
  Gruppo = new QComboBox(this);
  Gruppo->setObjectName("Gruppo");
  SoloTitolo = new QRadioButton("Sostituisci sul titolo", this);
  SoloTitolo->setObjectName("SoloTitolo");
  // Radio buttons with the same parent exclude each other, so starting with one checked means that
  // a field is always chosen.
  SoloTitolo->setChecked(true);
  SoloTesto = new QRadioButton("Sostituisci sul testo", this);
  SoloTesto->setObjectName("SoloTesto");
  BtSostituisci = new QPushButton("Sostituisci il testo", this);
  BtSostituisci->setObjectName("BtSostituisci");
  form->addRow("Sostituisci questo testo : ", Parola1);
  form->addRow("con questo : ", Parola2);
  form->addRow("Sul gruppo : ", Gruppo);
  form->addRow(SoloTitolo);
  form->addRow(SoloTesto);
  form->addRow(BtSostituisci);
  connect(BtSostituisci, &QPushButton::clicked, this, [this] { BtSostituisciClick(); });
  platform::KeepWindowOnScreen(*this);
}

void TForm_ReplaceText::CaricaGruppi() {
  Gruppo->clear();
  Gruppo->addItem(kAllGroups);
  // The all-groups entry is added before the query, so it is there to be selected even when
  // reading table_gruppi throws.
  try {
    ResultTable rows = Database->Query("SELECT * FROM table_gruppi ORDER BY nome ASC");
    for (rows.First(); !rows.Eof(); rows.Next()) Gruppo->addItem(QString::fromStdString(rows.FieldAsString("nome")));
  } catch (...) {
  }
  Gruppo->setCurrentIndex(0);
}

void TForm_ReplaceText::BtSostituisciClick() {
  try {
    std::string from = MemoText(Parola1);
    std::string to = MemoText(Parola2);
    if (from.rfind("[DL][", 0) == 0) {
      if (!ExpandDeleteLines(from, to)) {
        platform::Message("Attenzione",
                          "Dopo [DL] scrivi tra parentesi quadre il numero di a capo da eliminare, per esempio "
                          "[DL][2]: nessun annuncio è stato modificato.",
                          platform::Icon::Warning);
        return;
      }
      // The memos now show what is really searched for. The CR is taken out for display, and
      // MemoText puts it back if the button is pressed again.
      Parola1->setPlainText(QString::fromStdString(from).remove('\r'));
      Parola2->clear();
    }
    if (!TryDatabaseLockOnce()) return;
    bool done = false;
    // The inner try lets Leave run even when the replacement throws; done then picks the message
    // and decides on the reload.
    try {
      ReplaceTextInAds(SoloTesto->isChecked() ? ReplaceField::Testo : ReplaceField::Titolo, from, to,
                       Gruppo->currentText().toStdString());
      done = true;
    } catch (...) {
    }
    DatabaseLock.Leave();
    // The list shows the new titles at once.
    if (done && MainWindowService().ReloadList) MainWindowService().ReloadList();
    if (done)
      platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
    else
      platform::Message("Attenzione", "Impossibile sostituire il testo: nessun annuncio è stato modificato.",
                        platform::Icon::Warning);
  } catch (...) {
  }
}

TForm_ReplaceText* Sostituiscitesto1Click(QWidget* main_window) {
  auto* form = new TForm_ReplaceText(main_window);
  // The window deletes itself on closing, so a caller must not use the returned pointer after
  // that.
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->CaricaGruppi();
  form->show();
  return form;
}
