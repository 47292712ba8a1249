/*
 * Answers small questions about ads, groups, shipping and vehicle names with SQL on two databases,
 * and keeps the visit-counting periods. Most functions catch every exception and return a
 * fallback, so a database that is not open often looks like a missing row; QueryInt64 and
 * GetGroupPostingState let errors through. The adid and idsubito searches hold DatabaseLock
 * through PolledLock, and the period writers hold it for their whole transaction. StartVisitPeriod
 * opens a period, CloseVisitPeriod stores the ad's counters in it, and ReadVisitStatistics adds
 * the periods up per ad.
 */
#include "core/lookups.h"


#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <functional>
#include <thread>

#include "core/text_helpers.h"

namespace {

// Throws when nothing is open, so callers handle a closed database in the same catch as a failed
// query. Call it inside the try block wherever errors must not escape.
SqliteDb& Db() {
  if (!Database) throw DbError("Database non aperto");
  return *Database;
}

SqliteDb& Converter() {
  if (!ConverterDatabase) throw DbError("Database di conversione non aperto");
  return *ConverterDatabase;
}

// Holds DatabaseLock, polling every 10 ms; pumping window events only when asked.
class PolledLock {
 public:
  // Without pump the thread sleeps between attempts and handles no events, so its windows stay
  // still until the lock is free. With pump, event handlers may run before the constructor
  // returns.
  explicit PolledLock(bool pump) {
    if (pump) {
      DatabaseLock.Enter();
      return;
    }
    while (!DatabaseLock.TryEnter()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~PolledLock() { DatabaseLock.Leave(); }
  // A copy would call Leave a second time for a single Enter.
  PolledLock(const PolledLock&) = delete;
  PolledLock& operator=(const PolledLock&) = delete;
};

// The whole text must be a number: "12" and "-3" pass, while "", " 12", "+12", "12a" and values
// beyond long long fail. Use value only after a true result, since "12a" fails with 12 already
// stored in it.
bool StrictInteger(std::string_view text, long long& value) {
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// No row and a failed query both give false, and id is assigned only when a row was found. The
// lock is held until the field has been read.
bool FirstIdWhere(std::string_view sql, const SqlParams& params, bool pump, std::string& id) {
  try {
    PolledLock lock(pump);
    ResultTable r = Db().Query(sql, params);
    if (r.RowCount() == 0) return false;
    id = r.Field(0, "id");
    return true;
  } catch (...) {
    return false;
  }
}

// "%" + value + "%;" as a LIKE pattern in which the value's own % and _ are plain characters.
std::string ContainsPattern(const std::string& value, const char* tail) {
  // The value "5_1" with tail ";" becomes "%5\_1%;". The backslashes work only in a query that
  // says ESCAPE '\', as the callers' queries do.
  std::string pattern = "%";
  for (char ch : value) {
    if (ch == '%' || ch == '_' || ch == '\\') pattern += '\\';
    pattern += ch;
  }
  return pattern + "%" + tail;
}

// Backslashes already in the text are left alone, so a second pass for the other quote character
// does not double those added by the first.
std::string Escaped(std::string text, char quote) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == quote) out += '\\';
    out += ch;
  }
  return out;
}

std::vector<std::string> MarketplaceGroupValues() {
  std::vector<std::string> values;
  try {
    ResultTable r = Db().Query("SELECT valore FROM table_opzioni WHERE opzione = ? ORDER BY valore ASC",
                               {"GRUPPIMARKETPLACE"});
    for (int i = 0; i < r.RowCount(); ++i) values.push_back(r.Field(i, 0));
  } catch (...) {
  }
  return values;
}

// Start of the UTF-8 character before byte position pos.
size_t PreviousCharStart(const std::string& text, size_t pos) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are stepped over. In "è-" the dash is at
  // byte 2; byte 1 is a continuation byte, so the result is 0 and "è" is not cut in half.
  if (pos == 0) return 0;
  size_t p = pos - 1;
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  return p;
}

// Seconds from a stored start to a stored end; 0 when either is empty or no moment.
long long PeriodSeconds(const std::string& start, const std::string& end) {
  // An open period has no end yet and so counts as 0 seconds.
  if (start.empty() || end.empty()) return 0;
  QDateTime from = DbTextToDateTime(start);
  QDateTime to = DbTextToDateTime(end);
  if (!from.isValid() || !to.isValid()) return 0;
  return from.secsTo(to);
}

}  // namespace

