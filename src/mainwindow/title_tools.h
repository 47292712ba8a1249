#pragma once
// Tools on many ads' titles at once: reference codes (TForm_Refer), alternating titles,
// selecting duplicates and extracting titles.
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

inline constexpr int kMaxTitleLength = 50;

// " <prefix><id padded to digits>": "Golf" of ad 7 with "rf", 3 gets " rf007".
std::string ReferCode(const std::string& prefix, long long id, int digits);
// True when the title already ends with the ad's own code.
bool HasReferCode(const std::string& title, const std::string& prefix, long long id, int digits);
// Length in characters (code points) of a UTF-8 text.
int TextLength(const std::string& text);

// The outcome of checking every unsold ad.
struct ReferCheck {
  int Failing = 0;          // ads whose title with the code would pass the limit
  std::string FirstTitle;   // the title the first failing ad would get
  std::string FirstId;
  int FirstLength = 0;
};
// Checks the titles the codes would really give (each id's own digits); an ad that already
// has its code passes as it is.
ReferCheck CheckReferCodes(const std::string& prefix, int digits);
// The warning text of a failed check.
std::string ReferCheckMessage(const ReferCheck& check);
// Appends the code to every title, sold ads included, in one transaction (the caller holds
// DatabaseLock). Titles that already have their code are skipped. progress gets the row index.
// Returns how many titles changed; throws DbError (nothing changed) on failure.
int AddReferCodes(const std::string& prefix, int digits, const std::function<void(int)>& progress = {});

// Reloads the main list with the page size of the settings and this id filter ("" = none).
using ReloadWithId = std::function<void(const std::string& id_filter)>;

// "Aggiungi un Refer".
class TForm_Refer : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Refer(QWidget* parent = nullptr);
  // What the check uses of the main window: its list, its reload and the window owning editors.
  void SetMainList(QTreeWidget* lista, ReloadWithId reload, QWidget* main_window);

  QLineEdit* PrefissoRefer = nullptr;
  QSpinBox* NumeroPrefissoMinimo = nullptr;
  QPushButton* BtVerificaRefer = nullptr;
  QPushButton* BtAggiungiRefer = nullptr;
  QCheckBox* CheckApri = nullptr;
  QLabel* Status = nullptr;

  void BtVerificaReferClick();
  void BtAggiungiReferClick();

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  QTreeWidget* lista_ = nullptr;
  ReloadWithId reload_;
  QWidget* main_window_ = nullptr;
};

// The ad's random alternative title other than the current one (the current one when none),
// from the MultigestionaleMotori connector's PickOtherTitle; "" when it failed.
std::string OtherTitleOf(const std::string& ad_id, const std::string& current_title);
// TForm1.BtAlternaTitoliClick: the checked rows get one of their alternative titles.
void BtAlternaTitoliClick(QTreeWidget* lista);
// TForm1.Selezionagliannuncidoppi1Click: sorts by title ascending (SortColumn 0; the caller
// sets ListaSortDirection to 1) and checks the surplus copies.
void Selezionagliannuncidoppi1Click(QTreeWidget* lista, bool data_pubblicazione);
// The check marks only, on the list as it is ordered.
void CheckDuplicateRows(QTreeWidget* lista);
// The lines of the selected rows: caption, TAB TAB " --> " price (when there is one), CR LF.
std::string SelectedTitlesText(const QTreeWidget* lista);
// TForm1.Estraiinomidegliannunciselezionati1Click: the lines in a new log window (returned).
QWidget* Estraiinomidegliannunciselezionati1Click(QTreeWidget* lista);
