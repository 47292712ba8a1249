#include "crm/whatsapp_form.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWebEngineSettings>

#include <nlohmann/json.hpp>

#include "core/text_helpers.h"
#include "core/database.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "platform/browser.h"
#include "publishing/page_failure.h"
#include "platform/dialogs.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

// Takes the second element in document order that carries these three classes. The names belong to
// the web page, so a page without a second match makes the script fail inside the page and moves
// no focus.
std::string WhatsAppFocusScript() {
  return "document.getElementsByClassName(\"_13NKt copyable-text selectable-text\")[1].focus();";
}

std::string WhatsAppInsertTextScript(const std::string& reply) {
  // The pair must go before the lone "\r": in the reverse order "a\r\nb" would become "a\n\nb",
  // with one line break turned into two.
  const std::string text = ReplaceAll(ReplaceAll(reply, "\r\n", "\n"), "\r", "\n");
  // Dumping as JSON adds the surrounding quotes and escapes quotes, backslashes and line breaks,
  // so a reply such as Ciao "Anna" cannot end the script string early. The replace handler puts
  // U+FFFD for invalid UTF-8, where the default handler would throw.
  const std::string literal = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "document.execCommand(\"insertText\", false, " + literal + ");";
}

std::string WhatsAppSendScript() { return "document.getElementsByClassName(\"_4sWnG\")[0].click();"; }

// Matches the CRLF pairs that BtConfermaClick stores: "Ciao\r\nA presto" shows as "Ciao » A
// presto". A lone "\n" is left as it is.
std::string WhatsAppMenuCaption(const std::string& reply) { return ReplaceAll(reply, "\r\n", " \u00BB "); }

std::string WhatsAppChatNumber(const std::string& typed) {
  std::string digits;
  for (char c : typed)
    if (c >= '0' && c <= '9') digits += c;
  const size_t start = typed.find_first_not_of(" \t");
  // The npos test has to come first, because an empty or blank text has no character at start to
  // look at.
  const bool international = start != std::string::npos && (typed[start] == '+' || typed.compare(start, 2, "00") == 0);
  // "0039 333 1234567" gives 00393331234567, loses the 00 here and the 39 in the next step, and
  // ends as 3331234567. A plain "391 2345678" has just ten digits, so its 39 counts as part of the
  // number and stays.
  if (international && digits.rfind("00", 0) == 0) digits.erase(0, 2);
  // The fixed prefix gives the 39: one typed before a whole number is dropped.
  if (digits.rfind("39", 0) == 0 && (international || digits.size() > 10)) digits.erase(0, 2);
  return digits;
}

TForm_WhatsApp* Form_WhatsApp = nullptr;

// Builds the window on the first call and hands out the same one afterwards. The destructor resets
// the pointer, so a call after the window was destroyed builds a new one instead of returning a
// dangling reference.
TForm_WhatsApp& WhatsAppWindow() {
  if (Form_WhatsApp == nullptr) Form_WhatsApp = new TForm_WhatsApp();
  return *Form_WhatsApp;
}

