/*
 * Builds the options window and carries out its commands. The constructor creates the pages and
 * the message panel, connects the handlers and then hands the controls to the settings code.
 * Handlers act at once on the main window through MainWindowService, on shared values such as
 * ListaThumbnailSize and AutoUpCountdown, or on the database under DatabaseLock. Portal messages
 * are fetched by a worker and shown in the floating panel. The save command writes the settings
 * file, the main window's layout and the signature texts, in that order.
 */
#include "options/window_layout.h"
#include "core/text_helpers.h"
#include "options/form_opzioni.h"
#include "options/settings_publish.h"

#include "platform/print_dialogs.h"

#include <QApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/database.h"
#include "core/import_profile_keys.h"
#include "core/app_state.h"
#include "core/image_helpers.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "options/form_opzioni_builder.h"
#include "core/log.h"
#include "core/option_table.h"
#include "options/settings_load_save.h"
#include "core/settings_values.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/ui_thread.h"
#include "platform/window_fit.h"
#include "platform/worker_thread.h"
#include "publishing/cookie_jar.h"
#include "publishing/form_schedule.h"
#include "publishing/services.h"
#include "publishing/form_scramble.h"

// Points to the window that was built last; the constructor sets it, and the destructor clears it
// if it still points to the window being destroyed.
TForm_Opzioni* Form_Opzioni = nullptr;
// Empty until some other part installs it, so BtModImageClick tests it before the call.
std::function<void(long long start_id)> OpenPhotoTableWalkHook;
std::function<void(bool on)> SupergestionaleAutofeedHook;
// When installed, this takes the place of the plain ShowForm call behind BtAddRif.
std::function<void()> ShowReferHook;

// ---------------------------------------------------------------------------------------
// ClickLabel

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  if (DragTarget != nullptr && event->button() == Qt::LeftButton) {
    dragging_ = true;
    // Keeps the distance between the pointer and the target's corner, so the panel does not jump
    // under the pointer. With the pointer at 500,300 and the target at 118,126 the distance is
    // 382,174; moving the pointer to 510,300 puts the target at 128,126.
    drag_start_ = event->globalPosition().toPoint() - DragTarget->pos();
  }
  QLabel::mousePressEvent(event);
}

