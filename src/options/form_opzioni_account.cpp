// The account pages of the options dialog and their handlers.
#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>

#include <functional>
#include <QTimer>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/database.h"
#include "core/http_helper.h"
#include "options/form_opzioni.h"
#include "options/form_opzioni_builder.h"
#include "options/settings_load_save.h"
#include "platform/combo_search.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "platform/ui_thread.h"
#include "platform/worker_thread.h"
#include "core/ciphered_options.h"
#include "portals/subito/subito.h"
#include "publishing/browser_windows.h"
#include "publishing/connector_table.h"
#include "publishing/services.h"
#include "publishing/form_testo_addizionale.h"
#include "options/account_identity.h"
#include "core/settings_values.h"

using namespace opzioni;

namespace {

// Qt hands back UTF-16 text; toStdString turns it into UTF-8, the form in which the handlers below
// pass field contents to services, queries and stored options.
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The code part of an entry "<code> - <name>".
std::string ItemCode(const std::string& entry) {
  // The cut is made at the first separator, so "12 - A - B" gives "12". An entry without " - "
  // comes back whole, which lets a bare code pass through unchanged. The place lists and the
  // Idealista agent list both depend on this entry format.
  size_t cut = entry.find(" - ");
  return cut == std::string::npos ? entry : entry.substr(0, cut);
}

}  // namespace

