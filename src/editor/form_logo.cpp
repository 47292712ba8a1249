/*
 * Manages the company logo drawn on photos: choosing the file, previewing it, and setting its
 * transparency, size and position. A chosen logo is copied into the data folder, and the hidden
 * PathLogo field holds the path of that copy. The controls are the live settings: LoadSettings
 * fills them from the INI file, LoadLogo then draws the preview, and BtSalvaClick writes them
 * back. Overlay code reads them through callbacks installed by the constructor. The random-ad test
 * shown here also serves the name settings window.
 */
#include "editor/form_logo.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "publishing/overlay_windows.h"
#include "publishing/window_registry.h"
#include "platform/window_fit.h"

TForm_Logo* Form_Logo = nullptr;

namespace {
// Set through SetAdPhotosOpener, so this code can open an ad's photos without depending on the
// window that shows them. While it is empty, the test reports the function as not available.
AdPhotosOpener ad_photos_opener;
}

void SetAdPhotosOpener(AdPhotosOpener opener) { ad_photos_opener = std::move(opener); }

QWidget* ShowRandomAdPhotos(bool unsold_only) {
  try {
    // An ad counts as unsold when its sale date is null or empty.
    const std::string where = unsold_only ? " WHERE IFNULL(datavendita, '') = ''" : "";
    ResultTable row = Database->Query("SELECT id, titolo FROM table_annunci" + where + " ORDER BY RANDOM() LIMIT 1");
    if (row.RowCount() == 0) {
      platform::Warning(unsold_only ? "Non c'è nessun annuncio in vendita su cui mostrare il test."
                                    : "Non c'è nessun annuncio su cui mostrare il test.");
      return nullptr;
    }
    if (!ad_photos_opener) {
      platform::NotAvailable("TForm1.MostraImmaginiAnnuncio");
      return nullptr;
    }
    return ad_photos_opener(row.Field(0, "id"), row.Field(0, "titolo"));
  } catch (...) {
    return nullptr;
  }
}

// Shrinks a picture to fit the box with its proportions kept, and never enlarges it. In a 251 by
// 163 box, 1000 x 200 becomes 251 x 50. A 300 x 600 picture first becomes 251 x 502, still too
// tall, and then 81 x 163. Divisions round down, and a size that is not positive gives 0 x 0.
QSize LogoPreviewSize(int w, int h, int box_width, int box_height) {
  if (w <= 0 || h <= 0) return {0, 0};
  if (w > box_width || h > box_height) {
    h = h * box_width / w;
    w = box_width;
    if (h > box_height) {
      w = w * box_height / h;
      h = box_height;
    }
  }
  return {w, h};
}

TForm_Logo::TForm_Logo(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_Logo");
  setWindowTitle("Logo Aziendale");
  auto* layout = new QVBoxLayout(this);
  Logo = new QLabel;
  Logo->setObjectName("Logo");
  Logo->setFixedSize(251, 163);
  Logo->setAlignment(Qt::AlignCenter);
  layout->addWidget(Logo, 0, Qt::AlignHCenter);
  PathLogo = new QLineEdit;
  PathLogo->setObjectName("PathLogo");
  // Hidden because it serves as storage: the preview, the save and the overlay callback all take
  // the logo's path from here.
  PathLogo->hide();
  BitBtn1 = new QPushButton("Scegli il logo");
  BitBtn1->setObjectName("BitBtn1");
  layout->addWidget(BitBtn1);

  auto* form = new QFormLayout;
  Trasparenza = new QSlider(Qt::Horizontal);
  Trasparenza->setObjectName("Trasparenza");
  Trasparenza->setRange(0, 255);
  Trasparenza->setTickInterval(15);
  Trasparenza->setTickPosition(QSlider::TicksBelow);
  Trasparenza->setValue(45);
  auto* alpha = new QHBoxLayout;
  alpha->addWidget(new QLabel("Opaco"));
  alpha->addWidget(Trasparenza);
  alpha->addWidget(new QLabel("Trasparente"));
  form->addRow("Trasparenza :", alpha);
  Dimensione = new QSlider(Qt::Horizontal);
  Dimensione->setObjectName("Dimensione");
  Dimensione->setRange(1, 8);
  Dimensione->setValue(4);
  auto* size = new QHBoxLayout;
  size->addWidget(new QLabel("Piccolo"));
  size->addWidget(Dimensione);
  size->addWidget(new QLabel("Grande"));
  form->addRow("Dimensione :", size);
  Allineamento = new QComboBox;
  Allineamento->setObjectName("Allineamento");
  Allineamento->addItems({"Allinea in alto", "Allinea al centro", "Allinea in basso"});
  Allineamento->setCurrentIndex(1);
  form->addRow("Posizione :", Allineamento);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  BtTest = new QPushButton("Mostra un Test");
  BtTest->setObjectName("BtTest");
  BtSalva = new QPushButton("Salva e chiudi");
  BtSalva->setObjectName("BtSalva");
  buttons->addWidget(BtTest);
  buttons->addWidget(BtSalva);
  layout->addLayout(buttons);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BtTest, &QPushButton::clicked, this, [this] { BtTestClick(); });
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  platform::KeepWindowOnScreen(*this, false);
  // The first instance becomes the global one, so the creator need not keep the pointer.
  if (Form_Logo == nullptr) Form_Logo = this;
  RegisterWindow(WindowKey::Logo, this);
  RegisterSettingControl(SettingControl::LogoTrasparenza, Trasparenza);
  RegisterSettingControl(SettingControl::LogoDimensione, Dimensione);
  RegisterSettingControl(SettingControl::LogoAllineamento, Allineamento);
  // The callbacks may be called after the window is gone; they then do nothing.
  QPointer<TForm_Logo> self(this);
  OverlayWindows().ReadLogo = [self](PhotoOverlaySettings& overlay) {
    if (!self) return;
    overlay.LogoFile = self->PathLogo->text().toStdString();
    overlay.Opacity = self->Trasparenza->value();
    overlay.SizeLevel = self->Dimensione->value();
    // With no position selected the index is -1, which is passed on as 0, the top alignment.
    overlay.Alignment = std::max(0, self->Allineamento->currentIndex());
  };
  OverlayWindows().LoadLogo = [self] {
    if (self) self->LoadLogo();
  };
}

