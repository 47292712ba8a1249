#pragma once
// TForm_Abbina: the matching window that pairs a local ad with an ad already online. The
// portal's lister (registered by its connector) fills Lista; the pairing of the chosen row
// is the connector's too, except Idealista's, which is written here.
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class TForm_Abbina;

// What a connector offers the matching window.
struct AbbinaConnector {
  // Starts the lister of online ads (title: "" or the text that narrows the search).
  std::function<void(TForm_Abbina* window, const std::string& title)> Lister;
  // Pairs the window's ad with the chosen row; empty: the window's own pairing (Idealista).
  std::function<void(TForm_Abbina* window, int row)> Pair;
};
// Portal keys "subito", "autoscout24", "multigestionalemotori", "idealista".
void RegisterAbbinaConnector(const std::string& portal_key, AbbinaConnector connector);
void UnregisterAbbinaConnectors();

class TForm_Abbina : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Abbina(QWidget* parent = nullptr);

  // Set by the caller before Inizializza.
  std::string PortalKey;        // CurrentPortal
  std::string CategoryLetters;  // MultigestionaleMotori

  QTreeWidget* Lista = nullptr;  // caption: title; sub-items as the lister gives them
  QLabel* PanelAvviso = nullptr;
  QPushButton* BtAbbina = nullptr;
  QPushButton* BtChiudi = nullptr;
  QTimer* TimerAutoClose = nullptr;
  int SortColumn = 0;
  bool SortAscending = true;

  std::string AdId;
  int ListRow = -1;

  // Stores the ad and the row, starts the portal's lister and shows the window.
  void Inizializza(const std::string& ad_id, const std::string& title, int list_row);
  // The notice shown while the lister works.
  void ShowNotice(const std::string& text);
  void BtAbbinaClick();
  void ListaColumnClick(int column);
  // Sub-item k of a row (column k + 1); "" when missing.
  std::string SubItem(int row, int k) const;
  // Called after a successful pairing (the main window reloads its row); may be unset.
  std::function<void(const std::string& ad_id, int list_row)> OnPaired;
};

// The Idealista pairing: the ad's table_idealista_annunci row gets adid = sub-item 3,
// status "Attivo " + sub-item 0, datapubblicazione = sub-item 0 in the stored form and
// pagina "1". False (and said) when the database was busy, the ad has no row or the write failed.
bool AbbinaIdealista(const std::string& ad_id, const std::string& remote_id, const std::string& date_text);
