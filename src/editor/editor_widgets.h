#pragma once
// Small builders for the editor's controls: each gets its object name and sits in a form row.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "editor/category_lists.h"

namespace editor_ui {

inline QComboBox* Combo(QFormLayout* form, const char* name, const char* label, const EntryList& entries,
                        bool editable = false, int selected = -1) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  box->setEditable(editable);
  // A long entry does not widen the form; the open list still shows it whole.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(16);
  for (const std::string& e : entries) box->addItem(QString::fromStdString(e));
  box->setCurrentIndex(selected);
  if (editable && selected < 0) box->setEditText(QString());
  form->addRow(QString::fromUtf8(label), box);
  return box;
}

inline QLineEdit* Edit(QFormLayout* form, const char* name, const char* label, const char* text = "") {
  auto* edit = new QLineEdit(QString::fromUtf8(text));
  edit->setObjectName(name);
  form->addRow(QString::fromUtf8(label), edit);
  return edit;
}

inline QCheckBox* Check(QFormLayout* form, const char* name, const char* caption) {
  auto* box = new QCheckBox(QString::fromUtf8(caption));
  box->setObjectName(name);
  form->addRow(box);
  return box;
}

inline QSpinBox* Spin(QFormLayout* form, const char* name, const char* label, int low, int high, int value) {
  auto* spin = new QSpinBox;
  spin->setObjectName(name);
  spin->setRange(low, high);
  spin->setValue(value);
  form->addRow(QString::fromUtf8(label), spin);
  return spin;
}

inline QRadioButton* Radio(const char* name, const char* caption, bool checked = false) {
  auto* radio = new QRadioButton(QString::fromUtf8(caption));
  radio->setObjectName(name);
  radio->setChecked(checked);
  return radio;
}

}  // namespace editor_ui
