#pragma once
// The write sequence every feed and file importer shares: one lock and one transaction for
// the run (or, for the importers that download while they write, the lock per write group
// and no run-wide transaction), a savepoint per item, the match by title or reference from maps loaded once, the
// new ad with its portal rows, category row and photos, the end text and the report lists.
//
//   ImportRun run(*Database, options);
//   run.Open();
//   while (more && !run.StopRequested()) { run.NextItem(); ... run.Add(ad) ... }
//   ImportReport report = run.Close();
#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "exchange/import_overlay.h"
#include "publishing/new_ad_rows.h"

class SqliteDb;

// The seller's account settings copied into every new ad.
struct ImportSeller {
  std::string phone, name, region, province, city;
};

// Fetches one photo's bytes; nullopt counts as a failed attempt.
using PhotoFetcher = std::function<std::optional<std::string>(const std::string& link)>;
// A photo answer that also tells a missing file (404) apart.
struct PhotoAnswer {
  std::optional<std::string> body;
  bool not_found = false;
};
using PhotoAnswerFetcher = std::function<PhotoAnswer(const std::string& link)>;

// A category row of a new ad: the table (from a fixed list) and its columns after idannuncio.
struct CategoryRow {
  std::string table;
  std::vector<std::pair<std::string, std::string>> values;
};

struct NewAd {
  std::string title, text, type = "5 - Accessori Auto", price, rif, group;
  // The feed's own place; the seller's settings otherwise.
  std::optional<std::string> region, city, province;
  std::optional<CategoryRow> category;
  std::vector<std::string> photo_links;
  // "- Foto : <k>" after the title in the download status.
  bool numbered_photo_status = true;
  // The title shown in the download status, when not the title itself.
  std::optional<std::string> status_title;
  // The group chosen under the write lock, just before the ad is written (in place of group).
  std::function<std::string()> group_at_write;
  // Photo k of n being downloaded, in place of the run's status line.
  std::function<void(size_t k, size_t n)> photo_progress;
  // The profile's own values of the ad row in place of the defaults (status, datapubblicazione,
  // pagina, visite, mail), written with the row.
  std::vector<std::pair<std::string, std::string>> row_values;
};

struct ImportRunOptions {
  int total = 0;  // N
  bool full_import = false;
  bool resize = false;
  ImportSeller seller;
  PhotoFetcher fetch;
  // Used in place of fetch when set: a 404 ends the attempts of its link unless the second
  // chance brings the photo.
  PhotoAnswerFetcher fetch_answer;
  PhotoFetcher second_chance;
  std::function<void(const std::string&)> status;  // any thread; the window marshals it
  std::shared_ptr<const std::atomic<bool>> stop;
  // The photo frame, copied when the run starts; painted when set.
  std::optional<OverlaySettings> overlay;
  bool overlay_first_only = false;
  // Numbers in the status texts start from 0 instead of 1.
  bool status_from_zero = false;
  // No run-wide lock or transaction: DatabaseLock is taken for each group of writes only,
  // never across a download (photos are fetched before their ad is written).
  bool lock_per_write = false;
  // Photo problems listed as "<title> - <link>" instead of the title alone.
  bool photo_problem_links = false;
};

struct ImportReport {
  int added = 0, skipped = 0;
  bool stopped = false;
  bool failed = false;          // nothing of the run was saved
  std::string error;            // why it failed
  bool incomplete = false;      // the source could not be read to its end
  std::string incomplete_reason;  // which item and what error
  int unreadable = 0;             // records passed over because they could not be read
  std::string unreadable_reason;  // the first of them
  int not_saved = 0;              // items whose write failed: nothing of them was kept
  std::string not_saved_reason;   // the first failure
  // FULL IMPORT: why no ad is listed as missing although the run was not stopped.
  std::string missing_refused;
  std::string end_text;
  bool full_import = false;
  // The profile has a FULL IMPORT mode: its report shows the missing count, 0 with the mode off.
  bool full_import_profile = false;
  std::vector<std::string> added_lines, skipped_lines, photo_problems;
  std::vector<std::pair<std::string, std::string>> missing;  // id, title
  // The full-import result window is opened for the missing ads.
  bool missing_window = true;
};

// A run that could not save some items says so: "Importazione terminata con errori" in the place of
// "Operazione completata", and ", <n> articoli non salvati nell'archivio (<first reason>)" at the end.
void AddNotSavedToEndText(ImportReport& report);

// Lower-case of A..Z only, as SQLite's NOCASE compares.
// "dd/MM/yyyy hh.mm.ss> <kind> : <title> - <price> €"
std::string ImportLogLine(const std::string& kind, const std::string& title, const std::string& price);
// Decodes a photo (pixel cap), fits it into 1920 x 1080 when resize, paints the overlay when
// given, and re-encodes it: the JPEG bytes, or "" when the bytes are no picture.
std::string PrepareImportedPhoto(const std::string& bytes, bool resize, const OverlaySettings* overlay);