TForm_Logo::~TForm_Logo() {
  if (Form_Logo == this) Form_Logo = nullptr;
}

namespace {
std::string LowerExtension(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  // tolower is undefined for negative char values, hence the cast through unsigned char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// A BMP logo is kept as a PNG copy, the form the photos are drawn with. Written beside the
// copy and renamed over it once whole.
bool CopyBmpLogoAsPng(const std::filesystem::path& source, const std::filesystem::path& copy) {
  // The format is named, so a file that is not really a BMP is refused whatever its extension. The
  // size comes from the header, so an oversized picture is turned away before its pixels are
  // decoded.
  QImageReader reader(QString::fromStdString(source.string()), "bmp");
  const QSize size = reader.size();
  // The product is taken in 64 bits: 50000 x 50000 is 2.5 billion, more than a 32-bit int can
  // hold.
  if (!size.isValid() || size.isEmpty() || static_cast<long long>(size.width()) * size.height() > kMaxPngPixels)
    return false;
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) return false;
  // Alpha is kept only when the picture has it; otherwise three bytes a pixel are enough.
  const std::string png =
      EncodePngImage(picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                                        : QImage::Format_RGB888));
  if (png.empty()) return false;
  std::filesystem::path part = copy;
  part += ".part";
  {
    // The inner block closes the stream before the rename, since Windows does not normally rename
    // a file that is open for writing.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out.write(png.data(), static_cast<std::streamsize>(png.size())) || !out.flush()) {
      // Closed first so that the partial file can be deleted on Windows too.
      out.close();
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(part, copy, ec);
  if (ec) std::filesystem::remove(part, ec);
  return !ec;
}
}  // namespace

// Fills the controls only; the preview needs a LoadLogo call afterwards. A BMP path is swapped for
// its PNG copy in the field, and the INI file keeps the old path until the next save. If the
// conversion fails, the BMP path stays in the field.
void TForm_Logo::LoadSettings(const IniFile& ini) {
  std::string path = ini.ReadString("Logo", "pathlogo", "");
  try {
    // A BMP logo chosen by an older version is drawn from its PNG copy.
    if (LowerExtension(path) == ".bmp") {
      const std::filesystem::path copy = platform::DataFolder() / "Logo.png";
      if (CopyBmpLogoAsPng(path, copy)) path = copy.string();
    }
  } catch (...) {
  }
  PathLogo->setText(QString::fromStdString(path));
  // A missing key gives 50 here and 7 for the size, not the 45 and 4 set by the constructor. The
  // sliders clamp what they are given, so a stored 300 becomes 255.
  Trasparenza->setValue(static_cast<int>(ini.ReadInteger("Logo", "alphalogo", 50)));
  Dimensione->setValue(static_cast<int>(ini.ReadInteger("Logo", "sizelogo", 7)));
  const long long index = ini.ReadInteger("Logo", "allineamento", 1);
  // An index outside 0 to 2 clears the selection, which the overlay callback then reads as 0.
  Allineamento->setCurrentIndex(index >= 0 && index < 3 ? static_cast<int>(index) : -1);
}

