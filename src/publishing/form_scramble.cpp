/*
 * Shows the ad-scramble settings and mirrors each control into the settings store. The constructor
 * fills the controls with defaults, and Publish then copies each value to the store and connects
 * its change signal. FormScramble afterwards loads the file values through ShowSettings, and those
 * same signals carry them into the store. Edits therefore reach the store at once, while the save
 * button only makes them last by writing the settings file. Closing the window without saving
 * leaves the edited values in the store.
 */
#include "publishing/form_scramble.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "platform/dialogs.h"
#include "publishing/window_registry.h"

namespace {

// The object name doubles as the key in the settings store, so setObjectName must come before
// Publish, and renaming a control changes its key.
std::string Name(const QObject* o) { return o->objectName().toStdString(); }

// The settings store follows every control, as it does for the options dialog.
void Publish(QSpinBox* spin) {
  // The current value is stored by hand because valueChanged fires only on a later change.
  SetSettingText(Name(spin), std::to_string(spin->value()));
  // The control is also the context object, so the connection ends when the control is destroyed.
  QObject::connect(spin, &QSpinBox::valueChanged, spin,
                   [spin](int value) { SetSettingText(Name(spin), std::to_string(value)); });
}
void Publish(QLineEdit* edit) {
  SetSettingText(Name(edit), edit->text().toStdString());
  // textChanged also fires for setText, unlike textEdited, so values loaded by ShowSettings reach
  // the store too.
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [edit](const QString& text) { SetSettingText(Name(edit), text.toStdString()); });
}
void Publish(QCheckBox* box) {
  SetSettingChecked(Name(box), box->isChecked());
  // toggled reports changes made by setChecked as well, whereas clicked would miss those loaded
  // from the file.
  QObject::connect(box, &QCheckBox::toggled, box, [box](bool on) { SetSettingChecked(Name(box), on); });
}

}  // namespace

