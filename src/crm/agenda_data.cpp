/*
 * Keeps the agenda notes in the SQLite table table_agenda, works out which ones are due, and turns
 * them into an enciphered text for exchange with a web script. Rows become AgendaNote values, and
 * dates stay in the stored text form until a due moment has to be computed. The smarca column
 * drives the alerts: only rows holding '0' are examined, and postponing retires one row and adds a
 * fresh copy. For the exchange, the text builder and the parser must agree on key, column order
 * and separators. The timing object is shared by the clock and the web request.
 */
#include "crm/agenda_data.h"

#include <QLocale>

#include <set>

#include "core/app_state.h"
#include "core/encoding.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/http_client.h"

// One instance for the whole process, handed out by mutable reference, so a change to it affects
// later calls of AgendaNow and AgendaCloudRequest.
AgendaTiming& CrmTiming() {
  static AgendaTiming timing;
  return timing;
}

// A valid Now in the timing object replaces the real clock and stays fixed until it is changed.
QDateTime AgendaNow() { return CrmTiming().Now.isValid() ? CrmTiming().Now : CoreNow(); }

namespace {
const char* const kBandBounds[] = {"00.00.00", "08.00.00", "10.00.00", "12.00.00", "14.00.00",
                                   "16.00.00", "18.00.00", "20.00.00", "23.59.59"};
constexpr size_t kMaxAnswer = 32 * 1024 * 1024;
constexpr const char* kBuiltInAgendaKey = "k7v2m9q4x1z8p3w";
}  // namespace

const char* const kAgendaAnswerEnd = "END";

// Bands 1 and 8 are the wide ends of the day, and the two-hour bands between them come from the
// hour: 13:30 gives (13 - 8) / 2 + 2 = 4, which is 12.00.00 to 14.00.00 in kBandBounds. The last
// second of the day belongs to no band and gives 0, for which the start and end texts are empty.
int AgendaBand(const QTime& t) {
  if (t < QTime(8, 0)) return 1;
  if (t >= QTime(23, 59, 59)) return 0;
  if (t >= QTime(20, 0)) return 8;
  return (t.hour() - 8) / 2 + 2;
}

std::string AgendaBandStart(int band) { return band >= 1 && band <= 8 ? kBandBounds[band - 1] : ""; }
std::string AgendaBandEnd(int band) { return band >= 1 && band <= 8 ? kBandBounds[band] : ""; }

std::string AgendaMonthName(int month) {
  return QLocale(QLocale::Italian, QLocale::Italy).monthName(month, QLocale::LongFormat).toStdString();
}

// Looks at the six days after Monday for a change of month or year. The week of 2024-04-29 gives
// "Aprile, Maggio 2024"; that of 2024-12-30 gives "Dicembre 2024, Gennaio 2025", each month with
// its own year.
std::string AgendaMonthLabel(const QDate& monday) {
  auto upper = [](std::string s) { return CapitalizeFirst(s); };
  const std::string m1 = upper(AgendaMonthName(monday.month()));
  const std::string y1 = std::to_string(monday.year());
  std::string month_part, year_part;
  for (int d = 1; d < 7; ++d) {
    const QDate day = monday.addDays(d);
    if (month_part.empty() && day.month() != monday.month()) month_part = ", " + upper(AgendaMonthName(day.month()));
    if (year_part.empty() && day.year() != monday.year()) year_part = " " + std::to_string(day.year());
  }
  if (!year_part.empty()) return m1 + " " + y1 + month_part + year_part;
  return m1 + month_part + " " + y1;
}

AgendaNote ReadNote(const ResultTable& t, int r) {
  AgendaNote n;
  n.id = t.Field(r, "id");
  n.oggetto = t.Field(r, "oggetto");
  n.nota = t.Field(r, "nota");
  n.data = t.Field(r, "data");
  n.suono = t.Field(r, "suono");
  n.avvisaprima = t.Field(r, "avvisaprima");
  n.smarca = t.Field(r, "smarca");
  n.userid = t.Field(r, "userid");
  n.colore = t.Field(r, "colore");
  return n;
}

// The range is half open: a note exactly at `to` is left out, so adjoining ranges never return it
// twice. The comparison is on text, which follows time order because the stored form is
// zero-padded from year down to second.
std::vector<AgendaNote> NotesBetween(SqliteDb& db, const std::string& from, const std::string& to) {
  ResultTable t = db.Query("SELECT * FROM table_agenda WHERE data >= ? AND data < ? ORDER BY data ASC", {from, to});
  std::vector<AgendaNote> notes;
  for (int r = 0; r < t.RowCount(); ++r) notes.push_back(ReadNote(t, r));
  return notes;
}

