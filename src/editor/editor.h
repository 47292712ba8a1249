#pragma once
// What the rest of the program uses of the ad editor: the openers, the open editors and the
// notice the editor gives after a save.
#include <functional>
#include <string>
#include <vector>

class QTreeWidgetItem;
class QWidget;
class TForm_NuovoArticolo;

// The open ad editors, in opening order; an editor leaves the list when it closes.
extern std::vector<TForm_NuovoArticolo*> OpenEditors;
// The folder of the last single photo chosen in a photo dialog.
extern std::string LastImageFolder;

// The first open editor whose ID_ADS is the id; nullptr when none.
TForm_NuovoArticolo* FindOpenEditor(const std::string& ad_id);

// "Nuovo": a fresh editor for a new ad, prefilled from the settings, shown and listed.
TForm_NuovoArticolo* OpenNewAdEditor(QWidget* owner = nullptr);
// "Modifica": brings the ad's open editor to the front, or opens a new one and loads the ad.
// The main list's row of the ad is found again by its id when needed (a reload frees rows).
TForm_NuovoArticolo* OpenAdEditor(const std::string& ad_id, QWidget* owner = nullptr);

// Told after every successful save, before the editor closes (UI thread, lock released).
struct AdSavedNotice {
  TForm_NuovoArticolo* editor = nullptr;
  std::string ad_id;
  bool is_new = false;
  bool sold = false;                    // a sold date was given: the row leaves the list
  std::string title, category_text, price, rif;
  bool shipping = false, auto_up = false, favourite = false, border = false, locked = false;
  int auto_page_up = 0;
};
using AdSavedHandler = std::function<void(const AdSavedNotice&)>;
// The main window sets this to refresh its row or reload the list.
void SetAdSavedHandler(AdSavedHandler handler);
void NotifyAdSaved(const AdSavedNotice& notice);

// Fills the editor's services of the publishing engine (publishing/services.h).
void InstallEditor();
