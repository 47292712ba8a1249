// The ad editor window: pages, category switch, location cascade, shipping carriers, openers.
#include "editor/form_nuovo_articolo.h"

#include "editor/name_search.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/database.h"
#include "core/ini_file.h"
#include "core/option_table.h"
#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "options/window_layout.h"
#include "core/image_helpers.h"
#include "core/text_helpers.h"
#include "editor/details_layout.h"
#include "editor/editor.h"
#include "editor/editor_tools.h"
#include "editor/editor_map.h"
#include "editor/editor_widgets.h"
#include "platform/combo_search.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/worker_thread.h"
#include "portals/subito/subito.h"
#include "publishing/connector_table.h"
#include "publishing/widget_helpers.h"
#include "platform/window_fit.h"

using namespace editor_ui;

// Open editors, not owned by the list. ShowEditor adds them; closeEvent and the destructor take
// them off.
std::vector<TForm_NuovoArticolo*> OpenEditors;
std::string LastImageFolder;

namespace {
// A static inside a function is built on first use, so a handler can be set at any point of the
// program's start. It is empty until then.
AdSavedHandler& SavedHandler() {
  static AdSavedHandler handler;
  return handler;
}

// Puts a scroll area over the whole page and returns the widget that holds the page's controls:
// it follows the page's size and scrolls once the controls need more room than the page has.
QWidget* ScrolledPage(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* inner = new QWidget;
  scroll->setWidget(inner);
  return inner;
}

// The window's size is kept in a section of the settings file of its own, under the key names
// the main window uses for its size.
constexpr char kSizeSection[] = "NuovoArticolo";
// The size a new window starts with, and the fallback for a stored length that is missing or out
// of range.
constexpr int kDesignWidth = 879, kDesignHeight = 616;
// The smallest window: every page scrolls below it.
constexpr int kMinimumWidth = 560, kMinimumHeight = 400;
// The most characters the user may type or paste into the description.
constexpr int kDescriptionMaxLength = 10000;

WindowLayout DesignLayout() {
  WindowLayout layout;
  layout.width = kDesignWidth;
  layout.height = kDesignHeight;
  return layout;
}

// Accepts 1 to 100000 and otherwise returns the design length: 0, -5 and 100001 give design, 700
// stays 700. The range is checked on the wide type, before the cast to int could lose digits.
int StoredLength(const IniFile& ini, const char* key, int design) {
  const long long value = ini.ReadInteger(kSizeSection, key, design);
  return value > 0 && value <= 100000 ? static_cast<int>(value) : design;
}

// Radio buttons under one parent widget exclude each other, so each set of choices needs a row
// inside a widget of its own.
QRadioButton* RadioRow(QBoxLayout* row, const char* name, const char* caption, bool checked = false) {
  QRadioButton* radio = Radio(name, caption, checked);
  row->addWidget(radio);
  return radio;
}
}  // namespace

// Replaces the previous handler; there is only one at a time, and an empty one turns the notices
// off.
void SetAdSavedHandler(AdSavedHandler handler) { SavedHandler() = std::move(handler); }
void NotifyAdSaved(const AdSavedNotice& notice) {
  if (SavedHandler()) SavedHandler()(notice);
}

// Sets the text from code without the length limit: the flag tells the document handler that this
// is no user edit. A stored description of 12000 characters therefore stays whole.
void TForm_NuovoArticolo::SetDescrizioneText(const QString& text) {
  setting_description_ = true;
  Descrizione->setPlainText(text);
  setting_description_ = false;
}

// --- small controls ---------------------------------------------------------------------

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // QLabel has no clicked signal, so it is made here from the release of the left button; the
  // other buttons keep only the label's own behaviour.
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) emit clicked();
}

// --- window -----------------------------------------------------------------------------

TForm_NuovoArticolo::TForm_NuovoArticolo(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_NuovoArticolo");
  // The object is destroyed after closing, so a pointer to an editor must not be kept past that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Nuovo annuncio");
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kDesignWidth, kDesignHeight);
  setFont(QFont("Tahoma", 8));
  setAcceptDrops(true);
  BuildWindow();
  BuildAids();
  PageControl1->setCurrentIndex(0);
  RestoreWindowSize();
  // Centred on the screen; a size kept from a larger screen is brought within this one, so
  // that the save button at the bottom stays on the screen.
  platform::KeepWindowOnScreen(*this);
}

// Runs after the constructor has set the design size, so unreadable settings simply leave that
// size in place.
void TForm_NuovoArticolo::RestoreWindowSize() {
  try {
    const IniFile ini(SettingsFilePath());
    WindowLayout stored = DesignLayout();
    stored.width = StoredLength(ini, "larghezza", kDesignWidth);
    stored.height = StoredLength(ini, "altezza", kDesignHeight);
    stored.maximized = ini.ReadBool(kSizeSection, "maximized", false);
    // A size below the window's minimum (kept by an older version) is not taken.
    stored.width = std::max(stored.width, minimumWidth());
    stored.height = std::max(stored.height, minimumHeight());
    ApplyWindowLayout(*this, nullptr, stored, nullptr, DesignLayout());
  } catch (const std::exception&) {
  }
}

// Writes the keys that RestoreWindowSize reads, so both must keep the same names and section. A
// failed write is dropped, and the window still closes.
void TForm_NuovoArticolo::SaveWindowSize() const {
  try {
    const WindowLayout now = CurrentWindowLayout(*this, nullptr);
    // Never below the minimum, whatever the window manager reported.
    const int height = std::max(now.height, minimumHeight());
    const int width = std::max(now.width, minimumWidth());
    UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
      ini.WriteInteger(kSizeSection, "altezza", height);
      ini.WriteInteger(kSizeSection, "larghezza", width);
      ini.WriteBool(kSizeSection, "maximized", now.maximized);
    });
  } catch (const std::exception&) {
  }
}

TForm_NuovoArticolo::~TForm_NuovoArticolo() {
  // The map page answers its pending source requests while it goes: they find no browser and
  // leave the editor's fields alone.
  platform::Browser* web = Web;
  Web = nullptr;
  delete web;
  // closeEvent has usually done this already, and then nothing is found. It matters for an editor
  // destroyed without being closed, for example together with its owner.
  OpenEditors.erase(std::remove(OpenEditors.begin(), OpenEditors.end(), this), OpenEditors.end());
}

