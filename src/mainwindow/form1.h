#pragma once
// The main window: menus, the portal selector, the ad list Lista with its filters and
// paging, the operations area, the publication queue box and the drag targets.
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "core/lookups.h"
#include "mainwindow/list_query.h"
#include "mainwindow/list_thumbnails.h"
#include "platform/http_client.h"
#include "publishing/services.h"

struct AdSavedNotice;
class TForm1;
namespace platform {
class Browser;
}

// The list view: drags start only from the title column (TForm1.ListaStartDrag).
class TListaView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TListaView(TForm1* form, QWidget* parent);

 protected:
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The title column takes the width the other columns leave free.
  void FitTitleColumn();
  TForm1* form_;
  bool fitting_ = false;
};

// One drop target of PanelDrag: a 64 x 64 image with its caption below.
class TDropImage : public QLabel {
  Q_OBJECT
 public:
  TDropImage(TForm1* form, const QString& name, QWidget* parent);
  void SetIcon(const QPixmap& icon) { setPixmap(icon); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TForm1* form_;
};

// The up/down control of the bump countdown (ModOra): each step asks for 900 seconds more or
// less; its text shows the moment of the next check.
class TUpDownMoment : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit TUpDownMoment(QWidget* parent = nullptr);
  void stepBy(int steps) override;
  void ShowMoment(const QDateTime& moment);

 signals:
  void Changing(bool up);

 protected:
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

// The drop targets.
enum class DropTarget { Delete, EliminaArchivia, AggiornaDettagli, Aggiorna, Archivia };


// The photo viewer of the ad editor room: opens a viewer for the ad with the prepared
// photos and returns it. Unset while that room offers none.
using PhotoViewerFactory = std::function<QWidget*(const std::string& ad_id, const std::string& title,
                                                  const std::vector<QImage>& photos)>;
extern PhotoViewerFactory FotoViewerFactory;
// Open photo viewers, one per ad (the ad id is the viewer's "ID_ADS" property).
extern std::vector<QPointer<QWidget>> OpenPhotoViewers;

// The what's-new window (the vendor's page of the changes of this version), created once
// (by the start-up or on first use).
QWidget* FormWhatsNew();

// SortColumn: the column the main list is sorted by, shared with other lists.
extern int SortColumn;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The main window's creation step: data folder, first-run copy, log, reference file,
  // databases and schema. False when the program must end.
  bool FormCreate();

  // --- the list -------------------------------------------------------------------------
  Q_INVOKABLE void CaricaLista(const QString& Search, bool OnlyAutoUp, bool OnlyFavourites, int PerPage,
                               const QString& OnlyId, const QString& Group, bool OnlyNotActive,
                               bool OnlyWithoutPhoto);
  // The settings of the list, read from the options dialog and the window.
  ListOptions ReadListOptions() const;
  // The picture of row `index` of ImageListaBig, composed on first use.
  QPixmap ListThumbnail(int index);
  // The source of a row's picture (tests, the delegate).
  const std::vector<ListThumbnailSource>& ImageListaBigSources() const { return ImageListaBig; }

  void BtFiltraClick();
  void BtSenzaFotoClick();
  void BtPaginaIndietroClick();
  void BtPaginaAvantiClick();
  void BtPaginaFinaleClick();
  void BtAggiornaClick();
  void StarClick();
  void StarGreenClick();