// Builds both tabs, the three menus and the connections, but no browser: Web stays null until
// CreaBrowser runs. The web tab must be added first, since BtNewNumberClick selects it by index 0.
TForm_WhatsApp::TForm_WhatsApp() {
  setObjectName("Form_WhatsApp");
  setWindowTitle("WhatsAppWeb");
  setWindowFlag(Qt::Window);
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl1");
  layout->addWidget(PageControl);

  auto* web_page = new QWidget(PageControl);
  auto* web_layout = new QVBoxLayout(web_page);
  CEFWindowParent1 = new QWidget(web_page);
  CEFWindowParent1->setObjectName("CEFWindowParent1");
  web_layout->addWidget(CEFWindowParent1, 1);
  auto* bar = new QHBoxLayout();
  BtTop = Button(web_page, "BtTop", "Ripristina finestra");
  BtRisposta = Button(web_page, "BtRisposta", "Risposta rapida");
  bar->addWidget(BtTop);
  bar->addStretch(1);
  bar->addWidget(BtRisposta);
  web_layout->addLayout(bar);
  PageControl->addTab(web_page, "Whatsapp Web");

  auto* conf = new QWidget(PageControl);
  auto* form = new QFormLayout(conf);
  IdMess = new QLineEdit(conf);
  IdMess->setObjectName("IdMess");
  // Read-only because the text is program state: BtConfermaClick chooses between insert and update
  // by what stands here.
  IdMess->setReadOnly(true);
  form->addRow("Id Messaggio : ", IdMess);
  TestoMess = new QPlainTextEdit(conf);
  TestoMess->setObjectName("TestoMess");
  form->addRow("Testo : ", TestoMess);
  auto* buttons = new QHBoxLayout();
  BtConferma = Button(conf, "BtConferma", "Salva/Modifica");
  BtGestisciMessaggi = Button(conf, "BtGestisciMessaggi", "Gestisci Messaggi");
  BtEliminaMessaggi = Button(conf, "BtEliminaMessaggi", "Elimina Messaggi");
  for (QPushButton* b : {BtConferma, BtGestisciMessaggi, BtEliminaMessaggi}) buttons->addWidget(b);
  form->addRow(buttons);
  auto* group = new QGroupBox("Invia messaggio a numero non memorizzato ", conf);
  auto* number = new QHBoxLayout(group);
  Prefisso = new QLineEdit("+39", group);
  Prefisso->setObjectName("Prefisso");
  // The prefix cannot be edited because BtNewNumberClick writes 39 into the address itself and
  // does not read this field.
  Prefisso->setReadOnly(true);
  Prefisso->setMaximumWidth(50);
  // "Numero" is real text, not a placeholder. Left untouched it holds no digits, so
  // WhatsAppChatNumber returns an empty string and the user gets the warning.
  Numero = new QLineEdit("Numero", group);
  Numero->setObjectName("Numero");
  BtNewNumber = Button(group, "BtNewNumber", "Prepara messaggio");
  number->addWidget(Prefisso);
  number->addWidget(Numero, 1);
  number->addWidget(BtNewNumber);
  form->addRow(group);
  PageControl->addTab(conf, "Configurazione");

  PopupSelectReply = new QMenu(this);
  PopupSelectReply->setObjectName("PopupSelectReply");
  Messaggi = new QMenu(this);
  Messaggi->setObjectName("Messaggi");
  EliminaMessaggi = new QMenu(this);
  EliminaMessaggi->setObjectName("EliminaMessaggi");

  connect(BtRisposta, &QPushButton::clicked, this, [this] { BtRispostaClick(); });
  connect(BtGestisciMessaggi, &QPushButton::clicked, this, [this] { BtGestisciMessaggiClick(); });
  connect(BtEliminaMessaggi, &QPushButton::clicked, this, [this] { BtEliminaMessaggiClick(); });
  connect(BtConferma, &QPushButton::clicked, this, [this] { BtConfermaClick(); });
  connect(BtTop, &QPushButton::clicked, this, [this] { BtTopClick(); });
  connect(BtNewNumber, &QPushButton::clicked, this, [this] { BtNewNumberClick(); });
  Numero->installEventFilter(this);
  resize(1000, 760);
}

TForm_WhatsApp::~TForm_WhatsApp() {
  // The comparison keeps the destruction of some other instance from clearing the pointer to the
  // shared window.
  if (Form_WhatsApp == this) Form_WhatsApp = nullptr;
}

// Can be called again after a failure: an existing but uncreated Web is reused and creation is
// tried once more. A true result means Web is not null and is created, which BtNewNumberClick
// relies on.
bool TForm_WhatsApp::CreaBrowser() {
  if (Web != nullptr && Web->Created()) return true;
  if (Web == nullptr) Web = new platform::Browser(this);
  if (!Web->Create(CEFWindowParent1)) return false;
  ShowItalianPageOnFailure(Web, "WhatsApp Web");
  // A page load does not take the keyboard focus.
  if (Web->Page() != nullptr) Web->Page()->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
  if (Web->View() != nullptr) {
    // A widget takes one layout only, so it is made just when none is there yet.
    if (CEFWindowParent1->layout() == nullptr) new QVBoxLayout(CEFWindowParent1);
    CEFWindowParent1->layout()->setContentsMargins(0, 0, 0, 0);
    CEFWindowParent1->layout()->addWidget(Web->View());
  }
  return true;
}