// The key under which the ad's photos are filed. A new ad has no id yet, so it uses the random one
// from OpenNewAdEditor.
std::string TForm_NuovoArticolo::PhotoId() const {
  return IsNewAd() ? TempPhotoId : ID_ADS->text().toStdString();
}

// The text of the read-only id box is the only mark of a new ad. Photo ids, the border preview and
// the question on closing depend on it.
bool TForm_NuovoArticolo::IsNewAd() const { return ID_ADS->text() == "??"; }

// Creates the tabs first and fills them afterwards, since the page builders expect their page to
// exist.
void TForm_NuovoArticolo::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget;
  PageControl1->setObjectName("PageControl1");
  layout->addWidget(PageControl1, 1);
  PanelBottom = new QWidget;
  PanelBottom->setObjectName("PanelBottom");
  auto* bottom = new QHBoxLayout(PanelBottom);
  BtSalvataggio = new QPushButton("Salva annuncio");
  BtSalvataggio->setObjectName("BtSalvataggio");
  bottom->addStretch();
  bottom->addWidget(BtSalvataggio);
  layout->addWidget(PanelBottom);
  connect(BtSalvataggio, &QPushButton::clicked, this, [this] { BtSalvataggioClick(); });

  // The order is binding: pages are filled by position, and BuildPageOthers looks up tab 7 by
  // number. Moving a caption alone would put controls under the wrong heading.
  const char* captions[9] = {"Descrizione annuncio", "Foto", "Mappa", "Dettagli Annuncio", "Magazzino",
                             "TAG Social", "Spedizioni", "Altri portali", "Extra e Note personali"};
  std::array<QWidget*, 9> pages{};
  for (int i = 0; i < 9; ++i) {
    pages[i] = new QWidget;
    pages[i]->setObjectName(QString("TabSheet%1").arg(i + 1));
    PageControl1->addTab(pages[i], captions[i]);
  }
  BuildPageDescription(pages[0]);
  BuildPagePhotos(pages[1]);
  BuildPageMap(pages[2]);
  BuildPageDetails(pages[3]);

  // page 4: warehouse
  auto* wf = new QFormLayout(ScrolledPage(pages[4]));
  Reparto = Edit(wf, "Reparto", "Reparto : ");
  Scaffale = Edit(wf, "Scaffale", "Scaffale : ");
  Posto = Edit(wf, "Posto", "Posto : ");
  // The range spans nearly the whole int type, so negative quantities can be entered too.
  Quantita = Spin(wf, "Quantita", "Quantità : ", -2147483647, 2147483647, 0);
  CodiceABarre = Edit(wf, "CodiceABarre", "Codice a barre : ");
  editor_ui::LimitTyping(CodiceABarre, kBarcodeMaxLength);

  // page 5: Instagram tags
  auto* tf = new QFormLayout(ScrolledPage(pages[5]));
  Tag = Edit(tf, "Tag", "TAG# : ");
  tf->addRow(new QLabel("I tag vengono aggiunti alla fine della descrizione e sono usati su Instagram."));
  LabelTAGAll = new LinkLabel("Imposta per tutti gli annunci questi TAG");
  LabelTAGAll->setObjectName("LabelTAGAll");
  tf->addRow(LabelTAGAll);
  connect(LabelTAGAll, &LinkLabel::clicked, this, [this] { LabelTAGAllClick(); });

  // page 6: shipping
  auto* sf = new QFormLayout(ScrolledPage(pages[6]));
  Spedizione_Disponibile = Check(sf, "Spedizione_Disponibile", "Disponibile per la spedizione");
  // The shipping kind and the parcel size sit in separate widgets; in a shared one, choosing a
  // size would clear the kind.
  auto* kind = new QWidget;
  auto* kind_row = new QVBoxLayout(kind);
  Spedizione_TuttoSubito =
      RadioRow(kind_row, "Spedizione_TuttoSubito", "Spedizione con TuttoSubito (Il cliente paga la spedizione)", true);
  Spedizione_Personale = RadioRow(kind_row, "Spedizione_Personale",
                                  "Spedizione gestita da te (Pagherai tu la spedizione in accordo con il cliente)");
  sf->addRow(kind);
  auto* sizes = new QWidget;
  auto* size_row = new QVBoxLayout(sizes);
  Spedizione_TuttoSubitoPiccolo = RadioRow(size_row, "Spedizione_TuttoSubitoPiccolo", "Piccolo (Massimo 2kg)", true);
  Spedizione_TuttoSubitoMedio =
      RadioRow(size_row, "Spedizione_TuttoSubitoMedio", "Medio (Massimo 5kg)  misure : (50x28x32cm)");
  Spedizione_TuttoSubitoGrande =
      RadioRow(size_row, "Spedizione_TuttoSubitoGrande", "Grande (Massimo 15kg)  misure  : (56x36x37cm)");
  Spedizione_TuttoSubitoMaxi =
      RadioRow(size_row, "Spedizione_TuttoSubitoMaxi", "Maxi (Massimo 20kg)  misure  : (60x40x40cm)");
  sf->addRow(sizes);
  // clicked is sent for the user's choice only. Code that ticks a size with setChecked has to call
  // CheckShipping itself if the carriers are to follow.
  for (QRadioButton* size : {Spedizione_TuttoSubitoPiccolo, Spedizione_TuttoSubitoMedio, Spedizione_TuttoSubitoGrande,
                             Spedizione_TuttoSubitoMaxi})
    connect(size, &QRadioButton::clicked, this, [this] { CheckShipping(); });
  Shipping_PosteItaliane = Check(sf, "Shipping_PosteItaliane", "Poste Italiane");
  Shipping_PosteItaliane->setChecked(true);
  // The user cannot change this box; CheckShipping sets it from the parcel size.
  Shipping_PosteItaliane->setEnabled(false);
  Shipping_InPost = Check(sf, "Shipping_InPost", "InPost");
  Shipping_BRT = Check(sf, "Shipping_BRT", "Bartolini BRT");
  Shipping_UPS = Check(sf, "Shipping_UPS", "UPS");
  Spedizione_PersonaleCosto = Edit(sf, "Spedizione_PersonaleCosto", "Costo di spedizione : ");
  LabelSpedizione = new LinkLabel("Imposta questa spedizione per tutti gli annunci");
  LabelSpedizione->setObjectName("LabelSpedizione");
  sf->addRow(LabelSpedizione);
  connect(LabelSpedizione, &LinkLabel::clicked, this, [this] { LabelSpedizioneClick(); });

  BuildPageOthers();
  auto* nf = new QFormLayout(ScrolledPage(pages[8]));
  Note = new QPlainTextEdit;
  Note->setObjectName("Note");
  nf->addRow("Note personali (mai pubblicate) :", Note);
  DataVendita = Edit(nf, "DataVendita", "Data di vendita : ");
  // Typing is blocked, which keeps free text out of the date; the buttons below are the user's way
  // to change it.
  DataVendita->setReadOnly(true);
  BtScegliData = new QPushButton("Scegli data");
  BtScegliData->setObjectName("BtScegliData");
  BtClearData = new QPushButton("Cancella data");
  BtClearData->setObjectName("BtClearData");
  nf->addRow(BtScegliData, BtClearData);
  Calendario = new QCalendarWidget;
  Calendario->setObjectName("Calendario");
  Calendario->hide();
  nf->addRow(Calendario);
  connect(BtScegliData, &QPushButton::clicked, this, [this] { BtScegliDataClick(); });
  connect(Calendario, &QCalendarWidget::clicked, this, [this] { CalendarioClick(); });
  connect(BtClearData, &QPushButton::clicked, this, [this] { BtClearDataClick(); });
}

