#include "crm/customers_forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/app_state.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/random.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "crm/customers_data.h"
#include "editor/category_lists.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/print_dialogs.h"
#include "platform/shell.h"
#include "platform/ui_thread.h"
#include "publishing/services.h"

namespace {

// Q and S carry text between std::string, used for database values, and QString, used by the
// widgets. Both treat the std::string as UTF-8, so text in another encoding must be converted
// first, as RtfToPlainText does.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A function-local static is built on first use, so callers in other source files cannot reach it
// too early. An empty path means that no folder was set, and Stampa then looks beside the
// executable.
std::filesystem::path& ConsentFolder() {
  static std::filesystem::path folder;
  return folder;
}

constexpr const char* kBusy = "Database occupato, riprova tra qualche secondo.";

// The parent owns the button, so the windows keep plain pointers and do not delete them. The
// caption is decoded as UTF-8, which accented letters in the literals need.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  return b;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// Makes a tree widget behave like a flat table: no expander column, whole rows selected and no
// typing into cells. Callers hang a record's id on the row or in a hidden column.
QTreeWidget* ReportList(QWidget* parent, const char* name, const QStringList& columns) {
  auto* l = new QTreeWidget(parent);
  l->setObjectName(name);
  l->setRootIsDecorated(false);
  l->setHeaderLabels(columns);
  l->setSelectionBehavior(QAbstractItemView::SelectRows);
  l->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return l;
}

// Qt's current item can remain set after its selection has been removed, so it counts only while
// selected. Otherwise the first selected row is taken, and null is returned when nothing is
// selected; callers must check for that.
QTreeWidgetItem* SelectedRow(QTreeWidget* list) {
  QTreeWidgetItem* row = list->currentItem();
  if (row == nullptr || !row->isSelected()) {
    const auto selected = list->selectedItems();
    row = selected.isEmpty() ? nullptr : selected.first();
  }
  return row;
}

// Selects the entry equal to (or beginning with, for a text without " - ") the value; a value
// that is no entry becomes the box's text.
void SelectValue(QComboBox* box, const std::string& value) {
  // An exact match, ignoring case, goes first, so a full entry is not taken by another that merely
  // begins with the same text.
  const QString v = Q(value);
  int found = -1;
  for (int i = 0; i < box->count() && found < 0; ++i)
    if (box->itemText(i).compare(v, Qt::CaseInsensitive) == 0) found = i;
  // The first hit wins, so the order of the entries matters: "2" gives "2 - Auto" because it
  // stands before "22 - Nautica" in the category box.
  if (found < 0 && !v.contains(" - ") && !v.isEmpty())
    for (int i = 0; i < box->count() && found < 0; ++i)
      if (box->itemText(i).startsWith(v, Qt::CaseInsensitive)) found = i;
  if (found >= 0) {
    // Changing the index can emit currentIndexChanged and run the box's handler. CaricaRichiesta
    // therefore raises loading_ before it calls this function.
    box->setCurrentIndex(found);
  } else if (box->isEditable()) {
    box->setEditText(v);
  } else if (!v.isEmpty()) {
    // A fixed list cannot show foreign text, so the stored value is added as an entry. Without it,
    // loading and saving a request again would lose a choice that is no longer offered.
    box->addItem(v);
    box->setCurrentIndex(box->count() - 1);
  } else {
    box->setCurrentIndex(-1);
  }
}

// Sets only the size; the position is left to the platform.
void CenterDefault(QWidget* w, int width, int height) { w->resize(width, height); }

// Prints the consent text on the printer, one sheet after another; false when the printer
// could not start or end.
bool PrintConsentSheet(const QTextDocument& text, QPrinter& p) {
  p.setFullPage(true);  // the margins below are measured from the paper's edges
  QPainter painter;
  if (!painter.begin(&p)) return false;
  const double dpi_x = p.resolution();
  const double dpi_y = p.resolution();
  const QRectF paper = p.paperRect(QPrinter::DevicePixel);
  // Margins in printer dots: 1 inch left, 1.5 top, 0.75 right and 1 bottom. At 600 dpi on paper of
  // 5000 x 7000 dots the area starts at (600, 900) and measures 3950 x 5500, which leaves 450 dots
  // on the right and 600 below.
  const QRectF area(dpi_x, dpi_y * 1.5, paper.width() - dpi_x - dpi_x * 0.75, paper.height() - dpi_y * 2.5);
  // The fonts and spacing below are applied to a copy, so the document passed in stays as it was.
  std::unique_ptr<QTextDocument> doc(text.clone());
  // Lay the text out for the printer, so that point sizes are printer points and not screen pixels.
  doc->documentLayout()->setPaintDevice(&p);
  QFont body("Arial", 11);
  // The hint makes Qt pick another sans serif face where Arial is not installed.
  body.setStyleHint(QFont::SansSerif);
  doc->setDefaultFont(body);
  {
    QTextCursor all(doc.get());
    // The default font yields to any format already set on the characters, so the body font is
    // also merged over the whole text.
    all.select(QTextCursor::Document);
    QTextCharFormat plain;
    plain.setFont(body);
    all.mergeCharFormat(plain);
    // Empty lines take their height from the block's own format.
    for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
      QTextCursor line(block);
      line.mergeBlockCharFormat(plain);
      QTextBlockFormat spacing;
      spacing.setBottomMargin(4);  // in screen pixels, scaled by the layout: 3 points
      line.mergeBlockFormat(spacing);
    }
    // The first line is the sheet's title.
    QTextCursor title(doc->firstBlock());
    // Has to follow the body pass above, which would otherwise set the title back to the plain 11
    // point font.
    title.select(QTextCursor::BlockUnderCursor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(12);
    title.mergeCharFormat(bold);
  }
  // Giving the layout a page size makes it break the text into pages as high as the printable
  // area; pageCount() below depends on it.
  doc->setPageSize(area.size());
  const int pages = std::max(1, doc->pageCount());
  for (int n = 0; n < pages; ++n) {
    // painter.begin() has already opened the first sheet, so a new page is requested only from the
    // second one on.
    if (n > 0) p.newPage();
    painter.save();
    painter.translate(area.left(), area.top() - n * area.height());
    doc->drawContents(&painter, QRectF(0, n * area.height(), area.width(), area.height()));
    painter.restore();
  }
  return painter.end();
}

}  // namespace

// Takes effect at the next Stampa. Passing an empty path goes back to the executable's folder.
void SetConsentTemplateFolder(const std::filesystem::path& folder) { ConsentFolder() = folder; }

// Only works out the path, using the data folder when the system gives no documents folder. Stampa
// creates the directory, and only when the job really goes to a PDF.
std::filesystem::path ConsentPdfFolder() {
  std::filesystem::path documents = GetSpecialFolder(SpecialFolder::Documents);
  if (documents.empty()) documents = platform::DataFolder();
  return documents / "Brivolampex" / "Consensi privacy";
}

// Joins the fixed word, the trimmed name parts and the date with single spaces, and adds no
// extension. A blank part is left out, so surname "Ab/c" without a first name gives "Consenso
// Ab_c" followed by the date. The same person on the same day always gets the same name.
std::string ConsentPdfName(const std::string& cognome, const std::string& nome, const QDate& date) {
  std::string name = "Consenso";
  for (const std::string& part : {cognome, nome})
    if (!TrimText(part).empty()) name += " " + TrimText(part);
  // Replaces the characters Windows forbids in file names as well as control characters. The cast
  // to unsigned matters: where char is signed, the UTF-8 bytes of accented letters are negative
  // and would all count as below 0x20.
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
        static_cast<unsigned char>(c) < 0x20)
      c = '_';
  return name + " " + date.toString("yyyy-MM-dd").toStdString();
}

// Reads the RTF once from left to right, keeping a stack with one entry for each open brace.
// Formatting words produce nothing; only characters, line breaks, tabs and escapes reach the
// output. For example "{\b Ab\par c}" gives "Ab", a line break and "c", because the single space
// after a control word belongs to the word.
std::string RtfToPlainText(const std::string& rtf) {
  QString out;
  struct Group {
    bool skip;
    int uc;
  };
  // This bottom entry is never popped, so stack.back() stays valid even when the text has more
  // closing than opening braces. One fallback character is the default RTF prescribes.
  std::vector<Group> stack{{false, 1}};
  int skip_chars = 0;
  size_t i = 0;
  auto put = [&](QChar c) {
    if (skip_chars > 0) {
      --skip_chars;
      return;
    }
    if (!stack.back().skip) out += c;
  };
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      stack.push_back(stack.back());
      ++i;
      // Destinations that hold no text.
      static const char* kSkipped[] = {"\\fonttbl", "\\colortbl", "\\stylesheet", "\\info", "\\*", "\\pict",
                                       "\\header", "\\footer", "\\generator"};
      // The position stays on the backslash, so the word is still parsed below, now inside a
      // skipped group. The comparison is by prefix, so "\header" also covers "\headerl". Nested
      // groups copy the flag and nothing clears it, so the whole destination stays silent.
      for (const char* d : kSkipped)
        if (rtf.compare(i, std::strlen(d), d) == 0) stack.back().skip = true;
    } else if (c == '}') {
      if (stack.size() > 1) stack.pop_back();
      ++i;
    } else if (c == '\\') {
      ++i;
      if (i >= rtf.size()) break;
      const char n = rtf[i];
      if (n == '\\' || n == '{' || n == '}') {
        put(QChar(n));
        ++i;
      } else if (n == '\'') {
        // Two hex digits give one byte in the ANSI code page. When the text ends in the middle of
        // the escape, substr still starts within range (i + 1 is at most the size) and the loop
        // stops because i has moved past the end.
        const std::string hex = rtf.substr(i + 1, 2);
        i += 3;
        const char byte = static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
        const QString ch = Q(AnsiToUtf8(std::string(1, byte)));
        for (QChar q : ch) put(q);
      } else if (std::isalpha(static_cast<unsigned char>(n))) {
        // A control word is a run of letters, then an optional number with a possible minus sign,
        // then an optional space.
        std::string word;
        while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i]))) word += rtf[i++];
        std::string number;
        if (i < rtf.size() && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
          number += rtf[i++];
          while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) number += rtf[i++];
        }
        // Only one space is the delimiter; a second one is real text and must be kept.
        if (i < rtf.size() && rtf[i] == ' ') ++i;
        if (word == "par" || word == "line") {
          put('\n');
        } else if (word == "tab") {
          put('\t');
        } else if (word == "uc" && !number.empty()) {
          // An unreadable count keeps the current one.
          const auto n = ParseDecimalInteger(number);
          if (n && *n >= 0 && *n <= 255) stack.back().uc = static_cast<int>(*n);
        } else if (word == "u" && !number.empty()) {
          // A signed 16-bit code; one out of range is dropped and its fallback text shows.
          const auto n = ParseDecimalInteger(number);
          if (n && *n >= -32768 && *n <= 65535) {
            put(QChar(static_cast<char16_t>(*n < 0 ? *n + 65536 : *n)));
            skip_chars = stack.back().uc;
          }
        }
      } else {
        ++i;  // control symbols such as \~ or \-
      }
    } else if (c == '\r' || c == '\n') {
      // Line breaks in the RTF source carry no meaning; the text's own breaks come from \par and
      // \line.
      ++i;
    } else {
      put(QChar(static_cast<unsigned char>(c)));
      ++i;
    }
  }
  return S(out);
}

