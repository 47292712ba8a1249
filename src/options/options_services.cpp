// The options dialog's services for the rooms that may not reach its controls.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>

#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "options/settings_load_save.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"

namespace {

QWidget* Control(const std::string& name) {
  return Form_Opzioni != nullptr ? Form_Opzioni->findChild<QWidget*>(QString::fromStdString(name)) : nullptr;
}

void SetControl(const std::string& name, const std::string& value) {
  QWidget* w = Control(name);
  const QString text = QString::fromStdString(value);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(text);
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) memo->setPlainText(text);
  else if (auto* combo = qobject_cast<QComboBox*>(w)) SelectComboItem(combo, value);
  else if (auto* box = qobject_cast<QAbstractButton*>(w)) box->setChecked(value != "0" && !value.empty());
}

void FillCombo(const std::string& name, const std::vector<std::string>& items) {
  auto* combo = qobject_cast<QComboBox*>(Control(name));
  if (combo == nullptr) return;
  combo->clear();
  for (const std::string& item : items) combo->addItem(QString::fromStdString(item));
}

}  // namespace

void InstallOptions() {
  OptionsServices& s = OptionsService();
  s.ShowPage = [](int page, int account_page) {
    TForm_Opzioni* o = Form_Opzioni;
    if (o == nullptr) return;
    if (o->PageControl1 != nullptr && page >= 0) o->PageControl1->setCurrentIndex(page);
    if (o->PageAccount != nullptr && account_page >= 0) o->PageAccount->setCurrentIndex(account_page);
    o->show();
    o->raise();
  };
  s.Salvataggio = [] { return Form_Opzioni != nullptr && Salvataggio(*Form_Opzioni, SettingsFilePath()); };
  s.ShowMultigestionaleCategoryWarning = [] {
    TForm_Opzioni* o = Form_Opzioni;
    if (o == nullptr) return;
    SetCategoryWarning(*o);
    o->show();
    o->raise();
  };
  s.SetControl = SetControl;
  s.FillCombo = FillCombo;
  s.EnableControl = [](const std::string& name, bool enabled) {
    if (QWidget* w = Control(name)) w->setEnabled(enabled);
  };
  s.TessivarnoRegistered = [] {
    if (Form_Opzioni != nullptr) Form_Opzioni->ApplyTessivarnoRegistrato(true);
  };
}