void ClickLabel::mouseMoveEvent(QMouseEvent* event) {
  // dragging_ is set only by a left press with a DragTarget, so moves over an ordinary label
  // change nothing.
  if (dragging_ && DragTarget != nullptr) DragTarget->move(event->globalPosition().toPoint() - drag_start_);
  QLabel::mouseMoveEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  // The click counts on release and only inside the label, so the user can cancel it by sliding
  // off before letting go.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  emit doubleClicked();
  QLabel::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------------------
// Pure helpers

namespace opzioni {

// The list is built at the first call and shared afterwards. It starts with region 1 at index 0,
// so the number in an entry is its index plus one.
const std::vector<std::string>& SubitoRegions() {
  static const std::vector<std::string> regions = {
      "1 - Valle d'Aosta", "2 - Piemonte",   "3 - Liguria",        "4 - Lombardia",
      "5 - Trentino-Alto Adige", "6 - Veneto", "7 - Friuli-Venezia Giulia", "8 - Emilia-Romagna",
      "9 - Toscana",       "10 - Umbria",    "11 - Lazio",         "12 - Marche",
      "13 - Abruzzo",      "14 - Molise",    "15 - Campania",      "16 - Puglia",
      "17 - Basilicata",   "18 - Calabria",  "19 - Sardegna",      "20 - Sicilia"};
  return regions;
}

// The empty first entry makes index and region number agree: index 4 is "4 - Campania". The
// numbering differs from SubitoRegions, so an index from one list must not be used with the other.
const std::vector<std::string>& AAAnnunciRegions() {
  static const std::vector<std::string> regions = {
      "",
      "1 - Abruzzo",       "2 - Basilicata", "3 - Calabria",  "4 - Campania",
      "5 - Emilia Romagna", "6 - Friuli - Venezia Giulia", "7 - Lazio", "8 - Liguria",
      "9 - Lombardia",     "10 - Marche",    "11 - Molise",   "12 - Piemonte",
      "13 - Puglia",       "14 - Sardegna",  "15 - Sicilia",  "16 - Toscana",
      "17 - Trentino - Alto Adige", "18 - Umbria", "19 - Valle d'Aosta", "20 - Veneto"};
  return regions;
}

// Both lists share their first eight ranges, so indexes 0 to 7 mean the same wait for every
// portal. Subito has one more range, at index 8.
const std::vector<std::string>& WaitRanges(bool subito) {
  static const std::vector<std::string> others = {
      "da 5 a 20 secondi",      "da 21 a 40 secondi",     "da 41 a 60 secondi",
      "da 1 minuto a 2 minuti", "da 2 minuti a 5 minuti", "da 5 minuti a 10 minuti",
      "da 10 minuti a 20 minuti", "da 20 minuti a 40 minuti"};
  // Starts as a copy of others, which therefore has to be initialised above it. A range added to
  // others moves Subito's extra entry to a higher index.
  static const std::vector<std::string> subito_ranges = [] {
    auto list = others;
    list.push_back("da 60 minuti a 120 minuti");
    return list;
  }();
  return subito ? subito_ranges : others;
}

int BumpIntervalSeconds(int index) {
  auto seconds = AutoUpIntervalForIndex(index);
  // An index without an interval of its own falls back to 43200 seconds, which is 12 hours.
  return seconds ? static_cast<int>(*seconds) : 43200;
}

std::string CollapseBackslashes(const std::string& title) { return ReplaceAll(title, "\\\\", "\\"); }

std::string CollapseBlanks(const std::string& title) {
  // The longer runs are replaced first: four blanks become one here, three become one in the next
  // pass and two in the last.
  std::string t = ReplaceAll(title, "    ", " ");
  t = ReplaceAll(t, "   ", " ");
  return ReplaceAll(t, "  ", " ");
}

// Takes what follows the last dash and the one character after it. In "Auto-Shop - 123" the last
// dash is at 10, so the id starts at 12 and gives "123". An entry without a dash, or one that ends
// with it, gives an empty id.
std::string FacebookPageId(const std::string& entry) {
  size_t dash = entry.rfind('-');
  if (dash == std::string::npos) return {};
  size_t start = dash + 2;
  return start <= entry.size() ? entry.substr(start) : std::string();
}

std::string TessivarnoShopLink(const std::string& shop_name) {
  const char* env = std::getenv("BRIVOLAMPEX_TESSIVARNO_URL");
  // An unset variable and an empty one both select the default address. Trailing slashes are
  // removed next, so that the "/shop/" appended below does not produce a double slash.
  std::string base = env && *env ? env : "https://www.tessivarno.it";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/shop/" + shop_name;
}

// Removes the space character only; tabs and line breaks stay in the text.
std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

std::string GetMessageQuery(const std::string& number, const std::string& email, const std::string& phone) {
  std::string query = "id=" + platform::UrlEncode(number);
  // The e-mail and the phone number travel as a pair: if either is empty, the query holds the id
  // alone. All values are URL-encoded, because a "+" or "&" in them would otherwise change the
  // meaning of the query.
  if (!email.empty() && !phone.empty())
    query += "&email=" + platform::UrlEncode(email) + "&telefono=" + platform::UrlEncode(phone);
  return query;
}

// Gives null both when the service has no Window function and when that function returns null, so
// callers need a single test.
QWidget* MainForm() { return MainWindowService().Window ? MainWindowService().Window() : nullptr; }

QTreeWidget* MainList() { return MainWindowService().Lista ? MainWindowService().Lista() : nullptr; }

// Shows a window that registered itself under the key and brings it to the front. Without such a
// window the user is told that class_name is not available, and the result is false.
bool ShowForm(WindowKey form, const char* class_name) {
  QWidget* w = RegisteredWindow(form);
  if (w == nullptr) {
    platform::NotAvailable(class_name);
    return false;
  }
  w->show();
  w->raise();
  return true;
}

}  // namespace opzioni

using namespace opzioni;

// ---------------------------------------------------------------------------------------
// Portal information request

namespace {

// Fetches one portal message in the background and puts it into the memo. The request data are
// copied in the constructor, so the worker reads no input widgets. The memo is held by a QPointer,
// because the window may be destroyed while the request runs.
class TLoadInfo : public platform::WorkerThread {
 public:
  TLoadInfo(std::string number, std::string email, std::string phone, QPlainTextEdit* memo)
      : number_(std::move(number)), email_(std::move(email)), phone_(std::move(phone)), memo_(memo) {}
  std::string Name() const override { return "TLoadInfo"; }

 protected:
  void Execute() override {
    std::string text;
    try {
      platform::HttpClient http;
      http.SetFollowRedirects(true);
      // Limits the wait for data to 60000 milliseconds, one minute, so an unresponsive server does
      // not leave the loading notice in place for good.
      http.SetReadTimeout(std::chrono::milliseconds(60000));
      http.SetAccept("text/html; */*");
      http.SetUserAgent(platform::DefaultUserAgent());
      http.SetCookieJar(SharedCookieManager());
      auto answer = http.Get(EndpointUrl(Endpoint::Vendor, "/portali/getmessage.php") + "?" +
                             GetMessageQuery(number_, email_, phone_));
      // Only a 2xx answer supplies text. With any other outcome the text stays empty, and the
      // queued step then replaces the loading notice with an empty memo.
      if (answer.Ok() && answer.status >= 200 && answer.status < 300) text = answer.body;
    } catch (...) {
      text.clear();
    }
    // The queued function gets its own copies of the pointer and the text instead of this, because
    // the worker may already be gone when it runs. The null test inside covers a memo destroyed in
    // the meantime.
    QPointer<QPlainTextEdit> memo = memo_;
    platform::Queue([memo, text] {
      if (memo.isNull()) return;
      QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
      shown.replace("\r\n", "\n");
      memo->setPlainText(shown);
    });
  }

 private:
  std::string number_, email_, phone_;
  QPointer<QPlainTextEdit> memo_;
};

// Does nothing while the main window has not supplied ShowMenuItem, so the check boxes can be
// toggled without it.
void SetMenuItemVisible(MainMenuItem item, bool visible) {
  if (MainWindowService().ShowMenuItem) MainWindowService().ShowMenuItem(item, visible);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The window

TForm_Opzioni::TForm_Opzioni(QWidget* parent) : QDialog(parent) {
  Form_Opzioni = this;
  setObjectName("Form_Opzioni");
  setWindowTitle("Impostazioni");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(670, 574);

  auto* layout = new QVBoxLayout(this);
  PanelPrincipale = new QWidget(this);
  PanelPrincipale->setObjectName("PanelPrincipale");
  auto* main_layout = new QVBoxLayout(PanelPrincipale);
  main_layout->setContentsMargins(0, 0, 0, 0);
  PageControl1 = new QTabWidget(PanelPrincipale);
  PageControl1->setObjectName("PageControl1");
  // Without scroll buttons the tab bar would ask for room for all its tabs and force a minimum
  // width on the window.
  PageControl1->setUsesScrollButtons(true);  // many tabs scroll instead of widening the window
  main_layout->addWidget(PageControl1);
  layout->addWidget(PanelPrincipale, 1);

  PanelBottom = new QWidget(this);
  PanelBottom->setObjectName("PanelBottom");
  auto* bottom = new QHBoxLayout(PanelBottom);
  bottom->addStretch();
  BtSalva = new QPushButton("Salva", PanelBottom);
  BtSalva->setObjectName("BtSalva");
  bottom->addWidget(BtSalva);
  layout->addWidget(PanelBottom);

  // The order matters here. The build calls create the controls whose pointers the connect calls
  // use: ConnectGeneralHandlers needs BtCloseMessage from the message panel and
  // TempoRimettiInCima, which BuildGeneralPages does not create. PublishSettingControls comes
  // after them, when the controls exist.
  BuildGeneralPages();
  BuildAccountPages();
  BuildMessagePanel();
  ConnectGeneralHandlers();
  ConnectAccountHandlers();
  PublishSettingControls(this);
  InstallOptions();

  FitToScreen();
}

void TForm_Opzioni::FitToScreen() { platform::FitWindowToScreen(*this); }

void TForm_Opzioni::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The fit is repeated at every showing, since the screen or its size may have changed since the
  // window was built.
  FitToScreen();
}

TForm_Opzioni::~TForm_Opzioni() {
  // The test protects a newer options window: if one has taken over the pointer, destroying the
  // older one must not clear it.
  if (Form_Opzioni == this) Form_Opzioni = nullptr;
}

// Builds the tabs outside the account pages, one block per page. The order of the blocks gives the
// tab indexes noted beside them, with PageAccount at index 1 in between. BtSalvaClick relies on
// index 0 being the Generale page.
void TForm_Opzioni::BuildGeneralPages() {
  {  // 0 Generale
    PageBuilder p(PageControl1, "Generale");
    p.Spin(AnnunciPerPagina, "AnnunciPerPagina", "Annunci per pagina :", 10, 30000, 500);
    p.Check(NoImage, "NoImage", "Non caricare le anteprime delle immagini nella lista");
    p.Check(ShowPhotoNumber, "ShowPhotoNumber", "Mostra il numero di foto sull'anteprima", true);
    p.Check(AncheDescrizione, "AncheDescrizione", "Cerca anche nella descrizione");
    p.Check(SingleWordSearch, "SingleWordSearch", "Filtra ogni parola separata da virgola");
    p.Check(DataPubblicazione, "DataPubblicazione", "Mostra la data di pubblicazione invece della data di creazione",
            true);
    p.Check(ShowPortaliAttiviBox, "ShowPortaliAttiviBox", "Mostra i portali dove l'annuncio è attivo (» SMA)");
    p.Check(ShowNewAdv, "ShowNewAdv", "Evidenzia gli annunci creati nelle ultime 24 ore", true);
    p.Check(ReTry, "ReTry", "Effettua fino a 3 tentativi in caso di errore durante la pubblicazione", true);
    p.Check(Rif_Annuncio, "Rif_Annuncio", "Usa il RIF. identificativo al termine della descrizione dell'annuncio.", true);
    p.Check(AutoBackup, "AutoBackup", "Crea un backup automatico giornaliero su disco. (Consigliato)", true);
    p.Check(Statistiche, "Statistiche", "Statistiche dettagliate delle visite");
    p.Check(IvaEspostaDefault, "IvaEspostaDefault", "Nuovi annunci con IVA esposta");
    p.Check(FotoAddPassword, "FotoAddPassword", "Genera sempre una nuova password per l'importazione delle foto dallo smartphone");
    p.Edit(FotoCodice, "FotoCodice", "Password fissa per le foto dal telefono :");
    p.Check(Syncresult, "Syncresult", "Mostra il risultato della sincronizzazione", true);
    p.Check(NewResizeImage, "NewResizeImage", "Ridimensiona automaticamente le foto (max 1920 x 1080)", true);
    p.Combo(Anteprime, "Anteprime", "Dimensioni anteprime immagini :", {"64", "96", "128"}, 0);
    p.Text("(richiede riavvio)");
    // The profiles by name; each item's data is the key stored in the settings.
    static const std::map<std::string, const char*> profile_names = {
        {"prodottoxml", "Feed XML di prodotti"},
        {"pipecsv", "CSV con separatore | e foto sul disco"},
        {"realestateatom", "Feed Atom di immobili"},
        {"commacsv", "CSV con separatore , di un negozio"},
        {"jsonfeed", "Feed JSON di ricambi auto"},
        {"semicoloncsv", "CSV con separatore ; e prezzi netti"},
        {"htmlsemicoloncsv", "CSV con separatore ; e descrizioni HTML"},
        {"groupsemicoloncsv", "CSV con separatore ; in un gruppo di annunci"},
        {"ebaylisting", "Rapporto delle inserzioni eBay"},
        {"tyresjson", "Feed JSON di pneumatici"},
        {"genericcsv", "CSV generico di articoli (7 campi)"},
        {"tyrestemplatejson", "Feed JSON di pneumatici con modello di titolo e descrizione"}};
    p.Combo(ProfiloImport, "ProfiloImport", "Profilo di importazione (\"Importa CSV\") :", {"Nessuno"}, 0);
    // "Nessuno" carries a null string as its data, which distinguishes it from the profiles below,
    // whose data is their key.
    ProfiloImport->setItemData(0, QString());
    // The keys come from ImportProfileKeys and the map above only translates them. A key without
    // an entry is shown as the key itself, so a new profile appears in the list even before it has
    // a name here.
    for (const std::string& key : ImportProfileKeys()) {
      auto name = profile_names.find(key);
      ProfiloImport->addItem(QString::fromUtf8(name == profile_names.end() ? key.c_str() : name->second),
                             QString::fromStdString(key));
    }
    p.Check(Modalita_Esperto, "Modalita_Esperto", "Modalità esperto multiportale", true);
    // Holds a reference to the label member, so the loop below can assign the member itself
    // through the table.
    struct Picture {
      QLabel*& member;
      const char* name;
    };
    Picture pictures[] = {{Portale_Subito, "Portale_Subito"},
                          {Portale_MarketPlace, "Portale_MarketPlace"},
                          {Portale_AAAnnunci, "Portale_AAAnnunci"},
                          {Portale_Facebook, "Portale_Facebook"},
                          {Portale_Multipubblicatore, "Portale_Multipubblicatore"},
                          {Portale_Instagram, "Portale_Instagram"},
                          {Portale_Tessivarno, "Portale_Tessivarno"},
                          {Portale_AutoScout24, "Portale_AutoScout24"},
                          {Portale_MultigestionaleMotori, "Portale_MultigestionaleMotori"},
                          {Portale_Idealista, "Portale_Idealista"},
                          {Portale_SitoWeb, "Portale_SitoWeb"},
                          {Portale_Ebay, "Portale_Ebay"}};
    for (auto& picture : pictures) {
      picture.member = p.Named(new QLabel(p.page()), picture.name);
      // The labels exist from the start, so their pointers can be used, but they remain invisible
      // until other code shows them.
      picture.member->hide();
    }
  }
  PageAccount = InnerTabs(PageControl1, "Impostazioni Account", "PageAccount");
  {  // 2 Pubblicazione
    PageBuilder p(PageControl1, "Pubblicazione");
    p.Check(Fotoname, "Fotoname", "Inserisci il tuo nome (o il tuo logo) sulle immagini dell'annuncio.");
    p.Combo(NamePosition, "NamePosition", "Posizione :",
            {"In rilievo in basso a sinistra", "Al centro in trasparenza", "In rilievo in alto a sinistra",
             "Logo o immagine in trasparenza", "In basso centrato", "In basso con riquadro personalizzato",
             "In alto con riquadro personalizzato"},
            0);
    // Follows the Fotoname box, which starts unchecked; FotonameClick enables the position when
    // the box is ticked.
    NamePosition->setEnabled(false);
    p.Link(ConfiguraLogo, "ConfiguraLogo", "Personalizza");
    p.Edit(NomePersonalizzato, "NomePersonalizzato", "Testo da inserire :");
    p.Text("(se vuoto viene usato il nome dell'azienda usato su Subito)");
    p.Check(PosizioneTesto_Random, "PosizioneTesto_Random", "Posizione del testo casuale (solo \"Al centro in trasparenza\")");
    p.Spin(PosizioneTesto_Random_Number, "PosizioneTesto_Random_Number", "Ripeti il testo :", 1, 5, 1);
    p.Check(LogoOnlyMain, "LogoOnlyMain", "Nome o logo solo sulla foto principale");
    p.Check(FotoDimensioniMinime, "FotoDimensioniMinime", "Salta le foto più piccole della dimensione minima del portale");
    p.Check(KeepLogo, "KeepLogo", "Mantieni il logo/testo quando estrai le foto in una cartella");
    auto* group = new QGroupBox(" Impostazioni di invio ", p.page());
    // A second builder fills the group box with its own rows; the finished group then becomes a
    // single row of the page.
    PageBuilder g(group);
    g.Spin(NewMaxMultiplo, "NewMaxMultiplo", "Numero di annunci da inviare contemporaneamente : ", 1, 5, 1);
    p.Row({}, group);
  }
  {  // 3 Dettagli Azienda
    PageBuilder p(PageControl1, "Dettagli Azienda");
    p.Edit(Dettagli_Azienda, "Dettagli_Azienda", "Azienda : ");
    p.Edit(Dettagli_Nome, "Dettagli_Nome", "Nome : ");
    p.Edit(Dettagli_Cognome, "Dettagli_Cognome", "Cognome : ");
    p.Edit(Dettagli_Indirizzo, "Dettagli_Indirizzo", "Indirizzo : ");
    p.Edit(Dettagli_NumeroCivico, "Dettagli_NumeroCivico", "Numero civico : ");
    p.Edit(Dettagli_Comune, "Dettagli_Comune", "Comune : ");
    p.Edit(Dettagli_Cap, "Dettagli_Cap", "Cap : ");
    p.Edit(Dettagli_Provincia, "Dettagli_Provincia", "Provincia : ");
    p.Edit(Dettagli_PIva, "Dettagli_PIva", "Partita IVA : ");
    p.RadioPair(Dettagli_Agenzia, "Dettagli_Agenzia", "Professionista", true, Dettagli_Privato, "Dettagli_Privato",
                "Privato");
    p.Edit(Dettagli_logo, "Dettagli_logo", "Url logo agenzia : ");
  }
  {  // 4 Scelta Browser
    PageBuilder p(PageControl1, "Scelta Browser");
    p.Text("E' possibile scegliere il browser che simulerà l'inserimento degli annunci");
    p.Check(Browser_fisso, "Browser_fisso", "Usa sempre lo stesso browser", true);
    p.Combo(Browser_Fisso_Scelta, "Browser_Fisso_Scelta", "Browser :",
            {"Google Chrome", "Internet Explorer", "Mozilla Firefox", "Safari", "Opera"}, 0);
    p.Check(Browser_variabile, "Browser_variabile", "Scegli a caso tra i browser selezionati")->setEnabled(false);
    p.Check(Browser_Chrome, "Browser_Chrome", "Google Chrome", true)->setEnabled(false);
    p.Check(Browser_explorer, "Browser_explorer", "Internet Explorer")->setEnabled(false);
    p.Check(Browser_Opera, "Browser_Opera", "Opera")->setEnabled(false);
    p.Check(Browser_firefox, "Browser_firefox", "Mozilla Firefox")->setEnabled(false);
  }
  {  // 5 Firma
    PageBuilder p(PageControl1, "Firma");
    p.Text("Puoi inserire una firma al termine di ogni annuncio");
    p.Memo(Firma, "Firma");
  }
  {  // 6 Stampa
    PageBuilder p(PageControl1, "Stampa");
    p.Edit(NoteStampa, "NoteStampa", "Note di stampa : ");
    p.Edit(StampanteDepliant, "StampanteDepliant", "Stampante scheda annuncio : ");
    p.Button(BtPrinterDepliant, "BtPrinterDepliant", "...");
    p.Edit(StampanteEtichette, "StampanteEtichette", "Stampante etichette : ");
    p.Button(BtPrinterEtichette, "BtPrinterEtichette", "...");
    p.Spin(LarghezzaRotolo, "LarghezzaRotolo", "Larghezza rotolo etichette (mm) : ", 20, 2000, 60);
    p.Check(PrezzoSuCodice, "PrezzoSuCodice", "Includi il prezzo nella stampa del codice a barre", true);
  }
  {  // 7 Expert Settings
    PageBuilder p(PageControl1, "Expert Settings");
    p.Text("Questi valori dovrebbero essere modificati solo da utenti esperti.");
    p.Check(Subito_AutoUp, "Subito_AutoUp", "Enable Autoup");
    p.Check(BtAlternaTitoli, "BtAlternaTitoli", "Permetti di alternare titoli ad ogni pubblicazione. ");
    p.Check(PubblicazioneImmediata, "PubblicazioneImmediata", "Abilita la pubblicazione immediata");
    p.Check(Portable, "Portable", "Versione Portable");
    p.Check(NoNews, "NoNews", "Non mostrare gli aggiornamenti del software");
    p.Check(ScheduleBox, "ScheduleBox", "Attiva il calendario di pubblicazione");
    p.Check(MostraSelezionaAnnunci, "MostraSelezionaAnnunci", "Mostra i comandi di selezione degli annunci nel menu");
    p.Check(ShowDeselect, "ShowDeselect", "Mostra i comandi per deselezionare più annunci");
    p.Check(NoGroupLimit, "NoGroupLimit", "Disable group limit (Expert only)");
    p.Check(AutoInsertCode, "AutoInsertCode", "AutoInsert code subject (expert only)");
    p.Check(StoreLogOversize, "StoreLogOversize", "Store LOG oversize");
    p.Check(NoLogoInPrint, "NoLogoInPrint", "Non stampare il logo o il testo delle foto nella scheda", true);
    p.Check(ZeroPage, "ZeroPage", "Accetta anche pagina zero (expert only)");
    p.Check(GruppoPortale, "GruppoPortale", "Filtra automaticamente il gruppo con il nome del portale in uso");
    p.Check(ImportaMaiuscolo, "ImportaMaiuscolo", "Importa gli annunci in maiuscolo (solo titolo)");
    // The database path sits in a panel of its own, so its caption and edit field are hidden and
    // shown together.
    PanelDBPath = p.Named(new QWidget(p.page()), "PanelDBPath");
    auto* db_row = new QHBoxLayout(PanelDBPath);
    db_row->addWidget(new QLabel("Database : ", PanelDBPath));
    DBPath = p.Named(new QLineEdit(PanelDBPath), "DBPath");
    db_row->addWidget(DBPath, 1);
    PanelDBPath->hide();
    p.Row({}, PanelDBPath);
    p.Button(BtPulisciQuery, "BtPulisciQuery", "Clear user request (query)");
    p.Button(BtClearAllCookies, "BtClearAllCookies", "Clear cookies [internal no CEF4]");
    p.Button(BtAddRif, "BtAddRif", "Aggiungi un riferimento a tutti gli annunci");
    p.Button(BtEliminaDoppioSpazio, "BtEliminaDoppioSpazio", "Elimina il doppio spazio e 2\\\\ da tutti i titoli");
    p.Button(BtModImage, "BtModImage", "Modify images");
    p.Button(BtScramble, "BtScramble", "Ads Scramble (Expert)");
    p.Button(BtClearRemoteDesktopSetting, "BtClearRemoteDesktopSetting", "Clear Remote Desktop Settings");
    p.Button(BitBtn3, "BitBtn3", "Ricrea anteprime dove mancanti");
  }
  {  // 8 SQL Query (its console is built with the maintenance commands)
    // Creating the builder is enough to add the tab, which keeps the database page at index 9.
    PageBuilder p(PageControl1, "SQL Query");
  }
  {  // 9 Gestione Database
    PageBuilder p(PageControl1, "Gestione Database");
    p.Button(BtPassword, "BtPassword", "Proteggi con password");
    p.Spin(BackupGiorni, "BackupGiorni", "Mantieni backup per giorni :", 1, 60, 10);
    p.Combo(EraseArchived, "EraseArchived", "Elimina gli annunci venduti : ",
            {"Dopo 1 mese", "Dopo 3 mesi", "Dopo 6 mesi", "Dopo 1 anno", "Mai"}, 1);
  }
}

// Builds the panel that shows a portal message over the pages. It is a child of the window but
// belongs to no layout, so it can be placed freely and dragged by its title label.
void TForm_Opzioni::BuildMessagePanel() {
  Panel_Messaggi = new QFrame(this);
  Panel_Messaggi->setObjectName("Panel_Messaggi");
  Panel_Messaggi->setFrameShape(QFrame::Box);
  // A child widget does not paint its own background by default, and the pages below would show
  // through the panel.
  Panel_Messaggi->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(Panel_Messaggi);
  PanelTop_Message = new ClickLabel(" Messaggio", Panel_Messaggi);
  PanelTop_Message->setObjectName("PanelTop_Message");
  PanelTop_Message->DragTarget = Panel_Messaggi;
  PanelTop_Message->setStyleSheet("background: #3060a0; color: white; padding: 4px;");
  Memo_Message = new QPlainTextEdit(Panel_Messaggi);
  Memo_Message->setObjectName("Memo_Message");
  Memo_Message->setReadOnly(true);
  BtCloseMessage = new QPushButton("Chiudi", Panel_Messaggi);
  BtCloseMessage->setObjectName("BtCloseMessage");
  layout->addWidget(PanelTop_Message);
  layout->addWidget(Memo_Message, 1);
  layout->addWidget(BtCloseMessage, 0, Qt::AlignRight);
  Panel_Messaggi->resize(440, 320);
  Panel_Messaggi->hide();
}

// Opens the message panel with a loading notice and starts the worker that replaces the notice
// with the answer. The fixed position undoes an earlier drag, and raise puts the panel above the
// sibling widgets that would cover it.
void TForm_Opzioni::MostraMessaggio(const std::string& number) {
  Panel_Messaggi->move(118, 126);
  Memo_Message->setPlainText("Caricamento in corso....Attendere...");
  Panel_Messaggi->show();
  Panel_Messaggi->raise();
  // The e-mail and phone number are read here, in the window's thread, because widgets must not be
  // touched from a worker.
  platform::StartWorker<TLoadInfo>(number, Subito_Email->text().toStdString(), Subito_Cellulare->text().toStdString(),
                                   Memo_Message);
}

void TForm_Opzioni::BtCloseMessageClick() {
  Memo_Message->clear();
  Panel_Messaggi->hide();
}

// Sets a radio button either way. Checking needs nothing special, since Qt then unchecks the other
// buttons of the group.
void TForm_Opzioni::SetRadio(QRadioButton* button, bool checked) {
  if (checked) {
    button->setChecked(true);
    return;
  }
  if (!button->isChecked()) return;
  // Qt does not let the checked button of an auto-exclusive group be unchecked, so exclusivity is
  // lifted for this one change and restored at once. This allows a state with no button chosen.
  button->setAutoExclusive(false);
  button->setChecked(false);
  button->setAutoExclusive(true);
}

// ---------------------------------------------------------------------------------------
// General handlers

void TForm_Opzioni::ConnectGeneralHandlers() {
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  connect(BtCloseMessage, &QPushButton::clicked, this, [this] { BtCloseMessageClick(); });
  // toggled is emitted for changes made by code as well as by the user, so setting a check box
  // from code also runs its handler when the state changes.
  connect(NoImage, &QCheckBox::toggled, this, [this] { NoImageClick(); });
  // activated is emitted only for a choice by the user. Code that sets the index of this box must
  // call AnteprimeChange itself if the new size is to take effect.
  connect(Anteprime, &QComboBox::activated, this, [this] { AnteprimeChange(); });
  connect(DataPubblicazione, &QCheckBox::toggled, this, [this] { DataPubblicazioneClick(); });
  connect(ShowPortaliAttiviBox, &QCheckBox::toggled, this, [this] { DataPubblicazioneClick(); });
  connect(Fotoname, &QCheckBox::toggled, this, [this] { FotonameClick(); });
  connect(ConfiguraLogo, &ClickLabel::clicked, this, [this] { ConfiguraLogoClick(); });
  connect(BtAlternaTitoli, &QCheckBox::toggled, this,
          [](bool on) { SetMenuItemVisible(MainMenuItem::AlternaTitoli, on); });
  connect(PubblicazioneImmediata, &QCheckBox::toggled, this,
          [](bool on) { SetMenuItemVisible(MainMenuItem::PubblicazioneImmediata, on); });
  connect(Modalita_Esperto, &QCheckBox::toggled, this,
          [](bool on) { SetMenuItemVisible(MainMenuItem::PubblicazioneMultiportale, on); });
  connect(MostraSelezionaAnnunci, &QCheckBox::toggled, this,
          [](bool on) { SetMenuItemVisible(MainMenuItem::SelezionaAnnunci, on); });
  connect(ShowDeselect, &QCheckBox::toggled, this,
          [](bool on) { SetMenuItemVisible(MainMenuItem::DeselezionaFinoAllUltimo, on); });
  connect(Subito_AutoUp, &QCheckBox::toggled, this, [](bool on) { RimettiInCimaVisibile(on); });
  connect(ScheduleBox, &QCheckBox::toggled, this, [this] { ScheduleBoxClick(); });
  connect(TempoRimettiInCima, &QComboBox::activated, this, [this] { TempoRimettiInCimaChange(); });
  connect(BtPrinterDepliant, &QPushButton::clicked, this, [this] { BtPrinterClick(true); });
  connect(BtPrinterEtichette, &QPushButton::clicked, this, [this] { BtPrinterClick(false); });
  connect(BtPassword, &QPushButton::clicked, this, [] { TForm_Password_Inizializza(); });
  connect(BtPulisciQuery, &QPushButton::clicked, this, [this] { BtPulisciQueryClick(); });
  connect(BtClearAllCookies, &QPushButton::clicked, this, [this] { BtClearAllCookiesClick(); });
  connect(BtAddRif, &QPushButton::clicked, this, [] {
    // The installed hook has precedence; without it the registered window is simply shown.
    if (ShowReferHook) ShowReferHook();
    else ShowForm(WindowKey::Refer, "TForm_Refer");
  });
  connect(BtEliminaDoppioSpazio, &QPushButton::clicked, this, [this] { BtEliminaDoppioSpazioClick(); });
  connect(BtModImage, &QPushButton::clicked, this, [this] { BtModImageClick(); });
  connect(BtScramble, &QPushButton::clicked, this, [] {
    TForm_Scramble* scramble = FormScramble();
    scramble->show();
    scramble->raise();
    scramble->activateWindow();
  });
  connect(BtClearRemoteDesktopSetting, &QPushButton::clicked, this, [this] { BtClearRemoteDesktopSettingClick(); });
}

// Applies the icon size to the main list and records the choice in ListaSmallIcons. Without
// previews the icons are 16 pixels wide and high, otherwise ListaThumbnailSize is used. The flag
// is set even when there is no list yet.
void TForm_Opzioni::NoImageClick() {
  const bool small = NoImage->isChecked();
  ListaSmallIcons = small;
  if (QTreeWidget* lista = MainList()) {
    const int size = small ? 16 : ListaThumbnailSize;
    lista->setIconSize(QSize(size, size));
  }
}

void TForm_Opzioni::AnteprimeChange() {
  static const int sizes[] = {64, 96, 128};
  const int index = Anteprime->currentIndex();
  // The order of sizes matches the entries of the box, so index 1 gives 96. An index outside 0 to
  // 2, such as the -1 of a box without a selection, gives 64.
  ListaThumbnailSize = index >= 0 && index < 3 ? sizes[index] : 64;
  // Passes the new size on to the list. While NoImage is checked the icons stay at 16, and the new
  // size applies once previews are shown again.
  NoImageClick();
}

void TForm_Opzioni::DataPubblicazioneClick() {
  if (QTreeWidget* lista = MainList()) {
    // The heading is changed only if the list has a fourth column, index 3.
    if (lista->columnCount() > 3)
      lista->headerItem()->setText(3, DataPubblicazione->isChecked() ? "Data Pubblicazione" : "Data Creazione");
  }
}

void TForm_Opzioni::FotonameClick() { NamePosition->setEnabled(Fotoname->isChecked()); }

void TForm_Opzioni::ConfiguraLogoClick() {
  // Index 3 is the entry with the logo or image; the other entries place text and lead to the
  // colour window. Reordering the entries of NamePosition requires a change here.
  if (NamePosition->currentIndex() == 3)
    ShowForm(WindowKey::Logo, "TForm_Logo");
  else
    ShowForm(WindowKey::NameColour, "TForm_ColoreNome");
}

// Keeps the publishing calendar and the automatic bump apart. Switching the calendar on unticks
// Subito_AutoUp and locks it; switching it off unlocks the box without ticking it again and stops
// a schedule that is running.
void TForm_Opzioni::ScheduleBoxClick() {
  const bool on = ScheduleBox->isChecked();
  SetMenuItemVisible(MainMenuItem::Programmazione, on);
  if (on) {
    Subito_AutoUp->setChecked(false);
    // Needed beside setChecked, which emits no signal when the box was already unticked; the
    // direct call hides the command in that case too.
    RimettiInCimaVisibile(false);
    Subito_AutoUp->setEnabled(false);
    return;
  }
  Subito_AutoUp->setEnabled(true);
  if (auto* schedule = RegisteredWindowAs<TForm_Schedule>(WindowKey::Schedule)) {
    // The order matters: the running schedule is interrupted first, then its autostart is cleared,
    // and the schedule window's own save button is pressed last, so that what it saves already has
    // autostart off.
    if (schedule->BtSchedule_Interrompi->isEnabled()) schedule->BtSchedule_Interrompi->click();
    schedule->Schedule_Autostart->setChecked(false);
    schedule->BtSalva->click();
  }
}

void TForm_Opzioni::ShowBumpInterval(bool visible) {
  auto* form = TempoRimettiInCima->parentWidget() != nullptr
                   ? qobject_cast<QFormLayout*>(TempoRimettiInCima->parentWidget()->layout())
                   : nullptr;
  // In a form layout the whole row is switched, so the caption disappears with the box. If the box
  // is not a direct entry of such a layout, indexOf gives -1 and only the box itself is switched.
  if (form != nullptr && form->indexOf(TempoRimettiInCima) >= 0)
    form->setRowVisible(TempoRimettiInCima, visible);
  else
    TempoRimettiInCima->setVisible(visible);
}

void TForm_Opzioni::TempoRimettiInCimaChange() {
  // The countdown starts again with the full new interval; time already elapsed under the old one
  // is dropped.
  AutoUpCountdown = BumpIntervalSeconds(TempoRimettiInCima->currentIndex());
}

void TForm_Opzioni::BtPrinterClick(bool depliant) {
  QLineEdit* edit = depliant ? StampanteDepliant : StampanteEtichette;
  if (edit == nullptr) return;
  std::string name = platform::PrinterSetup(edit->text().toStdString());
  // An empty name from the printer dialog leaves the previous printer in the field.
  if (!name.empty()) edit->setText(QString::fromStdString(name));
}

void TForm_Opzioni::BtPulisciQueryClick() {
  try {
    // A missing database is turned into an exception, so it ends in the same log entry and warning
    // as a failed statement.
    if (!Database) throw DbError("database non aperto");
    // The guard lives inside the try block and is released when that block is left, so neither the
    // warning nor the confirmation is shown while the lock is held.
    DatabaseLockGuard lock;
    // The cast makes the comparison numeric: compared as text, "100000000" would come before
    // "90000000" and be kept. SQLite casts text without leading digits to 0, so such rows stay.
    Database->Execute("DELETE FROM table_query WHERE CAST(iduser as INTEGER) >= 90000000");
  } catch (const std::exception& e) {
    AddLog(std::string("Pulizia ricerche non riuscita : ") + e.what());
    platform::Message("Attenzione", "Operazione non riuscita: nessuna ricerca è stata eliminata.",
                      platform::Icon::Warning);
    return;
  }
  platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
}

void TForm_Opzioni::BtClearAllCookiesClick() {
  try {
    if (MainForm() == nullptr || !MainWindowService().ClearAllCookies) {
      platform::NotAvailable("TForm1.ClearAllCookies");
      return;
    }
    MainWindowService().ClearAllCookies();
  } catch (...) {
  }
}

namespace {

// Returns the title unchanged when it has neither a double backslash nor a double blank, which
// lets CleanAllTitles skip the write. "Golf  GTI" with two blanks becomes "Golf GTI".
std::string CleanTitle(std::string title) {
  if (title.find("\\\\") != std::string::npos) title = CollapseBackslashes(title);
  if (title.find("  ") != std::string::npos) title = CollapseBlanks(title);
  return title;
}

// One write per row, so a refused row stays whole as it was. Returns the rows refused.
int CleanAllTitles(SqliteDb& db, const std::function<void(int)>& progress) {
  int refused = 0;
  RunInTransaction(db, [&] {
    ResultTable rows = db.Query("SELECT titolo,id FROM table_annunci");
    for (int i = 0; i < rows.RowCount(); ++i) {
      const std::string title = rows.Field(i, "titolo");
      const std::string clean = CleanTitle(title);
      try {
        // Writing only the titles that differ spares the untouched rows an update and keeps them
        // out of the count of refusals.
        if (clean != title)
          db.Execute("UPDATE table_annunci SET titolo = ? WHERE id = ?", {clean, rows.Field(i, "id")});
      } catch (const DbError& e) {
        // The exception ends here, inside the transaction's function, so one refused row does not
        // undo the others. An error from the query, or one that is not a DbError, does leave the
        // function, and then the whole change is undone.
        AddLog(std::string("Titolo non modificato : ") + e.what());
        ++refused;
      }
      // Called for every row, changed or not, and without a test for an empty function, so the
      // caller has to supply one.
      progress(i);
    }
  });
  return refused;
}

}  // namespace

void TForm_Opzioni::BtEliminaDoppioSpazioClick() {
  if (!platform::Confirm("Eliminare gli spazi doppi da tutti gli annunci?")) return;
  if (!Database) return;
  // Every path after this point has to reach DatabaseLock.Leave below. The earlier returns come
  // before the lock is taken and need no release.
  if (!TryDatabaseLockOnce()) return;
  BtEliminaDoppioSpazio->setText("Modifica in corso, attendere...");
  BtEliminaDoppioSpazio->setEnabled(false);
  int refused = -1;  // -1: the whole change was undone
  try {
    // The progress is painted, but no event is handled: another command must not run inside
    // this transaction while it holds the lock.
    refused = CleanAllTitles(*Database, [this](int i) {
      BtEliminaDoppioSpazio->setText(QString("Elaborazione annuncio %1").arg(i));
      BtEliminaDoppioSpazio->repaint();
    });
  } catch (const std::exception& e) {
    AddLog(std::string("Pulizia titoli non riuscita : ") + e.what());
  }
  BtEliminaDoppioSpazio->setText("Elimina il doppio spazio da tutti i titoli");
  BtEliminaDoppioSpazio->setEnabled(true);
  // Released before any message appears, so the dialogs do not keep other work waiting for the
  // database.
  DatabaseLock.Leave();
  if (refused == 0)
    platform::Message("Conferma", "Operazione completata con successo!", platform::Icon::Information);
  else if (refused > 0)
    platform::Warning("Impossibile modificare alcuni titoli: l'archivio li ha rifiutati e sono rimasti come "
                      "prima (titoli non modificati: " + std::to_string(refused) + "). Gli altri sono stati corretti.");
  else
    platform::Warning("Impossibile modificare i titoli: nessuna modifica è stata salvata.");
}

void TForm_Opzioni::BtModImageClick() {
  std::string answer;
  // Cancelling the prompt ends the command, while confirming it with an empty or non-numeric text
  // goes on with row id 0.
  if (!platform::InputBox("Inizio", "ID db da cui iniziare", answer)) return;
  // The photo editor starts at this photo row id (0 when not a number).
  const long long start = TextToInteger(answer).value_or(0);
  if (!OpenPhotoTableWalkHook) {
    platform::NotAvailable("TForm_ModificaImage");
    return;
  }
  OpenPhotoTableWalkHook(start);
}

void TForm_Opzioni::BtClearRemoteDesktopSettingClick() {
  const std::filesystem::path file =
      std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()) /
      "rustdesk" / "RustDesk2.toml";
  std::error_code ec;
  // remove returns false without setting an error when the file does not exist, so a missing file
  // and a failed deletion both lead to the warning, whose text names both cases.
  if (std::filesystem::remove(file, ec) && !ec)
    platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
  else
    platform::Warning("Non riesco ad eliminare il file di configurazione (oppure non esiste)!");
}

// ---------------------------------------------------------------------------------------
// Save command

namespace {

// Shows the warning and returns false, so a failing step of the save command can report and leave
// in a single return statement.
bool SaveFailed(const std::string& text) {
  platform::Message("Attenzione", text, platform::Icon::Warning);
  return false;
}

std::string SettingsFileFailure(const std::string& path) {
  return "Impossibile salvare le impostazioni nel file:\r\n" + path +
         "\r\n\r\nLe modifiche restano in uso fino alla chiusura di Brivolampex, ma non sono state salvate.";
}

std::string LayoutFailure(const std::string& path) {
  return "Impossibile salvare le dimensioni della finestra principale e delle colonne della lista nel file:\r\n" +
         path + "\r\nAl prossimo avvio la finestra avrà le dimensioni di prima.";
}

}  // namespace

// Saves in three steps: the settings file, the main window's layout, and the signature with the
// custom descriptions in the database. Any failure gives false and leaves the window open, with a
// message that says which parts were stored.
bool TForm_Opzioni::BtSalvaClick() {
  try {
    const std::string path = SettingsFilePath();
    // A failure here ends the command before the layout and the database are touched, so the
    // message need only speak of the settings file.
    if (!Salvataggio(*this, path)) return SaveFailed(SettingsFileFailure(path));
    // The settings are saved by now: a layout that cannot be written is said as such, and the
    // signature is still saved.
    bool layout_saved = true;
    if (QWidget* main = MainForm()) {
      QTreeWidget* lista = MainList();
      // Without a list a null header is passed, and the window's own size can still be recorded.
      layout_saved = SalvaDimensioniFinestra(path, CurrentWindowLayout(*main, lista ? lista->header() : nullptr));
    }
    // The texts are assigned by position, so their order has to match the members of
    // SignatureTexts; swapping two lines would store a portal's description under another one.
    SignatureTexts texts = {Firma->toPlainText().toStdString(),
                            MarketPlace_DescrizionePersonalizzataText->toPlainText().toStdString(),
                            MarketPlace_PaginaDescrizionePersonalizzataText->toPlainText().toStdString(),
                            Instagram_DescrizionePersonalizzataText->toPlainText().toStdString(),
                            Tessivarno_DescrizionePersonalizzataText->toPlainText().toStdString(),
                            Autoscout24_DescrizionePersonalizzataText->toPlainText().toStdString()};
    // A missing database counts as a failed save. If the layout failed as well, its text is added
    // to this message, because the separate layout message below is then not reached.
    if (!Database || !SalvaFirma(*Database, texts))
      return SaveFailed(
          "Impossibile salvare la firma e le descrizioni personalizzate nell'archivio: restano quelle di prima.\r\n" +
          std::string(layout_saved ? "" : LayoutFailure(path) + "\r\n") + "Le altre impostazioni sono state salvate.");
    if (!layout_saved)
      return SaveFailed("Le impostazioni sono state salvate.\r\n" + LayoutFailure(path));
    // Reached only when all three steps succeeded. The first tab is selected before closing, so
    // the window opens on the Generale page the next time it is shown.
    PageControl1->setCurrentIndex(0);
    close();
  } catch (const std::exception& e) {
    return SaveFailed(std::string("Impossibile salvare le impostazioni: ") + e.what());
  }
  return true;
}
