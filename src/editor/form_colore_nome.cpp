/*
 * Lets the user choose the colours, size and font of the seller's name drawn on photos, and saves
 * them. The controls are the live settings: the constructor registers them for the settings load
 * and installs callbacks that copy them into an overlay record, while FillOverlaySettings reads
 * the same controls directly. The font also lives in PhotoNameFont, which a successful save
 * updates and from which the list is filled again at each show. The window must exist before the
 * callbacks or the registered controls can be used.
 */
#include "editor/form_colore_nome.h"

#include <QFontDatabase>
#include <QPointer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/ad_helpers.h"
#include "options/form_opzioni.h"
#include "core/option_table.h"
#include "core/photo_overlays.h"
#include "options/settings_load_save.h"
#include "core/settings_values.h"
#include "editor/form_logo.h"
#include "editor/form_modifica_immagine.h"
#include "platform/dialogs.h"
#include "publishing/overlay_windows.h"
#include "publishing/window_registry.h"
#include "platform/window_fit.h"

TForm_ColoreNome* Form_ColoreNome = nullptr;

ColourPanel::ColourPanel(const char* name, const QString& caption, const QColor& colour, QWidget* parent)
    : QPushButton(caption, parent) {
  setObjectName(name);
  setColor(colour);
}

void ColourPanel::setColor(const QColor& colour) {
  colour_ = colour;
  // Lightness runs from 0 to 255, and the caption takes the contrasting colour: black (0) gets
  // white text, white (255) gets black text.
  setStyleSheet(QString("background-color: %1; color: %2").arg(colour.name(), colour.lightness() < 128 ? "white" : "black"));
}

TForm_ColoreNome::TForm_ColoreNome(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_ColoreNome");
  setWindowTitle("Personalizza il nome sulla foto");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  ColoreSfondo = new ColourPanel("ColoreSfondo", "", Qt::black);
  ColoreBordo = new ColourPanel("ColoreBordo", "", Qt::white);
  ColoreTesto = new ColourPanel("ColoreTesto", "", Qt::white);
  form->addRow("Colore dello sfondo : ", ColoreSfondo);
  form->addRow("Colore del bordo : ", ColoreBordo);
  form->addRow("Colore del testo : ", ColoreTesto);
  Percentuale = new QSpinBox;
  Percentuale->setObjectName("Percentuale");
  Percentuale->setRange(1, 100);
  Percentuale->setValue(40);
  form->addRow("Percentuale di grandezza : ", Percentuale);
  ComboFont = new QComboBox;
  ComboFont->setObjectName("ComboFont");
  form->addRow("Font testo : ", ComboFont);
  layout->addLayout(form);
  LabelEsempio = new QLabel;
  LabelEsempio->setObjectName("LabelEsempio");
  layout->addWidget(LabelEsempio);
  auto* buttons = new QHBoxLayout;
  BtTest = new QPushButton("Test Anteprima");
  BtTest->setObjectName("BtTest");
  BtSalva = new QPushButton("Salva");
  BtSalva->setObjectName("BtSalva");
  buttons->addWidget(BtTest);
  buttons->addWidget(BtSalva);
  layout->addLayout(buttons);

  for (ColourPanel* panel : {ColoreSfondo, ColoreBordo, ColoreTesto})
    connect(panel, &QPushButton::clicked, this, [this, panel] { ColourPanelClick(panel); });
  connect(ComboFont, &QComboBox::currentTextChanged, this, [this] { ComboFontChange(); });
  connect(BtTest, &QPushButton::clicked, this, [this] { BtTestClick(); });
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  platform::KeepWindowOnScreen(*this, false);
  // The first instance publishes itself here, which is why CreateOverlaySettingsWindows can call
  // new and drop the result.
  if (Form_ColoreNome == nullptr) Form_ColoreNome = this;
  RegisterWindow(WindowKey::NameColour, this);
  RegisterSettingControl(SettingControl::NameBackground, ColoreSfondo);
  RegisterSettingControl(SettingControl::NameBorder, ColoreBordo);
  RegisterSettingControl(SettingControl::NameText, ColoreTesto);
  RegisterSettingControl(SettingControl::NamePercentage, Percentuale);
  // The callbacks are stored outside the window and may be called after it is destroyed. The
  // QPointer is then null and the overlay record keeps the values it had.
  QPointer<TForm_ColoreNome> self(this);
  OverlayWindows().ReadNameColours = [self](PhotoOverlaySettings& overlay) {
    if (!self) return;
    overlay.BackgroundColour = self->ColoreSfondo->color();
    overlay.BorderColour = self->ColoreBordo->color();
    overlay.TextColour = self->ColoreTesto->color();
    overlay.Percentage = self->Percentuale->value();
    overlay.FontName = self->ComboFont->currentText().toStdString();
  };
  OverlayWindows().LoadNameFont = [self](const std::string& font_name) {
    if (self) self->CaricaFont(QString::fromStdString(font_name));
  };
}

