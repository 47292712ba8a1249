#pragma once
// The group list window TForm_ScegliGruppiMarketplace: the groups read from Facebook by
// TSelezioneGruppi on the left, the user's own stored list (table_opzioni GRUPPIMARKETPLACE)
// on the right.
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "portals/facebook/marketplace_threads.h"

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// One group link of the joined-groups page (lower-cased source): its name and id.
struct JoinedGroup {
  std::string Name, Id;
};
// The groups of the page, read in one pass, at most kMaxJoinedGroups of them.
inline constexpr size_t kMaxJoinedGroups = 10000;
std::vector<JoinedGroup> ParseJoinedGroupEntries(const std::string& page_text, const std::string& site);
// A found-group line "<state>(<members>) | <name> - <id>".
std::string FoundGroupLine(char state, const std::string& members, const std::string& name, const std::string& id);
// The found-group lines of the page with members not asked for: state 1, "n/d".
std::vector<std::string> ParseJoinedGroups(const std::string& page_text, const std::string& site);

// The member check of one group from its fetched page (as fetched, not lower-cased): state
// '2' when a membership request is pending, posting is paused or the content is gone, else
// '0' with the member count text; a page with neither the count nor a block gives '1' and
// "n/d" (nothing was read).
struct GroupMembership {
  char State = '0';
  std::string Members;
};
GroupMembership ReadGroupMembership(const std::string& fetched_page);
// The marker lines the group page is fetched for (CR LF between them).
std::string GroupMembershipMarkers();
// The order of the left list: captions upper-cased, a strict weak ordering.
bool GroupCaptionLess(const std::string& a, const std::string& b);
// The id of a group text: after its last "-", less one character.
std::string GroupIdOf(const std::string& text);
// Opens the group's page ("/groups/<id>", the id cut at 1000 characters) in a visible
// browser window with its debug bar; nothing for an empty id.
void VisitFacebookGroup(std::string id);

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
  QCheckBox* MemberCount = nullptr;  // "Mostra il numero di membri del gruppo"
  QAction* Visitagruppo1 = nullptr;  // "Visita gruppo" of the right list's pop-up menu

  void CaricaListaGruppi();
  void LabelAggiornaListaClick();
  void BtAggiungiGruppoClick();
  void BtAggiungiTuttiIGruppiClick();
  void BtRimuoviGruppoClick();
  void BtRimuoviTuttiClick();
  // The selected right row's group in a browser window.
  void Visitagruppo1Click();
  void ListaMieiGruppiEdited(const std::string& row_id, const std::string& text);
  // Fills the left list with found-group lines, sorted.
  void FillFoundGroups(const std::vector<std::string>& lines);
  void ShowPlaceholder();
  // The placeholder's "Attendere... <parsed>/<seen>" while the reader works.
  void ShowReadCount(int parsed, int seen);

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
  bool MemberCheck = false;  // MemberCount when the reader started
  BrowserDriver D;

 protected:
  void Execute() override;

 private:
  void End();
};
