/*
 * Edits the frame drawn on photos before import, with bars, circles and texts, and previews it on
 * a sample picture. Each user change goes through ReDraw, which publishes the control values as
 * the current overlay settings and then draws the preview from those settings. Publishing happens
 * in memory; the settings file is written by the save button and read again at each opening.
 * TestPicture holds the untouched sample, and each preview is made afresh from it. One editor
 * instance is shared, and it also registers a hook through which other code can make it reload its
 * settings.
 */
#include "exchange/form_modifica_immagine_csv.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/settings_values.h"
#include "platform/dialogs.h"
#include "publishing/overlay_windows.h"

namespace {

constexpr int kPreviewWidth = 620, kPreviewHeight = 413;

// The colour itself is kept in a dynamic property and the style sheet merely shows it. Swatch
// reads the property back, so a colour changed through the style sheet alone would not be saved.
void SetSwatch(QPushButton* swatch, const QColor& colour) {
  swatch->setProperty("colour", colour);
  swatch->setStyleSheet(QString("background-color: %1;").arg(colour.name()));
}

QColor Swatch(const QPushButton* swatch) { return swatch->property("colour").value<QColor>(); }

// The position in this list, not the text, is what gets loaded and saved: 0 is "Continua" and 5 is
// "Invisibile". Reordering the entries would change the meaning of stored settings. The list
// starts at -1, with nothing chosen.
QComboBox* OutlineList(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems({"Continua", "Tratteggiata", "Puntini", "Tratto-punto", "Tratto-punto-punto", "Invisibile"});
  box->setCurrentIndex(-1);
  return box;
}

// The spin box holds values to 1 to 100, so a stored 0 would be shown, and later saved, as 1.
QSpinBox* Proportion(QWidget* parent, const char* name, int value) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  box->setRange(1, 100);
  box->setValue(value);
  return box;
}

}  // namespace

