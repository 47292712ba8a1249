#pragma once
// The connector kit: what a connector's tests need besides the fake portal server.
//
//   KitDatabase db;                       // temp data folder, databases with the schema, ads
//   const KitAd& car = db.Ad("2");        // the first ad of category code 2 ("2 - Auto")
//   car.Id; car.Photos;                   // two real JPEGs in dbfoto.table_foto (and thumbnails)
//   KitDatabase::Status("autoscout24", car.Id);   // its status row ("Pronto per la pubblicazione")
//
//   EngineAreas areas;                    // upload box and operations area of the main window,
//                                         // under offscreen Qt; panels created now land there
//   areas.UploadPanels();                 // the TForm_Upload panels in the box
//
//   KitList list;                         // the main list Lista, offered to the engine
//   list.AddRow(car);                     // a checked row of the ad ("Pronto per la pubblicazione")
//   EnqueueRequest r; r.Items = list.CheckedItems();
//   list.Status(car.Id);                  // what a connector wrote into the row
//
//   ResetEngine();                        // empty queue and lists, no connectors, default timing
//   PumpUntil([&] { return done; });      // handles Qt events until true (bounded wait)
//
// FakePortal (support/fake_portal.h) records and answers the portal's requests and serves the
// local pages the browser tests load.
#include <QColor>
#include <QLabel>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_portal.h"
#include "support/temp_data_folder.h"

class TForm_Status;
class TForm_Upload;
struct TMyItem;

struct KitAd {
  std::string Id;
  std::string Category;   // "2 - Auto"
  std::string Title;
  std::string Price;
  std::vector<std::string> Photos;  // JPEG bytes, in indice order
};

// A real JPEG of the given size and colour, made with the program's image helpers.
std::string KitJpeg(int width = 320, int height = 240, QColor colour = QColor(200, 40, 40));

class KitDatabase {
 public:
  // Seeds one ad per kit category with two photos and a status row on every portal.
  explicit KitDatabase(bool seed = true);
  ~KitDatabase();

  TempDataFolder& folder() { return *folder_; }
  const std::vector<KitAd>& Ads() const { return ads_; }
  // The first ad of the category code ("2", "7" ...); fails the test when there is none.
  const KitAd& Ad(const std::string& category_code) const;

  // A new ad with its detail row, photos and status rows; returns it.
  const KitAd& AddAd(const std::string& category, const std::string& title, const std::string& price,
                     int photos = 2);

  // The categories seeded: car, motorbike, spare part, flat, computer, clothes.
  static const std::vector<std::string>& Categories();
  // The ad's status on the portal (table_annunci.status for Subito).
  static std::string Status(const std::string& tag, const std::string& ad_id);
  static void SetStatus(const std::string& tag, const std::string& ad_id, const std::string& status);
  // One field of the first row of a query ("" when none).
  static std::string Field(const std::string& sql, const std::vector<std::string>& params = {});

 private:
  std::unique_ptr<TempDataFolder> folder_;
  std::unique_ptr<TestDatabases> databases_;
  std::vector<KitAd> ads_;
};

// The main window's areas that receive the engine's panels, set for the engine while alive.
class EngineAreas {
 public:
  EngineAreas();
  ~EngineAreas();
  QWidget* UploadBox() const { return upload_box_; }
  QWidget* OperationsBox() const { return operations_box_; }
  QWidget* OperationsPanel() const { return operations_panel_; }
  QLabel* OperationsTitle() const { return title_; }
  std::vector<TForm_Upload*> UploadPanels() const;
  std::vector<TForm_Status*> StatusPanels() const;

 private:
  QWidget* window_ = nullptr;
  QWidget* upload_box_ = nullptr;
  QWidget* operations_box_ = nullptr;
  QWidget* operations_panel_ = nullptr;
  QLabel* title_ = nullptr;
};

// The main list as the connectors see it: Lista's columns (caption, then sub-items; status in
// kListStatusColumn, ad id in kListAdIdColumn). While it lives it is the main window's list of
// MainWindowService() (Lista, SetRowText), so what a connector writes into a row lands here.
class KitList {
 public:
  KitList();
  ~KitList();
  QTreeWidget* Lista() const { return lista_; }
  QTreeWidgetItem* AddRow(const KitAd& ad, bool checked = true, const std::string& status = "Pronto per la pubblicazione");
  // The checked rows as a command hands them over (row, ad id).
  std::vector<TMyItem> CheckedItems() const;
  // The Status column of the ad's row ("" when the ad has no row).
  std::string Status(const std::string& ad_id) const;

 private:
  QTreeWidget* lista_ = nullptr;
};

// The publishing engine as at start: no job queued or running, no delete queue, no connector,
// default timing, JobPreparationDone set, ListReloadedFlag clear, CurrentPortal "subito".
void ResetEngine();

// Handles Qt events until done() holds or timeout_ms passed; false on time-out.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 20000);
// Handles the events already posted (deferred deletes included).
void PumpPending();