// An empty path or an unreadable file returns early and leaves the previous preview in place.
void TForm_Logo::LoadLogo() {
  try {
    const QString path = PathLogo->text();
    if (path.isEmpty()) return;
    QImage picture;
    if (!DecodePicture(ReadPictureFile(path.toStdString()), picture, Logo->size())) return;
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    const QSize fitted = LogoPreviewSize(picture.width(), picture.height(), Logo->width(), Logo->height());
    // Skipped when the picture already fits, so a small logo is shown at its own size in the
    // centre of the label.
    if (fitted != picture.size()) StretchBitmap(picture, fitted.width(), fitted.height());
    Logo->setPixmap(QPixmap::fromImage(picture));
  } catch (...) {
  }
}


// Checks and copies the file before touching PathLogo, so a refused file leaves the current logo
// in use. On success the preview is redrawn, but the choice reaches the INI file only through
// BtSalvaClick.
bool TForm_Logo::SetLogoFile(const std::string& file) {
  try {
    const std::filesystem::path source(file);
    if (LowerExtension(source) == ".bmp") {
      const std::filesystem::path copy = platform::DataFolder() / "Logo.png";
      if (!CopyBmpLogoAsPng(source, copy)) {
        platform::Warning("Il file scelto non contiene un'immagine BMP leggibile: il logo non è stato cambiato.");
        return false;
      }
      PathLogo->setText(QString::fromStdString(copy.string()));
      LoadLogo();
      return true;
    }
    // The photos are drawn with a PNG or JPG logo only, and only with one that can be read.
    const std::string extension = LowerExtension(source);
    // The comparison is made in lower case, so ".JPG" passes; ".jpeg" is not in the list and is
    // refused.
    if (extension != ".png" && extension != ".jpg") {
      platform::Warning("Il logo deve essere un'immagine BMP, PNG o JPG: il logo non è stato cambiato.");
      return false;
    }
    bool readable = false;
    // Caught here so that a decoding error leads to the message below; the outer handler would
    // return false without telling the user.
    try {
      QImage probe;
      readable = DecodePicture(ReadPictureFile(file), probe, Logo->size());
    } catch (const std::exception&) {
    }
    if (!readable) {
      platform::Warning("Il file scelto non contiene un'immagine leggibile: il logo non è stato cambiato.");
      return false;
    }
    // The copy keeps the extension as it was written: "Foto.JPG" is stored as "Logo.JPG".
    const std::filesystem::path copy = platform::DataFolder() / ("Logo" + source.extension().string());
    std::error_code ec;
    // The user may pick the stored logo itself, and a file must not be copied onto itself. Any
    // other source overwrites the previous copy of that name.
    if (!std::filesystem::equivalent(source, copy, ec))
      std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      platform::Warning("Impossibile copiare il logo nella cartella dei dati: il logo non è stato cambiato.");
      return false;
    }
    PathLogo->setText(QString::fromStdString(copy.string()));
    LoadLogo();
    return true;
  } catch (...) {
    return false;
  }
}

void TForm_Logo::BitBtn1Click() {
  const std::vector<std::string> files =
      platform::PickOpenFiles("Scegli il logo", "Immagini (*.bmp *.png *.jpg)", false);
  // A cancelled dialog gives an empty list and changes nothing.
  if (!files.empty()) SetLogoFile(files.front());
}

void TForm_Logo::BtTestClick() {
  if (!TestViewer.isNull()) TestViewer->close();
  // Asks for an unsold ad only, while the name settings window accepts any ad.
  TestViewer = ShowRandomAdPhotos(true);
}

bool TForm_Logo::BtSalvaClick() {
  // The changes are made through a callback on the settings file, which names only these four
  // keys. On failure the window stays open so that the user can try again.
  const bool ok = UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
    ini.WriteString("Logo", "pathlogo", PathLogo->text().toStdString());
    ini.WriteInteger("Logo", "alphalogo", Trasparenza->value());
    ini.WriteInteger("Logo", "sizelogo", Dimensione->value());
    ini.WriteInteger("Logo", "allineamento", Allineamento->currentIndex());
  });
  if (!ok) {
    platform::Warning("Impossibile salvare le impostazioni del logo.");
    return false;
  }
  close();
  return true;
}
