// Every key that the rooms read from the settings store is published by a control of its kind,
// so a key that no control writes (a misspelt or removed control) fails here.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <string>

#include "core/settings_store.h"
#include "options/form_opzioni.h"
#include "publishing/form_scramble.h"
#include "support/temp_data_folder.h"

namespace {

// Changes the control and says whether the key reads the new value back.
std::string Probe(QWidget* control, const SettingKeyInfo& info) {
  // Each branch first rejects a kind that the control cannot serve, then changes the control and
  // reads the key back. An empty result means the key is published; any other text is the reason
  // it is not.
  const SettingKey key = info.key;
  // A plain push button is not checkable, so it falls through to the last line and is reported as
  // publishing no value.
  if (auto* box = qobject_cast<QAbstractButton*>(control); box != nullptr && box->isCheckable()) {
    if (info.kind != SettingKeyKind::Check) return "a check box read as another kind";
    // Turned to its opposite, because setting the state it already has would send no change
    // signal.
    box->setChecked(!box->isChecked());
    return SettingChecked(key) == box->isChecked() ? "" : "its state is not published";
  }
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (info.kind == SettingKeyKind::Check) return "a combo box read as a check box";
    // The last entry is chosen and, in an editable box, a "1" is added to its text, so the text
    // read back differs from the entry's own.
    if (combo->count() > 0) combo->setCurrentIndex(combo->count() - 1);
    if (combo->isEditable()) combo->setEditText(combo->currentText() + "1");
    if (info.kind == SettingKeyKind::Index)
      return SettingIndex(key) == combo->currentIndex() ? "" : "its index is not published";
    return SettingText(key) == combo->currentText().toStdString() ? "" : "its text is not published";
  }
  if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    if (info.kind == SettingKeyKind::Check || info.kind == SettingKeyKind::Index) return "a number box read as another kind";
    // Steps up by one, or goes back to the minimum when already at the maximum, so the value
    // changes wherever the range leaves room.
    spin->setValue(spin->value() == spin->maximum() ? spin->minimum() : spin->value() + 1);
    // The -1 is what the store gives back when it has no number for the key.
    return SettingNumber(key, -1) == spin->value() ? "" : "its value is not published";
  }
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    if (info.kind == SettingKeyKind::Check || info.kind == SettingKeyKind::Index) return "an edit read as another kind";
    // A key read as a number needs digits in the edit; any other gets a word.
    edit->setText(info.kind == SettingKeyKind::Number ? "42" : "prova");
    return info.kind == SettingKeyKind::Number ? (SettingNumber(key, -1) == 42 ? "" : "its number is not published")
                                            : (SettingText(key) == "prova" ? "" : "its text is not published");
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    if (info.kind != SettingKeyKind::Text) return "a memo read as another kind";
    memo->setPlainText("riga");
    return SettingText(key) == "riga" ? "" : "its text is not published";
  }
  if (auto* date = qobject_cast<QDateEdit*>(control)) {
    if (info.kind != SettingKeyKind::Text) return "a date read as another kind";
    // 3 May is used because day and month differ: "03/05/2024" would come out otherwise if they
    // were swapped.
    date->setDate(QDate(2024, 5, 3));
    return SettingText(key) == "03/05/2024" ? "" : "its date is not published";
  }
  return "not a control that publishes a value";
}

// Goes through the whole table of keys and looks up each control by its object name, so renaming a
// control without changing the table fails here.
TEST(SettingKeysTest, EveryDeclaredKeyIsPublishedByAControlOfItsKind) {
  TempDataFolder folder;
  // Emptied first, so that a value published by an earlier test cannot answer for a control that
  // publishes nothing.
  ClearSettingsStore();
  TForm_Opzioni options;
  TForm_Scramble scramble;
  for (const SettingKeyInfo& info : kSettingKeys) {
    // The name is passed with its length, so it need not end in a zero byte.
    const QString name = QString::fromUtf8(info.control.data(), static_cast<int>(info.control.size()));
    QWidget* control = options.findChild<QWidget*>(name);
    // Keys not found in the options dialog may belong to the scramble window.
    if (control == nullptr) control = scramble.findChild<QWidget*>(name);
    if (control == nullptr) {
      // Records the failure and goes on, so one run lists every key without a control.
      ADD_FAILURE() << info.control << ": no control publishes it";
      continue;
    }
    const std::string problem = Probe(control, info);
    EXPECT_EQ(problem, "") << info.control;
  }
  ClearSettingsStore();
}

}  // namespace
