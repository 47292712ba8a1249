#pragma once
// Small builders for the editor's controls: each gets its object name and sits in a form row.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>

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

// A box's length limit is for what the user types or pastes: a stored text longer than it is
// shown whole (the box then takes no more than that text's length), and the limit holds again
// once the user's edits bring the text within it.
inline void LimitTyping(QLineEdit* edit, int limit) {
  edit->setMaxLength(limit);
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString& text) {
    if (text.size() <= limit && edit->maxLength() != limit) edit->setMaxLength(limit);
  });
}
inline void SetStoredText(QLineEdit* edit, const QString& text, int limit) {
  edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
  edit->setText(text);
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
