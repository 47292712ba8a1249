#pragma once
// The options dialog: its controls hold every setting of the program while it runs.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>


#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/not_available.h"
#include "publishing/window_registry.h"

class QTreeWidget;

namespace platform {
class WorkerThread;
}

// A label that reports clicks and double clicks (link labels, "(mostra)", info images).
class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();
  void doubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 public:
  // For the title strip of the message panel: dragging it moves this widget.
  QWidget* DragTarget = nullptr;

 private:
  QPoint drag_start_;
  bool dragging_ = false;
};

class TForm_Opzioni : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Opzioni(QWidget* parent = nullptr);
  ~TForm_Opzioni() override;
  // Shows or hides the bump interval list together with its caption.
  void ShowBumpInterval(bool visible);

  // Shows the portal information text number `number` in the message panel.
  void MostraMessaggio(const std::string& number);
  // The save command of BtSalva: true when the settings were saved.
  bool BtSalvaClick();
  // Within the available area of the screen it opens on, centred there.
  void FitToScreen();

 protected:
  void showEvent(QShowEvent* event) override;

 public:

  // Set while the settings load ticks Portable, whose click action is then suppressed.
  bool SuppressPortableClick = false;
  // The Tessivarno account was registered through the program (key registrato).
  bool TessivarnoRegistrato = false;
  void ApplyTessivarnoRegistrato(bool registered);
  // Shows a three-state radio pair's value; both false leaves neither selected.
  static void SetRadio(QRadioButton* button, bool checked);

  // Frame
  QWidget* PanelPrincipale = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* PanelBottom = nullptr;
  QPushButton* BtSalva = nullptr;

  // Message panel
  QFrame* Panel_Messaggi = nullptr;
  ClickLabel* PanelTop_Message = nullptr;
  QPlainTextEdit* Memo_Message = nullptr;
  QPushButton* BtCloseMessage = nullptr;

  // Page "Generale"
  QSpinBox* AnnunciPerPagina = nullptr;
  QComboBox* Anteprime = nullptr;
  QComboBox* ProfiloImport = nullptr;  // the profile of "Importa CSV"; item 0 "Nessuno"
  QCheckBox* NoImage = nullptr;
  QCheckBox* ShowPhotoNumber = nullptr;
  QCheckBox* AncheDescrizione = nullptr;
  QCheckBox* SingleWordSearch = nullptr;
  QCheckBox* DataPubblicazione = nullptr;
  QCheckBox* ShowPortaliAttiviBox = nullptr;
  QCheckBox* ShowNewAdv = nullptr;
  QCheckBox* ReTry = nullptr;
  QCheckBox* Rif_Annuncio = nullptr;
  QCheckBox* AutoBackup = nullptr;
  QCheckBox* Statistiche = nullptr;
  QCheckBox* IvaEspostaDefault = nullptr;
  QCheckBox* FotoAddPassword = nullptr;
  QLineEdit* FotoCodice = nullptr;  // the fixed code of the phone capture
  QCheckBox* Syncresult = nullptr;
  QCheckBox* NewResizeImage = nullptr;
  QCheckBox* Modalita_Esperto = nullptr;
  QLabel* Portale_Subito = nullptr;
  QLabel* Portale_MarketPlace = nullptr;
  QLabel* Portale_AAAnnunci = nullptr;
  QLabel* Portale_Facebook = nullptr;
  QLabel* Portale_Multipubblicatore = nullptr;
  QLabel* Portale_Instagram = nullptr;
  QLabel* Portale_Tessivarno = nullptr;
  QLabel* Portale_AutoScout24 = nullptr;
  QLabel* Portale_MultigestionaleMotori = nullptr;
  QLabel* Portale_Idealista = nullptr;
  QLabel* Portale_SitoWeb = nullptr;
  QLabel* Portale_Ebay = nullptr;

  // Page "Impostazioni Account"
  QTabWidget* PageAccount = nullptr;

  // Page "Pubblicazione"
  QCheckBox* Fotoname = nullptr;
  QComboBox* NamePosition = nullptr;
  ClickLabel* ConfiguraLogo = nullptr;
  QLineEdit* NomePersonalizzato = nullptr;
  QCheckBox* PosizioneTesto_Random = nullptr;
  QSpinBox* PosizioneTesto_Random_Number = nullptr;
  QCheckBox* LogoOnlyMain = nullptr;
  QCheckBox* FotoDimensioniMinime = nullptr;
  QCheckBox* KeepLogo = nullptr;
  QSpinBox* NewMaxMultiplo = nullptr;

  // Page "Dettagli Azienda"
  QLineEdit* Dettagli_Azienda = nullptr;
  QLineEdit* Dettagli_Nome = nullptr;
  QLineEdit* Dettagli_Cognome = nullptr;
  QLineEdit* Dettagli_Indirizzo = nullptr;
  QLineEdit* Dettagli_NumeroCivico = nullptr;
  QLineEdit* Dettagli_Comune = nullptr;
  QLineEdit* Dettagli_Cap = nullptr;
  QLineEdit* Dettagli_Provincia = nullptr;
  QLineEdit* Dettagli_PIva = nullptr;
  QRadioButton* Dettagli_Agenzia = nullptr;
  QRadioButton* Dettagli_Privato = nullptr;
  QLineEdit* Dettagli_logo = nullptr;

  // Page "Scelta Browser"
  QCheckBox* Browser_fisso = nullptr;
  QComboBox* Browser_Fisso_Scelta = nullptr;
  QCheckBox* Browser_variabile = nullptr;
  QCheckBox* Browser_Chrome = nullptr;
  QCheckBox* Browser_explorer = nullptr;
  QCheckBox* Browser_Opera = nullptr;
  QCheckBox* Browser_firefox = nullptr;

  // Page "Firma"
  QPlainTextEdit* Firma = nullptr;

  // Page "Stampa"
  QLineEdit* NoteStampa = nullptr;
  QLineEdit* StampanteDepliant = nullptr;
  QPushButton* BtPrinterDepliant = nullptr;
  QLineEdit* StampanteEtichette = nullptr;
  QPushButton* BtPrinterEtichette = nullptr;
  QSpinBox* LarghezzaRotolo = nullptr;
  QCheckBox* PrezzoSuCodice = nullptr;

  // Page "Expert Settings"
  QCheckBox* Subito_AutoUp = nullptr;
  QCheckBox* BtAlternaTitoli = nullptr;
  QCheckBox* PubblicazioneImmediata = nullptr;
  QCheckBox* Portable = nullptr;
  QCheckBox* NoNews = nullptr;
  QCheckBox* ScheduleBox = nullptr;
  QCheckBox* MostraSelezionaAnnunci = nullptr;
  QCheckBox* ShowDeselect = nullptr;
  QCheckBox* NoGroupLimit = nullptr;
  QCheckBox* AutoInsertCode = nullptr;
  QCheckBox* StoreLogOversize = nullptr;
  QCheckBox* NoLogoInPrint = nullptr;
  QCheckBox* ZeroPage = nullptr;
  QCheckBox* GruppoPortale = nullptr;
  QCheckBox* ImportaMaiuscolo = nullptr;
  QWidget* PanelDBPath = nullptr;
  QLineEdit* DBPath = nullptr;
  QPushButton* BtPulisciQuery = nullptr;
  QPushButton* BtClearAllCookies = nullptr;
  QPushButton* BtAddRif = nullptr;
  QPushButton* BtEliminaDoppioSpazio = nullptr;
  QPushButton* BtModImage = nullptr;
  QPushButton* BtScramble = nullptr;
  QPushButton* BtClearRemoteDesktopSetting = nullptr;
  QPushButton* BitBtn3 = nullptr;

  // Page "Gestione Database"
  QPushButton* BtPassword = nullptr;
  QSpinBox* BackupGiorni = nullptr;
  QComboBox* EraseArchived = nullptr;

  // Account page Subito
  QLineEdit* Subito_Email = nullptr;
  QLineEdit* Subito_Cellulare = nullptr;
  QPushButton* BtModificaAccount = nullptr;  // asks the account identity again
  QLineEdit* Subito_Password = nullptr;
  ClickLabel* Label28 = nullptr;
  QLineEdit* Subito_Nome = nullptr;
  QComboBox* Subito_Regione = nullptr;
  QComboBox* Subito_Citta = nullptr;
  QComboBox* Subito_Provincia = nullptr;
  QLineEdit* SubitoMultigestionale_Password = nullptr;
  ClickLabel* Label105 = nullptr;
  QSpinBox* Subito_Attesa = nullptr;
  QRadioButton* Subito_Attesa_fissa = nullptr;
  QRadioButton* Subito_Attesa_random = nullptr;
  QComboBox* Subito_Attesa_variabile = nullptr;
  QSpinBox* NumeroImportazioni = nullptr;
  QComboBox* TempoRimettiInCima = nullptr;
  QRadioButton* SubitoAzienda = nullptr;
  QRadioButton* Subitoprivato = nullptr;
  QCheckBox* ControllaPreferiti = nullptr;
  QCheckBox* Subito_UsaMultigestionaleMotori = nullptr;
  QCheckBox* Subito_GhostMode = nullptr;
  QCheckBox* Subito_PrendiDettagli = nullptr;
  QCheckBox* Multigestionale_Auto = nullptr;
  QCheckBox* Multigestionale_Camper = nullptr;
  QCheckBox* Multigestionale_VeicoliCommerciali = nullptr;
  QCheckBox* Multigestionale_Nautica = nullptr;
  QCheckBox* Multigestionale_Moto = nullptr;
  QCheckBox* Multigestionale_Ricambi = nullptr;
  QCheckBox* Multigestionale_RicambiMoto = nullptr;
  QCheckBox* Multigestionale_newportal = nullptr;
  QSpinBox* QuantiRisultati = nullptr;
  QPushButton* BtClearCookie = nullptr;

  // Account page Tessivarno
  QTabWidget* PageTessivarno = nullptr;
  QLineEdit* Tessivarno_Email = nullptr;
  QLineEdit* Tessivarno_Password = nullptr;
  ClickLabel* Label90 = nullptr;
  QLineEdit* Tessivarno_telefono = nullptr;
  QLineEdit* Tessivarno_NomeNegozio = nullptr;
  QLineEdit* Tessivarno_Venditore = nullptr;
  ClickLabel* NomeNegozioLabel = nullptr;
  QSpinBox* Tessivarno_Sconto = nullptr;
  QPushButton* Bt_Registrati_Tessivarno = nullptr;
  QPushButton* BtCopiaDaSubitoTessivarno = nullptr;
  ClickLabel* Label91 = nullptr;
  QRadioButton* Tessivarno_DescrizioneStandard = nullptr;
  QRadioButton* Tessivarno_DescrizionePersonalizzata = nullptr;
  QPlainTextEdit* Tessivarno_DescrizionePersonalizzataText = nullptr;
  QCheckBox* Tessivarno_AggiungiTesto = nullptr;
  QSpinBox* Tessivarno_Attesa = nullptr;
  QRadioButton* Tessivarno_Attesa_fissa = nullptr;
  QRadioButton* Tessivarno_Attesa_random = nullptr;
  QComboBox* Tessivarno_Attesa_variabile = nullptr;
  QCheckBox* Tessivarno_CryptaLogo = nullptr;
  QCheckBox* Tessivarno_AutoUpload = nullptr;
  QCheckBox* Tessivarno_AutoSync = nullptr;
  QPushButton* BitBtn1 = nullptr;

  // Account page Marketplace
  QTabWidget* PageControl2 = nullptr;
  QLineEdit* Marketplace_email = nullptr;
  QLineEdit* MarketPlace_password = nullptr;
  ClickLabel* Label27 = nullptr;
  QComboBox* Marketplace_citta = nullptr;
  QComboBox* Marketplace_CittaSuggerita = nullptr;
  QLineEdit* Facebook_profilo = nullptr;
  QLineEdit* MarketPlace_Pagina = nullptr;
  QComboBox* Marketplace_NomePagina = nullptr;
  ClickLabel* ScegliPagina = nullptr;
  ClickLabel* ScegliListaGruppi = nullptr;
  QSpinBox* MarketPlace_Attesa = nullptr;
  QRadioButton* MarketPlace_attesa_fissa = nullptr;
  QRadioButton* Marketplace_attesa_random = nullptr;
  QComboBox* Marketplace_attesa_variabile = nullptr;
  QCheckBox* Marketplace_AllGroups = nullptr;
  QCheckBox* MarketPlace_color = nullptr;
  QCheckBox* MarketPlace_Crypta = nullptr;
  QCheckBox* MarketPlace_Dettagli = nullptr;
  QCheckBox* MarketPlace_Prezzo = nullptr;
  QSpinBox* MarketPlace_Velocita = nullptr;
  QCheckBox* Marketplace_NomarketplaceButton = nullptr;
  QRadioButton* MarketPlace_DescrizioneStandard = nullptr;
  QRadioButton* MarketPlace_DescrizionePersonalizzata = nullptr;
  QPlainTextEdit* MarketPlace_DescrizionePersonalizzataText = nullptr;
  QCheckBox* Marketplace_AggiungiTesto = nullptr;
  QRadioButton* MarketPlace_PaginaDescrizioneStandard = nullptr;
  QRadioButton* MarketPlace_PaginaDescrizionePersonalizzata = nullptr;
  QPlainTextEdit* MarketPlace_PaginaDescrizionePersonalizzataText = nullptr;
  QSpinBox* Marketplace_LimitaFoto = nullptr;
  QRadioButton* Marketplace_PubblicazioneDesktop = nullptr;
  QRadioButton* Marketplace_PubblicazioneMobile = nullptr;
  QCheckBox* MarketPlace_OverrideCittaOpzioni = nullptr;
  QCheckBox* Marketplace_nofriends = nullptr;
  QCheckBox* Marketplace_AutoSync = nullptr;
  QPushButton* BtClearCookieMarketplace = nullptr;
  QPushButton* BtShowLoginFacebook = nullptr;
  QCheckBox* Marketplace_Debug = nullptr;
  QPushButton* Marketplace_BtEliminaTutto = nullptr;

  // Account page AAAnnunci
  QLineEdit* AAAnnunci_Email = nullptr;
  QLineEdit* AAAnnunci_Password = nullptr;
  ClickLabel* Label57 = nullptr;
  QLineEdit* AAAnnunci_Nome = nullptr;
  QComboBox* AAAnnunci_Regione = nullptr;
  QComboBox* AAAnnunci_Citta = nullptr;
  QCheckBox* AAAnnunci_Multipubblicatore = nullptr;
  QCheckBox* AAAnnunci_Crypta = nullptr;
  QSpinBox* AAAnnunci_Attesa = nullptr;
  QRadioButton* AAAnnunci_Attesa_Fissa = nullptr;
  QRadioButton* AAAnnunci_Attesa_Random = nullptr;
  QComboBox* AAAnnunci_Attesa_Variabile = nullptr;
  QPushButton* BtClearCookie_AAAnnunci = nullptr;

  // Account page "Brivolampex Data Export"
  QLineEdit* Multipubblicatore_codice = nullptr;
  ClickLabel* Label65 = nullptr;
  ClickLabel* Multipubblicatore_Setting = nullptr;
  ClickLabel* Label13 = nullptr;
  QCheckBox* Multipubblicatore_Crypta = nullptr;
  QCheckBox* Multipubblicatore_autosync = nullptr;
  QPushButton* BtEliminaTuttoMultipubblicatore = nullptr;
  QCheckBox* Abilita_Bakeca = nullptr;
  QLineEdit* Email_Bakeca = nullptr;
  ClickLabel* Warning_Bakeca = nullptr;
  ClickLabel* Info_Bakeca = nullptr;
  QCheckBox* Abilita_BancadelleCase = nullptr;
  QLineEdit* Email_Bancadellecase = nullptr;
  ClickLabel* Info_Bancadellecase = nullptr;
  QCheckBox* Abilita_bachecacase = nullptr;
  QLineEdit* Email_Bachecacase = nullptr;
  ClickLabel* Info_Bachecacase = nullptr;
  QCheckBox* Abilita_RicambiPro = nullptr;
  QLineEdit* Email_RicambiPro = nullptr;
  ClickLabel* Info_RicambiPro = nullptr;
  QCheckBox* Abilita_Repubblica = nullptr;
  QLineEdit* Email_Repubblica = nullptr;
  ClickLabel* Info_Repubblica = nullptr;
  QCheckBox* Abilita_bilocale = nullptr;
  QLineEdit* Email_Bilocale = nullptr;
  ClickLabel* Info_Bilocale = nullptr;

  // Account page Instagram
  QTabWidget* PageControl4 = nullptr;
  QLineEdit* Instagram_email = nullptr;
  QLineEdit* Instagram_password = nullptr;
  ClickLabel* Label40 = nullptr;
  QLineEdit* Instagram_citta = nullptr;
  QLineEdit* Instagram_TuaArea = nullptr;
  QSpinBox* InstaGram_Attesa = nullptr;
  QRadioButton* Instagram_Attesa_Fissa = nullptr;
  QRadioButton* Instagram_attesa_random = nullptr;
  QComboBox* InstaGram_Attesa_Variabile = nullptr;
  QCheckBox* Instagram_NoLike = nullptr;
  QCheckBox* Instagram_NoComment = nullptr;
  QCheckBox* Instagram_nocity = nullptr;
  QCheckBox* Instagram_Crypta = nullptr;
  QCheckBox* Instagram_Prezzo = nullptr;
  QCheckBox* Instagram_OverrideCittaOpzioni = nullptr;
  QRadioButton* Instagram_DescrizioneStandard = nullptr;
  QRadioButton* Instagram_DescrizionePersonalizzata = nullptr;
  QPlainTextEdit* Instagram_DescrizionePersonalizzataText = nullptr;
  QCheckBox* Instagram_AggiungiTesto = nullptr;
  QCheckBox* Instagram_Dettagli = nullptr;
  QCheckBox* Instagram_autosync = nullptr;
  QCheckBox* Instagram_NoTitle = nullptr;
  QPushButton* BtShowLoginInstagram = nullptr;
  QCheckBox* Instagram_debug = nullptr;
  QPushButton* BtClearCookieInstagram = nullptr;

  // Account page AutoScout24
  QLineEdit* Autoscout24_Email = nullptr;
  QLineEdit* Autoscout24_Codice = nullptr;
  QLineEdit* Autoscout24_Password = nullptr;
  ClickLabel* Label102 = nullptr;
  QRadioButton* Autoscout24_DescrizioneStandard = nullptr;
  QRadioButton* Autoscout24_DescrizionePersonalizzata = nullptr;
  QPlainTextEdit* Autoscout24_DescrizionePersonalizzataText = nullptr;
  QCheckBox* Autoscout24_AggiungiTesto = nullptr;
  QSpinBox* Autoscout24_Attesa = nullptr;
  QRadioButton* Autoscout24_Attesa_fissa = nullptr;
  QRadioButton* Autoscout24_Attesa_random = nullptr;
  QComboBox* Autoscout24_Attesa_variabile = nullptr;
  QCheckBox* Autoscout24_CryptaLogo = nullptr;
  QCheckBox* Autoscout24_AutoUpload = nullptr;
  QCheckBox* Autoscout24_AutoSync = nullptr;
  QCheckBox* AutoScout24_AutoDelete = nullptr;

  // Account page Idealista
  QLineEdit* Idealista_codice = nullptr;
  QComboBox* Idealista_ListaAgenti = nullptr;
  QLineEdit* Idealista_ContactId = nullptr;
  QLineEdit* Idealista_Nome = nullptr;
  QLineEdit* Idealista_Cognome = nullptr;
  QLineEdit* Idealista_telefono = nullptr;
  QLineEdit* Idealista_email = nullptr;
  QPushButton* Idealista_BtAggiungi = nullptr;
  QPushButton* Idealista_BtConferma = nullptr;
  QPushButton* Idealista_BtAggiorna = nullptr;
  QCheckBox* IdeaLista_Cryptalogo = nullptr;
  QCheckBox* Idealista_autoupload = nullptr;
  QCheckBox* Idealista_autosync = nullptr;
  QCheckBox* Idealista_autodelete = nullptr;
  QCheckBox* Idealista_debug = nullptr;
  QCheckBox* idealista_microsite = nullptr;

  // Account page "Sito Web"
  QLineEdit* Sitoweb_url = nullptr;
  QLabel* Sitoweb_urlAvviso = nullptr;  // shown while the address is not https
  QLineEdit* sitoweb_password = nullptr;
  ClickLabel* Label128 = nullptr;
  QCheckBox* Sitoweb_cryptalogo = nullptr;
  QCheckBox* Sitoweb_Autoupload = nullptr;
  QCheckBox* Sitoweb_autosync = nullptr;

  // Account page eBay
  QLineEdit* Ebay_ClientId = nullptr;
  QLineEdit* Ebay_ClientSecret = nullptr;
  QLineEdit* Ebay_RedirectName = nullptr;
  QComboBox* Ebay_policyPayment = nullptr;
  QComboBox* Ebay_PolicyReturn = nullptr;
  QPushButton* Bt_EbayAggiornaPolicyPayment = nullptr;
  QPushButton* Bt_EbayAggiornaPolicyReturn = nullptr;
  QRadioButton* Ebay_DescrizioneStandard = nullptr;
  QRadioButton* Ebay_DescrizionePersonalizzata = nullptr;
  QPlainTextEdit* Ebay_Descrizione = nullptr;
  QPushButton* Ebay_BtTesto = nullptr;
  QSpinBox* Ebay_IncPrice = nullptr;
  QCheckBox* Ebay_AddShippingCost = nullptr;
  QCheckBox* Ebay_CryptaLogo = nullptr;
  QCheckBox* Ebay_AutoUpload = nullptr;
  QCheckBox* Ebay_AutoSync = nullptr;
  QPushButton* BtResetIndirizzoEbay = nullptr;
  QPushButton* BtCompilaIndirizzoEbay = nullptr;
  QLineEdit* Ebay_Cap = nullptr;
  QCheckBox* ebay_checktext = nullptr;

  // Account page "Configurazione email"
  QLineEdit* Posta_link = nullptr;
  QLineEdit* Posta_Email = nullptr;
  QLineEdit* Posta_Password = nullptr;
  ClickLabel* Posta_Mostra = nullptr;

  // Account page "Supergestionale"
  QLineEdit* Supergestionale_linkfeed = nullptr;
  QCheckBox* Supergestionale_autosync = nullptr;
  QLabel* Supergestionale_labelcheck = nullptr;

  // The running SuperGestionale feed watcher, when one runs.
  std::shared_ptr<platform::WorkerThread> SupergestionaleWatcher;

  // Fills the province and town lists for the region and province shown, keeping the chosen entries.
  void FillSubitoPlaceLists();
 private:
  void BuildGeneralPages();
  void BuildAccountPages();
  void BuildMessagePanel();
  void ConnectGeneralHandlers();
  void ConnectAccountHandlers();

  // General handlers
  void NoImageClick();
  void AnteprimeChange();
  void DataPubblicazioneClick();
  void FotonameClick();
  void ConfiguraLogoClick();
  void ScheduleBoxClick();
  void TempoRimettiInCimaChange();
  void BtPrinterClick(bool depliant);
  void BtPulisciQueryClick();
  void BtClearAllCookiesClick();
  void BtEliminaDoppioSpazioClick();
  void BtModImageClick();
  void BtClearRemoteDesktopSettingClick();
  void BtCloseMessageClick();

  // Account handlers
  void Subito_RegioneChange();
  void Subito_CittaChange();
  void Subito_UsaMultigestionaleMotoriClick();
  void Tessivarno_NomeNegozioChange();
  void Tessivarno_ScontoChange();
  void BtCopiaDaSubitoTessivarnoClick();
  void Bt_Registrati_TessivarnoClick();
  void Label91DblClick();
  void Marketplace_cittaEnter();
  // The drop-down of Marketplace_citta: the shipped towns whose name contains the text.
  void FillMarketplaceCities(const QString& typed, int limit);
  void ScegliPaginaClick();
  void Marketplace_NomePaginaSelect();
  void AAAnnunci_RegioneChange();
  void MultipubblicatoreSettingClick();
  void BtEliminaTuttoMultipubblicatoreClick();
  void Idealista_BtAggiornaClick();
  void Idealista_ListaAgentiChange();
  void Idealista_BtAggiungiClick();
  void Idealista_BtConfermaClick();
  void Bt_EbayAggiornaPolicyClick(bool payment);
  void Ebay_BtTestoClick();
  void BtResetIndirizzoEbayClick();
  void Supergestionale_autosyncClick();
  void ClearCookieClick(const std::string& tag, const std::string& host);
  void ShowLoginClick(const std::string& tag);
  // Asks the account's e-mail and mobile again and shows them on the Subito page.
  void BtModificaAccountClick();
  void DebugModeClick(bool checked);

  bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TForm_Opzioni* Form_Opzioni;
