// The import of the dealer's AutoScout24 listings into the inventory.
#include <QDateTime>
#include <QSize>

#include <algorithm>
#include <exception>

#include "core/database.h"
#include "core/ebay_category.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "core/ad_status.h"
#include "publishing/new_ad_rows.h"

namespace {

// Cap on the photos stored for one ad. DownloadPhotos compares it with the photos that succeeded,
// so links that fail do not use it up.
constexpr int kMaxPhotos = 30;
// Import cuts the title and text of a listing to these sizes before it builds the log line or
// writes to the database, so both the insert and the update path see the shortened values.
constexpr size_t kMaxTitleBytes = 1000;
constexpr size_t kMaxTextBytes = 200000;

std::string Now() { return DateTimeToDisplayText(QDateTime::currentDateTime()); }

constexpr const char* kImportListUnreadText =
    "Status : Impossibile leggere l'elenco degli annunci da AutoScout24, riprova più tardi. Nessun annuncio è "
    "stato importato.";

std::string ImportListTooLongText() {
  return "Status : L'elenco degli annunci da AutoScout24 contiene più di " + std::to_string(kMaxRelayListings) +
         " annunci: nessun annuncio è stato importato.";
}

// What came back, for the log: never the dealer's password.
void LogAnswer(std::string text, const AutoScout24Settings& s) {
  if (s.Password.size() >= 3)
    for (size_t pos = 0; (pos = text.find(s.Password, pos)) != std::string::npos;)
      text.replace(pos, s.Password.size(), "***");
  // The callers pass at most the first 2000 bytes of an answer, so an ordinary unreadable answer
  // stays under this limit. Anything of 10000 bytes or more is dropped whole, not shortened.
  if (text.size() < 10000) AddLog(text);
}

std::string NowDb() { return DateTimeToDbText(QDateTime::currentDateTime()); }

// The portal status rows of a new ad; its AutoScout24 row holds the listing read back.
void InsertPortalRows(const std::string& id, const ImportedListing& l, const RemoteListing& remote) {
  std::vector<PortalStatusRow> rows = NewAdPortalRows(l.LocalType);
  // The adid stored here is what AutoScout24FindAdByListingId looks for in the next import.
  // Without it the same listing would be inserted again as a new ad on each run.
  SetPortalRowValues(rows, "table_autoscout24_annunci",
                     {{"status", AdStatus::ActivePrefix + Now()}, {"categoria", l.Category}, {"adid", remote.Id},
                      {"datapubblicazione", remote.CreatedAt}});
  SetPortalRowValues(rows, "table_idealista_annunci", {{"categoria", l.Category}});
  InsertPortalStatusRows(*Database, id, rows);
}

// Writes the one vehicle row that belongs to the ad. Everything other than "C" goes to table_moto,
// which holds because Import turns away all categories but "C" and "B" before an ad is created.
void InsertVehicleRow(const std::string& id, const ImportedListing& l) {
  if (l.Category == "C") {
    // The listing read back carries the power in kW only, so cv stays empty.
    // AutoScout24BuildCarJson tries kw first and needs no cv when kw is a whole number.
    InsertValues(*Database, "table_auto", {{"idannuncio", id}, {"marca", l.Marca}, {"modello", l.Modello},
                          {"allestimento", l.Allestimento}, {"anno", l.Anno}, {"km", l.Km},
                          {"carburante", l.Carburante}, {"tipologia", l.Tipologia}, {"cambio", l.Cambio},
                          {"classeemissioni", l.Emissioni}, {"posti", l.Posti}, {"porte", l.Porte},
                          {"colore", l.Colore}, {"mese", l.Mese}, {"status", l.Status}, {"cv", ""}, {"kw", l.Kw},
                          {"mg_carbrand", ""}, {"mg_carmodel", ""}, {"mg_codice", ""}, {"mg_optional", ""}});
  } else {
    InsertValues(*Database, "table_moto", {{"idannuncio", id}, {"marca", l.Marca}, {"modello", l.Modello},
                          {"allestimento", l.Allestimento}, {"anno", l.Anno}, {"km", l.Km}, {"cilindrata", l.Cc},
                          {"tipologia", l.Tipologia}, {"status", l.Status}, {"mese", l.Mese}});
  }
}

// The new ad with its rows, in one transaction; its id.
std::string InsertNewAd(const ImportedListing& l, const RemoteListing& remote, const AutoScout24Settings& s,
                        const std::string& group) {
  std::string id;
  // The three inserts succeed or fail together: an ad without its portal rows or its vehicle row
  // would be found by its listing id later and never completed.
  RunInTransaction(*Database, [&] {
    // Taken once so that datainserimento and ultimamodifica of a new ad are equal.
    const std::string now = NowDb();
    // Region, Province and Town are stored under regione, citta and provincia. The apparent swap
    // is made good in ReadSettings, which fills Province from Subito_Citta and Town from
    // Subito_Provincia; change both places or neither.
    InsertValues(*Database, "table_annunci",
           {{"titolo", l.Title},        {"testo", l.Description}, {"type", l.LocalType},  {"prezzo", l.Price},
            {"hidephone", "0"},         {"vendicome", "1"},       {"datainserimento", now}, {"status", AdStatus::Ready},
            {"skippreview", "0"},       {"link", ""},             {"idsubito", ""},        {"rif", ""},
            {"regione", s.Region},      {"citta", s.Province},    {"provincia", s.Town},   {"autoup", "0"},
            {"autopageup", "10"},       {"note", ""},             {"preferito", "0"},      {"locked", "0"},
            {"datavendita", ""},        {"telefono", ""},         {"map", ""},             {"datapubblicazione", ""},
            {"linkimage", ""},          {"pagina", ""},           {"visite", ""},          {"mail", ""},
            {"gruppo", group},          {"adid", ""},             {"webid", ""},           {"datawebid", ""},
            {"vat", "-1"},              {"gruppo2", ""},          {"preferiti", "-"},      {"ultimamodifica", now}});
    // Must be read straight after the insert into table_annunci. The inserts that follow add rows
    // of their own and would change the last row id.
    id = std::to_string(Database->LastInsertRowId());
    InsertPortalRows(id, l, remote);
    InsertVehicleRow(id, l);
  });
  return id;
}

// Accepts a link only with a lower-case http or https scheme. DownloadPhotos requests nothing for
// another link and marks it as a problem.
bool SafePhotoUrl(const std::string& url) {
  return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

struct Photo {
  std::string data, thumbnail;
};

// Downloads the listing's photos (five attempts each); the ones that failed are counted.
std::vector<Photo> DownloadPhotos(const ImportedListing& l, const AutoScout24Settings& s,
                                  const std::shared_ptr<AutoScout24ImportWindow>& window, int row, bool& problem) {
  // Works through the links in order and returns the photos that could be prepared, already
  // encoded for storage. The flag problem only tells that at least one link gave no photo, not
  // which or how many. It does no database work, so it can take long without holding up the other
  // workers.
  std::vector<Photo> photos;
  problem = false;
  window->SetRow(row, l.Title, "Download Immagini : 0");
  int i = 0;
  for (const std::string& link : l.PhotoLinks) {
    // Stopping at the cap does not set problem: with 35 good links the first 30 are kept and the
    // set counts as complete.
    if (static_cast<int>(photos.size()) >= kMaxPhotos) break;
    ++i;
    window->SetRow(row, l.Title, "Download Immagini : " + std::to_string(i));
    bool done = false;
    if (SafePhotoUrl(link)) {
      // Only a failed transfer is tried again, with a pause of a second and a new client each
      // time. Data that arrives but is no usable picture ends the loop at once, since fetching it
      // again would bring the same bytes.
      for (int attempt = 0; attempt < 5 && !done; ++attempt) {
        platform::HttpClient http;
        http.SetReadTimeout(std::chrono::milliseconds(AutoScout24Times().PhotoTimeoutMs));
        // Read and total time share one value, so a server that sends slowly but steadily is cut
        // off too.
        http.SetTotalTimeout(std::chrono::milliseconds(AutoScout24Times().PhotoTimeoutMs));
        platform::HttpResponse r = http.Get(link);
        if (!r.Ok() || r.body.empty() || r.body.size() > kMaxPhotoBytes || r.status >= 400) {
          AutoScout24Pause(1000);
          continue;
        }
        Photo p;
        if (!PrepareImportedPhoto(r.body, s.NewResizeImage, p.data, p.thumbnail)) break;  // not a picture
        photos.push_back(std::move(p));
        done = true;
      }
    }
    if (!done) problem = true;
  }
  return photos;
}

// Writes the full photos and the thumbnails in one transaction, so the two tables keep the same
// indice for the same picture. Numbering starts at 1 and follows the order of the links. With
// replace the old rows go in the same transaction and come back if an insert fails.
void StorePhotos(const std::string& ad_id, const std::vector<Photo>& photos, bool replace) {
  DatabaseLockGuard lock;
  RunInTransaction(*Database, [&] {
    if (replace) {
      Database->Execute("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {ad_id});
      Database->Execute("DELETE FROM table_fotosmall2 WHERE idannuncio = ?", {ad_id});
    }
    int n = 0;
    for (const Photo& p : photos) {
      ++n;
      Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                        {ad_id, p.data, std::to_string(n)});
      Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                        {ad_id, p.thumbnail, std::to_string(n)});
    }
  });
}

}  // namespace

