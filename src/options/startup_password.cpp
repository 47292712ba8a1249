/*
 * Guards the program start with a stored password and runs the window that sets, changes or
 * removes it. Both sides meet in one row of table_opzioni: entries are compared by digest through
 * CheckPassword, and the window writes through StorePassword. Without a stored password the prompt
 * lets the start go on at once. A single window is kept in password_window, and Inizializza
 * prepares it for each showing.
 */
#include "options/startup_password.h"

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/option_table.h"
#include "core/app_state.h"
#include "platform/dialogs.h"

namespace {

TForm_Password* password_window = nullptr;

// The input dialog has no password mode of its own: once it is open, its field is switched to
// show "*" for each character.
void MaskNextInputDialog() {
  // The zero timer fires only when events are handled again, which is inside the modal dialog
  // opened after this call. Run directly, the loop would find no dialog yet.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* input = qobject_cast<QInputDialog*>(w); input && input->isVisible())
        input->setTextEchoMode(QLineEdit::Password);
    }
  });
}

void Warn(const std::string& text) { platform::Message("Attenzione", text, platform::Icon::Warning); }

// The old row goes only with the new one in: a refused write keeps the stored password.
bool StorePassword(const std::string& digest) {
  // The local shared_ptr keeps the connection alive until the transaction is over, even if
  // Database is replaced meanwhile.
  std::shared_ptr<SqliteDb> db = Database;
  try {
    if (!db) throw DbError("database non aperto");
    RunInTransaction(*db, [&] {
      db->Execute("DELETE FROM table_opzioni WHERE opzione = 'psw'");
      // An empty digest leaves just the delete, which is how BtDeleteClick removes the password.
      if (!digest.empty()) db->Execute("INSERT INTO table_opzioni VALUES (NULL, 'psw', ?)", {digest});
    });
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("Password di avvio non salvata: ") + e.what());
    return false;
  }
}

}  // namespace

// Conversion comes before hashing, so "à" counts as one byte and not as its two UTF-8 bytes.
// Saving and checking both pass through here; a change in conversion or letter case would make
// stored passwords fail to match.
std::string PasswordDigest(const std::string& password) {
  return QString::fromStdString(Md5Hex(Utf8ToAnsi(password))).toUpper().toStdString();
}

bool TForm_Password::PasswordRequest() { return !ReadOption("psw").empty(); }

// Because a closed database or a failed query gives false, it costs an attempt in the prompt and
// in the removal just like a wrong password.
bool TForm_Password::CheckPassword(const std::string& text) {
  try {
    std::shared_ptr<SqliteDb> db = Database;
    if (!db) return false;
    return db->Query("SELECT id FROM table_opzioni WHERE opzione = 'psw' AND valore = ?", {PasswordDigest(text)})
               .RowCount() > 0;
  } catch (...) {
    return false;
  }
}

TForm_Password::TForm_Password(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_Password");
  setWindowTitle("Password - Brivolampex");
  auto* form = new QFormLayout(this);
  // The pointer is taken by reference, so each call fills the member it is given.
  auto edit = [this](QLineEdit*& e, const char* name) {
    e = new QLineEdit(this);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
  };
  auto label = [this](QLabel*& l, const char* name, const char* text) {
    l = new QLabel(text, this);
    l->setObjectName(name);
  };
  label(Label1, "Label1", "Nuova Password : ");
  edit(Password1, "Password1");
  label(Label2, "Label2", "Conferma nuova Password : ");
  edit(Password2, "Password2");
  label(Label4, "Label4", "Vecchia Password : ");
  edit(OldPassword, "OldPassword");
  label(Label3, "Label3", "Mostra password");
  Label3->setCursor(Qt::PointingHandCursor);
  Label3->setStyleSheet("color: blue; text-decoration: underline;");
  // QLabel has no clicked signal; eventFilter turns the mouse release on this label into
  // Label3Click.
  Label3->installEventFilter(this);
  BtSalva = new QPushButton("Salva password", this);
  BtSalva->setObjectName("BtSalva");
  BtDelete = new QPushButton("Elimina la password", this);
  BtDelete->setObjectName("BtDelete");
  form->addRow(Label1, Password1);
  form->addRow(Label2, Password2);
  form->addRow(Label4, OldPassword);
  form->addRow(Label3);
  form->addRow(BtSalva);
  form->addRow(BtDelete);
  connect(BtSalva, &QPushButton::clicked, this, [this] { BtSalvaClick(); });
  connect(BtDelete, &QPushButton::clicked, this, [this] { BtDeleteClick(); });
  // FormPassword drops the result of new and relies on this registration.
  password_window = this;
  // Closing merely hides the window. When it is really destroyed, the reset makes FormPassword
  // build a new one and not return a dangling pointer.
  connect(this, &QObject::destroyed, [] { password_window = nullptr; });
}

