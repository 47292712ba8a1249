// The editor's services for the look-ups of other rooms (publishing/services.h).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "editor/editor.h"
#include "editor/form_auto_optional.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/dialogs.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"

namespace {

// qobject_cast gives nullptr for a null pointer or a widget of another class. The functions below
// turn that into doing nothing or returning an empty text.
TForm_NuovoArticolo* Form(QWidget* editor) { return qobject_cast<TForm_NuovoArticolo*>(editor); }

// Translates the public list name into the form's widget, so callers need not know the form class.
// A new EditorList value needs a case here; without it the result is nullptr and the service calls
// for it have no effect.
QComboBox* List(QWidget* editor, EditorList list) {
  TForm_NuovoArticolo* form = Form(editor);
  if (form == nullptr) return nullptr;
  switch (list) {
    case EditorList::AutoModello: return form->Auto_Modello;
    case EditorList::AutoAllestimento: return form->Auto_Allestimento;
    case EditorList::MotoModello: return form->Moto_Modello;
    case EditorList::MotoAllestimento: return form->Moto_Allestimento;
    case EditorList::IdealistaAgente: return form->Idealista_Agente;
  }
  return nullptr;
}

void FillList(QWidget* editor, EditorList name, const std::vector<std::string>& items) {
  QComboBox* list = List(editor, name);
  if (list == nullptr) return;
  // Filling the list must not run its change handler (that would start another look-up).
  QSignalBlocker quiet(list);
  list->clear();
  QStringList texts;
  for (const std::string& item : items) texts << QString::fromStdString(item);
  list->addItems(texts);
  // Qt makes the first entry current when items are added to an empty box. Resetting the index
  // afterwards leaves the list without a choice, so the user has to pick one.
  list->setCurrentIndex(-1);
  list->setEnabled(true);
}

void AllowTyping(QWidget* editor, EditorList name) {
  if (QComboBox* list = List(editor, name)) {
    // Has to come first, since clearEditText works only on an editable box. Text typed here is
    // accepted by the save's Chosen test.
    list->setEditable(true);
    list->setEnabled(true);
    list->setCurrentIndex(-1);
    list->clearEditText();
  }
}

// The optional-equipment codes are the editor's own list, shown as counts on two buttons.
void SetOptionalCodes(TForm_NuovoArticolo& form, const std::string& codes) {
  form.OptionalCodes = codes;
  // The count comes from the split codes, while the unsplit text is what the form keeps and the
  // save stores.
  ShowOptionalCount(&form, SplitOptionalCodes(codes).size());
}

void FillCatalogueData(QWidget* editor, const CatalogueFields& data) {
  TForm_NuovoArticolo* form = Form(editor);
  if (form == nullptr) return;
  // Each item on its own: one that cannot be set leaves the others.
  const auto guarded = [](const auto& set) {
    try {
      set();
    } catch (const std::exception&) {
    }
  };
  const auto edit = [&](QLineEdit* field, const std::optional<std::string>& value) {
    // A field without a value keeps what it shows; a value that is present but empty clears it.
    if (value) guarded([&] { field->setText(QString::fromStdString(*value)); });
  };
  const auto combo = [&](QComboBox* field, const std::optional<std::string>& value) {
    if (value) guarded([&] { SelectComboItem(field, *value); });
  };
  edit(form->Auto_Kw, data.Kw);
  edit(form->Auto_cv, data.Cv);
  combo(form->Auto_Porte, data.Doors);
  combo(form->Auto_Posti, data.Seats);
  combo(form->Auto_Tipologia, data.Body);
  // Runs in every case, so an empty code text replaces the earlier choice. BtRecuperaDatiClick
  // asks for consent before it starts a look-up that ends here.
  guarded([&] { SetOptionalCodes(*form, data.OptionalCodes); });
}

}  // namespace

// Connects the editor to the shared service table, through which other rooms reach an editor as a
// plain QWidget. It has to run before the first such call.
void InstallEditor() {
  EditorServices& s = EditorService();
  s.FillList = FillList;
  s.AllowTyping = AllowTyping;
  s.SelectAgent = [](QWidget* editor, const std::string& entry) {
    if (QComboBox* list = List(editor, EditorList::IdealistaAgente)) SelectComboItem(list, entry);
  };
  s.FillCatalogueData = FillCatalogueData;
  s.EnableRecuperaDati = [](QWidget* editor, bool enabled) {
    TForm_NuovoArticolo* form = Form(editor);
    if (form == nullptr) return;
    form->BtRecuperaDati->setEnabled(enabled);
    // The button and the panel are opposites: while a look-up keeps the button off, the panel is
    // shown.
    form->PanelAggiornamento->setVisible(!enabled);
  };
  s.AdId = [](QWidget* editor) -> std::string {
    TForm_NuovoArticolo* form = Form(editor);
    // A new ad gives an empty text, the same answer as a widget that is not an editor.
    return form != nullptr && !form->IsNewAd() ? form->PhotoId() : std::string();
  };
  s.ShowLookupProblem = [](QWidget*, const std::string& text) {
    platform::Message("Attenzione", text, platform::Icon::Warning);
  };
}