// Creates the account tabs one block at a time. The builder calls take the pointer members by
// reference and fill them in, so the members stay null until their block has run. PageAccount must
// exist beforehand, and ConnectAccountHandlers may run only afterwards, since it connects to these
// pointers and copies several of them into its lambdas. Fields that depend on a choice or a portal
// reply (provinces, towns, agents, eBay policies) start empty here and are filled by the handlers.
void TForm_Opzioni::BuildAccountPages() {
  {  // 0 Subito
    PageBuilder p(PageAccount, "Subito");
    p.Edit(Subito_Email, "Subito_Email", "* Email :");
    // The e-mail and the mobile are displayed here, not typed. BtModificaAccountClick writes both
    // after the identity has been asked again, so making them editable would let the page differ
    // from the stored account identity.
    Subito_Email->setReadOnly(true);
    Subito_Email->setEnabled(false);
    p.Edit(Subito_Cellulare, "Subito_Cellulare", "Cellulare : ");
    Subito_Cellulare->setReadOnly(true);
    Subito_Cellulare->setEnabled(false);
    BtModificaAccount = new QPushButton("Modifica e-mail e cellulare dell'account");
    // The button is made directly and not through the builder's Button call, so its object name
    // has to be set by hand.
    BtModificaAccount->setObjectName("BtModificaAccount");
    p.Row({}, BtModificaAccount);
    p.Password(Subito_Password, "Subito_Password", "Password : ", Label28, "Label28");
    p.Edit(Subito_Nome, "Subito_Nome", "Azienda :");
    p.Combo(Subito_Regione, "Subito_Regione", "Regione :", ToItems(SubitoRegions()));
    // Mind the names: Subito_Citta holds the provinces and Subito_Provincia holds the towns, as
    // the captions show. The handlers follow the same swapped use. Both lists start empty because
    // their content depends on the region and then on the province.
    p.Combo(Subito_Citta, "Subito_Citta", "Provincia :", {});
    p.Combo(Subito_Provincia, "Subito_Provincia", "Città :", {});
    p.Password(SubitoMultigestionale_Password, "SubitoMultigestionale_Password", "Pass Multigestionale :", Label105,
               "Label105");
    p.WaitGroup(Subito_Attesa, "Subito_Attesa", 100000, 10, Subito_Attesa_fissa, "Subito_Attesa_fissa", false,
                Subito_Attesa_random, "Subito_Attesa_random", Subito_Attesa_variabile, "Subito_Attesa_variabile",
                true, 2);
    // The number box and its "per volta" text share one small widget so that they fit in a single
    // captioned row. The stretch at the end takes up the spare width and keeps the two together on
    // the left.
    auto* imports = new QWidget(p.page());
    auto* row = new QHBoxLayout(imports);
    row->setContentsMargins(0, 0, 0, 0);
    NumeroImportazioni = p.Named(new QSpinBox(imports), "NumeroImportazioni");
    NumeroImportazioni->setRange(1, 7);
    NumeroImportazioni->setValue(5);
    row->addWidget(NumeroImportazioni);
    row->addWidget(new QLabel("per volta", imports));
    row->addStretch();
    p.Row("Importa :", imports);
    // The choice is turned into seconds by position (BumpIntervalSeconds takes an index), so an
    // entry inserted or moved here must be matched there. Counting from zero, position 5 is "24".
    p.Combo(TempoRimettiInCima, "TempoRimettiInCima", "Controlla ogni (ore) :",
            {"1", "3", "6", "12", "18", "24", "36", "48", "72"}, 5);
    // Shown with its caption only while the automatic bump is on.
    ShowBumpInterval(false);
    p.RadioPair(SubitoAzienda, "SubitoAzienda", "Azienda", true, Subitoprivato, "Subitoprivato", "Privato",
                "Vendi come : ");
    p.Check(ControllaPreferiti, "ControllaPreferiti", "Controlla il numero di preferiti degli annunci", true);
    p.Check(Subito_UsaMultigestionaleMotori, "Subito_UsaMultigestionaleMotori",
            "Usa MultigestionaleMotori (concessionari auto)");
    // This box and the next one make sense only together with Subito_UsaMultigestionaleMotori.
    // They start disabled, and Subito_UsaMultigestionaleMotoriClick enables them when that box is
    // ticked and clears and disables them when it is unticked.
    p.Check(Subito_GhostMode, "Subito_GhostMode", "Elimina le auto in modalità invisibile (expert)")->setEnabled(false);
    p.Check(Subito_PrendiDettagli, "Subito_PrendiDettagli", "Prendi anche i dettagli da Subito durante la verifica")
        ->setEnabled(false);
    p.Check(Multigestionale_Auto, "Multigestionale_Auto", "Auto");
    p.Check(Multigestionale_Camper, "Multigestionale_Camper", "Camper/Caravan");
    p.Check(Multigestionale_VeicoliCommerciali, "Multigestionale_VeicoliCommerciali", "Veicoli commerciali");
    // Disabled at build time like the two boxes above, but the Multigestionale handler does not
    // enable this one when its box is ticked.
    p.Check(Multigestionale_Nautica, "Multigestionale_Nautica", "Nautica")->setEnabled(false);
    p.Check(Multigestionale_Moto, "Multigestionale_Moto", "Moto/Scooter");
    p.Check(Multigestionale_Ricambi, "Multigestionale_Ricambi", "Ricambi auto");
    p.Check(Multigestionale_RicambiMoto, "Multigestionale_RicambiMoto", "Ricambi Moto/Scooter");
    p.Spin(QuantiRisultati, "QuantiRisultati", "Blocchi multigestionale : ", 1, 200, 100);
    p.Check(Multigestionale_newportal, "Multigestionale_newportal",
            "Utilizza il nuovo portale di Multigestionale motori", true);
    p.Button(BtClearCookie, "BtClearCookie", "Cancella i cookie");
  }
  {  // 1 Tessivarno
    QTabWidget* inner = InnerTabs(PageAccount, "Tessivarno", "PageTessivarno");
    PageTessivarno = inner;
    PageBuilder p(inner, "Impostazioni Tessivarno");
    p.Edit(Tessivarno_Email, "Tessivarno_Email", "Email : ");
    p.Password(Tessivarno_Password, "Tessivarno_Password", "Password : ", Label90, "Label90");
    p.Edit(Tessivarno_telefono, "Tessivarno_telefono", "Telefono : ");
    p.Edit(Tessivarno_NomeNegozio, "Tessivarno_NomeNegozio", "Nome negozio : ");
    // Sends the key presses of the shop name through eventFilter, which lets typed ASCII letters
    // and digits in and swallows other characters, since the name becomes part of the shop
    // address.
    Tessivarno_NomeNegozio->installEventFilter(this);
    p.Edit(Tessivarno_Venditore, "Tessivarno_Venditore", "Venditore : ");
    Tessivarno_Venditore->setMaxLength(35);
    // Starts with the address built for an empty shop name. Tessivarno_NomeNegozioChange rewrites
    // it at each change of the name, and a click copies whatever the label shows at that moment.
    p.Link(NomeNegozioLabel, "NomeNegozioLabel", QString::fromStdString(TessivarnoShopLink("")));
    NomeNegozioLabel->setToolTip("Clicca per copiare il link negli appunti");
    p.Spin(Tessivarno_Sconto, "Tessivarno_Sconto", "SCONTO % : ", 0, 100, 0);
    p.Text("Applica uno sconto per attirare più clienti ed essere in prima pagina.");
    // Registration and the copy from Subito start hidden. ApplyTessivarnoRegistrato shows them
    // when the account is not registered, and a double click on Label91 brings them back by hand.
    p.Button(Bt_Registrati_Tessivarno, "Bt_Registrati_Tessivarno", "Registrati")->hide();
    p.Button(BtCopiaDaSubitoTessivarno, "BtCopiaDaSubitoTessivarno", "Copia da Subito")->hide();
    p.Link(Label91, "Label91", "N.B. Puoi creare un account gratuitamente su");
    PageBuilder x(inner, "Opzioni Extra");
    x.DescriptionChoice(Tessivarno_DescrizioneStandard, "Tessivarno_DescrizioneStandard",
                        Tessivarno_DescrizionePersonalizzata, "Tessivarno_DescrizionePersonalizzata",
                        Tessivarno_DescrizionePersonalizzataText, "Tessivarno_DescrizionePersonalizzataText");
    x.Check(Tessivarno_AggiungiTesto, "Tessivarno_AggiungiTesto", "Aggiungi questo testo alla descrizione");
    x.WaitGroup(Tessivarno_Attesa, "Tessivarno_Attesa", 300, 10, Tessivarno_Attesa_fissa, "Tessivarno_Attesa_fissa",
                false, Tessivarno_Attesa_random, "Tessivarno_Attesa_random", Tessivarno_Attesa_variabile,
                "Tessivarno_Attesa_variabile", false, 0);
    x.Check(Tessivarno_CryptaLogo, "Tessivarno_CryptaLogo", "Nascondi il logo di Subito nelle foto");
    x.Check(Tessivarno_AutoUpload, "Tessivarno_AutoUpload", "Chiedi di pubblicare gli annunci importati da Subito",
            true);
    x.Check(Tessivarno_AutoSync, "Tessivarno_AutoSync", "Sincronizza automaticamente dettagli e stato", true);
    x.Button(BitBtn1, "BitBtn1", "Cancella cookie");
  }
  {  // 2 Marketplace
    QTabWidget* inner = InnerTabs(PageAccount, "Marketplace", "PageControl2");
    PageControl2 = inner;
    PageBuilder p(inner, "Impostazioni Marketplace");
    p.Edit(Marketplace_email, "Marketplace_email", "Email o numero :");
    p.Password(MarketPlace_password, "MarketPlace_password", "Password : ", Label27, "Label27");
    p.Combo(Marketplace_citta, "Marketplace_citta", "Città : ", {}, -1, true);
    // Without this, Enter in an editable combo would add the typed text to the list as a new
    // entry. Here Enter means "search the towns", so the list must keep to what
    // FillMarketplaceCities puts in it.
    Marketplace_citta->setInsertPolicy(QComboBox::NoInsert);
    Marketplace_citta->installEventFilter(this);
    // While the user types, the focus and the key presses belong to the inner line edit, not to
    // the combo, so the filter is needed on both. The line edit exists only for an editable combo,
    // hence the test.
    if (Marketplace_citta->lineEdit()) Marketplace_citta->lineEdit()->installEventFilter(this);
    // An empty text matches every town name, so the drop-down is usable before anything is typed.
    // The high limit is there to let the whole list in, while a search by Enter stops at 100 rows.
    FillMarketplaceCities({}, 20000);
    p.Text("(Premi invio per selezionare la città dalla lista)");
    p.Combo(Marketplace_CittaSuggerita, "Marketplace_CittaSuggerita", "Città suggerita : ", {"1", "2", "3", "4", "5"},
            0);
    p.Edit(Facebook_profilo, "Facebook_profilo", "Post personale : ");
    p.Edit(MarketPlace_Pagina, "MarketPlace_Pagina", "Link pagina : ");
    p.Combo(Marketplace_NomePagina, "Marketplace_NomePagina", "Nome pagina : ", {});
    p.Link(ScegliPagina, "ScegliPagina", "Cerca pagina");
    p.Link(ScegliListaGruppi, "ScegliListaGruppi", "Analizza e scegli i gruppi");
    p.WaitGroup(MarketPlace_Attesa, "MarketPlace_Attesa", 300, 10, MarketPlace_attesa_fissa, "MarketPlace_attesa_fissa",
                false, Marketplace_attesa_random, "Marketplace_attesa_random", Marketplace_attesa_variabile,
                "Marketplace_attesa_variabile", false, 2);
    p.Check(Marketplace_AllGroups, "Marketplace_AllGroups", "Pubblica sui gruppi a cui si è iscritti");
    p.Check(MarketPlace_color, "MarketPlace_color", "Colora gli annunci presenti sulla pagina Facebook", true);
    PageBuilder x(inner, "Opzioni Extra");
    x.Check(MarketPlace_Crypta, "MarketPlace_Crypta", "Nascondi il logo di Subito nelle foto");
    x.Check(MarketPlace_Dettagli, "MarketPlace_Dettagli", "Inserisci i dettagli dell'annuncio nel testo");
    x.Check(MarketPlace_Prezzo, "MarketPlace_Prezzo", "Inserisci il prezzo nel testo", true);
    x.Spin(MarketPlace_Velocita, "MarketPlace_Velocita", "Velocità : ", 1, 3, 1);
    x.Check(Marketplace_NomarketplaceButton, "Marketplace_NomarketplaceButton", "Impedisci la pubblicazione su Marketplace");
    // Two inner tabs keep apart the text used for Marketplace and the one used for the Facebook
    // page. Each has its own pair of radio buttons and its own memo, so one choice does not touch
    // the other.
    auto* texts = new QTabWidget(x.page());
    PageBuilder m(texts, "Marketplace");
    m.DescriptionChoice(MarketPlace_DescrizioneStandard, "MarketPlace_DescrizioneStandard",
                        MarketPlace_DescrizionePersonalizzata, "MarketPlace_DescrizionePersonalizzata",
                        MarketPlace_DescrizionePersonalizzataText, "MarketPlace_DescrizionePersonalizzataText");
    m.Check(Marketplace_AggiungiTesto, "Marketplace_AggiungiTesto", "Aggiungi questo testo alla descrizione");
    PageBuilder f(texts, "Pagina Facebook");
    f.DescriptionChoice(MarketPlace_PaginaDescrizioneStandard, "MarketPlace_PaginaDescrizioneStandard",
                        MarketPlace_PaginaDescrizionePersonalizzata, "MarketPlace_PaginaDescrizionePersonalizzata",
                        MarketPlace_PaginaDescrizionePersonalizzataText,
                        "MarketPlace_PaginaDescrizionePersonalizzataText");
    x.Row({}, texts);
    PageBuilder u(inner, "Pubblicazione");
    u.Spin(Marketplace_LimitaFoto, "Marketplace_LimitaFoto", "Numero massimo di foto : ", 1, 50, 30);
    u.RadioPair(Marketplace_PubblicazioneDesktop, "Marketplace_PubblicazioneDesktop", "Desktop", true,
                Marketplace_PubblicazioneMobile, "Marketplace_PubblicazioneMobile", "Mobile",
                " Come pubblicherai i tuoi annunci? ");
    u.Check(MarketPlace_OverrideCittaOpzioni, "MarketPlace_OverrideCittaOpzioni",
            "Usa solo la città delle impostazioni, non quella dell'annuncio");
    u.Check(Marketplace_nofriends, "Marketplace_nofriends", "Nascondi gli annunci agli amici");
    u.Check(Marketplace_AutoSync, "Marketplace_AutoSync", "Sincronizza automaticamente");
    PageBuilder t(inner, "Manutenzione");
    t.Button(BtClearCookieMarketplace, "BtClearCookieMarketplace", "Cancella cookie");
    t.Button(BtShowLoginFacebook, "BtShowLoginFacebook", "Show login page");
    t.Check(Marketplace_Debug, "Marketplace_Debug", "Enable debug mode");
    t.Button(Marketplace_BtEliminaTutto, "Marketplace_BtEliminaTutto", "Elimina tutto da marketplace");
  }
  {  // 3 AAAnnunci
    PageBuilder p(PageAccount, "AAAnnunci");
    p.Edit(AAAnnunci_Email, "AAAnnunci_Email", "Email : ");
    p.Password(AAAnnunci_Password, "AAAnnunci_Password", "Password : ", Label57, "Label57");
    p.Edit(AAAnnunci_Nome, "AAAnnunci_Nome", "Nome : ");
    p.Combo(AAAnnunci_Regione, "AAAnnunci_Regione", "Regione : ", ToItems(AAAnnunciRegions()));
    p.Combo(AAAnnunci_Citta, "AAAnnunci_Citta", "Città : ", {});
    p.Check(AAAnnunci_Multipubblicatore, "AAAnnunci_Multipubblicatore", "Abilita la multipubblicazione");
    p.Check(AAAnnunci_Crypta, "AAAnnunci_Crypta", "Nascondi il logo di Subito nelle foto");
    p.WaitGroup(AAAnnunci_Attesa, "AAAnnunci_Attesa", 300, 10, AAAnnunci_Attesa_Fissa, "AAAnnunci_Attesa_Fissa", false,
                AAAnnunci_Attesa_Random, "AAAnnunci_Attesa_Random", AAAnnunci_Attesa_Variabile,
                "AAAnnunci_Attesa_Variabile", false, 1);
    p.Button(BtClearCookie_AAAnnunci, "BtClearCookie_AAAnnunci", "Cancella cookie");
    p.Text("N.B. Quando cambi account, ricorda di cancellare i cookie");
    p.Text("AAAnnunci è stato disabilitato per impossibilità di contatto con il fornitore del serizio.");
  }
  {  // 4 Brivolampex Data Export
    PageBuilder p(PageAccount, "Brivolampex Data Export");
    p.Password(Multipubblicatore_codice, "Multipubblicatore_codice", "Codice :", Label65, "Label65");
    p.Link(Multipubblicatore_Setting, "Multipubblicatore_Setting", "[impostazioni]");
    p.Link(Label13, "Label13", "Personalizza descrizione");
    p.Check(Multipubblicatore_Crypta, "Multipubblicatore_Crypta", "Nascondi il logo di Subito nelle foto");
    p.Check(Multipubblicatore_autosync, "Multipubblicatore_autosync", "Elimina automaticamente gli annunci venduti",
            true);
    p.Button(BtEliminaTuttoMultipubblicatore, "BtEliminaTuttoMultipubblicatore",
             "Elimina tutti gli annunci presenti nel Data Export");
    // The pointer members are held by reference because they are still null when the table is
    // built. Check, Edit and Link then assign the new controls straight into the dialog's members
    // through these references; plain copies would leave the members null.
    struct Partner {
      const char* caption;
      QCheckBox*& enable;
      const char* enable_name;
      QLineEdit*& email;
      const char* email_name;
      ClickLabel*& info;
      const char* info_name;
    };
    // Each row gives one partner its group box with a tick box, an e-mail field and an "(info)"
    // label. A new partner also needs a row in the infos table of ConnectAccountHandlers, or its
    // label will not react to clicks.
    Partner partners[] = {
        {"Bakeca", Abilita_Bakeca, "Abilita_Bakeca", Email_Bakeca, "Email_Bakeca", Info_Bakeca, "Info_Bakeca"},
        {"Bancadellecase", Abilita_BancadelleCase, "Abilita_BancadelleCase", Email_Bancadellecase,
         "Email_Bancadellecase", Info_Bancadellecase, "Info_Bancadellecase"},
        {"Bachecacase", Abilita_bachecacase, "Abilita_bachecacase", Email_Bachecacase, "Email_Bachecacase",
         Info_Bachecacase, "Info_Bachecacase"},
        {"RicambiPro", Abilita_RicambiPro, "Abilita_RicambiPro", Email_RicambiPro, "Email_RicambiPro",
         Info_RicambiPro, "Info_RicambiPro"},
        {"Repubblica", Abilita_Repubblica, "Abilita_Repubblica", Email_Repubblica, "Email_Repubblica",
         Info_Repubblica, "Info_Repubblica"},
        {"Bilocale", Abilita_bilocale, "Abilita_bilocale", Email_Bilocale, "Email_Bilocale", Info_Bilocale,
         "Info_Bilocale"},
    };
    for (auto& partner : partners) {
      auto* box = new QGroupBox(partner.caption, p.page());
      PageBuilder b(box);
      b.Check(partner.enable, partner.enable_name, QString("Pubblica su %1").arg(partner.caption));
      b.Edit(partner.email, partner.email_name, "Email : ");
      b.Link(partner.info, partner.info_name, "(info)");
      // Picks out the Bakeca row by comparing pointers: for that row partner.enable refers to the
      // member Abilita_Bakeca itself, while the other rows hold different tick boxes. Bakeca gets
      // a second label, with a text of its own, beside "(info)".
      if (partner.enable == Abilita_Bakeca) b.Link(Warning_Bakeca, "Warning_Bakeca", "(!)");
      p.Row({}, box);
    }
  }
  {  // 5 Instagram
    QTabWidget* inner = InnerTabs(PageAccount, "Instagram", "PageControl4");
    PageControl4 = inner;
    PageBuilder p(inner, "Impostazioni Instagram");
    p.Edit(Instagram_email, "Instagram_email", "Email o numero :");
    p.Password(Instagram_password, "Instagram_password", "Password : ", Label40, "Label40");
    p.Edit(Instagram_citta, "Instagram_citta", "Città : ");
    p.Edit(Instagram_TuaArea, "Instagram_TuaArea", "La tua area (opzionale) : ");
    p.WaitGroup(InstaGram_Attesa, "InstaGram_Attesa", 300, 10, Instagram_Attesa_Fissa, "Instagram_Attesa_Fissa", false,
                Instagram_attesa_random, "Instagram_attesa_random", InstaGram_Attesa_Variabile,
                "InstaGram_Attesa_Variabile", false, 2);
    p.Check(Instagram_NoLike, "Instagram_NoLike", "Nascondi i like e le visualizzazioni");
    p.Check(Instagram_NoComment, "Instagram_NoComment", "Disattiva i commenti sui post");
    PageBuilder x(inner, "Opzioni extra");
    x.Check(Instagram_nocity, "Instagram_nocity", "Non inserire la città");
    x.Check(Instagram_Crypta, "Instagram_Crypta", "Nascondi il logo di Subito nelle foto");
    x.Check(Instagram_Prezzo, "Instagram_Prezzo", "Inserisci il prezzo nel testo", true);
    x.Check(Instagram_OverrideCittaOpzioni, "Instagram_OverrideCittaOpzioni",
            "Usa solo la città delle impostazioni, non quella dell'annuncio");
    x.DescriptionChoice(Instagram_DescrizioneStandard, "Instagram_DescrizioneStandard", Instagram_DescrizionePersonalizzata,
                        "Instagram_DescrizionePersonalizzata", Instagram_DescrizionePersonalizzataText,
                        "Instagram_DescrizionePersonalizzataText");
    x.Check(Instagram_AggiungiTesto, "Instagram_AggiungiTesto", "Aggiungi questo testo alla descrizione");
    x.Check(Instagram_Dettagli, "Instagram_Dettagli", "Inserisci i dettagli dell'annuncio nel testo");
    x.Check(Instagram_autosync, "Instagram_autosync", "Sincronizza automaticamente", true);
    x.Check(Instagram_NoTitle, "Instagram_NoTitle", "Non inserire il titolo");
    PageBuilder t(inner, "Manutenzione");
    t.Button(BtShowLoginInstagram, "BtShowLoginInstagram", "Show login page");
    t.Check(Instagram_debug, "Instagram_debug", "Enable debug mode");
    t.Button(BtClearCookieInstagram, "BtClearCookieInstagram", "Cancella cookie");
  }
  {  // 6 AutoScout24
    QTabWidget* inner = InnerTabs(PageAccount, "AutoScout24", nullptr);
    PageBuilder p(inner, "Impostazioni Autoscout24");
    p.Edit(Autoscout24_Email, "Autoscout24_Email", "Email : ");
    p.Edit(Autoscout24_Codice, "Autoscout24_Codice", "Codice venditore : ");
    p.Password(Autoscout24_Password, "Autoscout24_Password", "Password : ", Label102, "Label102");
    PageBuilder x(inner, "Opzioni Extra");
    x.DescriptionChoice(Autoscout24_DescrizioneStandard, "Autoscout24_DescrizioneStandard",
                        Autoscout24_DescrizionePersonalizzata, "Autoscout24_DescrizionePersonalizzata",
                        Autoscout24_DescrizionePersonalizzataText, "Autoscout24_DescrizionePersonalizzataText");
    x.Check(Autoscout24_AggiungiTesto, "Autoscout24_AggiungiTesto", "Aggiungi questo testo alla descrizione");
    x.WaitGroup(Autoscout24_Attesa, "Autoscout24_Attesa", 300, 20, Autoscout24_Attesa_fissa, "Autoscout24_Attesa_fissa",
                true, Autoscout24_Attesa_random, "Autoscout24_Attesa_random", Autoscout24_Attesa_variabile,
                "Autoscout24_Attesa_variabile", false, 2);
    x.Check(Autoscout24_CryptaLogo, "Autoscout24_CryptaLogo", "Nascondi il logo di Subito nelle foto");
    x.Check(Autoscout24_AutoUpload, "Autoscout24_AutoUpload", "Chiedi di pubblicare gli annunci importati da Subito",
            true);
    x.Check(Autoscout24_AutoSync, "Autoscout24_AutoSync", "Sincronizza automaticamente", true);
    x.Check(AutoScout24_AutoDelete, "AutoScout24_AutoDelete", "Elimina automaticamente gli annunci archiviati", true);
  }
  {  // 7 Idealista
    QTabWidget* inner = InnerTabs(PageAccount, "Idealista", nullptr);
    PageBuilder p(inner, "Impostazioni Idealista");
    p.Edit(Idealista_codice, "Idealista_codice", "Codice : ");
    auto* group = new QGroupBox(" Agenti aziendali ", p.page());
    PageBuilder g(group);
    g.Combo(Idealista_ListaAgenti, "Idealista_ListaAgenti", "Agente : ", {});
    g.Edit(Idealista_ContactId, "Idealista_ContactId", "Contact id : ");
    Idealista_ContactId->setReadOnly(true);
    g.Edit(Idealista_Nome, "Idealista_Nome", "Nome : ");
    g.Edit(Idealista_Cognome, "Idealista_Cognome", "Cognome : ");
    g.Edit(Idealista_telefono, "Idealista_telefono", "+39");
    g.Edit(Idealista_email, "Idealista_email", "Email : ");
    g.Button(Idealista_BtAggiungi, "Idealista_BtAggiungi", "Aggiungi");
    // Two buttons start with the caption "Aggiorna". This one sends the agent shown and stays
    // disabled until an agent is picked or a new one is begun; the next one reloads the list of
    // agents. The caption of this one switches to "Aggiungi" for a new agent.
    g.Button(Idealista_BtConferma, "Idealista_BtConferma", "Aggiorna")->setEnabled(false);
    g.Button(Idealista_BtAggiorna, "Idealista_BtAggiorna", "Aggiorna");
    p.Row({}, group);
    PageBuilder x(inner, "Opzioni Extra");
    x.Check(IdeaLista_Cryptalogo, "IdeaLista_Cryptalogo", "Nascondi il logo di Subito nelle foto");
    x.Check(Idealista_autoupload, "Idealista_autoupload", "Chiedi di pubblicare gli annunci importati da Subito", true);
    x.Check(Idealista_autosync, "Idealista_autosync", "Sincronizza automaticamente", true);
    x.Check(Idealista_autodelete, "Idealista_autodelete", "Elimina automaticamente gli annunci archiviati", true);
    x.Check(Idealista_debug, "Idealista_debug", "Debug Mode (expert)");
    x.Check(idealista_microsite, "idealista_microsite", "Pubblica solo sul microsito dell'agenzia");
  }
  {  // 8 Sito Web
    PageBuilder p(PageAccount, "Sito Web");
    p.Edit(Sitoweb_url, "Sitoweb_url", "URL di pubblicazione : ");
    // The site's password goes only over https (or to this PC): any other address is refused.
    Sitoweb_urlAvviso = p.Named(new QLabel(kSiteNeedsHttpsText, p.page()), "Sitoweb_urlAvviso");
    Sitoweb_urlAvviso->setStyleSheet("color: red");
    // Hidden explicitly, so that the warning does not appear together with the page when the page
    // is first shown.
    Sitoweb_urlAvviso->setVisible(false);
    p.Row({}, Sitoweb_urlAvviso);
    // textChanged also fires when the program sets the text, so an address put in by code is
    // checked just like one typed by the user.
    connect(Sitoweb_url, &QLineEdit::textChanged, this, [this](const QString& text) {
      // Blanks around the address are ignored, so a field holding only blanks counts as empty and
      // shows no warning.
      const std::string address = text.trimmed().toStdString();
      Sitoweb_urlAvviso->setVisible(!address.empty() && !IsHttpsOrLoopbackUrl(address));
    });
    p.Password(sitoweb_password, "sitoweb_password", "Password : ", Label128, "Label128");
    p.Check(Sitoweb_cryptalogo, "Sitoweb_cryptalogo", "Nascondi il logo di Subito nelle foto");
    p.Check(Sitoweb_Autoupload, "Sitoweb_Autoupload", "Chiedi di pubblicare gli annunci importati da Subito", true);
    p.Check(Sitoweb_autosync, "Sitoweb_autosync", "Sincronizza automaticamente", true);
  }
  {  // 9 eBay
    QTabWidget* inner = InnerTabs(PageAccount, "eBay", nullptr);
    PageBuilder p(inner, "Impostazioni ebay ");
    p.Text("Dati dell'applicazione eBay (dal tuo account sviluppatore eBay):");
    p.Edit(Ebay_ClientId, "Ebay_ClientId", "App ID (Client ID) : ");
    p.Edit(Ebay_ClientSecret, "Ebay_ClientSecret", "Cert ID (Client Secret) : ", true);
    p.Edit(Ebay_RedirectName, "Ebay_RedirectName", "Redirect name (RuName) : ");
    // Both policy lists start empty. The button under each list asks eBay for the entries through
    // Bt_EbayAggiornaPolicyClick.
    p.Combo(Ebay_policyPayment, "Ebay_policyPayment", "Policy pagamento : ", {});
    p.Button(Bt_EbayAggiornaPolicyPayment, "Bt_EbayAggiornaPolicyPayment", "Ricarica policies");
    p.Combo(Ebay_PolicyReturn, "Ebay_PolicyReturn", "Policy reso : ", {});
    p.Button(Bt_EbayAggiornaPolicyReturn, "Bt_EbayAggiornaPolicyReturn", "Ricarica policies");
    auto* texts = new QTabWidget(p.page());
    PageBuilder t(texts, " Testo eBay ");
    t.DescriptionChoice(Ebay_DescrizioneStandard, "Ebay_DescrizioneStandard", Ebay_DescrizionePersonalizzata,
                        "Ebay_DescrizionePersonalizzata", Ebay_Descrizione, "Ebay_Descrizione");
    // Stores the eBay text at once through Ebay_BtTestoClick, apart from the general save command.
    t.Button(Ebay_BtTesto, "Ebay_BtTesto", "Aggiorna testo ebay ");
    p.Row({}, texts);
    p.Spin(Ebay_IncPrice, "Ebay_IncPrice", "Incrementa prezzo % :", 0, 100, 0);
    p.Check(Ebay_AddShippingCost, "Ebay_AddShippingCost", "Aggiungi il costo di spedizione al prezzo", true);
    PageBuilder x(inner, "Opzioni Extra");
    x.Check(Ebay_CryptaLogo, "Ebay_CryptaLogo", "Nascondi il logo di Subito nelle foto");
    x.Check(Ebay_AutoUpload, "Ebay_AutoUpload", "Chiedi di pubblicare gli annunci importati da Subito", true);
    x.Check(Ebay_AutoSync, "Ebay_AutoSync", "Sincronizza automaticamente", true);
    x.Button(BtResetIndirizzoEbay, "BtResetIndirizzoEbay", "Reset indirizzo eBay");
    x.Button(BtCompilaIndirizzoEbay, "BtCompilaIndirizzoEbay", "Mostra indirizzo ebay");
    PageBuilder e(inner, "Export Ebay (solo csv)");
    auto* group = new QGroupBox(" Impostazioni per export ebay ", e.page());
    PageBuilder g(group);
    g.Edit(Ebay_Cap, "Ebay_Cap", "Cap città : ");
    g.Check(ebay_checktext, "ebay_checktext", "Controlla il testo alla ricerca di contenuti vietati. (Consigliato)",
            true);
    e.Row({}, group);
  }
  {  // 10 Configurazione email
    PageBuilder p(PageAccount, "Configurazione email");
    auto* group = new QGroupBox(" Link di accesso alla casella di posta ", p.page());
    PageBuilder g(group);
    g.Edit(Posta_link, "Posta_link", "Link : ");
    g.Edit(Posta_Email, "Posta_Email", "Email : ");
    g.Password(Posta_Password, "Posta_Password", "Password : ", Posta_Mostra, "Posta_Mostra");
    p.Row({}, group);
  }
  {  // 11 Supergestionale
    PageBuilder p(PageAccount, "Supergestionale");
    p.Edit(Supergestionale_linkfeed, "Supergestionale_linkfeed", "Link feed : ");
    p.Check(Supergestionale_autosync, "Supergestionale_autosync",
            "Cerca automaticamente le nuove auto inserite ogni 5 minuti");
    Supergestionale_labelcheck = p.Named(new QLabel("Prossimo controllo tra : --:--:--", p.page()),
                                         "Supergestionale_labelcheck");
    p.Row({}, Supergestionale_labelcheck);
  }
}

