#pragma once
// TForm_Prestashop, "Prestashop - Importer": reads a web shop's product pages by number and
// turns every product found into a new ad with its cover photo. Pages and photos are fetched
// on worker threads; each product is written in one short hold of the database.
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace platform {
class WorkerThread;
}

struct ShopMarkers {
  std::string link;  // "{X}" stands for the product number
  std::string title_start, title_end, price_start, price_end, description_start, description_end;
};

struct ShopProduct {
  std::string title, price, description, cover_link, page_link;
  std::optional<std::string> cover;  // the picture's bytes when fetched
};

// The pause between two page readers' starts (100 ms, ended early by the stop flag).
extern std::function<void(const std::atomic<bool>& stop)> ShopScanPause;

// "1.250,50" gives "1250", "12,50" gives "12", "12.50" gives "12".
std::string ShopPrice(std::string_view price);
// The description with its markup turned into plain lines.
std::string ShopDescription(std::string_view html);
// The product of one page; nullopt when the page is empty, says the product is missing, or
// lacks the product's own markers (a title between the title markers, the price and the
// description markers): unreadable, when given, is then set for a page that is not empty.
std::optional<ShopProduct> ReadShopPage(std::string_view page, const ShopMarkers& markers, bool* unreadable = nullptr);
// Reads one product number: page and cover photo. nullopt when there is no product;
// unreadable tells a failed request or a page that is no product page from a missing product.
std::optional<ShopProduct> ScanShopProduct(int number, const ShopMarkers& markers, bool* unreadable = nullptr);
// Writes the product as a new ad, or updates the ad of its page: a field the page left empty
// keeps its stored text. The id, or "" when it could not be stored.
std::string StoreShopProduct(const ShopProduct& product);

class TForm_Prestashop : public QWidget {
  Q_OBJECT

 public:
  explicit TForm_Prestashop(QWidget* parent = nullptr);
  ~TForm_Prestashop() override;

  QLineEdit* Sito = nullptr;
  QLineEdit *TitoloStart = nullptr, *TitoloEnd = nullptr;
  QLineEdit *PrezzoStart = nullptr, *PrezzoEnd = nullptr;
  QLineEdit *DescrizioneStart = nullptr, *DescrizioneEnd = nullptr;
  QSpinBox *ScanStart = nullptr, *ScanNumber = nullptr, *ScanSimultanei = nullptr;
  QPushButton *BtStart = nullptr, *BtStop = nullptr, *BtSalva = nullptr;
  QLabel* Status = nullptr;

  void BtStartClick();
  void BtStopClick();
  void BtSalvaClick();
  bool Running() const;
  void WaitForScan();
  // The starter's end, on the user-interface thread, with the pages that could not be read.
  void ScanEnded(int unreadable = 0);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<platform::WorkerThread> starter_;
};

// The one window, created and registered on first use.
TForm_Prestashop* PrestashopWindow();
