#pragma once
// Meeting points between rooms that may not link each other: each window room fills its
// services at start-up, and connectors, importers and the engine call them. An unset call is
// skipped (tests and a program without that window). Calls run on the user-interface thread
// unless stated; worker threads reach them through platform::Synchronize / Queue.
#include <QDate>
#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QTreeWidget;
class QWidget;

// Menu items of the main window that the options dialog's boxes show or hide.
enum class MainMenuItem {
  AlternaTitoli,               // BtAlternaTitoli
  PubblicazioneImmediata,      // PubblicazioneImmediata
  PubblicazioneMultiportale,   // BtPubblicazioneMultiportale
  SelezionaAnnunci,            // Selezionagliannunci1
  DeselezionaFinoAllUltimo,    // Deselezionadaquestofinoallultimo1
  Programmazione,              // Programmazione1
};

// TForm1.CaricaLista's arguments.
struct ListReload {
  std::string Search;           // the search box text
  bool OnlyAutoUp = false;
  bool OnlyFavourites = false;
  int PerPage = 0;              // 0: AnnunciPerPagina
  std::string OnlyId;           // one ad only
  std::string Group;            // the group box text
  bool OnlyNotActive = false;
  bool OnlyWithoutPhoto = false;
};

// The main window (TForm1).
struct MainWindowServices {
  std::function<QWidget*()> Window;
  // The ad list Lista (caption in column 0, ad id in sub-item 8).
  std::function<QTreeWidget*()> Lista;
  // CaricaLista with the given filters; ListaPage is the page shown.
  std::function<void(const ListReload&)> CaricaLista;
  // The list again with the filters and page it shows now.
  std::function<void()> ReloadList;
  std::function<int()> ListaPage;
  // Sets ListaPage for the next load; the list is not reloaded.
  std::function<void(int page)> SetListaPage;
  // Writes text into sub-item column of the ad's list row: the given row while it still shows
  // the ad, else the row that shows it after a reload; false when the list does not show it.
  std::function<bool(int row, const std::string& ad_id, int column, const std::string& text)> SetRowText;
  // The first column's caption with the counts of the rows the list holds now.
  std::function<void()> RefreshListCaption;
  // PanelAvviso with the text; "" hides it.
  std::function<void(const std::string&)> ShowNotice;
  // Adds n publications to this month's counter; the new total.
  std::function<int(int n)> AddMonthlyPublications;
  std::function<int()> GetMonthlyPublications;
  // TForm1.ArchiviaComeVenduti: archives the ads as sold (deletions on the other portals first).
  std::function<void(const std::vector<std::string>& ad_ids)> ArchiviaComeVenduti;
  // TForm1.ControllaAutoUpProgrammazioneMultigestionaleMotori (scheduled, group, at most n).
  std::function<void(bool scheduled, const std::string& group, int n)> ControllaAutoUpProgrammazioneMultigestionaleMotori;
  // The picture of the portal image of the tag (Portale_Subito ...).
  std::function<QPixmap(const std::string& tag)> PortalLogo;

  // What the settings load, the options dialog and the connectors ask of the main window.
  // The portal selector's radio item of a portal tag ("subito", "marketplace", ...); nullptr
  // when the window has none.
  std::function<QAction*(const std::string& tag)> PortalItem;
  // RegolaPopupPortale: the menus follow the checked portal item.
  std::function<void()> RefreshPortalMenu;
  std::function<void(MainMenuItem item, bool visible)> ShowMenuItem;
  // RimettiInCimaVisibile: the bump countdown and its up/down control.
  std::function<void(bool visible)> ShowBumpCountdown;
  // CaricaStampanti: the printer indexes of the saved printer names.
  std::function<void()> LoadPrinters;
  // MostraWhatsNew: the what's-new window on the page.
  std::function<void(const std::string& url)> ShowWhatsNew;
  // CaricaCookie: the stored cookies of the tag into the cookie store for the home page.
  std::function<void(const std::string& tag, const std::string& home)> LoadCookies;
  // SalvaCookie with no lines: the stored cookies of the tag are dropped (false: not stored).
  std::function<bool(const std::string& tag)> ClearStoredCookies;
  // ClearSingleHostCookie: the cookie store's cookies of the host.
  std::function<void(const std::string& host)> ClearHostCookies;
  // DeleteBrowserCookies: the embedded browser's cookies of the host.
  std::function<void(const std::string& host)> DeleteBrowserCookies;
  // ClearAllCookies: the whole cookie store.
  std::function<void()> ClearAllCookies;
  // CreaListaGruppiMenu: the group menus and group boxes from table_gruppi.
  std::function<void()> BuildGroupMenus;
  // EliminaArchiviati: the sold ads older than days are deleted.
  std::function<void(int days)> DeleteArchived;
  // LabelCounter: "Annunci pubblicati questo mese : <count>".
  std::function<void(int count)> ShowMonthlyCounter;
  // The Dal / Al range of the sold-ads and statistics windows that are created.
  std::function<void(const QDate& from, const QDate& to)> SetReportRange;
  // The tab of Page shown.
  std::function<void(int page)> ShowPage;
  // "1" to "4" for the ticked item of the change-mode menu, "" when none is ticked.
  std::function<std::string()> ChangeMode;
};
MainWindowServices& MainWindowService();

// The ad editor's look-up lists that other rooms fill.
enum class EditorList { AutoModello, AutoAllestimento, MotoModello, MotoAllestimento, IdealistaAgente };

// A car's technical data from a catalogue; an unset item leaves the editor's value.
struct CatalogueFields {
  std::optional<std::string> Kw, Cv, Doors, Seats, Body;
  std::string OptionalCodes;  // the optional-equipment codes, one per line
};