// Turns downloaded bytes into a JPEG and a thumbnail, both as base64. It returns false for
// anything that cannot be decoded or encoded, and writes the two output texts only at the very
// end, so after a failure the caller's values are untouched.
bool PrepareImportedPhoto(const std::string& bytes, bool limit_size, std::string& photo_base64,
                          std::string& thumbnail_base64) {
  QImage image;
  // Held until the function returns: the import workers run side by side, but they decode and
  // encode one picture at a time.
  std::lock_guard<std::mutex> lock(ImageLock);
  // Bytes 2 to 4 of a PNG file spell "PNG". Everything else is treated as JPEG, so other formats
  // fail in ReadJpegSize or in the decoder.
  if (bytes.size() > 8 && bytes.compare(1, 3, "PNG") == 0) {
    PngPicture png;
    if (!DecodePngPicture(bytes, png)) return false;
    image = png.image;
  } else {
    // The size comes from the header before anything is decoded, so that the reduced scale can be
    // chosen in time and an empty size is refused early.
    std::optional<QSize> size = ReadJpegSize(bytes);
    if (!size || size->isEmpty()) return false;
    // The product is formed in 64 bits: 50000 by 50000 is 2.5 thousand million and would not fit
    // an int.
    const long long pixels = static_cast<long long>(size->width()) * size->height();
    int scale = 1;
    // Very large pictures are decoded at a reduced scale even when limit_size is off, which keeps
    // the memory for the decoded image down.
    if (pixels > kMaxImagePixels || limit_size) scale = JpegScaleFor(*size, QSize(1920, 1080));
    if (!DecodeJpegImage(bytes, image, scale)) return false;
  }
  if (image.isNull()) return false;
  // The decoder's scale only comes near the target, so the exact limit is applied here. The aspect
  // ratio is kept: 4000 by 3000 becomes 1440 by 1080.
  if (limit_size && (image.width() > 1920 || image.height() > 1080))
    image = image.scaled(1920, 1080, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const std::string jpeg = EncodeJpegImage(image, 90);
  if (jpeg.empty()) return false;
  // Made from the encoded JPEG, not from the downloaded bytes, so the thumbnail shows exactly what
  // is stored.
  const std::string thumb = MakeThumbnailBase64(jpeg);
  if (thumb.empty()) return false;
  photo_base64 = Base64EncodeString(jpeg);
  thumbnail_base64 = thumb;
  return true;
}

std::shared_ptr<platform::WorkerThread> AutoScout24ImportStart(const AutoScout24ImportOptions& options,
                                                               std::shared_ptr<AutoScout24ImportWindow> window) {
  // Without a window there is nowhere to report to, so no thread is started and the caller gets
  // null.
  if (!window) return nullptr;
  auto run = std::make_shared<TAutoscout24AnnunciImporter>();
  // Read once before the thread starts and handed on to each worker, so a whole run uses the same
  // account and options even if the settings are edited meanwhile.
  run->Settings = CurrentAutoScout24Settings();
  run->Options = options;
  run->Window = std::move(window);
  run->Start();
  return run;
}

// Fetches the list of listings, then starts one worker per listing with a limit on how many run
// together. It waits for all workers before it reports. A stop request only prevents further
// starts; workers already running finish their listing.
void TAutoscout24AnnunciImporter::Execute() {
  int processed = 0;
  try {
    AutoScout24Pause(1000);
    if (Window->StopRequested()) {
      Window->SetStatus("Status : Sincronizzazione interrotta dall'utente.");
      Window->Stopped();
      Window->RunEnded(false);
      return;
    }
    RelayAnswer a = PostRelay(RelayCaller::ImportList, Settings.AccessToken, ImportListFields(Settings),
                              std::make_shared<platform::CookieJar>());
    std::vector<RemoteListing> listings;
    const RelayListStatus read = ReadImportList(a.body, listings);
    if (read != RelayListStatus::Ok) {
      // Nothing can be said of the listings online: the run ends with the reason.
      LogAnswer("AutoScout24 importazione, elenco non leggibile : " +
                    (a.body.empty() ? a.error : a.body.substr(0, 2000)),
                Settings);
      Window->SetStatus(read == RelayListStatus::TooLong ? ImportListTooLongText() : kImportListUnreadText);
      Window->RunEnded(false);
      return;
    }
    // The parsed listings are copies, so the raw answer can be released before the long part of
    // the run.
    a.body.clear();
    // The setting is held between 1 and 7: a stored 0 would otherwise leave the loop below waiting
    // forever, and 20 becomes 7.
    const int parallel = std::clamp(Settings.ParallelImports, 1, 7);
    for (const RemoteListing& listing : listings) {
      if (Window->StopRequested()) {
        Window->SetStatus("Status : Sincronizzazione interrotta dall'utente.");
        Window->Stopped();
        break;
      }
      while (Shared->Running >= parallel && !Window->StopRequested()) AutoScout24Pause(AutoScout24Times().PollMs);
      // The wait above ends either on a free slot or on a stop request, so the reason has to be
      // checked again before a worker is started.
      if (Window->StopRequested()) {
        Window->SetStatus("Status : Sincronizzazione interrotta dall'utente.");
        Window->Stopped();
        break;
      }
      {
        std::lock_guard<std::mutex> lock(Shared->Mutex);
        // The same listing twice in one answer goes to one worker.
        if (std::find(Shared->Seen.begin(), Shared->Seen.end(), listing.Id) != Shared->Seen.end()) continue;
        Shared->Seen.push_back(listing.Id);
      }
      ++processed;
      Window->SetStatus("Status : Importazione annuncio " + std::to_string(processed));
      // When one listing is asked for, the others are passed over here and the loop ends once the
      // worker for the wanted one has started.
      if (!Options.SingleListingId.empty() && listing.Id != Options.SingleListingId) continue;
      auto single = std::make_shared<TAutoscout24ImportSingle>();
      single->Settings = Settings;
      single->Options = Options;
      single->Listing = listing;
      single->Window = Window;
      single->Shared = Shared;
      // Counted before Start, not inside the thread. Otherwise the loop could come round again
      // before the worker had registered and start more than the limit allows.
      ++Shared->Running;
      // Kept so that the end of the run can wait for the worker, also when a later step of this
      // loop throws.
      workers_.push_back(single);
      single->Start();
      if (!Options.SingleListingId.empty()) break;
    }
  } catch (const std::exception& e) {
    AddLog(std::string("AutoScout24 importazione : ") + e.what());
  }
  // Outside the try block on purpose: after an exception the started workers still have to finish,
  // because the counters and lists read below are theirs.
  for (auto& worker : workers_) worker->WaitFor();
  workers_.clear();
  const int skipped = Shared->SkippedCount;
  const int unread = Shared->UnreadCount;
  if (unread > 0)
    Window->SetStatus("Status : Impossibile leggere " + std::to_string(unread) +
                      " annunci da AutoScout24, riprova più tardi. Aggiunti " +
                      std::to_string(processed - skipped - unread) + " annunci, saltati " + std::to_string(skipped));
  else
    Window->SetStatus("Status : Sincronizzazione completata! Aggiunti " + std::to_string(processed - skipped) +
                      " annunci, saltati " + std::to_string(skipped));
  EndOfRun(processed);
}

void TAutoscout24AnnunciImporter::EndOfRun(int processed) {
  const int skipped = Shared->SkippedCount + Shared->UnreadCount;
  // The block below captures copies and shared pointers instead of this, so it does not depend on
  // the thread object.
  auto window = Window;
  auto shared = Shared;
  const bool show_result = Settings.ShowSyncResult;
  platform::Synchronize([window, shared, processed, skipped, show_result] {
    // Unread listings count as skipped here. With 3 processed, 2 skipped and 1 unread nothing is
    // left, and the window is told that no reload is needed.
    window->RunEnded(processed - skipped > 0);
    auto& host = AutoScout24Services();
    std::vector<std::string> added, updated, skipped_lines, problems, ids, unread;
    {
      // The lists are copied and the lock is released before any dialog opens, so no window is
      // ever shown with the mutex held.
      std::lock_guard<std::mutex> lock(shared->Mutex);
      unread = shared->Unread;
      added = shared->Added;
      updated = shared->Updated;
      skipped_lines = shared->Skipped;
      problems = shared->PhotoProblems;
      ids = shared->NewAdIds;
    }
    // New ads are offered to the other portals whether or not the result is to be shown, but only
    // for 1 to 499 ads. A larger import skips the offer altogether.
    if (!ids.empty() && ids.size() < 500 && host.OfferToOtherPortals) {
      std::vector<TMyItem> items;
      for (const std::string& id : ids) {
        TMyItem item;
        item.AdId = id;
        items.push_back(item);
      }
      host.OfferToOtherPortals(items);
    }
    if (!show_result || (added.empty() && updated.empty() && skipped_lines.empty() && problems.empty() &&
                         unread.empty()))
      return;
    std::vector<std::string> lines{"Risultato della sincronizzazione :", ""};
    if (!unread.empty()) {
      lines.push_back("Annunci non letti (risposta di AutoScout24 non valida) : " + std::to_string(unread.size()));
      lines.insert(lines.end(), unread.begin(), unread.end());
      lines.push_back("------------------------------------");
      lines.push_back("");
    }
    if (!problems.empty()) {
      platform::Message("Possibile errore di download immagini",
                        "Uno o più annunci potrebbero aver avuto un problema con l'importazione delle foto, verifica "
                        "che siano presenti.",
                        platform::Icon::Warning);
      lines.push_back("---------------===  ATTENZIONE  ===------------------");
      lines.push_back("I seguenti annunci potrebbero aver avuto un problema a prelevare le foto, verifica che queste "
                      "siano siano presenti:");
      lines.insert(lines.end(), problems.begin(), problems.end());
      lines.push_back("");
    }
    lines.insert(lines.end(), added.begin(), added.end());
    lines.push_back("------------------------------------");
    lines.push_back("");
    lines.push_back("Annunci Aggiornati : " + std::to_string(updated.size()));
    lines.insert(lines.end(), updated.begin(), updated.end());
    lines.push_back("------------------------------------");
    lines.push_back("");
    lines.push_back("Annunci saltati : " + std::to_string(skipped_lines.size()));
    lines.insert(lines.end(), skipped_lines.begin(), skipped_lines.end());
    lines.push_back("------------------------------------");
    lines.push_back("");
    lines.push_back("Ricarica la lista per visualizzare le eventuali modifiche effettuate.");
    if (host.ShowLog) host.ShowLog(lines);
  });
}

// Runs one listing from its row in the window to the removal of that row. Errors are logged and
// end only this listing; the other workers go on.
void TAutoscout24ImportSingle::Execute() {
  int row = -1;
  int pause = 0;
  try {
    row = Window->AddRow("Lettura...", "In corso...");
    pause = Import(row);
  } catch (const std::exception& e) {
    AddLog(std::string("AutoScout24 importazione : ") + e.what());
  }
  // Import returns how long its final text should stay readable, in milliseconds; 0 means that it
  // has already waited or need not wait.
  AutoScout24Pause(pause);
  if (row >= 0) Window->RemoveRow(row);
  // Frees the slot the importer waits for. It comes last, so a listing still visible in the window
  // counts as running, and it has to be reached after an exception too.
  --Shared->Running;
}

// Handles one listing: read it, then create the ad, update the existing one or skip it. The result
// is the pause before the row is removed.
int TAutoscout24ImportSingle::Import(int row) {
  RelayAnswer a = PostRelay(RelayCaller::ImportSingle, Settings.AccessToken, GetListingFields(Settings, Listing.Id),
                            std::make_shared<platform::CookieJar>());
  if (!IsGetListingAnswer(a.body)) {
    // Not read: neither imported nor skipped; the end of the run says so.
    LogAnswer("AutoScout24 importazione, annuncio " + Listing.Id + " non leggibile : " +
                  (a.body.empty() ? a.error : a.body.substr(0, 2000)),
              Settings);
    ++Shared->UnreadCount;
    {
      std::lock_guard<std::mutex> lock(Shared->Mutex);
      Shared->Unread.push_back(Now() + "> Non letto : annuncio " + Listing.Id);
    }
    Window->SetRow(row, "Annuncio " + Listing.Id, "Errore di lettura");
    return 0;
  }
  ImportedListing l = ParseGetListing(a.body);
  l.Title = Utf8Left(l.Title, kMaxTitleBytes);
  l.Description = Utf8Left(l.Description, kMaxTextBytes);
  l.Price = Utf8Left(l.Price, 50);
  const std::string line = l.Title + " - " + l.Price + " €";
  // Shared by the two reasons to skip: a category that is neither car nor motorcycle, and a known
  // ad when no synchronisation is asked for.
  auto skip = [&] {
    {
      std::lock_guard<std::mutex> lock(Shared->Mutex);
      Shared->Skipped.push_back(Now() + "> Saltato : " + line);
    }
    ++Shared->SkippedCount;
    Window->SetRow(row, l.Title, "Saltato");
    return 200;
  };
  if (l.Category != "C" && l.Category != "B") return skip();
  Window->SetRow(row, l.Title, "Importazione...");

  std::string ad_id;
  bool created = false;
  {
    // Held over both the look-up and the insert, so no other thread can add the ad between them.
    // It also means that FindGroupWithFewestAds sees the ads other workers have just inserted.
    DatabaseLockGuard lock;
    if (!AutoScout24FindAdByListingId(Listing.Id, ad_id)) {
      const std::string group = Options.LowerGroup ? FindGroupWithFewestAds() : Options.Group;
      ad_id = InsertNewAd(l, Listing, Settings, group);
      created = true;
      // Taken while the database lock is held. Keep this order, database first and list mutex
      // second, or two workers could wait for each other.
      std::lock_guard<std::mutex> lists(Shared->Mutex);
      Shared->Added.push_back(Now() + "> Aggiunto : " + line);
      Shared->NewAdIds.push_back(ad_id);
    }
  }
  // The photos are fetched after the database lock is released. The ad already exists at this
  // point, so a failed download leaves an ad without some of its photos and an entry in
  // PhotoProblems.
  if (created) {
    bool problem = false;
    std::vector<Photo> photos = DownloadPhotos(l, Settings, Window, row, problem);
    if (!photos.empty()) StorePhotos(ad_id, photos, false);
    if (problem) {
      std::lock_guard<std::mutex> lists(Shared->Mutex);
      Shared->PhotoProblems.push_back(l.Title + "   ->   " + l.Price);
    }
    Window->SetRow(row, l.Title, "Completato");
    AutoScout24Pause(1000);
    return 0;
  }

  // Only price, title and text are brought up to date. The vehicle row and the portal rows of an
  // existing ad keep their values.
  if (Options.SyncDetails) {
    DatabaseLockGuard lock;
    Database->Execute("UPDATE table_annunci SET prezzo = ?, titolo = ?, testo = ? WHERE id = ?",
                      {l.Price, l.Title, l.Description, ad_id});
    Window->SetRow(row, l.Title, "Dettagli sincronizzati.");
    AutoScout24Pause(400);
  }
  if (Options.SyncPhotos) {
    bool problem = false;
    std::vector<Photo> photos = DownloadPhotos(l, Settings, Window, row, problem);
    // The old photos stay unless every new one came (an ad without photos takes what came).
    if (!photos.empty() && (!problem || !AdHasPhotos(ad_id))) StorePhotos(ad_id, photos, true);
    if (problem) {
      std::lock_guard<std::mutex> lists(Shared->Mutex);
      Shared->PhotoProblems.push_back(l.Title + "   ->   " + l.Price);
    }
    Window->SetRow(row, l.Title, "Foto sincronizzate.");
    AutoScout24Pause(1000);
  }
  if (Options.SyncDetails || Options.SyncPhotos) {
    {
      std::lock_guard<std::mutex> lists(Shared->Mutex);
      Shared->Updated.push_back(Now() + "> Aggiornato : " + line);
    }
    Window->SetRow(row, l.Title, "Aggiornato");
    return 1000;
  }
  return skip();
}