std::optional<AgendaNote> FindNote(SqliteDb& db, const std::string& id) {
  ResultTable t = db.Query("SELECT * FROM table_agenda WHERE id = ?", {id});
  if (t.RowCount() == 0) return std::nullopt;
  return ReadNote(t, 0);
}

std::string WriteNote(SqliteDb& db, const std::string& id, const AgendaNote& n) {
  if (id == "??") {
    db.Execute("INSERT INTO table_agenda VALUES (NULL,?,?,?,?,?,?,?,?)",
               {n.oggetto, n.nota, n.data, n.suono, n.avvisaprima, n.smarca, n.userid, n.colore});
    return std::to_string(db.LastInsertRowId());
  }
  db.Execute(
      "UPDATE table_agenda SET oggetto = ?, nota = ?, data = ?, suono = ?, avvisaprima = ?, smarca = ?, userid = ?, "
      "colore = ? WHERE id = ?",
      {n.oggetto, n.nota, n.data, n.suono, n.avvisaprima, n.smarca, n.userid, n.colore, id});
  return id;
}

// The lead is in minutes: a note at 10.00.00 with avvisaprima "15" is due at 09.45.00. An empty
// lead counts as 0, while an unreadable lead or date gives nullopt.
std::optional<QDateTime> NoteDueMoment(const AgendaNote& note) {
  const std::string lead_text = note.avvisaprima.empty() ? "0" : note.avvisaprima;
  auto lead = ParseInteger(lead_text);
  const QDateTime at = DbTextToDateTime(note.data);
  if (!lead || !at.isValid()) return std::nullopt;
  return at.addSecs(-60LL * *lead);
}

std::vector<AgendaNote> DueNotes(SqliteDb& db, const QDateTime& now) {
  ResultTable t = db.Query("SELECT * FROM table_agenda WHERE smarca = '0'");
  std::vector<AgendaNote> due;
  for (int r = 0; r < t.RowCount(); ++r) {
    AgendaNote n = ReadNote(t, r);
    auto at = NoteDueMoment(n);
    if (!at) {
      // Told once per note and value, not at every check.
      static std::set<std::string> told;
      const std::string what = n.id + "|" + n.data + "|" + n.avvisaprima;
      // Edited values form a new key and are reported again. Once 1000 keys are held, further
      // unreadable notes are skipped without a log line.
      if (told.size() < 1000 && told.insert(what).second)
        AddLog("Agenda: nota " + n.id + " saltata, data o preavviso non leggibili (\"" + Utf8Left(n.data, 40) +
               "\", \"" + Utf8Left(n.avvisaprima, 20) + "\")");
      continue;
    }
    // Strictly later: a note due exactly at `now` waits for a later check.
    if (!(now > *at)) continue;
    due.push_back(std::move(n));
  }
  return due;
}

// Returns the id of the new copy, or an empty text when the note does not exist. Retiring the old
// row and inserting the copy share one transaction, so a failure cannot leave the note retired
// without its successor.
std::string PostponeNote(SqliteDb& db, const std::string& id, int minutes, const QDateTime& now) {
  auto note = FindNote(db, id);
  if (!note) return {};
  DatabaseLockGuard lock;
  std::string copy_id;
  db.BeginTransaction();
  try {
    db.Execute("UPDATE table_agenda SET smarca = '-1' WHERE id = ?", {id});
    QDateTime at = DbTextToDateTime(note->data);
    at = at.isValid() ? at.addSecs(60LL * minutes) : now.addSecs(60LL * minutes);
    // Postponing counts from the note's own time unless that has already passed. With 15 minutes,
    // a note at 10:00 moves to 10:15 when it is 09:50, but to 10:45 when it is 10:30.
    if (now > at) at = now.addSecs(60LL * minutes);
    AgendaNote copy = *note;
    auto lead = ParseInteger(note->avvisaprima);
    // A lead as long as the delay would cancel it: 30 minutes of lead on a note moved from 10:00
    // to 10:15 would make it due at 09:45.
    if (lead && *lead >= minutes) copy.avvisaprima = "0";
    copy.smarca = "0";
    copy.data = DateTimeToDbText(at);
    copy_id = WriteNote(db, "??", copy);
    db.Commit();
  } catch (...) {
    if (db.InTransaction()) db.Rollback();
    throw;
  }
  return copy_id;
}

