#include "editor/form_multititolo.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "core/database.h"
#include "core/text_helpers.h"
#include "editor/editor_widgets.h"
#include "editor/title_generator.h"
#include "platform/dialogs.h"
#include "platform/window_fit.h"

// The pointers do not own their windows: ShowTitleWindow adds one and the destructor takes it off,
// so no entry outlives its window.
std::vector<TForm_MultiTitolo*> OpenTitleWindows;

namespace {
// The most characters the user may type into a title.
constexpr int kTitoloMaxLength = 50;

// The button starts without a parent and gets one when its layout is put into the window.
QPushButton* Button(const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption));
  button->setObjectName(name);
  return button;
}
void ProtectionError(const char* text) {
  platform::Message("Errore di protezione", text, platform::Icon::Warning);
}
}  // namespace

// Builds the controls with an empty list; CaricaTitoli has to be called afterwards to fill it. The
// base title is kept as a copy, so a later change of the ad's main title does not reach this
// window.
TForm_MultiTitolo::TForm_MultiTitolo(QWidget* owner, const std::string& ad_id, const std::string& base_title)
    : QWidget(owner, Qt::Window), ad_id_(ad_id), base_title_(base_title) {
  setObjectName("Form_MultiTitolo");
  // Closing destroys the object, so a pointer returned by ShowTitleWindow is good only while the
  // window is open.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString("Multi Titolo - " + base_title));

  auto* layout = new QVBoxLayout(this);
  ListaTitoli = new QTreeWidget;
  ListaTitoli->setObjectName("ListaTitoli");
  ListaTitoli->setColumnCount(2);
  ListaTitoli->setHeaderLabels({"Lista titoli disponibili : 0", "id"});
  // The hidden column holds the row id, which the click, update and delete handlers read back to
  // address the row.
  ListaTitoli->setColumnHidden(1, true);
  ListaTitoli->setRootIsDecorated(false);
  ListaTitoli->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Titles are changed through the box below, where the character and duplicate checks sit, and
  // not in the list itself.
  ListaTitoli->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(ListaTitoli);

  auto* form = new QFormLayout;
  Id = new QLineEdit;
  Id->setObjectName("Id");
  Id->setReadOnly(true);
  Titolo = new QLineEdit;
  Titolo->setObjectName("Titolo");
  editor_ui::LimitTyping(Titolo, kTitoloMaxLength);
  // The filter sees a key before the box does, so a refused key leaves no trace in the text.
  Titolo->installEventFilter(this);
  form->addRow("Id :", Id);
  form->addRow("Titolo :", Titolo);
  ParoleFisse = new QSpinBox;
  ParoleFisse->setObjectName("ParoleFisse");
  ParoleFisse->setRange(0, 10);
  ParoleFisse->setValue(3);
  NumeroTitoli = new QSpinBox;
  NumeroTitoli->setObjectName("NumeroTitoli");
  NumeroTitoli->setRange(1, 50);
  NumeroTitoli->setValue(5);
  form->addRow("Parole iniziali da mantenere fisse : ", ParoleFisse);
  form->addRow("Quanti titoli generare? :", NumeroTitoli);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  BtNuovo = Button("BtNuovo", "Nuovo titolo");
  BtAggiungi = Button("BtAggiungi", "Aggiungi/Modifica");
  BtElimina = Button("BtElimina", "Elimina Titolo");
  BtGeneraTitoli = Button("BtGeneraTitoli", "Genera nuovi titoli");
  BtChiudi = Button("BtChiudi", "Chiudi");
  for (QPushButton* b : {BtNuovo, BtAggiungi, BtElimina, BtGeneraTitoli, BtChiudi}) buttons->addWidget(b);
  layout->addLayout(buttons);

  // textEdited comes before textChanged: the handler of an edit still sees the text before it.
  // The box's own text is read, not the signal's: after a refused edit is undone, the signal of
  // that edit still carries the refused text.
  connect(Titolo, &QLineEdit::textChanged, this, [this] {
    shown_title_ = Titolo->text();
    if (!held_titles_.empty() && held_titles_.back() == shown_title_) return;
    // The oldest text goes first: at 200 entries one is erased and one added, so the count stays
    // at 200.
    if (held_titles_.size() >= 200) held_titles_.erase(held_titles_.begin());
    held_titles_.push_back(shown_title_);
  });
  connect(Titolo, &QLineEdit::textEdited, this, [this](const QString& text) { TitoloEdited(text); });
  connect(BtNuovo, &QPushButton::clicked, this, [this] { BtNuovoClick(); });
  connect(BtAggiungi, &QPushButton::clicked, this, [this] { BtAggiungiClick(); });
  connect(BtElimina, &QPushButton::clicked, this, [this] { BtEliminaClick(); });
  connect(BtGeneraTitoli, &QPushButton::clicked, this, [this] { BtGeneraTitoliClick(); });
  connect(BtChiudi, &QPushButton::clicked, this, [this] { BtChiudiClick(); });
  connect(ListaTitoli, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ListaTitoliClick(item); });
  resize(620, 480);
  platform::KeepWindowOnScreen(*this, false);
}

