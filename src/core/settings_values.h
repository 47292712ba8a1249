#pragma once
// Value forms of Brivolampex.INI and the catalogue of its sections and keys with defaults.
//
// Use:
//   IniFile ini(SettingsFilePath());
//   bool retry = ini.ReadBool("Generale", "retry", SettingDefaultBool("Generale", "retry"));
//   QColor c = TextToColor(ini.ReadString("Colori", "sfondo", SettingDefault("Colori", "sfondo")))
//                  .value_or(current);   // nullopt = "not a colour": a failing guarded group
//   for (const SettingEntry& e : SettingsCatalogue()) ...   // every key, in file order
#include <QColor>
#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// --- value forms -------------------------------------------------------------------------

// "1" / "0".
std::string BoolToText(bool value);
// An integer text: 0 is false, any other integer is true; nullopt when not an integer.
std::optional<bool> TextToBool(std::string_view text);

// A whole integer: blanks around, optional sign, decimal digits, or "$" / "0x" and hex
// digits. Anything else (empty, "12abc", overflow) is nullopt.
std::optional<long long> TextToInteger(std::string_view text);

// A colour as the file writes it: a name ("clBlack", "clWhite", ...) when the colour has one,
// otherwise "$" and eight hex digits 00BBGGRR.
std::string ColorToText(const QColor& colour);
// Accepts a colour name (any letter case), "$" and hex digits, or a decimal number, of a value
// 0..0x00FFFFFF; nullopt for anything else.
std::optional<QColor> TextToColor(std::string_view text);
// The colour number 0x00BBGGRR (16777215 = white, 0 = black) and back.
long long ColorToNumber(const QColor& colour);
QColor NumberToColor(long long number);

// A moment as "dd/mm/yyyy hh.nn.ss" (24-hour clock).
std::string MomentToText(const QDateTime& moment);
// Reads "dd/mm/yyyy", optionally followed by a blank and "hh.nn" or "hh.nn.ss" (":" is also
// accepted as time separator; one-digit fields too). nullopt when not a valid moment ("0").
std::optional<QDateTime> TextToMoment(std::string_view text);

// The settings file: <DataFolder>/Brivolampex.INI.
std::string SettingsFilePath();

// The access token of the vendor's relay scripts (their "psx" line), one for all of them:
// [Generale] psx of the settings file, kVendorRelayAccessToken when that is missing or empty.
inline constexpr const char* kVendorRelayAccessToken = "Kq7Zt2Wm9Rb4Xc8Vn3Lp5";
std::string VendorRelayAccessToken();

// Key of EncipherHex / DecipherHex for the scrambled password keys (24 characters).
inline constexpr const char* kSettingsPasswordKey = "Bv7#qLm2Rt9$Xw4!Kp6&Zs1@";

// --- catalogue ---------------------------------------------------------------------------

enum class SettingKind {
  Bool,          // "1"/"0"
  Integer,       // decimal
  Index,         // item index of a drop-down list, -1 = none
  Text,          // as typed
  Colour,        // ColorToText / TextToColor
  ColourNumber,  // decimal 0x00BBGGRR
  Moment,        // MomentToText / TextToMoment
  Scrambled,     // EncipherHex with kSettingsPasswordKey; written only when not empty,
                 // read only when the stored text is not empty
};

// Defaults that are not a fixed text but taken at load time.
enum class DefaultSource {
  Fixed,               // default_value below
  AccountEmail,        // the account e-mail (Subito_Email)
  AccountPhone,        // the account mobile (Subito_Cellulare)
  SubitoPassword,      // the text of Subito_Password when the stored value is empty
  SubitoNome,          // the text of Subito_Nome
  SubitoNomeNoBlanks,  // Subito_Nome with every blank removed
  Now,                 // the current moment (MomentToText)
};

// Which writer puts the key into the file.
enum class SettingSaver {
  FullSave,       // TForm1.Salvataggio
  WindowLayout,   // TForm1.SalvaDimensioniFinestra
  Colours,        // TForm1.SalvataggioColore
  OwnWindow,      // the window that holds it (logo, agenda, notes, import, shop reader, ...)
  DatabaseSetup,  // percorsodatabase: the database-location buttons
  Registration,   // tessivarno registrato: the portal registration
};

// A control of another window than the options dialog that holds a setting; the window
// registers it under this key when it is created (publishing/window_registry.h).
enum class SettingControl {
  None,
  ScheduleAutostart, ScheduleRitardo,                       // TForm_Schedule
  EliminaMemorizza, EliminaSell1, EliminaSell2, EliminaSell3, EliminaSell4, EliminaSell5,  // TForm_Elimina
  LogoTrasparenza, LogoDimensione, LogoAllineamento,        // TForm_Logo
  NameBackground, NameBorder, NameText, NamePercentage,     // TForm_ColoreNome
  CloudUser, CloudKey,                                      // TForm_AgendaCloud
  PrestashopTitoloStart, PrestashopTitoloEnd, PrestashopPrezzoStart, PrestashopPrezzoEnd,
  PrestashopDescrizioneStart, PrestashopDescrizioneEnd, PrestashopSito,  // TForm_Prestashop
  ScrambleBox, ScrambleParole, ScrambleRighe, ScrambleRigheFinali, ScrambleFotoPrincipale,
  ScrambleFotoRandom, ScrambleSeparatore, ScrambleId, ScrambleRiga, ScramblePixel,  // TForm_Scramble
};

struct SettingEntry {
  const char* section;        // as the program writes it ("Generale", "Subito", "tessivarno")
  const char* key;            // as read (the save of controllapreferiti writes "controllaPreferiti")
  SettingKind kind;
  const char* default_value;  // in file form ("1", "269", "clblack", ""); for DefaultSource
                              // other than Fixed it is ""
  const char* held_by;        // control of the options dialog or variable ("Subito_Attesa",
                              // "AgendaNoteColour"); "" when none or held by another window
  int min = 0, max = 0;       // range of the number box; 0..0 = no range
  DefaultSource source = DefaultSource::Fixed;
  SettingSaver saver = SettingSaver::FullSave;
  SettingControl control = SettingControl::None;  // the holder in another window
};

// Every section and key of the settings file in file order (the import profiles' own
// sections, named by profile identifiers, are not listed).
const std::vector<SettingEntry>& SettingsCatalogue();
// Entry of a key (section and key without regard to case); nullptr when unknown.
const SettingEntry* FindSetting(std::string_view section, std::string_view key);
// Fixed default in file form; "" when unknown or when the default comes from DefaultSource.
std::string SettingDefault(std::string_view section, std::string_view key);
bool SettingDefaultBool(std::string_view section, std::string_view key);
long long SettingDefaultInteger(std::string_view section, std::string_view key);
// A value brought into the entry's number box range (unchanged when the range is 0..0).
long long ClampToSettingRange(const SettingEntry& entry, long long value);

