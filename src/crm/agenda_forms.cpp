/*
 * Draws the weekly agenda and runs its note editor, its reminders and its cloud copy. ReadWeek
 * turns the rows of one week into labels on a grid; a click on a label opens an editor, whose save
 * or delete writes table_agenda and has the week read again. CheckAlert, on a timer, opens a
 * reminder for a due note that has none on screen yet, and marking or postponing it there redraws
 * the week too. CurrentDate picks the week shown, while OpenNoteEditors and OpenAgendaAlerts serve
 * to find the window a note already has. The cloud menu reads user and key from the fields of the
 * settings window.
 */
#include "crm/agenda_forms.h"

#include <QApplication>
#include <QGuiApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFile>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/app_state.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "crm/agenda_data.h"
#include "crm/customers_data.h"
#include "crm/customers_forms.h"
#include "platform/app_paths.h"
#include "platform/date_fields.h"
#include "platform/dialogs.h"
#include "publishing/main_window_areas.h"
#include "publishing/window_registry.h"

namespace {

// Both directions treat std::string as UTF-8, so accented text survives the trip between the
// widgets and the database layer.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  return b;
}

// Returned by reference so that SetAlertSoundHook can assign to it. Being a local static, it is
// built at first use and does not depend on the order in which global objects are initialised.
std::function<void()>& SoundHook() {
  static std::function<void()> hook;
  return hook;
}

// An empty path, the starting value, makes suona use the program's folder.
std::filesystem::path& SoundFolder() {
  static std::filesystem::path folder;
  return folder;
}

// Asks isHidden rather than isVisible: a panel that was not hidden itself counts as shown even
// while the window around it is not on screen. No panel at all counts as not shown.
bool OperationsAreaShown() {
  QWidget* panel = OperationsPanel();
  return panel != nullptr && !panel->isHidden();
}

// Index 0 is Monday. The trailing space separates the name from the day number that ReadWeek
// appends, as in "Lunedì 3".
const char* const kDayNames[] = {"Lunedì ", "Martedì ", "Mercoledì ", "Giovedì ", "Venerdì ", "Sabato ", "Domenica "};

}  // namespace

// The signal is emitted before the base class handles the press, so a connected slot must not
// delete this label directly: the next line would then run on a destroyed object.
void AgendaClickLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QLabel::mousePressEvent(event);
}

// The reminders on screen. The entries are QPointers because a reminder deletes itself when
// closed; an entry can therefore be null and is tested before use.
std::vector<QPointer<TForm_AlertAgenda>> OpenAgendaAlerts;
void SetAlertSoundHook(std::function<void()> hook) { SoundHook() = std::move(hook); }
void SetAlertSoundFolder(const std::filesystem::path& folder) { SoundFolder() = folder; }

// ==== TForm_Agenda ===============================================================================

TForm_Agenda* Form_Agenda = nullptr;

// Created at the first call and hidden until somebody shows it. The editors and reminders call
// this to redraw the week, so ReadWeek may well run on a window that is not visible.
TForm_Agenda& AgendaWindow() {
  if (Form_Agenda == nullptr) Form_Agenda = new TForm_Agenda();
  return *Form_Agenda;
}

TForm_Agenda::TForm_Agenda() {
  setObjectName("Form_Agenda");
  setWindowTitle("Agenda - Brivolampex");
  setWindowFlag(Qt::Window);
  // Any moment inside the week to show will do: ReadWeek and InserisciNota work back from it to
  // the Monday.
  CurrentDate = AgendaNow();
  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  MenuCloud = menu->addMenu("Agenda in Cloud");
  MenuCloud->addAction("Esporta agenda su cloud", this, [this] { Esportaagendasucloud1Click(); });
  MenuCloud->addAction("Importa agenda dal cloud", this, [this] { Importaagendadalcloud1Click(); });
  MenuCloud->addAction("Impostazioni del cloud", this, [this] { Impostazionidelcloud1Click(); });
  MenuSync = menu->addMenu("Sincronizza Agenda");
  MenuSync->addAction("Informazioni ultima sincronizzazione", this,
                      [this] { Informazioniultimasincronizzazione1Click(); });
  layout->setMenuBar(menu);

  auto* header = new QHBoxLayout();
  BtBackWeek = Button(this, "BtBackWeek", "< Settimana");
  BtWeekFow = Button(this, "BtWeekFow", "Settimana >");
  BtMeseBack = Button(this, "BtMeseBack", "< Mese");
  BtMeseFow = Button(this, "BtMeseFow", "Mese >");
  BtThisWeek = Button(this, "BtThisWeek", "Questa settimana");
  Meselabel = new QLabel(this);
  Meselabel->setObjectName("Meselabel");
  header->addWidget(BtMeseBack);
  header->addWidget(BtBackWeek);
  header->addStretch(1);
  header->addWidget(Meselabel);
  header->addStretch(1);
  header->addWidget(BtThisWeek);
  header->addWidget(BtWeekFow);
  header->addWidget(BtMeseFow);
  layout->addLayout(header);

  Griglia = new QWidget();
  Griglia->setObjectName("Griglia");
  // Room for a 54 pixel column of hours, seven days of 130 and, below an 89 pixel heading, eight
  // bands of 60: 964 by 579. ShowNota uses the same numbers to place the notes, so they must
  // change together.
  Griglia->setMinimumSize(54 + 130 * 7, 89 + 60 * 8 + 10);
  const char* bands[] = {"6:00<", "8:00", "10:00", "12:00", "14:00", "16:00", "18:00", "20:00>"};
  for (int b = 0; b < 8; ++b) {
    auto* l = new QLabel(bands[b], Griglia);
    l->move(4, 89 + 60 * b);
  }
  const char* add_names[] = {"AddLunedi", "AddMartedi", "AddMercoledi", "AddGiovedi", "AddVenerdi", "AddSabato",
                             "AddDomenica"};
  for (int d = 0; d < 7; ++d) {
    DayLabels[d] = new QLabel(Griglia);
    DayLabels[d]->setObjectName(QString("Label%1").arg(9 + d));
    // The "+" stands just before its own day's name, away from the day to its left.
    AddDay[d] = Button(Griglia, add_names[d], "+");
    AddDay[d]->setToolTip("Aggiungi una nuova nota in questa data");
    // For Tuesday (d = 1) the button starts at x = 184 and the day name runs from 204 to 312, two
    // pixels short of Wednesday's column at 314.
    AddDay[d]->setGeometry(54 + 130 * d, 41, 18, 18);
    DayLabels[d]->setGeometry(54 + 130 * d + 20, 40, 108, 20);
    connect(AddDay[d], &QPushButton::clicked, this, [this, d] { InserisciNota(d); });
  }
  // The scroll area takes ownership of Griglia and leaves it at its own size, so a small window
  // gets scroll bars instead of a squeezed grid whose fixed positions no longer fit.
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(Griglia);
  layout->addWidget(scroll, 1);

  // A panel over the week grid that the seller moves with the mouse.
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  // Child of the window but not part of its layout, which is what lets it float over the grid and
  // be moved freely.
  PanelNote = panel;
  PanelNote->setObjectName("PanelNote");
  PanelNote->setCursor(Qt::SizeAllCursor);
  PanelNote->installEventFilter(this);
  auto* pn = new QVBoxLayout(PanelNote);
  auto* pn_top = new QHBoxLayout();
  auto* pn_title = new QLabel("Fai doppio click per richiamare la nota", PanelNote);
  pn_title->setObjectName("PanelNoteTitle");
  // The title covers part of the panel and receives the mouse there, so it needs the filter as
  // well for the panel to be dragged by it.
  pn_title->installEventFilter(this);
  pn_top->addWidget(pn_title);
  ImageClose = Button(PanelNote, "ImageClose", "X");
  pn_top->addWidget(ImageClose);
  pn->addLayout(pn_top);
  DataLabel = new QLabel(PanelNote);
  DataLabel->setObjectName("DataLabel");
  pn->addWidget(DataLabel);
  ListaNote = new QTreeWidget(PanelNote);
  ListaNote->setObjectName("ListaNote");
  ListaNote->setHeaderLabels({"Nota"});
  ListaNote->setRootIsDecorated(false);
  ListaNote->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  ListaNote->header()->setStretchLastSection(false);
  ListaNote->setCursor(Qt::ArrowCursor);
  pn->addWidget(ListaNote);
  PanelNote->resize(340, 240);
  PanelNote->move(300, 140);
  PanelNote->hide();

  // Only connected here; the timer is not started by the constructor.
  CheckAgenda = new QTimer(this);
  CheckAgenda->setObjectName("CheckAgenda");
  connect(CheckAgenda, &QTimer::timeout, this, [this] { CheckAlert(); });

  connect(BtWeekFow, &QPushButton::clicked, this, [this] { BtWeekFowClick(); });
  connect(BtBackWeek, &QPushButton::clicked, this, [this] { BtBackWeekClick(); });
  connect(BtMeseFow, &QPushButton::clicked, this, [this] { BtMeseFowClick(); });
  connect(BtMeseBack, &QPushButton::clicked, this, [this] { BtMeseBackClick(); });
  connect(BtThisWeek, &QPushButton::clicked, this, [this] { BtThisWeekClick(); });
  connect(ListaNote, &QTreeWidget::itemDoubleClicked, this, [this] { ListaNoteDblClick(); });
  connect(ImageClose, &QPushButton::clicked, this, [this] { ImageCloseClick(); });
  resize(1000, 720);
}