// Runs on closing and also when the owner window is destroyed and takes this one along.
TForm_MultiTitolo::~TForm_MultiTitolo() { std::erase(OpenTitleWindows, this); }

// The list is emptied before the query, so a failing query leaves no titles on show and its error
// ends here.
void TForm_MultiTitolo::CaricaTitoli(const std::string& ad_id) {
  try {
    ListaTitoli->clear();
    ResultTable rows =
        Database->Query("SELECT id, titolo FROM table_multititolo WHERE idannuncio = ? ORDER BY id", {ad_id});
    for (int r = 0; r < rows.RowCount(); ++r) {
      // Giving the tree as parent appends the item and hands it to the tree.
      auto* item = new QTreeWidgetItem(ListaTitoli);
      item->setText(0, QString::fromStdString(rows.Field(r, "titolo")));
      item->setText(1, QString::fromStdString(rows.Field(r, "id")));
    }
    ListaTitoli->headerItem()->setText(0, "Lista titoli disponibili : " + QString::number(rows.RowCount()));
  } catch (...) {
  }
}

void TForm_MultiTitolo::BtNuovoClick() {
  // The mark that makes BtAggiungiClick insert a row instead of updating one.
  Id->setText("??");
  Titolo->clear();
  // Comes after clear(), whose textChanged handler may still add to the list. Texts of the earlier
  // title then no longer pass TitoloEdited as an undo.
  held_titles_.assign(1, QString());
  Titolo->setFocus();
}

// Stores the title in the box, as a new row or over the row named by Id. A refusal or a failed
// write leaves both boxes filled, so the user can correct the title and try again.
void TForm_MultiTitolo::BtAggiungiClick() {
  try {
    const std::string id = Id->text().toStdString();
    // The cleaned text is what gets checked and stored, so a title that cleaning reduces to
    // nothing counts as empty.
    const std::string title = CleanAlternativeTitle(Titolo->text().toStdString());
    if (id.empty()) {
      platform::Warning("Premi \"Nuovo titolo\" oppure scegli un titolo dalla lista prima di salvarlo.");
      return;
    }
    if (title.empty()) {
      platform::Warning("Scrivi il titolo da salvare.");
      return;
    }
    if (IsAlternativeTitleUsed(title, id)) {
      platform::Warning("Un annuncio con lo stesso titolo è già presente nel database!");
      return;
    }
    try {
      // The guard's scope is this inner try block, so it is gone before any of the message boxes
      // below waits for the user.
      DatabaseLockGuard lock;
      if (id == "??") {
        Database->Execute("INSERT INTO table_multititolo (id, idannuncio, titolo) VALUES (NULL, ?, ?)",
                          {ad_id_, title});
      } else {
        Database->Execute("UPDATE table_multititolo SET titolo = ? WHERE id = ?", {title, id});
        // An UPDATE that matches no row is no database error. The throw turns a row deleted in the
        // meantime into the warning below instead of a false confirmation.
        if (Database->RowsChanged() == 0) throw DbError("title row missing");
      }
    } catch (const std::exception&) {
      platform::Warning("Impossibile salvare il titolo nel database.");
      return;
    }
    if (id == "??") {
      // The new row's id was chosen by the database, so the list is read again; an update only
      // replaces the text of its item in place.
      CaricaTitoli(ad_id_);
    } else {
      for (int r = 0; r < ListaTitoli->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = ListaTitoli->topLevelItem(r);
        if (item->text(1).toStdString() == id) item->setText(0, QString::fromStdString(title));
      }
    }
    // With Id empty, another press of the save button is refused until a title is chosen or
    // started.
    Id->clear();
    Titolo->clear();
    platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
  } catch (...) {
  }
}

