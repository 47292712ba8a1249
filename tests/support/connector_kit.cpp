/*
 * Gives connector tests a small working program: real databases filled with ads, the window areas
 * the publishing engine draws in, and a list of ads. KitDatabase writes the ads, KitList shows
 * them as rows, and the engine reaches the areas and the list through globals that these objects
 * set when built and clear when destroyed. ResetEngine returns the engine's own globals to idle
 * between tests. The engine works through the Qt event loop, so a test has to pump events to see
 * results.
 */
#include "support/connector_kit.h"

#include <QCoreApplication>
#include <QImage>
#include <QVBoxLayout>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/lookups.h"
#include "core/ad_status.h"
#include "publishing/connector_table.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/engine_timing.h"
#include "publishing/main_window_areas.h"
#include "publishing/publish_queue.h"
#include "publishing/services.h"

namespace {

// Code repeats the number at the start of Category, and DetailOf finds a row by comparing the two,
// so they must agree.
struct CategoryDetail {
  const char* Code;
  const char* Category;
  const char* Title;
  const char* Price;
  const char* DetailTable;  // "" when the category has no detail row
};

const std::vector<CategoryDetail>& Details() {
  static const std::vector<CategoryDetail> details = {
      {"2", "2 - Auto", "Fiat Panda 1.2 Easy", "6500", "table_auto"},
      {"3", "3 - Moto e Scooter", "Honda SH 125", "2300", "table_moto"},
      {"5", "5 - Accessori Auto", "Cerchi in lega 16\"", "350", "table_ricambiauto"},
      {"7", "7 - Appartamenti", "Bilocale in centro", "120000", "table_appartamenti"},
      {"10", "10 - Informatica", "Notebook 15 pollici", "450", "table_generico"},
      {"16", "16 - Abbigliamento e Accessori", "Giacca di pelle", "80", "table_abbigliamento"},
  };
  return details;
}

// Takes the text before the first space, so "10 - Informatica" gives 10. The whole code is
// compared, which keeps 1 from matching 10 or 16. An unlisted category gives a null pointer, and
// the ad then has no detail row.
const CategoryDetail* DetailOf(const std::string& category) {
  const std::string code = category.substr(0, category.find(' '));
  for (const auto& d : Details())
    if (code == d.Code) return &d;
  return nullptr;
}

// The portals with a status table of their own.
const std::vector<std::string>& StatusPortals() {
  // AddAd writes one status row for each of these tags, so a new portal with its own table needs
  // its tag here for its ads to start as ready.
  static const std::vector<std::string> tags = {"marketplace", "instagram", "aaannunci",  "tessivarno", "autoscout24",
                                                "multigestionalemotori", "idealista", "sitoweb", "ebay"};
  return tags;
}

}  // namespace

// The stripe runs from the top left corner until the shorter side ends, so a picture of 320 by 240
// gets 240 white pixels.
std::string KitJpeg(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  // A diagonal stripe, so the picture is not one flat colour.
  for (int x = 0; x < width && x < height; ++x) image.setPixelColor(x, x, Qt::white);
  return EncodeJpegImage(image, 90);
}

KitDatabase::KitDatabase(bool seed)
    : folder_(std::make_unique<TempDataFolder>()), databases_(std::make_unique<TestDatabases>(*folder_)) {
  // The files live only for the test: no waiting for the disk on every commit.
  Database->Execute("PRAGMA main.synchronous = OFF");
  Database->Execute("PRAGMA dbfoto.synchronous = OFF");
  if (!seed) return;
  for (const auto& d : Details()) AddAd(d.Category, d.Title, d.Price);
}

// The databases are closed first, because their files lie in the folder that is removed next.
KitDatabase::~KitDatabase() {
  databases_.reset();
  folder_.reset();
}

// Taken from the same table that seeds the ads, so the two can't drift apart.
const std::vector<std::string>& KitDatabase::Categories() {
  static const std::vector<std::string> categories = [] {
    std::vector<std::string> out;
    for (const auto& d : Details()) out.push_back(d.Category);
    return out;
  }();
  return categories;
}

// If several ads share a category, the one added first is returned. A missing one throws, so a
// wrong code ends the test with a clear message.
const KitAd& KitDatabase::Ad(const std::string& category_code) const {
  for (const auto& ad : ads_)
    if (ad.Category.substr(0, ad.Category.find(' ')) == category_code) return ad;
  throw std::runtime_error("no kit ad of category " + category_code);
}

