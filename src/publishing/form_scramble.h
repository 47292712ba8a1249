#pragma once
// TForm_Scramble: the ad-scramble settings window (section Scramble of the settings file).
// Its controls are the settings while the program runs; publish threads read them through
// CurrentScrambleSettings (publishing/scramble_settings.h).
#include <QDialog>

#include "publishing/scramble_settings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TForm_Scramble : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Scramble(QWidget* parent = nullptr);

  QCheckBox* ScrambleBox = nullptr;
  QSpinBox* Scramble_parole = nullptr;
  QSpinBox* Scramble_righe = nullptr;
  QSpinBox* Scramble_righefinali = nullptr;
  QSpinBox* Scramble_fotoprincipale = nullptr;
  QSpinBox* Scramble_FotoRandom = nullptr;
  QLineEdit* Scramble_Separatore = nullptr;
  QLineEdit* Scramble_Id = nullptr;
  QCheckBox* Scramble_Riga = nullptr;
  QCheckBox* Scramble_pixel = nullptr;
  QPushButton* BtSalva = nullptr;

  // The controls from / as plain values.
  void ShowSettings(const ScrambleSettings& settings);
  ScrambleSettings Settings() const;
  // Writes section Scramble of the settings file and closes the window; false (with a
  // message) when the file cannot be written.
  bool BtSalvaClick();
};

// The one window, created on first use with the values of the settings file.
TForm_Scramble* FormScramble();
