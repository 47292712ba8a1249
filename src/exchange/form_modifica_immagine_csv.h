#pragma once
// TForm_ModificaImmagineCSV, "Modifica l'immagine prima dell'importazione": the editor of the
// frame imports paint on downloaded photos, with a live preview on a test picture.
#include <QImage>
#include <QWidget>

#include "exchange/import_overlay.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TForm_ModificaImmagineCSV : public QWidget {
  Q_OBJECT

 public:
  explicit TForm_ModificaImmagineCSV(QWidget* parent = nullptr);

  void CaricaImpostazioni();
  bool SalvaImpostazioni();
  // Copies the controls into the settings imports paint with.
  void AssegnaValori();
  OverlaySettings ControlValues() const;
  void ReDraw();
  void BtSalvaClick();
  void BtTestClick();
  void BtScegliClick();
  void BtRestoreClick();
  void ColourClick(QPushButton* swatch);

  QCheckBox *Check_BarraSuperiore, *Check_BarraInferiore, *Check_CerchiInferiori, *Check_TestoSuperiore,
      *Check_TestoInferiore;
  QPushButton *Color_BarraSuperiore, *Color_BordoSuperiore, *Color_BarraInferiore, *Color_BordoInferiore,
      *Color_Cerchi, *Color_BordoCerchi, *PanelColoreTestoSuperiore, *PanelColoreTestoInferiore;
  QSpinBox *ProporzioneTop, *ProporzioneBottom, *ProporzioneCerchi, *ProporzioneTestoSuperiore,
      *ProporzioneTestoInferiore;
  QComboBox *BordoSuperiore, *BordoInferiore, *BordoCerchi;
  QLineEdit *TestoSuperiore, *TestoInferiore, *IdTest;
  QPushButton *BtSalva, *BtTest, *BtScegli, *BtRestore;
  QLabel *LabelTest, *ImageTest;
  // The full-size picture under test.
  QImage TestPicture;
  // What the preview shows now.
  QImage Preview;

 private:
  void ShowPreview(bool framed);
};

// The one editor window (created on first use) and the import window's "Modifica immagini".
TForm_ModificaImmagineCSV* OverlayEditor();
void OpenOverlayEditor();
// A picture fitted into the 620 x 413 preview when larger.
QImage FitPreview(const QImage& picture);