  // --- display, sorting, selection, keys --------------------------------------------------
  void ListaColumnClick(int column);
  void Selezionatutti1Click();
  void Deselezionatutti1Click();
  void Selezionadalbassofinoaquelloselezionato1Click();
  void Deselezionadaquestofinoallultimo1Click();
  void SelezionasologliannuncisceltiCTRLoSHIFT1Click();
  void SelezionaItem(int n, int start);
  void ListaContextPopup();
  void PageMouseDown(int x, int y);
  bool PageIconHit(int x, int y) const;
  int FirstTabIcon() const { return first_tab_icon_; }
  void SetFirstTabIcon(int icon);
  void Filtra_TitoloKeyPress();
  // "Info tasti rapidi": shows or hides the panel of the function keys.
  void ToggleKeysPanel();
  void Filtra_TitoloChange();
  void ListaClick(int row);
  void CercaTitolo(const std::string& text);
  // True when the key was one of the main window's.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void ListaKeyDown(int key);
  void ListaSelectItem();
  void PageChange(int index);
  void Image2Click();
  void StatusBar1Click(int x);
  bool StatusBar1HandAt(int x) const;
  bool InKeysPanel(int x) const;
  bool InUpdateNotice(int x) const;
  void Label4Click();
  void Label6Click();
  // Thumbnail zone of a click at list x: 30-70, or 24-32 with small icons.
  bool InThumbnailZone(int x) const;
  // Left button at (x, y) of the list's viewport: opens the photos of the row.
  void ListaMouseDown(int x, int y);
  void Visualizzafotodellannuncio1Click();
  // TForm1.MostraImmaginiAnnuncio: the open viewer of the ad or a new one; nullptr when the
  // ad has no photo or no viewer can be made.
  QWidget* MostraImmaginiAnnuncio(const std::string& ad_id, const std::string& title);
  // The ad's photos as the portal in use publishes them (the viewer's pictures).
  std::vector<QImage> PrepareViewerPhotos(const std::string& ad_id);
  bool AbilitatoPreferito(const std::string& ad_id);
  bool AnnuncioConBordo(const std::string& ad_id, std::string& thickness, QColor& colour);
  bool AbilitatoAdAutoUp(const std::string& ad_id, std::string& page);
  void GetIdAnnuncioDaDatabase(const std::string& ad_id, std::string& subito_id, std::string& category,
                               std::string& remote_id);

  // --- drag and drop ----------------------------------------------------------------------
  // Start of a drag at (x, y) of the list's viewport; true when it may go on.
  bool ListaStartDrag(int x, int y);
  void ListaDragOver();
  bool ImageDragOver(DropTarget target, bool from_lista);
  void PanelDragColorDragOver();
  void ImageDragDrop(DropTarget target, bool from_lista);
  void ListaEndDrag();
  void ImageEndDrag(DropTarget target);
  TDropImage* DropImage(DropTarget target) const;
  bool ListaDragAllowed = false;

  // --- portal selector and cookies ----------------------------------------------------------
  void Subitoit1Click(QAction* item);
  // The full save of the settings file; when it cannot be written, says so with what stays
  // unsaved (consequence). False then.
  static bool SaveSettings(const std::string& consequence);
  void RegolaPopupPortale();
  // The checked portal item's tag.
  std::string CheckedPortal() const;
  QAction* PortalItem(const std::string& tag) const;
  // The menu item the options dialog's box shows or hides.
  QAction* MenuItem(MainMenuItem item) const;
  void CaricaCookie(const QString& tag, const QString& url);
  bool SalvaCookie(const QString& lines, const QString& tag);
  bool SalvaCookie(SqliteDb& db, const std::string& lines, const std::string& tag);
  void ClearSingleHostCookie(const QString& text);
  void DeleteBrowserCookies(const QString& host);
  void ClearAllCookies();
  void RimettiInCimaVisibile(bool visible);
  void ShowListaOperazioni(bool show);

  // --- bump countdown, change mode and the items the options boxes drive -------------------
  // The up/down control's change: 900 seconds more (up) or less, never below 30; shows the new
  // moment and restarts TimerSalvaTimeUp.
  void ModOraChangingEx(bool up);
  // Writes timeup (now plus AutoUpCountdown) into the settings file.
  void SalvataggioAutoUp();
  void TimerSalvaTimeUpTimer();
  // "1" to "4" for the ticked change-mode item, "" when none is ticked.
  std::string ChangeMode() const;
  // "4 - Pubblicazione multiportale": the checked ads to the portals set to synchronise.
  void BtPubblicazioneMultiportaleClick();
  // "Vedi annuncio online   [F7]": the selected ad's public page on the portal in use.
  void Vedionline1Click();