// Enter in the number field, on the main keys or the keypad, acts as a press of the button.
// Returning true ends the event there, so the field does not handle the key as well.
bool TForm_WhatsApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Numero && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      BtNewNumber->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The mode decides the name prefix and the handler: "copy" sends, "gest" edits, and any other
// value builds delete items. Without a database the menu stays empty, while a failed query in
// "gest" mode still leaves the entry for a new message.
void TForm_WhatsApp::GeneraListaMessaggi(QMenu* menu, const std::string& mode) {
  menu->clear();
  if (!Database) return;
  try {
    ResultTable t = Database->Query("SELECT id, messaggio FROM table_whatsapp ORDER BY id");
    for (int r = 0; r < t.RowCount(); ++r) {
      const std::string id = t.Field(r, 0);
      const std::string caption = WhatsAppMenuCaption(t.Field(r, 1));
      QAction* item = menu->addAction(Q(ReplaceAll(caption, "&", "&&")));  // "&" is no shortcut mark
      // Each prefix must stay three letters long, because the handlers get the id back with
      // substr(3): "msg12" gives "12".
      const std::string prefix = mode == "copy" ? "cop" : mode == "gest" ? "msg" : "del";
      const std::string name = prefix + id;
      item->setObjectName(Q(name));
      if (mode == "copy") connect(item, &QAction::triggered, this, [this, name] { CopyMessaggioClick(name); });
      else if (mode == "gest") connect(item, &QAction::triggered, this, [this, name] { GestisciMessaggioClick(name); });
      else
        connect(item, &QAction::triggered, this, [this, name, caption] { EliminaMessaggioClick(name, caption); });
    }
  } catch (const DbError&) {
  }
  if (mode == "gest") {
    QAction* item = menu->addAction("Nuovo messaggio...");
    item->setObjectName("new");
    connect(item, &QAction::triggered, this, [this] { GestisciMessaggioClick("new"); });
  }
}

void TForm_WhatsApp::BtRispostaClick() {
  GeneraListaMessaggi(PopupSelectReply, "copy");
  const QPoint at = BtRisposta->mapToGlobal(QPoint(BtRisposta->width() + 4, BtRisposta->height() + 2));
  PopupSelectReply->popup(at);
}

void TForm_WhatsApp::BtGestisciMessaggiClick() {
  GeneraListaMessaggi(Messaggi, "gest");
  Messaggi->popup(BtGestisciMessaggi->mapToGlobal(QPoint(6, BtGestisciMessaggi->height())));
}

void TForm_WhatsApp::BtEliminaMessaggiClick() {
  GeneraListaMessaggi(EliminaMessaggi, "del");
  EliminaMessaggi->popup(BtEliminaMessaggi->mapToGlobal(QPoint(6, BtEliminaMessaggi->height())));
}

// Reads the text again by id, since the caption no longer has the original line breaks. A row
// deleted after the menu was built yields no rows, and nothing is sent.
void TForm_WhatsApp::CopyMessaggioClick(const std::string& item_name) {
  try {
    ResultTable t = Database->Query("SELECT messaggio FROM table_whatsapp WHERE id = ?", {item_name.substr(3)});
    if (t.RowCount() > 0) SendMessages(t.Field(0, 0));
  } catch (...) {
  }
}

void TForm_WhatsApp::SendMessages(const std::string& text) {
  if (Web == nullptr || !Web->Created()) return;
  // The order matters: insertText writes at the focused element, and the click then sends what was
  // typed.
  Web->RunScript(WhatsAppFocusScript());
  Web->RunScript(WhatsAppInsertTextScript(text));
  Web->RunScript(WhatsAppSendScript());
}

void TForm_WhatsApp::GestisciMessaggioClick(const std::string& item_name) {
  if (item_name == "new") {
    IdMess->setText("??");
    TestoMess->clear();
  } else {
    const std::string id = item_name.substr(3);
    IdMess->setText(Q(id));
    try {
      ResultTable t = Database->Query("SELECT messaggio FROM table_whatsapp WHERE id = ?", {id});
      TestoMess->setPlainText(t.RowCount() > 0 ? Q(t.Field(0, 0)) : "Errore nel recuperare questo messaggio.");
    } catch (...) {
      TestoMess->setPlainText("Errore nel recuperare questo messaggio.");
    }
  }
  TestoMess->setFocus();
}