TForm_Scramble::TForm_Scramble(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_Scramble");
  setWindowTitle("Ads Scramble");
  auto* layout = new QVBoxLayout(this);
  ScrambleBox = new QCheckBox("Abilita lo scramble degli annunci", this);
  ScrambleBox->setObjectName("ScrambleBox");
  layout->addWidget(ScrambleBox);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  // Takes the member pointer by reference, so one call both creates the control and fills the
  // field.
  auto spin = [&](QSpinBox*& member, const char* name, const char* caption, int high) {
    member = new QSpinBox(this);
    member->setObjectName(name);
    // QSpinBox clamps to this range: a file value of 25 for Scramble_parole, whose limit is 10,
    // shows as 10, and 10 is what reaches the store and the next save.
    member->setRange(0, high);
    form->addRow(QString::fromUtf8(caption), member);
  };
  spin(Scramble_parole, "Scramble_parole", "Parole del titolo da non spostare :", 10);
  spin(Scramble_righe, "Scramble_righe", "Righe iniziali del testo da non spostare :", 100000);
  spin(Scramble_righefinali, "Scramble_righefinali", "Righe finali del testo da non spostare :", 100000);
  spin(Scramble_fotoprincipale, "Scramble_fotoprincipale", "Foto iniziali da mantenere :", 1000);
  spin(Scramble_FotoRandom, "Scramble_FotoRandom", "Foto successive scelte a caso :", 1000);
  Scramble_Separatore = new QLineEdit(this);
  Scramble_Separatore->setObjectName("Scramble_Separatore");
  form->addRow("Separatore del testo :", Scramble_Separatore);
  Scramble_Id = new QLineEdit(this);
  Scramble_Id->setObjectName("Scramble_Id");
  form->addRow("ID annuncio di prova :", Scramble_Id);
  Scramble_Riga = new QCheckBox("Mescola solo righe intere", this);
  Scramble_Riga->setObjectName("Scramble_Riga");
  layout->addWidget(Scramble_Riga);
  Scramble_pixel = new QCheckBox("Aggiungi un pixel di mascheramento alle foto", this);
  Scramble_pixel->setObjectName("Scramble_pixel");
  layout->addWidget(Scramble_pixel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BtSalva = new QPushButton("Salva", this);
  BtSalva->setObjectName("BtSalva");
  buttons->addWidget(BtSalva);
  layout->addLayout(buttons);

  // Needs all the controls to exist, and runs before Publish so that the first values sent to the
  // store are the defaults of ScrambleSettings.
  ShowSettings(ScrambleSettings{});
  for (QSpinBox* s : {Scramble_parole, Scramble_righe, Scramble_righefinali, Scramble_fotoprincipale, Scramble_FotoRandom})
    Publish(s);
  Publish(Scramble_Separatore);
  Publish(Scramble_Id);
  for (QCheckBox* b : {ScrambleBox, Scramble_Riga, Scramble_pixel}) Publish(b);
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  RegisterWindow(WindowKey::Scramble, this);
  // QObject is the common base of the three control types, which lets one table and one loop
  // register them all.
  const std::pair<SettingControl, QObject*> held[] = {
      {SettingControl::ScrambleBox, ScrambleBox},
      {SettingControl::ScrambleParole, Scramble_parole},
      {SettingControl::ScrambleRighe, Scramble_righe},
      {SettingControl::ScrambleRigheFinali, Scramble_righefinali},
      {SettingControl::ScrambleFotoPrincipale, Scramble_fotoprincipale},
      {SettingControl::ScrambleFotoRandom, Scramble_FotoRandom},
      {SettingControl::ScrambleSeparatore, Scramble_Separatore},
      {SettingControl::ScrambleId, Scramble_Id},
      {SettingControl::ScrambleRiga, Scramble_Riga},
      {SettingControl::ScramblePixel, Scramble_pixel}};
  for (const auto& [key, control] : held) RegisterSettingControl(key, control);
}

// Works only through the control setters. Once Publish has run, each value that differs is
// forwarded to the store by its signal; an equal value emits nothing, and the store already has
// it.
void TForm_Scramble::ShowSettings(const ScrambleSettings& s) {
  ScrambleBox->setChecked(s.ScrambleBox);
  Scramble_parole->setValue(s.Scramble_parole);
  Scramble_righe->setValue(s.Scramble_righe);
  Scramble_righefinali->setValue(s.Scramble_righefinali);
  Scramble_fotoprincipale->setValue(s.Scramble_fotoprincipale);
  Scramble_FotoRandom->setValue(s.Scramble_FotoRandom);
  Scramble_Separatore->setText(QString::fromStdString(s.Scramble_Separatore));
  Scramble_Id->setText(QString::fromStdString(s.Scramble_Id));
  Scramble_Riga->setChecked(s.Scramble_Riga);
  Scramble_pixel->setChecked(s.Scramble_pixel);
}

// Reads the controls rather than the store, so the result has the spin box limits already applied.
ScrambleSettings TForm_Scramble::Settings() const {
  ScrambleSettings s;
  s.ScrambleBox = ScrambleBox->isChecked();
  s.Scramble_parole = Scramble_parole->value();
  s.Scramble_righe = Scramble_righe->value();
  s.Scramble_righefinali = Scramble_righefinali->value();
  s.Scramble_fotoprincipale = Scramble_fotoprincipale->value();
  s.Scramble_FotoRandom = Scramble_FotoRandom->value();
  s.Scramble_Separatore = Scramble_Separatore->text().toStdString();
  s.Scramble_Id = Scramble_Id->text().toStdString();
  s.Scramble_Riga = Scramble_Riga->isChecked();
  s.Scramble_pixel = Scramble_pixel->isChecked();
  return s;
}

// Takes one copy of the controls and writes it under fixed file keys. Some keys differ from the
// control names, such as "foto" for Scramble_FotoRandom and "idtest" for Scramble_Id; changing a
// key would leave the values in existing files unread.
bool TForm_Scramble::BtSalvaClick() {
  const ScrambleSettings s = Settings();
  const bool saved = UpdateIniFile(SettingsFilePath(), [&s](IniFile& ini) {
    ini.WriteBool("Scramble", "enabled", s.ScrambleBox);
    ini.WriteInteger("Scramble", "parole", s.Scramble_parole);
    ini.WriteInteger("Scramble", "righe", s.Scramble_righe);
    ini.WriteInteger("Scramble", "righefinali", s.Scramble_righefinali);
    ini.WriteInteger("Scramble", "fotoprincipale", s.Scramble_fotoprincipale);
    ini.WriteInteger("Scramble", "foto", s.Scramble_FotoRandom);
    ini.WriteString("Scramble", "separatore", s.Scramble_Separatore);
    ini.WriteString("Scramble", "idtest", s.Scramble_Id);
    ini.WriteBool("Scramble", "riga", s.Scramble_Riga);
    ini.WriteBool("Scramble", "pixel", s.Scramble_pixel);
  });
  // On failure the window stays open with the values still in it, so the user can try again.
  if (!saved) {
    platform::Message("Attenzione", "Impossibile salvare le impostazioni dello scramble: il file delle impostazioni non è scrivibile.",
                      platform::Icon::Warning);
    return false;
  }
  close();
  return true;
}

// The window has no parent, so no other widget deletes it. If it is destroyed anyway, the QPointer
// turns null and the next call builds a new one from the file.
TForm_Scramble* FormScramble() {
  static QPointer<TForm_Scramble> window;
  if (window.isNull()) {
    window = new TForm_Scramble();
    try {
      // The file is converted completely before ShowSettings is entered, so an exception while
      // reading leaves all the defaults in place, not a mixture.
      window->ShowSettings(ScrambleSettingsFromIni(IniFile(SettingsFilePath())));
    } catch (...) {
      // a file that cannot be read leaves the defaults
    }
  }
  return window;
}