std::optional<bool> BooleanFromText(std::string_view text) {
  QString word = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
  if (word.compare("true", Qt::CaseInsensitive) == 0) return true;
  if (word.compare("false", Qt::CaseInsensitive) == 0) return false;
  // Blanks are trimmed only for the two words; the number is read from the text as given. "-1"
  // gives true and "0" gives false.
  auto number = ParseInteger(text);
  if (!number) return std::nullopt;
  return *number != 0;
}

// --- schema and queries --------------------------------------------------------------------

bool ColumnExists(std::string_view table, std::string_view column) {
  try {
    return Db().ColumnExists(table, column);
  } catch (...) {
    return false;
  }
}

// Errors are not caught here, so a caller can tell a failed query from a real 0. A value such as
// "12.5" throws instead of being cut to 12.
std::int64_t QueryInt64(std::string_view sql, const SqlParams& params) {
  ResultTable r = Db().Query(sql, params);
  if (r.RowCount() == 0 || r.ColumnCount() == 0 || r.IsNull(0, 0)) return 0;
  long long value = 0;
  if (!StrictInteger(r.Field(0, 0), value)) throw DbError("Valore non intero: " + r.Field(0, 0));
  return value;
}

// --- ad look-ups ---------------------------------------------------------------------------

std::string GetAdLink(const std::string& id) {
  try {
    return Db().Query("SELECT link FROM table_annunci WHERE id = ? LIMIT 1", {id}).Scalar();
  } catch (...) {
    return {};
  }
}

bool FindAdByRif(const std::string& rif, std::string& id, std::string& title) {
  // An empty code would match the first ad whose rif is empty.
  if (rif.empty()) return false;
  try {
    // NOCASE in SQLite folds only the letters A to Z, so "è" and "È" stay different.
    ResultTable r =
        Db().Query("SELECT id, titolo FROM table_annunci WHERE rif = ? COLLATE NOCASE LIMIT 1", {rif});
    if (r.RowCount() == 0) return false;
    id = r.Field(0, "id");
    title = r.Field(0, "titolo");
    return true;
  } catch (...) {
    return false;
  }
}

bool FindAdByAdid(const std::string& value, std::string& id) {
  // An empty value would give the pattern "%%;", which matches every text ending in ";".
  if (value.empty()) return false;
  return FirstIdWhere("SELECT id FROM table_annunci WHERE adid LIKE ? ESCAPE '\\' LIMIT 1",
                      {ContainsPattern(value, ";")}, false, id);
}

bool FindAdBySubitoId(const std::string& value, std::string& id) {
  if (value.empty()) return false;
  return FirstIdWhere("SELECT id FROM table_annunci WHERE idsubito LIKE ? ESCAPE '\\' LIMIT 1",
                      {ContainsPattern(value, "")}, false, id);
}

bool FindUnsoldAdByAdid(const std::string& value, std::string& id) {
  if (value.empty()) return false;
  // A sale date of NULL and an empty one both mean unsold; IFNULL folds them into one test. Since
  // events are handled during the wait, state the caller read earlier may have changed by the time
  // this returns.
  return FirstIdWhere(
      "SELECT id FROM table_annunci WHERE adid LIKE ? ESCAPE '\\' AND IFNULL(datavendita, '') = '' LIMIT 1",
      {ContainsPattern(value, ";")}, true, id);
}

bool IsAdLocked(const std::string& id) {
  try {
    ResultTable r = Db().Query("SELECT locked FROM table_annunci WHERE id = ? LIMIT 1", {id});
    if (r.RowCount() == 0) return false;
    // A text that is neither a yes/no word nor a number counts as not locked.
    return BooleanFromText(r.Field(0, 0)).value_or(false);
  } catch (...) {
    return false;
  }
}

bool AdHasPhotos(const std::string& id) {
  try {
    // dbfoto is a separate schema that must be attached to this connection; otherwise the query
    // fails and the catch answers true.
    return Db().Query("SELECT 1 FROM dbfoto.table_foto WHERE idannuncio = ? LIMIT 1", {id}).RowCount() > 0;
  } catch (...) {
    return true;
  }
}

