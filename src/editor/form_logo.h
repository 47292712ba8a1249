#pragma once
// TForm_Logo: the company logo laid over the photos (file, transparency, size, position).
// Created once and reused; its controls are the settings in memory.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <string>

class IniFile;

// Opens the main window's photo viewer of an ad (TForm1.MostraImmaginiAnnuncio); the main
// window sets it. Returns the viewer or nullptr.
using AdPhotosOpener = std::function<QWidget*(const std::string& ad_id, const std::string& title)>;
void SetAdPhotosOpener(AdPhotosOpener opener);
// Shows the photos of one random ad (only unsold ones when unsold_only); nullptr when none.
QWidget* ShowRandomAdPhotos(bool unsold_only);

// The size of a picture of w x h shown in a box: first fitted to the width, then to the height.
QSize LogoPreviewSize(int w, int h, int box_width, int box_height);

class TForm_Logo : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Logo(QWidget* owner = nullptr);
  ~TForm_Logo() override;

  QLineEdit* PathLogo = nullptr;  // logo copy in the data folder ("" = no logo)
  QSlider* Trasparenza = nullptr;
  QSlider* Dimensione = nullptr;
  QComboBox* Allineamento = nullptr;
  QLabel* Logo = nullptr;  // preview, 251 x 163
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BtTest = nullptr;
  QPushButton* BtSalva = nullptr;
  QPointer<QWidget> TestViewer;

  // The Logo section of the settings file into the controls.
  void LoadSettings(const IniFile& ini);
  void LoadLogo();
  void BitBtn1Click();
  // Copies the file over "<data folder>Logo<extension>" and shows it; false when it failed.
  bool SetLogoFile(const std::string& file);
  void BtTestClick();
  bool BtSalvaClick();
};

extern TForm_Logo* Form_Logo;