// The window's child editors are destroyed after this body, by the QWidget base. Clearing the
// pointer first tells their destructors not to touch OpenNoteEditors, which is already gone by
// then.
TForm_Agenda::~TForm_Agenda() {
  if (Form_Agenda == this) Form_Agenda = nullptr;
}

// Deletes the labels drawn by the last ReadWeek. The cells hold plain pointers, so the widgets
// have to go before the list is emptied; a cell without a bell is harmless, since deleting null
// does nothing.
void TForm_Agenda::ClearCells() {
  for (TGiorni& cell : AgendaCells) {
    delete cell.label;
    delete cell.bell;
  }
  AgendaCells.clear();
}

// Redraws the week that contains the given date. Headings come first, so they are right even
// without a database or when a query fails; in the latter case the notes drawn up to that point
// stay.
void TForm_Agenda::ReadWeek(const QDateTime& date) {
  ClearCells();
  // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so a Thursday goes back 1 - 4 = -3 days and a
  // Monday stays where it is.
  const QDate monday = date.date().addDays(1 - date.date().dayOfWeek());
  Meselabel->setText(Q(AgendaMonthLabel(monday)));
  for (int d = 0; d < 7; ++d)
    DayLabels[d]->setText(QString::fromUtf8(kDayNames[d]) + QString::number(monday.addDays(d).day()));
  if (!Database) return;
  try {
    for (int d = 0; d < 7; ++d) {
      const std::string day = DateToDbText(monday.addDays(d));
      // The upper bound is exclusive, so a note at exactly 23.59.59 is not fetched. That agrees
      // with AgendaBand, which gives that time no band.
      for (const AgendaNote& n : NotesBetween(*Database, day + " 00.00.00", day + " 23.59.59")) {
        const QDateTime at = DbTextToDateTime(n.data);
        // A note with an unreadable date has no cell to go to. It is logged and skipped so that
        // the others are still drawn.
        if (!at.isValid()) {
          AddLog("Agenda: nota " + n.id + " non disegnata, data non leggibile (\"" + Utf8Left(n.data, 40) + "\")");
          continue;
        }
        // A failure while drawing one note is swallowed here and costs that note alone, not the
        // rest of the week.
        try {
          ShowNota(n.oggetto, n.nota, n.colore, n.smarca == "-1", n.suono == "-1", n.id,
                   CaricaSoloNomeCliente(n.userid), at);
        } catch (...) {
        }
      }
    }
  } catch (const DbError&) {
  }
}

// The notes already placed in one cell, the "...Altro" entry included. ShowNota uses the result as
// the row of the next note.
int TForm_Agenda::AgendaCountCellNotes(const std::string& day, int band) const {
  int n = 0;
  for (const TGiorni& c : AgendaCells) n += c.day == day && c.band == band;
  return n;
}

// Places one note in the cell of its day and band. A cell has four rows of 14 pixels: the first
// three notes get a label each, the fourth becomes "...Altro" and later ones are dropped. ReadWeek
// passes the notes in time order, so the earliest are the ones that show.
void TForm_Agenda::ShowNota(const std::string& oggetto, const std::string& nota, const std::string& colore, bool done,
                            bool sound, const std::string& id, const std::string& cliente, const QDateTime& at) {
  const int band = AgendaBand(at.time());
  if (band == 0) return;
  const std::string day = S(at.date().toString("dd/MM/yyyy"));
  const int r = AgendaCountCellNotes(day, band);
  if (r >= 4) return;
  // The second note (r = 1) of a Thursday in band 3 lands at x = 54 + 130 * 3 = 444 and y = 89 +
  // 60 * 2 + 14 = 223.
  const int x = 54 + 130 * (at.date().dayOfWeek() - 1);
  const int y = 89 + 60 * (band - 1) + 14 * r;
  QFont font("Tahoma", 7);
  TGiorni cell;
  cell.day = day;
  cell.band = band;
  cell.note_id = id;
  auto* label = new AgendaClickLabel(Griglia);
  label->setFont(font);
  label->setCursor(Qt::PointingHandCursor);
  cell.label = label;
  // Stands for the rest of the cell. The cell still records the id of the fourth note, but
  // NotaLabelClick sees the flag and lists the whole band instead of opening that one.
  if (r == 3) {
    label->setText("...Altro");
    label->move(x, y);
    label->adjustSize();
    cell.more = true;
  } else {
    const std::string time = S(at.time().toString("HH.mm.ss"));
    // A time of "14.30.00" becomes "14:30 - " followed by the subject.
    const std::string caption = time.substr(0, 2) + ":" + time.substr(3, 2) + " - " + oggetto;
    // A colour that cannot be read falls back to black, so the note remains legible.
    QColor colour = TextToColor(colore).value_or(QColor(Qt::black));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    QFont f = font;
    // A note marked as done stays in the grid, struck through.
    f.setStrikeOut(done);
    label->setFont(f);
    label->setToolTip(Q(caption + "\r\n" + cliente + "\r\n" + nota));
    // A caption longer than its cell ends in "…"; the hint holds it whole.
    const int width = sound ? 109 : 123;
    const QFontMetrics metrics(f);
    label->setText(metrics.elidedText(Q(caption), Qt::ElideRight, width));
    // At least the row step of 14, and more when the font is taller, so that letters are not cut
    // off at the bottom.
    const int height = std::max(14, metrics.height());
    if (sound) {
      auto* bell = new QLabel(Griglia);
      bell->setObjectName("Bell");
      bell->setText(QString::fromUtf8("\u266A"));
      bell->setGeometry(x, y, 12, 12);
      // Children added to a parent that is already visible stay hidden until they are shown, hence
      // the explicit call here and for the label below.
      bell->show();
      cell.bell = bell;
      label->setGeometry(x + 14, y, width, height);
    } else {
      label->setGeometry(x, y, width, height);
    }
  }
  label->show();
  // The pointer serves as the key by which NotaLabelClick finds the cell. It cannot outlive its
  // label in the connection, because deleting the label drops the connection too.
  AgendaClickLabel* raw = label;
  connect(label, &AgendaClickLabel::clicked, this, [this, raw] { NotaLabelClick(raw); });
  AgendaCells.push_back(cell);
}