// Fetches its page from the tab widget by number, so it can run only once BuildWindow has added
// the tabs.
void TForm_NuovoArticolo::BuildPageOthers() {
  auto* layout = new QVBoxLayout(ScrolledPage(PageControl1->widget(7)));
  layout->addWidget(new QLabel("AutoScout24 e Idealista"));
  BtScollegaAutoscout24 = new QPushButton("Scollega l'annuncio da Autoscout24");
  BtScollegaAutoscout24->setObjectName("BtScollegaAutoscout24");
  BtRiattivaAnnuncioIdealista = new QPushButton("Riattiva l'annuncio su Idealista");
  BtRiattivaAnnuncioIdealista->setObjectName("BtRiattivaAnnuncioIdealista");
  layout->addWidget(BtScollegaAutoscout24);
  layout->addWidget(BtRiattivaAnnuncioIdealista);
  layout->addStretch();
  connect(BtScollegaAutoscout24, &QPushButton::clicked, this, [this] { BtScollegaAutoscout24Click(); });
  connect(BtRiattivaAnnuncioIdealista, &QPushButton::clicked, this, [this] { BtRiattivaAnnuncioIdealistaClick(); });
}

void TForm_NuovoArticolo::BuildPageDescription(QWidget* page) {
  auto* f = new QFormLayout(ScrolledPage(page));

  ID_ADS = Edit(f, "ID_ADS", "ID : ", "??");
  ID_ADS->setReadOnly(true);
  ID_ADS->setEnabled(false);
  // labelForField gives null when a row has no label widget, hence the check before the name is
  // set.
  Label7 = qobject_cast<QLabel*>(f->labelForField(ID_ADS));
  if (Label7) Label7->setObjectName("Label7");
  IdTeoricoLabel = new QLabel("(ID progressivo teorico : x)");
  IdTeoricoLabel->setObjectName("IdTeoricoLabel");
  // Stays hidden unless OpenNewAdEditor can work out a number to show.
  IdTeoricoLabel->hide();
  f->addRow(IdTeoricoLabel);
  Oggetto = Edit(f, "Oggetto", "Titolo dell'annuncio : ");
  editor_ui::LimitTyping(Oggetto, kTitleMaxLength);
  RimanentiOggetto = new QLabel("Caratteri utilizzati 0/50");
  RimanentiOggetto->setObjectName("RimanentiOggetto");
  RimanentiOggetto->setToolTip("Lunghezza massima del titolo: 50 caratteri su Subito, 64 su Kijiji");
  BtAddTitle = new QPushButton("...");
  BtAddTitle->setObjectName("BtAddTitle");
  // PrepareFromSettings enables it when the matching option is ticked.
  BtAddTitle->setEnabled(false);
  f->addRow(RimanentiOggetto, BtAddTitle);
  connect(BtAddTitle, &QPushButton::clicked, this, [this] { BtAddTitleClick(); });
  Descrizione = new QPlainTextEdit;
  Descrizione->setObjectName("Descrizione");
  Descrizione->setMinimumHeight(200);  // room for a real description; the page scrolls
  f->addRow("Testo dell'annuncio : ", Descrizione);
  // The memo takes at most 10000 characters from the user: what an edit adds past them is
  // dropped from the end of what it added, and the rest of the text stays as it was.
  connect(Descrizione->document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
    // The edit is only noted here, because the document is still in the middle of changing; the
    // cut waits for the textChanged signal that follows.
    description_edit_ = {!setting_description_, position, added, removed};
  });
  connect(Descrizione, &QPlainTextEdit::textChanged, this, [this] {
    const DescriptionEdit edit = description_edit_;
    // Cleared before the cut, since removing text sends both signals again. That inner round
    // reports nothing added and ends at the next line.
    description_edit_.pending = false;
    // Text set by code and edits that do not lengthen the text are left alone, even when the text
    // is over the limit.
    if (!edit.pending || edit.added <= edit.removed) return;
    // characterCount includes the paragraph mark that closes every document, hence the minus one.
    const int length = Descrizione->document()->characterCount() - 1;
    // The length before the edit, worked backwards: pasting 30 characters into 9990 gives a length
    // of 10020, and 10020 - 30 + 0 = 9990.
    const int before = length - edit.added + edit.removed;
    // In that example 20 characters are too many, so 10 of the 30 stay. A stored text of 12000
    // keeps its length: typing 5 more gives 12005 - 12000 = 5, and just those 5 go.
    const int excess = length - std::max(kDescriptionMaxLength, before);
    if (excess <= 0) return;
    QTextCursor cut(Descrizione->document());
    // The selection covers the end of the added stretch and never starts before it, so the text
    // around the edit is not touched.
    cut.setPosition(edit.position + edit.added - std::min(excess, edit.added));
    cut.setPosition(edit.position + edit.added, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
  });
  RimanentiTesto = new LinkLabel("Caratteri utilizzati 0/2000 [0]");
  RimanentiTesto->setObjectName("RimanentiTesto");
  BtPasteOptionals = new QPushButton("Incolla optionals (0)");
  BtPasteOptionals->setObjectName("BtPasteOptionals");
  // Hidden until CategoriaChange picks the car category, the one case that shows it.
  BtPasteOptionals->hide();
  BtSetAll = new QPushButton("Set ALL");
  BtSetAll->setObjectName("BtSetAll");
  BtSetAll->hide();
  f->addRow(RimanentiTesto, BtPasteOptionals);
  f->addRow(BtSetAll);
  Rif = Edit(f, "Rif", "Rif. annuncio : ");
  editor_ui::LimitTyping(Rif, kRifMaxLength);
  Label51 = qobject_cast<QLabel*>(f->labelForField(Rif));
  if (Label51) Label51->setObjectName("Label51");
  GruppoBox = Combo(f, "GruppoBox", "Gruppo : ", {""}, false, 0);
  Gruppo2Box = Combo(f, "Gruppo2Box", "Gruppo 2 : ", {""}, false, 0);
  // A plain text box, because a price may be a range such as 40-50, which a number box would
  // refuse.
  Prezzo = Edit(f, "Prezzo", "Prezzo : ");
  f->addRow(new QLabel("Un intervallo come 40-50 dà un prezzo casuale tra i due valori."));
  auto* seller = new QWidget;
  auto* seller_row = new QHBoxLayout(seller);
  seller_row->setContentsMargins(0, 0, 0, 0);
  privato = RadioRow(seller_row, "privato", "Privato", true);
  Azienda = RadioRow(seller_row, "Azienda", "Azienda");
  seller_row->addStretch();
  f->addRow("Vendi come : ", seller);
  IvaEsposta = Check(f, "IvaEsposta", "IVA Esposta");
  IvaEsposta->setChecked(true);
  HidePhone = Check(f, "HidePhone", "Nascondi il numero di telefono");
  BordoColorato = Check(f, "BordoColorato", "Crea un bordo colorato nella foto principale");
  SpessoreBordo = Spin(f, "SpessoreBordo", "Spessore : ", -2147483647, 2147483647, 12);
  SpessoreBordo->setSingleStep(2);
  PanelColorBordo = new QPushButton;
  PanelColorBordo->setObjectName("PanelColorBordo");
  PanelColorBordo->setStyleSheet("background-color: red");
  BtMostraAnteprima = new LinkLabel("Mostra anteprima");
  BtMostraAnteprima->setObjectName("BtMostraAnteprima");
  f->addRow("Colore : ", PanelColorBordo);
  f->addRow(BtMostraAnteprima);
  connect(BtMostraAnteprima, &LinkLabel::clicked, this, [this] {
    // A new ad's photos live under its temporary id: no preview until it is saved.
    if (IsNewAd()) {
      platform::Warning("Salva prima l'annuncio per vedere l'anteprima del bordo sulla sua foto principale.");
      return;
    }
    const std::string id = ID_ADS->text().toStdString();
    try {
      // An ad without photos stops here with a warning. A failing query does not stop it: the
      // preview is then tried all the same.
      if (Database->Query("SELECT COUNT(*) FROM dbfoto.table_foto WHERE idannuncio = ?", {id}).Scalar() == "0") {
        platform::Warning("L'annuncio non ha foto su cui mostrare il bordo.");
        return;
      }
    } catch (const std::exception&) {
    }
    MostraAnteprimaBordo(id);
  });
  Panel3 = new QWidget;
  Panel3->setObjectName("Panel3");
  auto* p3 = new QFormLayout(Panel3);
  AutoUp = Check(p3, "AutoUp",
                 "Elimina e rimetti in cima automaticamente non appena questo annuncio supera la pagina :");
  AutoPageUp = Spin(p3, "AutoPageUp", "", 0, 100, 10);
  p3->addRow(new QLabel("(funziona solo su Subito)"));
  // Hidden by default; PrepareFromSettings shows it according to the automatic renewal option.
  Panel3->hide();
  f->addRow(Panel3);
  Preferito = Check(f, "Preferito", "Aggiungi questo annuncio ai preferiti");
  Locked = Check(f, "Locked",
                 "Blocca la pubblicazione o l'eliminazione di questo annuncio. E' possibile comunque verificarlo o "
                 "modificarlo.");
  Label_Creazione = new QLabel("Data creazione su Brivolampex : n/d");
  Label_Creazione->setObjectName("Label_Creazione");
  f->addRow(Label_Creazione);
}

