#pragma once
// The ad-scramble settings (TForm_Scramble, section Scramble of the settings file) as plain
// values that publish threads copy when they start.
#include <string>

class IniFile;

struct ScrambleSettings {
  bool ScrambleBox = false;          // scrambling on ("enabled")
  int Scramble_parole = 10;          // title words kept in place, 0..10
  int Scramble_righe = 300;          // first text lines kept
  int Scramble_righefinali = 0;      // last text lines kept
  int Scramble_fotoprincipale = 1;   // photos kept first
  int Scramble_FotoRandom = 30;      // photos taken at random after them
  std::string Scramble_Separatore = ",";
  std::string Scramble_Id;           // ad id of a test run
  bool Scramble_Riga = true;         // whole lines only
  bool Scramble_pixel = true;        // the one-pixel change of the photos
};

// Section Scramble of the file, each missing or unreadable key at its default.
ScrambleSettings ScrambleSettingsFromIni(const IniFile& ini);
// The settings now: the scramble window's controls when it has published them to the
// settings store, otherwise the settings file. Any thread.
ScrambleSettings CurrentScrambleSettings();
