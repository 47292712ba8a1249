#pragma once
// TForm_ColoreNome: colours, size and font of the seller's name written on the photos.
// Created once and reused; its controls are the settings in memory.
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <string>

struct PhotoOverlaySettings;

// A clickable colour panel; its "color" property is what the settings load sets.
class ColourPanel : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color WRITE setColor)
 public:
  ColourPanel(const char* name, const QString& caption, const QColor& colour, QWidget* parent = nullptr);
  QColor color() const { return colour_; }
  void setColor(const QColor& colour);

 private:
  QColor colour_;
};

class TForm_ColoreNome : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_ColoreNome(QWidget* owner = nullptr);
  ~TForm_ColoreNome() override;

  ColourPanel* ColoreSfondo = nullptr;
  ColourPanel* ColoreBordo = nullptr;
  ColourPanel* ColoreTesto = nullptr;
  QSpinBox* Percentuale = nullptr;
  QComboBox* ComboFont = nullptr;
  QLabel* LabelEsempio = nullptr;
  QPushButton* BtTest = nullptr;
  QPushButton* BtSalva = nullptr;
  QPointer<QWidget> TestViewer;

  void CaricaFont(const QString& font_name);
  void ComboFontChange();
  void ColourPanelClick(ColourPanel* panel);
  void BtTestClick();
  bool BtSalvaClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TForm_ColoreNome* Form_ColoreNome;

// Creates the two overlay settings windows once (they live for the whole run).
void CreateOverlaySettingsWindows();
// The logo and name settings in memory, for ComposeAdImage (other fields are left alone).
void FillOverlaySettings(PhotoOverlaySettings& settings);