// Lays out a fixed column of 200 pixels for the controls and gives the rest of the width to the
// map panel.
void TForm_NuovoArticolo::BuildPageMap(QWidget* page) {
  auto* layout = new QHBoxLayout(page);
  auto* side = new QWidget;
  side->setFixedWidth(200);
  auto* f = new QVBoxLayout(side);
  f->setContentsMargins(0, 0, 0, 0);
  f->addWidget(new QLabel("Mostra la posizione : "));
  auto* choice = new QWidget;
  auto* row = new QHBoxLayout(choice);
  row->setContentsMargins(0, 0, 0, 0);
  MappaSi = RadioRow(row, "MappaSi", "Si");
  MappaNo = RadioRow(row, "MappaNo", "No", true);
  f->addWidget(choice);
  BtMostra = new QPushButton("Mostra la mappa");
  BtMostra->setObjectName("BtMostra");
  f->addWidget(BtMostra);
  Label170 = new QLabel("Indirizzo :");
  Label170->setObjectName("Label170");
  f->addWidget(Label170);
  Indirizzo = new QLineEdit;
  Indirizzo->setObjectName("Indirizzo");
  f->addWidget(Indirizzo);
  BtCercaIndirizzo = new QPushButton("Cerca");
  BtCercaIndirizzo->setObjectName("BtCercaIndirizzo");
  f->addWidget(BtCercaIndirizzo);
  LabelEsempio = new QLabel("Esempio : Via Padova 21, Milano");
  LabelEsempio->setObjectName("LabelEsempio");
  f->addWidget(LabelEsempio);
  auto* help = new QLabel(
      "Scegli l'indirizzo dall'elenco dei risultati, oppure clicca con il tasto destro sulla mappa e scegli "
      "\"Mostra indirizzo\": la posizione viene letta dalla pagina.");
  help->setWordWrap(true);
  f->addWidget(help);
  f->addStretch();
  layout->addWidget(side);

  PanelMappa = new QWidget;
  PanelMappa->setObjectName("PanelMappa");
  PanelMappa->resize(661, 505);
  layout->addWidget(PanelMappa, 1);
  // This label and the two below are placed by hand on the map panel, which has no layout, so they
  // do not move when the panel grows.
  ImageWait = new QLabel("Ricerca della posizione in corso...", PanelMappa);
  ImageWait->setObjectName("ImageWait");
  ImageWait->setGeometry(12, 12, 240, 24);
  ImageMaps = new QLabel("Posizione trovata", PanelMappa);
  ImageMaps->setObjectName("ImageMaps");
  ImageMaps->setGeometry(12, 12, 120, 24);
  LabelAllMaps = new LinkLabel("Imposta per tutti questa mappa", PanelMappa);
  LabelAllMaps->setObjectName("LabelAllMaps");
  LabelAllMaps->setGeometry(260, 12, 260, 24);
  PanelMappa->installEventFilter(this);

  // Both timers are created stopped and without an interval; nothing ticks until one is started.
  TimerRecreate = new QTimer(this);
  TimerRecreate->setObjectName("TimerRecreate");
  TimerGetPosition = new QTimer(this);
  TimerGetPosition->setObjectName("TimerGetPosition");
  connect(TimerRecreate, &QTimer::timeout, this, [this] { TimerRecreateTimer(); });
  connect(TimerGetPosition, &QTimer::timeout, this, [this] { TimerGetPositionTimer(); });

  connect(MappaSi, &QRadioButton::clicked, this, [this] { ShowMappa(); });
  // Choosing No also forgets the position found so far. The HideMappa call at the end of this
  // method only hides controls and leaves the position alone.
  connect(MappaNo, &QRadioButton::clicked, this, [this] {
    HideMappa();
    MapPosition.clear();
  });
  connect(BtMostra, &QPushButton::clicked, this, [this] { BtMostraClick(); });
  connect(BtCercaIndirizzo, &QPushButton::clicked, this, [this] { BtCercaIndirizzoClick(); });
  // Enter goes through the button, so it does nothing while the button is disabled.
  connect(Indirizzo, &QLineEdit::returnPressed, this, [this] { BtCercaIndirizzo->click(); });
  connect(LabelAllMaps, &LinkLabel::clicked, this, [this] { LabelAllMapsClick(); });
  // Matches the initial choice of No; without it the address controls would show although the map
  // is off.
  HideMappa();
  ImageWait->hide();
  ImageMaps->hide();
  LabelAllMaps->hide();
}

