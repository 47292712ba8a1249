// The editor's services for the look-ups of other rooms (publishing/services.h).
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "editor/editor.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/dialogs.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"

namespace {

QWidget* Field(QWidget* editor, const std::string& name) {
  return editor != nullptr ? editor->findChild<QWidget*>(QString::fromStdString(name)) : nullptr;
}

void FillList(QWidget* editor, const std::string& name, const std::vector<std::string>& items) {
  auto* list = qobject_cast<QComboBox*>(Field(editor, name));
  if (list == nullptr) return;
  // Filling the list must not run its change handler (that would start another look-up).
  QSignalBlocker quiet(list);
  list->clear();
  QStringList texts;
  for (const std::string& item : items) texts << QString::fromStdString(item);
  list->addItems(texts);
  list->setCurrentIndex(-1);
  list->setEnabled(true);
}

std::string FieldText(QWidget* editor, const std::string& name) {
  QWidget* w = Field(editor, name);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return memo->toPlainText().toStdString();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText().toStdString();
  if (auto* box = qobject_cast<QAbstractButton*>(w)) return box->isChecked() ? "-1" : "0";
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  return {};
}

void SetField(QWidget* editor, const std::string& name, const std::string& value) {
  // The optional-equipment codes are the editor's own list, shown as counts on two buttons.
  if (name == "VehicleOptionalCodes") {
    if (auto* form = qobject_cast<TForm_NuovoArticolo*>(editor)) {
      form->OptionalCodes = value;
      const int lines = value.empty() ? 0 : static_cast<int>(QString::fromStdString(value).split('\n').size());
      form->BtMostraOptionals->setText(QString("Mostra optionals (%1)").arg(lines));
      form->BtPasteOptionals->setText(QString("Incolla optionals (%1)").arg(lines));
    }
    return;
  }
  QWidget* w = Field(editor, name);
  const QString text = QString::fromStdString(value);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(text);
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) memo->setPlainText(text);
  else if (auto* combo = qobject_cast<QComboBox*>(w)) SelectComboItem(combo, value);
  else if (auto* box = qobject_cast<QAbstractButton*>(w)) box->setChecked(value != "0" && !value.empty());
}

}  // namespace

void InstallEditor() {
  EditorServices& s = EditorService();
  s.FillList = FillList;
  s.FieldText = FieldText;
  s.SetField = SetField;
  s.EnablePanel = [](QWidget* editor, const std::string& panel, bool enabled) {
    if (QWidget* w = Field(editor, panel)) w->setEnabled(enabled);
    if (QWidget* wait = Field(editor, "PanelAggiornamento")) wait->setVisible(!enabled);
  };
  s.AdId = [](QWidget* editor) -> std::string {
    auto* form = qobject_cast<TForm_NuovoArticolo*>(editor);
    return form != nullptr && !form->IsNewAd() ? form->PhotoId() : std::string();
  };
  s.ShowLookupProblem = [](QWidget* editor, const std::string& text) {
    if (auto* notice = qobject_cast<QLabel*>(Field(editor, "PanelAggiornamento"))) {
      notice->setText(QString::fromStdString(text));
      notice->show();
    } else {
      platform::Message("Attenzione", text, platform::Icon::Warning);
    }
  };
}
