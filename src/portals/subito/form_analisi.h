#pragma once
// TForm_Analisi: the market-analysis window for one car (or, shown without Inizializza, the
// free analysis window). The market prices themselves are not available in this version.
#include <QWidget>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm_Analisi : public QWidget {
  Q_OBJECT
 public:
  // owner: the main window; the window frees itself when closed.
  explicit TForm_Analisi(QWidget* owner = nullptr);

  // Fills the labels and fields of one car, shows the window and starts loading the
  // models of the make (Auto_Modello) from Subito's template service.
  void Inizializza(const std::string& categoria, const std::string& marca, const std::string& modello,
                   const std::string& anno, const std::string& alimentazione, const std::string& pagina,
                   const std::string& regione, const std::string& citta, const std::string& provincia,
                   const std::string& titolo, const std::string& regione_ricerca,
                   const std::string& citta_ricerca, const std::string& provincia_ricerca,
                   const std::string& km, const std::string& cambio, const std::string& prezzo);

  // "Analizza": the market prices are not available for Subito in this version.
  void BtAnalizzaClick();

  QLabel* LabelTitolo = nullptr;        // " Annuncio : <title>"
  QLabel* LabelLocalita = nullptr;      // the ad's region, province and town
  QWidget* PanelRicerca = nullptr;      // the search fields; disabled while the models load
  QLineEdit* Marca = nullptr;           // the make's code
  QComboBox* Auto_Modello = nullptr;    // filled by the model look-up
  QLineEdit* Anno = nullptr;
  QLineEdit* Alimentazione = nullptr;   // fuel list entry
  QLineEdit* Km = nullptr;
  QLineEdit* Cambio = nullptr;          // gearbox list entry
  QLineEdit* Prezzo = nullptr;
  QLineEdit* Regione = nullptr;         // search location
  QLineEdit* Citta = nullptr;
  QLineEdit* Provincia = nullptr;
  QLabel* PanelAttendere = nullptr;     // "Attendere..." while the models load
  QPushButton* BtAnalizza = nullptr;

  // The arguments kept for the analysis.
  std::string Categoria;
  std::string Modello;
  std::string Pagina;

 private:
  void StartModelLookup(const std::string& brand_code);
};
