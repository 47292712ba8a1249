/*
 * Reads a web shop's product pages by number and stores each product found as an ad, driven from
 * one Qt window. BtStartClick copies the fields into a StarterThread, which starts one reader
 * thread per number; a reader takes its page through ScanShopProduct and ReadShopPage, then hands
 * the product to StoreShopProduct. Window and workers share only a stop flag, held by shared
 * pointer. Workers touch the window solely through calls queued to the user-interface thread, and
 * ScanEnded is queued after the last reader has been joined.
 */
#include "exchange/form_prestashop.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/database.h"
#include "core/encoding.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "exchange/import_pipeline.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/ui_thread.h"
#include "platform/worker_thread.h"
#include "publishing/window_registry.h"

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr int kCoverAttempts = 5;

// Page and cover requests share these limits. The answer cap is 30 * 1024 * 1024 = 31,457,280
// bytes, and it counts for a cover photo as much as for a page.
void SetUpShopClient(platform::HttpClient& client) {
  client.SetAccept("text/html; */*");
  client.SetReadTimeout(std::chrono::milliseconds(45000));
  client.SetUserAgent(GetUserAgent());
  client.SetMaxAnswerBytes(30u * 1024 * 1024);
}

// Up to `limit` products read at a time; every reader is joined before the scan ends.
class StarterThread : public platform::WorkerThread {
 public:
  StarterThread(QPointer<TForm_Prestashop> window, int first, int last, int limit, ShopMarkers markers,
                std::shared_ptr<std::atomic<bool>> stop)
      : window_(window), first_(first), last_(last), limit_(limit), markers_(std::move(markers)), stop_(std::move(stop)) {}
  std::string Name() const override { return "TStarter"; }

 protected:
  // Runs the scan on the starter's own thread. The readers hold references to the locals declared
  // here, so Execute must not return before the last of them is joined.
  void Execute() override {
    std::mutex mutex;
    std::condition_variable slot_free;
    // Readers started and not yet done. Read and written only under mutex.
    int running = 0;
    std::deque<std::thread> readers;
    // Atomic because several readers may add to it at once without taking mutex.
    std::atomic<int> unreadable{0};
    QPointer<TForm_Prestashop> window = window_;
    int number = first_;
    do {
      {
        // Waits until fewer than limit_ readers run. Setting the stop flag does not signal
        // slot_free, so the wait wakes every 10 ms to look at the flag itself.
        std::unique_lock<std::mutex> lock(mutex);
        while (running >= limit_ && !stop_->load()) slot_free.wait_for(lock, std::chrono::milliseconds(10));
        if (stop_->load()) break;
        // The slot is taken here, before the thread exists, so the next turn of the loop already
        // counts this reader even if it has not begun to run.
        ++running;
      }
      // Widgets may be used only on the user-interface thread. The window can be gone by the time
      // this runs, hence the check of the QPointer inside the queued call.
      platform::Queue([window, number] {
        if (window) window->Status->setText("Status : Importazione articolo " + QString::number(number));
      });
      // number is captured by copy because the loop changes it while the reader works; the rest is
      // captured by reference.
      readers.emplace_back([&, number] {
        // An exception leaving a std::thread function would end the whole program. Caught here, it
        // costs only this product, and the slot below is still given back.
        try {
          bool bad = false;
          if (auto product = ScanShopProduct(number, markers_, &bad)) StoreShopProduct(*product);
          if (bad) ++unreadable;
        } catch (const std::exception&) {
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          --running;
        }
        slot_free.notify_all();
      });
      // Finished threads stay in the deque until joined, so the oldest are joined once more than
      // twice the limit are held. With a limit of 10, the 21st entry causes the first to be
      // joined, which waits if that reader is still busy.
      while (readers.size() > static_cast<size_t>(limit_) * 2) {
        readers.front().join();
        readers.pop_front();
      }
      // Leaves before the pause when nothing more will be started. From 5 to 7 the loop starts 5,
      // 6 and 7 and pauses twice.
      if (number >= last_ || stop_->load()) break;
      // At most one reader started per pause.
      ShopScanPause(*stop_);
    } while (++number <= last_);
    // After a stop, too, readers already started finish their product, so this can last as long as
    // their requests do.
    for (std::thread& reader : readers) reader.join();
    // The count is final here because all readers are joined. It is copied into the call, since
    // the local is gone when the call runs.
    platform::Queue([window, bad = unreadable.load()] {
      if (window) window->ScanEnded(bad);
    });
  }

