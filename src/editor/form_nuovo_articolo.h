#pragma once
// The ad editor: one window per open ad, with its pages, category panels, photos and save.
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

class QMenu;

#include <array>
#include <utility>
#include <string>
#include <vector>

#include "editor/ad_writer.h"

class DetailsLayout;
class QCalendarWidget;
class QFrame;
class QKeyEvent;
class QTimer;
class QTreeWidgetItem;
class TForm_NuovoArticolo;
namespace platform {
class Browser;
}

// One of the 30 photo slots: shows a 90 x 90 preview, starts a drag when pressed, takes drops.

class PhotoSlot : public QLabel {
  Q_OBJECT
 public:
  PhotoSlot(TForm_NuovoArticolo* editor, int number, QWidget* parent);
  int Number() const { return number_; }
  int Tag = 0;  // filled mark: 1 filled, 0 empty

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TForm_NuovoArticolo* editor_;
  int number_;
};

// A label used as a link.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The parking (5) and feature (8) boxes of a housing panel, in stored order.
struct HousingBoxes {
  std::array<QCheckBox*, 5> parking{};
  std::array<QCheckBox*, 8> features{};
};

class TForm_NuovoArticolo : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_NuovoArticolo(QWidget* owner = nullptr);
  ~TForm_NuovoArticolo() override;

  // --- state ---
  std::string TempPhotoId;
  bool Saved = false;
  std::string MapPosition, MapPageText;
  std::string OptionalCodes;
  int LastCategoryIndex = 0;

  // The id the photo commands work on: ID_ADS, or TempPhotoId while ID_ADS is "??".
  std::string PhotoId() const;
  bool IsNewAd() const;

  // --- window ---
  QWidget* PanelBottom = nullptr;
  QPushButton* BtSalvataggio = nullptr;
  QTabWidget* PageControl1 = nullptr;

  // page 0
  QLabel* Label7 = nullptr;
  QLineEdit* ID_ADS = nullptr;
  QLabel* IdTeoricoLabel = nullptr;
  QLineEdit* Oggetto = nullptr;
  QLabel* RimanentiOggetto = nullptr;
  QPushButton* BtAddTitle = nullptr;
  QPlainTextEdit* Descrizione = nullptr;
  LinkLabel* RimanentiTesto = nullptr;
  QPushButton* BtPasteOptionals = nullptr;
  QPushButton* BtSetAll = nullptr;
  QLineEdit* Rif = nullptr;
  QLabel* Label51 = nullptr;
  QComboBox* GruppoBox = nullptr;
  QComboBox* Gruppo2Box = nullptr;
  QLineEdit* Prezzo = nullptr;
  QRadioButton* privato = nullptr;
  QRadioButton* Azienda = nullptr;
  QCheckBox* IvaEsposta = nullptr;
  QCheckBox* HidePhone = nullptr;
  QCheckBox* BordoColorato = nullptr;
  QSpinBox* SpessoreBordo = nullptr;
  QPushButton* PanelColorBordo = nullptr;
  QColor BorderColour = Qt::red;
  LinkLabel* BtMostraAnteprima = nullptr;
  QWidget* Panel3 = nullptr;
  QCheckBox* AutoUp = nullptr;
  QSpinBox* AutoPageUp = nullptr;
  QCheckBox* Preferito = nullptr;
  QCheckBox* Locked = nullptr;
  QLabel* Label_Creazione = nullptr;
  // border preview
  QFrame* PanelAnteprimaBordo = nullptr;
  QWidget* Panel9 = nullptr;
  QPushButton* CloseImageNote = nullptr;
  QLabel* ImageAnteprimaBordo = nullptr;

  // page 1: photos
  std::array<PhotoSlot*, 30> Foto{};
  std::array<QPushButton*, 30> Elimina{};
  std::array<QPushButton*, 30> Modifica{};
  std::array<QCheckBox*, 30> Ruota{};
  QPushButton* RotateLeft = nullptr;
  QPushButton* RotateRight = nullptr;
  QPushButton* ImageSpecchio = nullptr;
  QPushButton* BtClearAllFoto = nullptr;
  QPushButton* BtRaccolta = nullptr;
  QPushButton* BtImportaDaCell = nullptr;
  QWidget* PanelAvviso = nullptr;
  QLabel* PanelAvvisoText = nullptr;
  QWidget* PhotoPage = nullptr;

  // page 2: map
  QRadioButton* MappaSi = nullptr;
  QRadioButton* MappaNo = nullptr;
  QPushButton* BtMostra = nullptr;
  QLabel* Label170 = nullptr;
  QLineEdit* Indirizzo = nullptr;
  QPushButton* BtCercaIndirizzo = nullptr;
  QLabel* LabelEsempio = nullptr;
  QLabel* ImageMaps = nullptr;
  QLabel* ImageWait = nullptr;
  LinkLabel* LabelAllMaps = nullptr;
  QWidget* PanelMappa = nullptr;
  QWidget* MapBrowserHost = nullptr;  // created by the first "Mostra la mappa"
  platform::Browser* Web = nullptr;
  QTimer* TimerRecreate = nullptr;
  QTimer* TimerGetPosition = nullptr;

  // page 3: location, category, panels
  QComboBox* Subito_Regione = nullptr;
  QComboBox* Subito_Citta = nullptr;     // provinces
  QComboBox* Subito_Provincia = nullptr; // towns
  QLineEdit* Subito_extra_telefono = nullptr;
  LinkLabel* Label_ImpostaLocalita = nullptr;
  QLabel* LabelAgente = nullptr;
  QComboBox* Idealista_Agente = nullptr;
  QComboBox* Categoria = nullptr;
  QLabel* PanelAggiornamento = nullptr;

  QWidget* PanelAuto = nullptr;
  QTabWidget* PanelAutoPages = nullptr;
  QWidget* PanelAutoInside = nullptr;
  QComboBox *Auto_Marca = nullptr, *Auto_Modello = nullptr, *Auto_Allestimento = nullptr, *Auto_anno = nullptr,
            *Auto_Mese = nullptr, *Auto_Carburante = nullptr, *Auto_Status = nullptr,
            *Auto_chilometraggio = nullptr, *Auto_Tipologia = nullptr, *Auto_Cambio = nullptr,
            *Auto_ClasseEmissioni = nullptr, *Auto_Posti = nullptr, *Auto_Porte = nullptr, *Auto_Colore = nullptr;
  QLineEdit *Auto_cv = nullptr, *Auto_Kw = nullptr;
  QPushButton *BtRecuperaDati = nullptr, *BtMostraOptionals = nullptr;
  LinkLabel* Label90 = nullptr;
  QCheckBox* Auto_Noleggio = nullptr;
  QLineEdit *Rent_Pricetext = nullptr, *Rent_durationText = nullptr, *Rent_kmText = nullptr,
            *Rent_AccontoText = nullptr;

  QWidget* PanelMoto = nullptr;
  QComboBox *Moto_Marca = nullptr, *Moto_Modello = nullptr, *Moto_Allestimento = nullptr, *Moto_Status = nullptr,
            *Moto_Anno = nullptr, *Moto_Mese = nullptr, *Moto_Chilometraggio = nullptr, *Moto_Tipologia = nullptr;
  QLineEdit* Moto_Cilindrata = nullptr;

  QWidget* PanelNautica = nullptr;
  QComboBox* Nautica_tipologia = nullptr;
  QSpinBox *nautica_lunghezza = nullptr, *Nautica_Anno = nullptr;

  QWidget* Panelcaravan = nullptr;
  QComboBox *Caravan_Tipologia = nullptr, *Caravan_Status = nullptr, *Caravan_km = nullptr,
            *Caravan_Mese = nullptr, *Caravan_Anno = nullptr;
  QWidget* PanelVeicoliCommerciali = nullptr;
  QComboBox *VeicoliCommerciali_Tipologia = nullptr, *VeicoliCommerciali_Status = nullptr,
            *VeicoliCommerciali_km = nullptr, *VeicoliCommerciali_Mese = nullptr, *VeicoliCommerciali_Anno = nullptr;

  QWidget* PanelRicambiAuto = nullptr;
  QComboBox *RicambiAuto_Condizioni = nullptr, *RicambiAuto_Tipologia = nullptr, *RicambiAuto_Ricambio = nullptr,
            *RicambiAuto_ModelloAuto = nullptr, *RicambiAuto_Anno = nullptr, *RicambiAuto_Cilindrata = nullptr,
            *RicambiAuto_Km = nullptr, *RicambiAuto_KW = nullptr, *RicambiAuto_Alimentazione = nullptr;
  QSpinBox* RicambiAuto_Quantita = nullptr;
  QLineEdit *RicambiAuto_CodiceMotore = nullptr, *RicambiAuto_CodiceProduttore = nullptr;
  LinkLabel* LabelImpostaRicambi = nullptr;

  QWidget* PanelRicambiMoto = nullptr;
  QComboBox* RicambiMoto_Condizioni = nullptr;
  LinkLabel* ImpostaPerTuttiRicambiMoto = nullptr;
  QWidget* Panelgenerico = nullptr;
  QComboBox* Generico_Condizioni = nullptr;
  LinkLabel* ImpostaCategoriaGenerico = nullptr;

  QWidget *PanelInformatica = nullptr, *PanelAudioVideo = nullptr, *PanelTelefonia = nullptr,
          *PanelSport = nullptr, *PanelBiciclette = nullptr, *PanelCollezionismo = nullptr,
          *PanelAbbigliamento = nullptr, *PanelBambini = nullptr;
  QComboBox *Informatica_Tipologia = nullptr, *Informatica_Condizioni = nullptr, *AudioVideo_Tipologia = nullptr,
            *AudioVideo_Condizioni = nullptr, *Telefonia_Tipologia = nullptr, *Telefonia_Condizioni = nullptr,
            *Sport_Tipologia = nullptr, *Sport_Condizioni = nullptr, *Biciclette_Tipologia = nullptr,
            *Biciclette_Condizioni = nullptr, *Collezionismo_Tipologia = nullptr,
            *Collezionismo_condizioni = nullptr, *Abbigliamento_Tipologia = nullptr, *Abbigliamento_Per = nullptr,
            *Abbigliamento_Condizioni = nullptr, *Bambini_Tipologia = nullptr, *Bambini_Fasciadieta = nullptr,
            *Bambini_Condizioni = nullptr;

  QWidget* PanelAnimali = nullptr;
  QComboBox* Animali_tipologia = nullptr;
  QLineEdit *Animali_Certificazione = nullptr, *Animali_datarilascio = nullptr, *Animali_RilasciataDa = nullptr;

  QWidget* PanelAppartamenti = nullptr;
  QRadioButton *Appartamenti_Vendesi = nullptr, *Appartamenti_Affittasi = nullptr;
  QLineEdit *Appartamenti_superficie = nullptr, *Appartamenti_mqutilizzabili = nullptr,
            *Appartamenti_Civico = nullptr;
  QComboBox *Appartamenti_Locali = nullptr, *Appartamenti_Condizioni = nullptr, *Appartamenti_Indirizzo = nullptr,
            *Appartamenti_Piano = nullptr, *Appartamenti_Bagni = nullptr, *Appartamenti_Riscaldamento = nullptr,
            *Appartamenti_ClasseEnergetica = nullptr;
  QCheckBox *Appartamenti_Disponibile = nullptr, *Appartamenti_ParcheggioIncluso = nullptr;
  QLabel* Label36 = nullptr;
  HousingBoxes AppartamentiBoxes;

  QWidget* PanelLocaliCommerciali = nullptr;
  QRadioButton *LocaliCommerciali_Vendesi = nullptr, *LocaliCommerciali_Affittasi = nullptr;
  QComboBox *LocaliCommerciali_Tipologia = nullptr, *LocaliCommerciali_Locali = nullptr,
            *LocaliCommerciali_condizioni = nullptr, *LocaliCommerciali_indirizzo = nullptr,
            *LocaliCommerciali_piano = nullptr, *LocaliCommerciali_TipoAttivita = nullptr,
            *LocaliCommerciali_Bagni = nullptr, *LocaliCommerciali_Riscaldamento = nullptr,
            *LocaliCommerciali_ClasseEnergetica = nullptr;
  QLineEdit *LocaliCommerciali_Superficie = nullptr, *LocaliCommerciali_Civico = nullptr;
  QCheckBox *LocaliCommerciali_disponibile = nullptr, *LocaliCommerciali_CessioneAttivita = nullptr;
  HousingBoxes LocaliCommercialiBoxes;

  QWidget* PanelTerreniGarage = nullptr;
  QRadioButton *TerreniGarage_Vendesi = nullptr, *TerreniGarage_Affittasi = nullptr;
  QLineEdit *TerreniGarage_Superficie = nullptr, *TerreniGarage_Civico = nullptr;
  QCheckBox *TerreniGarage_SoloTerreno = nullptr, *TerreniGarage_elettricitapresente = nullptr,
            *TerreniGarage_AccessoDallaStrada = nullptr;
  QComboBox *TerreniGarage_tipologiaterreno = nullptr, *TerreniGarage_indirizzo = nullptr,
            *TerreniGarage_Bagni = nullptr, *TerreniGarage_Locali = nullptr;
  QLabel* LabelTipoTerreno = nullptr;

  QWidget* PanelCasevacanza = nullptr;
  QCheckBox *CaseVacanza_AffittoBreve = nullptr, *CaseVacanza_Disponibile = nullptr;
  QLineEdit *CaseVacanza_CIN = nullptr, *CaseVacanza_Superficie = nullptr, *CaseVacanza_Civico = nullptr;
  QComboBox *CaseVacanza_Locali = nullptr, *CaseVacanza_Indirizzo = nullptr, *CaseVacanza_Piano = nullptr,
            *CaseVacanza_Bagni = nullptr, *CaseVacanza_Riscaldamento = nullptr,
            *CaseVacanza_ClasseEnergetica = nullptr;
  HousingBoxes CaseVacanzaBoxes;

  QWidget* PanelPostiLetto = nullptr;
  QComboBox *PostiLetto_Tipologia = nullptr, *PostiLetto_Condizioni = nullptr, *PostiLetto_Indirizzo = nullptr,
            *Postiletto_AffittasiA = nullptr, *Postiletto_Fumatori = nullptr, *PostiLetto_Piano = nullptr,
            *PostiLetto_Bagni = nullptr, *PostiLetto_Riscaldamenti = nullptr,
            *PostiLetto_ClasseEnergetica = nullptr;
  QCheckBox* PostiLetto_Disponibile = nullptr;
  QLineEdit* PostiLetto_Civico = nullptr;
  HousingBoxes PostiLettoBoxes;

  // page 4: warehouse
  QLineEdit *Reparto = nullptr, *Scaffale = nullptr, *Posto = nullptr, *CodiceABarre = nullptr;
  QSpinBox* Quantita = nullptr;
  // page 5
  QLineEdit* Tag = nullptr;
  LinkLabel* LabelTAGAll = nullptr;
  // page 6: shipping
  QCheckBox* Spedizione_Disponibile = nullptr;
  QRadioButton *Spedizione_TuttoSubito = nullptr, *Spedizione_Personale = nullptr;
  QRadioButton *Spedizione_TuttoSubitoPiccolo = nullptr, *Spedizione_TuttoSubitoMedio = nullptr,
               *Spedizione_TuttoSubitoGrande = nullptr, *Spedizione_TuttoSubitoMaxi = nullptr;
  QCheckBox *Shipping_PosteItaliane = nullptr, *Shipping_InPost = nullptr, *Shipping_BRT = nullptr,
            *Shipping_UPS = nullptr;
  QLineEdit* Spedizione_PersonaleCosto = nullptr;
  LinkLabel* LabelSpedizione = nullptr;
  // page 7
  QPushButton *BtScollegaAutoscout24 = nullptr, *BtRiattivaAnnuncioIdealista = nullptr;
  // page 8
  QPlainTextEdit* Note = nullptr;
  QLineEdit* DataVendita = nullptr;
  QPushButton *BtScegliData = nullptr, *BtClearData = nullptr;
  QCalendarWidget* Calendario = nullptr;

  // --- window and category switch ---
  void CategoriaChange();
  void NascondiTuttiPannelli();
  void PlacePanel(QWidget* panel);
  // Shows the agent box when the Idealista feed key is set; with select, the ad's agent.
  void IdealistaShowAgentChooser(bool select);
  QWidget* VisiblePanel() const;

  // --- resets ---
  void AzzeraValoriAuto();
  void AzzeraValoriMoto();
  void AzzeraValoriNautica();
  void AzzeraValoriCaravan();
  void AzzeraValoriVeicoliCommerciali();
  void AzzeraValoriAppartamenti();
  void AzzeraValoriLocaliCommerciali();
  void AzzeraValoriTerreniGarage();
  void AzzeraValoriCaseVacanza();
  void AzzeraValoriInformatica();
  void AzzeraValoriAudioVideo();
  void AzzeraValoriTelefonia();
  void AzzeraValoriSport();
  void AzzeraValoriBiciclette();
  void AzzeraValoriCollezionismo();
  void AzzeraValoriAbbigliamento();
  void AzzeraValoriBambini();
  void AzzeraValoriAnimali();
  void AzzeraValoriPostiLetto();
  // --- look-ups ---
  void Auto_MarcaChange();
  void Auto_ModelloChange();
  void Moto_MarcaChange();
  void Moto_ModelloChange();
  // --- field aids used by load and save ---
  void Subito_RegioneChange();
  void Subito_CittaChange();
  void CheckShipping();
  void ShowMappa();
  void HideMappa();
  void TerreniGarage_SoloTerrenoClick();
  void Appartamenti_PianoChange();

  // --- field aids (editor_aids.cpp); key handlers return true when the key is dropped ---
  bool OggettoKeyPress(QKeyEvent* key);
  void OggettoChange();
  // True when every character may stand in a title; else false after the warning.
  static bool TitleTextAllowed(const QString& text);
  // The title's right-click menu: the standard one with a Paste that keeps the title's rule.
  QMenu* OggettoContextMenu();
  void DescrizioneChange();
  // Puts a text into Descrizione from the program (a load, the clean-up, the optionals): the
  // memo's limit is for what the user types or pastes, never for a stored text.
  void SetDescrizioneText(const QString& text);
  void RimanentiTestoClick();
  bool PrezzoKeyPress(QKeyEvent* key);
  bool Spedizione_PersonaleCostoKeyPress(QKeyEvent* key);
  bool Auto_cvKeyPress(QKeyEvent* key);
  void BtScegliDataClick();
  void CalendarioClick();
  void BtClearDataClick();
  void PanelBottomDblClick();
  void Label51DblClick();
  void BtAddTitleClick();
  void CloseImageNoteClick();
  void MostraAnteprimaBordo(const std::string& id);
  void SpessoreBordoChange();
  // The colour dialog; a confirmed colour becomes the border colour and the preview follows.
  void PanelColorBordoClick();

  // --- map (editor_map.cpp) ---
  void BtMostraClick();
  void BtCercaIndirizzoClick();
  void WebAddressChange(const std::string& url);
  void WebLoadEnd();
  void WebTextResult(const std::string& text);
  void TimerRecreateTimer();
  void TimerGetPositionTimer();

  // --- set for all, look-ups and portal commands (editor_set_for_all.cpp) ---
  void BtSetAllClick();
  void Label_ImpostaLocalitaClick();
  void LabelAllMapsClick();
  void LabelTAGAllClick();
  void LabelSpedizioneClick();
  void LabelImpostaRicambiClick();
  void ImpostaPerTuttiRicambiMotoClick();
  void ImpostaCategoriaGenericoClick();
  void Label90Click();
  void RicambiAuto_RicambioChange();
  void RicambiAuto_ModelloAutoChange();
  void BtRecuperaDatiClick();
  void BtPasteOptionalsClick();
  void BtScollegaAutoscout24Click();
  void BtRiattivaAnnuncioIdealistaClick();

  // --- load ---
  void CaricaAnnuncio(const std::string& id);
  void CaricaBordoColorato(const std::string& id);
  void CaricaMagazzino(const std::string& id);

  // --- photos ---
  void CaricaImmaginiVuote();
  void ApriImmagine(int slot);
  // Stores the files from slot on (one per slot, up to 30); returns how many were stored.
  int StoreFilesInSlots(const std::vector<std::string>& files, int slot);
  void EliminaImmagine(int slot);
  void ModificaImmagine(int slot);
  void RotateLeftClick();
  void RotateRightClick();
  void ImageSpecchioClick();
  void RuotaImmagine(const std::string& direction);
  void CreateMirroredBitmap();
  // Files dropped at a point of the window (window coordinates).
  void WMDropFiles(const std::vector<std::string>& files, const QPoint& point);
  void DropFilesOnSlot(const std::vector<std::string>& files, int slot);
  // Slot a dragged onto slot b.
  void DragDrop(int a, int b);
  // Swaps the photo rows of two slots in one transaction; false (and said) on failure.
  bool SetIndexValue(int a, int b);
  int SlotAtPoint(const QPoint& window_point) const;
  void BtClearAllFotoClick();

  // --- save ---
  void BtSalvataggioClick();
  bool VerificaDatiAnnuncio(int code);
  // What would be written, from the controls.
  AdSaveData CollectSaveData(const std::string& sold_date, const std::string& seller_kind);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildWindow();
  // The size the user gave the last editor closed, or the design size.
  void RestoreWindowSize();
  void SaveWindowSize() const;
  void BuildPageDescription(QWidget* page);
  void BuildPagePhotos(QWidget* page);
  void BuildPageMap(QWidget* page);
  void BuildPageDetails(QWidget* page);
  void BuildPageOthers();
  void BuildPanels(QWidget* page, QWidget* top);
  void BuildAids();
  void CreateMapBrowser();
  void LookupPart(QComboBox* box, const char* table);
  void LoadCategoryDetails(const std::string& id, int code);
  bool StorePhoto(const std::string& file, int slot, int preview_scale_mode, std::string& error);
  void ShowNotice(const std::string& text);
  void HideNotice();
  void SaveEnd(bool keep_saved);
  void StartLookup(bool car, const std::string& brand, const std::string& model);

  std::vector<QWidget*> panels_;
  DetailsLayout* details_layout_ = nullptr;
  bool looking_up_ = false;
  QPoint drag_offset_;
  // The last change of Descrizione's document, for its input limit.
  struct DescriptionEdit {
    bool pending = false;
    int position = 0, added = 0, removed = 0;
  } description_edit_;
  bool setting_description_ = false;
};

// The most characters the user may type into the title, the reference code and the barcode.
inline constexpr int kTitleMaxLength = 128, kRifMaxLength = 250, kBarcodeMaxLength = 14;

// The title characters the save keeps.
std::string FilterTitleChars(const std::string& text);
// The entries of the category list that cannot be saved: headings and separators.
bool IsCategoryHeading(const std::string& entry);
// An empty entry and the ad group names; selects the group (kept as an entry even when the
// group list no longer has it, so that a save writes it back unchanged).
void FillGroupCombo(QComboBox* combo, const std::string& group);
// Loader forms: a coded value selects its entry exactly; an empty value selects nothing; a
// value that is not in the list is added, so that loading and saving never change it.
void SelectStoredValue(QComboBox* combo, const std::string& value);