bool HasShipping(const std::string& id) {
  try {
    return Db().Query("SELECT id FROM table_spedizione WHERE IDannuncio = ? LIMIT 1", {id}).RowCount() > 0;
  } catch (...) {
    // An error reads as no shipping here, the opposite of AdHasPhotos.
    return false;
  }
}

long long GetShippingPrice(const std::string& id) {
  // The highest price as a number (ordering the texts would put "9" above "10").
  try {
    ResultTable r = Db().Query("SELECT prezzo FROM table_spedizione WHERE idannuncio = ?", {id});
    long long highest = 0;
    bool found = false;
    for (int i = 0; i < r.RowCount(); ++i) {
      auto price = ParseInteger(r.Field(i, 0));
      // found lets the first readable price replace the starting 0 even when it is negative: -9
      // and -5 give -5. Prices that are not whole numbers are passed over.
      if (price && (!found || *price > highest)) {
        highest = *price;
        found = true;
      }
    }
    return highest;
  } catch (...) {
    return 0;
  }
}

int GetGroupPostingState(const std::string& group_id, const std::string& ad_id) {
  // Not wrapped in a try, because a failed query must not be taken for 1, never posted. Just the
  // latest row by data is read, so an old error stops counting once a later posting went through.
  ResultTable r = Db().Query(
      "SELECT gruppo FROM table_archiviomercatinifacebook WHERE idgruppo = ? AND idannuncio = ? "
      "ORDER BY data DESC LIMIT 1",
      {group_id, ad_id});
  if (r.RowCount() == 0) return 1;
  return r.Field(0, 0).find(" ERR: ") != std::string::npos ? 2 : 0;
}

std::string FindGroupWithFewestAds() {
  try {
    // The inner count also yields a row for groups without ads, so an empty group can win with 0.
    ResultTable r = Db().Query(
        "SELECT g.nome, (SELECT COUNT(*) FROM table_annunci a WHERE a.gruppo = g.nome "
        "AND IFNULL(a.datavendita, '') = '') FROM table_gruppi g ORDER BY g.id");
    std::string best;
    long long fewest = -1;
    for (int i = 0; i < r.RowCount(); ++i) {
      long long count = ReadLenientInteger(r.Field(i, 1));
      // -1 means no group seen yet. The strict comparison keeps the earlier group on a tie: counts
      // 4, 2, 2 choose the second group.
      if (fewest < 0 || count < fewest) {
        fewest = count;
        best = r.Field(i, 0);
      }
    }
    return best;
  } catch (...) {
    return {};
  }
}

// Looks first at the titles of unsold ads and, when none matches, at the alternative titles in
// table_multititolo. lookup_done is not set to false here, so the caller must do that before the
// call. If the second query fails, the result is false with lookup_done true.
bool IsTitleUsed(const std::string& title, const std::string& own_id, bool& lookup_done) {
  bool exclude = own_id != "??";
  try {
    std::string sql =
        "SELECT id FROM table_annunci WHERE titolo = ? COLLATE NOCASE AND IFNULL(datavendita, '') = ''";
    SqlParams params{title};
    // The edited ad must not clash with its own title. A new ad has no id yet, so nothing is
    // excluded.
    if (exclude) {
      sql += " AND id <> ?";
      params.emplace_back(own_id);
    }
    bool used = Db().Query(sql + " LIMIT 1", params).RowCount() > 0;
    lookup_done = true;
    if (used) return true;
  } catch (...) {
    return false;
  }
  try {
    std::string sql = "SELECT id FROM table_multititolo WHERE titolo = ? COLLATE NOCASE";
    SqlParams params{title};
    if (exclude) {
      sql += " AND idannuncio <> ?";
      params.emplace_back(own_id);
    }
    return Db().Query(sql + " LIMIT 1", params).RowCount() > 0;
  } catch (...) {
    return false;
  }
}

