/*
 * Builds the pages of a tabbed dialog by creating widgets, naming them and adding them to layouts.
 * A PageBuilder keeps one page widget and its form layout; its helpers create controls under that
 * page and hand them to Row, which appends in call order, so the order of calls is the order on
 * screen. The control helpers store the new pointer in the caller's member through a reference and
 * set the object name, by which a control can later be found. Qt parents own the widgets, so
 * nothing here deletes them. InnerTabs adds a nested tab control whose pages can be filled by
 * further PageBuilders.
 */
#pragma once
// Small helpers that build the options dialog's pages: every control gets its object name.
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "options/form_opzioni.h"

namespace opzioni {

// Converts from UTF-8 and keeps the order and any duplicates, so an index into the vector is also
// the index of the combo box entry.
inline QStringList ToItems(const std::vector<std::string>& items) {
  QStringList list;
  for (const auto& item : items) list << QString::fromStdString(item);
  return list;
}

// Rows of labelled controls on one page (a scrollable form).
class PageBuilder {
 public:
  // Adds a new scrollable page to tabs.
  PageBuilder(QTabWidget* tabs, const QString& caption) {
    // The scroll area is what the tab control holds; page_ sits inside it, so page() returns the
    // inner widget and not the tab's own widget.
    auto* scroll = new QScrollArea(tabs);
    // Without this the page would keep its own size and not follow the width of the dialog.
    scroll->setWidgetResizable(true);
    page_ = new QWidget(scroll);
    form_ = new QFormLayout(page_);
    // The scroll area takes ownership of the page here. The layout is already in place, as Qt
    // advises before setWidget.
    scroll->setWidget(page_);
    tabs->addTab(scroll, caption);
  }
  // Rows inside an existing widget.
  explicit PageBuilder(QWidget* inside) : page_(inside) { form_ = new QFormLayout(inside); }

  QWidget* page() const { return page_; }
  QFormLayout* form() const { return form_; }

  // Returns the same pointer with its own type, so creation, naming and assignment fit in one
  // expression. The names are more than labels: the settings code finds some controls with
  // findChild and treats certain combo boxes by name, so renaming one can cut it off from its
  // stored key.
  template <class T>
  T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
  }
  // An empty label lets the widget span both columns of the form; otherwise it stands in the field
  // column beside its label.
  void Row(const QString& label, QWidget* widget) {
    if (label.isEmpty())
      form_->addRow(widget);
    else
      form_->addRow(label, widget);
  }
  void Text(const QString& text) {
    auto* label = new QLabel(text, page_);
    label->setWordWrap(true);
    form_->addRow(label);
  }

