/*
 * Moves small settings between memory and two stores: rows of table_opzioni in the SQLite database
 * and keys of an INI settings file. The database writers share one update-or-insert helper run
 * inside a transaction, and each overload without a database argument takes the global Database,
 * giving an empty or false result when that is null. The INI writers hand a callback to
 * UpdateIniFile, while the readers work on an IniFile the caller has already loaded. Layout
 * planning, centring and the countdown arithmetic store nothing, so they depend only on their
 * arguments.
 */
#include "core/option_table.h"


#include "core/database.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/settings_values.h"

namespace {

// Upsert of one option inside the caller's transaction.
void UpsertOption(SqliteDb& db, const std::string& name, const std::string& value) {
  db.Execute("UPDATE table_opzioni SET valore = ? WHERE opzione = ?", {value, name});
  // The row count must be read right after the UPDATE, before another statement replaces it. Zero
  // means no row matched, which is the one case that needs an INSERT.
  if (db.RowsChanged() == 0) db.Execute("INSERT INTO table_opzioni (opzione, valore) VALUES (?, ?)", {name, value});
}

int ReadLayoutInt(const IniFile& ini, const char* key, int def) {
  long long v = ini.ReadInteger("Generale", key, def);
  // Out-of-range values are replaced, not clamped: 100000 is kept, while 100001 and -1 both give
  // def. Testing the long long first means the cast to int cannot overflow.
  if (v < 0 || v > 100000) return def;
  return static_cast<int>(v);
}

const char kGenerale[] = "Generale";

}  // namespace

// --- table_opzioni ------------------------------------------------------------------------

std::string ReadOption(SqliteDb& db, const std::string& name) {
  try {
    return db.Query("SELECT valore FROM table_opzioni WHERE opzione = ? ORDER BY id LIMIT 1", {name}).Scalar();
  } catch (const std::exception&) {
    return {};
  }
}

std::string ReadOption(const std::string& name) {
  auto db = Database;
  return db ? ReadOption(*db, name) : std::string();
}

bool WriteOption(SqliteDb& db, const std::string& name, const std::string& value) {
  try {
    // An exception from UpsertOption passes through RunInTransaction before it becomes false here,
    // so the transaction helper sees the failure too.
    RunInTransaction(db, [&] { UpsertOption(db, name, value); });
    return true;
  } catch (const std::exception& e) {
    AddLog("WriteOption " + name + ": " + e.what());
    return false;
  }
}

bool WriteOption(const std::string& name, const std::string& value) {
  auto db = Database;
  return db ? WriteOption(*db, name, value) : false;
}

// --- signatures ---------------------------------------------------------------------------

bool SalvaFirma(SqliteDb& db, const SignatureTexts& texts) {
  try {
    // With a transaction per key, a failure halfway could leave a mix of old and new signatures.
    RunInTransaction(db, [&] {
      for (size_t i = 0; i < kSignatureKeys.size(); ++i) UpsertOption(db, kSignatureKeys[i], texts[i]);
    });
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("SalvaFirma: ") + e.what());
    return false;
  }
}

bool SalvaFirma(const SignatureTexts& texts) {
  auto db = Database;
  return db ? SalvaFirma(*db, texts) : false;
}

LoadedSignatures CaricaFirma(SqliteDb& db) {
  LoadedSignatures loaded;
  // The try encloses the whole loop, so signatures read before a failure are still returned and
  // the later ones stay nullopt.
  try {
    for (size_t i = 0; i < kSignatureKeys.size(); ++i) {
      ResultTable rows =
          db.Query("SELECT valore FROM table_opzioni WHERE opzione = ? ORDER BY id LIMIT 1", {kSignatureKeys[i]});
      if (rows.RowCount() == 0) continue;
      std::string text = rows.Field(0, 0);
      if (i == 0 && text.find("compila3()") != std::string::npos) {
        // If this UPDATE throws, loaded[0] is still nullopt, because the text is stored only after
        // it.
        DatabaseLockGuard lock;
        db.Execute("UPDATE table_opzioni SET valore = ? WHERE opzione = ?", {std::string(), kSignatureKeys[0]});
        // The text was read before the UPDATE, so the local copy has to be emptied as well.
        text.clear();
      }
      loaded[i] = std::move(text);
    }
  } catch (const std::exception& e) {
    AddLog(std::string("CaricaFirma: ") + e.what());
  }
  return loaded;
}

LoadedSignatures CaricaFirma() {
  auto db = Database;
  return db ? CaricaFirma(*db) : LoadedSignatures{};
}

// --- window layout ------------------------------------------------------------------------