  // --- start-up services of the settings load ------------------------------------------------
  // The printer indexes of the two saved printer names (-1: not installed).
  void CaricaStampanti();
  int PrinterIndexAnnuncio = -1;
  int PrinterIndexEtichette = -1;
  // The group menus, Filtra_Gruppo and the schedule window's group box from table_gruppi.
  void CreaListaGruppiMenu();
  // Widens the group filter to its longest group name.
  void FitGroupFilter();
  void EliminaListaGruppiMenu();
  // Assigns the group name to slot 1 or 2 of the checked ads.
  void Assegnagruppo(int slot, const std::string& name);
  // Deletes the sold ads older than days, once the pending paints are done.
  void EliminaArchiviati(int days);
  // Opens the what's-new window on the page.
  void MostraWhatsNew(const QString& url);
  void Novit1Click();
  // Marks (add) or unmarks the checked ads as favourites and redraws their pictures.
  void GestisciPreferiti(bool add);
  // The row's picture is recomposed with the favourite mark set or cleared.
  void SetRowFavourite(QTreeWidgetItem* row, bool favourite);
  // The reference-code window, created once by the start-up (SetMainList done).
  void CreateFormRefer();
  void ShowFormRefer();

  // --- start-up road ----------------------------------------------------------------------------
  // Fills the start-up's calls into this window (MainWindow of core/startup.h).
  void InstallMainWindowCalls();
  void AbilitaMainForm(bool value);
  void ShowUpdateNotice();
  void TimerNuovaVersioneTimer();
  void Image4Click();
  void FinishStartupMain();
  // TForm1.CaricaFirma: the six signature texts into the options dialog.
  void CaricaFirma();
  // Writes the window layout into the settings file; says so when it cannot.
  void SalvaDimensioniFinestra();
  void ShowNotice(const std::string& text);

  // The checked rows handed to the commands.
  std::vector<TMyItem> CheckedItems() const;
  // The selected row, or nullptr.
  QTreeWidgetItem* SelectedRow() const;
  void EliminaAnnuncio(bool force, bool archive);
  // After a command patched the rows in place: the counters and the list caption.
  void ListChangedInPlace();
  // The refresh handed to the article commands.
  std::function<void()> ChangedCallback() {
    return [this] { ListChangedInPlace(); };
  }

  // --- state ----------------------------------------------------------------------------------
  int ListaPage = 1;
  int ListaPageCount = 1;
  int ListaSortDirection = 1;
  int ListaFindIndex = -1;  // the last hit of the title search; -1 for none
  int ActiveCount = 0;
  int OtherCount = 0;
  long long ListTotal = 0;
  long long ListActiveTotal = 0;

  // --- controls ---------------------------------------------------------------------------------
  QWidget* Panel1 = nullptr;  // everything but the status bar: disabled during long work
  QWidget* Panel2 = nullptr;  // the command buttons and the search
  QLabel* PanelAvviso = nullptr;
  QWidget* PanelUpdateBottom = nullptr;
  QLabel* ImageUpdateBottom = nullptr;
  QLabel* Label29 = nullptr;
  QLabel* Label30 = nullptr;
  QLabel* Label31 = nullptr;
  QLabel* Image4 = nullptr;
  QTimer* TimerNuovaVersione = nullptr;
  QTimer* TimerAutoUp = nullptr;
  QLabel* PortableLabel = nullptr;
  QLabel* betalabel = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  std::vector<QLabel*> StatusPanels;  // 570, 140, 100 ("Info tasti rapidi"), 55 pixels
  QLabel* LabelTimer = nullptr;
  TUpDownMoment* ModOra = nullptr;
  QTimer* TimerSalvaTimeUp = nullptr;
  QLabel* LabelCounter = nullptr;

  QTabWidget* Page = nullptr;
  TListaView* Lista = nullptr;
  QScrollArea* ListaUploadScroll = nullptr;
  QWidget* ListaUploadBox = nullptr;
  QTreeWidget* ListaCoda = nullptr;  // waiting jobs of the queue tab
  QPushButton* BtAnnullaTutto = nullptr;

  QLineEdit* Filtra_Titolo = nullptr;
  QPushButton* BtFiltra = nullptr;
  QComboBox* Filtra_Gruppo = nullptr;
  QLabel* LabelFiltraGruppo = nullptr;  // "Gruppo : " beside Filtra_Gruppo
  QCheckBox* OrderByID = nullptr;
  QCheckBox* BtSenzaFoto = nullptr;
  QPushButton* Star = nullptr;
  QPushButton* StarGreen = nullptr;
  QPushButton* BtNuovoAnnuncio = nullptr;
  QPushButton* BtModificaAnnuncio = nullptr;
  QPushButton* BtElimina = nullptr;
  QPushButton* BtOpzioni = nullptr;
  QPushButton* BtAggiorna = nullptr;

