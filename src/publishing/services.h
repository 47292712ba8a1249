#pragma once
// Meeting points between rooms that may not link each other: each window room fills its
// services at start-up, and connectors, importers and the engine call them. An unset call is
// skipped (tests and a program without that window). Calls run on the user-interface thread
// unless stated; worker threads reach them through platform::Synchronize / Queue.
#include <QDate>
#include <QPixmap>

#include <functional>
#include <memory>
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
  // SalvaCookie with no lines: the stored cookies of the tag are dropped.
  std::function<void(const std::string& tag)> ClearStoredCookies;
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

// The ad editor (TForm_NuovoArticolo): what look-ups fill and read in an open editor. The
// editor is named by its window; a closed editor is simply not found.
struct EditorServices {
  // Replaces the items of a look-up list (Auto_Modello, Auto_Allestimento, Moto_Modello,
  // Moto_Allestimento, the agent list ...) without running its change handler; the list is
  // enabled with no item chosen.
  std::function<void(QWidget* editor, const std::string& list, const std::vector<std::string>& items)> FillList;
  // The text of a field of the editor ("" when there is none).
  std::function<std::string(QWidget* editor, const std::string& field)> FieldText;
  // Sets a field: an edit's text, a combo's item (SelectComboItem), a check box's state ("0" off).
  std::function<void(QWidget* editor, const std::string& field, const std::string& value)> SetField;
  // Enables or disables a panel of the editor and shows or hides its wait panel.
  std::function<void(QWidget* editor, const std::string& panel, bool enabled)> EnablePanel;
  // The ad id the editor shows ("" for a new ad).
  std::function<std::string(QWidget* editor)> AdId;
  // A look-up list that could not be filled takes what the user types.
  std::function<void(QWidget* editor, const std::string& list)> AllowTyping;
  // A message on the editor's screen (a failed look-up).
  std::function<void(QWidget* editor, const std::string& text)> ShowLookupProblem;
};
EditorServices& EditorService();

// The options dialog (Form_Opzioni).
struct OptionsServices {
  // Shows the dialog on a page (PageControl1 index) and account page (PageAccount index; -1 keeps it).
  std::function<void(int page, int account_page)> ShowPage;
  // Shows the account page with the seven MultigestionaleMotori category options in bold red.
  std::function<void()> ShowMultigestionaleCategoryWarning;
  // Saves the settings file (TForm1.Salvataggio).
  std::function<bool()> Salvataggio;
  // Puts a value into a control of the dialog (edits, combo boxes, check boxes), as the user would.
  std::function<void(const std::string& control, const std::string& value)> SetControl;
  // Replaces the items of a combo box of the dialog (policy lists, agent list, page list).
  std::function<void(const std::string& control, const std::vector<std::string>& items)> FillCombo;
  // Enables or disables a control of the dialog.
  std::function<void(const std::string& control, bool enabled)> EnableControl;
  // The Tessivarno shop is registered: its account fields read-only, its two buttons hidden.
  std::function<void()> TessivarnoRegistered;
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
  // The run ended: buttons back, the close countdown when asked, the list reloaded when
  // something was imported.
  virtual void RunEnded(const std::string& status_text) = 0;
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
