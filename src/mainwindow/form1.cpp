/*
 * Builds the application's main window, wires its controls to their handlers and offers the window
 * to other code as callable functions. The constructor creates the widgets first, then registers
 * the queue and operations widgets, an application-wide event filter and the calls; FormCreate and
 * FinishStartupMain carry start-up on from there. Rows in Lista carry a picture number that
 * indexes ImageListaBig and thumbnail_cache_, so list and pictures are cleared together. Outside
 * code comes in through the MainWindow calls, which the destructor resets, and through the
 * services, which hold a guarded pointer to the window. Clicks on plain labels, the function keys
 * and the queue's wheel scrolling go through eventFilter.
 */
#include "mainwindow/portal_images.h"
#include "mainwindow/form1.h"

#include "crm/crm.h"

#include <algorithm>

#include <QPointer>
#include <QApplication>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "options/form_opzioni.h"
#include "startup/self_update.h"
#include "options/settings_load_save.h"
#include "core/settings_values.h"
#include "startup/startup.h"
#include "core/system_helpers.h"
#include "mainwindow/article_commands.h"
#include "mainwindow/form_news.h"
#include "mainwindow/form_statistiche.h"
#include "mainwindow/form_venduti.h"
#include "mainwindow/list_compare.h"
#include "mainwindow/wheel_scroll.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "platform/window_fit.h"
#include "publishing/auto_up.h"
#include "publishing/cookie_jar.h"
#include "publishing/form_schedule.h"
#include "publishing/publishing.h"
#include "publishing/queue_view.h"
#include "publishing/window_registry.h"
#include "publishing/services.h"
#include "portals/subito/monthly_counters.h"
#include "core/log.h"
#include "editor/editor.h"

// Set at the start of the constructor and cleared by the destructor. Functions that capture no
// window, such as StartupNotice and the hooks of FormCreate, go through it and so test it for null
// first.
TForm1* Form1 = nullptr;

namespace {

// Registered by FormCreate as the start-up notice handler. A text that arrives while there is no
// window or no notice label is dropped.
void StartupNotice(const std::string& text) {
  if (Form1 != nullptr && Form1->PanelAvviso != nullptr) Form1->ShowNotice(text);
}

// ShowNotice puts this text in the label when it hides it, so the hidden panel holds a neutral
// text instead of the last message.
constexpr const char* kRestingNotice = "Creazione degli annunci in corso.... [n/d]";

// Column 0 gets the row's picture when it is drawn; rows alternate their background; the
// Marketplace page column may be coloured.
class ListaDelegate : public QStyledItemDelegate {
 public:
  // The form is both the Qt parent, which owns the delegate, and the source of the pictures; the
  // destructor therefore empties the list while the form's members are still alive.
  explicit ListaDelegate(TForm1* form) : QStyledItemDelegate(form), form_(form) {}

 protected:
  // The base class runs first because it fills the option from the model and would overwrite what
  // is set here. The row colour comes next, and the cell colour last so that it wins over the
  // row's.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->backgroundBrush = ListaRowColour(index.row());
    // A long status runs onto the lines of the row's height instead of being cut.
    if (index.column() == kListStatusColumn) option->features |= QStyleOptionViewItem::WrapText;
    if (index.column() == 0) {
      // The item stores just a number under this role, the same one RefreshRowThumbnail uses as an
      // index into ImageListaBig. A row without it, or with a null pixmap, is drawn with no added
      // picture.
      const QVariant picture = index.data(Qt::UserRole + 1);
      if (picture.isValid()) {
        const QPixmap pixmap = form_->ListThumbnail(picture.toInt());
        if (!pixmap.isNull()) {
          option->icon = QIcon(pixmap);
          option->features |= QStyleOptionViewItem::HasDecoration;
          option->decorationSize = pixmap.size();
        }
      }
    }
    // The options window may not exist yet; the colouring then counts as switched off.
    const bool colour = Form_Opzioni != nullptr && Form_Opzioni->MarketPlace_color->isChecked();
    if (auto cell = ListaCellColour(index.column(), index.data().toString().toStdString(), CurrentPortal, colour)) {
      option->backgroundBrush = *cell;
      // The text is forced to black because the palette's own text colour, for example white in a
      // dark theme, may be unreadable on the coloured cell.
      option->palette.setColor(QPalette::Text, Qt::black);
    }
  }

 private:
  TForm1* form_;
};

}  // namespace


// ---------------------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  // Set before the controls are built, so code that runs during the building and looks for Form1
  // finds this window.
  Form1 = this;
  setObjectName("Form1");
  setWindowTitle(QString::fromStdString(AppCaption()));
  resize(1041, 635);
  // The controls must come first: the delegate, the queue view, the operations area and the event
  // filter below use the widgets created here.
  BuildControls();
  BuildMenus();
  BuildPopup();
  BuildDragPanel();
  BuildExpertItems();
  BuildUpdateNotice();
  SetupListColumns();
  TimerAutoUp = CreateTimerAutoUp(this);
  Lista->setItemDelegate(new ListaDelegate(this));
  SetUploadBox(ListaUploadBox);
  SetQueueView(ListaCoda);
  SetOperationsArea(MyListaOperazioni, PanelOperazioni, Operazioni_Titolo);
  // On the application object the filter sees the events of other windows too, which is why
  // eventFilter checks the widget's window for keys and wheel.
  qApp->installEventFilter(this);
  CurrentPortal = CheckedPortal();
  InstallMainWindowCalls();
  // A size or place kept from a larger screen is brought within this one.
  platform::KeepWindowOnScreen(*this, false);
}

TForm1::~TForm1() {
  // If another window has taken over Form1 in the meantime, its pointer and its calls are left
  // alone.
  if (Form1 == this) {
    Form1 = nullptr;
    // The calls hold a bare pointer to this window, so they are replaced by empty ones before it
    // goes.
    MainWindow = MainWindowCalls();
  }
  // Deleting widgets below sends events; without this they would reach eventFilter while the
  // controls it compares against are disappearing.
  qApp->removeEventFilter(this);
  // The list's delegate and the drop targets call back into this window: they go first,
  // while its members still exist.
  Lista->clear();
  // Emptied after the rows, because the rows' picture numbers point into these two lists.
  ImageListaBig.clear();
  thumbnail_cache_.clear();
  delete PanelDrag;
  // resizeEvent tests this pointer, so it must not keep the address of the deleted panel.
  PanelDrag = nullptr;
  delete Form_Refer.data();
  // takeCentralWidget hands ownership back, and deleting here removes the list, the tabs and the
  // queue before the members of this class are destroyed. Left to the base class, that would
  // happen after them.
  delete takeCentralWidget();
  // Takes back the three registrations made in the constructor, whose widgets have just been
  // deleted with the central widget.
  SetUploadBox(nullptr);
  SetQueueView(nullptr);
  SetOperationsArea(nullptr, nullptr, nullptr);
}