  QWidget* PanelPageCount = nullptr;
  QLabel* AnnunciTotaliLabel = nullptr;
  QLabel* ContaPagine = nullptr;
  QPushButton* BtPaginaIniziale = nullptr;
  QPushButton* BtPaginaIndietro = nullptr;
  QPushButton* BtPaginaAvanti = nullptr;
  QPushButton* BtPaginaFinale = nullptr;

  QWidget* PanelOperazioni = nullptr;
  QLabel* Operazioni_Titolo = nullptr;
  QPushButton* Image2 = nullptr;
  QWidget* MyListaOperazioni = nullptr;

  QWidget* PanelTastiRapidi = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label6 = nullptr;

  QWidget* PanelDrag = nullptr;
  QWidget* PanelDragColor = nullptr;
  TDropImage* ImageDelete = nullptr;
  TDropImage* ImageEliminaArchivia = nullptr;
  TDropImage* ImageAggiornaDettagli = nullptr;
  TDropImage* ImageAggiorna = nullptr;
  TDropImage* ImageArchivia = nullptr;
  std::vector<QLabel*> DragLabels;  // captions, in the order of the targets above
  std::vector<QPixmap> ImageList2;  // drop target icons

  // Menus.
  QMenu* MenuPortale = nullptr;
  QActionGroup* PortalGroup = nullptr;
  QAction* Subitoit1 = nullptr;
  QAction* FacebookMarketplace1 = nullptr;
  QAction* Instagram1 = nullptr;
  QAction* AAAnnunciit1 = nullptr;
  QAction* Multipubblicatore1 = nullptr;
  QAction* Tessivarnoit1 = nullptr;
  QAction* Autoscout241 = nullptr;
  QAction* MultigestionaleMotori1 = nullptr;
  QAction* Idealista1 = nullptr;
  QAction* SitoWeb1 = nullptr;
  QAction* Ebay1 = nullptr;

  QMenu* MenuModalitaCambio = nullptr;
  QActionGroup* ChangeModeGroup = nullptr;
  QAction* Modalitdicambioleggera1 = nullptr;
  QAction* ModalitdicambioMedia1 = nullptr;
  QAction* Modalitdicambioforte1 = nullptr;
  QAction* Modalitdicambioestrema1 = nullptr;

  QMenu* PopupLista = nullptr;
  QAction* Selezionagliannunci1 = nullptr;
  QAction* PubblicazioneImmediata = nullptr;
  QAction* BtPubblicazioneMultiportale = nullptr;
  QMenu* MenuPubblicazioneRitardata = nullptr;
  QAction* Aggiornadettagliannuncio1 = nullptr;
  QAction* Aggiornadettagliefotodellannuncio1 = nullptr;
  QAction* AggiornasuMultigestionaleMotori1 = nullptr;
  QAction* AggiornasuMultigestionaleMotoriconfoto1 = nullptr;
  QAction* Verificaletariffedipubblicazione1 = nullptr;
  QAction* Verificatuttigliannunci1 = nullptr;
  QAction* Eliminaannuncio1 = nullptr;
  QAction* Rimettiincima = nullptr;
  QAction* Importatuttigliannunci1 = nullptr;
  QAction* Sincronizzasololannuncioselezionato1 = nullptr;
  QAction* SincronizzasololannuncioselezionatoTestoF51 = nullptr;
  QAction* Pubblicasullapaginafacebookdellazienda1 = nullptr;
  QAction* Pubblicasulprofilopersonale1 = nullptr;
  QAction* Vedionline1 = nullptr;
  QAction* Dovehopubblicatoquestoannuncio1 = nullptr;
  QAction* Abbinaannuncio1 = nullptr;
  QAction* Abbinaautomaticamenteinbasealtitoloeprez1 = nullptr;
  QAction* Sceglidallalistaannunci1 = nullptr;
  QAction* Cercatramiteiltitolo1 = nullptr;
  QAction* Segnacomevenduto1 = nullptr;
  QAction* ImpostaunprezzoperlaspedizioneSHIFTF61 = nullptr;
  QAction* Impostaunnuovoprezzoperlannuncioselezionato1 = nullptr;
  QAction* Visualizzafotodellannuncio1 = nullptr;
  QAction* Stampaannuncio1 = nullptr;
  QAction* StampaEtichette1 = nullptr;
  QAction* Duplicaannuncio1 = nullptr;
  QAction* Estrailefotodiquestoannuncio1 = nullptr;
  QAction* Impostaunprezzopertuttigliannunci1 = nullptr;
  QAction* AumentaDimiuisciiprezziselezionatiin1 = nullptr;
  QMenu* MenuExtra = nullptr;
  QAction* Generadettaglistats1 = nullptr;
  QAction* Selezionatutti1 = nullptr;
  QAction* Deselezionatutti1 = nullptr;
  QMenu* MenuSelezionaMultipli = nullptr;
  QAction* Selezionadalbassofinoaquelloselezionato1 = nullptr;
  QAction* SelezionasologliannuncisceltiCTRLoSHIFT1 = nullptr;
  QAction* Deselezionadaquestofinoallultimo1 = nullptr;
  QAction* CheckCredenziali1 = nullptr;
  QAction* Cercaannuncisuautoscout241 = nullptr;  // the listings found only online (TForm_Doppi)