QImage FitPreview(const QImage& picture) {
  if (picture.isNull()) return picture;
  // Small pictures are not enlarged. Exceeding one limit is enough to scale: 400 by 500 is within
  // the width but over the height of 413.
  if (picture.width() <= kPreviewWidth && picture.height() <= kPreviewHeight) return picture;
  QSize fit = FitInBox(picture.width(), picture.height(), kPreviewWidth, kPreviewHeight);
  // FitInBox has already worked out both sides, so Qt is told to use that size as it is.
  return picture.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TForm_ModificaImmagineCSV::TForm_ModificaImmagineCSV(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_ModificaImmagineCSV");
  setWindowTitle("Modifica l'immagine prima dell'importazione");
  auto check = [this](const char* caption, const char* name) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), this);
    box->setObjectName(name);
    // The clicked signal comes from the user and not from setChecked, which is why
    // CaricaImpostazioni can set the check boxes without blocking their signals.
    connect(box, &QCheckBox::clicked, this, &TForm_ModificaImmagineCSV::ReDraw);
    return box;
  };
  auto swatch = [this](const char* name, const QColor& colour) {
    auto* button = new QPushButton(this);
    button->setObjectName(name);
    button->setFixedSize(28, 20);
    SetSwatch(button, colour);
    connect(button, &QPushButton::clicked, this, [this, button] { ColourClick(button); });
    return button;
  };
  Check_BarraSuperiore = check("Barra superiore : ", "Check_BarraSuperiore");
  Check_BarraInferiore = check("Barra inferiore :", "Check_BarraInferiore");
  Check_CerchiInferiori = check("Cerchi inferiori:", "Check_CerchiInferiori");
  Check_TestoSuperiore = check("Testo attivo", "Check_TestoSuperiore");
  Check_TestoInferiore = check("Testo attivo", "Check_TestoInferiore");
  Color_BarraSuperiore = swatch("Color_BarraSuperiore", Qt::black);
  Color_BordoSuperiore = swatch("Color_BordoSuperiore", Qt::white);
  Color_BarraInferiore = swatch("Color_BarraInferiore", Qt::black);
  Color_BordoInferiore = swatch("Color_BordoInferiore", Qt::white);
  Color_Cerchi = swatch("Color_Cerchi", Qt::black);
  Color_BordoCerchi = swatch("Color_BordoCerchi", Qt::white);
  PanelColoreTestoSuperiore = swatch("PanelColoreTestoSuperiore", Qt::black);
  PanelColoreTestoInferiore = swatch("PanelColoreTestoInferiore", Qt::black);
  ProporzioneTop = Proportion(this, "ProporzioneTop", 20);
  ProporzioneBottom = Proportion(this, "ProporzioneBottom", 10);
  ProporzioneCerchi = Proportion(this, "ProporzioneCerchi", 18);
  ProporzioneTestoSuperiore = Proportion(this, "ProporzioneTestoSuperiore", 80);
  ProporzioneTestoInferiore = Proportion(this, "ProporzioneTestoInferiore", 50);
  BordoSuperiore = OutlineList(this, "BordoSuperiore");
  BordoInferiore = OutlineList(this, "BordoInferiore");
  BordoCerchi = OutlineList(this, "BordoCerchi");
  TestoSuperiore = new QLineEdit(this);
  TestoSuperiore->setObjectName("TestoSuperiore");
  TestoInferiore = new QLineEdit(this);
  TestoInferiore->setObjectName("TestoInferiore");
  IdTest = new QLineEdit(this);
  IdTest->setObjectName("IdTest");
  IdTest->setPlaceholderText("(vuoto = casuale)");
  BtSalva = new QPushButton("Salva impostazioni", this);
  BtSalva->setObjectName("BtSalva");
  BtTest = new QPushButton("Test", this);
  BtTest->setObjectName("BtTest");
  BtScegli = new QPushButton("Oppure scegli da file...", this);
  BtScegli->setObjectName("BtScegli");
  BtRestore = new QPushButton("Annulla modifiche", this);
  BtRestore->setObjectName("BtRestore");
  LabelTest = new QLabel(this);
  LabelTest->setObjectName("LabelTest");
  ImageTest = new QLabel(this);
  ImageTest->setObjectName("ImageTest");
  ImageTest->setFixedSize(kPreviewWidth, kPreviewHeight);
  ImageTest->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // Connected after the initial values have been set, so building the window triggers no redraw
  // and does not publish half-built settings.
  for (QSpinBox* box : {ProporzioneTop, ProporzioneBottom, ProporzioneCerchi, ProporzioneTestoSuperiore,
                        ProporzioneTestoInferiore})
    connect(box, &QSpinBox::valueChanged, this, &TForm_ModificaImmagineCSV::ReDraw);
  for (QComboBox* box : {BordoSuperiore, BordoInferiore, BordoCerchi})
    connect(box, &QComboBox::currentIndexChanged, this, &TForm_ModificaImmagineCSV::ReDraw);
  for (QLineEdit* edit : {TestoSuperiore, TestoInferiore})
    connect(edit, &QLineEdit::textChanged, this, &TForm_ModificaImmagineCSV::ReDraw);
  connect(BtSalva, &QPushButton::clicked, this, &TForm_ModificaImmagineCSV::BtSalvaClick);
  connect(BtTest, &QPushButton::clicked, this, &TForm_ModificaImmagineCSV::BtTestClick);
  connect(BtScegli, &QPushButton::clicked, this, &TForm_ModificaImmagineCSV::BtScegliClick);
  connect(BtRestore, &QPushButton::clicked, this, &TForm_ModificaImmagineCSV::BtRestoreClick);
  // The hook can outlive the window. The QPointer is null once the window is destroyed, and the
  // hook then does nothing.
  QPointer<TForm_ModificaImmagineCSV> self(this);
  OverlayWindows().LoadImportFrame = [self] {
    if (self) self->CaricaImpostazioni();
  };

  auto* grid = new QGridLayout;
  int row = 0;
  // Places one shape's controls on the next grid row; row is captured by reference and moves on
  // with each call.
  auto line = [&](QCheckBox* box, QPushButton* fill, QSpinBox* proportion, QComboBox* outline, QPushButton* outline_colour) {
    grid->addWidget(box, row, 0);
    grid->addWidget(fill, row, 1);
    grid->addWidget(proportion, row, 2);
    grid->addWidget(outline, row, 3);
    grid->addWidget(outline_colour, row, 4);
    ++row;
  };
  line(Check_BarraSuperiore, Color_BarraSuperiore, ProporzioneTop, BordoSuperiore, Color_BordoSuperiore);
  line(Check_BarraInferiore, Color_BarraInferiore, ProporzioneBottom, BordoInferiore, Color_BordoInferiore);
  line(Check_CerchiInferiori, Color_Cerchi, ProporzioneCerchi, BordoCerchi, Color_BordoCerchi);
  auto text_group = [&](const char* caption, QCheckBox* on, QLineEdit* text, QSpinBox* proportion, QPushButton* colour) {
    auto* group = new QGroupBox(caption, this);
    auto* layout = new QHBoxLayout(group);
    // The controls were created as children of the window, so they are handed over to the group
    // box that now frames them.
    on->setParent(group);
    text->setParent(group);
    proportion->setParent(group);
    colour->setParent(group);
    layout->addWidget(on);
    layout->addWidget(text, 1);
    layout->addWidget(new QLabel("Proporzione : ", group));
    layout->addWidget(proportion);
    layout->addWidget(new QLabel("Colore : ", group));
    layout->addWidget(colour);
    return group;
  };
  auto* test_row = new QHBoxLayout;
  test_row->addWidget(BtTest);
  test_row->addWidget(IdTest);
  test_row->addWidget(BtScegli);
  test_row->addWidget(BtRestore);
  test_row->addStretch();
  test_row->addWidget(BtSalva);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(text_group(" Testo superiore ", Check_TestoSuperiore, TestoSuperiore, ProporzioneTestoSuperiore,
                               PanelColoreTestoSuperiore));
  layout->addWidget(text_group(" Testo inferiore ", Check_TestoInferiore, TestoInferiore, ProporzioneTestoInferiore,
                               PanelColoreTestoInferiore));
  layout->addLayout(test_row);
  layout->addWidget(LabelTest);
  layout->addWidget(ImageTest);
}

