#pragma once
// The group list window TForm_ScegliGruppiMarketplace: the groups read from Facebook by
// TSelezioneGruppi on the left, the user's own stored list (table_opzioni GRUPPIMARKETPLACE)
// on the right.
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "portals/facebook/marketplace_threads.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// The found-group lines "<state>(<members>) | <name> - <id>" of the joined-groups page
// (lower-cased source); members are not asked for: state 1, "n/d".
std::vector<std::string> ParseJoinedGroups(const std::string& page_text, const std::string& site);
// The order of the left list: captions upper-cased, a strict weak ordering.
bool GroupCaptionLess(const std::string& a, const std::string& b);
// The id of a group text: after its last "-", less one character.
std::string GroupIdOf(const std::string& text);

class TForm_ScegliGruppiMarketplace : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_ScegliGruppiMarketplace(QWidget* parent = nullptr);

  QTreeWidget* ListaGruppiFacebook = nullptr;
  QTreeWidget* ListaMieiGruppi = nullptr;
  QPushButton* LabelAggiornaLista = nullptr;
  QPushButton* BtAggiungiGruppo = nullptr;
  QPushButton* BtAggiungiTuttiIGruppi = nullptr;
  QPushButton* BtRimuoviGruppo = nullptr;
  QPushButton* BtRimuoviTutti = nullptr;
  QPushButton* BtModifica = nullptr;
  QPushButton* BtVisitaGruppo = nullptr;

  void CaricaListaGruppi();
  void LabelAggiornaListaClick();
  void BtAggiungiGruppoClick();
  void BtAggiungiTuttiIGruppiClick();
  void BtRimuoviGruppoClick();
  void BtRimuoviTuttiClick();
  void ListaMieiGruppiEdited(const std::string& row_id, const std::string& text);
  // Fills the left list with found-group lines, sorted.
  void FillFoundGroups(const std::vector<std::string>& lines);
  void ShowPlaceholder();

 private:
  bool loading_ = false;
};

// The options dialog's "Analizza e scegli i gruppi": the window, its stored list loaded, shown.
TForm_ScegliGruppiMarketplace* ShowGroupListWindow();

class TSelezioneGruppi : public platform::WorkerThread {
 public:
  FacebookRunCount RunCount;
  std::string Name() const override { return "TSelezioneGruppi"; }
  QPointer<TForm_ScegliGruppiMarketplace> Form;
  bool Visible = false;
  BrowserDriver D;

 protected:
  void Execute() override;

 private:
  void End();
};
