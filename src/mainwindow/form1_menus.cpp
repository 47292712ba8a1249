// The main window's menus, the portal selector, the cookie store and the portal commands.
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "mainwindow/portal_images.h"
#include "core/database.h"
#include "core/endpoints.h"
#include "core/cleanup_sold.h"
#include "options/form_opzioni.h"
#include "core/log.h"
#include "core/portal_cookies.h"
#include "startup/self_update.h"
#include "options/settings_load_save.h"
#include "core/settings_values.h"
#include "core/system_helpers.h"
#include "editor/form_raccolta.h"
#include "mainwindow/article_commands.h"
#include "mainwindow/barcode_labels.h"
#include "mainwindow/duplicate_ad.h"
#include "mainwindow/favourites.h"
#include "mainwindow/form1.h"
#include "exchange/exchange.h"
#include "platform/ui_thread.h"
#include "mainwindow/form_assistenza.h"
#include "mainwindow/form_gruppi_annunci.h"
#include "mainwindow/form_replace_text.h"
#include "mainwindow/form_venduti.h"
#include "mainwindow/form_whatsnew.h"
#include "mainwindow/other_commands.h"
#include "mainwindow/title_tools.h"
#include "mainwindow/form_statistiche.h"
#include "mainwindow/list_report.h"
#include "mainwindow/price_commands.h"
#include "mainwindow/print_sheet.h"
#include "mainwindow/sold_commands.h"
#include "mainwindow/sync_commands.h"
#include "platform/browser.h"
#include "platform/print_dialogs.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "publishing/auto_up.h"
#include "publishing/cookie_jar.h"
#include "publishing/form_schedule.h"
#include "publishing/publishing.h"
#include "publishing/widget_helpers.h"