// The result is that of the data folder and database step alone. The hooks are installed even when
// it fails.
bool TForm1::FormCreate() {
  // Registered before the databases are prepared, so notices raised during that step can already
  // appear in the window.
  SetStartupNoticeHandler(StartupNotice);
  bool ok = CreateDataFolderAndDatabases();
  PortableLabel->setVisible(PortableMode);
  ShowLabelTimerHook = [](const std::string& text) {
    if (Form1 && Form1->LabelTimer) Form1->LabelTimer->setText(QString::fromStdString(text));
  };
  // Forbidding the bump clears the tick and greys the box; allowing it only enables the box again.
  // After a false followed by a true the box is therefore enabled but still unticked.
  SubitoAutoUpAllowedHook = [](bool allowed) {
    if (Form_Opzioni == nullptr) return;
    if (!allowed) Form_Opzioni->Subito_AutoUp->setChecked(false);
    Form_Opzioni->Subito_AutoUp->setEnabled(allowed);
  };
  ShutdownWindowsHook = [](ExitAction action) { return ShutdownWindows(action); };
  return ok;
}

// Creates the widgets from top to bottom and connects the signals last. The order matters: the
// first addItem on the group box and the first addTab change the current index, and with the
// connections already made they would start a filter or a page change on a half-built window.
void TForm1::BuildControls() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);

  // The notice sits outside Panel1, so it is not greyed when EnablePanel1 switches the rest off.
  PanelAvviso = new QLabel(central);
  PanelAvviso->setObjectName("PanelAvviso");
  PanelAvviso->setAlignment(Qt::AlignCenter);
  PanelAvviso->setStyleSheet("background: #fff3c4; padding: 6px; font-weight: bold;");
  PanelAvviso->hide();
  layout->addWidget(PanelAvviso);
  // Everything below the notice: disabled while long work runs.
  Panel1 = new QWidget(central);
  Panel1->setObjectName("Panel1");
  // From here on layout means the inside of Panel1; outer keeps the window's own column, which
  // holds just the notice and Panel1.
  auto* outer = layout;
  layout = new QVBoxLayout(Panel1);
  layout->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Panel1, 1);

  // Command buttons and the search box.
  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName("Panel2");
  // Three rows, so the window can be narrow: the commands, the search and group, the filters.
  auto* rows = new QVBoxLayout(Panel2);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout();
  rows->addLayout(top);
  // Captures top by reference: each time top is pointed at a new row, the buttons created
  // afterwards land in that row. Adding them to the layout also moves them from central into
  // Panel2, so disabling Panel2 disables them.
  auto button = [&](QPushButton*& b, const char* name, const QString& caption) {
    b = new QPushButton(caption, central);
    b->setObjectName(name);
    top->addWidget(b);
  };
  button(BtNuovoAnnuncio, "BtNuovoAnnuncio", "Nuovo");
  button(BtModificaAnnuncio, "BtModificaAnnuncio", "Modifica");
  button(BtElimina, "BtElimina", "Elimina");
  button(BtAggiorna, "BtAggiorna", "Ricarica");
  button(BtOpzioni, "BtOpzioni", "Opzioni");
  button(BtAssistenza, "BtAssistenza", "Assistenza remota");
  top->addStretch(1);
  top = new QHBoxLayout();
  rows->addLayout(top);
  Filtra_Titolo = new QLineEdit(central);
  Filtra_Titolo->setObjectName("Filtra_Titolo");
  Filtra_Titolo->setPlaceholderText("Cerca...");
  Filtra_Titolo->setMinimumWidth(160);  // the search box never shrinks to nothing
  top->addWidget(Filtra_Titolo, 1);
  OrderByID = new QCheckBox(central);
  OrderByID->setObjectName("OrderByID");
  OrderByID->setToolTip("Ordina la lista per ID dell'annuncio");
  top->addWidget(OrderByID);
  button(BtFiltra, "BtFiltra", "Filtra");
  LabelFiltraGruppo = new QLabel("Gruppo : ", central);
  LabelFiltraGruppo->setObjectName("LabelFiltraGruppo");
  top->addWidget(LabelFiltraGruppo);
  Filtra_Gruppo = new QComboBox(central);
  Filtra_Gruppo->setObjectName("Filtra_Gruppo");
  Filtra_Gruppo->setToolTip("Mostra solo gli annunci del gruppo scelto (vuoto: tutti)");
  // Wide enough for a usual group name, wider when a longer one is in the list.
  Filtra_Gruppo->setMinimumContentsLength(14);
  Filtra_Gruppo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The empty entry at index 0 means no group filter; ResetGroupFilter relies on its being first.
  Filtra_Gruppo->addItem("");
  LabelFiltraGruppo->setBuddy(Filtra_Gruppo);
  top->addWidget(Filtra_Gruppo);
  top = new QHBoxLayout();
  rows->addLayout(top);
  BtSenzaFoto = new QCheckBox("Mostra solo annunci senza foto", central);
  BtSenzaFoto->setObjectName("BtSenzaFoto");
  top->addWidget(BtSenzaFoto);
  button(Star, "Star", QString::fromUtf8("★"));
  Star->setToolTip("Mostra solo gli annunci con l'opzione \"in cima\" attivata");
  button(StarGreen, "StarGreen", QString::fromUtf8("☆"));
  StarGreen->setToolTip("Mostra solo gli annunci preferiti");
  for (QPushButton* star : {Star, StarGreen}) star->setMaximumWidth(40);
  top->addStretch(1);
  layout->addWidget(Panel2);

  // The portal images (one shown: the portal in use).
  auto* portals = new QHBoxLayout();
  for (const char* name : {"Portale_Subito", "Portale_Marketplace", "Portale_aaannunci", "Portale_Multipubblicatore",
                           "Portale_Instagram", "Portale_Tessivarno", "Portale_Autoscout24",
                           "Portale_MultigestionaleMotori", "Portale_Idealista", "Portale_SitoWeb", "Portale_Ebay"}) {
    // mid(8) cuts the eight characters of "Portale_", so "Portale_Subito" shows "Subito". A name
    // added to the list must keep that prefix.
    auto* image = new QLabel(QString::fromLatin1(name).mid(8), central);
    image->setObjectName(name);
    image->setStyleSheet("font-weight: bold; color: #204080;");
    image->hide();
    portals->addWidget(image);
  }
  portals->addStretch();
  LabelTimer = new QLabel(central);
  LabelTimer->setObjectName("LabelTimer");
  portals->addWidget(LabelTimer);
  ModOra = new TUpDownMoment(central);
  ModOra->setObjectName("ModOra");
  portals->addWidget(ModOra);
  LabelCounter = new QLabel(central);
  LabelCounter->setObjectName("LabelCounter");
  portals->addWidget(LabelCounter);
  layout->addLayout(portals);

  // List tab and queue tab.
  Page = new QTabWidget(central);
  Page->setObjectName("Page");
  Lista = new TListaView(this, Page);
  Lista->setObjectName("Lista");
  Page->addTab(Lista, "Lista annunci");
  // The queue tab: the waiting jobs with their start time, then the running jobs' panels.
  auto* queue_tab = new QWidget(Page);
  queue_tab->setObjectName("TabCoda");
  auto* queue_tab_layout = new QVBoxLayout(queue_tab);
  queue_tab_layout->setContentsMargins(0, 0, 0, 0);
  ListaCoda = new QTreeWidget(queue_tab);
  ListaCoda->setObjectName("ListaCoda");
  queue_tab_layout->addWidget(ListaCoda);
  ListaUploadScroll = new QScrollArea(queue_tab);
  ListaUploadScroll->setObjectName("ListaUploadScroll");
  queue_tab_layout->addWidget(ListaUploadScroll, 1);
  ListaUploadScroll->setWidgetResizable(true);
  ListaUploadBox = new QWidget(ListaUploadScroll);
  ListaUploadBox->setObjectName("ListaUploadBox");
  auto* queue_layout = new QVBoxLayout(ListaUploadBox);
  // Keeps the panels of the running jobs packed at the top instead of spread over the height of
  // the tab.
  queue_layout->setAlignment(Qt::AlignTop);
  ListaUploadScroll->setWidget(ListaUploadBox);
  Page->addTab(queue_tab, "Coda di pubblicazione");
  BtAnnullaTutto = new QPushButton("Annulla tutto", Page);
  BtAnnullaTutto->setObjectName("BtAnnullaTutto");
  BtAnnullaTutto->hide();
  Page->setCornerWidget(BtAnnullaTutto);
  // Called once the first tab exists, since SetFirstTabIcon puts the icon on tab 0.
  SetFirstTabIcon(0);

  auto* middle = new QHBoxLayout();
  middle->addWidget(Page, 1);
  // Operations area.
  PanelOperazioni = new QWidget(central);
  PanelOperazioni->setObjectName("PanelOperazioni");
  PanelOperazioni->setMinimumWidth(300);
  auto* ops = new QVBoxLayout(PanelOperazioni);
  auto* ops_top = new QHBoxLayout();
  Operazioni_Titolo = new QLabel("Status operazioni : 0", PanelOperazioni);
  Operazioni_Titolo->setObjectName("Operazioni_Titolo");
  Image2 = new QPushButton("X", PanelOperazioni);
  Image2->setObjectName("Image2");
  Image2->setFixedSize(22, 22);
  ops_top->addWidget(Operazioni_Titolo, 1);
  ops_top->addWidget(Image2);
  ops->addLayout(ops_top);
  auto* ops_scroll = new QScrollArea(PanelOperazioni);
  ops_scroll->setWidgetResizable(true);
  MyListaOperazioni = new QWidget(ops_scroll);
  MyListaOperazioni->setObjectName("MyListaOperazioni");
  auto* ops_list = new QVBoxLayout(MyListaOperazioni);
  ops_list->setAlignment(Qt::AlignTop);
  ops_scroll->setWidget(MyListaOperazioni);
  ops->addWidget(ops_scroll, 1);
  PanelOperazioni->hide();
  middle->addWidget(PanelOperazioni);
  layout->addLayout(middle, 1);

  // Paging.
  PanelPageCount = new QWidget(central);
  PanelPageCount->setObjectName("PanelPageCount");
  auto* paging = new QHBoxLayout(PanelPageCount);
  AnnunciTotaliLabel = new QLabel(PanelPageCount);
  AnnunciTotaliLabel->setObjectName("AnnunciTotaliLabel");
  ContaPagine = new QLabel(PanelPageCount);
  ContaPagine->setObjectName("ContaPagine");
  // Adds each button straight to the paging row, so the order of the calls below is the order on
  // screen: first, back, page count, forward, last.
  auto page_button = [&](QPushButton*& b, const char* name, const QString& caption, const QString& hint) {
    b = new QPushButton(caption, PanelPageCount);
    b->setObjectName(name);
    b->setToolTip(hint);
    paging->addWidget(b);
  };
  paging->addWidget(AnnunciTotaliLabel);
  paging->addStretch();
  page_button(BtPaginaIniziale, "BtPaginaIniziale", "<<", "Prima pagina");
  page_button(BtPaginaIndietro, "BtPaginaIndietro", "<", "Pagina precedente");
  paging->addWidget(ContaPagine);
  page_button(BtPaginaAvanti, "BtPaginaAvanti", ">", "Pagina successiva");
  page_button(BtPaginaFinale, "BtPaginaFinale", ">>", "Ultima pagina");
  PanelPageCount->hide();
  layout->addWidget(PanelPageCount);

  // Shortcut panel.
  PanelTastiRapidi = new QLabel(
      "F1 Verifica tutti gli annunci\nF2 Elimina annunci\nF3 Cerca il testo successivo\nF4 Sincronizza gli annunci\n"
      "F5 Sincronizza l'annuncio selezionato\nF6 Nuovo prezzo - SHIFT+F6 Prezzo spedizione\nF7 Vedi annuncio online\n"
      "F8 Dove ho pubblicato questo annuncio?\nF9 Cerca tramite il titolo\nF11 Scegli dalla lista completa - "
      "SHIFT+F11 Abbina automaticamente\nF12 Archivia come venduto\nCANC Elimina",
      this);
  PanelTastiRapidi->setObjectName("PanelTastiRapidi");
  PanelTastiRapidi->setStyleSheet("background: #ffffe0; border: 1px solid gray; padding: 6px;");
  // Belongs to the window and to no layout, so it floats over the other controls when it is shown.
  PanelTastiRapidi->hide();

  // The window now owns the whole tree under central; the destructor takes it back to delete it
  // early.
  setCentralWidget(central);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  setStatusBar(StatusBar1);
  // Panels of 570, 140, 100 and 55 pixels in the design; the first (always empty) gives way and
  // the last takes what is left, so the window keeps its design width and the notice fits.
  const int widths[] = {570, 140, 100, 55};
  // Panel 0 may shrink from 570 pixels to nothing, panels 1 and 2 stay at 140 and 100, and panel 3
  // starts at 55 and takes the spare width through its stretch of 1. The positions count: index 2
  // opens the shortcut list and index 3 shows the blinking update text.
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(StatusBar1);
    if (i == 0) {
      panel->setMinimumWidth(0);
      panel->setMaximumWidth(widths[i]);
    } else if (i == 3) {
      panel->setMinimumWidth(widths[i]);
      panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else {
      panel->setFixedWidth(widths[i]);
    }
    StatusPanels.push_back(panel);
    StatusBar1->addWidget(panel, i == 3 ? 1 : 0);
  }
  StatusPanels[2]->setText("Info tasti rapidi");
  StatusPanels[2]->setObjectName("InfoTastiRapidi");
  StatusPanels[2]->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so presses on this panel and on the two address labels are
  // picked up in eventFilter.
  StatusPanels[2]->installEventFilter(this);
  Label4 = new QLabel("info@brivolampex.it", StatusBar1);
  Label4->setObjectName("Label4");
  Label6 = new QLabel("www.brivolampex.it", StatusBar1);
  Label6->setObjectName("Label6");
  PortableLabel = new QLabel("Portable Version", this);
  PortableLabel->setObjectName("PortableLabel");
  betalabel = new QLabel(QString::fromStdString(kRevisionText), this);
  betalabel->setObjectName("betalabel");
  // The vendor's addresses give way (cut) before the window stops shrinking.
  for (QLabel* link : {Label4, Label6}) link->setMinimumWidth(1);
  StatusBar1->addPermanentWidget(Label4);
  StatusBar1->addPermanentWidget(Label6);
  StatusBar1->addPermanentWidget(PortableLabel);
  StatusBar1->addPermanentWidget(betalabel);
  StatusBar1->installEventFilter(this);
  Label4->installEventFilter(this);
  Label6->installEventFilter(this);
  Page->tabBar()->installEventFilter(this);

  // Wiring.
  connect(BtFiltra, &QPushButton::clicked, this, [this] { BtFiltraClick(); });
  connect(Filtra_Titolo, &QLineEdit::returnPressed, this, [this] { Filtra_TitoloKeyPress(); });
  connect(Filtra_Titolo, &QLineEdit::textChanged, this, [this] { Filtra_TitoloChange(); });
  // Fires for changes made by code as well as by the user; ResetGroupFilter blocks the signal for
  // that reason.
  connect(Filtra_Gruppo, &QComboBox::currentIndexChanged, this, [this] { BtFiltraClick(); });
  connect(BtSenzaFoto, &QCheckBox::clicked, this, [this] { BtSenzaFotoClick(); });
  connect(BtPaginaIndietro, &QPushButton::clicked, this, [this] { BtPaginaIndietroClick(); });
  connect(BtPaginaAvanti, &QPushButton::clicked, this, [this] { BtPaginaAvantiClick(); });
  connect(BtPaginaFinale, &QPushButton::clicked, this, [this] { BtPaginaFinaleClick(); });
  // The first-page button shares the reload button's handler.
  connect(BtPaginaIniziale, &QPushButton::clicked, this, [this] { BtAggiornaClick(); });
  connect(BtAggiorna, &QPushButton::clicked, this, [this] { BtAggiornaClick(); });
  connect(Star, &QPushButton::clicked, this, [this] { StarClick(); });
  connect(StarGreen, &QPushButton::clicked, this, [this] { StarGreenClick(); });
  // The leading :: selects the free function rather than a member of the window; the same holds
  // for the other commands written this way.
  connect(BtNuovoAnnuncio, &QPushButton::clicked, this, [this] { ::BtNuovoAnnuncioClick(this); });
  connect(BtModificaAnnuncio, &QPushButton::clicked, this, [this] { ::BtModificaAnnuncioClick(Lista, this); });
  connect(BtElimina, &QPushButton::clicked, this, [this] { ::BtEliminaClick(Lista, ChangedCallback()); });
  connect(BtOpzioni, &QPushButton::clicked, this, [] { ::BtOpzioniClick(); });
  // Goes through the menu item, so the button does nothing while that item is disabled.
  connect(BtAssistenza, &QPushButton::clicked, this, [this] { RunItem(Aprilaconsollediassistenza1); });
  connect(BtAnnullaTutto, &QPushButton::clicked, this, [] { BtAnnullaTuttoClick(); });
  connect(Image2, &QPushButton::clicked, this, [this] { Image2Click(); });
  connect(Page, &QTabWidget::currentChanged, this, [this](int index) { PageChange(index); });
  connect(Lista, &QTreeWidget::itemSelectionChanged, this, [this] { ListaSelectItem(); });
  connect(Lista, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { ListaClick(Lista->indexOfTopLevelItem(item)); });
  connect(Lista, &QTreeWidget::itemDoubleClicked, this, [this] { ::BtModificaAnnuncioClick(Lista, this); });
  connect(Lista->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListaColumnClick(column); });
}