TForm_ColoreNome::~TForm_ColoreNome() {
  if (Form_ColoreNome == this) Form_ColoreNome = nullptr;
}

void TForm_ColoreNome::CaricaFont(const QString& font_name) {
  try {
    // clear, addItems and setCurrentIndex would each be able to fire the change handler. It is
    // blocked here and called once at the end, so the sample is refreshed even when the index did
    // not change.
    const QSignalBlocker block(ComboFont);
    ComboFont->clear();
    ComboFont->addItems(QFontDatabase::families());
    // The match is exact, case included: "arial" does not find "Arial". An unknown font selects
    // the first family, and a system without families leaves no selection (-1).
    const int index = ComboFont->findText(font_name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ComboFont->setCurrentIndex(index >= 0 ? index : (ComboFont->count() > 0 ? 0 : -1));
  } catch (...) {
  }
  ComboFontChange();
}

// Shows the seller's name in the chosen font. Without the options window the name is empty, so the
// sample is blank.
void TForm_ColoreNome::ComboFontChange() {
  try {
    LabelEsempio->setFont(QFont(ComboFont->currentText()));
    std::string seller;
    if (Form_Opzioni != nullptr)
      seller = GetSellerName(Form_Opzioni->NomePersonalizzato->text().toStdString(),
                             Form_Opzioni->Subito_Nome->text().toStdString());
    LabelEsempio->setText(QString::fromStdString(seller));
  } catch (...) {
  }
}

// Each show selects the stored font again, so a font picked but not saved is dropped here. The
// colours and the percentage keep whatever the controls hold.
void TForm_ColoreNome::showEvent(QShowEvent* event) {
  CaricaFont(QString::fromStdString(PhotoNameFont));
  QWidget::showEvent(event);
}

void TForm_ColoreNome::ColourPanelClick(ColourPanel* panel) {
  QColor chosen;
  // A dialog that returns false leaves the panel's colour as it was.
  if (PickColour(panel->color(), chosen)) panel->setColor(chosen);
}

void TForm_ColoreNome::BtTestClick() {
  // Only one test window is kept. The QPointer becomes null when the viewer is deleted, so a
  // viewer the user already closed is not touched.
  if (!TestViewer.isNull()) TestViewer->close();
  TestViewer = ShowRandomAdPhotos(false);
}

bool TForm_ColoreNome::BtSalvaClick() {
  NameColours colours{ColoreSfondo->color(), ColoreBordo->color(), ColoreTesto->color(),
                      std::to_string(Percentuale->value()), ComboFont->currentText().toStdString()};
  // A failed save leaves the window open with the user's choices, and PhotoNameFont still names
  // the previous font.
  if (!SalvataggioColore(SettingsFilePath(), colours)) {
    platform::Warning("Impossibile salvare le impostazioni del nome sulla foto.");
    return false;
  }
  // Updated only after the save succeeded, because showEvent and FillOverlaySettings take this as
  // the stored font.
  PhotoNameFont = colours.fontname;
  close();
  return true;
}

// Safe to call more than once: each constructor fills its global, and a window that exists is left
// alone.
void CreateOverlaySettingsWindows() {
  if (Form_Logo == nullptr) new TForm_Logo;
  if (Form_ColoreNome == nullptr) new TForm_ColoreNome;
}

void FillOverlaySettings(PhotoOverlaySettings& settings) {
  // Each half is filled only if its window exists; otherwise the caller's values for it stay.
  if (Form_Logo != nullptr) {
    settings.LogoFile = Form_Logo->PathLogo->text().toStdString();
    settings.Opacity = Form_Logo->Trasparenza->value();
    settings.SizeLevel = Form_Logo->Dimensione->value();
    // A combo without a selection has index -1, which becomes 0, the first alignment.
    settings.Alignment = std::max(0, Form_Logo->Allineamento->currentIndex());
  }
  if (Form_ColoreNome != nullptr) {
    settings.BackgroundColour = Form_ColoreNome->ColoreSfondo->color();
    settings.BorderColour = Form_ColoreNome->ColoreBordo->color();
    settings.TextColour = Form_ColoreNome->ColoreTesto->color();
    settings.Percentage = Form_ColoreNome->Percentuale->value();
    settings.FontName = Form_ColoreNome->ComboFont->currentText().toStdString();
    // The font list stays empty until CaricaFont has run, for example when the window was never
    // shown. The stored name stands in for it.
    if (settings.FontName.empty()) settings.FontName = PhotoNameFont;
  }
}