// Collects the state of the controls without changing anything. An outline list with no choice
// gives -1, which is passed on as it is.
OverlaySettings TForm_ModificaImmagineCSV::ControlValues() const {
  OverlaySettings s;
  s.top_bar = Check_BarraSuperiore->isChecked();
  s.top_proportion = ProporzioneTop->value();
  s.top_outline = BordoSuperiore->currentIndex();
  s.top_colour = Swatch(Color_BarraSuperiore);
  s.top_outline_colour = Swatch(Color_BordoSuperiore);
  s.bottom_bar = Check_BarraInferiore->isChecked();
  s.bottom_proportion = ProporzioneBottom->value();
  s.bottom_outline = BordoInferiore->currentIndex();
  s.bottom_colour = Swatch(Color_BarraInferiore);
  s.bottom_outline_colour = Swatch(Color_BordoInferiore);
  s.circles = Check_CerchiInferiori->isChecked();
  s.circle_proportion = ProporzioneCerchi->value();
  s.circle_outline = BordoCerchi->currentIndex();
  s.circle_colour = Swatch(Color_Cerchi);
  s.circle_outline_colour = Swatch(Color_BordoCerchi);
  s.top_text_on = Check_TestoSuperiore->isChecked();
  s.top_text = TestoSuperiore->text().toStdString();
  s.top_text_proportion = ProporzioneTestoSuperiore->value();
  s.top_text_colour = Swatch(PanelColoreTestoSuperiore);
  s.bottom_text_on = Check_TestoInferiore->isChecked();
  s.bottom_text = TestoInferiore->text().toStdString();
  s.bottom_text_proportion = ProporzioneTestoInferiore->value();
  s.bottom_text_colour = Swatch(PanelColoreTestoInferiore);
  return s;
}

// Makes the controls' values the ones that ShowPreview draws with. The settings file is not
// touched.
void TForm_ModificaImmagineCSV::AssegnaValori() { SetCurrentOverlaySettings(ControlValues()); }