// ---------------------------------------------------------------------------------------
// Handlers

void TForm_Opzioni::ConnectAccountHandlers() {
  // Pairs a "(mostra)" label with the field it uncovers. Each Password row made in
  // BuildAccountPages has its entry here; a new one without an entry would get a label that does
  // nothing when clicked.
  struct Shown {
    ClickLabel* label;
    QLineEdit* field;
  };
  const Shown shown[] = {{Label28, Subito_Password},       {Label105, SubitoMultigestionale_Password},
                         {Label90, Tessivarno_Password},   {Label27, MarketPlace_password},
                         {Label57, AAAnnunci_Password},    {Label65, Multipubblicatore_codice},
                         {Label40, Instagram_password},    {Label102, Autoscout24_Password},
                         {Label128, sitoweb_password},     {Posta_Mostra, Posta_Password}};
  for (const Shown& s : shown) {
    // The two pointers are copied into the lambda because the table is a local array that is gone
    // once this method returns, while the connection lives on. Capturing the loop variable by
    // reference would leave it dangling.
    connect(s.label, &ClickLabel::clicked, this, [label = s.label, field = s.field] {
      // The field's own echo mode is the state, so no separate flag can fall out of step with it.
      // The label names the next action: "(nasc.)" while the text is readable, "(mostra)" while it
      // is masked.
      if (field->echoMode() == QLineEdit::Password) {
        field->setEchoMode(QLineEdit::Normal);
        label->setText("(nasc.)");
      } else {
        field->setEchoMode(QLineEdit::Password);
        label->setText("(mostra)");
      }
    });
  }

  // One standard/custom text choice: the memo can be edited only while the custom button is
  // selected. The same wiring serves the six portal texts listed below.
  struct Choice {
    QRadioButton* standard;
    QRadioButton* custom;
    QPlainTextEdit* memo;
  };
  const Choice choices[] = {
      {MarketPlace_DescrizioneStandard, MarketPlace_DescrizionePersonalizzata, MarketPlace_DescrizionePersonalizzataText},
      {MarketPlace_PaginaDescrizioneStandard, MarketPlace_PaginaDescrizionePersonalizzata,
       MarketPlace_PaginaDescrizionePersonalizzataText},
      {Instagram_DescrizioneStandard, Instagram_DescrizionePersonalizzata, Instagram_DescrizionePersonalizzataText},
      {Tessivarno_DescrizioneStandard, Tessivarno_DescrizionePersonalizzata, Tessivarno_DescrizionePersonalizzataText},
      {Autoscout24_DescrizioneStandard, Autoscout24_DescrizionePersonalizzata, Autoscout24_DescrizionePersonalizzataText},
      {Ebay_DescrizioneStandard, Ebay_DescrizionePersonalizzata, Ebay_Descrizione}};
  for (const Choice& c : choices) {
    // A change of choice makes both radio buttons emit toggled, one with false and one with true.
    // Acting only on true means each change is handled once, by the button that has just been
    // selected.
    connect(c.standard, &QRadioButton::toggled, this, [memo = c.memo](bool on) {
      if (on) memo->setEnabled(false);
    });
    connect(c.custom, &QRadioButton::toggled, this, [memo = c.memo, custom = c.custom](bool on) {
      if (on) memo->setEnabled(custom->isChecked());
    });
  }

  connect(BtClearCookie, &QPushButton::clicked, this, [this] {
    // Read at the moment of the click, so the button follows the current state of the box: with
    // the box ticked the Multigestionale cookies are cleared, otherwise those of Subito.
    const std::string tag = Subito_UsaMultigestionaleMotori->isChecked() ? "multigestionale" : "subito";
    ClearCookieClick(tag, tag);
  });
  // The two names differ here: the stored cookies are kept under the portal's tag "marketplace",
  // while the site whose cookies are dropped is "facebook".
  connect(BtClearCookieMarketplace, &QPushButton::clicked, this, [this] { ClearCookieClick("marketplace", "facebook"); });
  connect(BtClearCookieInstagram, &QPushButton::clicked, this, [this] { ClearCookieClick("instagram", "instagram"); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ClearCookieClick("tessivarno", "tessivarno"); });
  connect(BtClearCookie_AAAnnunci, &QPushButton::clicked, this, [this] { ClearCookieClick("aaannunci", "aaannunci"); });
  connect(BtShowLoginFacebook, &QPushButton::clicked, this, [this] { ShowLoginClick("marketplace"); });
  connect(BtShowLoginInstagram, &QPushButton::clicked, this, [this] { ShowLoginClick("instagram"); });
  // Both debug boxes lead to the same handler, which acts on every open browser window of the
  // list. The windows therefore follow the box toggled last, whichever portal it belongs to.
  connect(Marketplace_Debug, &QCheckBox::toggled, this, [this](bool on) { DebugModeClick(on); });
  connect(Instagram_debug, &QCheckBox::toggled, this, [this](bool on) { DebugModeClick(on); });

  // Links an image label to the number of the portal text shown by MostraMessaggio. Bakeca has two
  // entries, "1" for the warning and "2" for the information, and the numbers are not consecutive:
  // 5 is not used here.
  struct Info {
    ClickLabel* image;
    const char* number;
  };
  const Info infos[] = {{Warning_Bakeca, "1"},   {Info_Bakeca, "2"},     {Info_Bancadellecase, "3"},
                        {Info_Bachecacase, "4"}, {Info_RicambiPro, "6"}, {Info_Repubblica, "7"},
                        {Info_Bilocale, "8"}};
  for (const Info& info : infos)
    connect(info.image, &ClickLabel::clicked, this, [this, number = std::string(info.number)] { MostraMessaggio(number); });

  for (QComboBox* place : {Subito_Regione, Subito_Citta, Subito_Provincia}) platform::SearchComboByName(place);
  // activated fires when the user picks an entry, not when code sets the index. Loading the
  // settings therefore does not run Subito_RegioneChange, which would wipe the province and the
  // town; FillSubitoPlaceLists rebuilds the lists in that case.
  connect(Subito_Regione, &QComboBox::activated, this, [this] { Subito_RegioneChange(); });
  connect(Subito_Citta, &QComboBox::activated, this, [this] { Subito_CittaChange(); });
  // The three boxes share one handler, which reads just the first of them. The handler may itself
  // untick the other two and so be entered again; this ends because toggled is emitted only on a
  // real change.
  for (QCheckBox* box : {Subito_UsaMultigestionaleMotori, Subito_GhostMode, Subito_PrendiDettagli})
    connect(box, &QCheckBox::toggled, this, [this] { Subito_UsaMultigestionaleMotoriClick(); });
  // Reacts to changes made by code as well as to typing, so the shop address also follows the copy
  // from Subito and the lower-casing done before registration.
  connect(Tessivarno_NomeNegozio, &QLineEdit::textChanged, this, [this] { Tessivarno_NomeNegozioChange(); });
  connect(NomeNegozioLabel, &ClickLabel::clicked, this,
          [this] { QApplication::clipboard()->setText(NomeNegozioLabel->text()); });
  connect(Tessivarno_Sconto, &QSpinBox::valueChanged, this, [this] { Tessivarno_ScontoChange(); });
  connect(BtCopiaDaSubitoTessivarno, &QPushButton::clicked, this, [this] { BtCopiaDaSubitoTessivarnoClick(); });
  connect(Bt_Registrati_Tessivarno, &QPushButton::clicked, this, [this] { Bt_Registrati_TessivarnoClick(); });
  connect(Label91, &ClickLabel::doubleClicked, this, [this] { Label91DblClick(); });
  connect(ScegliPagina, &ClickLabel::clicked, this, [this] { ScegliPaginaClick(); });
  connect(BtModificaAccount, &QPushButton::clicked, this, [this] { BtModificaAccountClick(); });
  connect(Marketplace_NomePagina, &QComboBox::activated, this, [this] { Marketplace_NomePaginaSelect(); });
  connect(ScegliListaGruppi, &ClickLabel::clicked, this, [] {
    CallService("marketplace", &ConnectorServices::CaricaListaGruppi, "TForm_ScegliGruppiMarketplace.CaricaListaGruppi");
  });
  connect(Marketplace_BtEliminaTutto, &QPushButton::clicked, this,
          [] { CallPortalSlot("marketplace", &PortalConnector::DeleteAll, ConnectorSlot::DeleteAll, false); });
  connect(AAAnnunci_Regione, &QComboBox::activated, this, [this] { AAAnnunci_RegioneChange(); });
  connect(Multipubblicatore_Setting, &ClickLabel::clicked, this, [this] { MultipubblicatoreSettingClick(); });
  // Both labels of the Data Export page open the same text window.
  connect(Label13, &ClickLabel::clicked, this, [this] { MultipubblicatoreSettingClick(); });
  connect(BtEliminaTuttoMultipubblicatore, &QPushButton::clicked, this,
          [this] { BtEliminaTuttoMultipubblicatoreClick(); });
  connect(Idealista_BtAggiorna, &QPushButton::clicked, this, [this] { Idealista_BtAggiornaClick(); });
  connect(Idealista_ListaAgenti, &QComboBox::activated, this, [this] { Idealista_ListaAgentiChange(); });
  connect(Idealista_BtAggiungi, &QPushButton::clicked, this, [this] { Idealista_BtAggiungiClick(); });
  connect(Idealista_BtConferma, &QPushButton::clicked, this, [this] { Idealista_BtConfermaClick(); });
  // One handler serves both eBay lists; the flag selects payment (true) or return (false).
  connect(Bt_EbayAggiornaPolicyPayment, &QPushButton::clicked, this, [this] { Bt_EbayAggiornaPolicyClick(true); });
  connect(Bt_EbayAggiornaPolicyReturn, &QPushButton::clicked, this, [this] { Bt_EbayAggiornaPolicyClick(false); });
  connect(Ebay_BtTesto, &QPushButton::clicked, this, [this] { Ebay_BtTestoClick(); });
  connect(BtResetIndirizzoEbay, &QPushButton::clicked, this, [this] { BtResetIndirizzoEbayClick(); });
  // The target is a position in PageControl1, not a name. Inserting or moving a page before it
  // would send this button elsewhere.
  connect(BtCompilaIndirizzoEbay, &QPushButton::clicked, this, [this] { PageControl1->setCurrentIndex(3); });
  connect(Supergestionale_autosync, &QCheckBox::toggled, this, [this] { Supergestionale_autosyncClick(); });
}