// ==== TForm_Clienti ==============================================================================

TForm_Clienti* Form_Clienti = nullptr;

// Creates the archive on first use and then keeps it: the window has no parent and does not ask to
// be deleted on close, so closing only hides it. Code that must not create the archive tests
// Form_Clienti instead.
TForm_Clienti& ClientiWindow() {
  if (Form_Clienti == nullptr) Form_Clienti = new TForm_Clienti();
  return *Form_Clienti;
}

// Builds the archive and connects its controls. Each row has both a check box and a selection, and
// they serve different commands: deleting works on the checked rows, while editing and printing
// work on the selected one.
TForm_Clienti::TForm_Clienti() {
  setObjectName("Form_Clienti");
  setWindowTitle("Archivio Clienti - Brivolampex");
  setWindowFlag(Qt::Window);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel("Ricerca : ", this));
  Edit_cerca = Edit(this, "Edit_cerca");
  top->addWidget(Edit_cerca, 1);
  BtCerca = Button(this, "BtCerca", "Cerca");
  top->addWidget(BtCerca);
  layout->addLayout(top);
  Lista = ReportList(this, "Lista", {"Cliente", "Città", "Telefono", "Cellulare", "Gruppo"});
  Lista->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Lista->setColumnWidth(1, 140);
  Lista->setColumnWidth(2, 120);
  Lista->setColumnWidth(3, 120);
  Lista->setColumnWidth(4, 150);
  // Without clickable sections the header does not emit sectionClicked, and ListaColumnClick would
  // never run.
  Lista->header()->setSectionsClickable(true);
  // Qt's own sorting stays off because ListaColumnClick sorts the rows and then repaints the
  // stripes, which depend on position.
  Lista->setSortingEnabled(false);
  Lista->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(Lista, 1);
  auto* buttons = new QHBoxLayout();
  BtNuovo = Button(this, "BtNuovo", "Nuovo Cliente");
  BtAggiorna = Button(this, "BtAggiorna", "Aggiorna");
  BtElimina = Button(this, "BtElimina", "Elimina Cliente");
  BtModifica = Button(this, "BtModifica", "Modifica Cliente");
  for (QPushButton* b : {BtNuovo, BtAggiorna, BtElimina, BtModifica}) buttons->addWidget(b);
  layout->addLayout(buttons);
  // Never shown: it is the work area in which Stampa fills in the placeholders before printing.
  Consenso = new QTextEdit(this);
  Consenso->setObjectName("Consenso");
  Consenso->hide();

  PopupLista = new QMenu(this);
  PopupLista->addAction("Stampa il documento sul consenso dei dati per fini commerciali", this,
                        [this] { Stampadocumentosulconsensodeidatiperfinicommerciali1Click(); });
  PopupLista->addAction("Modifica cliente", this, [this] { ListaDblClick(); });
  PopupLista->addAction("Seleziona tutti", this, [this] { selezionatutti1Click(); });
  PopupLista->addAction("Deseleziona tutti", this, [this] { Deselezionatutti1Click(); });
  // The signal gives a position relative to the list's viewport, hence the mapping from there and
  // not from the list itself.
  connect(Lista, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupLista->popup(Lista->viewport()->mapToGlobal(p)); });

  connect(BtCerca, &QPushButton::clicked, this, [this] { BtCercaClick(); });
  connect(BtAggiorna, &QPushButton::clicked, this, [this] { BtAggiornaClick(); });
  connect(BtNuovo, &QPushButton::clicked, this, [this] { BtNuovoClick(); });
  connect(BtElimina, &QPushButton::clicked, this, [this] { BtEliminaClick(); });
  connect(BtModifica, &QPushButton::clicked, this, [this] { ListaDblClick(); });
  connect(Lista, &QTreeWidget::itemDoubleClicked, this, [this] { ListaDblClick(); });
  connect(Lista->header(), &QHeaderView::sectionClicked, this, [this](int c) { ListaColumnClick(c); });
  Edit_cerca->installEventFilter(this);
  CenterDefault(this, 800, 500);
}

// Return and keypad Enter in the search box act as a click on the search button. Returning true
// ends the key's handling here.
bool TForm_Clienti::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit_cerca && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      BtCerca->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The stripes are stored on the rows and follow their position, so this has to run after every
// load, sort or removal, or two neighbours may end up with the same colour.
void TForm_Clienti::Recolour() {
  for (int i = 0; i < Lista->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = Lista->topLevelItem(i);
    const QBrush brush = (i % 2) == 1 ? QBrush(QColor(217, 236, 255)) : QBrush(Qt::white);
    for (int c = 0; c < 5; ++c) row->setBackground(c, brush);
  }
}