// The action belongs to the menu and is deleted with it. The handler is moved into the connection
// and run through RunCommand, so an exception in a menu command does not escape into Qt's event
// loop, which does not support it.
QAction* TForm1::AddCommand(QMenu* menu, const char* name, const QString& caption, std::function<void()> handler) {
  auto* item = new QAction(caption, menu);
  item->setObjectName(name);
  menu->addAction(item);
  connect(item, &QAction::triggered, this, [handler = std::move(handler)] { RunCommand(handler); });
  return item;
}

// A command that succeeds returns from inside the try, so the log line and the warning are reached
// after a failure only. The warning opens once the catch block has ended, with the error text
// already copied.
void TForm1::RunCommand(const std::function<void()>& command) {
  std::string error;
  try {
    command();
    return;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "errore sconosciuto";
  }
  AddLog("Comando non completato : " + error);
  platform::Warning("Il comando non è stato completato per un errore imprevisto: i dettagli sono nel log.");
}

// Runs a menu command from elsewhere under the menu's own rule: a missing or disabled item is
// ignored.
void TForm1::RunItem(QAction* item) {
  if (item != nullptr && item->isEnabled()) item->trigger();
}

// Unlike ShowNotice, an empty text is stored as it is and no resting text replaces it.
void TForm1::SetPanelAvviso(const QString& text) {
  PanelAvviso->setText(text);
  PanelAvviso->setVisible(!text.isEmpty());
  // repaint draws at once rather than at the next turn of the event loop, so the text is visible
  // before long work on this thread begins.
  PanelAvviso->repaint();
}