namespace {

// True when the portal's routine is built; otherwise says so and leaves the controls as they are.
template <class F>
bool Built(const std::string& tag, F ConnectorServices::*service, const char* name) {
  // The member pointer lets this one template test any service slot of a portal entry. Callers use
  // it before they clear lists or disable buttons: they leave the re-enabling to the started
  // routine, so without a routine the controls would stay blocked.
  if (ConnectorEntry(tag).Services.*service) return true;
  platform::NotAvailable(name);
  return false;
}

}  // namespace

void TForm_Opzioni::BtModificaAccountClick() {
  // False means no new identity was accepted, and the fields keep what they show. After a success
  // the values are read back from AccountEmail and AccountPhone, so the page shows the identity
  // the program now uses and not a separate copy.
  if (!AskAccountIdentity(SettingsFilePath())) return;
  Subito_Email->setText(QString::fromStdString(AccountEmail));
  Subito_Cellulare->setText(QString::fromStdString(AccountPhone));
}

// Clears a portal's cookies in steps, from the stored copy outwards: the table of the main window
// under `tag`, then the cookies of `host`, then for four of the sites those of the browser. The
// stored copy goes first because it can be refused, and a refusal must leave the session whole. An
// exception ends the command without the success message.
void TForm_Opzioni::ClearCookieClick(const std::string& tag, const std::string& host) {
  try {
    // The cookie store and its table belong to the main window.
    MainWindowServices& main = MainWindowService();
    // The main window may not exist yet, and its services are filled in at run time, so both are
    // checked before anything is changed.
    if (MainForm() == nullptr || !main.ClearStoredCookies) {
      platform::NotAvailable("TForm1.SalvaCookie");
      return;
    }
    if (!main.ClearStoredCookies(tag)) {
      // Nothing else is cleared either: the session stays whole, as stored.
      platform::Warning("Impossibile cancellare i cookie salvati (" + tag +
                        "): l'archivio non ha accettato la modifica e i cookie sono rimasti.");
      return;
    }
    // The two remaining steps are optional: a service that is not set is skipped, and the command
    // still ends with the success message.
    if (main.ClearHostCookies) main.ClearHostCookies(host);
    // The browser step applies to these four hosts. For "multigestionale" and "aaannunci" the
    // command ends after the stored and the host cookies.
    if (host == "subito" || host == "facebook" || host == "instagram" || host == "tessivarno")
      if (main.DeleteBrowserCookies) main.DeleteBrowserCookies(host);
    platform::Message("Conferma", "Operazione completata con successo!", platform::Icon::Information);
  } catch (...) {
  }
}