  QAction* Stampagliarticolivisibiliinlista1 = nullptr;
  QAction* Estrailalistainformatocsv1 = nullptr;
  QAction* GeneraStatistiche1 = nullptr;
  QAction* BtRaccolta = nullptr;
  QAction* Programmazione1 = nullptr;
  QAction* Aggiornamentoforzato1 = nullptr;
  QAction* Novit1 = nullptr;
  QMenu* Gestionegruppi1 = nullptr;
  QMenu* Aggiungiadungruppo1 = nullptr;
  QMenu* Aggiungiadungruppo2 = nullptr;
  QAction* Gestiscigruppi1 = nullptr;
  QAction* Gestisciigruppidiannunci1 = nullptr;
  QAction* Inseriscitraipreferitigliannunciselezionati1 = nullptr;
  QAction* Rimuovidaipreferitigliannunciselezionati1 = nullptr;
  QAction* Articolivenduti1 = nullptr;
  QAction* Sostituiscitesto1 = nullptr;
  QAction* BtAlternaTitoli = nullptr;
  QAction* Selezionagliannuncidoppi1 = nullptr;
  QAction* Estraiinomidegliannunciselezionati1 = nullptr;
  QAction* Aprilaconsollediassistenza1 = nullptr;
  QAction* Vecchiosistemadiassistenza1 = nullptr;
  QAction* BtAnalisi = nullptr;
  QPushButton* BtAssistenza = nullptr;
  QPointer<QWidget> Form_Refer;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // TForm1.FormCloseQuery: the close questions.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildUpdateNotice();
  void SetupListColumns();
  bool close_confirmed_ = false;
  void BuildControls();
  void BuildMenus();
  void BuildPopup();
  void BuildDragPanel();
  void BuildExpertItems();
  QAction* AddCommand(QMenu* menu, const char* name, const QString& caption, std::function<void()> handler);
  // Runs a user command; an error it did not answer itself is said (details in the log).
  static void RunCommand(const std::function<void()>& command);
  void ReloadWithFilter();
  // Fills MainWindowService() (publishing/services.h) and the editor's saved-ad handler.
  void InstallMainWindowServices();
  // The row that shows the ad; nullptr when none.
  QTreeWidgetItem* RowOfAd(const std::string& ad_id) const;
  // After an editor's save: the ad's row refreshed in place, dropped when sold, or the list
  // reloaded from its first page when the ad has no row.
  void AdSaved(const AdSavedNotice& notice);
  void RefreshRowThumbnail(QTreeWidgetItem* row, const AdSavedNotice& notice);
  void LoadList(ListRequest request);
  void RunItem(QAction* item);
  void SetPanelAvviso(const QString& text);
  void UpdateCaption();

  ListOptions options_;           // of the last load
  ListThumbnailFlags thumb_flags_;
  std::vector<ListThumbnailSource> ImageListaBig;
  std::vector<QPixmap> thumbnail_cache_;
  QPixmap small_icon_;
  int first_tab_icon_ = 0;
};

extern TForm1* Form1;