// The ad editor (TForm_NuovoArticolo): what look-ups fill and read in an open editor. The
// editor is named by its window; a closed editor (or another window) is simply skipped.
struct EditorServices {
  // Replaces the items of a look-up list without running its change handler; the list is
  // enabled with no item chosen.
  std::function<void(QWidget* editor, EditorList list, const std::vector<std::string>& items)> FillList;
  // A look-up list that could not be filled takes what the user types.
  std::function<void(QWidget* editor, EditorList list)> AllowTyping;
  // Chooses an entry of the Idealista agent list.
  std::function<void(QWidget* editor, const std::string& entry)> SelectAgent;
  // Puts a catalogue's data into the car fields and the optional-equipment list.
  std::function<void(QWidget* editor, const CatalogueFields& data)> FillCatalogueData;
  // Enables or disables "Recupera dati"; its wait panel shows while it is disabled.
  std::function<void(QWidget* editor, bool enabled)> EnableRecuperaDati;
  // The ad id the editor shows ("" for a new ad).
  std::function<std::string(QWidget* editor)> AdId;
  // A message on the editor's screen (a failed look-up).
  std::function<void(QWidget* editor, const std::string& text)> ShowLookupProblem;
};
EditorServices& EditorService();

// The options dialog's pages other rooms open: the company details and the account pages.
enum class OptionsPage {
  CompanyDetails,
  SubitoAccount,  // MultigestionaleMotori's account is there too
  TessivarnoAccount,
  MarketplaceAccount,
  AAAnnunciAccount,
  DataExportAccount,
  InstagramAccount,
  AutoScout24Account,
  IdealistaAccount,
  SitoWebAccount,
  EbayAccount,
};

// The options dialog (Form_Opzioni).
struct OptionsServices {
  // Shows the dialog on the page.
  std::function<void(OptionsPage page)> ShowPage;
  // Shows the account page with the seven MultigestionaleMotori category options in bold red.
  std::function<void()> ShowMultigestionaleCategoryWarning;
  // Saves the settings file (TForm1.Salvataggio).
  std::function<bool()> Salvataggio;
  // The Idealista agent page: the agent's fields emptied, the agent list replaced.
  std::function<void()> ClearIdealistaAgent;
  std::function<void(const std::vector<std::string>& agents)> SetIdealistaAgents;
  // The Idealista agent list's refresh button.
  std::function<void(bool enabled)> EnableIdealistaRefresh;
  // The eBay "Reset indirizzo" button.
  std::function<void(bool enabled)> EnableEbayAddressReset;
  // Marketplace's "show the run" option, as the user would tick it.
  std::function<void(bool on)> SetMarketplaceDebug;
  // The Tessivarno registration button and its "copy from Subito" button.
  std::function<void(bool enabled)> EnableTessivarnoRegistration;
  std::function<void(bool enabled)> EnableTessivarnoCopyFromSubito;
  // A registered Tessivarno shop: its account fields read-only, its two buttons hidden.
  std::function<void(bool registered)> SetTessivarnoRegistered;
};
OptionsServices& OptionsService();

// The portal importer window (TForm_Importer) as the importers see it. Every call may come
// from the importer's worker thread; the window marshals onto the user-interface thread and
// the calls stay safe after the window has closed (they then do nothing).
class ImporterWindow {
 public:
  virtual ~ImporterWindow() = default;
  virtual std::string PortalTag() const = 0;
  // The status label Avanzamento.
  virtual void SetStatus(const std::string& text) = 0;
  // A row of ListaImporter ("Annuncio", "Stato"); its index.
  virtual int AddRow(const std::string& caption, const std::string& state) = 0;
  virtual void SetRowState(int row, const std::string& state) = 0;
  // Both columns of a row.
  virtual void SetRow(int row, const std::string& caption, const std::string& state) {
    SetRowState(row, caption.empty() ? state : caption + " - " + state);
  }
  // A finished item's row leaves the list (the other rows keep their index).
  virtual void RemoveRow(int /*row*/) {}
  // Set by the stop button.
  virtual bool StopRequested() const = 0;
  // The one remote ad to synchronise ("" for a full run), its local ad id, and the deleted
  // ad's id to take back.
  virtual std::string SyncOnlyRemoteId() const = 0;
  virtual std::string SyncOnlyAdId() const = 0;
  virtual std::string DeletedRemoteId() const = 0;
  virtual void SetImportedAny(bool imported) = 0;
  // The run could not begin and waits for the seller (a login is needed): the status shown,
  // every button off, no countdown; the window stays open.
  virtual void RunHalted(const std::string& status_text) { RunEnded(status_text); }
  // The run ended: buttons back, the close countdown when asked, the list reloaded when
  // something was imported.
  virtual void RunEnded(const std::string& status_text) = 0;
  // The run could not begin its work and imported nothing: the status shown, Start enabled
  // again, Stop disabled, no countdown.
  virtual void RunFailed(const std::string& status_text) { RunEnded(status_text); }
  // Lets a waiting single-ad import go on.
  virtual void ReleaseWaiting() = 0;
};

// The full-import result window (TForm_FullImportResult), "Annunci non trovati nel feed/CSV".
class FullImportResultWindow {
 public:
  virtual ~FullImportResultWindow() = default;
  // The delete run ended: PanelAttendere hidden, BtElimina enabled again.
  virtual void DeleteRunEnded() = 0;
  // One ad's deletion came to an end: its row (found by the ad id when the list was sorted
  // meanwhile) shows " (eliminato)" / DONE or " (Impossibile eliminare)" / ERROR.
  virtual void ShowDeleteResult(int row, const std::string& ad_id, bool deleted) {
    (void)row;
    (void)ad_id;
    (void)deleted;
  }
};
