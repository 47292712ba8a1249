#pragma once
// Facebook groups: the group chooser TForm_SelezionaGruppiMercatini, the group jobs and the
// group poster TPubblicaAnnuncioMercatini, and the archive of the postings.
#include <QWidget>

#include <string>
#include <vector>

#include "portals/facebook/marketplace_threads.h"

class QPushButton;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;

// One chosen group line "<name> - <id>": the name before the last "-" less its blank, the id
// after it less its blank (at most 1000 characters).
void SplitGroupLine(const std::string& line, std::string& name, std::string& id);

class TForm_SelezionaGruppiMercatini : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_SelezionaGruppiMercatini(QWidget* parent = nullptr);

  QTreeWidget* ListaGruppi = nullptr;
  QPushButton* SelectAll = nullptr;
  QPushButton* DeselectAll = nullptr;
  QPushButton* Label3 = nullptr;  // "In attesa di invio": icon 1
  QPushButton* Label4 = nullptr;  // "Inviato correttamente": icon 0
  QPushButton* Label5 = nullptr;  // "Errore d'invio": icon 2
  QPushButton* BtInvia = nullptr;
  QAction* Visitagruppo1 = nullptr;  // "Visita gruppo" of the list's pop-up menu

  // The selected row's group (its sub-item) in a browser window.
  void Visitagruppo1Click();
  // A row: caption the group name, sub-item the id, its state icon (0, 1, 2).
  void AddGroup(const std::string& name, const std::string& id, int state);
  int State(const QTreeWidgetItem* row) const;
  void SelezionaGruppi(int state);
  void AggiornaNumeroSelezionati();
  void BtInviaClick();

 protected:
  // The links underlined while the pointer is over them.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The main window's "Pubblica su gruppi e mercatini dove iscritto": the chooser for the one
// checked ad of the list (nullptr when it was not opened).
TForm_SelezionaGruppiMercatini* OpenGroupChooser(QTreeWidget* lista);
// Queues one group job per checked ad and chosen group line.
void MercatiniEnqueueAds(int delay_seconds, bool silent, const std::string& group_lines);
bool MercatiniCheckCredentials();
bool MercatiniCheckCategorySelected();
// The dispatcher's start routine of a "marketplace" job with a group.
void MercatiniStartPublishJob(PublishJob job);

// "Dove ho pubblicato questo annuncio?": the ad's archive rows, newest first, one line each
// ("<date> - <group> (<group id>)"); "" when there is none.
std::string GroupArchiveText(const std::string& ad_id);
// Shows the lines in a log window, or the message that the ad was posted nowhere.
void ShowGroupArchive(const std::string& ad_id);

// Sale forms of buy-and-sell groups: the item of the condition list for the ad's condition
// entry ("10 - ..." to "50 - ..."; 2 when empty or not a whole number).
int GroupConditionIndex(const std::string& condition_entry);
// The vehicle-type text of the vehicle form for a category code; "" for none.
std::string GroupVehicleType(const std::string& category_code);

class TPubblicaAnnuncioMercatini : public FacebookPublishThread {
 public:
  std::string Name() const override { return "TPubblicaAnnuncioMercatini"; }

  MarketplacePublishSettings S;
  std::string GroupName, GroupId;

 protected:
  void Run() override;
  std::string LogName() const override { return "Gruppi Facebook"; }
  // A group post owns no Marketplace status: only the list row shows it.
  void ListRowText(const std::string& text) override;
  void WriteStatus(int row, const std::string& status) override;
  void ShowLogin() override;
  // The failure row of the archive.
  void AfterFailure(const std::string& text) override;

 private:
  bool Discussion();
  // The sale forms of buy-and-sell groups; true when the posting went through.
  bool ItemSaleForm();
  bool VehicleSaleForm();
  bool SendSaleForm();
  // The "Aggiungi foto" button located and clicked; second_limit is the retry's wait.
  bool SalePhotoButton(int second_limit);
  // Types the city into Luogo and picks the suggestion; vehicle: the vehicle form's scripts.
  bool SalePlace(bool vehicle);
  void Archive(const std::string& group_text);
};