// An unreadable settings file is treated like a missing entry: both end in the built-in key.
std::string AgendaCipherKey() {
  std::string key;
  try {
    IniFile ini(SettingsFilePath());
    key = ini.ReadString("Agenda", "chiave");
  } catch (...) {
  }
  return key.empty() ? kBuiltInAgendaKey : key;
}

std::string BuildAgendaTransferText(SqliteDb& db, const std::string& key) {
  ResultTable t = db.Query(
      "SELECT id, oggetto, nota, data, suono, avvisaprima, smarca, userid, colore FROM table_agenda ORDER BY id");
  std::string text;
  for (int r = 0; r < t.RowCount(); ++r) {
    // Every field, the ninth included, is closed by ";;", which the parser relies on. Hex digits
    // keep separators and line breaks inside a note from being taken for structure.
    for (int c = 0; c < 9; ++c) text += EncipherHex(t.Field(r, c), key) + ";;";
    text += "\r\n";
  }
  return text;
}

namespace {
// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point for each sequence length, indexed by the number of continuation bytes.
    // C0 AF decodes to 0x2F, below 0x80, and is refused as overlong.
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A field of the stored copy: UTF-8 as we write it, or Windows-1252 from an older copy.
std::string StoredFieldText(const std::string& bytes) { return IsUtf8(bytes) ? bytes : AnsiToUtf8(bytes); }
}  // namespace

// All or nothing: one malformed line rejects the whole answer with nullopt. An answer holding only
// the end line gives an empty list instead, so callers can tell an empty copy from a damaged one.
std::optional<std::vector<std::array<std::string, 9>>> ParseAgendaTransferText(const std::string& answer,
                                                                               const std::string& key) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Adds at least one line even for an empty answer, so lines.back() below has an element to read.
  for (;;) {
    const size_t end = answer.find('\n', start);
    std::string line = answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A whole answer ends with the script's end line (a line break after it may follow); anything
  // else was cut on the way.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  if (lines.back() != kAgendaAnswerEnd) return std::nullopt;
  lines.pop_back();
  std::vector<std::array<std::string, 9>> notes;
  for (const std::string& line : lines) {
    std::array<std::string, 9> fields;
    size_t pos = 0;
    for (int f = 0; f < 9; ++f) {
      const size_t cut = line.find(";;", pos);
      if (cut == std::string::npos) return std::nullopt;
      const std::string hex = line.substr(pos, cut - pos);
      if (hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return std::nullopt;
      if (hex.size() % 2 != 0) return std::nullopt;
      fields[f] = StoredFieldText(DecipherHex(hex, key));
      pos = cut + 2;
    }
    // A note needs an id, and nothing may follow its ninth separator.
    if (fields[0].empty() || pos != line.size()) return std::nullopt;
    notes.push_back(std::move(fields));
  }
  return notes;
}

// Every failure, exceptions included, comes back as an empty text, which ParseAgendaTransferText
// refuses for want of the end line. `dati` is sent only for "export".
std::string AgendaCloudRequest(const std::string& op, const std::string& dati, const std::string& user,
                               const std::string& access_key) {
  try {
    platform::HttpClient http;
    http.SetAccept("text/html; */*");
    http.SetFollowRedirects(true);
    http.SetReadTimeout(std::chrono::milliseconds(CrmTiming().CloudReadTimeoutMs));
    http.SetTotalTimeout(std::chrono::milliseconds(CrmTiming().CloudReadTimeoutMs * 4));
    platform::HeaderList fields{{"email", SettingText(SettingKey::Subito_Email)},
                                {"utente", user},
                                {"chiave", access_key}};
    if (op == "export") fields.emplace_back("dati", dati);
    fields.emplace_back("op", op);
    http.SetHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    platform::HttpResponse r = http.PostForm(EndpointUrl(Endpoint::Vendor, "/agenda.php"), fields);
    if (!r.Ok() || r.status != 200 || r.body.size() > kMaxAnswer) {
      AddLog("Agenda cloud (" + op + "): nessuna risposta valida " + r.error);
      return {};
    }
    return r.body;
  } catch (...) {
    return {};
  }
}