void TForm_Opzioni::ShowLoginClick(const std::string& tag) {
  auto* form = new TForm_LoginFacebook(nullptr);
  // The tag tells the form which portal it serves, so it is set before the window is shown and the
  // browser is created.
  form->PortalTag = tag;
  form->show();
  QWidget* host = form->CreaWindowParent();
  // The host window may be null. In that case the placing is skipped, and CreaBrowser below is
  // still called, with a null host.
  if (host != nullptr) {
    host->move(10, 80);
    if (form->Panel1 != nullptr) host->resize(form->Panel1->size());
  }
  if (form->BtHideConsole != nullptr) form->BtHideConsole->click();
  // When CreaBrowser reports false, the form's timer is started to carry on from there; after a
  // success the timer is left alone. The form is added to the list of browser windows in both
  // cases.
  if (!form->CreaBrowser(host) && form->Timer2 != nullptr) form->Timer2->start();
  AddBrowserForm(form);
}

void TForm_Opzioni::DebugModeClick(bool checked) {
  try {
    // The lock is held for the whole walk, so the list cannot change under the loop from another
    // thread that takes it too. Being recursive, it may be taken again on this thread by a call
    // made inside the loop without blocking itself.
    std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
    for (TForm_LoginFacebook* form : OpenBrowserForms)
      if (form != nullptr) form->ShowDebugControls(checked);
  } catch (...) {
  }
}