class ImportRun {
 public:
  ImportRun(SqliteDb& db, ImportRunOptions options);
  ~ImportRun();  // an unclosed run rolls back and releases the lock
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  // Takes DatabaseLock, begins the transaction, loads the match maps. Throws on failure.
  void Open();
  bool StopRequested() const;
  // The next item's number.
  int NextItem() { return ++index_; }
  int Index() const { return index_; }
  int Total() const { return options_.total; }
  // Items added and skipped so far.
  int Handled() const;
  // Shown at once through the status callback.
  void Status(const std::string& text);

  // A reference the source holds (FULL IMPORT).
  void SeeReference(const std::string& rif);
  // Title in use by an unsold ad or an alternative title (any letter case).
  bool TitleUsed(const std::string& title);
  struct FoundAd {
    std::string id, title;
  };
  // The first ad (sold ones too) with this reference, any letter case.
  std::optional<FoundAd> FindByRif(const std::string& rif);

  // A skipped item: "Titolo doppio" or the profile's kind ("Annuncio esistente").
  void Skip(const std::string& title, const std::string& price, const std::string& kind = "Titolo doppio");
  // Updates the found ad's title, text and (when given) price; false when it failed.
  bool Update(const FoundAd& ad, const std::string& title, const std::string& text,
              const std::optional<std::string>& price);
  // The new ad with its rows and photos inside one savepoint; its id, or "" when abandoned.
  std::string Add(const NewAd& ad);
  // A skipped item that is not logged: "<i>/<N> - skip : <title>".
  void SkipQuietly(const std::string& title);
  // Replaces the found ad's photos with the links' photos. The old ones stay, whole, when any
  // of the links could not be fetched (each is listed among the photo problems); an ad without
  // photos takes those that came; no links at all leaves the ad without photos.
  void ReplacePhotos(const FoundAd& ad, const std::vector<std::string>& links, const std::string& status_title,
                     const std::function<void(size_t k, size_t n)>& photo_progress = nullptr);
  // A failed item that wrote nothing (a reading error).
  void Abandon(const std::string& why);
  // An item whose write failed and was rolled back: logged, counted and told in the end text.
  void NotSaved(const std::string& title, const std::string& why);
  // A record that could not be read as one (too few fields, no code or title): passed over,
  // counted, and a FULL IMPORT run then lists no ad as missing.
  void Unreadable(const std::string& why);
  // The source stopped being readable (a cut or broken feed): the items read before it are
  // kept, the end text says the feed was incomplete and no ad is listed as missing.
  void SourceIncomplete(const std::string& why);

  // Commits (or rolls back on failure), lists the missing ads, sets the end text; releases the lock.
  ImportReport Close();

 private:
  class Statements;
  void Exec(const std::string& sql, const std::vector<std::string>& values);
  void LoadTitles();
  void LoadMaps();
  // The new-ad portal rows of a category, made once per run.
  const std::vector<PortalRowInsert>& PortalInserts(const std::string& type);
  // Deletes the rows a failed new item wrote inside the run's transaction.
  void RemoveItem(const std::string& id, const NewAd& ad);
  // The photos of the links, fetched and prepared, each with its attempt number.
  std::vector<std::pair<std::string, std::string>> FetchPhotos(const std::vector<std::string>& links,
                                                               const std::string& title, bool numbered,
                                                               const std::function<void(size_t, size_t)>& progress);
  bool FetchOne(const std::string& link, const OverlaySettings* overlay, int& attempt, std::string& jpeg);
  // Holds DatabaseLock for one group of writes when the run does not hold it throughout.
  class WriteGuard;
  // Inside the caller's savepoint: a failure throws and the caller rolls the whole group back.
  void WritePhoto(const std::string& id, const std::string& jpeg, const std::string& indice);
  bool HasPhotos(const std::string& id);
  std::string Counter() const;
  void RestoreTempStore();

  SqliteDb& db_;
  ImportRunOptions options_;
  // Guards the maps and the report when item threads share the run.
  mutable std::recursive_mutex state_;
  std::unique_ptr<Statements> statements_;
  bool open_ = false, locked_ = false;
  std::string temp_store_;  // the connection's setting before the run
  std::atomic<int> index_{0};
  int unreadable_ = 0;
  ImportReport report_;
  bool titles_loaded_ = false;
  std::unordered_set<std::string> titles_;
  std::unordered_map<std::string, std::string> by_rif_;     // lower-case rif -> first id
  std::unordered_map<std::string, std::string> title_of_;   // id -> title
  // Unsold ads with a reference, in table order (FULL IMPORT).
  std::vector<std::pair<std::string, FoundAd>> local_refs_;
  std::unordered_set<std::string> seen_refs_;
  std::unordered_map<std::string, std::vector<PortalRowInsert>> portal_inserts_;
  std::string undo_error_;  // a failed item whose rows could not be deleted again
};

// The importer's own HTTP client (cookies, redirects, Accept "text/html; */*", 20 s read
// time-out, GetUserAgent): a failed request or an error status is a failed attempt.
PhotoFetcher HttpPhotoFetcher();
// The same client, telling a 404 apart.
PhotoAnswerFetcher HttpPhotoAnswerFetcher();
// IcsHttpGet with the time-out; an empty body is a failed attempt.
PhotoFetcher IcsPhotoFetcher(int timeout_seconds);
// A local file read whole; a missing file is a failed attempt.
PhotoFetcher LocalFilePhotoFetcher();