 private:
  QPointer<TForm_Prestashop> window_;
  // first_ and last_ are product numbers, both included; limit_ must be at least 1, or the wait
  // for a slot would end only on a stop.
  int first_, last_, limit_;
  ShopMarkers markers_;
  // Shared with the window, which sets it; shared ownership keeps the flag alive for as long as
  // either side needs it.
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace

// Sleeps in ten steps of 10 ms so that a stop is noticed within about one step. It is a
// replaceable function object and must not be left empty, as calling an empty std::function
// throws.
std::function<void(const std::atomic<bool>& stop)> ShopScanPause = [](const std::atomic<bool>& stop) {
  for (int waited = 0; waited < 100 && !stop.load(); waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
};

std::string ShopPrice(std::string_view price) {
  // Spaces go first, so "1 250,50" becomes "1250,50" and then gives "1250".
  std::string p = ReplaceAll(price, " ", "");
  // A decimal comma: the dots before it separate thousands.
  if (p.find(',') != std::string::npos) return ReplaceAll(p.substr(0, p.find(',')), ".", "");
  // Without a comma, the first dot starts the decimals: "12.50" gives "12". With no dot either,
  // find returns npos and substr keeps the whole text, so "1250" stays as it is.
  return p.substr(0, p.find('.'));
}

// Works by plain text replacement, not by parsing. Ends of paragraphs and divs and the break tags
// become CR LF, while the other listed tags vanish, so two paragraphs "Uno" and "Due" come out as
// two lines, each ended by CR LF.
std::string ShopDescription(std::string_view html) {
  std::string d(html);
  for (const char* tag : {"</strong>", "<strong>", "</span>", "<span>"}) d = ReplaceAll(d, tag, "");
  d = ReplaceAll(d, "</p>", kCrLf);
  d = ReplaceAll(d, "<p>", "");
  d = ReplaceAll(ReplaceAll(d, "<br>", kCrLf), "</br>", kCrLf);
  for (const char* tag : {"<h1>", "<h2>", "<h3>", "<h4>", "</h1>", "</h2>", "</h3>", "</h4>", "<div>"})
    d = ReplaceAll(d, tag, "");
  d = ReplaceAll(d, "</div>", kCrLf);
  d = ReplaceAll(ReplaceAll(d, "</section>", ""), "\t", "");
  // Opening span tags with attributes differ in text, so each is cut from its start to its closing
  // bracket; their end tags were removed above. A tag at 4 whose bracket is at 20 loses 17
  // characters. Without a bracket the rest of the text is dropped, which also makes sure the loop
  // ends.
  for (size_t pos; (pos = d.find("<span ")) != std::string::npos;) {
    const size_t end = d.find('>', pos);
    d.erase(pos, end == std::string::npos ? std::string::npos : end + 1 - pos);
  }
  return d;
}

namespace {

// The start marker and, after it, the end marker.
bool MarkersFound(std::string_view page, const std::string& start, const std::string& end) {
  if (start.empty() || end.empty()) return true;  // a field the seller does not cut
  // The end marker is searched only past the start marker: a 5-character start found at 10 means
  // searching from 15. An end marker that also occurs earlier in the page does not count.
  const size_t from = page.find(start);
  return from != std::string_view::npos && page.find(end, from + start.size()) != std::string_view::npos;
}

}  // namespace

// Tells three outcomes apart: a product; a page saying the product does not exist, with unreadable
// left false; and a page that cannot be used, with unreadable set. The missing-product text is
// tested first, because such a page would also lack the markers and be counted as unreadable.
std::optional<ShopProduct> ReadShopPage(std::string_view page, const ShopMarkers& m, bool* unreadable) {
  if (unreadable) *unreadable = false;
  if (page.find("<li>Prodotto non trovato</li>") != std::string_view::npos) return std::nullopt;
  // An empty answer is no page of the shop: it is not read, and says nothing of the product.
  if (TrimText(std::string(page)).empty()) {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  }
  ShopProduct p;
  p.title = ExtractBetween(page, m.title_start, m.title_end);
  // An error page, a JSON error or a cut body lacks the product's markers: nothing is read.
  if (TrimText(p.title).empty() || !MarkersFound(page, m.price_start, m.price_end) ||
      !MarkersFound(page, m.description_start, m.description_end)) {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  }
  p.price = ShopPrice(ExtractBetween(page, m.price_start, m.price_end));
  p.description = ShopDescription(ExtractBetween(page, m.description_start, m.description_end));
  // Unlike the other fields, the cover address is cut at fixed script text and not at markers set
  // in the window. A page without a cover is still a product.
  p.cover_link = ExtractBetween(page, "var sharing_img = '", "';");
  return p;
}

// Each call makes its own HTTP client, so readers on different threads share none.
std::optional<ShopProduct> ScanShopProduct(int number, const ShopMarkers& markers, bool* unreadable) {
  if (unreadable) *unreadable = false;
  platform::HttpClient client;
  SetUpShopClient(client);
  // This link also becomes the ad's reference in StoreShopProduct. If the link pattern changes,
  // the references change with it, and ads stored under the old ones no longer match.
  const std::string link = ReplaceAll(markers.link, "{X}", std::to_string(number));
  platform::HttpResponse answer = client.Get(link);
  // A missing product may answer 404; any other failure is a page not read.
  if (!answer.Ok() || answer.status < 200 || answer.status > 299) {
    // A 404 that arrived properly means there is no such product and is not counted; a failed
    // connection or a 500 is.
    if (unreadable) *unreadable = !(answer.Ok() && answer.status == 404);
    return std::nullopt;
  }
  std::optional<ShopProduct> product = ReadShopPage(answer.body, markers, unreadable);
  if (product) product->page_link = link;
  if (!product || product->cover_link.empty()) return product;
  // The cover is fetched here, off the user-interface thread and outside the database hold.
  for (int attempt = 0; attempt < kCoverAttempts; ++attempt) {
    platform::HttpResponse cover = client.Get(product->cover_link);
    if (cover.Ok() && cover.status == 200 && !cover.body.empty()) {
      product->cover = cover.body;
      break;
    }
  }
  return product;
}

// Writes one product as an import run of a single item. Called from the reader threads, after all
// downloads for the product are done.
std::string StoreShopProduct(const ShopProduct& product) {
  if (!Database) return {};
  ImportRunOptions options;
  options.total = 1;
  options.seller = {"", "", SettingText(SettingKey::Subito_Regione), SettingText(SettingKey::Subito_Provincia), SettingText(SettingKey::Subito_Citta)};
  const std::optional<std::string> cover = product.cover;
  // Hands the import the bytes already downloaded, whatever link it asks for, so no network
  // request is made from here. The lambda holds its own copy of the cover.
  options.fetch = [cover](const std::string&) { return cover; };
  ImportRun run(*Database, options);
  run.Open();
  run.NextItem();
  // The product page is the ad's reference: a second scan updates the ad in place.
  std::string id;
  if (auto found = product.page_link.empty() ? std::nullopt : run.FindByRif(product.page_link)) {
    const ResultTable stored = Database->Query("SELECT testo, prezzo FROM table_annunci WHERE id = ?", {found->id});
    // An empty field on the page must not wipe what the ad holds, so the stored text or price is
    // passed back instead. The title needs no such fallback, as ReadShopPage rejects pages with a
    // blank one.
    const std::string text = product.description.empty() && stored.RowCount() ? stored.Field(0, 0) : product.description;
    const std::string price = product.price.empty() && stored.RowCount() ? stored.Field(0, 1) : product.price;
    if (run.Update(*found, product.title, text, price)) id = found->id;
  } else {
    NewAd ad;
    ad.title = product.title;
    ad.text = product.description;
    ad.price = product.price;
    ad.rif = product.page_link;
    const QDateTime now = QDateTime::currentDateTime();
    ad.row_values = {{"status", "Attivo " + DateTimeToDisplayText(now)},
                     {"datapubblicazione", DateTimeToDbText(now)},
                     {"pagina", "1"},
                     {"visite", "0"},
                     {"mail", "0"}};
    // The link is listed only when the bytes are there, since the fetch function above could not
    // supply them otherwise.
    if (cover) ad.photo_links.push_back(product.cover_link);
    id = run.Add(ad);
  }
  // The id counts only once the run has closed without failure; a failed close gives "" even if
  // Add or Update had succeeded.
  ImportReport report = run.Close();
  return report.failed ? std::string() : id;
}

TForm_Prestashop::TForm_Prestashop(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_Prestashop");
  setWindowTitle("Prestashop - Importer");
  // Created here so that the destructor and BtStopClick have a flag to set even if no scan was
  // ever started.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  Sito = edit("Sito");
  Sito->setToolTip("Usa {X} per identificare la variabile nel link");
  TitoloStart = edit("TitoloStart");
  TitoloEnd = edit("TitoloEnd");
  PrezzoStart = edit("PrezzoStart");
  PrezzoEnd = edit("PrezzoEnd");
  DescrizioneStart = edit("DescrizioneStart");
  DescrizioneEnd = edit("DescrizioneEnd");
  for (QLineEdit* e : {TitoloStart, PrezzoStart, DescrizioneStart}) e->setPlaceholderText("HTML Start");
  for (QLineEdit* e : {TitoloEnd, PrezzoEnd, DescrizioneEnd}) e->setPlaceholderText("HTML End");
  auto spin = [this](const char* name, int max, int value) {
    auto* s = new QSpinBox(this);
    s->setObjectName(name);
    // The minimum of 1 matters for ScanSimultanei: the starter waits while the running readers
    // reach the limit, so a limit of 0 would never let one start.
    s->setRange(1, max);
    s->setValue(value);
    return s;
  };
  ScanStart = spin("ScanStart", 1000000, 1);
  ScanNumber = spin("ScanNumber", 1000000, 1);
  ScanSimultanei = spin("ScanSimultanei", 100, 10);
  BtStart = new QPushButton("Start Scan Prestashop", this);
  BtStart->setObjectName("BtStart");
  BtStop = new QPushButton("Stop Scan Prestashop", this);
  BtStop->setObjectName("BtStop");
  BtStop->setEnabled(false);
  BtSalva = new QPushButton("Salva", this);
  BtSalva->setObjectName("BtSalva");
  Status = new QLabel("Status : n/d", this);
  Status->setObjectName("Status");

  auto* form = new QFormLayout;
  form->addRow("Sito web : ", Sito);
  auto pair = [](QLineEdit* a, QLineEdit* b) {
    auto* row = new QHBoxLayout;
    row->addWidget(a);
    row->addWidget(b);
    return row;
  };
  form->addRow("Titolo : ", pair(TitoloStart, TitoloEnd));
  form->addRow("Prezzo : ", pair(PrezzoStart, PrezzoEnd));
  form->addRow("Descrizione : ", pair(DescrizioneStart, DescrizioneEnd));
  form->addRow("Inizia da : ", ScanStart);
  form->addRow("Articoli da scansionare  : ", ScanNumber);
  form->addRow("Simultanei : ", ScanSimultanei);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtSalva);
  buttons->addStretch();
  buttons->addWidget(BtStart);
  buttons->addWidget(BtStop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(Status);
  layout->addLayout(buttons);
  connect(BtStart, &QPushButton::clicked, this, &TForm_Prestashop::BtStartClick);
  connect(BtStop, &QPushButton::clicked, this, &TForm_Prestashop::BtStopClick);
  connect(BtSalva, &QPushButton::clicked, this, &TForm_Prestashop::BtSalvaClick);
  RegisterWindow(WindowKey::Prestashop, this);
  const std::pair<SettingControl, QObject*> held[] = {
      {SettingControl::PrestashopTitoloStart, TitoloStart},
      {SettingControl::PrestashopTitoloEnd, TitoloEnd},
      {SettingControl::PrestashopPrezzoStart, PrezzoStart},
      {SettingControl::PrestashopPrezzoEnd, PrezzoEnd},
      {SettingControl::PrestashopDescrizioneStart, DescrizioneStart},
      {SettingControl::PrestashopDescrizioneEnd, DescrizioneEnd},
      {SettingControl::PrestashopSito, Sito}};
  for (const auto& [key, control] : held) RegisterSettingControl(key, control);
}

// The flag is set before waiting, otherwise the wait would last for the whole remaining scan. It
// still blocks until the readers at work have finished their current product.
TForm_Prestashop::~TForm_Prestashop() {
  stop_->store(true);
  WaitForScan();
}

bool TForm_Prestashop::Running() const { return starter_ && !starter_->Finished(); }

void TForm_Prestashop::WaitForScan() {
  if (starter_) starter_->WaitFor();
}

// Does nothing while a scan runs, so there is at most one starter and stop_ is always the flag
// that starter watches.
void TForm_Prestashop::BtStartClick() {
  if (Running()) return;
  BtStart->setEnabled(false);
  BtStop->setEnabled(true);
  // A new flag for each scan, as the previous one may have been left set by a stop.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  // The texts are copied on the user-interface thread, because the workers may not read the
  // widgets. The order must follow the members of ShopMarkers: link first, then start and end of
  // title, price and description.
  ShopMarkers m{Sito->text().toStdString(),        TitoloStart->text().toStdString(),
                TitoloEnd->text().toStdString(),   PrezzoStart->text().toStdString(),
                PrezzoEnd->text().toStdString(),   DescrizioneStart->text().toStdString(),
                DescrizioneEnd->text().toStdString()};
  starter_ = platform::StartWorker<StarterThread>(QPointer<TForm_Prestashop>(this), ScanStart->value(),
                                                  ScanNumber->value(), ScanSimultanei->value(), std::move(m), stop_);
}

// Only asks the scan to end and does not wait, so the window stays responsive. Readers at work
// complete their product and ScanEnded follows; until the starter has finished, a click on Start
// returns at the Running check.
void TForm_Prestashop::BtStopClick() {
  BtStart->setEnabled(true);
  BtStop->setEnabled(false);
  stop_->store(true);
}

// Runs after a full scan and after a stopped one alike. Missing products are not in the count,
// only pages that failed or lacked the product's data.
void TForm_Prestashop::ScanEnded(int unreadable) {
  if (unreadable == 0)
    Status->setText("Status : Operazione completata. ");
  else
    Status->setText(QString("Status : Scansione terminata, %1 pagine non lette (risposta d'errore o pagina senza i "
                            "dati del prodotto): i loro annunci non sono stati modificati.")
                        .arg(unreadable));
  BtStart->setEnabled(true);
  BtStop->setEnabled(false);
}

// Saves the link pattern and the six markers; the three scan numbers are not written. A failed
// write is reported and leaves the fields as typed.
void TForm_Prestashop::BtSalvaClick() {
  const bool saved = UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
    ini.WriteString("Prestashop", "sito", Sito->text().toStdString());
    ini.WriteString("Prestashop", "titolostart", TitoloStart->text().toStdString());
    ini.WriteString("Prestashop", "titoloend", TitoloEnd->text().toStdString());
    ini.WriteString("Prestashop", "prezzostart", PrezzoStart->text().toStdString());
    ini.WriteString("Prestashop", "prezzoend", PrezzoEnd->text().toStdString());
    ini.WriteString("Prestashop", "descrizionestart", DescrizioneStart->text().toStdString());
    ini.WriteString("Prestashop", "descrizioneend", DescrizioneEnd->text().toStdString());
  });
  if (!saved)
    platform::Message("Attenzione",
                      "Impossibile salvare le impostazioni del Prestashop Importer nel file delle impostazioni:\r\n" +
                          SettingsFilePath(),
                      platform::Icon::Warning);
}

void TForm_Prestashop::closeEvent(QCloseEvent* event) {
  hide();  // the one window stays; a scan goes on
  event->ignore();
}

// The QPointer turns null if the window is destroyed, so the next call builds a new one instead of
// returning a dangling pointer. As it creates a widget, it must be called on the user-interface
// thread.
TForm_Prestashop* PrestashopWindow() {
  static QPointer<TForm_Prestashop> window;
  if (!window) window = new TForm_Prestashop();
  return window;
}
