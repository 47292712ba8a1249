// The category detail panels of the ad editor and their resets.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "core/image_helpers.h"
#include "editor/details_layout.h"
#include "editor/editor_widgets.h"
#include "editor/form_nuovo_articolo.h"

using namespace editor_ui;

namespace {

// Builds the detail panels of the ad categories and puts their fields back to a neutral state.
// BuildPanels makes each panel hidden with a form layout of its own, fills it with fields stored
// in members of the form, and finally hands the panels to a DetailsLayout that places them on the
// page. The AzzeraValori methods work on those same members, so BuildPanels has to run before any
// of them. They clear selected fields of one category and leave the others as they are, with None
// as the shared way to empty a combo box.
QWidget* NewPanel(QWidget* page, const char* name, QFormLayout*& form) {
  auto* panel = new QWidget(page);
  panel->setObjectName(name);
  form = new QFormLayout(panel);
  form->setContentsMargins(4, 4, 4, 4);
  panel->hide();
  return panel;
}

// Vendesi / Affittasi in a container of their own so that they pair only with each other.
void SaleRentPair(QFormLayout* form, const char* sale, const char* rent, QRadioButton*& sale_button,
                  QRadioButton*& rent_button) {
  // Radio buttons exclude each other among siblings of one parent. Placed straight on the panel,
  // this pair would share its group with any other radio button there.
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  sale_button = Radio(sale, "Vendesi", true);
  rent_button = Radio(rent, "Affittasi");
  row->addWidget(sale_button);
  row->addWidget(rent_button);
  row->addStretch();
  // The row has no label, so the box spans both columns of the form. Adding it also gives the box
  // its parent, which from then on owns it and deletes it.
  form->addRow(box);
}

// The parking and feature boxes; names are "<prefix>_<Name>" except for the given exceptions.
HousingBoxes HousingChecks(QFormLayout* form, const std::string& prefix,
                           const std::vector<std::pair<int, std::string>>& exceptions) {
  // The position in this list is the key of a box everywhere in this function: it picks the
  // caption, decides between parking and features, and is what the exceptions refer to. Names and
  // captions must stay in the same order, and inserting an entry shifts the indexes that the
  // callers pass.
  static const char* names[13] = {"BoxPrivato", "PostoAutoRiservato", "PostoAutoLibero", "PostoBici", "PostoMoto",
                                  "Balcone", "Giardino", "Ascensore", "Arredato", "AriaCondizionata",
                                  "ServizioPortineria", "UltimoPiano", "PiuLivelli"};
  static const char* captions[13] = {"Box privato", "Posto auto riservato", "Posto auto libero", "Posto bici",
                                     "Posto moto", "Balcone", "Giardino", "Ascensore", "Arredato",
                                     "Aria Condizionata", "Servizio portineria", "Ultimo piano",
                                     "Proprietà su più livelli"};
  HousingBoxes boxes;
  // Parking under its heading on the left, the features beside it.
  auto* holder = new QWidget;
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel("Parcheggio"), 0, 0);
  for (int i = 0; i < 13; ++i) {
    std::string name = prefix + "_" + names[i];
    // An exception replaces the whole name, prefix included. For the prefix "Appartamenti", index
    // 12 would give "Appartamenti_PiuLivelli", and the exception {12, "Appartamenti_piulivelli"}
    // takes its place. If an index were listed twice, the last entry would win.
    for (const auto& [index, other] : exceptions)
      if (index == i) name = other;
    auto* box = new QCheckBox(QString::fromUtf8(captions[i]));
    box->setObjectName(QString::fromStdString(name));
    // Indexes 0 to 4 are parking. They go to rows 1 to 5 of the left column because row 0 holds
    // the heading, so "PostoMoto" at index 4 lands in row 5.
    if (i < 5) {
      grid->addWidget(box, i + 1, 0);
      boxes.parking[i] = box;
    } else {
      // The features have no heading and start in row 0: index 5, "Balcone", goes to row 0 and
      // features[0], index 12 to row 7 and features[7].
      grid->addWidget(box, i - 5, 1);
      boxes.features[i - 5] = box;
    }
  }
  // Column 2 holds no widget. It takes up the spare width, which keeps the two columns of boxes
  // together on the left.
  grid->setColumnStretch(2, 1);
  form->addRow(holder);
  return boxes;
}

}  // namespace

