/*
 * Shows ad statistics for a chosen date range in a sortable list and prints them as a table.
 * BtMostraClick has FillVisitStatistics fill Lista, SortRows orders and numbers the rows, and
 * BtStampaClick copies the visible cells into a TableReport in the order shown. SortColumn and
 * SortDirection are shared state: a header click changes them, the fill receives their addresses
 * and ListaCompare reads them.
 */
#include "mainwindow/form_statistiche.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/log.h"
#include "options/form_opzioni.h"
#include "platform/date_fields.h"
#include "platform/dialogs.h"
#include "platform/print_dialogs.h"
#include "platform/window_fit.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "mainwindow/list_report.h"
#include "publishing/widget_helpers.h"
#include "publishing/window_registry.h"

TForm_Statistiche* Form_Statistiche = nullptr;

namespace {

constexpr int kSecondsColumn = 6;  // sub-item 5, hidden

std::optional<long long> IntegerCell(const QTreeWidgetItem* row, int column) {
  const std::optional<int> value = ParseInteger(row->text(column).toStdString());
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

TForm_Statistiche::TForm_Statistiche(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_Statistiche");
  setWindowTitle("Statistiche Brivolampex");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  Dal = new QDateEdit(QDate::currentDate(), this);
  Dal->setObjectName("Dal");
  Dal->setDisplayFormat("dd/MM/yyyy");
  Dal->setCalendarPopup(true);
  Al = new QDateEdit(QDate::currentDate(), this);
  Al->setObjectName("Al");
  Al->setDisplayFormat("dd/MM/yyyy");
  Al->setCalendarPopup(true);
  platform::TypeOverClickedPart(Dal);
  platform::TypeOverClickedPart(Al);
  BtMostra = new QPushButton("Mostra statistiche", this);
  BtMostra->setObjectName("BtMostra");
  BtStampa = new QPushButton("Stampa", this);
  BtStampa->setObjectName("BtStampa");
  top->addWidget(new QLabel("Dal :", this));
  top->addWidget(Dal);
  top->addWidget(new QLabel("Al :", this));
  top->addWidget(Al);
  top->addWidget(BtMostra);
  top->addWidget(BtStampa);
  top->addStretch();
  layout->addLayout(top);

  Lista = new QTreeWidget(this);
  Lista->setObjectName("Lista");
  Lista->setRootIsDecorated(false);
  Lista->setColumnCount(7);
  Lista->setHeaderLabels({"Posizione", "Annuncio", "Prezzo", "Tempo online", "Visite", "Email", ""});
  Lista->setColumnHidden(kSecondsColumn, true);
  Lista->header()->setSectionsClickable(true);
  layout->addWidget(Lista);
  resize(900, 600);

  // The key press goes to the focused date field, not to this window, so eventFilter has to be
  // installed on both fields to see Enter.
  Dal->installEventFilter(this);
  Al->installEventFilter(this);
  connect(BtMostra, &QPushButton::clicked, this, [this] { BtMostraClick(); });
  connect(BtStampa, &QPushButton::clicked, this, [this] { BtStampaClick(); });
  connect(Lista->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListaColumnClick(column); });
  RegisterWindow(WindowKey::Statistics, this);
  platform::KeepWindowOnScreen(*this);
}

TForm_Statistiche::~TForm_Statistiche() {
  // Resetting the global lets CreateFormStatistiche build a new window later; the test keeps a
  // second instance from clearing a pointer that is not its own.
  if (Form_Statistiche == this) Form_Statistiche = nullptr;
}

bool TForm_Statistiche::eventFilter(QObject* watched, QEvent* event) {
  // DalKeyPress / AlKeyPress: Enter shows the statistics.
  if ((watched == Dal || watched == Al) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      BtMostra->click();
      // Returning true stops the key here, so the date field does not handle it too.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm_Statistiche::BtMostraClick() {
  // Stored ends carry a time: the day after the last date, as a bare date, sorts after every
  // moment of the last day, so a period that ends on that day is counted.
  FillVisitStatistics(DateToDbText(Dal->date()), DateToDbText(Al->date().addDays(1)), Lista, &SortColumn,
                      &SortDirection);
  // The fill was given the addresses of the sort state and can change it, so the rows are sorted
  // only afterwards.
  SortRows();
}

int TForm_Statistiche::ListaCompare(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const {
  // With the initial -999 all rows compare equal, and the stable sort keeps the order in which
  // they were filled in; SortRows then only numbers them.
  if (SortColumn < -998) return 0;
  // The direction is 1 or -1 and flips the sign of the result: with -1, the smaller value returns
  // 1 and goes last.
  const int d = SortDirection;
  if (SortColumn == 1) {
    const QString x = a->text(1).toUpper(), y = b->text(1).toUpper();
    return x < y ? -d : (y < x ? d : 0);
  }
  // Maps a clicked heading to the column whose integers are compared. They are the same except for
  // heading 3, "Tempo online", which uses the hidden column 6 instead of its displayed text.
  static const int kValueColumn[] = {0, 1, 2, kSecondsColumn, 4, 5};
  if (SortColumn < 0 || SortColumn > 5) return 0;
  const int column = kValueColumn[SortColumn];
  const std::optional<long long> x = IntegerCell(a, column), y = IntegerCell(b, column);
  if (!x || !y) return 0;
  return *x < *y ? -d : (*y < *x ? d : 0);
}

void TForm_Statistiche::SortRows() {
  // takeTopLevelItem hands over the items without deleting them, so this vector holds them until
  // they are added back below.
  std::vector<QTreeWidgetItem*> rows;
  while (Lista->topLevelItemCount() > 0) rows.push_back(Lista->takeTopLevelItem(0));
  std::stable_sort(rows.begin(), rows.end(),
                   [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return ListaCompare(a, b) < 0; });
  for (size_t i = 0; i < rows.size(); ++i) {
    // The rank is the place after sorting and is rewritten each time. If a second click on a
    // heading turns three rows round, the former number 3 becomes 1.
    rows[i]->setText(0, QString::number(i + 1));
    Lista->addTopLevelItem(rows[i]);
  }
}

void TForm_Statistiche::ListaColumnClick(int column) {
  if (column == SortColumn)
    SortDirection = -SortDirection;
  else {
    SortColumn = column;
    SortDirection = 1;
  }
  SortRows();
}

std::string TForm_Statistiche::ReportTitle() const {
  const std::string seller = Form_Opzioni != nullptr ? Form_Opzioni->Subito_Nome->text().toStdString() : std::string();
  return TitleWithName("Report annunci dal " + Dal->date().toString("dd/MM/yyyy").toStdString() + " al " +
                           Al->date().toString("dd/MM/yyyy").toStdString(),
                       seller);
}

void TForm_Statistiche::BtStampaClick() {
  if (Lista->topLevelItemCount() == 0) {
    platform::Message("Attenzione", "Non ci sono statistiche da stampare: scegli il periodo e premi \"Mostra statistiche\".",
                      platform::Icon::Warning);
    return;
  }
  try {
    TableReport report;
    report.Title = ReportTitle();
    // Headings, HeadingX and CellX belong together by index, so a new column needs an entry in all
    // three and a higher limit in the cell loop below. The last two columns place their cells 4
    // units to the right of the heading, for example 694 against 690.
    report.Headings = {"N°", "Annuncio", "Prezzo", "Tempo online", "Visite", "Email"};
    report.HeadingX = {0, 30, 470, 560, 690, 750};
    report.CellX = {0, 30, 470, 560, 694, 754};
    for (int i = 0; i < Lista->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = Lista->topLevelItem(i);
      std::vector<std::string> cells;
      // Stops before column 6, the hidden one, so each row has as many cells as there are
      // headings.
      for (int c = 0; c < 6; ++c) cells.push_back(row->text(c).toStdString());
      report.Rows.push_back(std::move(cells));
    }
    PrintTableReport(report, "Statistiche");
  } catch (const std::exception& e) {
    AddLog(std::string("Stampa statistiche: ") + e.what());
    platform::PrintNotStarted();
  }
}

TForm_Statistiche* CreateFormStatistiche(QWidget* parent) {
  // The parent counts only when the window is really created; later calls return the existing one
  // and ignore it.
  if (Form_Statistiche == nullptr) Form_Statistiche = new TForm_Statistiche(parent);
  return Form_Statistiche;
}

void MostraStatistiche() {
  TForm_Statistiche* form = CreateFormStatistiche();
  form->show();
  form->raise();
  form->activateWindow();
}