std::string GetAdPortalMarks(const std::string& id) {
  std::string marks;
  try {
    ResultTable ad = Db().Query("SELECT idsubito, webid, datawebid FROM table_annunci WHERE id = ? LIMIT 1", {id});
    if (ad.RowCount() > 0 && !ad.Field(0, "idsubito").empty()) marks += "S";
    ResultTable t = Db().Query("SELECT adid FROM table_tessivarno_annunci WHERE idannuncio = ? LIMIT 1", {id});
    if (t.RowCount() > 0 && !t.Field(0, 0).empty()) marks += kTessivarnoMark;
    // M needs both the id and its date. An ad with idsubito, no Tessivarno row and a webid without
    // datawebid gives " » S". If a query fails, the marks found before it are still shown.
    if (ad.RowCount() > 0 && !ad.Field(0, "webid").empty() && !ad.Field(0, "datawebid").empty()) marks += "M";
  } catch (...) {
  }
  return " » " + (marks.empty() ? std::string("-") : marks);
}

// --- vehicle names -------------------------------------------------------------------------

void ConvertBrandModelForPortal(const std::string& portal, const std::string& brand, const std::string& model,
                                std::string& out_brand, std::string& out_model) {
  // Clearing happens before the query reads brand and model, so the outputs must not be the same
  // strings as the inputs.
  out_brand.clear();
  out_model.clear();
  const char* brand_column = nullptr;
  const char* model_column = nullptr;
  if (portal == "aaannunci") {
    brand_column = "marcaaaannunci";
    model_column = "modelloaaannunci";
  } else if (portal == "subito") {
    brand_column = "marcaname";
    model_column = "modelloname";
  } else {
    return;
  }
  try {
    ResultTable r = Converter().Query(
        "SELECT * FROM converter_auto WHERE marca = ? AND modello = ? LIMIT 1", {brand, model});
    if (r.RowCount() == 0) return;
    out_brand = r.Field(0, brand_column);
    out_model = r.Field(0, model_column);
  } catch (...) {
    // An error between the two assignments would leave a brand without its model; clearing both
    // keeps the pair whole.
    out_brand.clear();
    out_model.clear();
  }
}

void ConvertVehicleNames(const std::string& brand, const std::string& model, const std::string& trim,
                         std::string& brand_code, std::string& model_code, std::string& trim_code,
                         std::string& brand_name, std::string& model_name, std::string& trim_name) {
  try {
    ResultTable r = Converter().Query(
        "SELECT marca, modello, allestimento, marcaname, modelloname, allestimentoname FROM converter_auto "
        "WHERE marca = ? AND modello = ? AND allestimento = ? LIMIT 1",
        {brand, model, trim});
    if (r.RowCount() > 0) {
      brand_code = r.Field(0, 0);
      model_code = r.Field(0, 1);
      trim_code = r.Field(0, 2);
      brand_name = r.Field(0, 3);
      model_name = r.Field(0, 4);
      trim_name = r.Field(0, 5);
      return;
    }
  } catch (...) {
  }
  // Reached without a row and after an error, even one halfway through the copying, so the codes
  // are set on every path. The caller should fill the names beforehand if it needs a default.
  brand_code = brand;
  model_code = model;
  trim_code = trim;
}

// --- Facebook group lists ------------------------------------------------------------------

void GetMarketplaceGroupNames(std::string& text) {
  for (const std::string& value : MarketplaceGroupValues()) {
    std::string escaped = Escaped(Escaped(value, '\''), '"');
    // The last dash is the separator, so dashes inside the name survive. "Auto-Moto - 123" has it
    // at byte 10; the character before it, the blank at byte 9, is dropped too, leaving
    // "Auto-Moto". A value without a dash still adds an empty line, which keeps the lines in step
    // with those of GetMarketplaceGroupEntries.
    size_t dash = escaped.rfind('-');
    std::string name = dash == std::string::npos ? std::string() : escaped.substr(0, PreviousCharStart(escaped, dash));
    text += name + "\r\n";
  }
}

void GetMarketplaceGroupEntries(std::string& text) {
  // The order matters: FilterGroupNameChars sees the backslashes put before apostrophes, but not
  // those put before double quotes, which are added after it.
  for (const std::string& value : MarketplaceGroupValues())
    text += Escaped(FilterGroupNameChars(Escaped(value, '\'')), '"') + "\r\n";
}

// --- visit statistics ----------------------------------------------------------------------