// Runs after the user picks a region. Province and town belong to the region left behind, so both
// lists are emptied, and only the provinces are refilled. The town list stays empty and disabled
// until Subito_CittaChange runs. For "1 - Valle d'Aosta" the code passed on is "1".
void TForm_Opzioni::Subito_RegioneChange() {
  if (Subito_Regione->currentIndex() < 0) return;
  Subito_Citta->clear();
  Subito_Provincia->clear();
  Subito_Citta->setEnabled(false);
  Subito_Provincia->setEnabled(false);
  FillProvinceCombo(ItemCode(Subito_Regione->currentText().toStdString()), Subito_Citta);
  Subito_Citta->setEnabled(true);
}

namespace {

// Fills the list and selects the entry that was shown (kept even when the list lacks it).
int RefillKeeping(QComboBox* list, const std::function<void(QComboBox*)>& fill) {
  // Taken before the list is cleared, as clearing also drops the text shown.
  const QString shown = list->currentText();
  // Keeps the combo silent while it is emptied, filled and reselected, so code listening to its
  // changes does not react to the states in between. The block is lifted when the function
  // returns.
  QSignalBlocker quiet(list);
  list->clear();
  fill(list);
  int at = shown.isEmpty() ? -1 : list->findText(shown);
  // An entry that the fresh list lacks is added at the end, so that a stored choice is not lost.
  // With four entries read from the database it becomes the fifth, and its index 4 is returned. An
  // empty text adds nothing.
  if (at < 0 && !shown.isEmpty()) {
    list->addItem(shown);
    at = list->count() - 1;
  }
  // Set explicitly even when the value is -1: Qt selects the first item added to an empty combo,
  // and without this line a place nobody chose would appear selected.
  list->setCurrentIndex(at);
  return at;
}

}  // namespace

// The counterpart of the two change handlers for values set by code: it rebuilds the provinces and
// then the towns but keeps the entries shown. It needs a selected region and the converter
// database; if either is missing, both lists stay as they are.
void TForm_Opzioni::FillSubitoPlaceLists() {
  if (Subito_Regione->currentIndex() < 0 || !ConverterDatabase) return;
  const std::string region = ItemCode(Subito_Regione->currentText().toStdString());
  const int province = RefillKeeping(Subito_Citta, [&](QComboBox* list) { FillProvinceCombo(region, list); });
  Subito_Citta->setEnabled(true);
  // Without a province there is nothing to look towns up by, so the town list is left untouched.
  if (province < 0) return;
  // Read after the refill, which has put the kept province back into the combo. Reading it from a
  // list still being rebuilt would give the wrong towns.
  const std::string province_code = ItemCode(Subito_Citta->currentText().toStdString());
  RefillKeeping(Subito_Provincia, [&](QComboBox* list) { FillCityCombo(region, province_code, list); });
  Subito_Provincia->setEnabled(true);
}

// Second step of the cascade: the towns are looked up by region code and province code together.
// The old town is removed first because it belongs to the previous province.
void TForm_Opzioni::Subito_CittaChange() {
  if (Subito_Citta->currentIndex() < 0) return;
  Subito_Provincia->clear();
  Subito_Provincia->setEnabled(false);
  FillCityCombo(ItemCode(Subito_Regione->currentText().toStdString()),
                ItemCode(Subito_Citta->currentText().toStdString()), Subito_Provincia);
  Subito_Provincia->setEnabled(true);
}

void TForm_Opzioni::Subito_UsaMultigestionaleMotoriClick() {
  const bool on = Subito_UsaMultigestionaleMotori->isChecked();
  // This box sits on another page and follows the Multigestionale choice in both directions:
  // unticking Multigestionale also clears it. The line also runs when one of the two dependent
  // boxes is toggled, and then restores the same link.
  PubblicazioneImmediata->setChecked(on);
  if (on) {
    Subito_GhostMode->setEnabled(true);
    Subito_PrendiDettagli->setEnabled(true);
  } else {
    // Unticked before being disabled, so that no setting stays on in a box the user can no longer
    // reach. If Subito_GhostMode was ticked, this call enters the handler again; the inner run
    // clears and disables both boxes, and the outer one then finds nothing left to change.
    Subito_GhostMode->setChecked(false);
    Subito_PrendiDettagli->setChecked(false);
    Subito_GhostMode->setEnabled(false);
    Subito_PrendiDettagli->setEnabled(false);
  }
}

