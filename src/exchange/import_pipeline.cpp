/*
 * Turns the items of a feed or file into ads in the SQLite archive, together with their photos,
 * and reports what happened to each run. Open loads lookup maps from the database. The importer
 * then numbers each item, checks it against those maps and has it added, updated or skipped, which
 * also keeps the maps and the report current. Photos are downloaded, decoded and re-encoded before
 * the write of their ad begins. Writes go either into one transaction for the whole run or into a
 * savepoint per item, and Close settles the transaction, looks for missing ads and composes the
 * end text.
 */
#include "exchange/import_pipeline.h"

#include <QDateTime>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/ad_status.h"
#include "core/database.h"
#include "core/ebay_category.h"
#include "core/encoding.h"
#include "core/http_helper.h"
#include "core/image_helpers.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/http_client.h"
#include "publishing/connector_table.h"
#include "publishing/new_ad_rows.h"

namespace {

// The counters stay complete for larger sources; only the lists are left empty. A total of 499
// collects lines, a total of 500 collects none.
constexpr int kReportLimit = 500;  // report lines only for sources of fewer items
// Tries per link. Each try can ask both the main fetcher and the second chance, so one link may
// cost up to ten requests.
constexpr int kPhotoAttempts = 5;
// 30 MiB, applied to the encoded bytes: before decoding for downloads, and before reading for
// local files.
constexpr long long kMaxPhotoBytes = 30LL * 1024 * 1024;

// The category tables an importer may write (never a name from the input).
bool KnownCategoryTable(const std::string& table) {
  // Table names cannot be bound as SQL parameters, so Add and RemoveItem join them into the
  // statement text. This list decides which names may get there.
  static const std::unordered_set<std::string> tables = {
      "table_ricambiauto", "table_appartamenti", "table_localicommerciali", "table_terrenigarage",
      "table_casevacanza", "table_postiletto"};
  return tables.count(table) > 0;
}

std::string Now() { return DateTimeToDbText(QDateTime::currentDateTime()); }

}  // namespace