// Looks up a customer by id and gives "cognome nome - citta". When the id is empty, matches no row
// or the query fails, the text given is the id itself and the tag is 0; that is how a name typed
// by hand, stored in place of an id, comes back unchanged. Box and tag may both be null.
std::string TForm_Agenda::CaricaNomeCliente(const std::string& id, QLineEdit* box, long long* tag) {
  std::string text = id;
  long long found_id = 0;
  if (Database && !id.empty()) {
    try {
      ResultTable t = Database->Query("SELECT id, cognome, nome, citta FROM table_clienti WHERE id = ? LIMIT 1", {id});
      if (t.RowCount() > 0) {
        text = t.Field(0, 1) + " " + t.Field(0, 2) + " - " + t.Field(0, 3);
        // stoll throws on a value that is not a number. The text is already set by then and the
        // tag stays 0.
        found_id = std::stoll(t.Field(0, 0));
      }
    } catch (...) {
    }
  }
  if (box != nullptr) box->setText(Q(text));
  if (tag != nullptr) *tag = found_id;
  return text;
}

std::string TForm_Agenda::CaricaSoloNomeCliente(const std::string& id) { return CaricaNomeCliente(id, nullptr, nullptr); }

void TForm_Agenda::BtWeekFowClick() {
  CurrentDate = CurrentDate.addDays(7);
  ReadWeek(CurrentDate);
}
void TForm_Agenda::BtBackWeekClick() {
  CurrentDate = CurrentDate.addDays(-7);
  ReadWeek(CurrentDate);
}
void TForm_Agenda::BtMeseFowClick() {
  CurrentDate = CurrentDate.addMonths(1);
  ReadWeek(CurrentDate);
}
void TForm_Agenda::BtMeseBackClick() {
  CurrentDate = CurrentDate.addMonths(-1);
  ReadWeek(CurrentDate);
}
void TForm_Agenda::BtThisWeekClick() {
  CurrentDate = AgendaNow();
  ReadWeek(CurrentDate);
}