// Draws the box by hand: 1 adds the two strokes of a tick, while another value leaves it empty.
// The value is kept in first_tab_icon_.
void TForm1::SetFirstTabIcon(int icon) {
  first_tab_icon_ = icon;
  QPixmap box(12, 12);
  box.fill(Qt::white);
  QPainter p(&box);
  p.setPen(Qt::black);
  // With a one-pixel pen a rectangle of 11 covers pixels 0 to 11, the full 12 of the picture; a
  // size of 12 would lose the right and bottom edges.
  p.drawRect(0, 0, 11, 11);
  if (icon == 1) {
    p.drawLine(2, 6, 5, 9);
    p.drawLine(5, 9, 10, 2);
  }
  // The painter must let go of the pixmap before an icon is made from it.
  p.end();
  if (Page != nullptr) Page->setTabIcon(0, QIcon(box));
}

// The two floating panels are in no layout, so they have to be moved by hand. The null tests allow
// a resize before they are built, and after PanelDrag is deleted.
void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Only the horizontal place follows the window; the panel keeps its own height on screen.
  if (PanelDrag != nullptr && PanelDrag->isVisible()) PanelDrag->move(width() - PanelDrag->width() - 20, PanelDrag->y());
  if (PanelUpdateBottom != nullptr)
    PanelUpdateBottom->move(width() - PanelUpdateBottom->width() - 8,
                            StatusBar1->y() - PanelUpdateBottom->height() - 4);
}