void TForm_NuovoArticolo::BuildPanels(QWidget* page, QWidget* top) {
  // One variable serves all panels. NewPanel points it at the form of the panel just made, so the
  // rows of a panel must be added before the next NewPanel call, or they end up in another panel.
  QFormLayout* f = nullptr;

  // Car: two pages, vehicle data and rental.
  PanelAuto = NewPanel(page, "PanelAuto", f);
  PanelAutoPages = new QTabWidget;
  PanelAutoPages->setObjectName("PanelAutoPages");
  // The panel's own form holds nothing but the tab widget. The vehicle fields go into af and the
  // rental fields into rf, the layouts of the two tabs.
  f->addRow(PanelAutoPages);
  PanelAutoInside = new QWidget;
  PanelAutoInside->setObjectName("PanelAutoInside");
  auto* af = new QFormLayout(PanelAutoInside);
  PanelAutoPages->addTab(PanelAutoInside, "Dati veicolo");
  Auto_Marca = Combo(af, "Auto_Marca", "Marca :", CarBrandEntries());
  Auto_Modello = Combo(af, "Auto_Modello", "Modello :", {});
  Auto_Allestimento = Combo(af, "Auto_Allestimento", "Allestimento :", {});
  // Model and trim start without entries, so they are disabled until there is something to choose.
  // AzzeraValoriAuto brings both back to this state.
  Auto_Modello->setEnabled(false);
  Auto_Allestimento->setEnabled(false);
  Auto_anno = Combo(af, "Auto_anno", "Anno :", YearEntriesA(), true);
  Auto_Mese = Combo(af, "Auto_Mese", "Mese :", MonthEntries());
  Auto_Carburante = Combo(af, "Auto_Carburante", "Carburante :", CarFuelEntries());
  Auto_Status = Combo(af, "Auto_Status", "Tipo di veicolo :", VehicleStateEntries(), false, 0);
  Auto_chilometraggio = Combo(af, "Auto_chilometraggio", "Km :", MileageEntries(), true);
  Auto_Tipologia = Combo(af, "Auto_Tipologia", "Tipologia :", CarBodyEntries());
  Auto_Cambio = Combo(af, "Auto_Cambio", "Cambio :", CarGearboxEntries());
  Auto_ClasseEmissioni = Combo(af, "Auto_ClasseEmissioni", "Classe emissioni :", CarEmissionEntries());
  Auto_Posti = Combo(af, "Auto_Posti", "Posti :", CarSeatEntries());
  Auto_Porte = Combo(af, "Auto_Porte", "Porte :", CarDoorEntries());
  Auto_Colore = Combo(af, "Auto_Colore", "Colore :", CarColourEntries());
  Auto_cv = Edit(af, "Auto_cv", "Cavalli :");
  Auto_Kw = Edit(af, "Auto_Kw", "kW :");
  BtRecuperaDati = new QPushButton("Recupera dati");
  BtRecuperaDati->setObjectName("BtRecuperaDati");
  BtMostraOptionals = new QPushButton("Mostra optionals (0)");
  BtMostraOptionals->setObjectName("BtMostraOptionals");
  // The first button takes the label column of the row and the second the field column, so both
  // share one line.
  af->addRow(BtRecuperaDati, BtMostraOptionals);
  auto* rent_page = new QWidget;
  auto* rf = new QFormLayout(rent_page);
  PanelAutoPages->addTab(rent_page, "Noleggio");
  Auto_Noleggio = Check(rf, "Auto_Noleggio", "VEICOLO A NOLEGGIO");
  Rent_Pricetext = Edit(rf, "Rent_Pricetext", "Prezzo : ");
  Rent_durationText = Edit(rf, "Rent_durationText", "Durata : ");
  Rent_kmText = Edit(rf, "Rent_kmText", "Km inclusi : ");
  Rent_AccontoText = Edit(rf, "Rent_AccontoText", "Acconto : ");
  rf->addRow(new QLabel("Solo numeri interi, niente decimali (prezzo, km, acconto); Durata in MESI"));

  PanelMoto = NewPanel(page, "PanelMoto", f);
  Moto_Marca = Combo(f, "Moto_Marca", "Marca :", BikeBrandEntries());
  Moto_Modello = Combo(f, "Moto_Modello", "Modello :", {});
  Moto_Allestimento = Combo(f, "Moto_Allestimento", "Allestimento :", {});
  // Same start as for cars: model and trim have no entries yet and stay disabled. AzzeraValoriMoto
  // disables them again.
  Moto_Modello->setEnabled(false);
  Moto_Allestimento->setEnabled(false);
  Moto_Status = Combo(f, "Moto_Status", "Tipo di veicolo :", VehicleStateEntries(), false, 0);
  Moto_Anno = Combo(f, "Moto_Anno", "Anno :", YearEntriesB(), true);
  Moto_Mese = Combo(f, "Moto_Mese", "Mese :", MonthEntries());
  Moto_Chilometraggio = Combo(f, "Moto_Chilometraggio", "Km :", MileageEntries(), true);
  Moto_Cilindrata = Edit(f, "Moto_Cilindrata", "Cilindrata :");
  Moto_Tipologia = Combo(f, "Moto_Tipologia", "Tipologia :", BikeTypeEntries());

  PanelNautica = NewPanel(page, "PanelNautica", f);
  Nautica_tipologia = Combo(f, "Nautica_tipologia", "Tipologia :", BoatTypeEntries());
  // AzzeraValoriNautica writes 1 back into this field, the lowest length offered. Keep the two in
  // step if the range changes.
  nautica_lunghezza = Spin(f, "nautica_lunghezza", "Lunghezza (m) :", 1, 200, 1);
  Nautica_Anno = Spin(f, "Nautica_Anno", "Anno : ", 1500, 2050, 2025);

  Panelcaravan = NewPanel(page, "Panelcaravan", f);
  Caravan_Tipologia = Combo(f, "Caravan_Tipologia", "Tipologia :", CaravanTypeEntries());
  Caravan_Status = Combo(f, "Caravan_Status", "Tipo di veicolo :", VehicleStateEntries(), false, 0);
  Caravan_km = Combo(f, "Caravan_km", "Km :", MileageEntries(), true);
  Caravan_Mese = Combo(f, "Caravan_Mese", "Mese imm. :", MonthEntries());
  Caravan_Anno = Combo(f, "Caravan_Anno", "Anno imm. :", YearEntriesC(), true);

  PanelVeicoliCommerciali = NewPanel(page, "PanelVeicoliCommerciali", f);
  VeicoliCommerciali_Tipologia =
      Combo(f, "VeicoliCommerciali_Tipologia", "Tipologia :", CommercialVehicleTypeEntries());
  VeicoliCommerciali_Status =
      Combo(f, "VeicoliCommerciali_Status", "Tipo di veicolo :", VehicleStateEntries(), false, 0);
  VeicoliCommerciali_km = Combo(f, "VeicoliCommerciali_km", "Km :", CommercialMileageEntries(), true);
  VeicoliCommerciali_Mese = Combo(f, "VeicoliCommerciali_Mese", "Mese imm. :", MonthEntries());
  VeicoliCommerciali_Anno = Combo(f, "VeicoliCommerciali_Anno", "Anno imm. :", YearEntriesC(), true);

  PanelRicambiAuto = NewPanel(page, "PanelRicambiAuto", f);
  RicambiAuto_Condizioni = Combo(f, "RicambiAuto_Condizioni", "** Condizioni : ", GoodsConditionEntries(), false, 0);
  RicambiAuto_Tipologia = Combo(f, "RicambiAuto_Tipologia", "** Tipologia : ", CarPartTypeEntries(), false, 0);
  RicambiAuto_Quantita = Spin(f, "RicambiAuto_Quantita", "Quantità : ", -2147483647, 2147483647, 0);
  RicambiAuto_Ricambio = Combo(f, "RicambiAuto_Ricambio", "Ricambio : ", {}, true);
  RicambiAuto_ModelloAuto = Combo(f, "RicambiAuto_ModelloAuto", "Modello auto : ", {}, true);
  RicambiAuto_Anno = Combo(f, "RicambiAuto_Anno", "Anno auto : ", YearEntriesD(), true);
  RicambiAuto_Cilindrata = Combo(f, "RicambiAuto_Cilindrata", "Cilindrata auto : ", {}, true);
  RicambiAuto_Km = Combo(f, "RicambiAuto_Km", "Km auto : ", {}, true);
  RicambiAuto_KW = Combo(f, "RicambiAuto_KW", "Kilowatt (KW) auto : ", {}, true);
  RicambiAuto_Alimentazione = Combo(f, "RicambiAuto_Alimentazione", "Alimentazione auto : ", CarPartFuelEntries());
  RicambiAuto_CodiceMotore = Edit(f, "RicambiAuto_CodiceMotore", "Codice motore : ");
  RicambiAuto_CodiceProduttore = Edit(f, "RicambiAuto_CodiceProduttore", "Codice produttore : ");
  f->addRow(new QLabel("** Solo questi due campi sono necessari per pubblicare su Subito; gli altri servono agli altri portali."));

  PanelRicambiMoto = NewPanel(page, "PanelRicambiMoto", f);
  RicambiMoto_Condizioni = Combo(f, "RicambiMoto_Condizioni", "Condizioni : ", GoodsConditionEntries(), false, 0);

  Panelgenerico = NewPanel(page, "Panelgenerico", f);
  f->addRow(new QLabel("Questa categoria potrebbe non necessitare di campi addizionali."));
  Generico_Condizioni = Combo(f, "Generico_Condizioni", "Condizioni : ", GoodsConditionEntries(), false, 0);

  // One row of the table describes a panel made of just a type and a condition. The widgets are
  // held as addresses of the form's members, so that the loop below can store the new pointers in
  // them. The entry list is a reference and is not copied; should a function return its list by
  // value, the brace initialisation keeps that list alive as long as the table.
  struct Goods {
    QWidget** panel;
    const char* panel_name;
    QComboBox** type;
    const char* type_name;
    const EntryList& types;
    QComboBox** condition;
    const char* condition_name;
  };
  // The names are given as text beside the members because C++ cannot derive one from the other.
  // They have to match the member's spelling by hand, down to the small "c" of
  // "Collezionismo_condizioni". A further category with the same two fields needs a row here, and
  // its panel an entry in panels_.
  const Goods goods[] = {
      {&PanelInformatica, "PanelInformatica", &Informatica_Tipologia, "Informatica_Tipologia", ComputerTypeEntries(),
       &Informatica_Condizioni, "Informatica_Condizioni"},
      {&PanelAudioVideo, "PanelAudioVideo", &AudioVideo_Tipologia, "AudioVideo_Tipologia", AudioVideoTypeEntries(),
       &AudioVideo_Condizioni, "AudioVideo_Condizioni"},
      {&PanelTelefonia, "PanelTelefonia", &Telefonia_Tipologia, "Telefonia_Tipologia", PhoneTypeEntries(),
       &Telefonia_Condizioni, "Telefonia_Condizioni"},
      {&PanelSport, "PanelSport", &Sport_Tipologia, "Sport_Tipologia", SportTypeEntries(), &Sport_Condizioni,
       "Sport_Condizioni"},
      {&PanelBiciclette, "PanelBiciclette", &Biciclette_Tipologia, "Biciclette_Tipologia", BicycleTypeEntries(),
       &Biciclette_Condizioni, "Biciclette_Condizioni"},
      {&PanelCollezionismo, "PanelCollezionismo", &Collezionismo_Tipologia, "Collezionismo_Tipologia",
       CollectingTypeEntries(), &Collezionismo_condizioni, "Collezionismo_condizioni"},
  };
  // Each pass moves f to a new form before the two combos are added, so type and condition land in
  // the panel made in that same pass.
  for (const Goods& g : goods) {
    *g.panel = NewPanel(page, g.panel_name, f);
    *g.type = Combo(f, g.type_name, "Tipologia :", g.types);
    *g.condition = Combo(f, g.condition_name, "Condizioni : ", GoodsConditionEntries(), false, 0);
  }
  // Clothing and children's goods are built outside the table because each has a third field, for
  // whom or which age, that a Goods row cannot describe.
  PanelAbbigliamento = NewPanel(page, "PanelAbbigliamento", f);
  Abbigliamento_Tipologia = Combo(f, "Abbigliamento_Tipologia", "Tipologia :", ClothingTypeEntries());
  Abbigliamento_Per = Combo(f, "Abbigliamento_Per", "Per :", ClothingForEntries());
  Abbigliamento_Condizioni = Combo(f, "Abbigliamento_Condizioni", "Condizioni : ", GoodsConditionEntries(), false, 0);
  PanelBambini = NewPanel(page, "PanelBambini", f);
  Bambini_Tipologia = Combo(f, "Bambini_Tipologia", "Tipologia :", ChildrenTypeEntries());
  Bambini_Fasciadieta = Combo(f, "Bambini_Fasciadieta", "Fascia di età :", ChildrenAgeEntries());
  Bambini_Condizioni = Combo(f, "Bambini_Condizioni", "Condizioni : ", GoodsConditionEntries(), false, 0);

  PanelAnimali = NewPanel(page, "PanelAnimali", f);
  Animali_tipologia = Combo(f, "Animali_tipologia", "Tipologia :", AnimalTypeEntries());
  Animali_Certificazione = Edit(f, "Animali_Certificazione", "N° certificazione :");
  Animali_datarilascio = Edit(f, "Animali_datarilascio", "Data di rilascio : (Formato GG-MM-AAA)");
  Animali_RilasciataDa = Edit(f, "Animali_RilasciataDa", "Rilasciata da :");

  PanelAppartamenti = NewPanel(page, "PanelAppartamenti", f);
  SaleRentPair(f, "Appartamenti_Vendesi", "Appartamenti_Affittasi", Appartamenti_Vendesi, Appartamenti_Affittasi);
  Appartamenti_superficie = Edit(f, "Appartamenti_superficie", "Superficie (mq) : ", "50");
  Appartamenti_mqutilizzabili = Edit(f, "Appartamenti_mqutilizzabili", "Utilizzabili (mq) : ", "50");
  Appartamenti_Locali = Combo(f, "Appartamenti_Locali", "Locali :", RoomEntries());
  // The label can be looked up only once the field is in the form. The cast gives null when the
  // field has no label or the label is another kind of widget, hence the test before it is named.
  Label36 = qobject_cast<QLabel*>(f->labelForField(Appartamenti_Locali));
  if (Label36) Label36->setObjectName("Label36");
  Appartamenti_Condizioni = Combo(f, "Appartamenti_Condizioni", "Condizioni :", BuildingConditionEntries());
  Appartamenti_Disponibile = Check(f, "Appartamenti_Disponibile", "Disponibile subito");
  Appartamenti_ParcheggioIncluso = Check(f, "Appartamenti_ParcheggioIncluso", "Parcheggio incluso nel prezzo");
  Appartamenti_Indirizzo = Combo(f, "Appartamenti_Indirizzo", "Indirizzo :", {}, true);
  Appartamenti_Civico = Edit(f, "Appartamenti_Civico", "Civico :");
  Appartamenti_Piano = Combo(f, "Appartamenti_Piano", "Piano :", FlatFloorEntries());
  Appartamenti_Bagni = Combo(f, "Appartamenti_Bagni", "Bagni :", BathroomEntries());
  Appartamenti_Riscaldamento = Combo(f, "Appartamenti_Riscaldamento", "Riscaldamento :", HeatingEntries());
  Appartamenti_ClasseEnergetica =
      Combo(f, "Appartamenti_ClasseEnergetica", "Classe energetica :", EnergyClassEntries());
  // The spelling of the last box differs from the common pattern. Index 12 is the "PiuLivelli"
  // entry, which ends up in features[7].
  AppartamentiBoxes = HousingChecks(f, "Appartamenti", {{12, "Appartamenti_piulivelli"}});

  PanelLocaliCommerciali = NewPanel(page, "PanelLocaliCommerciali", f);
  SaleRentPair(f, "LocaliCommerciali_Vendesi", "LocaliCommerciali_Affittasi", LocaliCommerciali_Vendesi,
               LocaliCommerciali_Affittasi);
  LocaliCommerciali_Tipologia = Combo(f, "LocaliCommerciali_Tipologia", "Tipologia :", PremisesTypeEntries());
  LocaliCommerciali_Superficie = Edit(f, "LocaliCommerciali_Superficie", "Superficie (mq) : ", "50");
  LocaliCommerciali_Locali = Combo(f, "LocaliCommerciali_Locali", "Locali :", RoomEntries());
  LocaliCommerciali_condizioni = Combo(f, "LocaliCommerciali_condizioni", "Condizioni :", BuildingConditionEntries());
  LocaliCommerciali_disponibile = Check(f, "LocaliCommerciali_disponibile", "Disponibile subito");
  LocaliCommerciali_indirizzo = Combo(f, "LocaliCommerciali_indirizzo", "Indirizzo :", {}, true);
  LocaliCommerciali_Civico = Edit(f, "LocaliCommerciali_Civico", "Civico :");
  LocaliCommerciali_piano = Combo(f, "LocaliCommerciali_piano", "Piano :", FloorEntries());
  LocaliCommerciali_CessioneAttivita = Check(f, "LocaliCommerciali_CessioneAttivita", "Cessione attività");
  LocaliCommerciali_TipoAttivita =
      Combo(f, "LocaliCommerciali_TipoAttivita", "Tipo di attività :", BusinessKindEntries(), true);
  LocaliCommerciali_Bagni = Combo(f, "LocaliCommerciali_Bagni", "Bagni :", BathroomEntries());
  LocaliCommerciali_Riscaldamento = Combo(f, "LocaliCommerciali_Riscaldamento", "Riscaldamento :", HeatingEntries());
  LocaliCommerciali_ClasseEnergetica =
      Combo(f, "LocaliCommerciali_ClasseEnergetica", "Classe energetica :", EnergyClassEntries());
  // These four names differ from the pattern in upper and lower case alone, for example
  // "Boxprivato" for "BoxPrivato". Qt compares object names with case, so a lookup must use
  // exactly the spelling given here.
  LocaliCommercialiBoxes = HousingChecks(f, "LocaliCommerciali",
                                         {{0, "LocaliCommerciali_Boxprivato"},
                                          {1, "LocaliCommerciali_postoautoriservato"},
                                          {2, "LocaliCommerciali_postoautolibero"},
                                          {12, "LocaliCommerciali_Piulivelli"}});

  PanelTerreniGarage = NewPanel(page, "PanelTerreniGarage", f);
  SaleRentPair(f, "TerreniGarage_Vendesi", "TerreniGarage_Affittasi", TerreniGarage_Vendesi, TerreniGarage_Affittasi);
  TerreniGarage_Superficie = Edit(f, "TerreniGarage_Superficie", "Superficie (mq) : ", "50");
  TerreniGarage_SoloTerreno = Check(f, "TerreniGarage_SoloTerreno", "Solo terreno, nessuna costruzione");
  TerreniGarage_tipologiaterreno =
      Combo(f, "TerreniGarage_tipologiaterreno", "Tipo di terreno :", LandKindEntries());
  // The label is fetched after the combo has been added, as the form does not know the pair
  // earlier. It is kept in a member so that label and field can be shown and hidden together.
  LabelTipoTerreno = qobject_cast<QLabel*>(f->labelForField(TerreniGarage_tipologiaterreno));
  // The kind of land starts hidden. Hiding the combo does not hide its label, which would be left
  // alone in the row, so both are hidden.
  TerreniGarage_tipologiaterreno->hide();
  if (LabelTipoTerreno) LabelTipoTerreno->hide();
  TerreniGarage_indirizzo = Combo(f, "TerreniGarage_indirizzo", "Indirizzo :", {}, true);
  TerreniGarage_Civico = Edit(f, "TerreniGarage_Civico", "Civico :");
  TerreniGarage_Bagni = Combo(f, "TerreniGarage_Bagni", "Bagni :", LandBathroomEntries(), true);
  TerreniGarage_Locali =
      Combo(f, "TerreniGarage_Locali", "Locali : (scrivi 0 locali Se si tratta di un BOX)", LandRoomEntries(), true);
  TerreniGarage_elettricitapresente = Check(f, "TerreniGarage_elettricitapresente", "Elettricità presente");
  TerreniGarage_AccessoDallaStrada = Check(f, "TerreniGarage_AccessoDallaStrada", "Accesso dalla strada");

  PanelCasevacanza = NewPanel(page, "PanelCasevacanza", f);
  // A fixed line stands where the other housing panels have the sale and rent buttons. There is no
  // choice here, and so AzzeraValoriCaseVacanza has no button to set back.
  f->addRow(new QLabel("In affitto per vacanze"));
  CaseVacanza_AffittoBreve = Check(f, "CaseVacanza_AffittoBreve", "Affitto breve (Inferiore a 30 giorni)");
  CaseVacanza_CIN = Edit(f, "CaseVacanza_CIN", "CIN :");
  CaseVacanza_Superficie = Edit(f, "CaseVacanza_Superficie", "Superficie (mq) : ", "50");
  CaseVacanza_Locali = Combo(f, "CaseVacanza_Locali", "Locali :", RoomEntries());
  CaseVacanza_Disponibile = Check(f, "CaseVacanza_Disponibile", "Disponibile subito");
  CaseVacanza_Indirizzo = Combo(f, "CaseVacanza_Indirizzo", "Indirizzo :", {}, true);
  CaseVacanza_Civico = Edit(f, "CaseVacanza_Civico", "Civico :");
  CaseVacanza_Piano = Combo(f, "CaseVacanza_Piano", "Piano :", FloorEntries());
  CaseVacanza_Bagni = Combo(f, "CaseVacanza_Bagni", "Bagni :", BathroomEntries());
  CaseVacanza_Riscaldamento = Combo(f, "CaseVacanza_Riscaldamento", "Riscaldamento :", HeatingEntries());
  CaseVacanza_ClasseEnergetica = Combo(f, "CaseVacanza_ClasseEnergetica", "Classe energetica :", EnergyClassEntries());
  // Index 1 is a parking box, parking[1]. Indexes 9 and 10 are features and are found at
  // features[4] and features[5], since the features are counted from index 5.
  CaseVacanzaBoxes = HousingChecks(f, "CaseVacanza",
                                   {{1, "CaseVacanza_PostoautoRiservato"},
                                    {9, "CaseVacanza_Ariacondizionata"},
                                    {10, "CaseVacanza_Servizioportineria"}});

  PanelPostiLetto = NewPanel(page, "PanelPostiLetto", f);
  PostiLetto_Tipologia = Combo(f, "PostiLetto_Tipologia", "Tipologia :", RoomTypeEntries());
  PostiLetto_Condizioni = Combo(f, "PostiLetto_Condizioni", "Condizioni :", BuildingConditionEntries());
  PostiLetto_Disponibile = Check(f, "PostiLetto_Disponibile", "Disponibile subito");
  PostiLetto_Indirizzo = Combo(f, "PostiLetto_Indirizzo", "Indirizzo :", {}, true);
  PostiLetto_Civico = Edit(f, "PostiLetto_Civico", "Civico :");
  Postiletto_AffittasiA = Combo(f, "Postiletto_AffittasiA", "Affittasi a :", RentToEntries());
  Postiletto_Fumatori = Combo(f, "Postiletto_Fumatori", "Fumatori :", SmokerEntries());
  PostiLetto_Piano = Combo(f, "PostiLetto_Piano", "Piano :", FloorEntries());
  PostiLetto_Bagni = Combo(f, "PostiLetto_Bagni", "Bagni :", BathroomEntries());
  PostiLetto_Riscaldamenti = Combo(f, "PostiLetto_Riscaldamenti", "Riscaldamento :", HeatingEntries());
  PostiLetto_ClasseEnergetica = Combo(f, "PostiLetto_ClasseEnergetica", "Classe energetica :", EnergyClassEntries());
  // With no exceptions the names follow the pattern throughout, from "PostiLetto_BoxPrivato" to
  // "PostiLetto_PiuLivelli".
  PostiLettoBoxes = HousingChecks(f, "PostiLetto", {});

  // The list copies the pointers, so it must be filled after the last panel has been made. The
  // order here is not the order of creation. A new panel has to be added by hand: one that is left
  // out is never passed to the layout below and stays hidden where it was created.
  panels_ = {PanelAuto, PanelMoto, PanelNautica, Panelgenerico, Panelcaravan, PanelVeicoliCommerciali,
             PanelAppartamenti, PanelLocaliCommerciali, PanelTerreniGarage, PanelCasevacanza, PanelInformatica,
             PanelAudioVideo, PanelTelefonia, PanelAbbigliamento, PanelBambini, PanelSport, PanelBiciclette,
             PanelCollezionismo, PanelAnimali, PanelPostiLetto, PanelRicambiAuto, PanelRicambiMoto};
  // Panels sit at 136 pixels from the page's left and top edge, scaled to the screen.
  const int dpi = GetScreenDpi() > 0 ? GetScreenDpi() : 96;
  details_layout_ = new DetailsLayout(page, top, static_cast<int>(std::lround(136.0 * dpi / 96.0)));
  for (QWidget* panel : panels_) details_layout_->AddPanel(panel);
}

