/*
 * Converts setting values between their typed form and the text stored in the INI file, and holds
 * the catalogue that gives each setting its section, key, kind, default, range, holder and saver.
 * BuildCatalogue fills a builder section by section; SettingsCatalogue runs it once, on first use,
 * and keeps the result for the whole run. FindSetting searches that list, and the typed default
 * readers pass the default text they find through TextToBool or TextToInteger. Apart from
 * VendorRelayAccessToken, the code here opens no settings file: loading and saving are up to the
 * callers.
 */
#include "core/settings_values.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>

#include "core/ini_file.h"
#include "core/text_helpers.h"
#include "platform/app_paths.h"

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Compares byte by byte. The casts to unsigned char are needed because std::tolower has undefined
// behaviour for a negative char, which a non-ASCII byte can be.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Pairs a colour name with its number, red in the lowest byte: clRed is 0x0000FF and clBlue is
// 0xFF0000. Two numbers appear twice in the table, 0xC0C0C0 and 0x808080, so ColorToText writes
// clSilver and clGray, while clLtGray and clDkGray are understood only when read.
struct NamedColour {
  const char* name;
  long long number;  // 0x00BBGGRR
};
// The first name of a number is the one written.
constexpr NamedColour kColourNames[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080},     {"clGreen", 0x008000},   {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080},     {"clTeal", 0x808000},    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},        {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clLtGray", 0xC0C0C0}, {"clDkGray", 0x808080},
};

