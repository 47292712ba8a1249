#pragma once
// The printed ad sheet (A4): seller name, title, main photo, category details, description,
// price and note; the window TForm_Stampa shows it with "Anteprima" and "Stampa".
//
// Use:
//   StampaAnnuncio(main_window, ad_id);          // popup "Stampa annuncio"
//   AdSheet sheet; FillAdSheet(*Database, id, ReadSheetOptions(), sheet);
//   QImage page = RenderAdSheet(sheet, 150);      // the page as a picture
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <string>
#include <string_view>

#include "core/photo_overlays.h"

class QPainter;
class QPrinter;
class SqliteDb;

// What the sheet prints; a default sheet holds the layout's own texts.
struct AdSheet {
  std::string Azienda = "Azienda";
  std::string Annuncio = "Annuncio";
  std::string Dettagli = "Dettagli";
  std::string Testo = "Testo";
  std::string Importo = "Importo";
  std::string Note = "Note";
  QImage Immagine;
};

// The options the sheet reads.
struct SheetOptions {
  std::string SellerName;   // Subito_Nome
  std::string PrintNote;    // NoteStampa
  bool NameOnPhoto = false; // Fotoname checked and NoLogoInPrint not
  PhotoOverlaySettings Overlay;
};
// From the options dialog (empty options without it).
SheetOptions ReadSheetOptions();

// "Importo : 1.500 €" for an integer price ("50,00" up to 100); "" for any other price.
std::string FormatSheetPrice(std::string_view prezzo);
// The category detail lines of the ad, joined by CR LF.
std::string GetDetailsFromId(SqliteDb& db, const std::string& ad_id);
// The first photo, 400 pixels wide, decoded at a reduced scale when it is large; with
// `overlay` the seller's name or logo is drawn on it. Null when it cannot be read.
QImage LoadSheetPhoto(const std::string& jpeg_base64, const PhotoOverlaySettings* overlay);
// Fills the sheet from the ad; false when there is no such ad (the sheet is then unchanged).
bool FillAdSheet(SqliteDb& db, const std::string& ad_id, const SheetOptions& options, AdSheet& sheet);

// Draws the sheet on an A4 page whose top-left corner is the device's origin.
void PaintAdSheet(QPainter& painter, const AdSheet& sheet);
// The page as an A4 picture at the given resolution.
QImage RenderAdSheet(const AdSheet& sheet, int dpi);
// Prints the sheet on a prepared printer; false when the printer could not start.
bool PrintAdSheet(const AdSheet& sheet, QPrinter& printer);

// The options dialog shown on its page "Stampa".
void OpenOptionsOnPrintPage();

class TForm_Stampa : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Stampa(QWidget* owner = nullptr);

  // Fills the sheet for the ad and shows the window.
  void Stampa(const std::string& ad_id);
  std::string GetDetailsFromId(const std::string& ad_id);
  void BtAnteprimaClick();
  void BtStampaClick();

  AdSheet Sheet;
  std::string AdId;

  QScrollArea* ScrollBox1 = nullptr;
  QLabel* Pagina = nullptr;
  QPushButton* BtAnteprima = nullptr;
  QPushButton* BtStampa = nullptr;

 protected:
  // The wheel over the sheet scrolls it twice the system's wheel lines.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPage();
};

// Popup "Stampa annuncio": a sheet window for the ad, owned by `owner` and freed when closed.
TForm_Stampa* StampaAnnuncio(QWidget* owner, const std::string& ad_id);