const KitAd& KitDatabase::AddAd(const std::string& category, const std::string& title, const std::string& price,
                                int photos) {
  KitAd ad;
  ad.Category = category;
  ad.Title = title;
  ad.Price = price;
  // All rows of an ad go into one transaction, which also saves a commit for each insert. The ad
  // joins ads_ only after it.
  RunInTransaction(*Database, [&] {
    Database->Execute(
        "INSERT INTO table_annunci (titolo, testo, type, prezzo, status, datainserimento, regione, citta, provincia, "
        "autoup, preferito, locked, datavendita, telefono, pagina, visite, mail, gruppo, adid, webid, datawebid, vat, "
        "idsubito, rif) VALUES (?, ?, ?, ?, ?, '2024-01-15 10:00:00', '4 - Lombardia', '015146 - Milano', 'MI', '0', "
        "'0', '0', '', '3331234567', '0', '0', '0', '', '', '', '', '-1', '', ?)",
        {title, "Descrizione di " + title + ".\r\nSeconda riga.", category, price, AdStatus::Ready,
         "RIF-" + std::to_string(ads_.size() + 1)});
    // Read straight after the insert, because the inserts below change the last row id. The
    // detail, photo and status rows all refer to the ad by this value.
    ad.Id = std::to_string(Database->LastInsertRowId());
    // The second test looks at the first character of the table name, so an empty name means no
    // detail row. The name is joined into the SQL because a parameter can stand only for a value.
    if (const CategoryDetail* d = DetailOf(category); d != nullptr && *d->DetailTable)
      Database->Execute(std::string("INSERT INTO ") + d->DetailTable + " (idannuncio) VALUES (?)", {ad.Id});
    // Photos count from 1, and the number goes into the colour so that they differ: the first is
    // (60, 120, 170), the second (120, 120, 140).
    for (int i = 1; i <= photos; ++i) {
      std::string jpeg = KitJpeg(320, 240, QColor(60 * i % 256, 120, 200 - 30 * i));
      const std::string base64 = Base64EncodeString(jpeg);
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice) VALUES (?, ?, ?)",
                        {ad.Id, base64, i});
      // The small picture has the same ad id and index as the full one in dbfoto, which is how the
      // two belong together.
      Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                        {ad.Id, MakeThumbnailBase64(jpeg), i});
      // The raw bytes are kept so that a test can compare them with what was sent. The move comes
      // last because it empties jpeg.
      ad.Photos.push_back(std::move(jpeg));
    }
    for (const auto& tag : StatusPortals())
      Database->Execute("INSERT INTO " + StatusRowTable(tag) + " (idannuncio, status) VALUES (?, ?)",
                        {ad.Id, AdStatus::Ready});
  });
  ads_.push_back(std::move(ad));
  return ads_.back();
}

std::string KitDatabase::Status(const std::string& tag, const std::string& ad_id) {
  return ReadPortalStatus(tag, ad_id);
}

void KitDatabase::SetStatus(const std::string& tag, const std::string& ad_id, const std::string& status) {
  // A status that wasn't written would let the test go on from the wrong state, so it ends here.
  if (!WritePortalStatus(tag, ad_id, status)) throw std::runtime_error("status not written for " + tag);
}

// Every parameter is bound as text, including ids and numbers.
std::string KitDatabase::Field(const std::string& sql, const std::vector<std::string>& params) {
  SqlParams bound;
  for (const auto& p : params) bound.push_back(p);
  return Database->Query(sql, bound).Scalar();
}

// Builds the upload list and the operations panel inside one window, under the object names set
// here. The engine is given the areas only once the whole tree stands.
EngineAreas::EngineAreas() {
  window_ = new QWidget;
  window_->setObjectName("Form1");
  auto* layout = new QVBoxLayout(window_);
  upload_box_ = new QWidget(window_);
  upload_box_->setObjectName("ListaUploadBox");
  new QVBoxLayout(upload_box_);
  operations_panel_ = new QWidget(window_);
  operations_panel_->setObjectName("PanelOperazioni");
  auto* operations_layout = new QVBoxLayout(operations_panel_);
  title_ = new QLabel(operations_panel_);
  title_->setObjectName("Operazioni_Titolo");
  operations_box_ = new QWidget(operations_panel_);
  operations_box_->setObjectName("MyListaOperazioni");
  new QVBoxLayout(operations_box_);
  operations_layout->addWidget(title_);
  operations_layout->addWidget(operations_box_);
  layout->addWidget(upload_box_);
  layout->addWidget(operations_panel_);
  SetUploadBox(upload_box_);
  SetOperationsArea(operations_box_, operations_panel_, title_);
  window_->show();
}