  // The caller's pointer is overwritten, and the same pointer is returned for further set-up such
  // as connecting signals.
  QCheckBox* Check(QCheckBox*& member, const char* name, const QString& caption, bool checked = false) {
    member = Named(new QCheckBox(caption, page_), name);
    member->setChecked(checked);
    Row({}, member);
    return member;
  }
  QLineEdit* Edit(QLineEdit*& member, const char* name, const QString& label, bool password = false) {
    member = Named(new QLineEdit(page_), name);
    if (password) member->setEchoMode(QLineEdit::Password);
    Row(label, member);
    return member;
  }
  // An edit with its "(mostra)" label beside it.
  QLineEdit* Password(QLineEdit*& member, const char* name, const QString& label, ClickLabel*& show,
                      const char* show_name) {
    // A form row takes one field widget, so the edit and its label share a box. The box has no
    // margins, which keeps the edit in line with the plain rows above and below.
    auto* box = new QWidget(page_);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    member = Named(new QLineEdit(box), name);
    member->setEchoMode(QLineEdit::Password);
    show = Named(new ClickLabel("(mostra)", box), show_name);
    show->setCursor(Qt::PointingHandCursor);
    row->addWidget(member);
    row->addWidget(show);
    Row(label, box);
    return member;
  }
  QSpinBox* Spin(QSpinBox*& member, const char* name, const QString& label, int min, int max, int value) {
    member = Named(new QSpinBox(page_), name);
    // The range must come before the value. A new QSpinBox accepts 0 to 99, so a value of 300 set
    // first would be cut to 99 even when max is 600.
    member->setRange(min, max);
    member->setValue(value);
    Row(label, member);
    return member;
  }
  QComboBox* Combo(QComboBox*& member, const char* name, const QString& label, const QStringList& items,
                   int index = -1, bool editable = false) {
    member = Named(new QComboBox(page_), name);
    member->setEditable(editable);
    member->addItems(items);
    // Must follow addItems, which selects the first entry of a box that was empty. With the
    // default index -1 this call removes that selection, so the box starts with nothing chosen.
    member->setCurrentIndex(index);
    Row(label, member);
    return member;
  }
  // Two radio buttons of one pair in their own row (exclusive within the row).
  void RadioPair(QRadioButton*& first, const char* first_name, const QString& first_caption, bool first_on,
                 QRadioButton*& second, const char* second_name, const QString& second_caption,
                 const QString& label = {}) {
    // Radio buttons exclude each other among siblings of one parent. The separate box keeps this
    // pair from switching off other radio buttons on the page.
    auto* box = new QWidget(page_);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    first = Named(new QRadioButton(first_caption, box), first_name);
    second = Named(new QRadioButton(second_caption, box), second_name);
    first->setChecked(first_on);
    // Derived from first_on, so the pair starts with exactly one button on.
    second->setChecked(!first_on);
    row->addWidget(first);
    row->addWidget(second);
    row->addStretch();
    Row(label, box);
  }
  QPushButton* Button(QPushButton*& member, const char* name, const QString& caption) {
    member = Named(new QPushButton(caption, page_), name);
    Row({}, member);
    return member;
  }
  ClickLabel* Link(ClickLabel*& member, const char* name, const QString& text) {
    member = Named(new ClickLabel(text, page_), name);
    member->setCursor(Qt::PointingHandCursor);
    member->setStyleSheet("color: blue; text-decoration: underline;");
    Row({}, member);
    return member;
  }
  QPlainTextEdit* Memo(QPlainTextEdit*& member, const char* name, bool enabled = true) {
    member = Named(new QPlainTextEdit(page_), name);
    member->setEnabled(enabled);
    member->setMinimumHeight(80);
    Row({}, member);
    return member;
  }
  // Description choice: the standard / custom pair and its memo (disabled at design).
  void DescriptionChoice(QRadioButton*& standard, const char* standard_name, QRadioButton*& custom,
                         const char* custom_name, QPlainTextEdit*& memo, const char* memo_name) {
    RadioPair(standard, standard_name, "Usa la descrizione dell'annuncio", true, custom, custom_name,
              "Usa una descrizione personalizzata :");
    Memo(memo, memo_name, false);
  }
  // The wait group "Attesa tra l'insermento degli annunci :".
  void WaitGroup(QSpinBox*& seconds, const char* seconds_name, int max, int value, QRadioButton*& fixed,
                 const char* fixed_name, bool fixed_on, QRadioButton*& random, const char* random_name,
                 QComboBox*& range, const char* range_name, bool subito, int range_index) {
    // The group box is the parent of both radio buttons, which makes them exclusive with each
    // other and independent of the rest of the page.
    auto* group = new QGroupBox("Attesa tra l'insermento degli annunci :", page_);
    auto* grid = new QGridLayout(group);
    fixed = Named(new QRadioButton("Fisso :", group), fixed_name);
    random = Named(new QRadioButton("Variabile :", group), random_name);
    fixed->setChecked(fixed_on);
    random->setChecked(!fixed_on);
    seconds = Named(new QSpinBox(group), seconds_name);
    // The wait is at least one second: a value of 0 passed by the caller becomes 1, and one above
    // max becomes max.
    seconds->setRange(1, max);
    seconds->setValue(value);
    range = Named(new QComboBox(group), range_name);
    range->addItems(ToItems(WaitRanges(subito)));
    // Counts from 0 in the list that WaitRanges gives for this value of subito, so the index must
    // be chosen for that same list.
    range->setCurrentIndex(range_index);
    grid->addWidget(fixed, 0, 0);
    grid->addWidget(seconds, 0, 1);
    grid->addWidget(new QLabel("Secondi", group), 0, 2);
    grid->addWidget(random, 1, 0);
    // Spans two columns, to lie under both the seconds box and its "Secondi" label.
    grid->addWidget(range, 1, 1, 1, 2);
    Row({}, group);
  }

 private:
  QWidget* page_ = nullptr;
  QFormLayout* form_ = nullptr;
};

// A page holding an inner page control.
inline QTabWidget* InnerTabs(QTabWidget* tabs, const QString& caption, const char* name) {
  auto* inner = new QTabWidget(tabs);
  inner->setUsesScrollButtons(true);  // many tabs scroll instead of widening the window
  // A null name is allowed and leaves the tab control unnamed.
  if (name) inner->setObjectName(QString::fromLatin1(name));
  tabs->addTab(inner, caption);
  return inner;
}

}  // namespace opzioni
