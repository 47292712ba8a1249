#pragma once
// table_opzioni (opzione, valore), the signature texts kept there, the main window's layout
// and the automatic-bump moment of the settings file.
#include <QColor>
#include <QDateTime>

#include <array>
#include <optional>
#include <string>

class IniFile;
class SqliteDb;

// --- table_opzioni ------------------------------------------------------------------------

// valore of the first row (lowest id) whose opzione is name; "" when none or on an error.
std::string ReadOption(const std::string& name);
std::string ReadOption(SqliteDb& db, const std::string& name);
// Updates every row of that opzione, or inserts one when there is none, in one transaction
// under DatabaseLock. False (and a log line naming the option, never the value) on failure.
bool WriteOption(const std::string& name, const std::string& value);
bool WriteOption(SqliteDb& db, const std::string& name, const std::string& value);

// --- signatures ---------------------------------------------------------------------------

// The six keys in the order of the options dialog's controls: Firma,
// MarketPlace_DescrizionePersonalizzataText, MarketPlace_PaginaDescrizionePersonalizzataText,
// Instagram_DescrizionePersonalizzataText, Tessivarno_DescrizionePersonalizzataText,
// Autoscout24_DescrizionePersonalizzataText.
inline constexpr std::array<const char*, 6> kSignatureKeys = {
    "firma", "firmamarketplace", "firmapagina", "firmainstagram", "firmatessivarno", "firmaautoscout24"};
using SignatureTexts = std::array<std::string, 6>;
// One per key: nullopt when the key has no row (the control keeps its text).
using LoadedSignatures = std::array<std::optional<std::string>, 6>;

// TForm1.SalvaFirma: writes the six texts in one transaction (a missing row is inserted).
bool SalvaFirma(SqliteDb& db, const SignatureTexts& texts);
bool SalvaFirma(const SignatureTexts& texts);
// TForm1.CaricaFirma: reads the six keys; a general signature containing "compila3()" is
// emptied in the table and comes back as "".
LoadedSignatures CaricaFirma(SqliteDb& db);
LoadedSignatures CaricaFirma();

// --- window layout (section Generale) -----------------------------------------------------

inline constexpr std::array<int, 9> kLayoutColumnDefaults = {269, 120, 80, 130, 167, 55, 55, 55, 80};
inline constexpr int kLayoutHeightDefault = 635;
inline constexpr int kLayoutWidthDefault = 1041;

struct WindowLayout {
  std::array<int, 9> columns = kLayoutColumnDefaults;  // colonna1 ... colonna9
  int height = kLayoutHeightDefault;                    // altezza
  int width = kLayoutWidthDefault;                      // larghezza
  bool maximized = false;
};

// Reads colonna1..9, altezza, larghezza, maximized (defaults above for missing or bad values).
WindowLayout ReadWindowLayout(const IniFile& ini);
void WriteWindowLayout(IniFile& ini, const WindowLayout& layout);

// What the start-up applies: nothing but maximize when maximized; otherwise only the values
// that differ from the defaults (the main window's, or the given window's design layout), and a
// centring when at least one was set.
struct LayoutPlan {
  bool maximize = false;
  std::array<std::optional<int>, 9> columns;
  std::optional<int> height, width;
  bool center = false;
};
LayoutPlan PlanWindowLayout(const WindowLayout& layout, const WindowLayout& design = WindowLayout{});

// The wait window centred on the main window's client area (divisions toward zero).
struct Position { int left = 0, top = 0; };
Position CenterInClient(int client_width, int client_height, int width, int height);


// TForm1.SalvaDimensioniFinestra: writes the layout keys into the settings file at path.
bool SalvaDimensioniFinestra(const std::string& path, const WindowLayout& layout);

// --- name-on-photo colours (section Colori) -----------------------------------------------

struct NameColours {
  QColor sfondo, bordo, testo;
  std::string percentuale;  // text of Percentuale
  std::string fontname;     // text of ComboFont
};
// TForm1.SalvataggioColore.
bool SalvataggioColore(const std::string& path, const NameColours& colours);

// --- automatic bump countdown -------------------------------------------------------------

inline constexpr std::array<int, 9> kAutoUpIntervalHours = {1, 3, 6, 12, 18, 24, 36, 48, 72};
// Seconds of the interval list entry; nullopt outside 0..8.
std::optional<long long> AutoUpIntervalForIndex(long long index);

// The countdown at start-up from incima and timeup; current is AutoUpCountdown before the load.
long long ComputeAutoUpCountdown(const IniFile& ini, long long current, const QDateTime& now);
// The text written as timeup: now + countdown seconds as a moment; "0" when that is no moment.
std::string AutoUpMomentText(const QDateTime& now, long long countdown);
// TForm1.SalvataggioAutoUp.
bool SalvataggioAutoUp(const std::string& path, long long countdown, const QDateTime& now);