// Prepared once per run: thousands of items reuse the same few statements.
class ImportRun::Statements {
 public:
  // The connection is borrowed. The statements must be finalised before it closes, which the
  // destructor does.
  explicit Statements(sqlite3* db) : db_(db) {}
  ~Statements() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  }
  void Run(const std::string& sql, const std::vector<std::string>& values) { Run(sql, nullptr, values); }
  // The first value, then the others.
  void Run(const std::string& sql, const std::string* first, const std::vector<std::string>& values) {
    // The reference points at the cache slot, so preparing through it stores the statement
    // directly. A text seen for the first time starts as a null pointer.
    sqlite3_stmt*& stmt = cache_[sql];
    if (!stmt && sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      std::string error = sqlite3_errmsg(db_);
      // Without this the failed text would leave an empty slot in the cache. The message is copied
      // first because later calls on the connection may replace it.
      cache_.erase(sql);
      throw DbError(error);
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and old
    // bindings survive a reset. Both calls are needed before a cached statement is used again.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // SQLite numbers parameters from 1. With first given, it takes parameter 1 and the values
    // follow from 2, which lets the portal rows share one value list while the ad id changes.
    int at = 1;
    if (first != nullptr)
      sqlite3_bind_text(stmt, at++, first->data(), static_cast<int>(first->size()), SQLITE_TRANSIENT);
    for (const std::string& value : values)
      sqlite3_bind_text(stmt, at++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    int rc;
    // Result rows are discarded: this path is for writes, and queries go through SqliteDb.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      std::string error = sqlite3_errmsg(db_);
      sqlite3_reset(stmt);
      throw DbError(error);
    }
    // A statement left unreset would stay active and could hinder the commit or the release of a
    // savepoint.
    sqlite3_reset(stmt);
  }

 private:
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

std::string ImportLogLine(const std::string& kind, const std::string& title, const std::string& price) {
  return QDateTime::currentDateTime().toString("dd/MM/yyyy hh.mm.ss").toStdString() + "> " + kind + " : " + title +
         " - " + price + " \xE2\x82\xAC";
}

std::string PrepareImportedPhoto(const std::string& bytes, bool resize, const OverlaySettings* overlay) {
  // An empty result is the failure signal throughout; FetchOne counts it as a failed try.
  if (bytes.empty() || static_cast<long long>(bytes.size()) > kMaxPhotoBytes) return {};
  // One photo at a time: parallel feeds must not add up the memory of their decodes.
  std::lock_guard<std::mutex> lock(ImageLock);
  QImage image;
  // The content decides the format, not the link: bytes with a readable JPEG size go to the JPEG
  // decoder, everything else is tried as PNG.
  if (auto size = ReadJpegSize(bytes)) {
    // Large photos are decoded at a reduced scale; the decoder refuses what would not fit its
    // memory cap, from the header.
    int denom = size->width() > 4000 || size->height() > 4000 ? JpegScaleFor(*size, QSize(1920, 1080)) : 1;
    if (!DecodeJpegImage(bytes, image, denom)) return {};
  } else {
    PngPicture png;
    if (!DecodePngPicture(bytes, png)) return {};
    // JPEG has no transparency, so the alpha channel is dropped here, before painting and
    // encoding.
    image = png.image.convertToFormat(QImage::Format_RGB32);
  }
  if (image.isNull()) return {};
  // Smaller photos are not enlarged. A 1920 x 1080 photo passes as it is, a 1920 x 1081 one is
  // scaled.
  if (resize && (image.width() > 1920 || image.height() > 1080)) {
    QSize fit = FitInBox(image.width(), image.height(), 1920, 1080);
    // FitInBox has already chosen the final size, so Qt must use it exactly instead of fitting a
    // second time.
    image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // Painted after scaling, so the frame is drawn at the photo's final size and is not shrunk along
  // with it.
  if (overlay) DrawBitmap(image, *overlay);
  return EncodeJpegImage(image, resize ? 80 : 90);
}

class ImportRun::WriteGuard {
 public:
  // In a run that holds DatabaseLock from Open to Close the guard does nothing. The choice is
  // stored so that the destructor leaves the lock exactly when the constructor entered it.
  explicit WriteGuard(const ImportRun& run) : held_(run.options_.lock_per_write) {
    if (held_) DatabaseLock.Enter();
  }
  ~WriteGuard() {
    if (held_) DatabaseLock.Leave();
  }
  // A copy would leave the lock a second time.
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  bool held_;
};

ImportRun::ImportRun(SqliteDb& db, ImportRunOptions options) : db_(db), options_(std::move(options)) {
  report_.full_import = options_.full_import;
}

// After Close both flags are false and nothing is left to undo. Otherwise the statements go first,
// then the transaction, then the lock, so that no other thread gets the database in the middle of
// the rollback. Exceptions stay inside, since a destructor must not throw.
ImportRun::~ImportRun() {
  if (open_) {
    statements_.reset();
    try {
      db_.Rollback();
    } catch (...) {
    }
  }
  RestoreTempStore();
  if (locked_) DatabaseLock.Leave();
}

void ImportRun::RestoreTempStore() {
  // Empty means the setting was not changed or is already restored, so Close and the destructor
  // can both call this.
  if (temp_store_.empty()) return;
  try {
    // The saved text passes through a number, so only digits can reach the statement. Callers end
    // the transaction first, because SQLite can refuse to change the temporary store inside one.
    db_.Execute("PRAGMA temp_store = " + std::to_string(std::stoi(temp_store_)));
  } catch (...) {
  }
  temp_store_.clear();
}

// Needs the statement cache made by Open. Close drops it in a run with a transaction, so no write
// may follow Close.
void ImportRun::Exec(const std::string& sql, const std::vector<std::string>& values) { statements_->Run(sql, values); }

void ImportRun::Open() {
  DatabaseLock.Enter();
  // Set before anything below can throw, so the destructor releases the lock even when Open fails
  // halfway.
  locked_ = true;
  if (options_.lock_per_write) {
    // Only the match maps are read under the lock here; each write group takes it again.
    struct Release {
      ImportRun* run;
      ~Release() {
        DatabaseLock.Leave();
        run->locked_ = false;
      }
    } release{this};
    // The release object leaves the lock when this branch ends, also when LoadMaps throws. open_
    // stays false, and that is how Add later knows it must use its own savepoint.
    statements_ = std::make_unique<Statements>(db_.Handle());
    LoadMaps();
    return;
  }
  // The items' savepoints keep their undo pages in memory instead of a temporary file.
  temp_store_ = db_.Query("PRAGMA temp_store").Scalar();
  db_.Execute("PRAGMA temp_store = MEMORY");
  db_.BeginTransaction();
  open_ = true;
  statements_ = std::make_unique<Statements>(db_.Handle());
  LoadMaps();
}

void ImportRun::LoadMaps() {
  // The order by id matters: emplace keeps the first entry for a key, so the lowest id wins among
  // equal references. With ads 3 "AB1" and 9 "ab1", FindByRif returns 3.
  ResultTable ads = db_.Query("SELECT id, rif, titolo, IFNULL(datavendita, '') FROM table_annunci ORDER BY id");
  // Room for twice the present ads, so that those added during the run seldom force a rehash.
  by_rif_.reserve(ads.RowCount() * 2 + 16);
  for (int r = 0; r < ads.RowCount(); ++r) {
    FoundAd ad{ads.Field(r, 0), ads.Field(r, 2)};
    const std::string& rif = ads.Field(r, 1);
    // Ads without a reference share the empty key, so looking up an empty reference finds the
    // first of them.
    by_rif_.emplace(AsciiLower(rif), ad.id);
    title_of_.emplace(ad.id, ad.title);
    // Sold ads and ads without a reference are left out here, so Close cannot list them as
    // missing.
    if (options_.full_import && !rif.empty() && ads.Field(r, 3).empty()) local_refs_.emplace_back(rif, ad);
  }
}

const std::vector<PortalRowInsert>& ImportRun::PortalInserts(const std::string& type) {
  std::lock_guard<std::recursive_mutex> state(state_);
  auto it = portal_inserts_.find(type);
  // Built on the first ad of each type. Entries are not removed during the run and a rehash does
  // not move them, so the returned reference stays valid after the mutex is released.
  if (it == portal_inserts_.end()) it = portal_inserts_.emplace(type, PortalRowInserts(NewAdPortalRows(type))).first;
  return it->second;
}

void ImportRun::LoadTitles() {
  std::lock_guard<std::recursive_mutex> state(state_);
  // Loaded on the first title check only, so importers that match by reference skip both queries.
  // Until then Add and Update need not record their titles, because the queries will read them
  // from the database.
  if (titles_loaded_) return;
  WriteGuard lock(*this);
  titles_loaded_ = true;
  // Titles of sold ads are not included and may therefore be used again, while alternative titles
  // count whatever ad they belong to.
  ResultTable unsold = db_.Query("SELECT titolo FROM table_annunci WHERE IFNULL(datavendita, '') = ''");
  ResultTable alternative = db_.Query("SELECT titolo FROM table_multititolo");
  titles_.reserve((unsold.RowCount() + alternative.RowCount()) * 2 + 16);
  for (int r = 0; r < unsold.RowCount(); ++r) titles_.insert(AsciiLower(unsold.Field(r, 0)));
  for (int r = 0; r < alternative.RowCount(); ++r) titles_.insert(AsciiLower(alternative.Field(r, 0)));
}

int ImportRun::Handled() const {
  std::lock_guard<std::recursive_mutex> state(state_);
  // Updated ads are included, since Update counts them as skipped. Items that were unreadable or
  // not saved are not.
  return report_.added + report_.skipped;
}

// Without a stop flag the run cannot be interrupted. The caller's loop has to ask; nothing here
// ends it.
bool ImportRun::StopRequested() const { return options_.stop && options_.stop->load(); }

void ImportRun::Status(const std::string& text) {
  if (options_.status) options_.status(text);
}

std::string ImportRun::Counter() const {
  // For the first of 50 items the index is 1, which gives "1/50", or "0/50" when counting from
  // zero.
  return std::to_string(options_.status_from_zero ? index_.load() - 1 : index_.load()) + "/" + std::to_string(options_.total);
}

void ImportRun::SeeReference(const std::string& rif) {
  std::lock_guard<std::recursive_mutex> state(state_);
  // A FULL IMPORT must pass here every reference the source holds, including those of items it
  // skips, because Close reports local ads whose reference is absent from this set.
  seen_refs_.insert(AsciiLower(rif));
}

bool ImportRun::TitleUsed(const std::string& title) {
  LoadTitles();
  std::lock_guard<std::recursive_mutex> state(state_);
  return titles_.count(AsciiLower(title)) > 0;
}

std::optional<ImportRun::FoundAd> ImportRun::FindByRif(const std::string& rif) {
  std::lock_guard<std::recursive_mutex> state(state_);
  auto it = by_rif_.find(AsciiLower(rif));
  if (it == by_rif_.end()) return std::nullopt;
  // The title comes from the map that Update also maintains, so a second item with the same
  // reference sees the new title. Ids enter both maps together, so the lookup finds an entry.
  return FoundAd{it->second, title_of_[it->second]};
}

void ImportRun::Skip(const std::string& title, const std::string& price, const std::string& kind) {
  std::lock_guard<std::recursive_mutex> state(state_);
  if (options_.total < kReportLimit) report_.skipped_lines.push_back(ImportLogLine(kind, title, price));
  ++report_.skipped;
  // The callback runs while state_ is held. The mutex is recursive, so a callback on the same
  // thread may still ask for Handled.
  Status(Counter() + " - Saltato : " + title);
}

bool ImportRun::Update(const FoundAd& ad, const std::string& title, const std::string& text,
                       const std::optional<std::string>& price) {
  try {
    // The guard lives only inside the try block, so in a run that locks per write the lock is free
    // again before the report or the log is touched.
    WriteGuard lock(*this);
    // Without a price a different statement is used, which leaves the stored price as it was.
    if (price)
      Exec("UPDATE table_annunci SET titolo = ?, testo = ?, prezzo = ? WHERE id = ?", {title, text, *price, ad.id});
    else
      Exec("UPDATE table_annunci SET titolo = ?, testo = ? WHERE id = ?", {title, text, ad.id});
  } catch (const std::exception& e) {
    NotSaved(title, e.what());
    return false;
  }
  std::lock_guard<std::recursive_mutex> state(state_);
  title_of_[ad.id] = title;
  if (titles_loaded_) titles_.insert(AsciiLower(title));
  if (options_.total < kReportLimit)
    report_.skipped_lines.push_back(ImportLogLine("Annuncio aggiornato", title, price.value_or("")));
  // An update adds no ad, so it counts as skipped. A failed update goes only into the not-saved
  // count.
  ++report_.skipped;
  Status(Counter() + " - Aggiornato : " + title);
  return true;
}

void ImportRun::Abandon(const std::string& why) {
  // Only logs. No counter changes, so the item does not appear in the end text.
  AppendLogLine("Importazione: elemento " + std::to_string(index_) + " non importato: " + why);
}

void ImportRun::NotSaved(const std::string& title, const std::string& why) {
  AppendLogLine("Importazione: \"" + title + "\" non salvato: " + why);
  std::lock_guard<std::recursive_mutex> state(state_);
  // The old value is tested while the count goes up, so only the first failure sets the reason.
  if (report_.not_saved++ == 0) report_.not_saved_reason = why;
}

void ImportRun::Unreadable(const std::string& why) {
  Abandon(why);
  std::lock_guard<std::recursive_mutex> state(state_);
  // Close subtracts this count from the item index, so the record must have been numbered with
  // NextItem first. Ten items with three unreadable leave seven read whole.
  if (unreadable_++ == 0) report_.unreadable_reason = why;
  report_.unreadable = unreadable_;
}

void ImportRun::SourceIncomplete(const std::string& why) {
  std::lock_guard<std::recursive_mutex> state(state_);
  // The first cause is kept, and later calls are neither stored nor logged.
  if (report_.incomplete) return;
  report_.incomplete = true;
  report_.incomplete_reason = why;
  AppendLogLine("Importazione: feed incompleto: " + why);
}

std::string ImportRun::Add(const NewAd& ad) {
  std::string id;
  // The photos are downloaded before anything is written.
  const std::string& shown_title = ad.status_title ? *ad.status_title : ad.title;
  // Done before the guard below, so a run that locks per write does not hold DatabaseLock while
  // downloading. Photos that fail do not stop the ad; it is written with those that came.
  const auto photos = FetchPhotos(ad.photo_links, shown_title, ad.numbered_photo_status, ad.photo_progress);
  WriteGuard lock(*this);
  // Inside the run's transaction a failed item's rows are deleted again (a savepoint per item
  // would copy every page the item touches); a run that writes item by item keeps each item
  // in a savepoint of its own.
  const bool savepoint = !open_;
  try {
    // Outside a transaction, SAVEPOINT starts one, and its release commits it. In the other mode a
    // nonzero autocommit state means the run's transaction is gone, and an insert would then be
    // committed on its own.
    if (savepoint) Exec("SAVEPOINT import_item", {});
    // A run whose transaction the database took back (a full disk) writes nothing more.
    else if (sqlite3_get_autocommit(db_.Handle()) != 0) throw DbError("la transazione dell'importazione è stata annullata");
    // Taken once, so the insertion date and the last-modified date of the new ad are equal.
    const std::string now = Now();
    // A value that is set but empty still replaces the seller's; only an unset one falls back to
    // the settings.
    const std::string& seller_region = ad.region ? *ad.region : options_.seller.region;
    const std::string& seller_city = ad.city ? *ad.city : options_.seller.city;
    const std::string& seller_province = ad.province ? *ad.province : options_.seller.province;
    // Called under the write lock and inside the try block, so an exception from the callback
    // abandons only this item.
    const std::string group = ad.group_at_write ? ad.group_at_write() : ad.group;
    // The bound values must follow the order of the question marks. The empty datavendita is what
    // marks the ad as unsold for LoadMaps and LoadTitles.
    Exec("INSERT INTO table_annunci (id, titolo, testo, type, prezzo, hidephone, vendicome, datainserimento, "
         "status, skippreview, link, idsubito, rif, regione, citta, provincia, autoup, autopageup, note, preferito, "
         "locked, datavendita, telefono, map, datapubblicazione, linkimage, pagina, visite, mail, gruppo, adid, "
         "webid, datawebid, vat, gruppo2, preferiti, ultimamodifica) VALUES (NULL, ?, ?, ?, ?, '0', '0', ?, ?, "
         "'0', '', '', ?, ?, ?, ?, '0', '10', '', '0', '0', '', ?, '', '', '', '', '', '', ?, '', '', '', '-1', "
         "'', '-', ?)",
         {ad.title, ad.text, ad.type, ad.price, now, AdStatus::Ready, ad.rif, seller_region, seller_city, seller_province,
          options_.seller.phone, group, now});
    // Must be read before the portal and category inserts, which change the last row id. From here
    // on a filled id also tells the handler below that there are rows to remove.
    id = std::to_string(db_.LastInsertRowId());
    if (!ad.row_values.empty()) {
      static const std::unordered_set<std::string> columns = {"status", "datapubblicazione", "pagina", "visite",
                                                              "mail"};
      std::string set;
      std::vector<std::string> values;
      for (const auto& [column, value] : ad.row_values) {
        // Column names are joined into the SQL text, so one outside the list fails the whole item.
        if (!columns.count(column)) throw DbError("colonna dell'annuncio non prevista: " + column);
        // Values for status and mail give "status = ?, mail = ?". The id is added last, for the
        // WHERE clause.
        set += (set.empty() ? "" : ", ") + column + " = ?";
        values.push_back(value);
      }
      values.push_back(id);
      Exec("UPDATE table_annunci SET " + set + " WHERE id = ?", values);
    }
    for (const PortalRowInsert& row : PortalInserts(ad.type)) statements_->Run(row.sql, &id, row.values);
    if (ad.category) {
      if (!KnownCategoryTable(ad.category->table)) throw DbError("tabella di categoria sconosciuta");
      std::string sql = "INSERT INTO " + ad.category->table + " (id, idannuncio";
      std::string marks = "NULL, ?";
      std::vector<std::string> values{id};
      // Names, marks and values grow together. Two columns a and b give "(id, idannuncio, a, b)
      // VALUES (NULL, ?, ?, ?)", with the ad id bound first.
      for (const auto& [column, value] : ad.category->values) {
        sql += ", " + column;
        marks += ", ?";
        values.push_back(value);
      }
      Exec(sql + ") VALUES (" + marks + ")", values);
    }
    // The ad and its photos are kept together or not at all.
    for (const auto& [jpeg, indice] : photos) WritePhoto(id, jpeg, indice);
    if (savepoint) Exec("RELEASE import_item", {});
  } catch (const std::exception& e) {
    if (savepoint) {
      try {
        // ROLLBACK TO undoes the rows but keeps the savepoint open; the release then removes it
        // and ends the transaction it started.
        Exec("ROLLBACK TO import_item", {});
        Exec("RELEASE import_item", {});
      } catch (...) {
      }
    } else if (!id.empty()) {
      // With an empty id the insert of the ad itself did not succeed, so there is nothing to
      // delete.
      RemoveItem(id, ad);
    }
    NotSaved(ad.title, e.what());
    return {};
  }
  std::lock_guard<std::recursive_mutex> state(state_);
  // emplace leaves an existing entry alone, so a repeated reference still leads to the earlier ad.
  by_rif_.emplace(AsciiLower(ad.rif), id);
  title_of_.emplace(id, ad.title);
  if (titles_loaded_) titles_.insert(AsciiLower(ad.title));
  ++report_.added;
  if (options_.total < kReportLimit) report_.added_lines.push_back(ImportLogLine("Aggiunto", ad.title, ad.price));
  return id;
}

void ImportRun::RemoveItem(const std::string& id, const NewAd& ad) {
  try {
    Exec("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {id});
    Exec("DELETE FROM table_fotosmall2 WHERE idannuncio = ?", {id});
    // The table is checked again because an unknown table may be the very reason the item failed.
    if (ad.category && KnownCategoryTable(ad.category->table))
      Exec("DELETE FROM " + ad.category->table + " WHERE idannuncio = ?", {id});
    for (const PortalRowInsert& row : PortalInserts(ad.type)) Exec("DELETE FROM " + row.table + " WHERE idannuncio = ?", {id});
    Exec("DELETE FROM table_annunci WHERE id = ?", {id});
  } catch (const std::exception& e) {
    // Part of the item stays in the transaction: the run keeps nothing.
    std::lock_guard<std::recursive_mutex> state(state_);
    // Close turns this into a rollback of the whole run, so a half-removed ad is not committed.
    // The first error is kept.
    if (undo_error_.empty()) undo_error_ = e.what();
  }
}

std::vector<std::pair<std::string, std::string>> ImportRun::FetchPhotos(
    const std::vector<std::string>& links, const std::string& title, bool numbered,
    const std::function<void(size_t, size_t)>& progress) {
  std::vector<std::pair<std::string, std::string>> photos;
  // Counts tries across all links, and its value becomes the photo's indice. If link 1 works at
  // once and link 2 on its third try, the indices are 1 and 4: gaps are possible, but the order is
  // kept.
  int attempt = 0;
  for (size_t k = 0; k < links.size(); ++k) {
    if (progress)
      progress(k + 1, links.size());
    else
      Status(Counter() + " - Download : " + title + (numbered ? " - Foto : " + std::to_string(k + 1) : std::string()));
    const OverlaySettings* overlay = nullptr;
    // Position 0 means the first link, not the first success: if that link fails, no later photo
    // gets the frame. The pointer refers to the run's own options, which outlive the call.
    if (options_.overlay && (!options_.overlay_first_only || k == 0)) overlay = &*options_.overlay;
    std::string jpeg;
    if (FetchOne(links[k], overlay, attempt, jpeg)) {
      photos.emplace_back(std::move(jpeg), std::to_string(attempt));
      continue;
    }
    std::lock_guard<std::recursive_mutex> state(state_);
    if (options_.total < kReportLimit && report_.photo_problems.size() < static_cast<size_t>(kReportLimit))
      report_.photo_problems.push_back(options_.photo_problem_links ? title + " - " + links[k] : title);
  }
  return photos;
}

bool ImportRun::FetchOne(const std::string& link, const OverlaySettings* overlay, int& attempt, std::string& jpeg) {
  for (int tries = 0; tries < kPhotoAttempts; ++tries) {
    // Raised once per try, so both clients share one number.
    ++attempt;
    PhotoAnswer answer;
    if (options_.fetch_answer)
      answer = options_.fetch_answer(link);
    else if (options_.fetch)
      answer.body = options_.fetch(link);
    if (answer.body && !answer.body->empty()) {
      // Bytes that arrive but cannot be decoded count as a failed try, just like no answer.
      jpeg = PrepareImportedPhoto(*answer.body, options_.resize, overlay);
      if (!jpeg.empty()) return true;
    }
    // The second chance: the other client; a 404 with nothing from it ends the attempts.
    if (options_.second_chance) {
      std::optional<std::string> again = options_.second_chance(link);
      // A 404 ends the tries only when the second client brings nothing. If it brings bytes that
      // are no picture, the loop goes on.
      if (again && !again->empty()) {
        jpeg = PrepareImportedPhoto(*again, options_.resize, overlay);
        if (!jpeg.empty()) return true;
      } else if (answer.not_found) {
        return false;
      }
    } else if (answer.not_found) {
      return false;
    }
  }
  return false;
}

void ImportRun::WritePhoto(const std::string& id, const std::string& jpeg, const std::string& indice) {
  // The full picture goes to the attached dbfoto database and the thumbnail to the main one. The
  // same ad id and indice connect the two rows.
  Exec("INSERT INTO dbfoto.table_foto (id, idannuncio, data, indice, datasmall) VALUES (NULL, ?, ?, ?, '')",
       {id, Base64EncodeString(jpeg), indice});
  Exec("INSERT INTO table_fotosmall2 (id, idannuncio, data, indice) VALUES (NULL, ?, ?, ?)",
       {id, MakeThumbnailBase64(jpeg), indice});
}

bool ImportRun::HasPhotos(const std::string& id) {
  try {
    return db_.Query("SELECT 1 FROM dbfoto.table_foto WHERE idannuncio = ? LIMIT 1", {id}).RowCount() > 0;
  } catch (const std::exception&) {
    return true;  // unknown: the old photos are kept
  }
}

void ImportRun::ReplacePhotos(const FoundAd& ad, const std::vector<std::string>& links,
                              const std::string& status_title,
                              const std::function<void(size_t k, size_t n)>& photo_progress) {
  const auto photos = FetchPhotos(links, status_title, true, photo_progress);
  // A photo failed (it is listed): an ad's old set stays whole; one without photos takes what came.
  if (photos.size() < links.size() && (photos.empty() || HasPhotos(ad.id))) return;
  WriteGuard lock(*this);
  try {
    // Nested in the run's transaction or standing alone, the savepoint makes deletion and
    // insertion one step, so a failed insert brings the old photos back.
    Exec("SAVEPOINT import_replace", {});
    Exec("DELETE FROM dbfoto.table_foto WHERE idannuncio = ?", {ad.id});
    Exec("DELETE FROM table_fotosmall2 WHERE idannuncio = ?", {ad.id});
    for (const auto& [jpeg, indice] : photos) WritePhoto(ad.id, jpeg, indice);
    Exec("RELEASE import_replace", {});
  } catch (const std::exception& e) {
    try {
      Exec("ROLLBACK TO import_replace", {});
      Exec("RELEASE import_replace", {});
    } catch (...) {
    }
    NotSaved(status_title, std::string("foto non sostituite, restano quelle di prima: ") + e.what());
  }
}

void ImportRun::SkipQuietly(const std::string& title) {
  std::lock_guard<std::recursive_mutex> state(state_);
  ++report_.skipped;
  Status(Counter() + " - skip : " + title);
}

void AddNotSavedToEndText(ImportReport& report) {
  if (report.not_saved == 0) return;
  const std::string done = "Operazione completata, ";
  // Searching backwards from position 0 is a test for the prefix. "Operazione completata, 8
  // annunci inseriti" becomes "Importazione terminata con errori, 8 annunci inseriti"; texts that
  // start otherwise keep their opening.
  if (report.end_text.rfind(done, 0) == 0)
    report.end_text = "Importazione terminata con errori, " + report.end_text.substr(done.size());
  // The final full stop is removed so that the added clause continues the sentence. Each call
  // appends the clause again, and Close already makes one.
  if (!report.end_text.empty() && report.end_text.back() == '.') report.end_text.pop_back();
  report.end_text += ", " + std::to_string(report.not_saved) + " articoli non salvati nell'archivio (" +
                     report.not_saved_reason + ")";
}

ImportReport ImportRun::Close() {
  std::lock_guard<std::recursive_mutex> state(state_);
  // Stopping is not a failure: what was written before the stop is still committed below.
  report_.stopped = StopRequested();
  if (open_) {
    statements_.reset();
    try {
      // Raised here to share the handler below, which marks the run as failed and rolls everything
      // back.
      if (!undo_error_.empty()) throw DbError(undo_error_);
      db_.Commit();
    } catch (const std::exception& e) {
      report_.failed = true;
      report_.error = e.what();
      try {
        // After a failed commit SQLite may already have ended the transaction, so an error from
        // this rollback is ignored and the first one stays in the report.
        db_.Rollback();
      } catch (...) {
      }
    }
    // Tells the destructor that the transaction is settled, whichever way it ended.
    open_ = false;
  }
  RestoreTempStore();
  if (locked_) {
    DatabaseLock.Leave();
    locked_ = false;
  }
  if (report_.failed) {
    report_.end_text = "Importazione non riuscita, nessun annuncio salvato: " + report_.error;
    // Nothing was saved, so lines naming added or updated ads would be untrue. The counters still
    // hold what was attempted.
    report_.added_lines.clear();
    report_.skipped_lines.clear();
    report_.photo_problems.clear();
    return report_;
  }
  // A stopped run or a broken source has not been read whole: its unread references are not
  // missing. Nor are they when a record could not be read, or when no record was read at all.
  const int read_whole = index_.load() - unreadable_;
  if (options_.full_import && !report_.stopped && !report_.incomplete) {
    // With no reference seen, every local ad would look missing, so the list is refused and the
    // reason given instead. One unreadable record is enough to refuse it too, since it may have
    // held any reference.
    if (seen_refs_.empty())
      report_.missing_refused = "nessun articolo \xC3\xA8 stato letto per intero";
    else if (unreadable_ > 0)
      report_.missing_refused = std::to_string(unreadable_) + " articoli non sono stati letti";
    else
      for (const auto& [rif, ad] : local_refs_)
        if (!seen_refs_.count(AsciiLower(rif))) report_.missing.emplace_back(ad.id, ad.title);
  }
  const std::string counts =
      std::to_string(report_.added) + " annunci inseriti, " + std::to_string(report_.skipped) + " annunci saltati";
  if (report_.incomplete)
    report_.end_text = report_.stopped ? "Interrotto dall'utente, " + counts + ". Feed incompleto: " +
                                             report_.incomplete_reason + "."
                                       : "Feed incompleto: " + report_.incomplete_reason +
                                             ". Importati solo gli articoli completi precedenti: " + counts;
  else if (unreadable_ > 0 && read_whole <= 0)
    report_.end_text = "Nessun articolo letto per intero (" + report_.unreadable_reason + "): " + counts;
  else
    report_.end_text = std::string(report_.stopped ? "Interrotto dall'utente, " : "Operazione completata, ") + counts;
  // Left out when no record was read whole, because the text chosen above already gives that
  // reason. With 10 numbered and 3 unreadable it adds ", 3 articoli non letti" and the first
  // reason.
  if (unreadable_ > 0 && read_whole > 0)
    report_.end_text += ", " + std::to_string(unreadable_) + " articoli non letti (" + report_.unreadable_reason + ")";
  AddNotSavedToEndText(report_);
  return report_;
}

namespace {

// The importer's clients, one per thread that fetches at the same time (a client is never
// shared by two requests at once); they keep their cookies between photos.
class PhotoClientPool {
 public:
  platform::HttpResponse Get(const std::string& link) {
    std::unique_ptr<platform::HttpClient> client;
    {
      // The mutex covers only the idle list. Creating a client and waiting for its answer happen
      // outside it, so downloads can run side by side.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        client = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!client) {
      client = std::make_unique<platform::HttpClient>();
      client->SetAccept("text/html; */*");
      client->SetReadTimeout(std::chrono::milliseconds(20000));
      client->SetUserAgent(GetUserAgent());
    }
    platform::HttpResponse answer = client->Get(link);
    std::lock_guard<std::mutex> lock(mutex_);
    // Returned only after a completed call; if Get throws, the client is destroyed instead. The
    // list grows no larger than the highest number of simultaneous requests.
    idle_.push_back(std::move(client));
    return answer;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<platform::HttpClient>> idle_;
};

}  // namespace

PhotoFetcher HttpPhotoFetcher() {
  // Shared ownership because a std::function can be copied: every copy uses the same pool, which
  // lives as long as the last of them.
  auto pool = std::make_shared<PhotoClientPool>();
  return [pool](const std::string& link) -> std::optional<std::string> {
    platform::HttpResponse answer = pool->Get(link);
    if (!answer.Ok() || answer.status >= 400) return std::nullopt;
    return answer.body;
  };
}

PhotoAnswerFetcher HttpPhotoAnswerFetcher() {
  auto pool = std::make_shared<PhotoClientPool>();
  return [pool](const std::string& link) {
    PhotoAnswer answer;
    platform::HttpResponse got = pool->Get(link);
    answer.not_found = got.Ok() && got.status == 404;
    // Stricter than HttpPhotoFetcher, which takes every status below 400: here only a 200 yields a
    // body. Other statuses except 404 leave the link open for another try.
    if (got.Ok() && got.status == 200) answer.body = got.body;
    return answer;
  };
}

PhotoFetcher IcsPhotoFetcher(int timeout_seconds) {
  return [timeout_seconds](const std::string& link) -> std::optional<std::string> {
    std::string body = IcsHttpGet(link, "", timeout_seconds);
    if (body.empty()) return std::nullopt;
    return body;
  };
}

PhotoFetcher LocalFilePhotoFetcher() {
  return [](const std::string& path) -> std::optional<std::string> {
    std::error_code error;
    // The error_code overloads report problems without throwing, so an unreadable path becomes a
    // failed try.
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    // On an error file_size returns the largest possible value, which is above the limit, so that
    // case is rejected here as well.
    if (std::filesystem::file_size(path, error) > static_cast<std::uintmax_t>(kMaxPhotoBytes)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
}