// --- resets ------------------------------------------------------------------------------

namespace {
// Index -1 means that no entry is selected, which differs from choosing the first one. An editable
// box can also hold typed text that matches no entry, such as a mileage entered by hand, so its
// text is emptied as well.
void None(QComboBox* box) {
  box->setCurrentIndex(-1);
  if (box->isEditable()) box->setEditText(QString());
}
}  // namespace

// Clears the choices that depend on the vehicle. Month, vehicle state, horsepower, kW and the
// rental page are not touched here, so they carry over unless the caller sets them.
void TForm_NuovoArticolo::AzzeraValoriAuto() {
  for (QComboBox* box : {Auto_Marca, Auto_Modello, Auto_anno, Auto_chilometraggio, Auto_Allestimento, Auto_Carburante,
                         Auto_Tipologia, Auto_Cambio, Auto_ClasseEmissioni, Auto_Posti, Auto_Porte, Auto_Colore})
    None(box);
  // Disabling comes after the clearing. Should a change of the brand switch these two on while it
  // is being cleared, they are still off at the end.
  Auto_Modello->setEnabled(false);
  Auto_Allestimento->setEnabled(false);
}

// Follows the car reset with the shorter set of motorcycle fields. The engine size is a text field
// and is cleared as such; month and vehicle state keep their values.
void TForm_NuovoArticolo::AzzeraValoriMoto() {
  for (QComboBox* box : {Moto_Marca, Moto_Modello, Moto_Anno, Moto_Chilometraggio, Moto_Allestimento, Moto_Tipologia})
    None(box);
  Moto_Modello->setEnabled(false);
  Moto_Allestimento->setEnabled(false);
  Moto_Cilindrata->clear();
}