// Works on the same controls as HideMappa, so one added here has to be added there too. The check
// allows for a control that does not exist.
void TForm_NuovoArticolo::ShowMappa() {
  for (QWidget* w : std::initializer_list<QWidget*>{BtMostra, Label170, Indirizzo, BtCercaIndirizzo, LabelEsempio})
    if (w) w->show();
}

void TForm_NuovoArticolo::HideMappa() {
  for (QWidget* w : std::initializer_list<QWidget*>{BtMostra, Label170, Indirizzo, BtCercaIndirizzo, LabelEsempio})
    if (w) w->hide();
}

// Builds the shared fields at the top and the panels of the categories below them, then connects
// both. The category panels share one place, and CategoriaChange decides which is seen.
void TForm_NuovoArticolo::BuildPageDetails(QWidget* page) {
  QWidget* area = ScrolledPage(page);
  auto* top = new QWidget(area);
  auto* grid = new QGridLayout(top);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  auto label = [&](const char* text, int r, int c) { grid->addWidget(new QLabel(QString::fromUtf8(text)), r, c); };
  auto combo = [&](const char* name, int r, int c) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    // Long entries do not widen the page; the open list still shows them whole.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    grid->addWidget(box, r, c);
    return box;
  };
  label("Regione :", 0, 0);
  Subito_Regione = combo("Subito_Regione", 0, 1);
  for (const std::string& e : RegionEntries()) Subito_Regione->addItem(QString::fromStdString(e));
  // No region is chosen at first; a combo box would otherwise take its first entry as the choice.
  Subito_Regione->setCurrentIndex(-1);
  label("Provincia :", 0, 2);
  // Names and captions are crossed: Subito_Citta is the list labelled Provincia, and
  // Subito_Provincia is the one labelled Città. The order of choice is region, Subito_Citta,
  // Subito_Provincia.
  Subito_Citta = combo("Subito_Citta", 0, 3);
  // Enabled by Subito_RegioneChange, since its entries depend on the region.
  Subito_Citta->setEnabled(false);
  label("Città :", 1, 0);
  Subito_Provincia = combo("Subito_Provincia", 1, 1);
  Subito_Provincia->setEnabled(false);
  for (QComboBox* place : {Subito_Regione, Subito_Citta, Subito_Provincia}) platform::SearchComboByName(place);
  label("Telefono : ", 1, 2);
  Subito_extra_telefono = new QLineEdit;
  Subito_extra_telefono->setObjectName("Subito_extra_telefono");
  grid->addWidget(Subito_extra_telefono, 1, 3);
  Label_ImpostaLocalita = new LinkLabel("Imposta questa località per tutti gli annunci");
  Label_ImpostaLocalita->setObjectName("Label_ImpostaLocalita");
  grid->addWidget(Label_ImpostaLocalita, 2, 1);
  connect(Label_ImpostaLocalita, &LinkLabel::clicked, this,
          [this] { Label_ImpostaLocalitaClick(); });
  label("Categoria : ", 3, 0);
  Categoria = combo("Categoria", 3, 1);
  for (const std::string& e : CategoryEntries()) Categoria->addItem(QString::fromStdString(e));
  Categoria->setCurrentIndex(0);
  LabelAgente = new QLabel("Agente : ");
  LabelAgente->setObjectName("LabelAgente");
  grid->addWidget(LabelAgente, 3, 2);
  Idealista_Agente = combo("Idealista_Agente", 3, 3);
  // The agent row stays hidden until IdealistaShowAgentChooser finds that it applies.
  LabelAgente->hide();
  Idealista_Agente->hide();
  // A child of the page and not of the scrolled area, so the notice keeps its place while the
  // fields scroll.
  PanelAggiornamento = new QLabel("Aggiornamento dati, attendere...", page);
  PanelAggiornamento->setObjectName("PanelAggiornamento");
  PanelAggiornamento->setGeometry(300, 300, 260, 40);
  PanelAggiornamento->hide();

  // activated is sent when the user picks an entry, not when code sets the index. Code that fills
  // the lists must call the handlers itself, as OpenNewAdEditor does.
  connect(Subito_Regione, &QComboBox::activated, this, [this] { Subito_RegioneChange(); });
  connect(Subito_Citta, &QComboBox::activated, this, [this] { Subito_CittaChange(); });
  for (QComboBox* list : {Subito_Regione, Subito_Citta, Subito_Provincia}) NameSearch::Install(list);
  connect(Categoria, &QComboBox::activated, this, [this] { CategoriaChange(); });

  BuildPanels(area, top);
  // Keeps the waiting notice above the widgets it overlaps.
  PanelAggiornamento->raise();

  connect(Auto_Marca, &QComboBox::activated, this, [this] { Auto_MarcaChange(); });
  connect(Auto_Modello, &QComboBox::activated, this, [this] { Auto_ModelloChange(); });
  connect(Moto_Marca, &QComboBox::activated, this, [this] { Moto_MarcaChange(); });
  connect(Moto_Modello, &QComboBox::activated, this, [this] { Moto_ModelloChange(); });
  // toggled, unlike clicked, is also sent when code changes the box, so the terrain list follows a
  // loaded ad as well.
  connect(TerreniGarage_SoloTerreno, &QCheckBox::toggled, this, [this] { TerreniGarage_SoloTerrenoClick(); });
  connect(Appartamenti_Piano, &QComboBox::activated, this, [this] { Appartamenti_PianoChange(); });
  connect(BtMostraOptionals, &QPushButton::clicked, this, [this] { EditorShowOptionals(this); });
  connect(BtRecuperaDati, &QPushButton::clicked, this, [this] { BtRecuperaDatiClick(); });
  // This button belongs to the description page, so BuildPageDescription must have run before.
  connect(BtPasteOptionals, &QPushButton::clicked, this, [this] { BtPasteOptionalsClick(); });
}