namespace {

// id of the ad's first open period; "" when none.
std::string OpenPeriodId(SqliteDb& db, const std::string& ad_id) {
  // A period is open when it has a start and no end. With several open, the lowest id is taken.
  return db
      .Query("SELECT id FROM table_statistiche WHERE idannuncio = ? AND IFNULL(inizio, '') <> '' "
             "AND IFNULL(fine, '') = '' ORDER BY id LIMIT 1",
             {ad_id})
      .Scalar();
}

// One transaction under DatabaseLock; inside a transaction this thread already holds (the
// lock is held for a whole transaction) the work joins it.
void WriteInTransaction(SqliteDb& db, const std::function<void()>& work) {
  // Taken before asking InTransaction, so that a transaction found open belongs to this thread and
  // not to another one. Joined work is committed or rolled back with the outer transaction.
  DatabaseLockGuard guard;
  if (db.InTransaction())
    work();
  else
    RunInTransaction(db, work);
}

}  // namespace

void StartVisitPeriod(const std::string& ad_id, const QDateTime& now) {
  try {
    SqliteDb& db = Db();
    std::string moment = DateTimeToDbText(now);
    WriteInTransaction(db, [&] {
      // An open row is reused with a new start, since OpenPeriodId would not find a second open
      // one while the first exists. The INSERT names no columns, so it depends on
      // table_statistiche having exactly these six in this order; with another count it fails and
      // the catch below hides it.
      std::string period = OpenPeriodId(db, ad_id);
      if (!period.empty())
        db.Execute("UPDATE table_statistiche SET inizio = ?, fine = '' WHERE id = ?", {moment, period});
      else
        db.Execute("INSERT INTO table_statistiche VALUES (NULL, ?, ?, '', '0', '0')", {ad_id, moment});
    });
  } catch (...) {
  }
}

void CloseVisitPeriod(const std::string& ad_id, const QDateTime& now) {
  try {
    SqliteDb& db = Db();
    std::string moment = DateTimeToDbText(now);
    WriteInTransaction(db, [&] {
      std::string period = OpenPeriodId(db, ad_id);
      if (period.empty()) return;
      // Used when the ad's row is gone: the period then closes with nothing added.
      std::string visits = "0", mails = "0";
      ResultTable ad = db.Query("SELECT visite, mail FROM table_annunci WHERE id = ? LIMIT 1", {ad_id});
      if (ad.RowCount() > 0) {
        visits = ad.Field(0, "visite");
        mails = ad.Field(0, "mail");
      }
      long long v = 0, m = 0;
      if (!StrictInteger(visits, v) || !StrictInteger(mails, m)) return;  // the period stays open
      // The counts are added to what the row already holds: a stored 3 and an ad count of 12 give
      // 15. The ad's own counters are not reset here.
      db.Execute("UPDATE table_statistiche SET fine = ?, visite = visite + ?, email = email + ? WHERE id = ?",
                 {moment, v, m, period});
    });
  } catch (...) {
  }
}

std::vector<TStats> ReadVisitStatistics(const std::string& from, const std::string& to) {
  std::vector<TStats> records;
  try {
    SqliteDb& db = Db();
    ResultTable ads = db.Query("SELECT id, titolo, rif, prezzo FROM table_annunci ORDER BY id");
    for (int i = 0; i < ads.RowCount(); ++i) {
      // Dates are compared as text, so from and to must be written in the stored format. An open
      // period has an empty fine, which sorts before any date, so it can be included as well.
      ResultTable periods = db.Query(
          "SELECT inizio, fine, visite, email FROM table_statistiche WHERE idannuncio = ? AND inizio >= ? "
          "AND fine <= ? ORDER BY id",
          {ads.Field(i, "id"), from, to});
      if (periods.RowCount() == 0) continue;
      TStats record;
      record.Title = ads.Field(i, "titolo");
      if (!ads.Field(i, "rif").empty()) record.Title += "(" + ads.Field(i, "rif") + ")";
      record.Price = ads.Field(i, "prezzo");
      for (int p = 0; p < periods.RowCount(); ++p) {
        record.Views += ReadLenientInteger(periods.Field(p, "visite"));
        record.Emails += ReadLenientInteger(periods.Field(p, "email"));
        record.Seconds += PeriodSeconds(periods.Field(p, "inizio"), periods.Field(p, "fine"));
      }
      // Added after the ad's last period was read, so an error leaves complete records of the
      // earlier ads and none for the current one.
      records.push_back(std::move(record));
    }
  } catch (...) {
  }
  return records;
}


// --- list views ----------------------------------------------------------------------------