WindowLayout ReadWindowLayout(const IniFile& ini) {
  WindowLayout layout;
  for (int i = 0; i < 9; ++i)
    layout.columns[i] = ReadLayoutInt(ini, ("colonna" + std::to_string(i + 1)).c_str(), kLayoutColumnDefaults[i]);
  layout.height = ReadLayoutInt(ini, "altezza", kLayoutHeightDefault);
  layout.width = ReadLayoutInt(ini, "larghezza", kLayoutWidthDefault);
  layout.maximized = ini.ReadBool(kGenerale, "maximized", false);
  return layout;
}

void WriteWindowLayout(IniFile& ini, const WindowLayout& layout) {
  for (int i = 0; i < 9; ++i) ini.WriteInteger(kGenerale, "colonna" + std::to_string(i + 1), layout.columns[i]);
  ini.WriteInteger(kGenerale, "altezza", layout.height);
  ini.WriteInteger(kGenerale, "larghezza", layout.width);
  ini.WriteBool(kGenerale, "maximized", layout.maximized);
}

LayoutPlan PlanWindowLayout(const WindowLayout& layout, const WindowLayout& design) {
  LayoutPlan plan;
  if (layout.maximized) {
    plan.maximize = true;
    return plan;
  }
  for (int i = 0; i < 9; ++i) {
    // With the default design, a stored colonna2 of 150 differs from 120, so columns[1] becomes
    // 150 and centring is requested.
    if (layout.columns[i] != design.columns[i]) {
      plan.columns[i] = layout.columns[i];
      plan.center = true;
    }
  }
  if (layout.height != design.height) plan.height = layout.height;
  if (layout.width != design.width) plan.width = layout.width;
  // The optionals are tested for presence, not value, so a changed height of 0 still asks for
  // centring.
  plan.center = plan.center || plan.height || plan.width;
  return plan;
}

Position CenterInClient(int client_width, int client_height, int width, int height) {
  // A window larger than the client area gets a negative offset: (800 - 1041) / 2 is -120.
  return Position{(client_width - width) / 2, (client_height - height) / 2};
}



bool SalvaDimensioniFinestra(const std::string& path, const WindowLayout& layout) {
  return UpdateIniFile(path, [&](IniFile& ini) { WriteWindowLayout(ini, layout); });
}

// --- name-on-photo colours ----------------------------------------------------------------

bool SalvataggioColore(const std::string& path, const NameColours& colours) {
  return UpdateIniFile(path, [&](IniFile& ini) {
    ini.WriteString("Colori", "sfondo", ColorToText(colours.sfondo));
    ini.WriteString("Colori", "bordo", ColorToText(colours.bordo));
    ini.WriteString("Colori", "testo", ColorToText(colours.testo));
    ini.WriteString("Colori", "percentuale", colours.percentuale);
    ini.WriteString("Colori", "fontname", colours.fontname);
  });
}

// --- automatic bump countdown -------------------------------------------------------------

std::optional<long long> AutoUpIntervalForIndex(long long index) {
  if (index < 0 || index >= static_cast<long long>(kAutoUpIntervalHours.size())) return std::nullopt;
  return kAutoUpIntervalHours[static_cast<size_t>(index)] * 3600LL;
}

long long ComputeAutoUpCountdown(const IniFile& ini, long long current, const QDateTime& now) {
  // A missing incima reads as index 5, which is 24 hours or 86400 seconds. The passed-in current
  // is used only when the stored index lies outside the list.
  long long interval = AutoUpIntervalForIndex(ini.ReadInteger(kGenerale, "incima", 5)).value_or(current);
  std::optional<QDateTime> moment = TextToMoment(ini.ReadString(kGenerale, "timeup", MomentToText(now)));
  if (!moment) return interval;
  QDateTime t = *moment;
  if (t > now) return now.secsTo(t);
  // Jump close to now at once, then step by days keeping the clock time.
  long long days = t.daysTo(now);
  // One day is held back so that the loop below can settle the clock time. From Monday 10:00 to
  // Thursday 22:00 daysTo gives 3, t jumps to Wednesday 10:00, the loop moves it to Friday 10:00,
  // and 12 hours remain.
  if (days > 1) t = t.addDays(days - 1);
  while (now > t) t = t.addDays(1);
  if (!t.isValid()) return interval;
  return now.secsTo(t);
}

std::string AutoUpMomentText(const QDateTime& now, long long countdown) {
  // An absolute moment is stored instead of the seconds left, so ComputeAutoUpCountdown can allow
  // for time that passed since the save.
  QDateTime t = now.addSecs(countdown);
  if (!t.isValid()) return "0";
  return MomentToText(t);
}

bool SalvataggioAutoUp(const std::string& path, long long countdown, const QDateTime& now) {
  return UpdateIniFile(path, [&](IniFile& ini) { ini.WriteString(kGenerale, "timeup", AutoUpMomentText(now, countdown)); });
}