// --- category switch ---------------------------------------------------------------------

void TForm_NuovoArticolo::NascondiTuttiPannelli() {
  // Everything that depends on the category is hidden here; CategoriaChange then shows only what
  // the new one needs.
  BtPasteOptionals->hide();
  for (QWidget* panel : panels_) panel->hide();
  LabelAgente->hide();
  Idealista_Agente->hide();
}

// The position is asked for at each call and not remembered. Raising the panel puts it over the
// others, which are placed at the same point.
void TForm_NuovoArticolo::PlacePanel(QWidget* panel) {
  panel->move(details_layout_->PanelOrigin());
  panel->show();
  panel->raise();
}

QWidget* TForm_NuovoArticolo::VisiblePanel() const {
  // isHidden tells whether the panel itself was hidden. isVisible would be false for every panel
  // while another tab is in front or the window is not shown yet.
  for (QWidget* panel : panels_)
    if (!panel->isHidden()) return panel;
  return nullptr;
}

// Switches the details page to the chosen category: hide everything, reset the new panel's fields,
// show it. Whatever was entered in that panel earlier is lost, so loaded values have to be set
// after this call.
void TForm_NuovoArticolo::CategoriaChange() {
  try {
    const int index = Categoria->currentIndex();
    // No choice, or the same category picked again, changes nothing; without this a second pick
    // would reset the fields just filled in.
    if (index < 0 || index == LastCategoryIndex) return;
    NascondiTuttiPannelli();
    // The reset comes before the panel is shown, so old values are not seen in between.
    auto show = [this](void (TForm_NuovoArticolo::*reset)(), QWidget* panel) {
      if (reset) (this->*reset)();
      PlacePanel(panel);
    };
    // Property categories also offer the Idealista agent. It has to come after
    // NascondiTuttiPannelli, which hides the agent row.
    auto housing = [&](void (TForm_NuovoArticolo::*reset)(), QWidget* panel) {
      IdealistaShowAgentChooser(false);
      show(reset, panel);
    };
    using F = TForm_NuovoArticolo;
    // The cases are positions in the list from CategoryEntries, so inserting an entry there shifts
    // them. For example 3 resets and shows the motorbike panel, while 8 has no case and gets
    // Panelgenerico.
    switch (index) {
      case 1:
        AzzeraValoriAuto();
        // NascondiTuttiPannelli has just hidden this button, and only cars bring it back.
        BtPasteOptionals->show();
        PlacePanel(PanelAuto);
        break;
      case 2:
        RicambiAuto_Condizioni->setCurrentIndex(0);
        RicambiAuto_Tipologia->setCurrentIndex(0);
        PlacePanel(PanelRicambiAuto);
        break;
      case 4:
        RicambiMoto_Condizioni->setCurrentIndex(0);
        PlacePanel(PanelRicambiMoto);
        break;
      case 10: case 11: case 15: housing(&F::AzzeraValoriAppartamenti, PanelAppartamenti); break;
      case 12: housing(&F::AzzeraValoriPostiLetto, PanelPostiLetto); break;
      case 13: case 14: housing(&F::AzzeraValoriTerreniGarage, PanelTerreniGarage); break;
      case 16: housing(&F::AzzeraValoriCaseVacanza, PanelCasevacanza); break;
      case 17: housing(&F::AzzeraValoriLocaliCommerciali, PanelLocaliCommerciali); break;
      case 3: show(&F::AzzeraValoriMoto, PanelMoto); break;
      case 5: show(&F::AzzeraValoriNautica, PanelNautica); break;
      case 6: show(&F::AzzeraValoriCaravan, Panelcaravan); break;
      case 7: show(&F::AzzeraValoriVeicoliCommerciali, PanelVeicoliCommerciali); break;
      case 20: show(&F::AzzeraValoriInformatica, PanelInformatica); break;
      case 22: show(&F::AzzeraValoriAudioVideo, PanelAudioVideo); break;
      case 24: show(&F::AzzeraValoriTelefonia, PanelTelefonia); break;
      case 30: show(&F::AzzeraValoriAbbigliamento, PanelAbbigliamento); break;
      case 31: show(&F::AzzeraValoriBambini, PanelBambini); break;
      case 37: show(&F::AzzeraValoriSport, PanelSport); break;
      case 38: show(&F::AzzeraValoriBiciclette, PanelBiciclette); break;
      case 39: show(&F::AzzeraValoriCollezionismo, PanelCollezionismo); break;
      case 40: show(&F::AzzeraValoriAnimali, PanelAnimali); break;
      default: PlacePanel(Panelgenerico); break;
    }
    // Set at the end, so that after an exception the category does not count as shown and picking
    // it again repeats the switch.
    LastCategoryIndex = index;
  } catch (const std::exception&) {
  }
}

