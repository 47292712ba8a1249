/*
 * Mirrors a dialog's input widgets into the settings store, keyed by each widget's object name.
 * One pass per widget type writes the present value first and then connects a change signal that
 * writes again, so the store is complete when the call returns and follows edits afterwards.
 * Unnamed widgets have no key and are skipped. Each connection has its own widget as context and
 * ends with it. A second call on the same dialog would connect everything twice.
 */
#include "options/settings_publish.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "core/settings_store.h"

namespace {

std::string Name(const QObject* o) { return o->objectName().toStdString(); }

// Text and index go in side by side because an editable combo can change its text while the index
// stays the same; both signals lead here for that reason.
void PublishCombo(QComboBox* combo) {
  SetSettingText(Name(combo), combo->currentText().toStdString());
  SetSettingIndex(Name(combo), combo->currentIndex());
}

}  // namespace

void PublishSettingControls(QWidget* dialog) {
  for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
    // A combo box's own edit field is published with the combo.
    if (edit->objectName().isEmpty() || qobject_cast<QComboBox*>(edit->parentWidget())) continue;
    SetSettingText(Name(edit), edit->text().toStdString());
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit](const QString& text) { SetSettingText(Name(edit), text.toStdString()); });
  }
  for (QPlainTextEdit* memo : dialog->findChildren<QPlainTextEdit*>()) {
    if (memo->objectName().isEmpty()) continue;
    SetSettingText(Name(memo), memo->toPlainText().toStdString());
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo,
                     [memo] { SetSettingText(Name(memo), memo->toPlainText().toStdString()); });
  }
  for (QAbstractButton* box : dialog->findChildren<QAbstractButton*>()) {
    // Checkable push buttons pass this test as well as check and radio boxes; plain push buttons
    // have no state to store.
    if (box->objectName().isEmpty() || !box->isCheckable()) continue;
    SetSettingChecked(Name(box), box->isChecked());
    // The state after the toggle's own handlers ran (one may undo it), not the signal's.
    QObject::connect(box, &QAbstractButton::toggled, box, [box] { SetSettingChecked(Name(box), box->isChecked()); });
  }
  for (QComboBox* combo : dialog->findChildren<QComboBox*>()) {
    if (combo->objectName().isEmpty()) continue;
    PublishCombo(combo);
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] { PublishCombo(combo); });
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, [combo] { PublishCombo(combo); });
  }
  for (QSpinBox* spin : dialog->findChildren<QSpinBox*>()) {
    if (spin->objectName().isEmpty()) continue;
    SetSettingText(Name(spin), std::to_string(spin->value()));
    QObject::connect(spin, &QSpinBox::valueChanged, spin,
                     [spin](int value) { SetSettingText(Name(spin), std::to_string(value)); });
  }
  for (QDateEdit* date : dialog->findChildren<QDateEdit*>()) {
    if (date->objectName().isEmpty()) continue;
    // Day first and zero-padded: the fifth of March begins 05/03/. The handler below must use the
    // same pattern.
    SetSettingText(Name(date), date->date().toString("dd/MM/yyyy").toStdString());
    QObject::connect(date, &QDateEdit::dateChanged, date, [date](const QDate& d) {
      SetSettingText(Name(date), d.toString("dd/MM/yyyy").toStdString());
    });
  }
}