void TForm_ModificaImmagineCSV::CaricaImpostazioni() {
  try {
    // If this throws, the controls and the current settings keep their former values, as nothing
    // has been assigned yet.
    const OverlaySettings s = LoadOverlaySettings(SettingsFilePath());
    // Without the blockers each setter below could fire ReDraw, which would publish a mix of
    // loaded and old values as the current settings. They last until the end of the try block. The
    // swatches need none, because SetSwatch emits no clicked signal.
    const QSignalBlocker blocks[] = {QSignalBlocker(ProporzioneTop), QSignalBlocker(ProporzioneBottom),
                                     QSignalBlocker(ProporzioneCerchi), QSignalBlocker(ProporzioneTestoSuperiore),
                                     QSignalBlocker(ProporzioneTestoInferiore), QSignalBlocker(BordoSuperiore),
                                     QSignalBlocker(BordoInferiore), QSignalBlocker(BordoCerchi),
                                     QSignalBlocker(TestoSuperiore), QSignalBlocker(TestoInferiore)};
    Check_BarraSuperiore->setChecked(s.top_bar);
    SetSwatch(Color_BarraSuperiore, s.top_colour);
    ProporzioneTop->setValue(s.top_proportion);
    BordoSuperiore->setCurrentIndex(s.top_outline);
    SetSwatch(Color_BordoSuperiore, s.top_outline_colour);
    Check_BarraInferiore->setChecked(s.bottom_bar);
    SetSwatch(Color_BarraInferiore, s.bottom_colour);
    ProporzioneBottom->setValue(s.bottom_proportion);
    BordoInferiore->setCurrentIndex(s.bottom_outline);
    SetSwatch(Color_BordoInferiore, s.bottom_outline_colour);
    Check_CerchiInferiori->setChecked(s.circles);
    SetSwatch(Color_Cerchi, s.circle_colour);
    ProporzioneCerchi->setValue(s.circle_proportion);
    BordoCerchi->setCurrentIndex(s.circle_outline);
    SetSwatch(Color_BordoCerchi, s.circle_outline_colour);
    Check_TestoSuperiore->setChecked(s.top_text_on);
    TestoSuperiore->setText(QString::fromStdString(s.top_text));
    ProporzioneTestoSuperiore->setValue(s.top_text_proportion);
    SetSwatch(PanelColoreTestoSuperiore, s.top_text_colour);
    Check_TestoInferiore->setChecked(s.bottom_text_on);
    TestoInferiore->setText(QString::fromStdString(s.bottom_text));
    ProporzioneTestoInferiore->setValue(s.bottom_text_proportion);
    SetSwatch(PanelColoreTestoInferiore, s.bottom_text_colour);
    // Publishes the loaded set once, when it is complete. The preview is not redrawn here.
    AssegnaValori();
  } catch (...) {
  }
}

bool TForm_ModificaImmagineCSV::SalvaImpostazioni() {
  // Saves straight from the controls, so the result does not depend on AssegnaValori having been
  // called before.
  if (SaveOverlaySettings(SettingsFilePath(), ControlValues())) return true;
  platform::Warning("Impossibile salvare le impostazioni della cornice delle foto nel file:\r\n" + SettingsFilePath());
  return false;
}

void TForm_ModificaImmagineCSV::ShowPreview(bool framed) {
  // Until a sample has been chosen there is nothing to draw on, so changes to the controls just
  // update the settings.
  if (TestPicture.isNull()) return;
  // Made from the untouched sample each time; drawing on the previous preview would pile one frame
  // on top of another.
  Preview = FitPreview(TestPicture).convertToFormat(QImage::Format_RGB32);
  if (framed) DrawBitmap(Preview, CurrentOverlaySettings());
  ImageTest->setPixmap(QPixmap::fromImage(Preview));
}

void TForm_ModificaImmagineCSV::ReDraw() {
  try {
    // Must come before the drawing, since ShowPreview takes its values from the current settings
    // and not from the controls.
    AssegnaValori();
    ShowPreview(true);
  } catch (...) {
  }
}

void TForm_ModificaImmagineCSV::BtSalvaClick() {
  const bool saved = SalvaImpostazioni();
  // Runs after a failed save too, so the current settings follow the window even when the file
  // still holds the old ones.
  AssegnaValori();
  if (saved) close();  // the edits stay in the window for another try
}