bool TForm_Password::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label3 && event->type() == QEvent::MouseButtonRelease) {
    Label3Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Sets up the window for the present state of the store. The visibility chosen here also decides
// whether BtSalvaClick asks for the old password. The removal count is not reset, so reopening
// gives no new attempts.
void TForm_Password::Inizializza() {
  Password1->clear();
  Password2->clear();
  OldPassword->clear();
  const bool stored = PasswordRequest();
  Label4->setVisible(stored);
  OldPassword->setVisible(stored);
  BtDelete->setVisible(stored);
  show();
  raise();
}

bool TForm_Password::BtSalvaClick() {
  const std::string p1 = Password1->text().toStdString();
  const std::string p2 = Password2->text().toStdString();
  // isHidden reports the explicit hide made by Inizializza; isVisible would also be false whenever
  // the window itself is not shown.
  if (!OldPassword->isHidden() && !CheckPassword(OldPassword->text().toStdString())) {
    Warn("La vecchia password non coincide con quella precedentemente salvata!");
    return false;
  }
  if (p1.empty() || p2.empty()) {
    Warn("I campi password non possono essere vuoti!");
    return false;
  }
  // Counts QString units, not UTF-8 bytes: "àà" has size 2 and is refused, although p1 holds 4
  // bytes.
  if (Password1->text().size() < 4) {
    Warn("La password deve contenere almeno 4 caratteri!");
    return false;
  }
  if (p1 != p2) {
    Warn("La password e la conferma non coincidono!");
    return false;
  }
  if (!StorePassword(PasswordDigest(p1))) {
    Warn("Impossibile salvare la password nell'archivio: la nuova password non è stata impostata.");
    return false;
  }
  platform::Message("Conferma", "La password è stata impostata, ti verrà richiesta ad ogni avvio di Brivolampex.",
                    platform::Icon::Information);
  close();
  return true;
}

bool TForm_Password::BtDeleteClick() {
  if (!CheckPassword(OldPassword->text().toStdString())) {
    Warn("La password inserita non è corretta!\r\n\r\nDevi compilare solo il campo \"vecchia password\".");
    // The count starts at 10 and lasts as long as the window object: nine wrong entries leave 1,
    // and the tenth reaches 0 and ends the program.
    if (--removal_attempts_ <= 0) EndProgram();
    return false;
  }
  if (!StorePassword("")) {
    Warn("Impossibile rimuovere la password dall'archivio: ti verrà ancora richiesta ad ogni avvio di "
         "Brivolampex.");
    return false;
  }
  platform::Message("Conferma", "La password è stata rimossa, non ti verrà più richiesta ad ogni avvio di Brivolampex.",
                    platform::Icon::Information);
  close();
  return true;
}

void TForm_Password::Label3Click() {
  // The label's text is the toggle's state, so this literal must stay equal to the one set in the
  // constructor and the one set below.
  const bool show_text = Label3->text() == "Mostra password";
  for (QLineEdit* e : {Password1, Password2, OldPassword})
    e->setEchoMode(show_text ? QLineEdit::Normal : QLineEdit::Password);
  Label3->setText(show_text ? "Nascondi password" : "Mostra password");
}

TForm_Password* FormPassword() {
  if (password_window == nullptr) new TForm_Password();
  return password_window;
}

bool StartupPasswordPrompt() {
  if (!TForm_Password::PasswordRequest()) return true;
  int attempts = kStartupPasswordAttempts;
  for (;;) {
    std::string answer;
    // Needed in every round, since each timer fires once and each round opens a new dialog.
    MaskNextInputDialog();
    const bool given = platform::InputBox("Protezione", "Inserisci la password di accesso", answer);
    // Cancelling or leaving the field empty costs no attempt; it only asks whether to quit, and
    // any answer but yes prompts again.
    if (!given || answer.empty()) {
      if (platform::Message("Conferma",
                            "Se non inserisci la password corretta non potrai accedere! Chiudere Brivolampex?",
                            platform::Icon::Warning, platform::Buttons::YesNo) == platform::Answer::Yes)
        return false;
      continue;
    }
    if (TForm_Password::CheckPassword(answer)) return true;
    Warn("La password inserita non è corretta!");
    // From 5, the fourth wrong answer leaves 1 and prompts again; the fifth reaches 0 and refuses
    // the start.
    if (--attempts <= 0) return false;
  }
}