// ---------------------------------------------------------------------------------------
// The new-version notice

void TForm1::BuildUpdateNotice() {
  // A child of the window itself, so it can lie over the list. It starts hidden, and
  // ShowUpdateNotice places it and starts the timer.
  PanelUpdateBottom = new QWidget(this);
  PanelUpdateBottom->setObjectName("PanelUpdateBottom");
  PanelUpdateBottom->setFixedSize(379, 61);
  PanelUpdateBottom->setAutoFillBackground(true);
  PanelUpdateBottom->setStyleSheet("#PanelUpdateBottom { background: black; } QLabel { color: white; }");
  PanelUpdateBottom->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(PanelUpdateBottom);
  row->setContentsMargins(6, 4, 4, 4);
  ImageUpdateBottom = new QLabel(QString::fromUtf8("⬇"), PanelUpdateBottom);
  ImageUpdateBottom->setObjectName("ImageUpdateBottom");
  ImageUpdateBottom->setStyleSheet("font-size: 28px;");
  row->addWidget(ImageUpdateBottom);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  Label29 = new QLabel("Aggiornamento disponibile", PanelUpdateBottom);
  Label29->setObjectName("Label29");
  Label29->setStyleSheet("font-weight: bold;");
  Label30 = new QLabel("Clicca per aggiornare automaticamente Brivolampex", PanelUpdateBottom);
  Label30->setObjectName("Label30");
  Label31 = new QLabel("(Se riscontri problemi, disabilita temporaneamente l'antivirus)", PanelUpdateBottom);
  Label31->setObjectName("Label31");
  texts->addWidget(Label29);
  texts->addWidget(Label30);
  texts->addWidget(Label31);
  row->addLayout(texts, 1);
  Image4 = new QLabel(QString::fromUtf8("✕"), PanelUpdateBottom);
  Image4->setObjectName("Image4");
  Image4->setAlignment(Qt::AlignTop | Qt::AlignRight);
  row->addWidget(Image4);
  // eventFilter recognises a click by the label's parent being PanelUpdateBottom. A label added
  // inside a further container would not be recognised.
  for (QLabel* label : {ImageUpdateBottom, Label29, Label30, Label31, Image4}) label->installEventFilter(this);
  PanelUpdateBottom->hide();

  TimerNuovaVersione = new QTimer(this);
  TimerNuovaVersione->setObjectName("TimerNuovaVersione");
  TimerNuovaVersione->setInterval(1000);
  connect(TimerNuovaVersione, &QTimer::timeout, this, [this] { TimerNuovaVersioneTimer(); });
}

void TForm1::ShowUpdateNotice() {
  // Puts the panel 8 pixels from the right edge and 4 above the status bar: in a window 1041 wide,
  // the 379-pixel panel starts at x = 1041 - 379 - 8 = 654.
  PanelUpdateBottom->move(width() - PanelUpdateBottom->width() - 8, StatusBar1->y() - PanelUpdateBottom->height() - 4);
  PanelUpdateBottom->show();
  // Brings it in front of the central widget, which would otherwise be able to cover it.
  PanelUpdateBottom->raise();
  TimerNuovaVersione->start();
}

// The blink keeps no state of its own: the next text is worked out from the one the label shows
// now. Other code writing to this panel would therefore feed into the next step.
void TForm1::TimerNuovaVersioneTimer() {
  QLabel* panel = StatusPanels[3];
  panel->setText(QString::fromStdString(NextUpdateBlinkText(panel->text().toStdString())));
}

// Hides the panel only; the blinking text in the status bar is not stopped here.
void TForm1::Image4Click() { PanelUpdateBottom->hide(); }

// ---------------------------------------------------------------------------------------
// The start-up road