// Fills the options services of the publishing engine (publishing/services.h).
void InstallOptions();
// "Modifica immagini": opens the photo editor walking the photo table from a row id; set by
// the start-up (the editor lives outside core).
extern std::function<void(long long start_id)> OpenPhotoTableWalkHook;
// "Supergestionale_autosync": starts (true) or stops (false) the feed watcher; set by the
// start-up (the watcher lives outside core).
extern std::function<void(bool on)> SupergestionaleAutofeedHook;
// "Aggiungi un riferimento a tutti gli annunci": shows the reference-code window; set by the start-up.
extern std::function<void()> ShowReferHook;

// Pure helpers of the dialog, callable without widgets.
namespace opzioni {

// The twenty Subito regions, "1 - Valle d'Aosta" ... "20 - Sicilia".
const std::vector<std::string>& SubitoRegions();
// AAAnnunci's own region list: an empty first item, then "1 - Abruzzo" ... "20 - Veneto".
const std::vector<std::string>& AAAnnunciRegions();
// Wait ranges: nine for Subito, eight for the other portals.
const std::vector<std::string>& WaitRanges(bool subito);
// Seconds of the hidden bump interval list entry; 43200 when the index is not in the list.
int BumpIntervalSeconds(int index);
// The title clean-up: pairs of backslashes become one; then runs of blanks become one.
// Returns true when anything changed (the two steps reported apart for the two writes).
std::string CollapseBackslashes(const std::string& title);
std::string CollapseBlanks(const std::string& title);
// The page id of a Facebook page entry: the text two characters after its last "-".
std::string FacebookPageId(const std::string& entry);
// The Tessivarno shop address for a shop name.
std::string TessivarnoShopLink(const std::string& shop_name);
// "<Subito_Nome> without blanks".
std::string WithoutBlanks(const std::string& text);
// The query of the portal information request.
std::string GetMessageQuery(const std::string& number, const std::string& email, const std::string& phone);
// The main window when it is created (MainWindowService of publishing/services.h).
QWidget* MainForm();
// The main window's ad list; nullptr when the window is not created.
QTreeWidget* MainList();
// Shows a window of another room; not available when it is not created.
bool ShowForm(WindowKey form, const char* class_name);

}  // namespace opzioni
