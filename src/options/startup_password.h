#pragma once
// The start-up password: the prompt at every start and the window that sets or removes it.
// Only the digest is stored: MD5 of the password's Windows-1252 bytes, 32 upper-case hex
// digits, in the table_opzioni row "psw".
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

std::string PasswordDigest(const std::string& password);

// Attempts of the prompt per start, and removal attempts per run.
inline constexpr int kStartupPasswordAttempts = 5;
inline constexpr int kRemovalAttempts = 10;

class TForm_Password : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Password(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLineEdit* Password1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Password2 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* OldPassword = nullptr;
  QLabel* Label3 = nullptr;  // "Mostra password"
  QPushButton* BtSalva = nullptr;
  QPushButton* BtDelete = nullptr;

  // True when a password is stored.
  static bool PasswordRequest();
  // True when text is the stored password (false on a database error).
  static bool CheckPassword(const std::string& text);

  void Inizializza();
  // False when a check refused the input (the window stays open).
  bool BtSalvaClick();
  bool BtDeleteClick();
  void Label3Click();
  int RemovalAttemptsLeft() const { return removal_attempts_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int removal_attempts_ = kRemovalAttempts;
};

TForm_Password* FormPassword();

// The prompt of the settings load: true when the load may go on (no password, or the right one
// within five attempts); false when the program must end.
bool StartupPasswordPrompt();