// Reads the rows before clearing the list, so a failed query does not empty it. A successful load
// deletes all row items, so a row pointer kept elsewhere, such as a card's ArchiveRow, must be
// looked up in the list before it is used.
void TForm_Clienti::CaricaClienti(const std::string& search) {
  if (!Database) return;
  std::vector<CustomerListRow> rows;
  try {
    rows = QueryCustomers(*Database, search);
  } catch (const DbError&) {
    return;  // the list stays as it was
  }
  // Holds back repainting while the rows are rebuilt; the early returns above come before this, so
  // updates are always switched on again.
  Lista->setUpdatesEnabled(false);
  Lista->clear();
  for (const CustomerListRow& r : rows) {
    // BtSalvataggioClick writes these five columns by number after an edit, so the two places must
    // keep the same order.
    auto* item = new QTreeWidgetItem(Lista, {Q(r.Caption()), Q(r.citta), Q(r.telefono), Q(r.cellulare), Q(r.gruppo)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // Editing, printing and deleting all take the customer's id from here, not from the visible
    // text.
    item->setData(0, Qt::UserRole, Q(r.id));
    for (int c = 1; c < 5; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  }
  Recolour();
  Lista->setUpdatesEnabled(true);
}

void TForm_Clienti::BtCercaClick() { CaricaClienti(S(Edit_cerca->text())); }

void TForm_Clienti::BtAggiornaClick() {
  Edit_cerca->clear();
  CaricaClienti("");
}

TForm_ClientiAdd* TForm_Clienti::FindCard(const std::string& id) const {
  for (const auto& card : OpenCustomerCards)
    if (card && card->CustomerId == id) return card;
  return nullptr;
}

// Keeps one card for each stored customer: if one is open it is brought to the front with its
// unsaved typing intact. Otherwise the record is read fresh from the database. The row may be
// null, as it is when the call comes from the result window.
void TForm_Clienti::ModificaCliente(const std::string& id, QTreeWidgetItem* row) {
  if (TForm_ClientiAdd* open = FindCard(id)) {
    open->show();
    open->raise();
    open->activateWindow();
    return;
  }
  if (!Database) return;
  ResultTable t;
  try {
    t = Database->Query("SELECT * FROM table_clienti WHERE id = ?", {id});
  } catch (const DbError&) {
    return;
  }
  if (t.RowCount() == 0) return;
  // The card is created only once the record has been found, so the failure paths above have
  // nothing to clean up.
  auto* card = new TForm_ClientiAdd();
  card->CustomerId = id;
  card->ArchiveRow = row;
  auto f = [&](const char* c) { return Q(t.Field(0, c)); };
  card->Edit_Cognome->setText(f("cognome"));
  card->Edit_Nome->setText(f("nome"));
  card->Edit_Indirizzo->setText(f("indirizzo"));
  card->Edit_Cap->setText(f("cap"));
  card->Edit_Citta->setText(f("citta"));
  card->Edit_Provincia->setText(f("provincia"));
  card->Edit_Nazione->setText(f("nazione"));
  card->Edit_Telefono->setText(f("telefono"));
  card->Edit_Cellulare->setText(f("cellulare"));
  card->Edit_Email->setText(f("email"));
  card->Edit_Banca->setText(f("banca"));
  card->Edit_Iban->setText(f("iban"));
  card->Edit_Swift->setText(f("swift"));
  card->Edit_note->setPlainText(f("note"));
  // Puts the customer's group in the box even when it is no longer in the group table.
  GruppiWindow().CaricaListaSuCombobox(card->Edit_Gruppo, t.Field(0, "gruppo"));
  // Any stored value other than "0" or empty counts as consent, so both "1" and "-1" tick the box.
  card->Check_Telefonate->setChecked(t.Field(0, "checktelefonate") != "0" && !t.Field(0, "checktelefonate").empty());
  card->Check_Sms->setChecked(t.Field(0, "checksms") != "0" && !t.Field(0, "checksms").empty());
  card->Check_Email->setChecked(t.Field(0, "checkemail") != "0" && !t.Field(0, "checkemail").empty());
  card->AggiuntoLabel->setText(Q("Cliente aggiunto il " + DbTextToDisplayDateTime(t.Field(0, "creazione")) + "  "));
  card->AggiuntoLabel->show();
  // BtSalvataggioClick refuses to save without this tick; for a customer already stored it is set
  // and locked, so editing does not ask for it again.
  card->CheckPrivacy->setChecked(true);
  card->CheckPrivacy->setEnabled(false);
  card->show();
  OpenCustomerCards.emplace_back(card);
  card->Edit_Cognome->setFocus();
  card->CaricaQuery(id);
}

void TForm_Clienti::BtNuovoClick() {
  auto* card = new TForm_ClientiAdd();
  card->CustomerId = "??";
  card->TempCustomerId = std::to_string(RandomInRange(90000000, 99999999));
  GruppiWindow().CaricaListaSuCombobox(card->Edit_Gruppo, "");
  card->show();
  card->Edit_Cognome->setFocus();
  OpenCustomerCards.emplace_back(card);
}

void TForm_Clienti::ListaDblClick() {
  QTreeWidgetItem* row = SelectedRow(Lista);
  if (row == nullptr) return;
  ModificaCliente(S(row->data(0, Qt::UserRole).toString()), row);
}

// Deletes the customers whose boxes are checked, whatever is selected. Rows leave the list only
// after the database has accepted the deletion, so on an error the list still shows them.
void TForm_Clienti::BtEliminaClick() {
  if (platform::Message("Conferma", "Eliminare i clienti selezionati?", platform::Icon::Warning,
                        platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  // Taken after the question has been answered, so the lock is not held while the dialog waits. If
  // another writer has it, the command ends without any change.
  if (!TryDatabaseLockOnce()) return;
  std::vector<std::string> ids;
  std::vector<QTreeWidgetItem*> rows;
  for (int i = Lista->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* row = Lista->topLevelItem(i);
    if (row->checkState(0) != Qt::Checked) continue;
    ids.push_back(S(row->data(0, Qt::UserRole).toString()));
    rows.push_back(row);
  }
  bool ok = true;
  try {
    if (Database && !ids.empty()) DeleteCustomers(*Database, ids);
  } catch (const std::exception& e) {
    ok = false;
    AddLog(std::string("Eliminazione clienti non riuscita: ") + e.what());
  }
  // Reached after a failure too, because the exception was caught above. It comes before the error
  // message so that others are not locked out until the user closes it.
  DatabaseLock.Leave();
  if (!ok) {
    platform::Message("Errore", "Si è verificato un errore durante l'eliminazione dei clienti!", platform::Icon::Error);
    return;
  }
  // Deleting an item also takes it out of the tree. The pointers were collected beforehand, so no
  // index can shift during the removal.
  for (QTreeWidgetItem* row : rows) delete row;
  Recolour();
}

void TForm_Clienti::selezionatutti1Click() {
  for (int i = 0; i < Lista->topLevelItemCount(); ++i) Lista->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TForm_Clienti::Deselezionatutti1Click() {
  for (int i = 0; i < Lista->topLevelItemCount(); ++i) Lista->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

// A second click on the same column reverses the order; another column starts ascending. The
// comparison is on upper-cased text and not on numbers, so "10" comes before "9".
void TForm_Clienti::ListaColumnClick(int column) {
  if (column == SortColumn) {
    SortDirection = -SortDirection;
  } else {
    SortColumn = column;
    SortDirection = 1;
  }
  // Rows are taken out and put back instead of being rebuilt, so their ids, check marks and the
  // pointers held by open cards survive the sort.
  QList<QTreeWidgetItem*> items;
  while (Lista->topLevelItemCount() > 0) items.append(Lista->takeTopLevelItem(0));
  const int col = SortColumn;
  const int dir = SortDirection;
  std::stable_sort(items.begin(), items.end(), [col, dir](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const QString x = a->text(col).toUpper();
    const QString y = b->text(col).toUpper();
    // The descending case swaps the operands instead of negating the result. The sort needs a
    // strict order, and a negated "less than" would answer true for equal texts.
    return dir > 0 ? x < y : y < x;
  });
  Lista->addTopLevelItems(items);
  Recolour();
}

// Reads the customer again from the database, because the three consent flags are not among the
// list's columns. The firm and place printed on the sheet come from the settings.
void TForm_Clienti::Stampadocumentosulconsensodeidatiperfinicommerciali1Click() {
  QTreeWidgetItem* row = SelectedRow(Lista);
  if (row == nullptr || !Database) return;
  ResultTable t;
  try {
    t = Database->Query("SELECT * FROM table_clienti WHERE id = ?", {S(row->data(0, Qt::UserRole).toString())});
  } catch (const DbError&) {
    return;
  }
  if (t.RowCount() == 0) return;
  auto flag = [&](const char* c) { return t.Field(0, c) != "0" && !t.Field(0, c).empty(); };
  Stampa(t.Field(0, "cognome"), t.Field(0, "nome"), SettingText(SettingKey::Subito_Nome),
         GetItemName(SettingText(SettingKey::Subito_Provincia)), flag("checktelefonate"), flag("checksms"), flag("checkemail"));
}

// Replaces every occurrence, matching case. An empty placeholder is refused at the start.
void TForm_Clienti::RichEditReplaceAll(QTextEdit* box, const QString& placeholder, const QString& value) {
  if (placeholder.isEmpty()) return;
  QTextDocument* doc = box->document();
  QTextCursor from(doc);
  for (;;) {
    QTextCursor found = doc->find(placeholder, from, QTextDocument::FindCaseSensitively);
    if (found.isNull()) break;
    found.insertText(value);
    // The search goes on behind the inserted text, so a value that itself contains the placeholder
    // is not found again and cannot keep the loop running.
    from = found;
  }
}

// Loads the template, fills it in, asks for a printer and prints. It returns false when the
// template is missing or empty, the dialog is cancelled, the PDF folder cannot be made or printing
// fails. The names are passed in, so a card can print what has been typed but not saved.
bool TForm_Clienti::Stampa(const std::string& cognome, const std::string& nome, const std::string& impresa,
                           const std::string& luogo, bool telefonate, bool sms, bool email) {
  const std::filesystem::path folder = ConsentFolder().empty() ? platform::ExecutableFolder() : ConsentFolder();
  QFile file(QString::fromStdString((folder / "Consenso.rtf").string()));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const std::string raw = file.readAll().toStdString();
  if (raw.empty()) return false;
  // The consent marks are applied to the RTF source, so this has to happen before the conversion
  // throws the markup away.
  const std::string text = RtfToPlainText(ApplyConsentMarks(raw, telefonate, sms, email));
  // Plain text drops the template's formatting; PrintConsentSheet gives the sheet its own font,
  // title and spacing.
  Consenso->setPlainText(Q(text));
  RichEditReplaceAll(Consenso, "<COGNOME>", Q(cognome));
  RichEditReplaceAll(Consenso, "<NOME>", Q(nome));
  RichEditReplaceAll(Consenso, "<IMPRESA>", Q(impresa));
  RichEditReplaceAll(Consenso, "<LUOGO>", Q(luogo));
  RichEditReplaceAll(Consenso, "<DATA>", CoreNow().date().toString("dd/MM/yyyy"));

  std::string printer;
  int copies = 1;
  if (!platform::PrintDialog(printer, copies)) return false;
  // Without a printer each customer's consent is a file of its own, in the documents folder.
  const std::filesystem::path pdf_folder = ConsentPdfFolder();
  platform::PrintJob job("Stampa consenso", printer, ConsentPdfName(cognome, nome, CoreNow().date()), pdf_folder);
  if (job.ToPdf()) {
    // The error code keeps create_directories from throwing. Its value is not examined, because
    // the question that counts is whether the folder exists afterwards, and that is checked next.
    std::error_code error;
    std::filesystem::create_directories(pdf_folder, error);
    if (!std::filesystem::is_directory(pdf_folder)) {
      platform::Message("Errore", "Impossibile creare la cartella dei consensi:\r\n" + pdf_folder.string(),
                        platform::Icon::Error);
      return false;
    }
  }
  try {
    if (PrintConsentSheet(*Consenso->document(), job.Printer())) return job.Finish();
  } catch (const std::exception& e) {
    AddLog(std::string("Stampa consenso: ") + e.what());
  }
  // Reached when the sheet could not be printed or an exception was caught, so that the job learns
  // there is no finished output.
  job.NotWritten();
  return false;
}

// ==== TForm_ClientiAdd ===========================================================================

TForm_ClientiAdd::TForm_ClientiAdd() {
  // Closing the card deletes it. The destructor then removes it from OpenCustomerCards, and
  // request editors still open find their OwnerCard null.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("Form_ClientiAdd");
  setWindowTitle("Gestione Cliente - Brivolampex");
  setWindowFlag(Qt::Window);
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  left->addWidget(new QLabel("Gestisci cliente", this));
  auto* form = new QFormLayout();
  // Creates a named line edit, adds it to the form with its label and returns it for the matching
  // member; the order of the calls below is the order on screen.
  auto add = [&](const char* name, const char* label) {
    QLineEdit* e = Edit(this, name);
    form->addRow(QString::fromUtf8(label), e);
    return e;
  };
  Edit_Cognome = add("Edit_Cognome", "Cognome : ");
  Edit_Nome = add("Edit_Nome", "Nome : ");
  Edit_Indirizzo = add("Edit_Indirizzo", "Indirizzo : ");
  Edit_Cap = add("Edit_Cap", "Cap : ");
  Edit_Citta = add("Edit_Citta", "Città : ");
  Edit_Provincia = add("Edit_Provincia", "Provincia : ");
  Edit_Nazione = add("Edit_Nazione", "Nazione : ");
  Edit_Nazione->setText("Italia");
  Edit_Telefono = add("Edit_Telefono", "Telefono : ");
  Edit_Cellulare = add("Edit_Cellulare", "Cellulare : ");
  Edit_Email = add("Edit_Email", "Email : ");
  auto* group_row = new QHBoxLayout();
  Edit_Gruppo = new QComboBox(this);
  Edit_Gruppo->setObjectName("Edit_Gruppo");
  // Editable, so that a customer can keep or be given a group that is not in the group table.
  Edit_Gruppo->setEditable(true);
  BtGestisci = Button(this, "BtGestisci", "Gestisci");
  BtRefresh = Button(this, "BtRefresh", "Aggiorna");
  group_row->addWidget(Edit_Gruppo, 1);
  group_row->addWidget(BtGestisci);
  group_row->addWidget(BtRefresh);
  form->addRow("Gruppo : ", group_row);
  form->addRow(new QLabel("Informazioni commerciali", this));
  Edit_Banca = add("Edit_Banca", "Banca : ");
  Edit_Iban = add("Edit_Iban", "IBAN : ");
  Edit_Swift = add("Edit_Swift", "SWIFT : ");
  Edit_note = new QPlainTextEdit(this);
  Edit_note->setObjectName("Edit_note");
  form->addRow("Note : ", Edit_note);
  left->addLayout(form);
  auto check = [&](const char* name, const char* caption, bool on) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), this);
    c->setObjectName(name);
    c->setChecked(on);
    left->addWidget(c);
    return c;
  };
  Check_Telefonate = check("Check_Telefonate", "Acconsento telefonate", true);
  Check_Sms = check("Check_Sms", "Acconsento telefonate/Messaggi", true);
  Check_Email = check("Check_Email", "Acconsento email", true);
  // The only box that starts unticked: for a new customer it has to be ticked by hand before
  // saving is allowed.
  CheckPrivacy = check("CheckPrivacy", "Acconsento al trattamento dei dati  nel rispetto della privacy", false);
  AggiuntoLabel = new QLabel(this);
  AggiuntoLabel->setObjectName("AggiuntoLabel");
  AggiuntoLabel->hide();
  left->addWidget(AggiuntoLabel);
  auto* bottom = new QHBoxLayout();
  StampaLabel = Button(this, "StampaLabel", "Stampa ");
  BtSalvataggio = Button(this, "BtSalvataggio", "Salva Cliente");
  bottom->addWidget(StampaLabel);
  bottom->addStretch(1);
  bottom->addWidget(BtSalvataggio);
  left->addLayout(bottom);
  layout->addLayout(left, 1);

  auto* right = new QVBoxLayout();
  AddMatch = Button(this, "AddMatch", "Nuova richiesta");
  right->addWidget(AddMatch);
  right->addWidget(new QLabel("(Fai doppio click per modificare la richiesta)", this));
  Lista = new QTreeWidget(this);
  Lista->setObjectName("Lista");
  Lista->setHeaderHidden(true);
  Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  right->addWidget(Lista, 1);
  BtElimina = Button(this, "BtElimina", "Elimina richiesta");
  BtQuery = Button(this, "BtQuery", "Cerca con questi requisiti");
  right->addWidget(BtElimina);
  right->addWidget(BtQuery);
  layout->addLayout(right, 1);

  connect(BtSalvataggio, &QPushButton::clicked, this, [this] { BtSalvataggioClick(); });
  connect(AddMatch, &QPushButton::clicked, this, [this] { AddMatchClick(); });
  connect(Lista, &QTreeWidget::itemDoubleClicked, this, [this] { ListaDblClick(); });
  connect(BtElimina, &QPushButton::clicked, this, [this] { BtEliminaClick(); });
  connect(BtQuery, &QPushButton::clicked, this, [this] { BtQueryClick(); });
  connect(StampaLabel, &QPushButton::clicked, this, [this] { StampaLabelClick(); });
  connect(BtGestisci, &QPushButton::clicked, this, [this] { BtGestisciClick(); });
  connect(BtRefresh, &QPushButton::clicked, this, [this] { BtRefreshClick(); });
  // Capitals are adjusted when the user leaves the field and not at every key, so the text does
  // not change while it is being typed.
  for (QLineEdit* e : {Edit_Cognome, Edit_Nome, Edit_Citta})
    connect(e, &QLineEdit::editingFinished, this,
            [e] { e->setText(Q(CapitalizeWordsIfLowercase(S(e->text())))); });
  // textEdited reports only the user's typing, so the setText inside the handler does not trigger
  // it again.
  connect(Edit_Provincia, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t != t.toUpper()) Edit_Provincia->setText(t.toUpper());
  });
  // The fields are of two widget classes, so the list needs QWidget* spelled out. The notes box is
  // left out on purpose of the filter's rule: Enter there must start a new line.
  for (QWidget* w : std::initializer_list<QWidget*>{Edit_Cognome, Edit_Nome, Edit_Indirizzo, Edit_Cap, Edit_Citta,
                                                     Edit_Provincia, Edit_Nazione, Edit_Telefono, Edit_Cellulare,
                                                     Edit_Email, Edit_Gruppo, Edit_Banca, Edit_Iban, Edit_Swift})
    w->installEventFilter(this);
  resize(820, 620);
}

// Removes this card and any entries already null. Qt clears guarded pointers in the base class
// destructors, which run after this body, so the card's own entry is still set and has to be
// compared with this. Form_Clienti is tested directly so that no archive window is created here.
TForm_ClientiAdd::~TForm_ClientiAdd() {
  if (Form_Clienti != nullptr) {
    auto& cards = Form_Clienti->OpenCustomerCards;
    cards.erase(std::remove_if(cards.begin(), cards.end(),
                               [this](const QPointer<TForm_ClientiAdd>& c) { return c.isNull() || c == this; }),
                cards.end());
  }
}

// Makes Enter move to the next field, as Tab does. From the SWIFT field it goes straight to the
// notes.
bool TForm_ClientiAdd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (watched == Edit_Swift) Edit_note->setFocus();
      else focusNextChild();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Builds a two-level tree: the category line carries the request's id and its child lines only
// show the details. The handlers for double click and deletion rely on the id being on the top
// line. After a failed read the tree is left empty.
void TForm_ClientiAdd::CaricaQuery(const std::string& id) {
  Lista->clear();
  if (!Database) return;
  try {
    for (const RequestTreeEntry& e : QueryRequestTree(*Database, id)) {
      auto* root = new QTreeWidgetItem(Lista, {Q(e.categoria)});
      root->setData(0, Qt::UserRole, Q(e.id));
      for (const std::string& line : e.lines) new QTreeWidgetItem(root, {Q(line)});
    }
  } catch (const DbError&) {
  }
  Lista->expandAll();
}

// Checks the privacy box, warns about a phone number already on file, then updates or inserts.
// Except after success, each way out leaves the card open with its text.
void TForm_ClientiAdd::BtSalvataggioClick() {
  if (!CheckPrivacy->isChecked()) {
    platform::Message("Attenzione",
                      "E' obbligatorio selezionare la casella del trattamento dei dati per poter aggiungere il cliente!",
                      platform::Icon::Warning);
    return;
  }
  // The mobile number is normalised before the search for duplicates, so the normalised form is
  // both compared and stored, and it is written back for the user to see.
  Edit_Cellulare->setText(Q(NormaliseMobile(S(Edit_Cellulare->text()))));
  if (!Database) return;
  // A busy database keeps the card open with what was typed.
  if (!TryDatabaseLockOnce()) return;
  CustomerFields f;
  f.cognome = S(Edit_Cognome->text());
  f.nome = S(Edit_Nome->text());
  f.indirizzo = S(Edit_Indirizzo->text());
  f.cap = S(Edit_Cap->text());
  f.citta = S(Edit_Citta->text());
  f.provincia = S(Edit_Provincia->text());
  f.nazione = S(Edit_Nazione->text());
  f.telefono = S(Edit_Telefono->text());
  f.cellulare = S(Edit_Cellulare->text());
  f.email = S(Edit_Email->text());
  f.banca = S(Edit_Banca->text());
  f.iban = S(Edit_Iban->text());
  f.swift = S(Edit_Swift->text());
  f.note = S(Edit_note->toPlainText());
  f.gruppo = S(Edit_Gruppo->currentText());
  f.checktelefonate = Check_Telefonate->isChecked();
  f.checksms = Check_Sms->isChecked();
  f.checkemail = Check_Email->isChecked();
  // Stays empty when the lookup fails, so an error in this check does not prevent saving.
  std::string names;
  try {
    names = CustomersWithPhones(*Database, f.telefono, f.cellulare);
  } catch (const DbError&) {
  }
  if (!names.empty() &&
      platform::Message("Conferma chiusura",
                        "ATTENZIONE : Sembra che il cellulare o il numero fisso appartengano ad un cliente già "
                        "registrato : \r\n\r\n" +
                            names + "\r\n\r\nSalvare ugualmente?",
                        platform::Icon::Warning, platform::Buttons::YesNo) != platform::Answer::Yes) {
    // This early return is inside the locked part and has to release the lock itself.
    DatabaseLock.Leave();
    return;
  }
  const bool existing = CustomerId != "??";
  bool ok = true, gone = false;
  try {
    if (existing) {
      gone = !UpdateCustomer(*Database, CustomerId, f);
    } else {
      CustomerId = InsertCustomer(*Database, f, TempCustomerId, DateTimeToDbText(CoreNow()));
      TempCustomerId.clear();
    }
  } catch (const std::exception& e) {
    ok = false;
    AddLog(std::string("Salvataggio cliente non riuscito: ") + e.what());
  }
  DatabaseLock.Leave();
  if (!ok) {
    platform::Message("Errore", "Si è verificato un errore durante il salvataggio del cliente!", platform::Icon::Error);
    return;
  }
  if (gone) {
    // The card stays open with what was typed.
    platform::Message("Attenzione", "Questo cliente non esiste più: è stato eliminato nel frattempo. Nulla è stato salvato.",
                      platform::Icon::Warning);
    return;
  }
  // The list may have been reloaded since the card was opened, so the row is used only if it is
  // still found in it. Customers opened from the result window have no row at all.
  if (existing && ArchiveRow != nullptr && Form_Clienti != nullptr &&
      Form_Clienti->Lista->indexOfTopLevelItem(ArchiveRow) >= 0) {
    ArchiveRow->setText(0, Q(f.cognome + " " + f.nome));
    ArchiveRow->setText(1, Q(f.citta));
    ArchiveRow->setText(2, Q(f.telefono));
    ArchiveRow->setText(3, Q(f.cellulare));
    ArchiveRow->setText(4, Q(f.gruppo));
  }
  platform::Message("Conferma", existing ? "Cliente aggiornato con successo!" : "Cliente aggiunto con successo!",
                    platform::Icon::Information);
  // A new customer has no row to update, so the list is loaded again with the current search text;
  // the customer shows up only if it matches that search.
  if (!existing && Form_Clienti != nullptr) Form_Clienti->CaricaClienti(S(Form_Clienti->Edit_cerca->text()));
  // Must come before close(), because closeEvent reads it to accept without a question.
  saved_ = true;
  close();
}

void TForm_ClientiAdd::closeEvent(QCloseEvent* event) {
  // Only a new, unsaved card with a surname or first name typed in asks for confirmation; in all
  // other cases the card closes at once.
  if (saved_ || CustomerId != "??" || (Edit_Cognome->text().isEmpty() && Edit_Nome->text().isEmpty())) {
    Lista->clear();
    event->accept();
    return;
  }
  if (platform::Message("Conferma chiusura", "ATTENZIONE : Sicuro di voler chiudere senza aver salvato il cliente?",
                        platform::Icon::Warning, platform::Buttons::YesNo) != platform::Answer::Yes) {
    event->ignore();
    return;
  }
  try {
    if (Database) {
      // The guard's scope ends before the handler below runs, so the lock is already free when the
      // error message appears.
      DatabaseLockGuard lock;
      // Requests added to the card are in the table already, under the temporary id. With the
      // customer never stored, that id would belong to nobody.
      Database->Execute("DELETE FROM table_query WHERE iduser = ?", {TempCustomerId});
    }
  } catch (const DbError& e) {
    // The requests stay with the card that shows them.
    AddLog(std::string("Richieste del cliente non salvato non eliminate: ") + e.what());
    platform::Message("Errore",
                      "Impossibile eliminare le richieste registrate per questo cliente: la scheda resta aperta.",
                      platform::Icon::Error);
    event->ignore();
    return;
  }
  Lista->clear();
  event->accept();
}

void TForm_ClientiAdd::AddMatchClick() {
  auto* editor = new TForm_Query();
  editor->CustomerId = CustomerId == "??" ? TempCustomerId : CustomerId;
  editor->RequestId = "??";
  editor->OwnerCard = this;
  editor->show();
}

// A category line is merely expanded. A detail line opens the request it belongs to, whose id sits
// on the parent.
void TForm_ClientiAdd::ListaDblClick() {
  QTreeWidgetItem* item = Lista->currentItem();
  if (item == nullptr) return;
  if (item->parent() == nullptr) {
    item->setExpanded(true);
    return;
  }
  QTreeWidgetItem* root = item->parent();
  auto* editor = new TForm_Query();
  editor->OwnerCard = this;
  editor->RequestNode = root;
  if (!editor->CaricaRichiesta(S(root->data(0, Qt::UserRole).toString()))) {
    // The editor was never shown, so its delete-on-close does not apply and it has to be freed
    // here.
    delete editor;
    return;
  }
  editor->show();
}

// Works only on a category line, which stands for the whole request; a detail line has no id and
// is ignored.
void TForm_ClientiAdd::BtEliminaClick() {
  QTreeWidgetItem* item = Lista->currentItem();
  if (item == nullptr || item->parent() != nullptr) return;
  if (platform::Message("Conferma", "Eliminare questa richiesta del cliente?", platform::Icon::Question,
                        platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  // Under the lock: another writer's transaction must not take the delete along.
  if (!Database || !TryDatabaseLockOnce()) return;
  bool ok = true;
  try {
    Database->Execute("DELETE FROM table_query WHERE id = ?", {S(item->data(0, Qt::UserRole).toString())});
  } catch (const std::exception& e) {
    ok = false;
    AddLog(std::string("Eliminazione richiesta non riuscita: ") + e.what());
  }
  DatabaseLock.Leave();
  if (!ok) {
    platform::Message("Errore", "Si è verificato un errore durante l'eliminazione della richiesta!",
                      platform::Icon::Error);
    return;
  }
  // Removes the category line together with its detail lines, once the database has accepted the
  // deletion.
  delete item;
}

// Fills a result window while holding the lock and shows it only if at least one ad was listed;
// otherwise the window is freed again. The "no result" message waits until the lock has been
// released.
void TForm_ClientiAdd::BtQueryClick() {
  if (!Database || !TryDatabaseLockOnce()) return;
  auto* window = new TForm_QueryResult();
  window->Titolo->setText(Q("Ricerca tra gli annunci per conto di " + S(Edit_Cognome->text()) + " " +
                            S(Edit_Nome->text()) + " "));
  const bool found = window->MostraAnnunci(MatchingFromUser(*Database, CustomerId));
  if (found) window->show();
  else delete window;
  DatabaseLock.Leave();
  if (!found)
    platform::Message("Nessun risultato", "Nessun annuncio soddisfa i requisiti del cliente.", platform::Icon::Warning);
}

// Prints from the fields as they stand, including changes not saved yet. The call goes through
// ClientiWindow(), which creates the archive if needed, because the hidden text box used for
// printing lives there.
void TForm_ClientiAdd::StampaLabelClick() {
  if (Edit_Cognome->text().isEmpty() || Edit_Nome->text().isEmpty()) {
    platform::Message("Attenzione", "I campi nome e cognome sono obbligatori!", platform::Icon::Warning);
    return;
  }
  ClientiWindow().Stampa(S(Edit_Cognome->text()), S(Edit_Nome->text()), SettingText(SettingKey::Subito_Nome),
                         GetItemName(SettingText(SettingKey::Subito_Provincia)), Check_Telefonate->isChecked(),
                         Check_Sms->isChecked(), Check_Email->isChecked());
}

void TForm_ClientiAdd::BtGestisciClick() { GruppiWindow().Inizializza(); }

// The current text is read before the box is refilled and then put back, so refreshing does not
// lose the chosen group.
void TForm_ClientiAdd::BtRefreshClick() { GruppiWindow().CaricaListaSuCombobox(Edit_Gruppo, S(Edit_Gruppo->currentText())); }

// ==== TForm_Gruppi ===============================================================================

TForm_Gruppi& GruppiWindow() {
  // The guarded pointer turns null if the window is ever destroyed, and the next call then builds
  // a new one.
  static QPointer<TForm_Gruppi> window;
  if (window.isNull()) window = new TForm_Gruppi();
  return *window;
}

TForm_Gruppi::TForm_Gruppi() {
  setObjectName("Form_Gruppi");
  setWindowTitle("Gestione gruppi clienti");
  setWindowFlag(Qt::Window);
  auto* layout = new QVBoxLayout(this);
  Lista = ReportList(this, "Lista", {"Gruppo"});
  layout->addWidget(Lista, 1);
  auto* buttons = new QHBoxLayout();
  BtAggiungi = Button(this, "BtAggiungi", "Aggiungi");
  BtRinomina = Button(this, "BtRinomina", "Rinomina");
  BtElimina = Button(this, "BtElimina", "Elimina");
  for (QPushButton* b : {BtAggiungi, BtRinomina, BtElimina}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(BtAggiungi, &QPushButton::clicked, this, [this] { BtAggiungiClick(); });
  connect(BtRinomina, &QPushButton::clicked, this, [this] { BtRinominaClick(); });
  connect(BtElimina, &QPushButton::clicked, this, [this] { BtEliminaClick(); });
  resize(360, 400);
}

void TForm_Gruppi::Inizializza() {
  CaricaLista();
  show();
  raise();
}

// Clears the list only after the query has succeeded, so an error leaves the old groups on view.
void TForm_Gruppi::CaricaLista() {
  if (!Database) return;
  std::vector<std::pair<std::string, std::string>> groups;
  try {
    groups = QueryGroups(*Database);
  } catch (const DbError&) {
    return;
  }
  Lista->clear();
  for (const auto& [id, nome] : groups) {
    auto* row = new QTreeWidgetItem(Lista, {Q(nome)});
    row->setData(0, Qt::UserRole, Q(id));
  }
}

// Fills a box with the group names and then restores the given text. A name not in the table is
// kept as typed text; an empty one selects the first group. If the query fails, the box is left
// untouched.
void TForm_Gruppi::CaricaListaSuCombobox(QComboBox* box, const std::string& text) {
  if (!Database) return;
  std::vector<std::pair<std::string, std::string>> groups;
  try {
    groups = QueryGroups(*Database);
  } catch (const DbError&) {
    return;
  }
  box->clear();
  for (const auto& g : groups) box->addItem(Q(g.second));
  if (text.empty()) {
    if (box->count() > 0) box->setCurrentIndex(0);
  } else {
    const int i = box->findText(Q(text));
    if (i >= 0) box->setCurrentIndex(i);
    else box->setEditText(Q(text));
  }
}

namespace {

// Adds or renames (id not empty) a group under the lock, refusing a name already there.
void WriteGroup(TForm_Gruppi& window, const std::string& id, const std::string& name) {
  // Gives up quietly when another writer holds the lock; nothing is changed and no message
  // appears.
  if (!Database || !TryDatabaseLockOnce()) return;
  bool exists = false, ok = true, gone = false;
  try {
    // The check and the write share one hold of the lock, so no other code that takes the lock can
    // add the same name between them.
    exists = GroupExists(*Database, name);
    if (!exists) {
      if (id.empty()) {
        // NULL in the first column leaves the choice of the id to the database.
        Database->Execute("INSERT INTO table_clienti_gruppi VALUES (NULL,?)", {name});
      } else {
        Database->Execute("UPDATE table_clienti_gruppi SET nome = ? WHERE id = ?", {name, id});
        // An update that touches no row raises no error, so a group deleted in the meantime shows
        // only in this count. It has to be read before another statement runs.
        gone = Database->RowsChanged() == 0;
      }
    }
  } catch (const std::exception& e) {
    ok = false;
    AddLog(std::string("Salvataggio gruppo non riuscito: ") + e.what());
  }
  // Runs after an error or a vanished group as well, so that the list shows what the table really
  // holds.
  if (!exists) window.CaricaLista();
  DatabaseLock.Leave();
  if (!ok)
    platform::Message("Errore", "Si è verificato un errore durante il salvataggio del gruppo!", platform::Icon::Error);
  else if (gone)
    platform::Message("Attenzione", "Questo gruppo non esiste più: è stato eliminato nel frattempo. Nulla è stato salvato.",
                      platform::Icon::Warning);
  else if (exists)
    platform::Message("Attenzione", "Esiste già un gruppo con lo stesso nome!", platform::Icon::Warning);
}

}  // namespace

void TForm_Gruppi::BtAggiungiClick() {
  std::string name;
  if (!platform::InputBox("Aggiungi gruppo", "Aggiungi un nome per il nuovo gruppo\r\n(Lascia il campo vuoto per annullare)",
                          name) ||
      name.empty())
    return;
  WriteGroup(*this, "", name);
}

void TForm_Gruppi::BtRinominaClick() {
  QTreeWidgetItem* row = SelectedRow(Lista);
  if (row == nullptr) return;
  std::string name;
  if (!platform::InputBox("Modifica gruppo",
                          "Aggiungi un nuovo nome per il gruppo\r\n(Lascia il campo vuoto per annullare)", name) ||
      name.empty())
    return;
  WriteGroup(*this, S(row->data(0, Qt::UserRole).toString()), name);
}

// Deletes only the entry in the group table. Cards hold the group as text, and
// CaricaListaSuCombobox still shows a name that is no longer listed.
void TForm_Gruppi::BtEliminaClick() {
  QTreeWidgetItem* row = SelectedRow(Lista);
  if (row == nullptr) return;
  if (platform::Message("Conferma", "Sicuro di voler eliminare il gruppo " + S(row->text(0)) + "?",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  if (!Database || !TryDatabaseLockOnce()) return;
  bool ok = true;
  try {
    Database->Execute("DELETE FROM table_clienti_gruppi WHERE id = ?", {S(row->data(0, Qt::UserRole).toString())});
  } catch (const std::exception& e) {
    ok = false;
    AddLog(std::string("Eliminazione gruppo non riuscita: ") + e.what());
  }
  CaricaLista();
  DatabaseLock.Leave();
  if (!ok)
    platform::Message("Errore", "Si è verificato un errore durante l'eliminazione del gruppo!", platform::Icon::Error);
}

// ==== TForm_Query ================================================================================

namespace {

// Decides how a criterion's box behaves. List offers fixed entries; Number is typed and checked as
// an integer on saving; RentSale offers two words stored as "0" and "-1"; Model stays disabled
// until the models of the chosen brand arrive.
enum class Kind { List, Number, RentSale, Model };
// The list function is set only for Kind::List and is null otherwise, so it may be called only
// after the kind has been checked.
struct Criterion {
  const char* label;
  Kind kind;
  const EntryList* (*list)();
};
// A criterion's position is its meaning: entry i uses SubLabel[i] and Sub[i] and is stored in
// column sub(i + 1). Reordering the criteria would change what requests already stored say.
struct CategoryLayout {
  std::vector<const char*> categories;
  std::vector<Criterion> criteria;
};

// Turns a function returning a reference into one returning a pointer, the type Criterion needs.
// The entries are fetched when a box is filled, not when the table of layouts is built.
template <const EntryList& (*F)()>
const EntryList* L() {
  return &F();
}

// Rules for changing this table: no category may have more than six criteria, as there are six
// boxes. Category names must equal the texts in the Categoria box. Brand comes first and model
// second, because MarcaChange reads Sub[0] and fills Sub[1]. "Richiesta : " has to be first, since
// only Sub[0] is translated to "0" or "-1". Labels end in " : ", which the error message for
// numbers cuts off.
const std::vector<CategoryLayout>& Layouts() {
  static const std::vector<CategoryLayout> layouts = {
      {{"2 - Auto"},
       {{"Marca : ", Kind::List, L<CarBrandEntries>},
        {"Modello : ", Kind::Model, nullptr},
        {"Prezzo max : ", Kind::Number, nullptr},
        {"Combustibile : ", Kind::List, L<CarFuelEntries>},
        {"Cambio : ", Kind::List, L<CarGearboxEntries>},
        {"Chilometraggio : ", Kind::Number, nullptr}}},
      {{"3 - Moto e Scooter"},
       {{"Marca : ", Kind::List, L<BikeBrandEntries>},
        {"Modello : ", Kind::Model, nullptr},
        {"Prezzo max : ", Kind::Number, nullptr},
        {"Tipologia : ", Kind::List, L<BikeTypeEntries>},
        {"Anno : ", Kind::Number, nullptr},
        {"Chilometraggio : ", Kind::Number, nullptr}}},
      {{"22 - Nautica"},
       {{"Tipologia : ", Kind::List, L<BoatTypeEntries>},
        {"Lunghezza minima (m) : ", Kind::Number, nullptr},
        {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"34 - Caravan e Camper"},
       {{"Tipologia : ", Kind::List, L<CaravanTypeEntries>}, {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"4 - Veicoli commerciali"},
       {{"Tipologia : ", Kind::List, L<CommercialVehicleTypeEntries>}, {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"7 - Appartamenti", "29 - Ville singole e a schiera", "32 - Loft, mansarde e altro"},
       {{"Richiesta : ", Kind::RentSale, nullptr},
        {"mq : ", Kind::Number, nullptr},
        {"Locali : ", Kind::List, L<RoomEntries>},
        {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"43 - Camere/Posti letto"},
       {{"Tipologia : ", Kind::List, L<RoomTypeEntries>},
        {"Affittasi a : ", Kind::List, L<RentToEntries>},
        {"Fumatori : ", Kind::List, L<SmokerEntries>},
        {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"30 - Terreni e rustici", "31 - Garage e box"},
       {{"Richiesta : ", Kind::RentSale, nullptr},
        {"mq : ", Kind::Number, nullptr},
        {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"33 - Case vacanza"},
       {{"mq : ", Kind::Number, nullptr},
        {"Locali : ", Kind::List, L<RoomEntries>},
        {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"8 - Uffici e Locali commerciali"},
       {{"Richiesta : ", Kind::RentSale, nullptr},
        {"Tipologia : ", Kind::List, L<PremisesTypeEntries>},
        {"mq : ", Kind::Number, nullptr},
        {"Locali : ", Kind::List, L<RoomEntries>},
        {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"41 - Biciclette"},
       {{"Tipologia : ", Kind::List, L<BicycleTypeEntries>}, {"Prezzo max : ", Kind::Number, nullptr}}},
      {{"23 - Animali"}, {{"Tipologia : ", Kind::List, L<AnimalTypeEntries>}, {"Prezzo max : ", Kind::Number, nullptr}}},
  };
  return layouts;
}

// Gives null for headings, blank lines and unknown texts; callers then leave the boxes alone.
const CategoryLayout* LayoutFor(const QString& category) {
  for (const CategoryLayout& l : Layouts())
    for (const char* c : l.categories)
      if (category == QString::fromUtf8(c)) return &l;
  return nullptr;
}

}  // namespace

// Picks id and value pairs out of the answer by searching for the markers, without a full JSON
// parser. The input [{"id":"12","value":"Abc"}] yields one line, "12 - Abc"; text without the
// marker yields an empty list.
std::vector<std::string> ParseModelList(std::string_view answer) {
  std::vector<std::string> lines;
  const std::string_view marker = "\"id\":\"";
  for (size_t pos = answer.find(marker); pos != std::string_view::npos; pos = answer.find(marker)) {
    const std::string_view rest = answer.substr(pos);
    const std::string id = ExtractBetween(rest, marker, "\"");
    const std::string value = ExtractBetween(rest, "\"value\":\"", "\"");
    lines.push_back(id + " - " + value);
    // Moves past the six characters of the marker and a little beyond, so the next search cannot
    // find the same entry again. The minimum keeps remove_prefix within the text when the answer
    // is cut short.
    answer.remove_prefix(std::min(answer.size(), pos + 10));
  }
  return lines;
}

TForm_Query::TForm_Query() {
  // Closing frees the editor. A model download may still be running then, which is why its thread
  // holds only a guarded pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("Form_Query");
  setWindowTitle("Richiesta da un cliente - Brivolampex");
  setWindowFlag(Qt::Window);
  auto* form = new QFormLayout(this);
  Categoria = new QComboBox(this);
  Categoria->setObjectName("Categoria");
  Categoria->setMaxVisibleItems(20);
  for (const char* c : {"- MOTORI -", "2 - Auto", "3 - Moto e Scooter", "22 - Nautica", "34 - Caravan e Camper",
                        "4 - Veicoli commerciali", "", "- IMMOBILI -", "7 - Appartamenti",
                        "29 - Ville singole e a schiera", "43 - Camere/Posti letto", "30 - Terreni e rustici",
                        "31 - Garage e box", "32 - Loft, mansarde e altro", "33 - Case vacanza",
                        "8 - Uffici e Locali commerciali", "", "- SPORT E HOBBY -", "41 - Biciclette", "23 - Animali"})
    Categoria->addItem(QString::fromUtf8(c));
  // Set before the signal is connected, so opening the editor does not run CategoriaChange.
  Categoria->setCurrentIndex(-1);
  form->addRow("Categoria : ", Categoria);
  // The same six label and box pairs serve every category; CategoriaChange relabels, refills or
  // hides them.
  for (int i = 0; i < 6; ++i) {
    SubLabel[i] = new QLabel(this);
    SubLabel[i]->setObjectName(QString("SubLabel%1").arg(i + 1));
    Sub[i] = new QComboBox(this);
    Sub[i]->setObjectName(QString("Sub%1").arg(i + 1));
    form->addRow(SubLabel[i], Sub[i]);
    SubLabel[i]->hide();
    Sub[i]->hide();
  }
  Sub[1]->setEnabled(false);
  BtSalvaQuery = Button(this, "BtSalvaQuery", "Salva");
  form->addRow(BtSalvaQuery);
  connect(Categoria, &QComboBox::currentIndexChanged, this, [this] { CategoriaChange(); });
  // While a stored request is being loaded the brand changes by code, and no download should start
  // for that.
  connect(Sub[0], &QComboBox::currentIndexChanged, this, [this] {
    if (!loading_) MarcaChange();
  });
  connect(BtSalvaQuery, &QPushButton::clicked, this, [this] { BtSalvaQueryClick(); });
  resize(480, 360);
}

TForm_Query::~TForm_Query() = default;

void TForm_Query::CategoriaChange() {
  const CategoryLayout* layout = LayoutFor(Categoria->currentText());
  if (layout == nullptr) return;  // headings and blank lines
  ++model_request_;  // a model list still on its way is for the old category
  // Restored at the end instead of being cleared, because CaricaRichiesta calls this with loading_
  // already set and still needs it afterwards.
  const bool was_loading = loading_;
  loading_ = true;
  for (int i = 0; i < 6; ++i) {
    QComboBox* box = Sub[i];
    box->clear();
    // Boxes beyond the category's criteria are emptied, hidden and made non-editable. The check
    // for numbers on saving looks at editable boxes only, so it passes over them.
    if (i >= static_cast<int>(layout->criteria.size())) {
      SubLabel[i]->setText("");
      SubLabel[i]->hide();
      box->setEditable(false);
      box->hide();
      continue;
    }
    const Criterion& c = layout->criteria[i];
    SubLabel[i]->setText(QString::fromUtf8(c.label));
    SubLabel[i]->show();
    box->show();
    box->setEnabled(true);
    switch (c.kind) {
      case Kind::List:
        box->setEditable(false);
        for (const std::string& e : *c.list()) box->addItem(Q(e));
        // Qt selects the first entry when a fixed box receives its first item. Going back to -1
        // keeps a criterion the user never touched empty.
        box->setCurrentIndex(-1);
        break;
      case Kind::RentSale:
        box->setEditable(false);
        box->addItems({"Affitto", "Vendita"});
        box->setCurrentIndex(-1);
        break;
      case Kind::Number:
        box->setEditable(true);
        box->setEditText("");
        break;
      case Kind::Model:
        box->setEditable(false);
        // There is nothing to choose from until a brand is picked and SetModels delivers its
        // models.
        box->setEnabled(false);
        break;
    }
  }
  loading_ = was_loading;
}

void TForm_Query::MarcaChange() {
  // Raised before the early returns, so even clearing the brand makes a pending answer outdated.
  // If brand A took ticket 5 and brand B ticket 6, A's late answer finds 6, does not match and is
  // dropped.
  const int ticket = ++model_request_;  // an older answer is for another brand
  const QString category = Categoria->currentText();
  const bool car = category == "2 - Auto";
  if (!car && category != "3 - Moto e Scooter") return;
  Sub[1]->clear();
  const std::string entry = S(Sub[0]->currentText());
  const size_t dash = entry.find(" - ");
  // Takes the code in front of the first " - ": "12 - Abc" gives "12". Without a separator there
  // is no code and nothing is requested.
  const std::string code = dash == std::string::npos ? std::string() : entry.substr(0, dash);
  if (code.empty()) return;
  Sub[1]->setEnabled(false);
  const std::string url = EndpointUrl(Endpoint::SubitoTemplates, car ? "/templates/api/carmodels.js?v=5&carbrand=" + code
                                                                     : "/templates/api/bikemodels.js?v=5&bikebrand=" + code);
  QPointer<TForm_Query> self(this);
  // The request may take many seconds, so it runs on its own thread and the window stays usable.
  // The thread works on copies and touches no widget.
  std::thread([self, url, ticket] {
    std::string answer;
    // An exception leaving a thread's function would end the program, so all of them stop here. A
    // failed download then counts as an empty answer and gives an empty model list.
    try {
      platform::HttpClient http;
      http.SetAccept("text/html; */*");
      http.SetFollowRedirects(true);
      http.SetReadTimeout(std::chrono::milliseconds(45000));
      platform::HttpResponse r = http.Get(url);
      // Answers above 4194304 bytes (4 MiB) are ignored like failed ones.
      if (r.Ok() && r.body.size() <= 4 * 1024 * 1024) answer = r.body;
    } catch (...) {
    }
    std::vector<std::string> models = ParseModelList(answer);
    // Widgets may be used only on the UI thread, so the result is queued back to it. Window and
    // ticket are tested there, at delivery, because either may have changed during the download.
    platform::Queue([self, models, ticket] {
      if (self && self->model_request_ == ticket) self->SetModels(models);
    });
  }).detach();
}

// Runs after a failed download too, with no models. The box is enabled again but left without a
// choice.
void TForm_Query::SetModels(const std::vector<std::string>& models) {
  Sub[1]->clear();
  for (const std::string& m : models) Sub[1]->addItem(Q(m));
  Sub[1]->setCurrentIndex(-1);
  Sub[1]->setEnabled(true);
}

// Loads a stored request into the boxes and returns false if it cannot be read or no longer
// exists. The category must come first, since setting it empties and rebuilds the other boxes.
bool TForm_Query::CaricaRichiesta(const std::string& request_id) {
  if (!Database) return false;
  ResultTable t;
  try {
    t = Database->Query("SELECT * FROM table_query WHERE id = ?", {request_id});
  } catch (const DbError&) {
    return false;
  }
  if (t.RowCount() == 0) return false;
  loading_ = true;
  SelectValue(Categoria, t.Field(0, "categoria"));
  // Called directly as well, because the signal does not fire when the category is already the
  // current one. Running it twice is harmless, as it rebuilds the boxes from scratch.
  CategoriaChange();
  SubLabel[0]->setText(Q(t.Field(0, "testosub1")));
  std::string sub1 = t.Field(0, "sub1");
  // Reverses the coding used on saving: "0" is a rental and "-1" a sale.
  if (sub1 == "0") sub1 = "Affitto";
  else if (sub1 == "-1") sub1 = "Vendita";
  SelectValue(Sub[0], sub1);
  SubLabel[1]->setText(Q(t.Field(0, "testosub2")));
  // The brand's download was held back, so the model box is still disabled and empty. The stored
  // model becomes its only entry, which lets the selection below find it.
  if (!Sub[1]->isEnabled() && !t.Field(0, "sub2").empty()) {
    Sub[1]->clear();
    Sub[1]->addItem(Q(t.Field(0, "sub2")));
  }
  SelectValue(Sub[1], t.Field(0, "sub2"));
  for (int i = 2; i < 6; ++i) {
    SubLabel[i]->setText(Q(t.Field(0, "testosub" + std::to_string(i + 1))));
    SelectValue(Sub[i], t.Field(0, "sub" + std::to_string(i + 1)));
  }
  // From here on the editor stands for a stored request, so saving updates it instead of inserting
  // a new one.
  RequestId = request_id;
  CustomerId = t.Field(0, "iduser");
  loading_ = false;
  return true;
}

// Checks the input, stores the request under the lock and then mirrors it in the owner card's
// tree. Each failed check or write leaves the editor open with its choices.
void TForm_Query::BtSalvaQueryClick() {
  if (Categoria->currentText().isEmpty()) {
    platform::Message("Attenzione", "Devi scegliere una categoria per la richiesta!", platform::Icon::Warning);
    return;
  }
  if (SubLabel[0]->text() == "Richiesta : " && Sub[0]->currentText().isEmpty()) {
    platform::Message("Attenzione", "Devi specificare il tipo di richiesta!", platform::Icon::Warning);
    return;
  }
  RequestFields r;
  r.categoria = S(Categoria->currentText());
  const QString first = Sub[0]->currentText();
  // The two words are stored as codes, and CaricaRichiesta translates them back; any other text is
  // stored as it is.
  r.sub[0] = first == "Affitto" ? "0" : first == "Vendita" ? "-1" : S(first);
  for (int i = 0; i < 6; ++i) {
    if (i > 0) r.sub[i] = S(Sub[i]->currentText());
    r.testo[i] = S(SubLabel[i]->text());
    const std::string typed = S(Sub[i]->currentText());
    // An empty number is accepted and means that the criterion is not set.
    if (Sub[i]->isEditable() && !typed.empty() && !IsInteger(typed)) {
      std::string label = r.testo[i];
      // Cuts the closing " : " for the message: "Prezzo max : " has 13 characters and becomes
      // "Prezzo max".
      label = label.size() >= 3 ? label.substr(0, label.size() - 3) : std::string();
      platform::Message("Attenzione", "Il parametro \"" + label + "\" può contenere solo numeri!",
                        platform::Icon::Warning);
      return;
    }
  }
  if (!Database || !TryDatabaseLockOnce()) return;
  bool ok = true, gone = false, customer_gone = false;
  const bool is_new = RequestId == "??";
  // Only a new card's customer is not stored yet (its requests wait under the temporary id).
  const bool stored_customer = OwnerCard.isNull() || OwnerCard->CustomerId != "??";
  // RequestId itself changes only after success, so a failed insert leaves the request marked as
  // new.
  std::string saved_id = RequestId;
  try {
    // The customer may have been deleted while the editor was open; a new request would then
    // belong to nobody.
    if (is_new && stored_customer && !CustomerExists(*Database, CustomerId)) customer_gone = true;
    else if (is_new) saved_id = InsertRequest(*Database, CustomerId, r, DateTimeToDbText(CoreNow()));
    else gone = !UpdateRequest(*Database, RequestId, r);
  } catch (const std::exception& e) {
    ok = false;
    AddLog(std::string("Salvataggio richiesta non riuscito: ") + e.what());
  }
  DatabaseLock.Leave();
  if (customer_gone) {
    platform::Message("Attenzione", "Questo cliente non esiste più: è stato eliminato nel frattempo. Nulla è stato salvato.",
                      platform::Icon::Warning);
    return;
  }
  if (gone) {
    platform::Message("Attenzione", "Questa richiesta non esiste più: è stata eliminata nel frattempo. Nulla è stato salvato.",
                      platform::Icon::Warning);
    return;
  }
  if (!ok) {
    platform::Message("Errore", "Si è verificato un errore durante il salvataggio della richiesta!",
                      platform::Icon::Error);
    return;
  }
  RequestId = saved_id;
  // The card may have been closed in the meantime. The request is stored all the same, and there
  // is simply no tree to update.
  if (OwnerCard) {
    QTreeWidget* tree = OwnerCard->Lista;
    // An edited request is replaced: its old branch is found by id and deleted, and a new one is
    // added at the end. Counting down keeps the indexes still to be visited valid after a
    // deletion.
    if (!is_new)
      for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        if (S(tree->topLevelItem(i)->data(0, Qt::UserRole).toString()) == RequestId) delete tree->topLevelItem(i);
    auto* root = new QTreeWidgetItem(tree, {Categoria->currentText()});
    root->setData(0, Qt::UserRole, Q(RequestId));
    // Hidden boxes and criteria without a value get no line.
    for (int i = 0; i < 6; ++i)
      if (!Sub[i]->isHidden() && !Sub[i]->currentText().isEmpty())
        new QTreeWidgetItem(root, {SubLabel[i]->text() + " " + Sub[i]->currentText()});
    new QTreeWidgetItem(root, {Q("Data della richiesta : " + DateTimeToDisplayText(CoreNow()))});
    tree->expandAll();
  }
  RequestNode = nullptr;
  platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
  close();
}

// ==== TForm_QueryResult ==========================================================================

TForm_QueryResult::TForm_QueryResult() {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("Form_QueryResult");
  setWindowTitle("Richiesta - Brivolampex");
  setWindowFlag(Qt::Window);
  auto* layout = new QVBoxLayout(this);
  Titolo = new QLabel(this);
  Titolo->setObjectName("Titolo");
  layout->addWidget(Titolo);
  Lista = ReportList(this, "Lista", {"", "", "", "", ""});
  Lista->setColumnWidth(0, 500);
  Lista->setColumnWidth(1, 150);
  Lista->setColumnWidth(2, 150);
  // Columns 3 and 4 carry data for the handlers. Column 3 holds the ad's id in "ADS" mode and the
  // customer's id in "QUERY" mode, so its meaning depends on ResultMode.
  Lista->hideColumn(3);
  Lista->hideColumn(4);
  Lista->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(Lista, 1);
  auto* buttons = new QHBoxLayout();
  BtShow = Button(this, "BtShow", "Mostra su Brivolampex");
  BtOnline = Button(this, "BtOnline", "Mostra su Subito");
  BtOnline->hide();
  buttons->addWidget(BtShow);
  buttons->addWidget(BtOnline);
  layout->addLayout(buttons);
  auto* popup = new QMenu(this);
  popup->addAction("Mostra su Brivolampex", this, [this] { ListaDblClick(); });
  QAction* online = popup->addAction("Mostra su Subito", this, [this] { BtOnlineClick(); });
  online->setObjectName("PopupOnline");
  connect(Lista, &QWidget::customContextMenuRequested, this, [this, popup, online](const QPoint& p) {
    // Decided each time the menu opens, because the mode is set only after the window has been
    // built.
    online->setVisible(ResultMode == "ADS");
    popup->popup(Lista->viewport()->mapToGlobal(p));
  });
  connect(Lista, &QTreeWidget::itemDoubleClicked, this, [this] { ListaDblClick(); });
  connect(BtShow, &QPushButton::clicked, this, [this] { ListaDblClick(); });
  connect(BtOnline, &QPushButton::clicked, this, [this] { BtOnlineClick(); });
  resize(860, 420);
}

// Lists the given ads and returns whether at least one row was added, which BtQueryClick uses to
// decide between showing the window and freeing it. Each id is read on its own, so one that is
// missing or fails is skipped and the others still appear.
bool TForm_QueryResult::MostraAnnunci(const std::vector<std::string>& ad_ids) {
  ResultMode = "ADS";
  Lista->setHeaderLabels({"Annuncio", "Categoria", "Prezzo", "", ""});
  BtOnline->show();
  bool any = false;
  if (!Database) return false;
  for (const std::string& id : ad_ids) {
    try {
      ResultTable t = Database->Query("SELECT id, titolo, type, prezzo, idsubito FROM table_annunci WHERE id = ?", {id});
      if (t.RowCount() == 0) continue;
      // The fields are addressed by their position in the SELECT above: title, type and price go
      // to the visible columns, the ad's id and idsubito to the hidden ones. Changing the SELECT
      // means changing these numbers.
      auto* row = new QTreeWidgetItem(
          Lista, {Q(t.Field(0, 1)), Q(GetItemName(t.Field(0, 2))), Q(t.Field(0, 3)), Q(t.Field(0, 0)), Q(t.Field(0, 4))});
      row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
      any = true;
    } catch (const DbError&) {
    }
  }
  return any;
}

// The counterpart of MostraAnnunci: lists requests together with the customers who made them. The
// second argument is not used.
bool TForm_QueryResult::MostraQuery(const std::vector<std::string>& request_ids, const std::string&) {
  ResultMode = "QUERY";
  Lista->setHeaderLabels({"Cliente", "Data richiesta", "Numero", "", ""});
  BtOnline->hide();
  bool any = false;
  if (!Database) return false;
  for (const std::string& id : request_ids) {
    try {
      ResultTable q = Database->Query("SELECT iduser, datarichiesta FROM table_query WHERE id = ?", {id});
      if (q.RowCount() == 0) continue;
      ResultTable c =
          Database->Query("SELECT id, cognome, nome, citta, cellulare, telefono FROM table_clienti WHERE id = ?",
                          {q.Field(0, 0)});
      // The first ten characters of the stored time are its date part. The row starts out with the
      // date alone, so a request whose customer is not found is still listed.
      QStringList texts{"", Q(DbTextToDisplayDate(q.Field(0, 1).substr(0, 10))), "", "", ""};
      if (c.RowCount() > 0) {
        texts[0] = Q(c.Field(0, 1) + " " + c.Field(0, 2) + " - " + c.Field(0, 3));
        // Shows the mobile number, or the landline when there is no mobile.
        texts[2] = Q(c.Field(0, 4).empty() ? c.Field(0, 5) : c.Field(0, 4));
        texts[3] = Q(c.Field(0, 0));
      }
      auto* row = new QTreeWidgetItem(Lista, texts);
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, Qt::Unchecked);
      row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
      any = true;
    } catch (const DbError&) {
    }
  }
  return any;
}

// For an ad, searches the main window's list for its title and brings that window forward; for a
// request, opens the customer's card. A request without a customer has an empty column 3 and does
// nothing.
void TForm_QueryResult::ListaDblClick() {
  QTreeWidgetItem* row = SelectedRow(Lista);
  if (row == nullptr) return;
  if (ResultMode == "ADS") {
    ListReload reload;
    reload.Search = S(row->text(0));
    // The main window's functions are optional hooks, so each is tested before it is called.
    if (MainWindowService().CaricaLista) MainWindowService().CaricaLista(reload);
    if (MainWindowService().Window) {
      if (QWidget* main = MainWindowService().Window()) {
        main->show();
        main->raise();
        main->activateWindow();
      }
    }
  } else if (ResultMode == "QUERY") {
    const std::string customer = S(row->text(3));
    // No archive row is known here, so null is passed and saving the card later leaves the
    // archive's rows alone.
    if (!customer.empty()) ClientiWindow().ModificaCliente(customer, nullptr);
  }
}

// Uses column 3 as an ad id, which holds because the button and the menu entry are hidden when
// requests are listed. An ad without a link gets an explanation instead of an attempt to open it.
void TForm_QueryResult::BtOnlineClick() {
  QTreeWidgetItem* row = SelectedRow(Lista);
  if (row == nullptr) return;
  const std::string link = GetAdLink(S(row->text(3)));
  if (link.empty()) {
    platform::Message("Attenzione",
                      "Questo annuncio non risulta ancora verificato su Subito.\r\nClicca su \"Verifica tutti gli "
                      "annunci\" nella finestra principale e riprova.",
                      platform::Icon::Warning);
    return;
  }
  platform::OpenWithDesktop(link);
}
