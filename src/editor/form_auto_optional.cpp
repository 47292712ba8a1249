/*
 * A window that ticks a vehicle's optionals from a database catalogue and writes the chosen codes
 * back to the editor form. OpenOptionalWindow builds it, CaricaOptional fills the list and ticks
 * the editor's stored codes, and SalvaOptional collects the ticks again. The shared state is the
 * editor's OptionalCodes text, one code per line, plus unlisted_codes_, which carries codes
 * without a catalogue row from loading to saving. Loading must therefore come before saving, or
 * those codes would be lost.
 */
#include "editor/form_auto_optional.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/database.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/window_fit.h"

// Accepts LF and CR LF and drops empty lines: "A1\r\n\r\nB2\r\n" gives A1 and B2. The last line
// needs no line end, because a missing one counts as the end of the text.
std::vector<std::string> SplitOptionalCodes(const std::string& codes) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= codes.size()) {
    size_t end = codes.find('\n', start);
    if (end == std::string::npos) end = codes.size();
    std::string line = codes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The last code gets its CR LF too; SplitOptionalCodes drops the empty piece this leaves, so the
// two functions round-trip.
std::string JoinOptionalCodes(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& c : codes) out += c + "\r\n";
  return out;
}

void ShowOptionalCount(TForm_NuovoArticolo* editor, size_t count) {
  if (editor == nullptr) return;
  const QString n = QString::number(count);
  if (editor->BtMostraOptionals) editor->BtMostraOptionals->setText("Mostra optionals (" + n + ")");
  if (editor->BtPasteOptionals) editor->BtPasteOptionals->setText("Incolla optionals (" + n + ")");
}

TForm_Auto_Optional::TForm_Auto_Optional(TForm_NuovoArticolo* editor)
    : QWidget(editor, Qt::Window), Editor(editor) {
  setObjectName("Form_Auto_Optional");
  setWindowTitle("Optional auto");
  // Closing deletes the window, so a pointer returned by OpenOptionalWindow must not be used after
  // that.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  LabelAuto = new QLabel("Auto : ");
  LabelAuto->setObjectName("LabelAuto");
  layout->addWidget(LabelAuto);
  auto* search = new QHBoxLayout;
  search->addWidget(new QLabel("Cerca : "));
  Cerca = new QLineEdit;
  Cerca->setObjectName("Cerca");
  Cerca->installEventFilter(this);
  search->addWidget(Cerca);
  layout->addLayout(search);
  ListaOptional = new QTreeWidget;
  ListaOptional->setObjectName("ListaOptional");
  ListaOptional->setColumnCount(2);
  ListaOptional->setHeaderLabels({"Nome optional", "codice"});
  // The hidden column carries each row's code, which loading matches against and saving reads
  // back.
  ListaOptional->setColumnHidden(1, true);
  ListaOptional->setColumnWidth(0, 400);
  ListaOptional->setRootIsDecorated(false);
  ListaOptional->setStyleSheet("QTreeWidget::item:selected { background: aqua; color: black; }");
  layout->addWidget(ListaOptional, 1);
  BtSalva = new QPushButton("Salva optional");
  BtSalva->setObjectName("BtSalva");
  layout->addWidget(BtSalva);
  connect(Cerca, &QLineEdit::textChanged, this, [this] { CercaChange(); });
  connect(BtSalva, &QPushButton::clicked, this, [this] { SalvaOptional(); });
  resize(480, 640);
  platform::KeepWindowOnScreen(*this, false);
}

void TForm_Auto_Optional::CaricaOptional() {
  try {
    if (Editor.isNull()) return;
    LabelAuto->setText("Auto : " + Editor->Oggetto->text());
    const std::vector<std::string> codes = SplitOptionalCodes(Editor->OptionalCodes);
    ListaOptional->setUpdatesEnabled(false);
    ListaOptional->clear();
    // Without a database the list stays empty, and the loop below moves every stored code to
    // unlisted_codes_.
    if (ConverterDatabase) {
      ResultTable rows = ConverterDatabase->Query("SELECT codice, nome FROM table_auto_optional ORDER BY nome ASC");
      for (int r = 0; r < rows.RowCount(); ++r) {
        auto* item = new QTreeWidgetItem(ListaOptional);
        item->setText(0, QString::fromStdString(rows.Field(r, "nome")));
        item->setText(1, QString::fromStdString(rows.Field(r, "codice")));
        item->setCheckState(0, Qt::Unchecked);
      }
    }
    ListaOptional->setUpdatesEnabled(true);
    unlisted_codes_.clear();
    for (const std::string& code : codes) {
      // Matching ignores case, and a save writes the catalogue's spelling. With A1 and B2 in the
      // catalogue, stored codes a1 and X9 tick A1 and keep X9 as unlisted. A listed code stored
      // twice ticks one row and so is saved once.
      const QString wanted = QString::fromStdString(code).toUpper();
      bool listed = false;
      for (int i = 0; i < ListaOptional->topLevelItemCount() && !listed; ++i) {
        QTreeWidgetItem* item = ListaOptional->topLevelItem(i);
        if (item->text(1).toUpper() == wanted) {
          item->setCheckState(0, Qt::Checked);
          listed = true;
        }
      }
      if (!listed) unlisted_codes_.push_back(code);
    }
  } catch (...) {
    // A catalogue that cannot be read shows nothing, and a save keeps every code.
    ListaOptional->clear();
    // This takes all the codes, so the list had to be emptied first: a row already ticked would be
    // saved a second time.
    unlisted_codes_ = SplitOptionalCodes(Editor.isNull() ? std::string() : Editor->OptionalCodes);
    ListaOptional->setUpdatesEnabled(true);
  }
}

void TForm_Auto_Optional::CercaChange() {
  const QString text = Cerca->text();
  // The search starts at three characters; anything shorter clears the selection.
  if (text.size() <= 2) {
    ListaOptional->clearSelection();
    ListaOptional->setCurrentItem(nullptr);
    return;
  }
  for (int i = 0; i < ListaOptional->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = ListaOptional->topLevelItem(i);
    // The first name that begins with the text wins, in the catalogue's name order. When none
    // matches, the earlier selection stays.
    if (item->text(0).startsWith(text, Qt::CaseInsensitive)) {
      ListaOptional->clearSelection();
      ListaOptional->setCurrentItem(item);
      item->setSelected(true);
      ListaOptional->scrollToItem(item);
      return;
    }
  }
}

// Saves in list order, not in the order the codes were stored, and replaces the editor's whole
// text. The button counts include the unlisted codes, so they can exceed the number of ticks.
void TForm_Auto_Optional::SalvaOptional() {
  try {
    std::vector<std::string> codes;
    for (int i = 0; i < ListaOptional->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = ListaOptional->topLevelItem(i);
      if (item->checkState(0) == Qt::Checked) codes.push_back(item->text(1).toStdString());
    }
    // Codes the list cannot show are not the user's to untick: they stay, after the ticked ones.
    codes.insert(codes.end(), unlisted_codes_.begin(), unlisted_codes_.end());
    if (!Editor.isNull()) {
      Editor->OptionalCodes = JoinOptionalCodes(codes);
      ShowOptionalCount(Editor.data(), codes.size());
    }
  } catch (...) {
  }
  close();
}

bool TForm_Auto_Optional::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Cerca && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true swallows Enter, so it never reaches the search box or its window.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QWidget::eventFilter(watched, event);
}

TForm_Auto_Optional* OpenOptionalWindow(TForm_NuovoArticolo* editor) {
  auto* window = new TForm_Auto_Optional(editor);
  window->CaricaOptional();
  window->show();
  return window;
}