EngineAreas::~EngineAreas() {
  // The engine must let go of the areas before the window deletes them with all their children.
  // The last call then carries out deletions that are still waiting.
  SetUploadBox(nullptr);
  SetOperationsArea(nullptr, nullptr, nullptr);
  delete window_;
  PumpPending();
}

// The search goes through all levels below the box, so a panel inside another widget is found too.
std::vector<TForm_Upload*> EngineAreas::UploadPanels() const {
  auto found = upload_box_->findChildren<TForm_Upload*>();
  return {found.begin(), found.end()};
}

std::vector<TForm_Status*> EngineAreas::StatusPanels() const {
  auto found = operations_box_->findChildren<TForm_Status*>();
  return {found.begin(), found.end()};
}

KitList::KitList() {
  lista_ = new QTreeWidget;
  lista_->setObjectName("Lista");
  lista_->setColumnCount(12);
  lista_->setHeaderLabels({"Titolo", "Tipo", "Prezzo", "Data Creazione", "Status", "Pagina", "Visite", "Email",
                           "Gruppo/Rif", "Id", "", ""});
  MainWindowServices& main = MainWindowService();
  // Both calls capture this object, so they work only while it lives, and the destructor clears
  // them before it deletes the list.
  main.Lista = [this] { return lista_; };
  main.SetRowText = [this](int row, const std::string& ad_id, int column, const std::string& text) {
    QTreeWidgetItem* item = row >= 0 && row < lista_->topLevelItemCount() ? lista_->topLevelItem(row) : nullptr;
    // The row number may be out of date if the list has changed since it was taken, so the ad id
    // in the row must match as well. Otherwise nothing is written and the caller gets false.
    if (item == nullptr || item->text(kListAdIdColumn).toStdString() != ad_id) return false;
    item->setText(column, QString::fromStdString(text));
    return true;
  };
}

KitList::~KitList() {
  MainWindowServices& main = MainWindowService();
  main.Lista = nullptr;
  main.SetRowText = nullptr;
  delete lista_;
}

QTreeWidgetItem* KitList::AddRow(const KitAd& ad, bool checked, const std::string& status) {
  // Creating the item with the list as parent appends it and makes the list its owner, so callers
  // must not delete the returned row.
  auto* row = new QTreeWidgetItem(lista_);
  row->setText(0, QString::fromStdString(ad.Title));
  row->setText(1, QString::fromStdString(ad.Category));
  row->setText(2, QString::fromStdString(ad.Price));
  row->setText(kListStatusColumn, QString::fromStdString(status));
  row->setText(kListAdIdColumn, QString::fromStdString(ad.Id));
  row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  return row;
}

std::vector<TMyItem> KitList::CheckedItems() const {
  std::vector<TMyItem> items;
  for (int i = 0; i < lista_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lista_->topLevelItem(i);
    if (row->checkState(0) != Qt::Checked) continue;
    TMyItem item;
    // This is the position at the time of the call. Rows added or removed later can make it wrong,
    // and for that SetRowText compares the ad id too.
    item.Row = i;
    item.AdId = row->text(kListAdIdColumn).toStdString();
    items.push_back(item);
  }
  return items;
}

std::string KitList::Status(const std::string& ad_id) const {
  for (int i = 0; i < lista_->topLevelItemCount(); ++i)
    if (lista_->topLevelItem(i)->text(kListAdIdColumn).toStdString() == ad_id)
      return lista_->topLevelItem(i)->text(kListStatusColumn).toStdString();
  // An unknown ad gives the same empty text as a row whose status is empty.
  return {};
}

// Needed between tests because all of this is global and would carry over. The connectors are
// removed too, so a test has to register its own, and set its timings, after this call.
void ResetEngine() {
  PublishQueue.clear();
  RunningPublishers.clear();
  DeleteQueue.clear();
  JobPreparationDone = true;
  ListReloadedFlag = false;
  CurrentPortal = "subito";
  UnregisterPortalConnectors();
  ResetTiming();
}

// The condition is tested before the clock, so one that already holds gives true even with a
// time-out of 0. The short sleep leaves the processor to worker threads between rounds.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void PumpPending() {
  // Qt doesn't carry out deleteLater in a plain processEvents call made outside a running event
  // loop, so these deletions are sent explicitly, with null standing for all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}
