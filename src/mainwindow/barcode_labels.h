#pragma once
// Barcode labels on a roll: per ad with a warehouse barcode, a Code 128 symbol, the code with
// the price and the title; one label per page of roll width x 38.1 mm.
//
// Use:
//   StampaEtichetteCommand(Lista);                          // popup "Stampa etichette codici a barre"
//   std::optional<LabelContent> l = ReadLabel(*Database, id, true);
//   QImage picture = RenderLabel(*l, 60, 300);
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QPainter;
class QPrinter;
class QTreeWidget;
class SqliteDb;

inline constexpr double kLabelLength = 38.1;  // mm

struct LabelContent {
  std::string Code;   // codiceabarre as typed
  std::string Text;   // the code and the price suffix
  std::string Title;  // titolo
};

// The label of an ad; nullopt without warehouse row, barcode or ad row.
std::optional<LabelContent> ReadLabel(SqliteDb& db, const std::string& ad_id, bool price_on_code);
// The modules of the Code 128 symbol (true = bar), no quiet zone. Code set C is used for
// runs of digits; other characters switch code sets, so any ASCII code is kept as typed.
// Throws std::invalid_argument for a code the symbology cannot hold.
std::vector<bool> Code128Modules(const std::string& code);

// Draws one label on a page of roll_width x 38.1 mm whose top-left corner is the origin.
void PaintLabel(QPainter& painter, const LabelContent& label, int roll_width);
QImage RenderLabel(const LabelContent& label, int roll_width, int dpi);
// Prints the labels, one page each; a label that fails is left out. The number printed; 0 when
// the printer could not start or finish.
int PrintLabels(QPrinter& printer, int roll_width, const std::vector<LabelContent>& labels);

// LarghezzaRotolo of the options; 60 when it cannot be read.
int LabelRollWidth();

class TForm_StampaEtichette : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_StampaEtichette(QWidget* parent = nullptr);

  // Prints the labels of the ads (ids one per line) on the label printer of the options.
  // The number of labels printed.
  int StampaEtichetta(int roll_width, const std::string& ad_ids);
  void BitBtn1Click() {}

  QPushButton* BitBtn1 = nullptr;
};

// TForm1.StampaEtichette1Click: asks, then prints the labels of the checked rows.
void StampaEtichetteCommand(QTreeWidget* lista);