void TForm_MultiTitolo::BtEliminaClick() {
  try {
    if (ListaTitoli->selectedItems().isEmpty()) {
      platform::Warning("Seleziona prima i titoli da eliminare.");
      return;
    }
    if (platform::Message("Eliminazione", "Eliminare i titoli selezionati?", platform::Icon::Question,
                          platform::Buttons::YesNo) != platform::Answer::Yes)
      return;
    // Taken after the question, so the lock is not held while the user decides. Without it the
    // method ends and nothing is deleted.
    if (!TryDatabaseLockOnce()) return;
    // The items wait here until the transaction is through: taking them off the list earlier would
    // lose rows that a rollback keeps.
    std::vector<QTreeWidgetItem*> chosen;
    try {
      RunInTransaction(*Database, [&] {
        for (int r = ListaTitoli->topLevelItemCount() - 1; r >= 0; --r) {
          QTreeWidgetItem* item = ListaTitoli->topLevelItem(r);
          if (!item->isSelected()) continue;
          Database->Execute("DELETE FROM table_multititolo WHERE id = ?", {item->text(1).toStdString()});
          chosen.push_back(item);
        }
      });
    } catch (const std::exception&) {
      // The transaction failed as a whole, so no item may leave the list.
      chosen.clear();
      platform::Warning("Impossibile eliminare i titoli: nessun titolo è stato eliminato.");
    }
    DatabaseLock.Leave();
    // Deleting an item also removes it from its tree, so the count below is already the new one.
    for (QTreeWidgetItem* item : chosen) delete item;
    ListaTitoli->headerItem()->setText(0,
                                       "Lista titoli disponibili : " + QString::number(ListaTitoli->topLevelItemCount()));
  } catch (...) {
  }
}

void TForm_MultiTitolo::BtGeneraTitoliClick() {
  try {
    const int fixed = std::max(0, ParoleFisse->value());
    // At least one word must be left to vary: with 3 fixed words a title of 3 words is refused and
    // one of 4 goes on.
    if (CountWords(base_title_) <= fixed) {
      platform::Warning("Il titolo principale non ha più di " + std::to_string(fixed) +
                        " parole: diminuisci le parole iniziali da mantenere fisse o allunga il titolo.");
      return;
    }
    GeneratedTitles = GeneraNuoviTitoli(fixed, NumeroTitoli->value(), base_title_);
    // Done before the count and the preview, so the user confirms exactly the titles that will be
    // inserted.
    RemoveUsedTitles(GeneratedTitles);
    if (GeneratedTitles.empty()) {
      platform::Warning(
          "Non è disponibile nessun nuovo titolo con questi parametri, prova ad aumentare le parole del titolo "
          "principale.");
      return;
    }
    std::string text = "Generazioni uniche possibili : " + std::to_string(GeneratedTitles.size()) + "\n";
    for (const std::string& t : GeneratedTitles) text += t + "\n";
    text += "\nAggiungere alla lista titoli?";
    if (platform::Message("Aggiunta titoli", text, platform::Icon::Question, platform::Buttons::YesNo) !=
        platform::Answer::Yes)
      return;
    try {
      // One transaction for the whole run: a failure at the last title also takes back those
      // before it, as the warning says.
      RunInTransaction(*Database, [&] {
        for (const std::string& t : GeneratedTitles)
          Database->Execute("INSERT INTO table_multititolo (id, idannuncio, titolo) VALUES (NULL, ?, ?)", {ad_id_, t});
      });
    } catch (const std::exception&) {
      platform::Warning("Impossibile salvare i titoli: nessun titolo è stato aggiunto.");
    }
    CaricaTitoli(ad_id_);
  } catch (...) {
  }
}