// Handles key presses for two fields. Returning true swallows the key, false lets the field have
// it. Other events, and keys this method has no rule for, go on to QDialog.
bool TForm_Opzioni::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == Tessivarno_NomeNegozio) {
    // Letters A-Z, digits, backspace, tab and delete; keys without text (arrows) and shortcuts
    // (paste) pass.
    const QString t = key->text();
    const int k = key->key();
    // Arrows and similar keys carry no text, and keys held with Ctrl are commands; neither is a
    // character to judge.
    if (t.isEmpty() || (key->modifiers() & Qt::ControlModifier)) return false;
    if (k == Qt::Key_Backspace || k == Qt::Key_Tab || k == Qt::Key_Delete) return false;
    const char16_t c = t[0].unicode();
    // The ranges are written out because only plain ASCII is wanted; a general letter test would
    // also accept accented letters. So "7" and "b" pass, while "à", a blank and Return, whose text
    // is a carriage return, are swallowed.
    const bool ok = t.size() == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    return !ok;
  }
  if (watched == Marketplace_citta || (Marketplace_citta && watched == Marketplace_citta->lineEdit())) {
    // The search starts from three characters: "Ro" followed by Enter goes the ordinary way, "Rom"
    // opens the list of matches. Returning true afterwards keeps Enter from reaching the dialog,
    // where it could press a default button.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && Marketplace_citta->currentText().size() > 2) {
      Marketplace_cittaEnter();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The Marketplace city names of the shipped towns that contain the text (all with an empty
// text): the town's Marketplace name, or its own name where it has none; each once.
void TForm_Opzioni::FillMarketplaceCities(const QString& typed, int limit) {
  Marketplace_citta->clear();
  try {
    if (ConverterDatabase) {
      // The inner SELECT works out one name for each town, and the outer one filters on that name,
      // so the search sees the same text as the list. The typed text is bound as a parameter
      // between two "%", which matches it anywhere in the name. The limit counts rows before
      // repeated names are dropped, so 100 rows may give fewer entries.
      ResultTable rows = ConverterDatabase->Query(
          "SELECT nome FROM (SELECT CASE WHEN IFNULL(marketplacecode, '') <> '' THEN marketplacecode ELSE "
          "subitonome END AS nome FROM table_city) WHERE nome LIKE ? AND nome <> '' ORDER BY nome ASC LIMIT ?",
          {"%" + typed.toStdString() + "%", std::to_string(limit)});
      QStringList names;
      std::string previous;
      for (int i = 0; i < rows.RowCount(); ++i) {
        const std::string name = rows.Field(i, 0);
        // The rows arrive sorted by name, so equal names are neighbours and comparing with the
        // previous one is enough: "Roma", "Roma", "Romano" gives two entries. Without the ORDER
        // BY, repeats would get through.
        if (i > 0 && name == previous) continue;
        names << QString::fromStdString(name);
        previous = name;
      }
      Marketplace_citta->addItems(names);
    }
  } catch (...) {
    // After an error the list is left empty, not half filled.
    Marketplace_citta->clear();
  }
  // Undoes the automatic selection of the first item, so that no town counts as chosen just
  // because the list was filled. In an editable combo this also empties the text, which is why
  // Marketplace_cittaEnter puts the typed text back.
  Marketplace_citta->setCurrentIndex(-1);
}

void TForm_Opzioni::Marketplace_cittaEnter() {
  // Saved first because filling the list clears the edit field. After the refill the text is set
  // again, so the user can go on typing from where they were.
  const QString typed = Marketplace_citta->currentText();
  FillMarketplaceCities(typed, 100);
  Marketplace_citta->setEditText(typed);
  // The popup is opened only when the combo is on screen; a call made while the page is hidden
  // just refreshes the list.
  if (Marketplace_citta->isVisible()) Marketplace_citta->showPopup();
}

void TForm_Opzioni::Tessivarno_NomeNegozioChange() {
  NomeNegozioLabel->setText(QString::fromStdString(TessivarnoShopLink(Text(Tessivarno_NomeNegozio))));
}

void TForm_Opzioni::Tessivarno_ScontoChange() {
  // The range given in BuildAccountPages already starts at 0; this keeps the same floor should the
  // range be widened. Setting 0 triggers the handler once more, and that run changes nothing.
  if (Tessivarno_Sconto->value() < 0) Tessivarno_Sconto->setValue(0);
}

void TForm_Opzioni::BtCopiaDaSubitoTessivarnoClick() {
  // Asked first because the copy overwrites five Tessivarno fields, including the password.
  if (!platform::Confirm("Copiare i dati di accesso di Subito?")) return;
  Tessivarno_Email->setText(Subito_Email->text());
  Tessivarno_telefono->setText(Subito_Cellulare->text());
  Tessivarno_Venditore->setText(Subito_Nome->text());
  // The shop name is derived from the Subito company name with its blanks removed, for example
  // "Moto Shop" becomes "MotoShop", as blanks are not accepted when the name is typed either.
  // Setting the text also refreshes the shop address label.
  Tessivarno_NomeNegozio->setText(QString::fromStdString(WithoutBlanks(Text(Subito_Nome))));
  Tessivarno_Password->setText(Subito_Password->text());
}

void TForm_Opzioni::Bt_Registrati_TessivarnoClick() {
  // Done before the checks, so the name shown, the address label and the value sent all agree in
  // lower case. The lower-case name remains even if the command stops at a check below.
  Tessivarno_NomeNegozio->setText(Tessivarno_NomeNegozio->text().toLower());
  if (Tessivarno_Email->text().isEmpty() || Tessivarno_Password->text().isEmpty() ||
      Tessivarno_telefono->text().isEmpty() || Tessivarno_Venditore->text().isEmpty() ||
      Tessivarno_NomeNegozio->text().isEmpty()) {
    platform::Message("Attenzione", "Tutti i campi devono essere compilati!", platform::Icon::Warning);
    return;
  }
  if (!Built("tessivarno", &ConnectorServices::StartTtessivarno_Registrazione, "Ttessivarno_Registrazione")) return;
  // Both buttons are disabled before the start, so a second registration cannot be launched and
  // the fields cannot be overwritten from Subito meanwhile. This handler does not enable them
  // again.
  Bt_Registrati_Tessivarno->setEnabled(false);
  BtCopiaDaSubitoTessivarno->setEnabled(false);
  ConnectorEntry("tessivarno")
      .Services.StartTtessivarno_Registrazione(Text(Tessivarno_Email), Text(Tessivarno_Password),
                                               Text(Tessivarno_telefono), Text(Tessivarno_Venditore),
                                               Text(Tessivarno_NomeNegozio));
}

// Applies the registration state to the page: a registered account has its four identity fields
// locked and both buttons hidden, an unregistered one the reverse. The password field is left out
// and stays editable.
void TForm_Opzioni::ApplyTessivarnoRegistrato(bool registered) {
  TessivarnoRegistrato = registered;
  for (QLineEdit* edit : {Tessivarno_Email, Tessivarno_telefono, Tessivarno_Venditore, Tessivarno_NomeNegozio})
    edit->setReadOnly(registered);
  Bt_Registrati_Tessivarno->setVisible(!registered);
  BtCopiaDaSubitoTessivarno->setVisible(!registered);
}

void TForm_Opzioni::Label91DblClick() {
  // Opens the same four fields and buttons as an unregistered account would have, but leaves
  // TessivarnoRegistrato as it is: this is a change of the page, not of the recorded state.
  for (QLineEdit* edit : {Tessivarno_Email, Tessivarno_telefono, Tessivarno_Venditore, Tessivarno_NomeNegozio})
    edit->setReadOnly(false);
  Bt_Registrati_Tessivarno->setVisible(true);
  BtCopiaDaSubitoTessivarno->setVisible(true);
}

void TForm_Opzioni::ScegliPaginaClick() {
  if (!Built("marketplace", &ConnectorServices::StartTSelezionaPagina, "TSelezionaPagina")) return;
  Marketplace_NomePagina->clear();
  Marketplace_NomePagina->setCurrentText({});
  // A disabled label receives no clicks, so a second search cannot start while the first runs. The
  // label and the list are both handed to the routine, which needs them to deliver the pages found
  // and to end the waiting state.
  ScegliPagina->setEnabled(false);
  ScegliPagina->setText("Attendere...");
  ConnectorEntry("marketplace")
      .Services.StartTSelezionaPagina(Text(Marketplace_email), Text(MarketPlace_password),
                                      Marketplace_Debug->isChecked(), Marketplace_NomePagina, ScegliPagina);
}

void TForm_Opzioni::Marketplace_NomePaginaSelect() {
  // Entries end with the page id after a dash: "Negozio - 123" gives "123". The id is then built
  // into the profile link, replacing whatever link was in the field.
  const std::string id = FacebookPageId(Marketplace_NomePagina->currentText().toStdString());
  MarketPlace_Pagina->setText(QString::fromStdString("https://www.facebook.com/profile.php?id=" + id));
}

void TForm_Opzioni::AAAnnunci_RegioneChange() {
  AAAnnunci_Citta->clear();
  // The towns come back as a single string with one name on each line. Empty parts are skipped, so
  // a trailing line break does not produce a blank entry: "A\r\nB\r\n" gives two towns.
  const QString lines = QString::fromStdString(CallService("aaannunci", &ConnectorServices::AAAnnunciFillCities,
                                                          "AAAnnunciFillCities",
                                                          AAAnnunci_Regione->currentText().toStdString()));
  for (const QString& line : lines.split("\r\n", Qt::SkipEmptyParts)) AAAnnunci_Citta->addItem(line);
}

void TForm_Opzioni::MultipubblicatoreSettingClick() {
  // The window gets this dialog as its parent. Its text is loaded before it is shown, so it does
  // not open empty, and it is shown without blocking the options dialog.
  auto* window = new TForm_TestoAddizionale(this);
  window->CaricaTestoPortale("multipubblicatore");
  window->show();
}

void TForm_Opzioni::BtEliminaTuttoMultipubblicatoreClick() {
  // Anything but an explicit Yes stops here, since the command concerns all ads on the partner
  // portals and not a selected one.
  if (platform::Message("Conferma", "Eliminare tutti i tuoi annunci dai portali presenti nella Multipubblicatore?",
                        platform::Icon::Warning, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  // The last two arguments are given their exact types, as a bare literal or a bare nullptr would
  // have a different type from the one the service slot takes.
  CallService("multipubblicatore", &ConnectorServices::StartTEliminaAnnunciMultipubblicatore,
              "TEliminaAnnunciMultipubblicatore", Text(Subito_Email), Text(Subito_Cellulare),
              Text(Multipubblicatore_codice), std::string("ALL"), static_cast<QWidget*>(nullptr));
}

void TForm_Opzioni::Idealista_BtAggiornaClick() {
  if (!Built("idealista", &ConnectorServices::StartTManageUseridealista, "TManageUseridealista")) return;
  // The form is reset before the reload, so that an agent from the old list cannot be confirmed
  // while the new one is on its way. The caption goes back to "Aggiorna" in case a new agent had
  // been begun.
  Idealista_BtConferma->setEnabled(false);
  Idealista_BtAggiorna->setEnabled(false);
  Idealista_ListaAgenti->clear();
  for (QLineEdit* edit : {Idealista_ContactId, Idealista_Nome, Idealista_Cognome, Idealista_email, Idealista_telefono})
    edit->clear();
  Idealista_BtConferma->setText("Aggiorna");
  // The same routine serves three actions, named by its first argument. For "userslist" the five
  // agent values (contact id, name, surname, e-mail, telephone) are left empty because none is
  // being sent.
  ConnectorEntry("idealista")
      .Services.StartTManageUseridealista("userslist", Text(Subito_Email), Text(Subito_Cellulare),
                                          Text(Idealista_codice), {}, {}, {}, {}, {}, Idealista_debug->isChecked());
}

void TForm_Opzioni::Idealista_ListaAgentiChange() {
  const std::string entry = Idealista_ListaAgenti->currentText().toStdString();
  if (entry.empty() || !Database) return;
  try {
    // The code in front of the entry is the id of the row in the local table, not the contact id:
    // for "12 - ..." the row with id 12 is read, and its contactid column supplies the value later
    // sent to the portal.
    ResultTable rows = Database->Query(
        "SELECT contactid,nome,cognome,email,telefono FROM table_idealista_agenti WHERE id = ?", {ItemCode(entry)});
    // If the row is gone, the fields keep what they show and the confirm button keeps its state.
    if (rows.RowCount() == 0) return;
    Idealista_ContactId->setText(QString::fromStdString(rows.Field(0, "contactid")));
    Idealista_Nome->setText(QString::fromStdString(rows.Field(0, "nome")));
    Idealista_Cognome->setText(QString::fromStdString(rows.Field(0, "cognome")));
    Idealista_email->setText(QString::fromStdString(rows.Field(0, "email")));
    Idealista_telefono->setText(QString::fromStdString(rows.Field(0, "telefono")));
    Idealista_BtConferma->setEnabled(true);
    Idealista_BtConferma->setText("Aggiorna");
  } catch (...) {
  }
}

void TForm_Opzioni::Idealista_BtAggiungiClick() {
  Idealista_ContactId->setText("??");
  for (QLineEdit* edit : {Idealista_Nome, Idealista_Cognome, Idealista_email, Idealista_telefono}) edit->clear();
  Idealista_BtConferma->setEnabled(true);
  Idealista_BtConferma->setText("Aggiungi");
  Idealista_Nome->setFocus();
}

void TForm_Opzioni::Idealista_BtConfermaClick() {
  // The surname alone may stay empty. The check comes before the button is disabled, so the user
  // can complete the fields and confirm again.
  if (Idealista_Nome->text().isEmpty() || Idealista_email->text().isEmpty() || Idealista_telefono->text().isEmpty()) {
    platform::Message("Errore di protezione", "I campi ad eccezione di \"cognome\" sono tutti obbligatori!",
                      platform::Icon::Warning);
    return;
  }
  if (!Built("idealista", &ConnectorServices::StartTManageUseridealista, "TManageUseridealista")) return;
  Idealista_BtConferma->setEnabled(false);
  const bool is_new = Idealista_ContactId->text() == "??";
  ConnectorEntry("idealista")
      .Services.StartTManageUseridealista(is_new ? "newuser" : "updateuser", Text(Subito_Email),
                                          Text(Subito_Cellulare), Text(Idealista_codice),
                                          is_new ? std::string() : Text(Idealista_ContactId), Text(Idealista_Nome),
                                          Text(Idealista_Cognome), Text(Idealista_email), Text(Idealista_telefono),
                                          Idealista_debug->isChecked());
}

void TForm_Opzioni::Bt_EbayAggiornaPolicyClick(bool payment) {
  QComboBox* list = payment ? Ebay_policyPayment : Ebay_PolicyReturn;
  QPushButton* button = payment ? Bt_EbayAggiornaPolicyPayment : Bt_EbayAggiornaPolicyReturn;
  // Both slots have the same type, so one member pointer can stand for either, and the check and
  // the call below are written once for the two lists.
  auto service = payment ? &ConnectorServices::StartTGetPolicyPaymentEbay : &ConnectorServices::StartTGetPolicyReturnEbay;
  if (!Built("ebay", service, payment ? "TGetPolicyPaymentEbay" : "TGetPolicyReturnEbay")) return;
  list->clear();
  // Disabled to prevent a second request for the same list. The routine receives the list to fill
  // together with this button, and this method does not enable it again.
  button->setEnabled(false);
  (ConnectorEntry("ebay").Services.*service)(list, button);
}

void TForm_Opzioni::Ebay_BtTestoClick() {
  Ebay_BtTesto->setEnabled(false);
  // When the archive refuses the text, the button is enabled before the message appears, so the
  // user can try again at once; the text in the memo is kept.
  if (!WriteCipheredOption("EBAY-DESCRIZIONE", Ebay_Descrizione->toPlainText().toStdString())) {
    Ebay_BtTesto->setEnabled(true);
    platform::Message("Attenzione", "Impossibile salvare il testo eBay nell'archivio: resta quello di prima.",
                      platform::Icon::Warning);
    return;
  }
  // The button stays disabled for half a second as a visible sign that the text was stored. Events
  // are processed during the wait, so the window keeps responding, and the disabled button
  // prevents this handler from being entered again by a click.
  platform::SleepPumping(500);
  Ebay_BtTesto->setEnabled(true);
}

void TForm_Opzioni::BtResetIndirizzoEbayClick() {
  if (platform::Message("Reset indirizzo eBay",
                        "Vuoi resettare l'indirizzo eBay salvato?\r\n\r\nAlla prossima pubblicazione Brivolampex "
                        "ricreerà la sede/magazzino eBay usando i dati aziendali attuali.",
                        platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  // The stored location is blanked first, and the portal's reset routine is called only if that
  // write succeeded. After a failed write nothing further is done, so the saved address remains in
  // use as the message says.
  if (!WriteCipheredOption("EBAY-MERCHANT-LOCATION", "")) {
    platform::Message("Attenzione", "Impossibile azzerare l'indirizzo eBay nell'archivio: resta quello salvato.",
                      platform::Icon::Warning);
    return;
  }
  CallService("ebay", &ConnectorServices::StartTResetLocationEbay, "TResetLocationEbay");
}

void TForm_Opzioni::Supergestionale_autosyncClick() {
  // When the start-up has set the hook, it takes both starting and stopping, and the watcher held
  // by this dialog is not touched. The lines below apply only without a hook.
  if (SupergestionaleAutofeedHook) {
    SupergestionaleAutofeedHook(Supergestionale_autosync->isChecked());
    return;
  }
  // Without a hook nothing can be started, so ticking just reports this, while unticking goes on
  // to stop a watcher that is already held.
  if (Supergestionale_autosync->isChecked()) {
    platform::NotAvailable("TSupergestionale_autofeed");
    return;
  }
  // Terminate must come before the reset, which gives up this dialog's reference to the watcher.
  // With no watcher held, unticking changes nothing.
  if (SupergestionaleWatcher) SupergestionaleWatcher->Terminate();
  SupergestionaleWatcher.reset();
}