// Length goes back to 1, the value it is built with. The year is left as it stands.
void TForm_NuovoArticolo::AzzeraValoriNautica() {
  None(Nautica_tipologia);
  nautica_lunghezza->setValue(1);
}
// The type is the one field cleared. State, mileage, month and year of the caravan stay, and the
// reset for commercial vehicles below works the same way.
void TForm_NuovoArticolo::AzzeraValoriCaravan() { None(Caravan_Tipologia); }
void TForm_NuovoArticolo::AzzeraValoriVeicoliCommerciali() { None(VeicoliCommerciali_Tipologia); }
void TForm_NuovoArticolo::AzzeraValoriAppartamenti() {
  // "50" is the same text that BuildPanels gives this field. Change both together, or a reset
  // panel will differ from a new one.
  Appartamenti_superficie->setText("50");
  None(Appartamenti_Locali);
  // Checking the sale button also unchecks the rent button, because the two share the container
  // made by SaleRentPair. Unchecking the rent button directly would not work, since Qt keeps the
  // checked button of an exclusive group checked.
  Appartamenti_Vendesi->setChecked(true);
}
// Like the reset for flats, with the type of premises cleared in addition. Address, floor, heating
// and the feature boxes are left alone.
void TForm_NuovoArticolo::AzzeraValoriLocaliCommerciali() {
  None(LocaliCommerciali_Tipologia);
  LocaliCommerciali_Superficie->setText("50");
  None(LocaliCommerciali_Locali);
  LocaliCommerciali_Vendesi->setChecked(true);
}
// Sets surface and sale back and clears no combo. The "land only" box and the kind of land keep
// their state, including whether the latter is shown.
void TForm_NuovoArticolo::AzzeraValoriTerreniGarage() {
  TerreniGarage_Superficie->setText("50");
  TerreniGarage_Vendesi->setChecked(true);
}
// Surface and rooms are the only fields reset; the CIN, the short rental box and the address stay.
void TForm_NuovoArticolo::AzzeraValoriCaseVacanza() {
  CaseVacanza_Superficie->setText("50");
  None(CaseVacanza_Locali);
}
// For the categories built from the Goods table the reset clears the type and leaves the condition
// at its last choice. An ad therefore has no type after a reset until one is selected again.
void TForm_NuovoArticolo::AzzeraValoriInformatica() { None(Informatica_Tipologia); }
void TForm_NuovoArticolo::AzzeraValoriAudioVideo() { None(AudioVideo_Tipologia); }
void TForm_NuovoArticolo::AzzeraValoriTelefonia() { None(Telefonia_Tipologia); }
void TForm_NuovoArticolo::AzzeraValoriSport() { None(Sport_Tipologia); }
void TForm_NuovoArticolo::AzzeraValoriBiciclette() { None(Biciclette_Tipologia); }
void TForm_NuovoArticolo::AzzeraValoriCollezionismo() { None(Collezionismo_Tipologia); }
// Both choices are cleared, the type and for whom it is. The condition stays, as with the goods
// above.
void TForm_NuovoArticolo::AzzeraValoriAbbigliamento() {
  None(Abbigliamento_Tipologia);
  None(Abbigliamento_Per);
}
// The age range is cleared along with the type, so that a range chosen for the previous ad is not
// carried into the next one.
void TForm_NuovoArticolo::AzzeraValoriBambini() {
  None(Bambini_Tipologia);
  None(Bambini_Fasciadieta);
}
// The three certificate fields belong to one particular animal and are emptied together with the
// type, which empties the whole panel.
void TForm_NuovoArticolo::AzzeraValoriAnimali() {
  None(Animali_tipologia);
  Animali_Certificazione->clear();
  Animali_datarilascio->clear();
  Animali_RilasciataDa->clear();
}
// Clears the type of room and the two choices about the tenant. Condition, address, floor,
// bathrooms, heating, energy class and the boxes in PostiLettoBoxes keep their values.
void TForm_NuovoArticolo::AzzeraValoriPostiLetto() {
  None(PostiLetto_Tipologia);
  None(Postiletto_AffittasiA);
  None(Postiletto_Fumatori);
}