// Loads the clicked title from the database, not from the list text. If the row is gone both boxes
// stay empty, and saving is then refused for want of an id.
void TForm_MultiTitolo::ListaTitoliClick(QTreeWidgetItem* item) {
  try {
    Id->clear();
    Titolo->clear();
    // Reset before the stored title is set, so that the textChanged handler adds that title as the
    // next text known to the box.
    held_titles_.assign(1, QString());
    if (item == nullptr) return;
    ResultTable row =
        Database->Query("SELECT id, titolo FROM table_multititolo WHERE id = ?", {item->text(1).toStdString()});
    if (row.RowCount() == 0) return;
    Id->setText(QString::fromStdString(row.Field(0, "id")));
    // A title generated from a longer editor title is shown and kept whole.
    editor_ui::SetStoredText(Titolo, QString::fromStdString(row.Field(0, "titolo")), kTitoloMaxLength);
  } catch (...) {
  }
}

bool TForm_MultiTitolo::TitoloKeyAllowed(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  const bool control = modifiers.testFlag(Qt::ControlModifier);
  if (control && (key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X)) {
    // Checking the clipboard before a paste reaches the box means a refused paste changes nothing
    // there.
    const QString clip = QApplication::clipboard()->text();
    if (!AlternativeTitleTextAllowed(clip.toStdString())) {
      ProtectionError("Nel testo incollato ci sono caratteri NON consentiti!");
      return false;
    }
    return true;
  }
  // Other Ctrl shortcuts and keys without text, such as the arrows, enter no character and pass
  // unchecked.
  if (control || text.isEmpty()) return true;
  // Whole code points are checked, so a sign outside the 16-bit range is judged once and not as
  // two halves.
  const std::u32string chars = text.toStdU32String();
  for (char32_t c : chars) {
    // Editing keys carry control characters as their text, such as 8 for Backspace and 127 for
    // Delete; refusing them would block editing.
    if (c < 32 || c == 127) continue;
    if (!IsAlternativeTitleCharAllowed(c)) {
      ProtectionError("Nel titolo questo carattere NON è consentito!");
      return false;
    }
  }
  return true;
}

// Strips the common start, then the common end. From "casa blu" to "casa verde blu" the head is 5
// and the tail 3, so the result is the 6 characters "verde ".
QString EnteredText(const QString& before, const QString& after) {
  const qsizetype shortest = std::min(before.size(), after.size());
  qsizetype head = 0;
  while (head < shortest && before[head] == after[head]) ++head;
  // The tail may use only what the head left over, or repeated letters would count twice: from
  // "aa" to "aaa" the head is 2, the tail 0 and the result "a".
  qsizetype tail = 0;
  while (tail < shortest - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  return after.mid(head, after.size() - head - tail);
}

void TForm_MultiTitolo::TitoloEdited(const QString& text) {
  // Only what enters is checked: a listed title may hold signs that cannot be typed here, and
  // an undo or redo brings back a text the box held already.
  if (AlternativeTitleTextAllowed(EnteredText(shown_title_, text).toStdString())) return;
  if (std::find(held_titles_.begin(), held_titles_.end(), text) != held_titles_.end()) return;
  // A copy, because setText runs the textChanged handler, which writes shown_title_.
  const QString before = shown_title_;
  // setText emits textChanged but not textEdited, so this does not call the method again.
  Titolo->setText(before);
  ProtectionError("Nel testo incollato ci sono caratteri NON consentiti!");
}

bool TForm_MultiTitolo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Titolo && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Returning true swallows the key before the box handles it.
    if (!TitoloKeyAllowed(key->key(), key->modifiers(), key->text())) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// A window already open for the ad is brought to the front as it stands: its list is not read
// again and base_title is not used.
TForm_MultiTitolo* ShowTitleWindow(QWidget* owner, const std::string& ad_id, const std::string& base_title) {
  for (TForm_MultiTitolo* w : OpenTitleWindows) {
    if (w->AdId() == ad_id) {
      w->show();
      w->raise();
      w->activateWindow();
      return w;
    }
  }
  auto* window = new TForm_MultiTitolo(owner, ad_id, base_title);
  window->CaricaTitoli(ad_id);
  window->show();
  OpenTitleWindows.push_back(window);
  return window;
}