void TForm1::InstallMainWindowCalls() {
  // These calls capture the window directly, so they are valid only until the destructor replaces
  // MainWindow. The ones that capture nothing look up their data or window at the moment of the
  // call.
  MainWindow.AbilitaMainForm = [this](bool on) { AbilitaMainForm(on); };
  MainWindow.ShowUpdateNotice = [this] { ShowUpdateNotice(); };
  MainWindow.AfterSettingsLoad = [this] {
    ListaPage = 1;
    // Only the horizontal place is set again, from the width the window has once the settings are
    // loaded.
    PanelDrag->move(width() - PanelDrag->width() - 25, PanelDrag->y());
  };
  // The saved schedule is loaded first and started afterwards, and only if autostart is ticked. A
  // disabled start button is the sign of a run in progress, so it is not started a second time.
  MainWindow.LoadSchedule = [] {
    auto* schedule = RegisteredWindowAs<TForm_Schedule>(WindowKey::Schedule);
    if (schedule == nullptr) return;
    schedule->caricaSchedule();
    if (schedule->Schedule_Autostart->isChecked() && schedule->BtSchedule_Avvia->isEnabled())
      schedule->BtSchedule_AvviaClick();
  };
  MainWindow.FinishStartupMain = [this] { FinishStartupMain(); };
  MainWindow.SalvaDimensioniFinestra = [this] { SalvaDimensioniFinestra(); };
  // The schedule window's "Salva".
  SalvataggioHook = [] {
    SaveSettings(
        "Le impostazioni della programmazione restano in uso fino alla chiusura di Brivolampex, ma non sono state "
        "salvate.");
  };
  MainWindow.Publications = [] { return PublicationCounts{PublishQueue.size(), RunningPublishers.size()}; };
  // Running means the list has rows and the start button is disabled. An empty schedule counts as
  // not running whatever the button's state.
  MainWindow.ScheduleRunning = [] {
    auto* schedule = RegisteredWindowAs<TForm_Schedule>(WindowKey::Schedule);
    return schedule != nullptr && schedule->ListaSchedule->topLevelItemCount() > 0 &&
           !schedule->BtSchedule_Avvia->isEnabled();
  };
  MainWindow.ShowNotice = [this](const std::string& text) { ShowNotice(text); };
  MainWindow.EnablePanel1 = [this](bool on) { Panel1->setEnabled(on); };
  // Starts again from page 1 without search text or group, but keeps the filter for ads without
  // photos as the box stands.
  MainWindow.ReloadList = [this] {
    ListaPage = 1;
    CaricaLista(QString(), false, false, ReadListOptions().AnnunciPerPagina, QString(), QString(), false,
                BtSenzaFoto->isChecked());
  };
  MainWindow.ResetGroupFilter = [this] {
    // Without the blocker, going back to index 0 would call BtFiltraClick and load the list as a
    // side effect.
    const QSignalBlocker quiet(Filtra_Gruppo);
    Filtra_Gruppo->setCurrentIndex(0);
  };
  // Here the signal is not blocked, so clearing a filled box also runs Filtra_TitoloChange.
  MainWindow.ClearTitleFilter = [this] { Filtra_Titolo->clear(); };
  MainWindow.CaricaFirma = [this] { CaricaFirma(); };
  MainWindow.ClearCookies = [] { IdCookieManager1.Clear(); };
  InstallMainWindowServices();
  // The rows and both picture lists go together, since a row left behind would hold a number with
  // no picture.
  MainWindow.ClearList = [this] {
    Lista->clear();
    ImageListaBig.clear();
    thumbnail_cache_.clear();
  };
}

// The list and the command panel are switched on their own as well as through the window: Qt keeps
// a widget that was disabled directly disabled even when its parent is enabled again.
void TForm1::AbilitaMainForm(bool value) {
  setEnabled(value);
  Lista->setEnabled(value);
  Panel2->setEnabled(value);
  Programmazione1->setEnabled(value);
}

// An empty text hides the notice. The immediate repaint lets a message show before the caller goes
// on with blocking work.
void TForm1::ShowNotice(const std::string& text) {
  PanelAvviso->setText(QString::fromStdString(text.empty() ? std::string(kRestingNotice) : text));
  PanelAvviso->setVisible(!text.empty());
  PanelAvviso->repaint();
}