// Shows the agent row if an Idealista code is entered in the options; otherwise the row stays as
// hidden as CategoriaChange left it.
void TForm_NuovoArticolo::IdealistaShowAgentChooser(bool select) {
  try {
    if (!Form_Opzioni || !Form_Opzioni->Idealista_codice || Form_Opzioni->Idealista_codice->text().isEmpty()) return;
    LabelAgente->show();
    Idealista_Agente->show();
    // The connector fills the list and chooses the ad's agent.
    const auto& chooser = ConnectorEntry("idealista").Services.IdealistaShowAgentChooser;
    // The connector may have no such service. A new ad is never asked to select its agent,
    // whatever the caller wants, because nothing is stored for it yet.
    if (chooser) chooser(this, select && !IsNewAd());
  } catch (const std::exception&) {
  }
}

// --- look-ups ----------------------------------------------------------------------------

void TForm_NuovoArticolo::StartLookup(bool car, const std::string& brand, const std::string& model) {
  // Shared by cars and motorbikes: car picks which pair of fields is filled and which panel is
  // locked. An empty model means the look-up is for the brand alone.
  auto worker = std::make_shared<TSubitoAutoBrand>();
  (car ? worker->CarBrand : worker->BikeBrand) = brand;
  (car ? worker->CarModel : worker->BikeModel) = model;
  worker->Editor = this;
  worker->WaitPanel = PanelAggiornamento;
  worker->Panel = car ? PanelAutoInside : PanelMoto;
  PanelAggiornamento->show();
  // Locked before the start, so the user cannot pick another brand while the answer is on its way.
  // The worker is given the panel and the notice along with the request.
  worker->Panel->setEnabled(false);
  worker->Start();
}

// The model and trim lists belong to the previous brand, so both are emptied before the look-up.
// An empty entry starts nothing and leaves the lists as they are.
void TForm_NuovoArticolo::Auto_MarcaChange() {
  if (Auto_Marca->currentIndex() < 0 || Auto_Marca->currentText().isEmpty()) return;
  Auto_Modello->clear();
  Auto_Allestimento->clear();
  // The code contained in the entry is sent, not the whole text the user sees.
  StartLookup(true, GetItemCode(Auto_Marca->currentText().toStdString()), "");
}

// Needs a brand as well as a model, since the look-up is made with both codes. Only the trim list
// depends on the model, so the model list stays.
void TForm_NuovoArticolo::Auto_ModelloChange() {
  if (Auto_Modello->currentIndex() < 0 || Auto_Marca->currentIndex() < 0) return;
  Auto_Allestimento->clear();
  StartLookup(true, GetItemCode(Auto_Marca->currentText().toStdString()),
              GetItemCode(Auto_Modello->currentText().toStdString()));
}

// The motorbike counterpart of Auto_MarcaChange; false sends the codes as bike codes and locks
// PanelMoto.
void TForm_NuovoArticolo::Moto_MarcaChange() {
  if (Moto_Marca->currentIndex() < 0 || Moto_Marca->currentText().isEmpty()) return;
  Moto_Modello->clear();
  Moto_Allestimento->clear();
  StartLookup(false, GetItemCode(Moto_Marca->currentText().toStdString()), "");
}

// As for cars, the model list is kept and only the trims are emptied.
void TForm_NuovoArticolo::Moto_ModelloChange() {
  if (Moto_Modello->currentIndex() < 0 || Moto_Marca->currentIndex() < 0) return;
  Moto_Allestimento->clear();
  StartLookup(false, GetItemCode(Moto_Marca->currentText().toStdString()),
              GetItemCode(Moto_Modello->currentText().toStdString()));
}

// --- field aids --------------------------------------------------------------------------

void TForm_NuovoArticolo::Subito_RegioneChange() {
  // Without a chosen region there is no code to fill the next list with, and the lower lists stay
  // as they are.
  if (Subito_Regione->currentIndex() < 0) return;
  // Both lower lists depend on the region. Keeping the old entries would allow a province or city
  // of another region.
  Subito_Citta->clear();
  Subito_Provincia->clear();
  Subito_Citta->setEnabled(false);
  Subito_Provincia->setEnabled(false);
  FillProvinceCombo(GetItemCode(Subito_Regione->currentText().toStdString()), Subito_Citta);
  // Filling an empty combo box selects its first entry, so the choice is taken back and the user
  // has to make one.
  Subito_Citta->setCurrentIndex(-1);
  Subito_Citta->setEnabled(true);
}

// The second step: fills the city list from the region and the province together, and leaves it
// without a choice. The city list was disabled until now, so the order cannot be skipped.
void TForm_NuovoArticolo::Subito_CittaChange() {
  if (Subito_Citta->currentIndex() < 0) return;
  Subito_Provincia->clear();
  Subito_Provincia->setEnabled(false);
  FillCityCombo(GetItemCode(Subito_Regione->currentText().toStdString()),
                GetItemCode(Subito_Citta->currentText().toStdString()), Subito_Provincia);
  Subito_Provincia->setCurrentIndex(-1);
  Subito_Provincia->setEnabled(true);
}

// Adapts the carriers to the parcel size. Poste Italiane and InPost are offered for the three
// smaller sizes, up to 15 kg; BRT and UPS are left as they are.
void TForm_NuovoArticolo::CheckShipping() {
  const bool small = Spedizione_TuttoSubitoPiccolo->isChecked() || Spedizione_TuttoSubitoMedio->isChecked() ||
                     Spedizione_TuttoSubitoGrande->isChecked();
  if (!small) {
    // Unticked before being hidden, so that a carrier no longer on offer does not stay chosen out
    // of sight.
    Shipping_PosteItaliane->setChecked(false);
    Shipping_InPost->setChecked(false);
    Shipping_PosteItaliane->hide();
    Shipping_InPost->hide();
  } else {
    // Coming back from Maxi, Poste Italiane is ticked again, while InPost reappears unticked and
    // is up to the user.
    Shipping_PosteItaliane->setChecked(true);
    Shipping_PosteItaliane->show();
    Shipping_InPost->show();
  }
}

// The terrain type and its label are shown only while the ad is for land alone.
void TForm_NuovoArticolo::TerreniGarage_SoloTerrenoClick() {
  const bool on = TerreniGarage_SoloTerreno->isChecked();
  TerreniGarage_tipologiaterreno->setVisible(on);
  if (LabelTipoTerreno) LabelTipoTerreno->setVisible(on);
}