void TForm_ModificaImmagineCSV::BtTestClick() {
  try {
    AssegnaValori();
    if (!Database) return;
    const std::string id = IdTest->text().trimmed().toStdString();
    // An empty box picks a random ad; otherwise the typed id is bound as a parameter.
    ResultTable ad = id.empty() ? Database->Query("SELECT id FROM table_annunci ORDER BY RANDOM() LIMIT 1")
                                : Database->Query("SELECT id FROM table_annunci WHERE id = ? LIMIT 1", {id});
    // An unknown id, or an empty ad table, leaves the previous sample and preview in place.
    if (ad.RowCount() == 0) return;
    const std::string ad_id = ad.Field(0, 0);
    // Takes the ad's photo with the lowest indice.
    ResultTable photo =
        Database->Query("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice ASC LIMIT 1", {ad_id});
    QImage picture;
    // The row count is tested first, so the field is read only when there is a photo. A photo that
    // cannot be decoded takes the same path as a missing one.
    if (photo.RowCount() > 0 && DecodeJpegImage(Base64Decode(photo.Field(0, 0)), picture)) {
      LabelTest->setText(QString("Test su un annuncio, ID (%1) : ").arg(QString::fromStdString(ad_id)));
    } else {
      // Without a usable photo the frame is shown on a blank white picture with a black border,
      // and LabelTest keeps its former text.
      picture = QImage(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
      picture.fill(Qt::white);
      QPainter painter(&picture);
      painter.setPen(Qt::black);
      // With a one-pixel pen drawRect covers one pixel more than the given size, so a width of 619
      // paints columns 0 to 619 and the right edge stays inside the 620 pixels.
      painter.drawRect(0, 0, kPreviewWidth - 1, kPreviewHeight - 1);
    }
    TestPicture = picture;
    ShowPreview(true);
  } catch (...) {
  }
}

void TForm_ModificaImmagineCSV::BtScegliClick() {
  try {
    std::vector<std::string> files = platform::PickOpenFiles("Scegli un'immagine", "Immagini (*.jpg *.jpeg *.png)", false);
    if (files.empty()) return;
    // Upper-cased so that "foto.jpg" and "foto.JPG" take the same branch below.
    const QString suffix = QFileInfo(QString::fromStdString(files.front())).suffix().toUpper();
    std::ifstream in(files.front(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    QImage picture;
    // The decoder follows the file's extension and not its content. Every early return here comes
    // before TestPicture is assigned, so a file that cannot be read leaves the old sample in use.
    if (suffix == "JPG" || suffix == "JPEG") {
      if (!DecodeJpegImage(bytes.str(), picture)) return;
    } else if (suffix == "PNG") {
      PngPicture png;
      if (!DecodePngPicture(bytes.str(), png)) return;
      // RGB32 has no alpha channel, so any transparency of the PNG is dropped before the frame is
      // drawn.
      picture = png.image.convertToFormat(QImage::Format_RGB32);
    } else {
      return;
    }
    TestPicture = picture;
    AssegnaValori();
    ShowPreview(true);
  } catch (...) {
  }
}

void TForm_ModificaImmagineCSV::BtRestoreClick() {
  try {
    // Shows the sample without its frame. The controls and the current settings are unchanged, so
    // the next edit brings the frame back.
    ShowPreview(false);
  } catch (...) {
  }
}

void TForm_ModificaImmagineCSV::ColourClick(QPushButton* swatch) {
  QColor colour = QColorDialog::getColor(Swatch(swatch), this);
  // Cancelling the dialog returns an invalid colour, and the swatch then keeps its own.
  if (!colour.isValid()) return;
  SetSwatch(swatch, colour);
  // Called explicitly because setting a swatch's property and style emits no signal connected to
  // ReDraw.
  ReDraw();
}

// Creates the editor on first use, which also installs its reload hook, and builds a new one if
// the former was destroyed.
TForm_ModificaImmagineCSV* OverlayEditor() {
  static QPointer<TForm_ModificaImmagineCSV> editor;
  if (!editor) editor = new TForm_ModificaImmagineCSV();
  return editor;
}

void OpenOverlayEditor() {
  TForm_ModificaImmagineCSV* editor = OverlayEditor();
  // Reloading at each opening drops edits left unsaved from an earlier one, both in the controls
  // and in the current settings.
  editor->CaricaImpostazioni();
  editor->show();
  editor->raise();
}