void TForm_Agenda::InserisciNota(int day_index) {
  const QDate monday = CurrentDate.date().addDays(1 - CurrentDate.date().dayOfWeek());
  const QDate day = monday.addDays(day_index);
  // Compares the midnight that ends the day, so the question comes up for days that are wholly
  // past. At 18:00 on the 10th, a note for the 10th is compared by midnight of the 11th and passes
  // without asking.
  if (QDateTime(day.addDays(1), QTime(0, 0)) < AgendaNow() &&
      platform::Message("Conferma",
                        "Sembra che tu stia inserendo una nota in agenda anteriore alla data odierna, sicuro di voler "
                        "continuare?",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  auto* editor = new TForm_AddAgenda(this);
  editor->NoteId = "??";
  editor->Data->setDate(day);
  editor->Ora->setTime(QTime(12, 0));
  editor->SetColour(AgendaNoteColour);
  editor->show();
}

// Brings forward the editor that already shows this note, or loads a new one. Two editors on one
// note would overwrite each other's changes.
void TForm_Agenda::OpenNote(const std::string& id) {
  for (const auto& e : OpenNoteEditors)
    if (e && e->NoteId == id) {
      e->show();
      e->raise();
      return;
    }
  auto* editor = new TForm_AddAgenda(this);
  // CaricaNota shows the editor itself when it succeeds. When the note is gone or cannot be read,
  // the hidden editor is discarded and nothing appears.
  if (!editor->CaricaNota(id)) {
    delete editor;
    return;
  }
  OpenNoteEditors.emplace_back(editor);
}

// Finds the clicked label among the cells. An ordinary label opens its note; "...Altro" fills the
// floating panel with the notes of its band, including the three already visible in the grid.
void TForm_Agenda::NotaLabelClick(AgendaClickLabel* label) {
  for (const TGiorni& cell : AgendaCells) {
    if (cell.label != label) continue;
    if (!cell.more) {
      OpenNote(cell.note_id);
      return;
    }
    // Parsed with the same format ShowNota used to write cell.day; the two must stay equal.
    const QDate day = QDate::fromString(Q(cell.day), "dd/MM/yyyy");
    const std::string d = DateToDbText(day);
    try {
      // With the end bound excluded, a note at exactly 12.00.00 belongs to the band that starts
      // then and not to the one that ends there.
      for (const AgendaNote& n :
           NotesBetween(*Database, d + " " + AgendaBandStart(cell.band), d + " " + AgendaBandEnd(cell.band))) {
        // The time starts at position 11 of data, after the ten characters of the date and a
        // separator; five characters give "14.30". The min matters because substr throws when it
        // starts beyond the end of a short text.
        auto* row = new QTreeWidgetItem(ListaNote, {Q(n.data.substr(std::min<size_t>(11, n.data.size()), 5) + " - " + n.oggetto)});
        // The id travels hidden in the row, for ListaNoteDblClick to open the note.
        row->setData(0, Qt::UserRole, Q(n.id));
      }
    } catch (const DbError&) {
    }
    const QString weekday = QLocale(QLocale::Italian, QLocale::Italy).dayName(day.dayOfWeek(), QLocale::LongFormat);
    DataLabel->setText(Q(CapitalizeFirst(S(weekday))) + " " + Q(cell.day));
    // Wide enough for its rows, and inside the window wherever it was left.
    int wanted = 0;
    for (int i = 0; i < ListaNote->topLevelItemCount(); ++i)
      wanted = std::max(wanted, ListaNote->fontMetrics().horizontalAdvance(ListaNote->topLevelItem(i)->text(0)));
    // Allowance for what surrounds the text: frame, margins and scroll bar.
    wanted += 60;
    // In a window 1000 wide the panel may take 340 to 980 pixels, so a longest row of 500 gives
    // 560. The inner max keeps the upper limit from falling below the lower one in a narrow
    // window, which std::clamp does not allow.
    PanelNote->resize(std::clamp(wanted, 340, std::max(340, width() - 20)), PanelNote->height());
    PanelNote->move(std::clamp(PanelNote->x(), 0, std::max(0, width() - PanelNote->width())),
                    std::clamp(PanelNote->y(), 0, std::max(0, height() - PanelNote->height())));
    PanelNote->show();
    PanelNote->raise();
    return;
  }
}

void TForm_Agenda::ListaNoteDblClick() {
  QTreeWidgetItem* row = ListaNote->currentItem();
  if (row != nullptr) OpenNote(S(row->data(0, Qt::UserRole).toString()));
}

// Remembers where inside the panel it was gripped. A press at global (700, 500) on a panel at
// (300, 140) stores (400, 360); moving the mouse to (720, 510) then puts the panel at (320, 150).
void TForm_Agenda::PanelNoteMouseDown(const QPoint& global) {
  panel_drag_ = global - PanelNote->pos();
  panel_dragging_ = true;
}

// Drags PanelNote by itself or by its title. Global positions are used because the two widgets
// have different local origins and the panel moves under the mouse during the drag.
bool TForm_Agenda::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PanelNote || (watched != nullptr && watched->objectName() == "PanelNoteTitle")) {
    // The cast holds only for mouse events, so the pointer is used inside the mouse cases and
    // nowhere else.
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
          PanelNoteMouseDown(mouse->globalPosition().toPoint());
          return true;
        }
        break;
      case QEvent::MouseMove:
        if (panel_dragging_) {
          const QPoint to = mouse->globalPosition().toPoint() - panel_drag_;
          // The panel is kept wholly inside the window. When it is larger than the window, the max
          // pins it to the top left corner.
          PanelNote->move(std::clamp(to.x(), 0, std::max(0, width() - PanelNote->width())),
                          std::clamp(to.y(), 0, std::max(0, height() - PanelNote->height())));
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (panel_dragging_ && mouse->button() == Qt::LeftButton) {
          panel_dragging_ = false;
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm_Agenda::ImageCloseClick() {
  ListaNote->clear();
  PanelNote->hide();
}

// Plays alert.wav, and does so only when both arguments are true. A hook, when set, replaces the
// playing altogether and is called even if the file does not exist.
void TForm_Agenda::suona(bool from_program_folder, bool play) {
  if (!from_program_folder || !play) return;
  const std::filesystem::path folder = SoundFolder().empty() ? platform::ExecutableFolder() : SoundFolder();
  const std::filesystem::path file = folder / "alert.wav";
  if (SoundHook()) {
    SoundHook()();
    return;
  }
  std::error_code error;
  // The overload with an error code reports a failure as "not there" instead of throwing into the
  // timer that called.
  if (!std::filesystem::exists(file, error)) return;
  // The player is built at the first sound and then reused, so a session without sounds does not
  // start the multimedia layer.
  if (MediaPlayer == nullptr) {
    MediaPlayer = new QMediaPlayer(this);
    MediaPlayer->setObjectName("MediaPlayer");
    AudioOutput = new QAudioOutput(this);
    MediaPlayer->setAudioOutput(AudioOutput);
    connect(MediaPlayer, &QMediaPlayer::errorOccurred, this, [](QMediaPlayer::Error, const QString& text) {
      AddLog("Agenda: avviso sonoro non riprodotto (" + text.toStdString() + ")");
    });
  }
  // The devices are looked up at each sound, so headphones plugged in later are used. The flag
  // limits the log to one line per silence: it is set at the first sound without a device and
  // cleared once one is back.
  if (QMediaDevices::audioOutputs().isEmpty()) {
    if (!no_device_told_) AddLog("Agenda: nessun dispositivo audio disponibile, l'avviso sonoro non si sentirà");
    no_device_told_ = true;
  } else {
    AudioOutput->setDevice(QMediaDevices::defaultAudioOutput());
    no_device_told_ = false;
  }
  const QUrl source = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  // Setting the same source again would reload it; rewinding is enough to start over, even if the
  // last sound is still playing.
  if (MediaPlayer->source() != source) MediaPlayer->setSource(source);
  else MediaPlayer->setPosition(0);
  MediaPlayer->play();
}

// Opens a reminder for each due note that has none yet. A due note stays due until it is marked or
// postponed, so whatever is skipped in this round, or lost to an exception, is found again at the
// next tick.
void TForm_Agenda::CheckAlert() {
  try {
    // While the operations area is shown no reminder pops up. The notes are not lost: they are
    // still due when the area is hidden again.
    if (OperationsAreaShown() || !Database) return;
    for (const AgendaNote& n : DueNotes(*Database, AgendaNow())) {
      bool open = false;
      for (const auto& w : OpenAgendaAlerts) open = open || (w && w->NoteId == n.id);
      if (open) continue;
      // Without a parent, so the reminder appears on its own whether or not the agenda window is
      // open. It frees itself when closed.
      auto* alert = new TForm_AlertAgenda();
      alert->NoteId = n.id;
      alert->Oggetto->setText(Q(n.oggetto));
      alert->Nota->setPlainText(Q(n.nota));
      alert->GiornoLabel->setText(Q("Giorno : " + DbTextToDisplayDate(n.data.substr(0, 10))));
      alert->OraLabel->setText(Q("Ora : " + n.data.substr(std::min<size_t>(11, n.data.size()), 5)));
      if (!n.userid.empty()) {
        alert->ClienteLabel->setText(Q("Cliente : " + CaricaSoloNomeCliente(n.userid)));
        alert->ClienteLabel->show();
        alert->CustomerId = n.userid;
      } else {
        alert->ClienteLabel->hide();
        alert->ClienteLabel->setCursor(Qt::ArrowCursor);
      }
      // Starts the countdown after which the reminder gives up its place above the other windows.
      alert->TimerNoTop->start(CrmTiming().NoTopMs);
      alert->SoundTicks = 0;
      alert->ShowKeepingKeyboard();
      // The first sound is played at once and TimerSound repeats it. For a note without sound the
      // timer is not started, so TimerSoundTimer does not run for it.
      if (n.suono == "-1") {
        alert->TimerSound->start(CrmTiming().SoundMs);
        alert->SoundOn = true;
        suona(true, true);
      }
      OpenAgendaAlerts.emplace_back(alert);
    }
  } catch (...) {
  }
}

// True when both user and key are filled in. Otherwise it warns and shows the settings window, and
// the caller has to stop.
bool TForm_Agenda::CloudSettingsReady() {
  TForm_AgendaCloud& cloud = AgendaCloudWindow();
  if (cloud.Cloud_User->text().isEmpty() || cloud.Cloud_Key->toPlainText().isEmpty()) {
    platform::Message("Attenzione", "Non hai ancora impostato i valori per importare ed esportare l'agenda su cloud!",
                      platform::Icon::Warning);
    cloud.show();
    return false;
  }
  return true;
}

namespace {
// Read from the fields of the settings window, not from the settings file, so a value just typed
// counts even before it is saved.
std::string CloudUser() { return S(AgendaCloudWindow().Cloud_User->text()); }
std::string CloudKey() { return S(AgendaCloudWindow().Cloud_Key->toPlainText()); }
}  // namespace

// Replaces the online copy with the local notes. An agenda that cannot be read or has no notes
// ends before the request, because sending it would overwrite good online data with nothing.
void TForm_Agenda::Esportaagendasucloud1Click() {
  if (!CloudSettingsReady()) return;
  if (platform::Message("Conferma", "Esportare l'agenda attuale sul cloud? I dati online verranno sovrascritti. Continuare?",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  std::string text;
  try {
    text = BuildAgendaTransferText(*Database, AgendaCipherKey());
  } catch (const DbError& e) {
    AddLog(std::string("Agenda cloud (export): agenda non letta ") + e.what());
    platform::Message("Attenzione", "Impossibile leggere l'agenda: nulla è stato esportato sul cloud.",
                      platform::Icon::Warning);
    return;
  }
  if (text.empty()) {
    // Nothing is sent: the online copy stays as it was.
    platform::Message("Attenzione", "L'agenda è vuota: nulla è stato esportato sul cloud.", platform::Icon::Warning);
    return;
  }
  const std::string answer = AgendaCloudRequest("export", text, CloudUser(), CloudKey());
  if (answer.find("OK") != std::string::npos)
    platform::Message("Conferma", "Agenda esportata correttamente su cloud!", platform::Icon::Information);
  else
    platform::Message("Attenzione", "Si è verificato un errore durante l'esportazione dell'agenda su Cloud!",
                      platform::Icon::Warning);
}

// Replaces the local notes with the online copy. The answer has to arrive, be parsed whole and
// hold at least one note before the table is touched, so an empty cloud copy is reported as an
// error and does not wipe the agenda.
void TForm_Agenda::Importaagendadalcloud1Click() {
  if (!CloudSettingsReady()) return;
  if (platform::Message("Conferma",
                        "Importare l'agenda attuale da cloud? Tutti i dati dell'agenda attuale su questo computer "
                        "verranno sovrascritti. Continuare?",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  // Held from here to Leave() below, the request included, so an early return must not be added in
  // between.
  if (!TryDatabaseLockOnce()) return;
  bool ok = false;
  // The answer is read before anything is deleted; a bad answer keeps every local note.
  const std::string answer = AgendaCloudRequest("import", "", CloudUser(), CloudKey());
  auto notes = answer.empty() ? std::nullopt : ParseAgendaTransferText(answer, AgendaCipherKey());
  if (notes && !notes->empty()) {
    try {
      // Deletion and inserts form one transaction. If the fifth insert fails, the rollback also
      // brings back the notes that were deleted.
      Database->BeginTransaction();
      Database->Execute("DELETE FROM table_agenda");
      for (const auto& f : *notes)
        Database->Execute("INSERT INTO table_agenda VALUES (?,?,?,?,?,?,?,?,?)",
                          {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
      Database->Commit();
      ok = true;
    } catch (const std::exception& e) {
      // The exception may come from BeginTransaction itself, in which case there is nothing to
      // roll back.
      if (Database->InTransaction()) Database->Rollback();
      AddLog(std::string("Importazione agenda dal cloud non riuscita: ") + e.what());
    }
  }
  // Released before the messages below, so the lock is not held while a box waits for an answer.
  DatabaseLock.Leave();
  if (ok) {
    platform::Message("Conferma", "Agenda importata correttamente dal cloud!", platform::Icon::Information);
    BtThisWeekClick();
  } else {
    platform::Message("Attenzione", "Si è verificato un errore durante l'importazione dell'agenda dal Cloud!",
                      platform::Icon::Warning);
  }
}

void TForm_Agenda::Informazioniultimasincronizzazione1Click() {
  if (!CloudSettingsReady()) return;
  const std::string answer = AgendaCloudRequest("info", "", CloudUser(), CloudKey());
  // The markers include the blank after the colon and must match the script's answer character for
  // character.
  const std::string user = ExtractBetween(answer, "\"utente\": \"", "\"");
  const std::string when = ExtractBetween(answer, "\"lastupdate\": \"", "\"");
  // A cut answer may still hold "OK": the date must be there whole.
  if (answer.find("OK") == std::string::npos ||
      answer.find("\"lastupdate\": \"" + when + "\"") == std::string::npos) {
    platform::Message("Attenzione", "Si è verificato un errore nella richietsa di informazioni al Cloud!",
                      platform::Icon::Warning);
    return;
  }
  platform::Message("Conferma",
                    "L'ultima sincronizzazione sul cloud è stata effettuata da " + user + " in data " +
                        DbTextToDisplayDateTime(when),
                    platform::Icon::Information);
}

void TForm_Agenda::Impostazionidelcloud1Click() {
  AgendaCloudWindow().show();
  AgendaCloudWindow().raise();
}

// ==== TForm_AddAgenda ============================================================================

TForm_AddAgenda::TForm_AddAgenda(QWidget* owner) : QWidget(owner, Qt::Window) {
  // Closing the editor destroys it. That is why OpenNoteEditors holds QPointers, and why nothing
  // may keep a plain pointer to an editor.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("Form_AddAgenda");
  setWindowTitle("Aggiungi nota - Brivolampex");
  auto* form = new QFormLayout(this);
  Oggetto = new QLineEdit(this);
  Oggetto->setObjectName("Oggetto");
  form->addRow("Oggetto : ", Oggetto);
  Utente = new QLineEdit(this);
  Utente->setObjectName("Utente");
  form->addRow("Cliente : ", Utente);
  ListaDrop = new QTreeWidget(this);
  ListaDrop->setObjectName("ListaDrop");
  ListaDrop->setHeaderLabels({"Cliente"});
  ListaDrop->setRootIsDecorated(false);
  ListaDrop->hide();
  form->addRow(ListaDrop);
  Nota = new QPlainTextEdit(this);
  Nota->setObjectName("Nota");
  form->addRow("Nota : ", Nota);
  Data = new QDateEdit(this);
  Data->setObjectName("Data");
  Data->setDisplayFormat("dd/MM/yyyy");
  Ora = new QTimeEdit(this);
  Ora->setObjectName("Ora");
  Ora->setDisplayFormat("HH.mm.ss");
  platform::TypeOverClickedPart(Data);
  platform::TypeOverClickedPart(Ora);
  auto* when = new QHBoxLayout();
  when->addWidget(Data);
  when->addWidget(Ora);
  form->addRow("Data : ", when);
  Suono = new QCheckBox("Emetti un suono di avviso per questa nota", this);
  Suono->setObjectName("Suono");
  Suono->setChecked(true);
  form->addRow(Suono);
  Avvisaprima = new QSpinBox(this);
  Avvisaprima->setObjectName("Avvisaprima");
  Avvisaprima->setRange(0, 180);
  Avvisaprima->setValue(15);
  auto* lead = new QHBoxLayout();
  lead->addWidget(new QLabel("Avvisami", this));
  lead->addWidget(Avvisaprima);
  lead->addWidget(new QLabel("minuti prima dell'orario della nota ", this));
  form->addRow(lead);
  Smarca = new QCheckBox(QString::fromUtf8("Segna come già letta"), this);
  Smarca->setObjectName("Smarca");
  form->addRow(Smarca);
  PanelColore = Button(this, "PanelColore", "");
  PanelColore->setFixedSize(40, 20);
  form->addRow("Colore testo : ", PanelColore);
  ColorGrid = new QWidget(this);
  ColorGrid->setObjectName("ColorGrid");
  auto* grid = new QGridLayout(ColorGrid);
  const QColor colours[] = {Qt::black, Qt::darkRed, Qt::darkGreen, Qt::darkYellow, Qt::darkBlue, Qt::darkMagenta,
                            Qt::darkCyan, Qt::gray, Qt::red, Qt::green, Qt::blue, Qt::magenta};
  for (int i = 0; i < 12; ++i) {
    auto* b = new QPushButton(ColorGrid);
    b->setObjectName(QString("Colore%1").arg(i));
    b->setFixedSize(18, 18);
    b->setStyleSheet(QString("background-color: %1").arg(colours[i].name()));
    // Copied into the handler, because the array of colours ends with the constructor.
    const QColor c = colours[i];
    connect(b, &QPushButton::clicked, this, [this, c] {
      SetColour(c);
      ColorGrid->hide();
    });
    // Twelve colours in two rows of six: number 7 goes to row 1, column 1.
    grid->addWidget(b, i / 6, i % 6);
  }
  ColorGrid->hide();
  form->addRow(ColorGrid);
  auto* buttons = new QHBoxLayout();
  BtSalva = Button(this, "BtSalva", "Salva la nota");
  BtDelete = Button(this, "BtDelete", "Elimina la nota");
  buttons->addWidget(BtDelete);
  buttons->addWidget(BtSalva);
  form->addRow(buttons);
  SetColour(AgendaNoteColour);

  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  connect(BtDelete, &QPushButton::clicked, this, [this] { BtDeleteClick(); });
  connect(PanelColore, &QPushButton::clicked, this, [this] { ColorGrid->show(); });
  connect(Utente, &QLineEdit::textChanged, this, [this] { UtenteChange(); });
  connect(ListaDrop, &QTreeWidget::itemClicked, this, [this] { ListaDropClick(); });
  Utente->installEventFilter(this);
  ListaDrop->installEventFilter(this);
  resize(460, 520);
}

// Takes the editor off the agenda's list, along with entries that have become null. Form_Agenda is
// null when the agenda window itself is being destroyed, and its list must then be left alone.
TForm_AddAgenda::~TForm_AddAgenda() {
  if (Form_Agenda != nullptr) {
    auto& list = Form_Agenda->OpenNoteEditors;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const QPointer<TForm_AddAgenda>& e) { return e.isNull() || e == this; }),
               list.end());
  }
}

void TForm_AddAgenda::SetColour(const QColor& colour) {
  Colour = colour;
  PanelColore->setStyleSheet(QString("background-color: %1").arg(colour.name()));
}

// Keyboard path between the customer box and its suggestions: Down enters the list, Enter chooses,
// and Up on the first row returns to the box. A click in the box hides the list but is still
// passed on, so the cursor moves as usual.
bool TForm_AddAgenda::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == Utente && key->key() == Qt::Key_Down && !ListaDrop->isHidden() &&
        ListaDrop->topLevelItemCount() > 0) {
      ListaDrop->setFocus();
      ListaDrop->setCurrentItem(ListaDrop->topLevelItem(0));
      return true;
    }
    if (watched == ListaDrop) {
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        ListaDropClick();
        return true;
      }
      if (key->key() == Qt::Key_Up && ListaDrop->currentItem() == ListaDrop->topLevelItem(0)) {
        Utente->setFocus();
        return true;
      }
    }
  } else if (watched == Utente && event->type() == QEvent::MouseButtonPress) {
    ListaDrop->hide();
  }
  return QWidget::eventFilter(watched, event);
}

// Fills the editor from the database and shows it. False means no database, a failed query or no
// such note; the fields and NoteId are then unchanged and the editor stays hidden.
bool TForm_AddAgenda::CaricaNota(const std::string& id) {
  if (!Database) return false;
  std::optional<AgendaNote> n;
  try {
    n = FindNote(*Database, id);
  } catch (const DbError&) {
  }
  if (!n) return false;
  NoteId = id;
  Oggetto->setText(Q(n->oggetto));
  Nota->setPlainText(Q(n->nota));
  Data->setDate(DbTextToDate(n->data.substr(0, 10)));
  Ora->setTime(QTime::fromString(Q(n->data.substr(std::min<size_t>(11, n->data.size()), 8)), "HH.mm.ss"));
  Suono->setChecked(n->suono == "-1");
  Smarca->setChecked(n->smarca == "-1");
  // A lead that is no number becomes 0, and the spin box pulls a larger one down to its limit of
  // 180.
  Avvisaprima->setValue(ParseInteger(n->avvisaprima).value_or(0));
  {
    // Without the blocker, setting the name would fire UtenteChange, which searches the customers
    // and drops the list open although nobody typed.
    const QSignalBlocker block(Utente);
    TForm_Agenda::CaricaNomeCliente(n->userid, Utente, &UtenteTag);
  }
  SetColour(TextToColor(n->colore).value_or(AgendaNoteColour));
  show();
  return true;
}

// Writes the fields as a note and redraws the week. It returns false when there is no database,
// the lock is not obtained or the write fails, and the caller then keeps the editor open with the
// text in it.
bool TForm_AddAgenda::SalvaNota(const std::string& note_id) {
  const std::string id = note_id;
  if (Utente->text().isEmpty()) UtenteTag = 0;
  AgendaNote n;
  n.oggetto = S(Oggetto->text());
  n.nota = S(Nota->toPlainText());
  n.data = DateToDbText(Data->date()) + " " + S(Ora->time().toString("HH.mm.ss"));
  // Flags are stored as "-1" for yes and "0" for no; the reading side compares with "-1".
  n.suono = Suono->isChecked() ? "-1" : "0";
  n.avvisaprima = std::to_string(Avvisaprima->value());
  n.smarca = Smarca->isChecked() ? "-1" : "0";
  // A customer chosen from the list is stored by id, for example "42". With no choice made, the
  // typed text itself is stored, and CaricaNomeCliente shows it again as it stands.
  n.userid = UtenteTag != 0 ? std::to_string(UtenteTag) : S(Utente->text());
  n.colore = ColorToText(Colour);
  if (!Database) return false;
  if (!TryDatabaseLockOnce()) {
    AgendaWindow().ReadWeek(AgendaWindow().CurrentDate);
    return false;
  }
  bool ok = true;
  try {
    NoteId = WriteNote(*Database, id, n);
  } catch (const std::exception& e) {
    ok = false;
    AddLog(std::string("Salvataggio nota non riuscito: ") + e.what());
  }
  // Released before the message box, which can stay open for as long as the seller likes.
  DatabaseLock.Leave();
  if (ok)
    platform::Message("Conferma",
                      id == "??" ? "Operazione completata!\r\nNota aggiunta con successo in agenda."
                                 : "Operazione completata!\r\nNota modificata con successo in agenda.",
                      platform::Icon::Information);
  else
    platform::Message("Errore", "Si è verificato un errore durante il salvataggio della nota!", platform::Icon::Error);
  AgendaWindow().ReadWeek(AgendaWindow().CurrentDate);
  return ok;
}

// Stores the colour as the default for new notes in the settings file; false when the file cannot
// be written.
bool TForm_AddAgenda::SalvaColoreNota(const QColor& colour) {
  IniFile ini(SettingsFilePath());
  ini.WriteString("Note", "colore", ColorToText(colour));
  return ini.Save(SettingsFilePath());
}

void TForm_AddAgenda::BtSalvaClick() {
  if (Oggetto->text().isEmpty()) {
    platform::Message("Attenzione", "L'oggetto della nota è obbligatorio!", platform::Icon::Warning);
    return;
  }
  // On failure SalvaNota has told the seller if the write went wrong, and the editor stays open.
  // The colour is dealt with after the note, so trouble with the settings file cannot cost the
  // note.
  if (!SalvaNota(NoteId)) return;
  if (Colour != AgendaNoteColour && !SalvaColoreNota(Colour))
    platform::Message("Attenzione",
                      "La nota è stata salvata, ma non è stato possibile memorizzare il colore come predefinito "
                      "nel file:\r\n" + SettingsFilePath(),
                      platform::Icon::Warning);
  close();
}

void TForm_AddAgenda::BtDeleteClick() {
  if (platform::Message("Conferma", "Eliminare definitivamente questa nota?", platform::Icon::Warning,
                        platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  if (!Database || !TryDatabaseLockOnce()) return;
  try {
    if (NoteId != "??") Database->Execute("DELETE FROM table_agenda WHERE id = ?", {NoteId});
  } catch (const std::exception& e) {
    // Left here and again on the normal path, since the lock is taken by hand. It comes before the
    // message so that the box does not keep it held.
    DatabaseLock.Leave();
    AddLog(std::string("Eliminazione nota non riuscita: ") + e.what());
    platform::Message("Errore", "Si è verificato un errore durante l'eliminazione della nota!",
                      platform::Icon::Error);
    return;  // the note, its editor and its reminders stay
  }
  // close() on a window that deletes itself on closing defers the destruction to the event loop,
  // so the reminders do not take themselves out of this vector while it is being walked.
  for (auto it = OpenAgendaAlerts.rbegin(); it != OpenAgendaAlerts.rend(); ++it)
    if (*it && (*it)->NoteId == NoteId) (*it)->close();
  DatabaseLock.Leave();
  close();
  AgendaWindow().ReadWeek(AgendaWindow().CurrentDate);
}

// Fills the suggestions with the customers whose surname, name, mobile or phone contains the
// search text; an empty text lists the whole table. On a failed query the list is left empty or
// partly filled.
void TForm_AddAgenda::CaricaClienti(const std::string& search) {
  // Repainting is off while the rows change, to avoid flicker, and must be switched on again at
  // the end. The empty catch makes sure that line is reached.
  ListaDrop->setUpdatesEnabled(false);
  ListaDrop->clear();
  try {
    std::string sql = "SELECT id, cognome, nome, citta FROM table_clienti";
    SqlParams p;
    if (!search.empty()) {
      // In the SQL the escape character is a single backslash. It has to agree with EscapeLike, so
      // that a "%" or "_" typed by the seller is searched for literally.
      sql += " WHERE cognome LIKE ? ESCAPE '\\' OR nome LIKE ? ESCAPE '\\' OR cellulare LIKE ? ESCAPE '\\' OR "
             "telefono LIKE ? ESCAPE '\\'";
      const std::string pattern = "%" + EscapeLike(search) + "%";
      p = {pattern, pattern, pattern, pattern};
    }
    ResultTable t = Database->Query(sql + " ORDER BY Cognome ASC", p);
    for (int r = 0; r < t.RowCount(); ++r) {
      auto* row = new QTreeWidgetItem(ListaDrop, {Q(t.Field(r, 1) + " " + t.Field(r, 2) + " - " + t.Field(r, 3))});
      row->setData(0, Qt::UserRole, Q(t.Field(r, 0)));
    }
  } catch (...) {
  }
  ListaDrop->setUpdatesEnabled(true);
}

void TForm_AddAgenda::UtenteChange() {
  if (Utente->text().isEmpty()) {
    UtenteTag = 0;  // an emptied box forgets the chosen customer
    ListaDrop->hide();
    return;
  }
  CaricaClienti(S(Utente->text()));
  ListaDrop->setVisible(ListaDrop->topLevelItemCount() > 0);
}

// Takes the current row as the note's customer. The name goes into the box with signals blocked,
// because UtenteChange would otherwise start a new search and clear the list, and with it the row
// still to be read.
void TForm_AddAgenda::ListaDropClick() {
  QTreeWidgetItem* row = ListaDrop->currentItem();
  if (row == nullptr) return;
  {
    const QSignalBlocker block(Utente);
    Utente->setText(row->text(0));
  }
  UtenteTag = row->data(0, Qt::UserRole).toString().toLongLong();
  ListaDrop->hide();
  Nota->setFocus();
}

// ==== TForm_AlertAgenda ==========================================================================

TForm_AlertAgenda::TForm_AlertAgenda() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("Form_AlertAgenda");
  setWindowTitle("Agenda Alert - Brivolampex");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // It comes to the front but leaves the keyboard where the seller is typing.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(this);
  Oggetto = new QLineEdit(this);
  Oggetto->setObjectName("Oggetto");
  Oggetto->setReadOnly(true);
  Nota = new QPlainTextEdit(this);
  Nota->setObjectName("Nota");
  Nota->setReadOnly(true);
  GiornoLabel = new QLabel(this);
  GiornoLabel->setObjectName("GiornoLabel");
  OraLabel = new QLabel(this);
  OraLabel->setObjectName("OraLabel");
  ClienteLabel = new AgendaClickLabel(this);
  ClienteLabel->setObjectName("ClienteLabel");
  ClienteLabel->setCursor(Qt::PointingHandCursor);
  ClienteLabel->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{Oggetto, Nota, GiornoLabel, OraLabel, ClienteLabel})
    layout->addWidget(w);
  BtChecked = Button(this, "BtChecked", "Segna come già letta");
  layout->addWidget(BtChecked);
  auto* post = new QHBoxLayout();
  struct {
    // Points at the member that is to receive the button, so one loop can both create the five
    // buttons and fill in the fields.
    QPushButton** button;
    const char* name;
    const char* caption;
    int minutes;
  } posts[] = {{&BtPost5, "BtPost5", "Posponi 5 minuti", 5},
               {&BitBtn1, "BitBtn1", "Posponi 15 minuti", 15},
               {&BitBtn2, "BitBtn2", "Posponi 30 minuti", 30},
               {&BitBtn3, "BitBtn3", "Posponi 1 ora", 60},
               {&BitBtn4, "BitBtn4", "Posponi 3 ore", 180}};
  for (auto& p : posts) {
    *p.button = Button(this, p.name, p.caption);
    (*p.button)->setProperty("tag", p.minutes);
    // A copy for the handler: the table is local to the constructor and no longer exists when a
    // button is clicked.
    const int minutes = p.minutes;
    connect(*p.button, &QPushButton::clicked, this, [this, minutes] { Posponi(minutes); });
    post->addWidget(*p.button);
  }
  layout->addLayout(post);
  TimerSound = new QTimer(this);
  TimerNoTop = new QTimer(this);
  connect(TimerSound, &QTimer::timeout, this, [this] { TimerSoundTimer(); });
  connect(TimerNoTop, &QTimer::timeout, this, [this] { TimerNoTopTimer(); });
  connect(BtChecked, &QPushButton::clicked, this, [this] { BtCheckedClick(); });
  connect(ClienteLabel, &AgendaClickLabel::clicked, this, [this] { ClienteLabelClick(); });
  resize(520, 340);
}

// Removes this reminder from the open ones, so CheckAlert can show the note again if it is still
// due.
TForm_AlertAgenda::~TForm_AlertAgenda() {
  OpenAgendaAlerts.erase(std::remove_if(OpenAgendaAlerts.begin(), OpenAgendaAlerts.end(),
                                        [this](const QPointer<TForm_AlertAgenda>& w) { return w.isNull() || w == this; }),
                         OpenAgendaAlerts.end());
}

bool TForm_AlertAgenda::StayOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

namespace {

// How long after its showing an activation of the reminder is taken as the showing's own.
constexpr qint64 kActivationByShowMs = 3000;

}  // namespace

// Shows the reminder and notes which window and field had the keyboard, so that event() can give
// it back. If the reminder is already the active window, the seller is using it and nothing is
// recorded. With no active window in the program, there is nobody to return the keyboard to.
void TForm_AlertAgenda::ShowKeepingKeyboard() {
  QWidget* active = QApplication::activeWindow();
  if (active != this) {
    KeyboardOwner = active;
    KeyboardFocus = active != nullptr ? active->focusWidget() : nullptr;
    shown_at_.start();
  }
  show();
  // Later showings, after a change of window flags, leave the reminder where the seller has put
  // it.
  if (!centred_) {
    // Centred on the screen the first time it shows.
    centred_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
}

bool TForm_AlertAgenda::event(QEvent* event) {
  // Activated by its own showing, not by the seller's click: the keyboard goes back.
  // Where the window system honours showing without activation, no such activation comes;
  // one that comes much later is the seller's.
  if (event->type() == QEvent::WindowActivate && KeyboardOwner && QGuiApplication::mouseButtons() == Qt::NoButton &&
      shown_at_.isValid() && shown_at_.elapsed() < kActivationByShowMs) {
    const QPointer<QWidget> owner = KeyboardOwner;
    const QPointer<QWidget> focus = KeyboardFocus;
    // Cleared before the owner is activated, so the keyboard is handed back once and a later
    // activation of the reminder is left alone. The local QPointers still notice if either widget
    // is destroyed meanwhile.
    KeyboardOwner = nullptr;
    KeyboardFocus = nullptr;
    if (owner->isVisible()) {
      owner->activateWindow();
      if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
    }
  } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
    KeyboardOwner = nullptr;
  }
  return QWidget::event(event);
}

// Lets other windows cover the reminder after its first seconds in front. Changing a window flag
// hides the window in Qt, so it has to be shown again, and in the way that spares the keyboard.
void TForm_AlertAgenda::TimerNoTopTimer() {
  TimerNoTop->stop();
  setWindowFlag(Qt::WindowStaysOnTopHint, false);
  ShowKeepingKeyboard();
}

// Repeats the sound at ticks 0 to 6 and at tick 7 puts the reminder back on top, where it stays.
// With the default 10 seconds, sounds come at 0 (from CheckAlert) and then from 10 to 70 seconds,
// and the return to the top at 80. Later ticks only count on.
void TForm_AlertAgenda::TimerSoundTimer() {
  if (SoundTicks < 7 && SoundOn) AgendaWindow().suona(true, true);
  if (SoundTicks == 7 && !StayOnTop()) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ShowKeepingKeyboard();
  }
  ++SoundTicks;
}

// Marks the note as done and closes. If the update fails, the reminder closes all the same, but
// the note is still due and CheckAlert opens it again at a later tick.
void TForm_AlertAgenda::BtCheckedClick() {
  TimerSound->stop();
  try {
    // Lives inside the try block, so it is released before the error message appears and before
    // the week is read again.
    DatabaseLockGuard lock;
    if (Database) Database->Execute("UPDATE table_agenda SET smarca = '-1' WHERE id = ?", {NoteId});
  } catch (const std::exception& e) {
    AddLog(std::string("Nota non segnata come letta: ") + e.what());
    platform::Message("Errore", "Si è verificato un errore: la nota non è stata segnata come già letta.",
                      platform::Icon::Error);
  }
  AgendaWindow().ReadWeek(AgendaWindow().CurrentDate);
  close();
}

// Hands the postponing to PostponeNote: this note is marked done and a copy gets the new time.
// Should that fail, the note is still due and its reminder comes back through CheckAlert.
void TForm_AlertAgenda::Posponi(int minutes) {
  if (platform::Message("Conferma", "Posporre di " + std::to_string(minutes) + " minuti questa nota in agenda?",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  // Stopped before the database work, so no further sound can start while an error message is
  // waiting.
  TimerSound->stop();
  try {
    if (Database) PostponeNote(*Database, NoteId, minutes, AgendaNow());
  } catch (const std::exception& e) {
    AddLog(std::string("Posticipo nota non riuscito: ") + e.what());
    platform::Message("Errore", "Si è verificato un errore: la nota non è stata posposta.",
                      platform::Icon::Error);
  }
  TimerSound->stop();
  TimerNoTop->stop();
  AgendaWindow().ReadWeek(AgendaWindow().CurrentDate);
  close();
}

// Opens the customer's record. CustomerId is empty for a note without a customer, whose label
// CheckAlert hides.
void TForm_AlertAgenda::ClienteLabelClick() {
  if (!CustomerId.empty()) ClientiWindow().ModificaCliente(CustomerId, nullptr);
}

// ==== TForm_AgendaCloud ==========================================================================

TForm_AgendaCloud* Form_AgendaCloud = nullptr;

// Created at the first call. Closing it merely hides it, as it is not set to delete itself, so its
// fields can be read by the cloud commands at any later time.
TForm_AgendaCloud& AgendaCloudWindow() {
  if (Form_AgendaCloud == nullptr) Form_AgendaCloud = new TForm_AgendaCloud();
  return *Form_AgendaCloud;
}

TForm_AgendaCloud::TForm_AgendaCloud() {
  setObjectName("Form_AgendaCloud");
  setWindowTitle("Agenda - Impostazioni del cloud");
  setWindowFlag(Qt::Window);
  auto* layout = new QVBoxLayout(this);
  auto* user = new QHBoxLayout();
  user->addWidget(new QLabel("Utente : ", this));
  Cloud_User = new QLineEdit(this);
  Cloud_User->setObjectName("Cloud_User");
  user->addWidget(Cloud_User);
  layout->addLayout(user);
  layout->addWidget(new QLabel("Chiave di accesso al cloud", this));
  Cloud_Key = new QPlainTextEdit(this);
  Cloud_Key->setObjectName("Cloud_Key");
  layout->addWidget(Cloud_Key, 1);
  auto* note = new QLabel(QString::fromUtf8(
                              "Questa è la chiave di accesso all'agenda, se la perdi non potrai più recuperarla e non "
                              "potrai accedere ai dati memorizzati su cloud.\r\nPer sicurezza effettua una copia di "
                              "backup di questa chiave sul tuo computer."),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* bottom = new QHBoxLayout();
  Label4 = new AgendaClickLabel("Genera una nuova chiave", this);
  Label4->setObjectName("Label4");
  Label4->setCursor(Qt::PointingHandCursor);
  BtSalva = Button(this, "BtSalva", "Salva");
  bottom->addWidget(Label4);
  bottom->addStretch(1);
  bottom->addWidget(BtSalva);
  layout->addLayout(bottom);
  connect(Label4, &AgendaClickLabel::clicked, this, [this] { Label4Click(); });
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  // Makes the window and its two fields known by key to the registry, beside the pointer kept
  // here.
  RegisterWindow(WindowKey::AgendaCloud, this);
  RegisterSettingControl(SettingControl::CloudUser, Cloud_User);
  RegisterSettingControl(SettingControl::CloudKey, Cloud_Key);
  resize(520, 360);
}

// Puts a new random key of 512 characters in the box, after asking if one is there already.
// Nothing is stored until BtSalva is pressed.
void TForm_AgendaCloud::Label4Click() {
  if (!Cloud_Key->toPlainText().isEmpty() &&
      platform::Message("Conferma",
                        "Creare una nuova chiave? Quella esistente verrà sostituita e non sarà più possibile "
                        "utilizzarla. Continuare?",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  Cloud_Key->setPlainText(Q(RandomString(512, true)));
}

// Stores user and key in the [Agenda] section. An empty key is accepted and so removes the stored
// one; 1 to 255 characters are refused and 256 is the shortest that passes.
void TForm_AgendaCloud::BtSalvaClick() {
  const QString key = Cloud_Key->toPlainText();
  if (!key.isEmpty() && key.size() < 256) {
    platform::Message("Attenzione",
                      "La chiave deve contenere almeno 256 caratteri!\r\nPuoi generarne una automaticamente cliccando "
                      "sulla scritta \"Genera una nuova chiave\"",
                      platform::Icon::Warning);
    return;
  }
  IniFile ini(SettingsFilePath());
  ini.WriteString("Agenda", "utente", S(Cloud_User->text()));
  ini.WriteString("Agenda", "key", S(key));
  if (!ini.Save(SettingsFilePath())) {
    // The window stays open: the key can still be copied or saved again.
    platform::Message("Attenzione",
                      "Impossibile salvare le impostazioni del cloud nel file:\r\n" + SettingsFilePath() +
                          "\r\nLa chiave non è stata memorizzata.",
                      platform::Icon::Warning);
    return;
  }
  close();
}