// Digits of one date or time field.
std::optional<int> Field(std::string_view s, size_t max_digits) {
  // The length limit also keeps the sum small: callers allow at most four digits, so v stays
  // within 9999 and cannot overflow. Signs and blanks are not digits and refuse the field.
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Any one character of separators ends a part, and empty parts are kept, so "1//24" split on "/"
// gives "1", "" and "24". Empty input gives one empty part. The parts are views into the caller's
// text, which must outlive them.
std::vector<std::string_view> SplitOn(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::string BoolToText(bool value) { return value ? "1" : "0"; }

// Any number other than 0 counts as true, so "1", "-1" and "$FF" are all true. Text that is not a
// number gives no value, which leaves the choice of a default to the caller.
std::optional<bool> TextToBool(std::string_view text) {
  auto n = TextToInteger(text);
  if (!n) return std::nullopt;
  return *n != 0;
}

// Reads an optional sign, then an optional $ or 0x prefix for base 16, then the digits: "-$10"
// gives -16 and "0x1F" gives 31. The sign has to come before the prefix, and blanks are cut only
// at the outer ends.
std::optional<long long> TextToInteger(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // The magnitude is read unsigned because the negative range reaches one further:
  // 9223372036854775808 is allowed after a minus sign but not without one.
  const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  const auto value = ReadDigitsUpTo(s, base, negative ? limit + 1 : limit);
  if (!value) return std::nullopt;
  // A magnitude of limit + 1 does not fit a long long, so it cannot be converted and negated like
  // the others; the smallest value is returned directly.
  if (negative) return *value == limit + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(*value);
  return static_cast<long long>(*value);
}

// Packs blue, green and red from high to low byte, the reverse of the usual RRGGBB order: red
// 0x12, green 0x34 and blue 0x56 give 0x563412. Alpha is dropped.
long long ColorToNumber(const QColor& colour) {
  return (static_cast<long long>(colour.blue()) << 16) | (colour.green() << 8) | colour.red();
}

// Undoes ColorToNumber by taking the three low bytes; higher bits are ignored and the colour comes
// out opaque.
QColor NumberToColor(long long number) {
  return QColor(static_cast<int>(number & 0xFF), static_cast<int>((number >> 8) & 0xFF),
                static_cast<int>((number >> 16) & 0xFF));
}

// Writes a name when the table has one, else $ and eight hexadecimal digits: red 0x12, green 0x34
// and blue 0x56 become $00563412. TextToColor reads both forms back to the same colour, apart from
// alpha.
std::string ColorToText(const QColor& colour) {
  long long number = ColorToNumber(colour);
  for (const NamedColour& named : kColourNames)
    if (named.number == number) return named.name;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "$%08llX", number);
  return buffer;
}

// Tries the names first, in any letter case, then every number form that TextToInteger takes, so
// clred, 255 and $0000FF all mean red.
std::optional<QColor> TextToColor(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  for (const NamedColour& named : kColourNames)
    if (EqualNoCase(s, named.name)) return NumberToColor(named.number);
  auto number = TextToInteger(s);
  // Numbers beyond 24 bits are refused here because NumberToColor would silently drop their high
  // bits: $FF000000 would turn into black.
  if (!number || *number < 0 || *number > 0xFFFFFF) return std::nullopt;
  return NumberToColor(*number);
}

// Writes the day first and dots in the time, for example 05/03/2024 09.05.00, a form that
// TextToMoment reads back. Fractions of a second are lost, and an invalid moment gives empty text.
std::string MomentToText(const QDateTime& moment) {
  return moment.toString(QStringLiteral("dd/MM/yyyy HH.mm.ss")).toStdString();
}

// Accepts one or two digits for day and month, a short or full year, and a time with dots or
// colons, with or without seconds; a date alone means midnight. "5/3/24 9.05" splits into 5, 3, 24
// and 9, 05 and gives 5 March 2024, 09:05:00. A part that fails makes the whole result empty, so a
// caller never gets a partly read moment.
std::optional<QDateTime> TextToMoment(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  size_t blank = s.find(' ');
  std::string_view date_part = s.substr(0, blank);
  // The substring still starts with the blank that was found, and more may follow, so it is
  // trimmed again before the split.
  std::string_view time_part = blank == std::string_view::npos ? std::string_view() : TrimBlanks(s.substr(blank));

  auto d = SplitOn(date_part, "/");
  if (d.size() != 3) return std::nullopt;
  auto day = Field(d[0], 2), month = Field(d[1], 2), year = Field(d[2], 4);
  if (!day || !month || !year) return std::nullopt;
  int y = *year;
  // Tests how many digits were typed, not the value: 24 becomes 2024, while 0024 stays the year
  // 24.
  if (d[2].size() <= 2) y += 2000;
  QDate date(y, *month, *day);
  // Field checks digits only; impossible dates such as 31/02/2024 are refused here.
  if (!date.isValid()) return std::nullopt;

  QTime time(0, 0, 0);
  if (!time_part.empty()) {
    auto t = SplitOn(time_part, ".:");
    if (t.size() < 2 || t.size() > 3) return std::nullopt;
    auto h = Field(t[0], 2), m = Field(t[1], 2);
    std::optional<int> sec = t.size() == 3 ? Field(t[2], 2) : std::optional<int>(0);
    if (!h || !m || !sec) return std::nullopt;
    time = QTime(*h, *m, *sec);
    if (!time.isValid()) return std::nullopt;
  }
  QDateTime moment(date, time);
  if (!moment.isValid()) return std::nullopt;
  return moment;
}

std::string SettingsFilePath() { return (platform::DataFolder() / "Brivolampex.INI").string(); }

// --- catalogue ---------------------------------------------------------------------------

namespace {

using K = SettingKind;
using D = DefaultSource;
using S = SettingSaver;

// Texts built while the catalogue is made must outlive the catalogue.
const char* Keep(std::string text) {
  // Each string sits in its own heap object because the vector moves its elements as it grows. A
  // short text is often stored inside the std::string itself, so with plain strings in the vector
  // the pointers handed out earlier could dangle. The vector is first built while the static
  // catalogue is being made, so at exit it is destroyed after the catalogue.
  static std::vector<std::unique_ptr<std::string>> kept;
  kept.push_back(std::make_unique<std::string>(std::move(text)));
  return kept.back()->c_str();
}

// Builds the catalogue one section at a time.
struct Catalogue {
  std::vector<SettingEntry> entries;
  // Section and saver are remembered state: Add stamps the current pair on each entry, so the
  // order of calls in BuildCatalogue decides where a key belongs.
  const char* section = "";
  SettingSaver saver = S::FullSave;

  // Sets the saver back to FullSave unless one is given, so a plain Section call after a special
  // one returns the following entries to the full save.
  void Section(const char* name, SettingSaver s = S::FullSave) {
    section = name;
    saver = s;
  }
  void Add(const char* key, K kind, const char* def, const char* held, int min = 0, int max = 0,
           D source = D::Fixed) {
    entries.push_back(SettingEntry{section, key, kind, def, held, min, max, source, saver});
  }
  // An entry held by a control of another window.
  void Add(const char* key, K kind, const char* def, SettingControl held, int min = 0, int max = 0) {
    // Adds the entry with an empty holder name, then sets the control on the entry just pushed.
    // Another push between the two lines would put the control on the wrong entry.
    Add(key, kind, def, "", min, max);
    entries.back().control = held;
  }
  void Bool(const char* key, bool def, const char* held) { Add(key, K::Bool, def ? "1" : "0", held); }
  void Bool(const char* key, bool def, SettingControl held) { Add(key, K::Bool, def ? "1" : "0", held); }
  void Int(const char* key, const char* def, SettingControl held, int min = 0, int max = 0) {
    Add(key, K::Integer, def, held, min, max);
  }
  void Index(const char* key, const char* def, SettingControl held) { Add(key, K::Index, def, held); }
  void Text(const char* key, SettingControl held, const char* def = "") { Add(key, K::Text, def, held); }
  void Int(const char* key, const char* def, const char* held, int min = 0, int max = 0) {
    Add(key, K::Integer, def, held, min, max);
  }
  void Index(const char* key, const char* def, const char* held) { Add(key, K::Index, def, held); }
  void Text(const char* key, const char* held, const char* def = "") { Add(key, K::Text, def, held); }
  void Scrambled(const char* key, const char* held) { Add(key, K::Scrambled, "", held); }
  // Leaves the default text empty, because the real default is known only at run time, such as the
  // account's email. SettingDefault returns "" for these entries, so a caller has to look at the
  // entry's DefaultSource as well.
  void From(const char* key, K kind, D source, const char* held) { Add(key, kind, "", held, 0, 0, source); }
  // The wait group of a portal page.
  void Wait(const char* prefix, const char* attesa, const char* fissa, const char* random, const char* variabile,
            int max, const char* def_attesa, bool def_fissa, const char* def_variabile) {
    // The four keys are the same in each section that uses this method; only the control names
    // differ. Keep is needed because the joined names are temporaries. With "Autoscout24_",
    // "Attesa", 300 and "20", attesa is held by Autoscout24_Attesa, defaults to 20 and ranges from
    // 1 to 300.
    Int("attesa", def_attesa, Keep(std::string(prefix) + attesa), 1, max);
    Bool("attesafissa", def_fissa, Keep(std::string(prefix) + fissa));
    // The opposite of attesafissa, so that exactly one of the two choices is on by default.
    Bool("attesarandom", !def_fissa, Keep(std::string(prefix) + random));
    Index("attesavariabile", def_variabile, Keep(std::string(prefix) + variabile));
  }
};

// Meant to run once, from SettingsCatalogue: each call adds new texts to the list in Keep, which
// has no lock and is never emptied. A section and key pair must not occur twice, since FindSetting
// returns the first match.
std::vector<SettingEntry> BuildCatalogue() {
  Catalogue c;

  c.Section("stampanti");
  c.Text("stampantedepliant", "StampanteDepliant");
  c.Text("stampanteetichette", "StampanteEtichette");
  c.Int("larghezza", "60", "LarghezzaRotolo", 20, 2000);
  c.Bool("prezzosucodice", true, "PrezzoSuCodice");

  c.Section("Subito");
  c.Scrambled("password", "Subito_Password");
  c.Scrambled("passwordmultigestionale", "SubitoMultigestionale_Password");
  c.Text("nome", "Subito_Nome");
  c.Text("regione", "Subito_Regione");
  c.Text("citta", "Subito_Citta");
  c.Text("provincia", "Subito_Provincia");
  c.Bool("privato", false, "Subitoprivato");
  c.Bool("azienda", true, "SubitoAzienda");
  c.Int("attesa", "10", "Subito_Attesa", 1, 100000);
  c.Bool("attesafissa", false, "Subito_Attesa_fissa");
  c.Bool("attesarandom", true, "Subito_Attesa_random");
  c.Index("attesavariabile", "2", "Subito_Attesa_variabile");
  c.Bool("usamultigestionalemotori", false, "Subito_UsaMultigestionaleMotori");
  c.Bool("pubblicazioneimmediata", false, "PubblicazioneImmediata");
  c.Bool("nonews", false, "NoNews");
  c.Bool("esperto", true, "Modalita_Esperto");
  c.Bool("schedule", false, "ScheduleBox");
  // This control belongs to another window, so it is given as a SettingControl value, which picks
  // the overload that leaves the holder name empty.
  c.Bool("scheduleautostart", false, SettingControl::ScheduleAutostart);
  c.Int("scheduleritardo", "15", SettingControl::ScheduleRitardo);
  c.Bool("controllapreferiti", true, "ControllaPreferiti");
  c.Bool("ghostmode", false, "Subito_GhostMode");
  c.Bool("prendidettagli", false, "Subito_PrendiDettagli");
  c.Bool("Memorizza", true, SettingControl::EliminaMemorizza);
  c.Bool("sell1", false, SettingControl::EliminaSell1);
  c.Bool("sell2", false, SettingControl::EliminaSell2);
  c.Bool("sell3", false, SettingControl::EliminaSell3);
  c.Bool("sell4", true, SettingControl::EliminaSell4);
  c.Bool("sell5", false, SettingControl::EliminaSell5);
  c.Text("versione", "");

  c.Section("Multigestionale");
  c.Bool("auto", false, "Multigestionale_Auto");
  c.Bool("camper", false, "Multigestionale_Camper");
  c.Bool("veicolicommerciali", false, "Multigestionale_VeicoliCommerciali");
  c.Bool("nautica", false, "Multigestionale_Nautica");
  c.Bool("moto", false, "Multigestionale_Moto");
  c.Bool("ricambi", false, "Multigestionale_Ricambi");
  c.Bool("ricambimoto", false, "Multigestionale_RicambiMoto");
  c.Bool("nuovoportale", true, "Multigestionale_newportal");

  c.Section("Supergestionale");
  c.Bool("autosync", false, "Supergestionale_autosync");
  c.Text("linkfeed", "Supergestionale_linkfeed");

  // The section name stays Generale through the next switches; only the saver changes. A new key
  // must go under the right one of these calls, or the wrong saver is recorded for it.
  c.Section("Generale", S::WindowLayout);
  const char* widths[9] = {"269", "120", "80", "130", "167", "55", "55", "55", "80"};
  // Makes colonna1 to colonna9 with the widths in order: colonna1 defaults to 269 and colonna9 to
  // 80. All nine name Lista as holder, so only the key tells the columns apart.
  for (int i = 0; i < 9; ++i) c.Int(Keep("colonna" + std::to_string(i + 1)), widths[i], "Lista");
  c.Int("altezza", "635", "TForm1");
  c.Int("larghezza", "1041", "TForm1");
  c.Bool("maximized", false, "TForm1");
  c.Section("Generale");
  c.Int("annunciperpagina", "500", "AnnunciPerPagina", 10, 30000);
  c.Index("anteprime", "0", "Anteprime");
  c.Bool("noimage", false, "NoImage");
  c.Bool("showphotonumber", true, "ShowPhotoNumber");
  c.Bool("anchedescrizione", false, "AncheDescrizione");
  c.Bool("singlewordsearch", false, "SingleWordSearch");
  c.Bool("datapubblicazione", true, "DataPubblicazione");
  c.Bool("showportaliattivibox", false, "ShowPortaliAttiviBox");
  c.Bool("shownewadv", true, "ShowNewAdv");
  c.Bool("mostraselezionaannunci", false, "MostraSelezionaAnnunci");
  c.Bool("showdeselect", false, "ShowDeselect");
  c.Bool("nogrouplimit", false, "NoGroupLimit");
  c.Bool("zeropage", false, "ZeroPage");
  c.Bool("gruppoportale", false, "GruppoPortale");
  c.Bool("retry", true, "ReTry");
  c.Int("newmaxmultiplo", "1", "NewMaxMultiplo", 1, 5);
  c.Bool("rif", true, "Rif_Annuncio");
  c.Bool("statistiche", false, "Statistiche");
  c.Bool("alternatitoli", false, "BtAlternaTitoli");
  c.Bool("autoinsertcode", false, "AutoInsertCode");
  c.Bool("ivaespostadefault", false, "IvaEspostaDefault");
  c.Bool("fotoname", false, "Fotoname");
  c.Index("nameposition", "0", "NamePosition");
  c.Text("nomepersonalizzato", "NomePersonalizzato");
  c.Bool("posizionetestorandom", false, "PosizioneTesto_Random");
  c.Int("posizionetestorandomnumber", "1", "PosizioneTesto_Random_Number", 1, 5);
  c.Bool("logoonlymain", false, "LogoOnlyMain");
  c.Bool("keeplogo", false, "KeepLogo");
  c.Bool("nologoinprint", true, "NoLogoInPrint");
  c.Bool("newresizeimage", true, "NewResizeImage");
  c.Bool("fotodimensioniminime", false, "FotoDimensioniMinime");
  c.Bool("fotoaddpassword", false, "FotoAddPassword");
  c.Text("codicefoto", "FotoCodice", "4718253690");
  c.Int("numeroimportazioni", "5", "NumeroImportazioni", 1, 7);
  c.Int("quantirisultati", "100", "QuantiRisultati", 1, 200);
  c.Bool("syncresult", true, "Syncresult");
  c.Bool("importamaiuscolo", false, "ImportaMaiuscolo");
  c.Text("notestampa", "NoteStampa");
  c.Bool("autoup", false, "Subito_AutoUp");
  c.Index("incima", "5", "TempoRimettiInCima");
  // The file holds a moment while AutoUpCountdown is a program-wide count of seconds, so loading
  // and saving have to convert between the two. The default is not a fixed text but the current
  // time.
  c.From("timeup", K::Moment, D::Now, "AutoUpCountdown");
  c.Bool("autobackup", true, "AutoBackup");
  c.Int("backupgiorni", "10", "BackupGiorni", 1, 60);
  c.Index("erasearchived", "1", "EraseArchived");
  c.Section("Generale", S::DatabaseSetup);
  c.Text("percorsodatabase", "DBPath");
  c.Section("Generale");
  c.Bool("browserfisso", true, "Browser_fisso");
  c.Index("browserfissoscelta", "0", "Browser_Fisso_Scelta");
  c.Bool("browservariabile", false, "Browser_variabile");
  c.Bool("browserexplorer", false, "Browser_explorer");
  c.Bool("browserfirefox", false, "Browser_firefox");
  c.Bool("browseropera", false, "Browser_Opera");
  c.Section("Generale", S::OwnWindow);
  c.Text("feed", "LinkFeed");
  c.Bool("modificaattiva", false, "ModificaAttiva");
  c.Bool("soloprincipale", true, "SoloPrincipale");

  c.Section("Logo", S::OwnWindow);
  c.Int("alphalogo", "50", SettingControl::LogoTrasparenza, 0, 255);
  c.Int("sizelogo", "7", SettingControl::LogoDimensione, 1, 8);
  c.Index("allineamento", "1", SettingControl::LogoAllineamento);
  c.Text("pathlogo", "");  // the logo window reads and writes it itself

  c.Section("Colori", S::Colours);
  // Lower-case names work as defaults because TextToColor ignores letter case; ColorToText would
  // write the same colour as clBlack.
  c.Add("sfondo", K::Colour, "clblack", SettingControl::NameBackground);
  c.Add("bordo", K::Colour, "clwhite", SettingControl::NameBorder);
  c.Add("testo", K::Colour, "clwhite", SettingControl::NameText);
  // Kept as text although it has a range of 1 to 100, so a reader has to turn it into a number
  // before ClampToSettingRange can be applied.
  c.Add("percentuale", K::Text, "20", SettingControl::NamePercentage, 1, 100);
  c.Text("fontname", "PhotoNameFont", "Arial");

  c.Section("Agenda", S::OwnWindow);
  c.Text("utente", SettingControl::CloudUser);
  c.Text("key", SettingControl::CloudKey);

  c.Section("Note", S::OwnWindow);
  c.Add("colore", K::Colour, "clblack", "AgendaNoteColour");

  c.Section("Importazione");
  // An empty holder name binds the entry to no control, so its value has to be reached by section
  // and key.
  c.Bool("lowergroup", false, "");
  c.Index("categoria", "0", "");

  c.Section("Prestashop", S::OwnWindow);
  c.Text("titolostart", SettingControl::PrestashopTitoloStart);
  c.Text("titoloend", SettingControl::PrestashopTitoloEnd);
  c.Text("prezzostart", SettingControl::PrestashopPrezzoStart);
  c.Text("prezzoend", SettingControl::PrestashopPrezzoEnd);
  c.Text("descrizionestart", SettingControl::PrestashopDescrizioneStart);
  c.Text("descrizioneend", SettingControl::PrestashopDescrizioneEnd);
  c.Text("sito", SettingControl::PrestashopSito);

  c.Section("Scramble", S::OwnWindow);
  c.Bool("enabled", false, SettingControl::ScrambleBox);
  c.Int("parole", "10", SettingControl::ScrambleParole, 0, 10);
  c.Int("righe", "300", SettingControl::ScrambleRighe);
  c.Int("righefinali", "0", SettingControl::ScrambleRigheFinali);
  c.Int("fotoprincipale", "1", SettingControl::ScrambleFotoPrincipale);
  c.Int("foto", "30", SettingControl::ScrambleFotoRandom);
  c.Text("separatore", SettingControl::ScrambleSeparatore, ",");
  c.Text("idtest", SettingControl::ScrambleId);
  c.Bool("riga", true, SettingControl::ScrambleRiga);
  c.Bool("pixel", true, SettingControl::ScramblePixel);

  c.Section("Dettagli");
  c.Text("azienda", "Dettagli_Azienda");
  c.Text("nome", "Dettagli_Nome");
  c.Text("cognome", "Dettagli_Cognome");
  c.Text("indirizzo", "Dettagli_Indirizzo");
  c.Text("numerocivico", "Dettagli_NumeroCivico");
  c.Text("comune", "Dettagli_Comune");
  c.Text("cap", "Dettagli_Cap");
  c.Text("provincia", "Dettagli_Provincia");
  c.Text("piva", "Dettagli_PIva");
  c.Bool("agenzia", true, "Dettagli_Agenzia");
  c.Bool("privato", false, "Dettagli_Privato");
  c.Text("logo", "Dettagli_logo");

  c.Section("Posta");
  c.Text("link", "Posta_link");
  c.Text("email", "Posta_Email");
  c.Scrambled("password", "Posta_Password");

  c.Section("tessivarno");
  // These five keys take their defaults from the account identity and from the Subito settings, so
  // those values must be filled before the defaults are applied here. The Subito section stands
  // earlier in the catalogue.
  c.From("email", K::Text, D::AccountEmail, "Tessivarno_Email");
  c.From("password", K::Scrambled, D::SubitoPassword, "Tessivarno_Password");
  c.From("telefono", K::Text, D::AccountPhone, "Tessivarno_telefono");
  c.From("venditore", K::Text, D::SubitoNome, "Tessivarno_Venditore");
  c.From("nomenegozio", K::Text, D::SubitoNomeNoBlanks, "Tessivarno_NomeNegozio");
  c.Int("sconto", "0", "Tessivarno_Sconto", 0, 100);
  c.Section("tessivarno", S::Registration);
  c.Bool("registrato", false, "");
  c.Section("tessivarno");
  c.Bool("crypta", false, "Tessivarno_CryptaLogo");
  c.Bool("autoupload", true, "Tessivarno_AutoUpload");
  c.Bool("autosync", true, "Tessivarno_AutoSync");
  c.Wait("Tessivarno_", "Attesa", "Attesa_fissa", "Attesa_random", "Attesa_variabile", 300, "10", false, "0");
  c.Bool("descrizionestandard", true, "Tessivarno_DescrizioneStandard");
  c.Bool("descrizionepersonalizzata", false, "Tessivarno_DescrizionePersonalizzata");
  c.Bool("aggiungitesto", false, "Tessivarno_AggiungiTesto");

  c.Section("sitoweb");
  c.Text("url", "Sitoweb_url");
  c.Scrambled("password", "sitoweb_password");
  c.Bool("crypta", false, "Sitoweb_cryptalogo");
  c.Bool("autoupload", true, "Sitoweb_Autoupload");
  c.Bool("autosync", true, "Sitoweb_autosync");

  c.Section("ebay");
  c.Bool("crypta", false, "Ebay_CryptaLogo");
  c.Bool("autoupload", true, "Ebay_AutoUpload");
  c.Bool("autosync", true, "Ebay_AutoSync");
  c.Bool("descrizionestandard", true, "Ebay_DescrizioneStandard");
  c.Bool("descrizionepersonalizzata", false, "Ebay_DescrizionePersonalizzata");
  c.Bool("addshippingcost", true, "Ebay_AddShippingCost");
  c.Text("policyreturn", "Ebay_PolicyReturn");
  c.Text("cap", "Ebay_Cap");
  c.Int("incprice", "0", "Ebay_IncPrice", 0, 100);
  c.Bool("checktext", true, "ebay_checktext");
  c.Text("clientid", "Ebay_ClientId");
  c.Scrambled("clientsecret", "Ebay_ClientSecret");
  c.Text("redirectname", "Ebay_RedirectName");

  c.Section("marketplace");
  c.Text("email", "Marketplace_email");
  c.Scrambled("password", "MarketPlace_password");
  c.Text("citta", "Marketplace_citta");
  c.Index("cittasuggerita", "0", "Marketplace_CittaSuggerita");
  c.Text("profilo", "Facebook_profilo");
  c.Text("pagina", "MarketPlace_Pagina");
  c.Text("nomepagina", "Marketplace_NomePagina");
  c.Bool("prezzo", true, "MarketPlace_Prezzo");
  c.Bool("dettagli", false, "MarketPlace_Dettagli");
  c.Int("limitafoto", "30", "Marketplace_LimitaFoto", 1, 50);
  c.Int("velocita", "1", "MarketPlace_Velocita", 1, 3);
  // The wait controls here mix the prefixes MarketPlace_ and Marketplace_, so they are not built
  // from one shared prefix by Wait. The settings store looks names up by exact case, so the
  // spellings must stay as they are.
  c.Int("attesa", "10", "MarketPlace_Attesa", 1, 300);
  c.Bool("attesafissa", false, "MarketPlace_attesa_fissa");
  c.Bool("attesarandom", true, "Marketplace_attesa_random");
  c.Index("attesavariabile", "2", "Marketplace_attesa_variabile");
  c.Bool("allgroups", false, "Marketplace_AllGroups");
  c.Bool("color", true, "MarketPlace_color");
  c.Bool("desktop", true, "Marketplace_PubblicazioneDesktop");
  c.Bool("mobile", false, "Marketplace_PubblicazioneMobile");
  c.Bool("overridecity", false, "MarketPlace_OverrideCittaOpzioni");
  c.Bool("nofriends", false, "Marketplace_nofriends");
  c.Bool("autosync", false, "Marketplace_AutoSync");
  c.Bool("nomarketplacebutton", false, "Marketplace_NomarketplaceButton");
  c.Bool("descrizionestandard", true, "MarketPlace_DescrizioneStandard");
  c.Bool("descrizionepersonalizzata", false, "MarketPlace_DescrizionePersonalizzata");
  c.Bool("aggiungitesto", false, "Marketplace_AggiungiTesto");
  c.Bool("paginadescrizionestandard", true, "MarketPlace_PaginaDescrizioneStandard");
  c.Bool("paginadescrizionepersonalizzata", false, "MarketPlace_PaginaDescrizionePersonalizzata");
  c.Bool("crypta", false, "MarketPlace_Crypta");

  c.Section("instagram");
  c.Text("email", "Instagram_email");
  c.Scrambled("password", "Instagram_password");
  c.Text("citta", "Instagram_citta");
  c.Text("tuaarea", "Instagram_TuaArea");
  c.Bool("prezzo", true, "Instagram_Prezzo");
  c.Bool("dettagli", false, "Instagram_Dettagli");
  c.Int("attesa", "10", "InstaGram_Attesa", 1, 300);
  c.Bool("attesafissa", false, "Instagram_Attesa_Fissa");
  c.Bool("attesarandom", true, "Instagram_attesa_random");
  c.Index("attesavariabile", "2", "InstaGram_Attesa_Variabile");
  c.Bool("autosync", true, "Instagram_autosync");
  c.Bool("overridecity", false, "Instagram_OverrideCittaOpzioni");
  c.Bool("nolike", false, "Instagram_NoLike");
  c.Bool("nocomment", false, "Instagram_NoComment");
  c.Bool("nocity", false, "Instagram_nocity");
  c.Bool("notitle", false, "Instagram_NoTitle");
  c.Bool("descrizionestandard", true, "Instagram_DescrizioneStandard");
  c.Bool("descrizionepersonalizzata", false, "Instagram_DescrizionePersonalizzata");
  c.Bool("aggiungitesto", false, "Instagram_AggiungiTesto");
  c.Bool("crypta", false, "Instagram_Crypta");

  c.Section("aaannunci");
  c.Text("email", "AAAnnunci_Email");
  c.Scrambled("password", "AAAnnunci_Password");
  c.Text("nome", "AAAnnunci_Nome");
  c.Text("regione", "AAAnnunci_Regione");
  c.Text("citta", "AAAnnunci_Citta");
  c.Bool("multipubblicatore", false, "AAAnnunci_Multipubblicatore");
  c.Bool("crypta", false, "AAAnnunci_Crypta");
  c.Wait("AAAnnunci_", "Attesa", "Attesa_Fissa", "Attesa_Random", "Attesa_Variabile", 300, "10", false, "1");

  c.Section("Multiportale");
  c.Scrambled("password", "Multipubblicatore_codice");
  c.Bool("crypta", false, "Multipubblicatore_Crypta");
  c.Bool("autosync", true, "Multipubblicatore_autosync");

  struct Partner {
    const char *section, *email, *abilita;
  };
  constexpr Partner partners[] = {
      {"Bakeca", "Email_Bakeca", "Abilita_Bakeca"},
      {"Bancadellecase", "Email_Bancadellecase", "Abilita_BancadelleCase"},
      {"Bachecacase", "Email_Bachecacase", "Abilita_bachecacase"},
      {"RicambiPro", "Email_RicambiPro", "Abilita_RicambiPro"},
      {"repubblica", "Email_Repubblica", "Abilita_Repubblica"},
      {"Bilocale", "Email_Bilocale", "Abilita_bilocale"},
  };
  // Each row yields a section with two entries: for Bakeca, email held by Email_Bakeca, and
  // abilita, off by default, held by Abilita_Bakeca.
  for (const Partner& p : partners) {
    c.Section(p.section);
    c.Text("email", p.email);
    c.Bool("abilita", false, p.abilita);
  }

  c.Section("autoscout24");
  c.From("email", K::Text, D::AccountEmail, "Autoscout24_Email");
  c.Scrambled("password", "Autoscout24_Password");
  c.Text("codice", "Autoscout24_Codice");
  c.Bool("crypta", false, "Autoscout24_CryptaLogo");
  c.Bool("autoupload", true, "Autoscout24_AutoUpload");
  c.Bool("autosync", true, "Autoscout24_AutoSync");
  c.Bool("autodelete", true, "AutoScout24_AutoDelete");
  c.Wait("Autoscout24_", "Attesa", "Attesa_fissa", "Attesa_random", "Attesa_variabile", 300, "20", true, "2");
  c.Bool("descrizionestandard", true, "Autoscout24_DescrizioneStandard");
  c.Bool("descrizionepersonalizzata", false, "Autoscout24_DescrizionePersonalizzata");
  c.Bool("aggiungitesto", false, "Autoscout24_AggiungiTesto");

  c.Section("idealista");
  c.Text("codice", "Idealista_codice");
  c.Bool("crypta", false, "IdeaLista_Cryptalogo");
  c.Bool("autoupload", true, "Idealista_autoupload");
  c.Bool("autosync", true, "Idealista_autosync");
  c.Bool("autodelete", true, "Idealista_autodelete");
  c.Bool("microsite", false, "idealista_microsite");

  c.Section("Portale");
  c.Bool("subito", true, "Subitoit1");
  c.Bool("marketplace", false, "FacebookMarketplace1");
  c.Bool("instagram", false, "Instagram1");
  c.Bool("aaannunci", false, "AAAnnunciit1");
  c.Bool("multipubblicatore", false, "Multipubblicatore1");
  c.Bool("tessivarno", false, "Tessivarnoit1");
  c.Bool("autoscout24", false, "Autoscout241");
  c.Bool("multigestionalemotori", false, "MultigestionaleMotori1");
  c.Bool("idealista", false, "Idealista1");
  c.Bool("sitoweb", false, "SitoWeb1");
  c.Bool("ebay", false, "Ebay1");

  // Read and written by the import photo frame window itself.
  c.Section("CsvModImage", S::OwnWindow);
  for (const char* key : {"Check_BarraSuperiore", "Check_BarraInferiore", "Check_CerchiInferiori",
                          "Check_TestoSuperiore", "Check_TestoInferiore"})
    c.Bool(key, false, "");
  for (const char* key : {"Color_BarraSuperiore", "Color_BarraInferiore", "Color_Cerchi", "PanelColoreTestoSuperiore",
                          "PanelColoreTestoInferiore"})
    c.Add(key, K::ColourNumber, "0", "");
  // 16777215 is 0xFFFFFF, so these three start white, while the five colours before them start at
  // 0, black.
  for (const char* key : {"Color_BordoSuperiore", "Color_BordoInferiore", "Color_BordoCerchi"})
    c.Add(key, K::ColourNumber, "16777215", "");
  for (const char* key : {"BordoSuperiore", "BordoInferiore", "BordoCerchi"})
    c.Index(key, "-1", "");
  const std::pair<const char*, const char*> proportions[] = {{"ProporzioneTop", "20"},
                                                             {"ProporzioneBottom", "10"},
                                                             {"ProporzioneCerchi", "18"},
                                                             {"ProporzioneTestoSuperiore", "80"},
                                                             {"ProporzioneTestoInferiore", "50"}};
  for (const auto& [key, def] : proportions) c.Int(key, def, "");
  c.Text("TestoSuperiore", "");
  c.Text("TestoInferiore", "");

  // The list is a member of c, so a plain return would copy it; std::move hands it over instead.
  return std::move(c.entries);
}

}  // namespace

const std::vector<SettingEntry>& SettingsCatalogue() {
  // Built on the first call, by one thread even if several arrive together, and constant
  // afterwards, so references and entry pointers stay valid for the rest of the run.
  static const std::vector<SettingEntry> catalogue = BuildCatalogue();
  return catalogue;
}

// Searches from the front and ignores letter case in both names. The section is needed as well,
// because keys such as password and email occur in several sections. Returns null for an unknown
// pair, and the caller does not own the entry.
const SettingEntry* FindSetting(std::string_view section, std::string_view key) {
  for (const SettingEntry& entry : SettingsCatalogue())
    if (EqualNoCase(entry.section, section) && EqualNoCase(entry.key, key)) return &entry;
  return nullptr;
}

// An unknown key and a key with an empty default both give "", so a caller that must tell them
// apart uses FindSetting.
std::string SettingDefault(std::string_view section, std::string_view key) {
  const SettingEntry* entry = FindSetting(section, key);
  return entry ? entry->default_value : "";
}

// An unknown key gives false without any error, so a misspelt name looks like a setting that is
// off by default.
bool SettingDefaultBool(std::string_view section, std::string_view key) {
  return TextToBool(SettingDefault(section, key)).value_or(false);
}

long long SettingDefaultInteger(std::string_view section, std::string_view key) {
  return TextToInteger(SettingDefault(section, key)).value_or(0);
}

long long ClampToSettingRange(const SettingEntry& entry, long long value) {
  // Both limits at 0 mean that no range was given, since that is what the builder's methods fill
  // in. A range that only starts at 0 still works: alphalogo, with 0 to 255, turns -5 into 0 and
  // 300 into 255.
  if (entry.min == 0 && entry.max == 0) return value;
  if (value < entry.min) return entry.min;
  if (value > entry.max) return entry.max;
  return value;
}

// A psx value in the Generale section of the settings file wins over the built-in constant. An
// empty value and an exception while reading both end in that constant, so a read failure does not
// reach the caller. The key is not in the catalogue, so FindSetting does not know it.
std::string VendorRelayAccessToken() {
  std::string token;
  try {
    IniFile ini(SettingsFilePath());
    token = ini.ReadString("Generale", "psx", kVendorRelayAccessToken);
  } catch (...) {
  }
  return token.empty() ? kVendorRelayAccessToken : token;
}