void TForm_WhatsApp::BtConfermaClick() {
  if (!Database) return;
  // Nothing to store: the seller is told what is missing.
  if (IdMess->text().isEmpty()) {
    platform::Message("Attenzione",
                      "Scegli prima, con \"Gestisci Messaggi\", il messaggio da modificare o un nuovo messaggio.",
                      platform::Icon::Warning);
    return;
  }
  if (TestoMess->toPlainText().isEmpty()) {
    platform::Message("Attenzione", "Scrivi il testo del messaggio prima di salvarlo.", platform::Icon::Warning);
    return;
  }
  // The text box returns line breaks as "\n". They are stored as "\r\n", the form
  // WhatsAppMenuCaption looks for.
  const std::string text = ReplaceAll(S(TestoMess->toPlainText()), "\n", "\r\n");
  const bool is_new = IdMess->text() == "??";
  bool ok = true, gone = false;
  try {
    // The guard lives as long as the try block, so the lock is released before any message box
    // waits for the user.
    DatabaseLockGuard lock;
    if (is_new) {
      Database->Execute("INSERT INTO table_whatsapp VALUES (NULL,?)", {text});
    } else {
      Database->Execute("UPDATE table_whatsapp SET messaggio = ? WHERE id = ?", {text, S(IdMess->text())});
      // Read under the same lock, before another statement can change the count. SQLite counts a
      // matched row even when its text stays the same, so zero means the id no longer exists.
      gone = Database->RowsChanged() == 0;
    }
  } catch (const std::exception& e) {
    ok = false;
    AddLog(std::string("Salvataggio risposta rapida non riuscito: ") + e.what());
  }
  if (!ok) {
    platform::Message("Errore", "Si è verificato un errore durante il salvataggio del messaggio!", platform::Icon::Error);
    return;
  }
  if (gone) {
    // The text stays in the box and the next save stores it as a new reply.
    IdMess->setText("??");
    platform::Message("Attenzione",
                      "Questo messaggio è stato eliminato nel frattempo: il testo non è stato salvato. Premi di nuovo "
                      "\"Salva/Modifica\" per salvarlo come nuovo messaggio.",
                      platform::Icon::Warning);
    return;
  }
  platform::Message("Conferma", is_new ? "Messaggio Aggiunto con successo!" : "Messaggio modificato con successo!",
                    platform::Icon::Information);
  // Back to the state with nothing chosen: pressing save again brings the warning and not a second
  // insert.
  IdMess->clear();
  TestoMess->clear();
}

void TForm_WhatsApp::EliminaMessaggioClick(const std::string& item_name, const std::string& caption) {
  if (platform::Message("Conferma", "Eliminare questo messaggio?\r\n" + caption, platform::Icon::Warning,
                        platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  try {
    DatabaseLockGuard lock;
    Database->Execute("DELETE FROM table_whatsapp WHERE id = ?", {item_name.substr(3)});
  } catch (...) {
    platform::Message("Errore", "Si è verificato un errore durante l'eliminazione del messaggio!", platform::Icon::Error);
    return;
  }
  platform::Message("Conferma", "Messaggio eliminato con successo!", platform::Icon::Information);
  // The form is emptied whichever message it showed, so it cannot keep the id of the row just
  // deleted.
  IdMess->clear();
  TestoMess->clear();
}

void TForm_WhatsApp::BtTopClick() {
  // Without a primary screen the rectangle is null and its corner is 0,0, so the window still
  // moves to a defined place.
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
  resize(750, 700);
  move(screen.topLeft());  // move places the frame, title bar included
}

// The number is checked before anything visible changes. "+39 333 123 4567" is cut to 3331234567
// and the address then ends in phone=393331234567.
void TForm_WhatsApp::BtNewNumberClick() {
  const std::string number = WhatsAppChatNumber(S(Numero->text()));
  if (number.empty()) {
    platform::Message("Attenzione", "Inserisci il numero di telefono a cui inviare il messaggio!",
                      platform::Icon::Warning);
    return;
  }
  PageControl->setCurrentIndex(0);
  if (!CreaBrowser()) return;
  Web->Load(EndpointUrl(Endpoint::WhatsAppWeb, "/send?phone=39" + number));
}