// The same box counts rooms or, for a whole building, floors, so only its label changes. The entry
// is recognised by its exact text and must be renamed in both places.
void TForm_NuovoArticolo::Appartamenti_PianoChange() {
  if (!Label36) return;
  Label36->setText(Appartamenti_Piano->currentText() == "Intero stabile (solo idealista)" ? "Numero piani : "
                                                                                          : "Locali : ");
}

// --- closing -----------------------------------------------------------------------------

void TForm_NuovoArticolo::closeEvent(QCloseEvent* event) {
  // Only an unsaved new ad asks for confirmation; an ad with an id closes at once.
  if (IsNewAd() && !Saved) {
    const bool yes = platform::Message("Conferma",
                                       "Non hai ancora salvato questo annuncio, desideri chiudere ugualmente e perdere "
                                       "le modifiche?",
                                       platform::Icon::Warning, platform::Buttons::YesNo) == platform::Answer::Yes;
    if (!yes) {
      // Stops the closing: the window stays open and its photos are kept.
      event->ignore();
      return;
    }
    try {
      if (Database)
        RunInTransaction(*Database, [this] {
          Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {TempPhotoId});
          Database->Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ?", {TempPhotoId});
        });
    } catch (const std::exception&) {
    }
  }
  SaveWindowSize();
  // The object is destroyed only later, when control is back in the event loop. Taking it off now
  // keeps FindOpenEditor from returning a window that is already closed.
  OpenEditors.erase(std::remove(OpenEditors.begin(), OpenEditors.end(), this), OpenEditors.end());
  event->accept();
}

// --- openers -----------------------------------------------------------------------------

TForm_NuovoArticolo* FindOpenEditor(const std::string& ad_id) {
  for (TForm_NuovoArticolo* editor : OpenEditors)
    if (editor->ID_ADS->text().toStdString() == ad_id) return editor;
  return nullptr;
}

namespace {
// Applies the options that show or enable controls. Without the options window, the title button
// stays disabled and Panel3 hidden, as they were built.
void PrepareFromSettings(TForm_NuovoArticolo* editor) {
  if (!Form_Opzioni) return;
  if (Form_Opzioni->BtAlternaTitoli) editor->BtAddTitle->setEnabled(Form_Opzioni->BtAlternaTitoli->isChecked());
  if (Form_Opzioni->Subito_AutoUp) editor->Panel3->setVisible(Form_Opzioni->Subito_AutoUp->isChecked());
}

// The last step of both openers and the only place that adds to OpenEditors; an editor that is
// merely brought to the front is not added twice.
void ShowEditor(TForm_NuovoArticolo* editor) {
  editor->PageControl1->setCurrentIndex(0);
  editor->show();
  editor->Oggetto->setFocus();
  OpenEditors.push_back(editor);
}
}  // namespace

TForm_NuovoArticolo* OpenNewAdEditor(QWidget* owner) {
  auto* editor = new TForm_NuovoArticolo(owner);
  editor->CaricaImmaginiVuote();
  editor->ID_ADS->setText("??");
  editor->setWindowTitle("Nuovo annuncio");
  if (Form_Opzioni) {
    // The options window may lack a control, so each default is taken only if its control exists.
    if (Form_Opzioni->Subitoprivato) editor->privato->setChecked(Form_Opzioni->Subitoprivato->isChecked());
    if (Form_Opzioni->SubitoAzienda) editor->Azienda->setChecked(Form_Opzioni->SubitoAzienda->isChecked());
    if (Form_Opzioni->IvaEspostaDefault) editor->IvaEsposta->setChecked(Form_Opzioni->IvaEspostaDefault->isChecked());
    // The account's location, chosen as the user would: each choice fills the next list.
    if (Form_Opzioni->Subito_Regione) {
      SelectComboItem(editor->Subito_Regione, Form_Opzioni->Subito_Regione->currentText().toStdString());
      // Called by hand, because setting a choice from code does not send activated; without it the
      // province list would stay empty.
      editor->Subito_RegioneChange();
    }
    // Selects a value by its text. One that the list lacks is appended and selected, so the
    // account's place is kept; an empty value selects nothing and returns false.
    auto choose = [](QComboBox* list, const QString& value) {
      if (value.isEmpty()) return false;
      int index = list->findText(value);
      if (index < 0) {
        list->addItem(value);
        index = list->count() - 1;
      }
      list->setCurrentIndex(index);
      list->setEnabled(true);
      return true;
    };
    // The province goes first, as its handler empties and refills the city list; a city chosen
    // earlier would be lost. Without a province the handler is not run.
    if (Form_Opzioni->Subito_Citta && choose(editor->Subito_Citta, Form_Opzioni->Subito_Citta->currentText()))
      editor->Subito_CittaChange();
    if (Form_Opzioni->Subito_Provincia)
      choose(editor->Subito_Provincia, Form_Opzioni->Subito_Provincia->currentText());
  }
  PrepareFromSettings(editor);
  // Photos need a key before the ad has an id; 30 random characters make a clash with another
  // unsaved ad very unlikely.
  editor->TempPhotoId = RandomString(30, false);
  // Makes closeEvent ask before the entered data is thrown away.
  editor->Saved = false;
  FillGroupCombo(editor->GruppoBox, "");
  FillGroupCombo(editor->Gruppo2Box, "");
  ShowEditor(editor);
  try {
    if (Database) {
      ResultTable ids = Database->Query("SELECT MAX(id) FROM table_annunci");
      const long long last = ReadLenientInteger(ids.Scalar());
      editor->IdTeoricoLabel->setText(QString("(ID progressivo teorico : %1)").arg(last + 1));
      editor->IdTeoricoLabel->show();
    }
  } catch (const std::exception&) {
  }
  return editor;
}

TForm_NuovoArticolo* OpenAdEditor(const std::string& ad_id, QWidget* owner) {
  // One editor per ad: two windows on the same ad could overwrite each other's changes. The open
  // one comes to the front with its unsaved edits and is not loaded again.
  if (TForm_NuovoArticolo* open = FindOpenEditor(ad_id)) {
    open->show();
    open->raise();
    open->activateWindow();
    return open;
  }
  auto* editor = new TForm_NuovoArticolo(owner);
  editor->CaricaImmaginiVuote();
  // Set before the ad is loaded, so that IsNewAd and PhotoId already answer for the saved ad
  // during loading.
  editor->ID_ADS->setText(QString::fromStdString(ad_id));
  editor->setWindowTitle("Modifica annuncio");
  editor->CaricaAnnuncio(ad_id);
  PrepareFromSettings(editor);
  ShowEditor(editor);
  return editor;
}