void TForm1::FinishStartupMain() {
  // Each step fails on its own.
  auto step = [](const std::function<void()>& fn) {
    // An exception ends just its own step and is dropped, so a list that fails to load does not
    // keep the news, the bump timer or the agenda check from starting.
    try {
      fn();
    } catch (...) {
    }
  };
  step([this] {
    // Comes first, so the window is usable even if a later step fails.
    setEnabled(true);
    Panel2->setEnabled(true);
    Lista->setEnabled(true);
  });
  step([this] {
    const bool gruppo_portale = Form_Opzioni != nullptr && Form_Opzioni->GruppoPortale->isChecked();
    const std::string tag_upper = QString::fromStdString(CurrentPortal).toUpper().toStdString();
    // When the portal's group filter reports true, the unfiltered load below is skipped.
    if (ApplyPortalGroupFilter(this, tag_upper, gruppo_portale)) return;
    ListaPage = 1;
    CaricaLista(QString(), false, false, ReadListOptions().AnnunciPerPagina, QString(), QString(), false, false);
  });
  step([] {
    if (Form_News != nullptr) Form_News->CaricaNews();
  });
  step([this] { CaricaFirma(); });
  // The constructor only creates this timer; it starts here, after the step that loads the list.
  step([this] { TimerAutoUp->start(); });
  step([] { StartCheckAgenda(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  try {
    // quit can send the window another close event; this test lets it through without asking the
    // user a second time.
    if (close_confirmed_ || ProgramEnding) {
      event->accept();
      return;
    }
    if (!ConfirmClose()) {
      event->ignore();
      return;
    }
    close_confirmed_ = true;
    event->accept();
    // The other windows (hidden, reused) must not keep the program running.
    QCoreApplication::quit();
  } catch (...) {
    // If asking fails with an exception the window closes, rather than leaving the user with one
    // that cannot be closed.
    event->accept();
  }
}

// Receives the events of the whole application as well as those of the labels it is installed on.
// Returning true consumes an event; a branch that only reacts falls through to the base class, and
// exceptions are stopped here so they do not reach Qt.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  try {
    if (event->type() == QEvent::KeyPress) {
      auto* widget = qobject_cast<QWidget*>(watched);
      // The window test leaves the function keys of other windows, such as the options, to those
      // windows. A key FormKeyDown does not use goes on to its widget.
      if (widget != nullptr && widget->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12 && FormKeyDown(key->key(), key->modifiers()))
          return true;
      }
    } else if (event->type() == QEvent::Wheel && Page != nullptr && Page->currentIndex() == 1 &&
               ListaUploadScroll != nullptr) {
      // Over the publication queue the wheel scrolls the queue, whatever panel is under it.
      auto* widget = qobject_cast<QWidget*>(watched);
      auto* wheel = static_cast<QWheelEvent*>(event);
      // The event's own position is relative to the widget under the pointer, so the global one is
      // converted to the scroll area's coordinates.
      const QPoint at = ListaUploadScroll->mapFromGlobal(wheel->globalPosition().toPoint());
      if (widget != nullptr && widget->window() == this && ListaUploadScroll->rect().contains(at) &&
          WheelScrollsBox(ListaUploadScroll, *wheel))
        return true;
    } else if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) &&
               watched == PanelDragColor) {
      // The handler reacts to the drag, then the event is ignored so this area does not accept the
      // drop; returning true keeps the widget from answering otherwise.
      PanelDragColorDragOver();
      static_cast<QDragMoveEvent*>(event)->ignore();
      return true;
    } else if (event->type() == QEvent::MouseButtonRelease && PanelUpdateBottom != nullptr &&
               watched->parent() == PanelUpdateBottom) {
      // The cross only closes the notice, while a click on another label of the panel starts the
      // update.
      if (watched == Image4) Image4Click();
      else ::ImageUpdateBottomClick();
      return true;
    } else if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Presses on the status bar's panels reach StatusBar1 itself (the labels ignore them).
      if (!StatusPanels.empty() && watched == StatusPanels[2]) {
        ToggleKeysPanel();
        return true;
      }
      if (watched == Label4 || watched == Label6) {
        if (watched == Label4) Label4Click();
        else Label6Click();
        return true;
      }
      // Neither this call nor the tab bar's returns true, so the press still reaches the widget
      // and a click on a tab still changes page.
      if (watched == StatusBar1) StatusBar1Click(static_cast<int>(mouse->position().x()));
      if (Page != nullptr && watched == Page->tabBar())
        PageMouseDown(static_cast<int>(mouse->position().x()), static_cast<int>(mouse->position().y()));
    } else if (event->type() == QEvent::MouseMove) {
      // Only parts of the status bar and the tab bar can be clicked, so the hand cursor is decided
      // again from the position on each move.
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (watched == StatusBar1)
        StatusBar1->setCursor(StatusBar1HandAt(static_cast<int>(mouse->position().x())) ? Qt::PointingHandCursor
                                                                                         : Qt::ArrowCursor);
      if (Page != nullptr && watched == Page->tabBar())
        Page->tabBar()->setCursor(PageIconHit(static_cast<int>(mouse->position().x()),
                                              static_cast<int>(mouse->position().y()))
                                      ? Qt::PointingHandCursor
                                      : Qt::ArrowCursor);
    }
  } catch (...) {
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::InstallMainWindowServices() {
  MainWindowServices& s = MainWindowService();
  // Each service that needs the window keeps a copy of this guarded pointer, which Qt sets to null
  // when the window is destroyed. The guarded calls then do nothing or return a neutral answer
  // such as null, false or page 1.
  QPointer<TForm1> self(this);
  s.Window = [self]() -> QWidget* { return self.data(); };
  s.Lista = [self]() -> QTreeWidget* { return self ? self->Lista : nullptr; };
  s.CaricaLista = [self](const ListReload& r) {
    if (!self) return;
    // A PerPage of 0 or less takes the page length from the list options; 50 would be used as 50.
    // The current page is not touched, so a caller wanting another one sets it with SetListaPage
    // first.
    self->CaricaLista(QString::fromStdString(r.Search), r.OnlyAutoUp, r.OnlyFavourites,
                      r.PerPage > 0 ? r.PerPage : self->ReadListOptions().AnnunciPerPagina,
                      QString::fromStdString(r.OnlyId), QString::fromStdString(r.Group), r.OnlyNotActive,
                      r.OnlyWithoutPhoto);
  };
  s.ReloadList = [self] {
    if (self) self->ReloadWithFilter();
  };
  s.ListaPage = [self] { return self ? self->ListaPage : 1; };
  s.SetListaPage = [self](int page) {
    // Raises anything below 1 to 1, so 0 and -3 both become the first page. It stores the number
    // without reloading the list.
    if (self) self->ListaPage = std::max(page, 1);
  };
  // The row number is a first guess and the ad id decides. If a job began with its ad at row 4 and
  // a reload put it at row 7, the id at row 4 no longer matches and RowOfAd finds row 7. A
  // negative row or an empty id is refused without a search, and false also means the ad is not in
  // the list.
  s.SetRowText = [self](int row, const std::string& ad_id, int column, const std::string& text) {
    if (!self || row < 0 || ad_id.empty()) return false;
    // A reload since the job began moved or dropped the row: the ad's row is found again by id.
    QTreeWidgetItem* item = row < self->Lista->topLevelItemCount() ? self->Lista->topLevelItem(row) : nullptr;
    if (item == nullptr || item->text(kListAdIdColumn).toStdString() != ad_id) item = self->RowOfAd(ad_id);
    if (item == nullptr) return false;
    item->setText(column, QString::fromStdString(text));
    // The caption's counts follow each status.
    if (column == kListStatusColumn) UpdateListCaption(self->Lista);
    return true;
  };
  s.RefreshListCaption = [self] {
    if (self) UpdateListCaption(self->Lista);
  };
  s.ShowNotice = [self](const std::string& text) {
    if (self) self->ShowNotice(text);
  };
  s.AddMonthlyPublications = [](int n) { return AddMonthlyPublications(n); };
  s.GetMonthlyPublications = [] { return GetMonthlyPublications(); };
  s.PortalLogo = [self](const std::string& tag) { return GetPortalLogo(self.data(), tag); };
  s.PortalItem = [self](const std::string& tag) -> QAction* { return self ? self->PortalItem(tag) : nullptr; };
  s.RefreshPortalMenu = [self] {
    if (self) self->RegolaPopupPortale();
  };
  s.ShowMenuItem = [self](MainMenuItem item, bool visible) {
    // An item with no matching action is skipped.
    if (QAction* action = self ? self->MenuItem(item) : nullptr) action->setVisible(visible);
  };
  s.ShowBumpCountdown = [self](bool visible) {
    if (self) self->RimettiInCimaVisibile(visible);
  };
  s.LoadPrinters = [self] {
    if (self) self->CaricaStampanti();
  };
  s.ShowWhatsNew = [self](const std::string& url) {
    if (self) self->MostraWhatsNew(QString::fromStdString(url));
  };
  s.LoadCookies = [self](const std::string& tag, const std::string& home) {
    if (self) self->CaricaCookie(QString::fromStdString(tag), QString::fromStdString(home));
  };
  s.ClearStoredCookies = [self](const std::string& tag) {
    return self && self->SalvaCookie(QString(), QString::fromStdString(tag));
  };
  s.ClearHostCookies = [self](const std::string& host) {
    if (self) self->ClearSingleHostCookie(QString::fromStdString(host));
  };
  s.DeleteBrowserCookies = [self](const std::string& host) {
    if (self) self->DeleteBrowserCookies(QString::fromStdString(host));
  };
  s.ClearAllCookies = [self] {
    if (self) self->ClearAllCookies();
  };
  s.BuildGroupMenus = [self] {
    if (self) self->CreaListaGruppiMenu();
  };
  s.DeleteArchived = [self](int days) {
    if (self) self->EliminaArchiviati(days);
  };
  s.ShowMonthlyCounter = [self](int count) {
    if (self) self->LabelCounter->setText(QString("Annunci pubblicati questo mese : %1").arg(count));
  };
  // Each report window is looked up separately, so one that is not registered does not keep the
  // other from getting the dates.
  s.SetReportRange = [](const QDate& from, const QDate& to) {
    if (auto* sold = RegisteredWindowAs<TForm_Venduti>(WindowKey::SoldAds)) {
      sold->Dal->setDate(from);
      sold->Al->setDate(to);
    }
    if (auto* statistics = RegisteredWindowAs<TForm_Statistiche>(WindowKey::Statistics)) {
      statistics->Dal->setDate(from);
      statistics->Al->setDate(to);
    }
  };
  s.ShowPage = [self](int page) {
    if (self) self->Page->setCurrentIndex(page);
  };
  s.ChangeMode = [self] { return self ? self->ChangeMode() : std::string(); };
  // The editor's notice of a saved ad comes back to the window here, and is dropped if the window
  // has gone meanwhile.
  SetAdSavedHandler([self](const AdSavedNotice& notice) {
    if (self) self->AdSaved(notice);
  });
}

// Compares the id text of the rows now in the list, from the top, and returns the first match.
// Null means the ad is not among the loaded rows, not that it does not exist. The pointer is good
// only until the next reload.
QTreeWidgetItem* TForm1::RowOfAd(const std::string& ad_id) const {
  for (int i = 0; i < Lista->topLevelItemCount(); ++i)
    if (Lista->topLevelItem(i)->text(kListAdIdColumn).toStdString() == ad_id) return Lista->topLevelItem(i);
  return nullptr;
}

// An ad shown in the list and not sold has its row changed in place, which keeps the user's page.
// A new ad, one outside the loaded rows, a sold one or a failed update leads to a reload from page
// 1.
void TForm1::AdSaved(const AdSavedNotice& notice) {
  // The row is found by its ad id: a reload since the editor opened frees the rows it had.
  QTreeWidgetItem* row = RowOfAd(notice.ad_id);
  // A sold ad leaves the list, which then starts again from its first page.
  bool reload = row == nullptr || notice.sold;
  if (row != nullptr && notice.sold) {
    // Deleting the item also takes it out of the tree; the pointer must not be used after this.
    delete row;
  } else if (row != nullptr) {
    try {
      // Keeps what follows the first " - ", whose length is the 3 added: "Motori - Auto" gives
      // "Auto", and "A - B - C" gives "B - C". Text without the separator is kept whole, and the
      // cell takes at most 100 characters.
      const size_t dash = notice.category_text.find(" - ");
      const std::string category =
          dash == std::string::npos ? notice.category_text : notice.category_text.substr(dash + 3);
      row->setText(0, QString::fromStdString(notice.title));
      row->setText(1, QString::fromStdString(category).left(100));
      // A price of "100" becomes "100 €", or "100 € (+sped.)" with shipping. An empty price clears
      // the cell, shipping mark included.
      row->setText(2, notice.price.empty() ? QString()
                                           : QString::fromStdString(notice.price + (notice.shipping ? " € (+sped.)" : " €")));
      row->setText(8, QString::fromStdString(notice.rif));
      RefreshRowThumbnail(row, notice);
    } catch (const std::exception& e) {
      AddLog(std::string("Aggiornamento della riga dell'annuncio : ") + e.what());
      // The row may be half written at this point, so the list is loaded afresh.
      reload = true;
    }
  }
  if (!reload) return;
  ListaPage = 1;
  // The title search and the chosen group are kept, so the user's filter survives the return to
  // page 1.
  CaricaLista(Filtra_Titolo->text(), false, false, ReadListOptions().AnnunciPerPagina, QString(),
              Filtra_Gruppo->currentText(), false, false);
}

// Changes the data the row's picture is drawn from, without reloading the list. It does nothing
// when the row has no picture number, the database is not open or the number lies outside
// ImageListaBig.
void TForm1::RefreshRowThumbnail(QTreeWidgetItem* row, const AdSavedNotice& notice) {
  const QVariant picture = row->data(0, Qt::UserRole + 1);
  if (!picture.isValid() || !Database) return;
  const int index = picture.toInt();
  if (index < 0 || index >= static_cast<int>(ImageListaBig.size())) return;
  // A reference, so the assignments below change the list's own entry.
  ListThumbnailSource& source = ImageListaBig[index];
  // Adding 0 makes the database order indice as a number, so 2 comes before 10 even if the values
  // are stored as text. The first one is the thumbnail shown.
  const std::string thumbnail =
      Database->Query("SELECT data FROM table_fotosmall2 WHERE idannuncio = ? ORDER BY indice+0 ASC LIMIT 1", {notice.ad_id})
          .Scalar();
  // With no thumbnail found, the earlier picture stays while the marks and the photo count below
  // are still brought up to date.
  if (!thumbnail.empty()) source.ThumbnailBase64 = thumbnail;
  source.AutoUp = notice.auto_up;
  source.AutoPageUp = std::to_string(notice.auto_page_up);
  source.Favourite = notice.favourite;
  source.Border = notice.border;
  source.Locked = notice.locked;
  source.PhotoCount = static_cast<int>(
      QueryInt64("SELECT count(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {notice.ad_id}));
  // The finished picture under this number shows the old data, so it is replaced with a null one.
  // The cache has its own length test because it may hold fewer entries than ImageListaBig.
  if (index < static_cast<int>(thumbnail_cache_.size())) thumbnail_cache_[index] = QPixmap();
  // The row's stored number has not changed, so the model has nothing to report for the new
  // picture; the repaint has to be asked for.
  Lista->viewport()->update();
}