namespace {

// One portal of the selector: the Portale menu is built from these rows, and the lookups by tag or
// by checked item walk them too. The tag is the lower-case key that is compared throughout the
// portal commands, while item is the object name under which the menu action is found again with
// findChild, so both have to be unique among the rows.
struct PortalEntry {
  const char* tag;
  const char* item;
  const char* caption;
  // An empty string means that no environment variable is consulted. HomePage tests for this
  // before it calls getenv.
  const char* env;   // override of the home page
  // An empty string means the portal has no site of its own to load cookies for, so
  // RegolaPopupPortale skips the cookie step for it, as it does for multipubblicatore and sitoweb.
  const char* home;  // the portal's home page, for its cookies
};

// The order of the rows is the order of the menu items. A new row gets a working menu item by
// itself, but its tag must also be added to the visibility tests in RegolaPopupPortale before the
// commands specific to a portal show up for it.
constexpr PortalEntry kPortals[] = {
    {"subito", "Subitoit1", "Subito.it", "BRIVOLAMPEX_SUBITO_URL", "https://www.subito.it"},
    {"marketplace", "FacebookMarketplace1", "Facebook Marketplace", "BRIVOLAMPEX_FACEBOOK_URL",
     "https://www.facebook.com"},
    {"instagram", "Instagram1", "Instagram", "BRIVOLAMPEX_INSTAGRAM_URL", "https://www.instagram.com"},
    {"aaannunci", "AAAnnunciit1", "AAAnnunci.it", "BRIVOLAMPEX_AAANNUNCI_URL", "https://www.aaannunci.it"},
    {"multipubblicatore", "Multipubblicatore1", "Multipubblicatore", "", ""},
    {"tessivarno", "Tessivarnoit1", "Tessivarno.it", "BRIVOLAMPEX_TESSIVARNO_URL", "https://www.tessivarno.it"},
    {"autoscout24", "Autoscout241", "AutoScout24", "BRIVOLAMPEX_AUTOSCOUT24_URL", "https://www.autoscout24.it"},
    {"multigestionalemotori", "MultigestionaleMotori1", "Multigestionale Motori", "BRIVOLAMPEX_MULTIGESTIONALE_URL",
     "https://www.multigestionalemotori.it"},
    {"idealista", "Idealista1", "Idealista", "BRIVOLAMPEX_IDEALISTA_URL", "https://www.idealista.it"},
    {"sitoweb", "SitoWeb1", "Sito Web", "", ""},
    {"ebay", "Ebay1", "eBay", "BRIVOLAMPEX_EBAY_URL", "https://www.ebay.it"},
};

// The cookie tag of a portal (MultigestionaleMotori keeps its cookies as "multigestionale").
std::string CookieTag(const std::string& tag) {
  // Tags other than multigestionalemotori double as their own cookie tag. Cookies saved under one
  // tag and loaded under another would not be found, so code that starts from a portal tag has to
  // pass through here first.
  return tag == "multigestionalemotori" ? std::string("multigestionale") : tag;
}

std::string HomePage(const PortalEntry& entry) {
  const char* env = *entry.env ? std::getenv(entry.env) : nullptr;
  return env && *env ? env : entry.home;
}

// Exact, case-sensitive membership test. Comparing a std::string with each const char* compares
// the characters and not the pointers, so it works for tags built at run time.
bool In(const std::string& tag, std::initializer_list<const char*> tags) {
  for (const char* t : tags)
    if (tag == t) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Menus

void TForm1::BuildMenus() {
  // The menus are created as children of the menu bar, which belongs to this window. That
  // parentage lets findChild on the window reach the portal actions further down and frees
  // everything together with the window.
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu("File");
  AddCommand(file, "Esportaannunci1", "Esporta annunci", [this] { ::Esportaannunci1Click(Lista); });
  AddCommand(file, "ImportaAnnunci1", "Importa annunci", [] { ::ImportaAnnunci1Click(); });
  // The server commands sit in their own menu, kept hidden.
  QMenu* server = file->addMenu("Importa/Esporta su Server");
  server->setObjectName("ImportaEsportasuWeb1");
  AddCommand(server, "EsportaAnnunci2", "Esporta Annunci su Server", [this] { ::EsportaAnnunci2Click(Lista); });
  AddCommand(server, "ImportaAnnunci2", "Importa Annunci da Server", [this] { ::ImportaAnnunci2Click(this); });
  // Hiding the submenu's own action removes the whole entry from the File menu, while the two
  // commands inside still exist and can be found by their object names.
  server->menuAction()->setVisible(false);
  // "Esporta CSV" is shown and its flavour chosen by the settings' CsvExportFlavour.
  QMenu* csv = file->addMenu("Esporta CSV");
  csv->setObjectName("EsportaCSV1");
  AddCommand(csv, "Perilsito1", "Per il sito", [this] {
    // The variant is a shared flag read outside this handler, so it is set right before the export
    // on each click. A flavour changed in the settings since the last export therefore takes
    // effect without a restart.
    TyreCsvVariant = CsvExportFlavourSetting() == CsvExportFlavour::TyresAndRims;
    ::Perilsito1Click(Lista);
  });
  AddCommand(csv, "Perebay1", "Per ebay", [this] {
    TyreCsvVariant = CsvExportFlavourSetting() == CsvExportFlavour::TyresAndRims;
    ::Perebay1Click(Lista);
  });
  // Read again each time the menu opens: the settings may have changed meanwhile.
  auto refresh_file_menu = [csv] { csv->menuAction()->setVisible(CsvExportFlavourSetting() != CsvExportFlavour::None); };
  // The first call gives the entry its right state as soon as the menu is built; the connection
  // below then keeps it current. The lambda holds only the csv pointer, which stays valid because
  // the File menu owns that submenu.
  refresh_file_menu();
  connect(file, &QMenu::aboutToShow, this, refresh_file_menu);
  AddCommand(file, "ImportadaGestionaleAuto1", "Importa da GestionaleAuto", [] { ::ImportadaGestionaleAuto1Click(); });
  AddCommand(file, "ImportadaSuperGestionaleit1", "Importa da SuperGestionale.it",
             [] { ::ImportadaSuperGestionaleit1Click(); });

  MenuPortale = bar->addMenu("Portale");
  MenuPortale->setObjectName("MenuPortale");
  // The exclusive group keeps at most one portal checked: checking one action unchecks the
  // previous one. CheckedPortal relies on this when it stops at the first checked row.
  PortalGroup = new QActionGroup(this);
  PortalGroup->setExclusive(true);
  for (const PortalEntry& entry : kPortals) {
    // The action is given MenuPortale as its parent because addAction with an existing action does
    // not take ownership of it.
    auto* item = new QAction(QString::fromUtf8(entry.caption), MenuPortale);
    // This name is the only link between a table row and its action. The find calls below,
    // CheckedPortal and PortalItem all look it up, so a change in the table has to be repeated in
    // those find calls, or the matching member ends up null.
    item->setObjectName(entry.item);
    item->setCheckable(true);
    PortalGroup->addAction(item);
    MenuPortale->addAction(item);
    // Only a user's choice runs the handler; a check from code (the settings load) does not.
    connect(item, &QAction::triggered, this, [this, item] { Subitoit1Click(item); });
  }
  // These members are shortcuts to actions the loop has just created, so the lookups must come
  // after it. Earlier they would yield null, and the setVisible and setChecked calls below would
  // crash.
  auto find = [this](const char* name) { return findChild<QAction*>(name); };
  Subitoit1 = find("Subitoit1");
  FacebookMarketplace1 = find("FacebookMarketplace1");
  Instagram1 = find("Instagram1");
  AAAnnunciit1 = find("AAAnnunciit1");
  Multipubblicatore1 = find("Multipubblicatore1");
  Tessivarnoit1 = find("Tessivarnoit1");
  Autoscout241 = find("Autoscout241");
  MultigestionaleMotori1 = find("MultigestionaleMotori1");
  Idealista1 = find("Idealista1");
  SitoWeb1 = find("SitoWeb1");
  Ebay1 = find("Ebay1");
  // Only the menu entry is hidden. The portal keeps its row and its action, so it can still be
  // checked from code and CheckedPortal would then report it.
  AAAnnunciit1->setVisible(false);
  // Sets the starting portal without running Subitoit1Click, since setChecked does not emit
  // triggered. No settings are saved and no list is loaded while the window is still being built.
  Subitoit1->setChecked(true);

  QMenu* tools = bar->addMenu("Strumenti");
  BtAnalisi = AddCommand(tools, "BtAnalisi", "Analisi", [this] { ::BtAnalisiClick(Lista, this); });
  AddCommand(tools, "Mostrapossibiliclientiinteressati1", "Mostra possibili clienti interessati",
             [this] { ::Mostrapossibiliclientiinteressati1Click(Lista); });
  Articolivenduti1 = AddCommand(tools, "Articolivenduti1", "Articoli venduti", [] {
    TForm_Venduti* window = Form_Venduti();
    // show alone does nothing visible when the window is already open behind another one, so it is
    // also raised and given the focus.
    window->show();
    window->raise();
    window->activateWindow();
  });
  Sostituiscitesto1 =
      AddCommand(tools, "Sostituiscitesto1", "Sostituisci testo", [this] { ::Sostituiscitesto1Click(this); });
  AddCommand(tools, "ArchivioClienti1", "Archivio Clienti", [] { ::ArchivioClienti1Click(); });
  AddCommand(tools, "Agenda1", "Agenda", [] { ::Agenda1Click(); });
  AddCommand(tools, "WhatsAppWeb1", "WhatsApp Web", [] { ::WhatsAppWeb1Click(); });
  BtRaccolta = AddCommand(tools, "BtRaccolta", "Scarica immagini", [] { OpenImageCollection(nullptr); });
  AddCommand(tools, "Caselladiposta1", "Apri Casella di posta", [] { ::Caselladiposta1Click(); });
  AddCommand(tools, "MostraLog1", "Mostra Log", [] { ::MostraLog1Click(); });
  Programmazione1 = AddCommand(tools, "Programmazione1", "Programmazione",
                               [] { opzioni::ShowForm(WindowKey::Schedule, "TForm_Schedule"); });
  // Hidden when built, but reachable through MenuItem(MainMenuItem::Programmazione), so other code
  // can show it again.
  Programmazione1->setVisible(false);
  QMenu* print = bar->addMenu("Stampa");
  print->setObjectName("MenuStampa");
  Stampagliarticolivisibiliinlista1 = AddCommand(print, "Stampagliarticolivisibiliinlista1",
                                                 "Stampa gli annunci visibili in lista", [this] { StampaLista(Lista); });
  Estrailalistainformatocsv1 = AddCommand(print, "Estrailalistainformatocsv1",
                                          "Estrai la lista a schermo in formato .csv", [this] { StampaListaCSV(Lista); });
  GeneraStatistiche1 = AddCommand(print, "GeneraStatistiche1", "Genera statistiche per gli annunci",
                                  [] { MostraStatistiche(); });
  QMenu* groups = bar->addMenu("Gruppi");
  Gestisciigruppidiannunci1 = AddCommand(groups, "Gestisciigruppidiannunci1", "Gestisci i gruppi di annunci",
                                         [] { Form_GruppiAnnunci()->Inizializza(); });
  QMenu* help = bar->addMenu("Assistenza");
  Novit1 = AddCommand(help, "Novit1", QString::fromUtf8("Novità"), [this] { Novit1Click(); });
  Aggiornamentoforzato1 =
      AddCommand(help, "Aggiornamentoforzato1", "Aggiornamento forzato", [] { ::Aggiornamentoforzato1Click(); });
  Aprilaconsollediassistenza1 =
      AddCommand(help, "Aprilaconsollediassistenza1", "Avvia il software di assistenza remota integrato",
                 [] { ::Aprilaconsollediassistenza1Click(); });
  Vecchiosistemadiassistenza1 = AddCommand(help, "Vecchiosistemadiassistenza1", "Vecchio sistema di assistenza",
                                           [] { ::Vecchiosistemadiassistenza1Click(); });
}

// Builds the context menu of the ad list. Most commands ask for the checked ads or the selected
// row inside their lambda, so they act on the state of the list at the click and not at the time
// of building. It has to run before RegolaPopupPortale, which uses many of the action pointers set
// here without testing them for null.
void TForm1::BuildPopup() {
  PopupLista = new QMenu(this);
  PopupLista->setObjectName("PopupLista");
  QMenu* p = PopupLista;
  PubblicazioneImmediata = AddCommand(p, "PubblicazioneImmediata", "4 - Pubblica annunci online",
                                      [this] { ::PubblicazioneImmediataClick(CheckedItems()); });
  MenuPubblicazioneRitardata = p->addMenu("Pubblica con ritardo");
  MenuPubblicazioneRitardata->setObjectName("MenuPubblicazioneRitardata");
  // Each delay is its caption converted to seconds: 15 minutes is 15 * 60 = 900 and 24 hours is 24
  // * 3600 = 86400. One handler serves all eight items and tells them apart by this number.
  const struct {
    const char* name;
    const char* caption;
    int seconds;
  } delays[] = {{"Di15minuti1", "Di 15 minuti", 900},   {"Di30minuti1", "Di 30 minuti", 1800},
                {"Di1ora1", "Di 1 ora", 3600},          {"Di2ore1", "Di 2 ore", 7200},
                {"Di4ore1", "Di 4 ore", 14400},         {"Di8ore1", "Di 8 ore", 28800},
                {"Di12ore1", "Di 12 ore", 43200},       {"Di24ore1", "Di 24 ore", 86400}};
  for (const auto& d : delays) {
    // The delay is the item's hint, in seconds.
    QAction* item = AddCommand(MenuPubblicazioneRitardata, d.name, d.caption, {});
    // The handler reads the number back from this text with toInt, so the tooltip is data here.
    // Replacing it with a readable sentence would turn the delay into 0.
    item->setToolTip(QString::number(d.seconds));
    // AddCommand was given an empty handler. Whatever it connected to triggered is dropped first,
    // so that a click runs only the handler connected below.
    disconnect(item, &QAction::triggered, nullptr, nullptr);
    // The lambda copies the item pointer because the loop variable is gone by the time of the
    // click. Passing this as the context object ends the connection when the window is destroyed.
    connect(item, &QAction::triggered, this, [this, item] {
      RunCommand([&] { ::Di15minuti1Click(CheckedItems(), item->toolTip().toInt()); });
    });
  }
  Aggiornadettagliannuncio1 = AddCommand(p, "Aggiornadettagliannuncio1", "Aggiorna dettagli annuncio",
                                         [this] { ::Aggiornadettagliannuncio1Click(CheckedItems()); });
  Aggiornadettagliefotodellannuncio1 =
      AddCommand(p, "Aggiornadettagliefotodellannuncio1", "Aggiorna dettagli e foto dell'annuncio",
                 [this] { ::Aggiornadettagliefotodellannuncio1Click(CheckedItems()); });
  AggiornasuMultigestionaleMotori1 = AddCommand(p, "AggiornasuMultigestionaleMotori1", "Aggiorna su Multigestionale Motori",
                                                [this] { AggiornaSuMultigestionaleMotori(CheckedItems(), false); });
  AggiornasuMultigestionaleMotoriconfoto1 =
      AddCommand(p, "AggiornasuMultigestionaleMotoriconfoto1", "Aggiorna su Multigestionale Motori (con foto)",
                 [this] { AggiornaSuMultigestionaleMotori(CheckedItems(), true); });
  Verificaletariffedipubblicazione1 =
      AddCommand(p, "Verificaletariffedipubblicazione1", "$ - Verifica le tariffe di pubblicazione",
                 [this] { VerificaTariffePubblicazione(CheckedItems()); });
  p->addSeparator();
  Verificatuttigliannunci1 = AddCommand(p, "Verificatuttigliannunci1", "1 - Verifica tutti gli annunci     [F1]",
                                        [] { ::Verificatuttigliannunci1Click(); });
  Eliminaannuncio1 = AddCommand(p, "Eliminaannuncio1", "2 - Elimina annunci    [F2]",
                                [this] { EliminaAnnuncio(false, false); });
  Rimettiincima = AddCommand(p, "Rimettiincima", "Elimina e ripubblica", [this] { ::RimettiincimaClick(CheckedItems()); });
  Importatuttigliannunci1 = AddCommand(p, "Importatuttigliannunci1", "Sincronizza gli annunci dal portale selezionato   [F4]",
                                       [] { ::Importatuttigliannunci1Click(); });
  Sincronizzasololannuncioselezionato1 =
      AddCommand(p, "Sincronizzasololannuncioselezionato1", "Sincronizza solo l'annuncio selezionato (Testo+Foto)   [F5]",
                 [this] { SincronizzaSoloAnnuncio(SelectedRow(), true); });
  SincronizzasololannuncioselezionatoTestoF51 =
      AddCommand(p, "SincronizzasololannuncioselezionatoTestoF51", "Sincronizza solo l'annuncio selezionato (Solo Testo)",
                 [this] { SincronizzaSoloAnnuncio(SelectedRow(), false); });
  AddCommand(p, "Riprendiunannuncioeliminatosulmultigestionalemotori1",
             "Importa un annuncio eliminato su Multigestionalemotori",
             [] { ::Riprendiunannuncioeliminatosulmultigestionalemotori1Click(); });
  Pubblicasullapaginafacebookdellazienda1 =
      AddCommand(p, "Pubblicasullapaginafacebookdellazienda1", "Pubblica sulla pagina facebook dell'azienda",
                 [this] { ::Pubblicasullapaginafacebookdellazienda1Click(CheckedItems()); });
  Pubblicasulprofilopersonale1 = AddCommand(p, "Pubblicasulprofilopersonale1", "Pubblica sul profilo personale",
                                            [this] { ::Pubblicasulprofilopersonale1Click(CheckedItems()); });
  Vedionline1 = AddCommand(p, "Vedionline1", "Vedi annuncio online   [F7]", [this] { Vedionline1Click(); });
  Dovehopubblicatoquestoannuncio1 =
      AddCommand(p, "Dovehopubblicatoquestoannuncio1", "Dove ho pubblicato questo annuncio?", [this] {
        QTreeWidgetItem* row = SelectedRow();
        // With no row selected the command ends without a message, unlike Vedionline1Click, which
        // asks the user to pick an ad.
        if (row == nullptr) return;
        CallService("marketplace", &ConnectorServices::Dovehopubblicatoquestoannuncio,
                    "TForm1.Dovehopubblicatoquestoannuncio1Click", row->text(kListAdIdColumn).toStdString());
      });
  AddCommand(p, "Pubblicasugruppiemercatinidoveiscritto1", "Pubblica su gruppi e mercatini dove iscritto", [this] {
    CallService("marketplace", &ConnectorServices::Pubblicasugruppiemercatinidoveiscritto,
                "TForm1.Pubblicasugruppiemercatinidoveiscritto1Click", Lista);
  });
  CheckCredenziali1 = AddCommand(p, "CheckCredenziali1", "Verifica le credenziali", [] { CheckCredentialsClick(); });
  Cercaannuncisuautoscout241 =
      AddCommand(p, "Cercaannuncisuautoscout241", "Cerca gli annunci presenti su AutoScout24", [] {
        CallService("autoscout24", &ConnectorServices::AutoScout24SearchOnlineListings, "AutoScout24SearchOnlineListings");
      });
  // Shown while an import profile is configured, read again each time the menu opens.
  QAction* import_csv = AddCommand(p, "ImportaCSV1", "Importa CSV", [] { ::ImportaCSV1Click(); });
  // Sets the state for the first opening; the aboutToShow connection repeats the test at each
  // later one, so a profile configured while the program runs brings the item up without
  // rebuilding the menu.
  import_csv->setVisible(ImportProfileConfigured());
  connect(p, &QMenu::aboutToShow, this, [import_csv] { import_csv->setVisible(ImportProfileConfigured()); });
  p->addSeparator();
  // The member keeps the submenu's action and not the submenu itself, so that RegolaPopupPortale
  // can hide the whole entry with one setVisible. The QMenu is fetched back from the action below
  // to fill it.
  Abbinaannuncio1 = p->addMenu("Abbina annuncio")->menuAction();
  Abbinaannuncio1->setObjectName("Abbinaannuncio1");
  QMenu* abbina = Abbinaannuncio1->menu();
  Sceglidallalistaannunci1 = AddCommand(abbina, "Sceglidallalistaannunci1", "Scegli dalla lista completa di annunci [F11]",
                                        [this] { ::Sceglidallalistaannunci1Click(Lista, this); });
  Cercatramiteiltitolo1 = AddCommand(abbina, "Cercatramiteiltitolo1", "Cerca tramite il titolo  [F9]",
                                     [this] { ::Cercatramiteiltitolo1Click(Lista, this); });
  // This command only shows the notice: it reads neither the list nor the database, and
  // RegolaPopupPortale offers it just while subito is the portal.
  Abbinaautomaticamenteinbasealtitoloeprez1 =
      AddCommand(abbina, "Abbinaautomaticamenteinbasealtitoloeprez1",
                 "Abbina automaticamente in base a titolo e prezzo [SHIFT+F11]", [] {
                   platform::Message("Attenzione",
                                     "L'abbinamento con gli annunci di Subito non è disponibile in questa versione: "
                                     "richiede il collegamento a Subito, che non è incluso.",
                                     platform::Icon::Information);
                 });
  p->addSeparator();
  Gestionegruppi1 = p->addMenu("Gestione gruppi");
  Gestionegruppi1->setObjectName("Gestionegruppi1");
  // The two group submenus stay empty here. CreaListaGruppiMenu fills them from the database and
  // is to be called again when the groups change.
  Aggiungiadungruppo1 = Gestionegruppi1->addMenu("Assegna gli annunci al gruppo 1");
  Aggiungiadungruppo1->setObjectName("Aggiungiadungruppo1");
  Aggiungiadungruppo2 = Gestionegruppi1->addMenu("Assegna gli annunci al gruppo 2");
  Aggiungiadungruppo2->setObjectName("Aggiungiadungruppo2");
  Gestiscigruppi1 =
      AddCommand(Gestionegruppi1, "Gestiscigruppi1", "Gestisci gruppi", [] { Form_GruppiAnnunci()->Inizializza(); });
  Inseriscitraipreferitigliannunciselezionati1 =
      AddCommand(p, "Inseriscitraipreferitigliannunciselezionati1", "Inserisci tra i preferiti gli annunci selezionati",
                 [this] { GestisciPreferiti(true); });
  Rimuovidaipreferitigliannunciselezionati1 =
      AddCommand(p, "Rimuovidaipreferitigliannunciselezionati1", "Rimuovi dai preferiti gli annunci selezionati",
                 [this] { GestisciPreferiti(false); });
  BtAlternaTitoli = AddCommand(p, "BtAlternaTitoli", "3 > Alterna titolo annuncio", [this] { ::BtAlternaTitoliClick(Lista); });
  // Starts hidden; MenuItem(MainMenuItem::AlternaTitoli) hands the action to code that wants to
  // show it.
  BtAlternaTitoli->setVisible(false);
  Selezionagliannuncidoppi1 = AddCommand(p, "Selezionagliannuncidoppi1", "Seleziona gli annunci doppi", [this] {
    // The sort direction is set before the search for duplicates starts, so the call already runs
    // with the value 1. When the options window does not exist yet, the publication-date option
    // counts as off.
    ListaSortDirection = 1;
    ::Selezionagliannuncidoppi1Click(Lista, Form_Opzioni != nullptr && Form_Opzioni->DataPubblicazione->isChecked());
  });
  Estraiinomidegliannunciselezionati1 =
      AddCommand(p, "Estraiinomidegliannunciselezionati1", "Estrai i titoli degli annunci selezionati",
                 [this] { ::Estraiinomidegliannunciselezionati1Click(Lista); });
  Segnacomevenduto1 = AddCommand(p, "Segnacomevenduto1", "Archivia come venduto     [F12]",
                                 [this] { ::Segnacomevenduto1Click(Lista, ChangedCallback()); });
  Duplicaannuncio1 = AddCommand(p, "Duplicaannuncio1", "Duplica annuncio",
                                [this] { ::Duplicaannuncio1Click(Lista, ChangedCallback()); });
  Estrailefotodiquestoannuncio1 = AddCommand(p, "Estrailefotodiquestoannuncio1", "Estrai le foto di questo annuncio",
                                             [this] { ::Estrailefotodiquestoannuncio1Click(Lista); });
  Impostaunnuovoprezzoperlannuncioselezionato1 =
      AddCommand(p, "Impostaunnuovoprezzoperlannuncioselezionato1",
                 "Imposta un nuovo prezzo per l'annuncio selezionato  [F6]", [this] {
                   ::Impostaunnuovoprezzoperlannuncioselezionato1Click(Lista, Filtra_Titolo, ChangedCallback());
                 });
  Impostaunprezzopertuttigliannunci1 =
      AddCommand(p, "Impostaunprezzopertuttigliannunci1", "Imposta un prezzo per tutti gli annunci",
                 [this] { ::Impostaunprezzopertuttigliannunci1Click(Lista, ChangedCallback()); });
  AumentaDimiuisciiprezziselezionatiin1 =
      AddCommand(p, "AumentaDimiuisciiprezziselezionatiin1", "Aumenta/Dimiuisci in % i prezzi selezionati",
                 [this] { ::AumentaDimiuisciiprezziselezionatiin1Click(Lista, ChangedCallback()); });
  ImpostaunprezzoperlaspedizioneSHIFTF61 =
      AddCommand(p, "ImpostaunprezzoperlaspedizioneSHIFTF61", "Imposta un prezzo per la spedizione [SHIFT+F6]",
                 [this] { ::ImpostaunprezzoperlaspedizioneSHIFTF61Click(Lista, ChangedCallback()); });
  Visualizzafotodellannuncio1 = AddCommand(p, "Visualizzafotodellannuncio1", "Visualizza foto dell'annuncio",
                                           [this] { Visualizzafotodellannuncio1Click(); });
  Stampaannuncio1 = AddCommand(p, "Stampaannuncio1", "Stampa annuncio", [this] {
    // SelectedRowOrSay yields null when there is no row to print, and the command then ends here.
    // The row is used only to obtain the ad's id, which is what the print call needs.
    if (QTreeWidgetItem* row = SelectedRowOrSay(Lista)) StampaAnnuncio(this, row->text(kListAdIdColumn).toStdString());
  });
  StampaEtichette1 = AddCommand(p, "StampaEtichette1", "Stampa etichette codici a barre",
                                [this] { StampaEtichetteCommand(Lista); });
  MenuExtra = p->addMenu("Extra");
  MenuExtra->setObjectName("MenuExtra");
  Generadettaglistats1 =
      AddCommand(MenuExtra, "Generadettaglistats1", "Genera statistiche annunci", [] { MostraStatistiche(); });
  p->addSeparator();
  Selezionatutti1 = AddCommand(p, "Selezionatutti1", "Seleziona tutti", [this] { Selezionatutti1Click(); });
  Deselezionatutti1 = AddCommand(p, "Deselezionatutti1", "5 - Deseleziona tutti", [this] { Deselezionatutti1Click(); });
  MenuSelezionaMultipli = p->addMenu("Seleziona multipli");
  MenuSelezionaMultipli->setObjectName("MenuSelezionaMultipli");
  QMenu* m = MenuSelezionaMultipli;
  Selezionadalbassofinoaquelloselezionato1 =
      AddCommand(m, "Selezionadalbassofinoaquelloselezionato1", "Seleziona da questo fino all'ultimo",
                 [this] { Selezionadalbassofinoaquelloselezionato1Click(); });
  SelezionasologliannuncisceltiCTRLoSHIFT1 =
      AddCommand(m, "SelezionasologliannuncisceltiCTRLoSHIFT1",
                 "Metti la spunta solo agli annunci selezionati con CTRL/SHIFT",
                 [this] { SelezionasologliannuncisceltiCTRLoSHIFT1Click(); });
  // The number in n drives both the caption and the selection. The digits in the object names are
  // not parsed, and they do not always match: Selezionagliultimi1001 selects 75 ads and
  // Selezionagliultimi1002 selects 100.
  const struct {
    const char* name;
    int n;
  } lasts[] = {{"Selezionagliultimi101", 10},  {"Selezionagliultimi251", 15},  {"Selezionagliultimi201", 20},
               {"Selezionagliultimi252", 25},  {"Selezionagliultimi301", 30},  {"Selezionagliultimi401", 40},
               {"Selezionagliultimi501", 50},  {"Selezionagliultimi1001", 75}, {"Selezionagliultimi1002", 100},
               {"Selezionagliultimi1501", 150}, {"Selezionagliultimi2001", 200}, {"Selezionagliultimi3001", 300}};
  for (const auto& last : lasts) {
    // The count is copied into the lambda by value. The array is local to this method, so a
    // reference into it would dangle by the time the user clicks.
    const int n = last.n;
    AddCommand(m, last.name, "Seleziona gli ultimi " + QString::number(n), [this, n] { SelezionaItem(n, 0); });
  }
  Deselezionadaquestofinoallultimo1 =
      AddCommand(m, "Deselezionadaquestofinoallultimo1", "Deseleziona da questo fino all'ultimo",
                 [this] { Deselezionadaquestofinoallultimo1Click(); });
  // Hidden at first, and exposed through MenuItem(MainMenuItem::DeselezionaFinoAllUltimo) for code
  // that has to show it.
  Deselezionadaquestofinoallultimo1->setVisible(false);
}

// ---------------------------------------------------------------------------------------
// Portal selector

std::string TForm1::CheckedPortal() const {
  // The checked action is the source of truth for the chosen portal; CurrentPortal is a copy that
  // RegolaPopupPortale refreshes from here. The null test lets the method run even before the menu
  // is built, in which case it falls through to subito.
  for (const PortalEntry& entry : kPortals) {
    auto* item = findChild<QAction*>(entry.item);
    if (item != nullptr && item->isChecked()) return entry.tag;
  }
  return "subito";
}

// Finds the menu action for a tag. The result is null for an unknown tag, and also when BuildMenus
// has not run yet, so callers have to test it before use.
QAction* TForm1::PortalItem(const std::string& tag) const {
  for (const PortalEntry& entry : kPortals)
    if (tag == entry.tag) return findChild<QAction*>(entry.item);
  return nullptr;
}

QAction* TForm1::MenuItem(MainMenuItem item) const {
  // Gives other code access to actions whose visibility it controls, without naming the members.
  // There is no default branch, so a compiler with switch warnings enabled can point out a new
  // enumerator that was not handled; a value outside the enumeration gives null.
  switch (item) {
    case MainMenuItem::AlternaTitoli: return BtAlternaTitoli;
    case MainMenuItem::PubblicazioneImmediata: return PubblicazioneImmediata;
    case MainMenuItem::PubblicazioneMultiportale: return BtPubblicazioneMultiportale;
    case MainMenuItem::SelezionaAnnunci: return Selezionagliannunci1;
    case MainMenuItem::DeselezionaFinoAllUltimo: return Deselezionadaquestofinoallultimo1;
    case MainMenuItem::Programmazione: return Programmazione1;
  }
  return nullptr;
}

// Writes the options window's values to the settings file and warns the user on failure. The
// consequence is the caller's own sentence, added below the path to say what the failed save means
// in that situation. The result is false only when a save was attempted and did not succeed.
bool TForm1::SaveSettings(const std::string& consequence) {
  // Without the options window there are no values to write, so this counts as success and no
  // warning appears.
  if (Form_Opzioni == nullptr) return true;
  const std::string path = SettingsFilePath();
  bool saved = false;
  try {
    saved = Salvataggio(*Form_Opzioni, path);
  } catch (const std::exception& e) {
    // An exception leaves saved at false, so a throw and a plain false result end in the same
    // warning. The log additionally keeps the reason.
    AddLog(std::string("Salvataggio delle impostazioni : ") + e.what());
  }
  if (!saved)
    platform::Warning("Impossibile salvare le impostazioni nel file:\r\n" + path + "\r\n\r\n" + consequence);
  return saved;
}

// Shared handler of all portal items. The order matters: the choice is checked and saved, then
// RegolaPopupPortale copies it to CurrentPortal, and only then are the group filter and the list
// worked out from that value.
void TForm1::Subitoit1Click(QAction* item) {
  try {
    // A click has already checked the item, but a caller from code may not have. This does not
    // start the handler again, because setChecked emits toggled and not triggered.
    if (item != nullptr) item->setChecked(true);
    // The result is deliberately left unused: after a failed save the switch still goes ahead for
    // this session, as the message tells the user.
    SaveSettings("Il portale scelto resta in uso fino alla chiusura di Brivolampex, ma non è stato salvato.");
    RegolaPopupPortale();
    // The new portal's list starts from its first page; a page number left from the previous list
    // could lie beyond the end of the new one.
    ListaPage = 1;
    const bool gruppo_portale = Form_Opzioni != nullptr && Form_Opzioni->GruppoPortale->isChecked();
    // CurrentPortal was refreshed two steps above; read before that it would still name the
    // previous portal. The group filter gets the tag in capitals, so "subito" is passed as
    // "SUBITO".
    const std::string tag_upper = QString::fromStdString(CurrentPortal).toUpper().toStdString();
    // A true result ends the handler here, so the explicit reload below runs only when the filter
    // step did not take over.
    if (ApplyPortalGroupFilter(this, tag_upper, gruppo_portale)) return;
    CaricaLista(Filtra_Titolo->text(), false, false, ReadListOptions().AnnunciPerPagina, QString(),
                Filtra_Gruppo->currentText(), false, false);
  } catch (...) {
  }
}

// Fits the popup menu, the portal panel and the cookies to the checked portal. It also sets
// CurrentPortal, which Vedionline1Click and Subitoit1Click read, so it has to run after each
// change of portal, including one made from code, where no handler is triggered.
void TForm1::RegolaPopupPortale() {
  try {
    const std::string tag = CheckedPortal();
    CurrentPortal = tag;
    // The portals that offer the matching commands. The submenu and its first two items follow
    // this flag, while the third needs subito: under autoscout24 the submenu opens with two
    // entries, under subito with three.
    const bool matching = In(tag, {"subito", "autoscout24", "multigestionalemotori", "idealista"});
    // A submenu is hidden through its menuAction. Calling setVisible on the QMenu itself would
    // open or close it as a window.
    MenuPubblicazioneRitardata->menuAction()->setVisible(
        In(tag, {"marketplace", "multigestionalemotori", "autoscout24", "idealista", "multipubblicatore", "tessivarno"}));
    AggiornasuMultigestionaleMotori1->setVisible(tag == "multigestionalemotori");
    AggiornasuMultigestionaleMotoriconfoto1->setVisible(tag == "multigestionalemotori");
    Rimettiincima->setVisible(tag == "multigestionalemotori");
    Verificaletariffedipubblicazione1->setVisible(tag == "ebay");
    Pubblicasullapaginafacebookdellazienda1->setVisible(tag == "marketplace");
    Pubblicasulprofilopersonale1->setVisible(tag == "marketplace");
    Dovehopubblicatoquestoannuncio1->setVisible(tag == "marketplace");
    CheckCredenziali1->setVisible(In(tag, {"autoscout24", "idealista"}));
    Cercaannuncisuautoscout241->setVisible(tag == "autoscout24");
    Abbinaannuncio1->setVisible(matching);
    Sceglidallalistaannunci1->setVisible(matching);
    Cercatramiteiltitolo1->setVisible(matching);
    Abbinaautomaticamenteinbasealtitoloeprez1->setVisible(tag == "subito");
    Sincronizzasololannuncioselezionato1->setVisible(
        In(tag, {"subito", "multigestionalemotori", "autoscout24", "idealista"}));
    SincronizzasololannuncioselezionatoTestoF51->setVisible(In(tag, {"subito", "multigestionalemotori"}));
    ShowPortalPanel(this, tag);
    // Loads the cookies of the matching row only, and only if it has a home page. For
    // multigestionalemotori the tag passed on is "multigestionale", with the address taken from
    // the environment if overridden.
    for (const PortalEntry& entry : kPortals)
      if (tag == entry.tag && *entry.home)
        CaricaCookie(QString::fromStdString(CookieTag(tag)), QString::fromStdString(HomePage(entry)));
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------
// The selected ad's public page on the portal in use

void TForm1::Vedionline1Click() {
  QTreeWidgetItem* row = SelectedRow();
  if (row == nullptr) {
    platform::Message("Attenzione", "Seleziona l'annuncio da vedere online.", platform::Icon::Warning);
    return;
  }
  const std::string ad_id = row->text(kListAdIdColumn).toStdString();
  const std::string tag = CurrentPortal;
  std::string url;
  bool has_public_page = true;
  if (tag == "subito") {
    url = GetAdLink(ad_id);  // the ad's page on Subito, stored by its verify
  } else if (tag == "ebay") {
    // The connector may not supply this function. The item number then stays empty, url stays
    // empty too, and the user gets the advice to run the check first. With an item number of 123
    // the path becomes /itm/123.
    const auto& listing_id = ConnectorEntry("ebay").GetListingId;
    const std::string item = listing_id ? listing_id(ad_id) : std::string();
    if (!item.empty()) url = EndpointUrl(Endpoint::EbayItemPages, "/itm/" + item);
  } else if (const PortalConnector* connector = FindPortalConnector(tag); connector != nullptr && connector->PreviewUrl) {
    url = connector->PreviewUrl(ad_id);
  } else {
    // Reached when no connector with a PreviewUrl was found. For tessivarno the url stays empty,
    // which leads to the message about an address not yet known; for the remaining portals it
    // leads to the message that there is no public address.
    has_public_page = tag == "tessivarno";  // its connector gives the preview address
  }
  if (!has_public_page) {
    // Starts from the raw tag so that the message still names something if the tag has no row in
    // the table; otherwise the readable caption replaces it.
    std::string caption = tag;
    for (const PortalEntry& entry : kPortals)
      if (tag == entry.tag) caption = entry.caption;
    platform::Message("Attenzione",
                      caption + " non fornisce un indirizzo pubblico degli annunci: non è possibile aprire "
                                "l'annuncio online da qui.",
                      platform::Icon::Information);
    return;
  }
  if (url.empty()) {
    platform::Message("Attenzione",
                      "L'indirizzo online di questo annuncio non è ancora noto: esegui \"Verifica tutti gli annunci\" "
                      "[F1] e riprova.",
                      platform::Icon::Warning);
    return;
  }
  if (!OpenUrl(url))
    platform::Message("Attenzione", "Impossibile aprire il browser sull'indirizzo " + url, platform::Icon::Warning);
}

// ---------------------------------------------------------------------------------------
// Cookies: the main window's handlers of the publishing room's cookie store.

void TForm1::CaricaCookie(const QString& tag, const QString& url) { ::CaricaCookie(tag.toStdString(), url.toStdString()); }

bool TForm1::SalvaCookie(const QString& lines, const QString& tag) {
  // Without an open database nothing is written and the result is false. The short-circuit also
  // keeps the null pointer from being dereferenced.
  return Database && ::SalvaCookie(*Database, lines.toStdString(), tag.toStdString());
}

// Overload for callers that bring their own connection instead of using the shared Database.
bool TForm1::SalvaCookie(SqliteDb& db, const std::string& lines, const std::string& tag) {
  return ::SalvaCookie(db, lines, tag);
}

void TForm1::ClearSingleHostCookie(const QString& text) { ::ClearSingleHostCookie(text.toStdString()); }

void TForm1::DeleteBrowserCookies(const QString& host) { ::DeleteBrowserCookies(host.toStdString()); }

void TForm1::ClearAllCookies() { IdCookieManager1.Clear(); }

// Shows or hides the timer label and the time field together. Both are tested for null, so the
// call does no harm before these widgets exist. The moment is read again only on showing, so the
// field does not reappear with an old time.
void TForm1::RimettiInCimaVisibile(bool visible) {
  if (LabelTimer != nullptr) LabelTimer->setVisible(visible);
  if (ModOra != nullptr) {
    ModOra->setVisible(visible);
    if (visible) ModOra->ShowMoment(AutoUpMoment());
  }
}

// The leading :: selects the free function. Without it the name would resolve to this very method,
// which would call itself without end.
void TForm1::ShowListaOperazioni(bool show) { ::ShowListaOperazioni(show); }

// ---------------------------------------------------------------------------------------
// Commands

std::vector<TMyItem> TForm1::CheckedItems() const { return GetCheckedAds(Lista); }

// Returns the highlighted row, which is independent of the tick marks read by CheckedItems. With
// several rows highlighted, the first one in Qt's selection list is used; with none the result is
// null.
QTreeWidgetItem* TForm1::SelectedRow() const {
  const auto selected = Lista->selectedItems();
  if (!selected.isEmpty()) return selected.first();
  return nullptr;
}

// Brings the caption and the row counts up to date after rows were changed directly in the list,
// without reloading it from the database.
void TForm1::ListChangedInPlace() {
  UpdateListCaption(Lista);
  CountActiveRows(Lista, ActiveCount, OtherCount);
}

void TForm1::EliminaAnnuncio(bool force, bool archive) {
  // The lambda refers to this method's parameters by reference, so it is valid only while this
  // call is running and must not be stored for later.
  RunCommand([&] { ::EliminaAnnuncio(force, archive, CheckedItems(), Lista); });
}

// ---------------------------------------------------------------------------------------
// Groups

void TForm1::EliminaListaGruppiMenu() {
  // QMenu::clear also deletes the actions the menu owns. The group items are created by the menu
  // itself, so their connections go with them and repeated rebuilding leaves no old handlers
  // behind.
  Aggiungiadungruppo1->clear();
  Aggiungiadungruppo2->clear();
}

// Rebuilds both group submenus and the group selectors from the table of groups. The old items are
// removed first, as each run would otherwise append the whole list again.
void TForm1::CreaListaGruppiMenu() {
  try {
    EliminaListaGruppiMenu();
    std::vector<std::string> names;
    if (Database) {
      ResultTable rows = Database->Query("SELECT nome FROM table_gruppi ORDER BY nome ASC");
      for (int i = 0; i < rows.RowCount(); ++i) names.push_back(rows.Field(i, 0));
    }
    // The empty name comes last, after the sorted groups, and stands for removal: Assegnagruppo
    // words its question differently for it and stores an empty text. It is added even without a
    // database, so the submenus are never blank.
    names.push_back("");  // "-- Rimuovi dal gruppo --"
    for (int slot = 1; slot <= 2; ++slot) {
      QMenu* menu = slot == 1 ? Aggiungiadungruppo1 : Aggiungiadungruppo2;
      for (const std::string& name : names) {
        const QString caption = name.empty() ? QString("-- Rimuovi dal gruppo --") : QString::fromStdString(name);
        // The carried name is the item's data: the caption may gain an accelerator mark.
        QAction* item = menu->addAction(caption);
        item->setData(QString::fromStdString(name));
        // The slot is copied into the lambda, so the same group name can appear in both submenus
        // and still write to a different column. The name is read from the item's data at the
        // click.
        connect(item, &QAction::triggered, this, [this, slot, item] {
          RunCommand([&] { Assegnagruppo(slot, item->data().toString().toStdString()); });
        });
      }
    }
    // Refilling the filter must not reload the list.
    {
      // The blocker works until the end of the braces; after that the filter sends its signals
      // again and a choice by the user reloads the list as usual.
      QSignalBlocker block(Filtra_Gruppo);
      TForm_Schedule::CaricaListaSuCombobox(Filtra_Gruppo, "");
    }
    // The schedule window may not exist, and its selector is then left out.
    if (TForm_Schedule* schedule = FormSchedule())
      TForm_Schedule::CaricaListaSuCombobox(schedule->Schedule_Gruppo, "");
    // The width is measured from the entries in the filter, so this has to follow the refill
    // above.
    FitGroupFilter();
  } catch (...) {
  }
}

void TForm1::FitGroupFilter() {
  // The longest group name is shown whole, up to a third of the screen's usual width.
  int widest = 0;
  const QFontMetrics metrics(Filtra_Gruppo->font());
  for (int i = 0; i < Filtra_Gruppo->count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(Filtra_Gruppo->itemText(i)));
  // The part of the width not used by text, such as the frame and the arrow, is found by
  // subtracting the sample text from the size hint. At least 24 pixels are assumed. A widest name
  // of 200 with a remainder of 40 gives 240; a widest name of 390 with a remainder of 10 gives 390
  // + 24 = 414, which is capped at 400.
  const int chrome = Filtra_Gruppo->minimumSizeHint().width() -
                     metrics.horizontalAdvance(QString(Filtra_Gruppo->minimumContentsLength(), QLatin1Char('x')));
  Filtra_Gruppo->setMinimumWidth(std::min(widest + std::max(chrome, 24), 400));
}

// Gives the checked ads a group, or removes it when the name is empty. Slot 1 addresses the column
// gruppo and slot 2 the column gruppo2. The question is asked before the database lock is taken,
// so the lock is not held while the user thinks.
void TForm1::Assegnagruppo(int slot, const std::string& name) {
  const std::string which = slot == 1 ? "Impostare il gruppo" : "Impostare il gruppo 2";
  const std::string question =
      name.empty() ? (slot == 1 ? "Rimuovere il gruppo da tutti gli annunci selezionati?"
                                : "Rimuovere il gruppo 2 da tutti gli annunci selezionati?")
                   : which + " \"" + name + "\" a tutti gli annunci selezionati?";
  // The ads are collected once, before the question, so the update works on the same set the user
  // was asked about.
  const std::vector<TMyItem> items = CheckedItems();
  if (items.empty()) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio a cui assegnare il gruppo!",
                      platform::Icon::Warning);
    return;
  }
  if (!platform::Confirm(question)) return;
  // The lock is tried only if there is a database, so an early return on a missing database leaves
  // no lock behind. If the lock is not obtained, the command ends without changing anything.
  if (!Database || !TryDatabaseLockOnce()) return;
  // Column names cannot be bound as SQL parameters, so there is one fixed statement for each slot.
  // The group name and the ad's id are bound, which lets a name contain quotes.
  const char* sql = slot == 1 ? "UPDATE table_annunci SET gruppo = ? WHERE id = ?"
                              : "UPDATE table_annunci SET gruppo2 = ? WHERE id = ?";
  // All or nothing: one failing ad rolls the whole batch back.
  bool done = true;
  try {
    RunInTransaction(*Database, [&] {
      for (const TMyItem& item : items) Database->Execute(sql, {name, item.AdId});
    });
  } catch (const std::exception& e) {
    done = false;
    AddLog(std::string("Assegnazione gruppo non riuscita : ") + e.what());
  }
  // Released before any message is shown, and on the handled failure as well as on success, so
  // other database work does not wait for the user to close a dialog.
  DatabaseLock.Leave();
  // After a rollback the method leaves here, so the rows on screen are not touched and keep
  // matching the database.
  if (!done) {
    platform::Message("Attenzione", "Operazione non riuscita: nessun annuncio è stato modificato.",
                      platform::Icon::Warning);
    return;
  }
  for (const TMyItem& item : items)
    if (QTreeWidgetItem* row = Lista->topLevelItem(item.Row)) row->setText(8, QString::fromStdString(name));
}

// ---------------------------------------------------------------------------------------
// Start-up services

void TForm1::CaricaStampanti() {
  // The printer names are stored in the options window. Without it, both indexes keep the values
  // they had.
  if (Form_Opzioni == nullptr) return;
  PrinterIndexAnnuncio = platform::PrinterIndex(Form_Opzioni->StampanteDepliant->text().toStdString());
  PrinterIndexEtichette = platform::PrinterIndex(Form_Opzioni->StampanteEtichette->text().toStdString());
}

// Sold ads are not in the list: their clean-up waits until the list is drawn.
void TForm1::EliminaArchiviati(int days) {
  // The number of days is captured by value because the lambda runs after this method has
  // returned.
  platform::QueueAfterPaints([days] { ::EliminaArchiviati(days); });
}


// ---------------------------------------------------------------------------------------
// What's new

QWidget* FormWhatsNew() {
  // Deleting the window (tests, shutdown) must not leave the shared pointer dangling.
  static QPointer<TForm_WhatsNew> watched;
  // The new object is not assigned here: the code counts on the constructor to store it in
  // Form_WhatsNew, which is read straight afterwards.
  if (Form_WhatsNew == nullptr) new TForm_WhatsNew();
  // Connects the clean-up once for each window. Later calls find watched equal to the window and
  // skip this. After a deletion the QPointer becomes null by itself, so a new window is connected
  // again even if it happens to get the same address.
  if (watched != Form_WhatsNew) {
    watched = Form_WhatsNew;
    TForm_WhatsNew* window = Form_WhatsNew;
    QObject::connect(window, &QObject::destroyed, [window] {
      // The captured pointer is only compared, not dereferenced, as the window is already being
      // destroyed. The comparison keeps the end of an old window from clearing the pointer to a
      // newer one.
      if (Form_WhatsNew == window) Form_WhatsNew = nullptr;
    });
  }
  return Form_WhatsNew;
}

void TForm1::MostraWhatsNew(const QString& url) {
  try {
    // Called for its side effect: the window exists and its deletion is watched before the free
    // function works with it.
    FormWhatsNew();
    ::MostraWhatsNew(url.toStdString());
  } catch (...) {
  }
}

void TForm1::Novit1Click() { MostraWhatsNew(QString::fromStdString(WhatsNewUrl())); }

// ---------------------------------------------------------------------------------------
// Favourites and the reference-code window

void TForm1::SetRowFavourite(QTreeWidgetItem* row, bool favourite) {
  if (row == nullptr) return;
  const QVariant picture = row->data(0, Qt::UserRole + 1);
  // A row without this data has no picture entry to mark. The test is needed because toInt on an
  // invalid variant gives 0, which would mark the first picture instead.
  if (!picture.isValid()) return;
  const int index = picture.toInt();
  if (index < 0 || index >= static_cast<int>(ImageListaBig.size())) return;
  ImageListaBig[index].Favourite = favourite;
  // The cached thumbnail was made with the old mark, so it is replaced by an empty pixmap. The
  // cache can be shorter than the picture list, hence its own range check.
  if (index < static_cast<int>(thumbnail_cache_.size())) thumbnail_cache_[index] = QPixmap();
  // An item view draws on its viewport, so the repaint has to be requested there and not on the
  // list widget.
  Lista->viewport()->update();
}

// Passes the work to the free function and supplies the step that refreshes a row. The image
// handed to the callback is ignored, since SetRowFavourite finds the picture by the row's index.
void TForm1::GestisciPreferiti(bool add) {
  ::GestisciPreferiti(Lista, add, [this, add](QTreeWidgetItem* row, const QImage&) { SetRowFavourite(row, add); });
}

void TForm1::CreateFormRefer() {
  // Creates the window once. The test also holds after the window was deleted, because the guarded
  // pointer is then null and a new window is made.
  if (!Form_Refer.isNull()) return;
  auto* refer = new TForm_Refer();
  refer->SetMainList(
      Lista,
      [this](const std::string& id) {
        // Reloads the main list for a single id. Title and group are passed empty so that filters
        // still set in the main window cannot hide the ad being looked for.
        CaricaLista(QString(), false, false, ReadListOptions().AnnunciPerPagina, QString::fromStdString(id), QString(),
                    false, false);
      },
      this);
  // Stored last, so the shared pointer refers to the window only once its list and callback are in
  // place.
  Form_Refer = refer;
}

void TForm1::ShowFormRefer() {
  // Makes sure the window exists before it is used below; calling it again with the window already
  // open changes nothing.
  CreateFormRefer();
  Form_Refer->show();
  Form_Refer->raise();
  Form_Refer->activateWindow();
}
