// The start-up password: digest, prompt, set and remove.
#include "options/startup_password.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/database.h"
#include "core/encoding.h"
#include "core/app_state.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Builds a scripted reply as if the user had typed the text and confirmed with Ok. An empty text
// therefore still carries Ok, not Cancel.
platform::DialogReply Typed(const std::string& text) {
  platform::DialogReply r;
  r.answer = platform::Answer::Ok;
  r.value = text;
  return r;
}

// Writes the row directly, bypassing the window and its checks. It inserts and never updates, so
// the tests call it only while no 'psw' row exists.
void StoreDigestOf(const std::string& password) {
  Database->Execute("INSERT INTO table_opzioni VALUES (NULL, 'psw', ?)", {PasswordDigest(password)});
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

const char* kWrong = "La password inserita non è corretta!";

}  // namespace

// The digest is taken over Windows-1252 bytes, so "però" is hashed as 4 bytes and not as the 5 of
// its UTF-8 form. Another encoding or lower-case hex would no longer match digests already stored.
TEST(PasswordDigest, Md5OfTheWindows1252BytesInUpperCase) {
  EXPECT_EQ(PasswordDigest("abcd"), "E2424537767C52023AB86EE48FFCAAE1");
  EXPECT_EQ(PasswordDigest("però"), "1F6622A0D6CC524C3D43576B399C167A");  // ò is one byte, 0xF2
  EXPECT_EQ(PasswordDigest("abcd").size(), 32u);
}

TEST(StartupPassword, FiveAttemptsCancelDoesNotCount) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  {
    // Each block has its own ScriptedDialogs, so the texts counted in one block do not include
    // those of another.
    ScriptedDialogs dialogs;
    EXPECT_TRUE(StartupPasswordPrompt());  // no password stored
    EXPECT_TRUE(dialogs.Texts().empty());
  }
  StoreDigestOf("segreta");
  {
    ScriptedDialogs dialogs;
    // One wrong attempt uses two replies: the typed password, then the Ok that closes the error
    // message. Four rounds leave one attempt of the five.
    for (int i = 0; i < 4; ++i) {
      dialogs.Push(Typed("sbagliata"));
      dialogs.PushAnswer(platform::Answer::Ok);
    }
    // If this empty reply counted, it would be the fifth failure and the right password pushed
    // below would never be read.
    dialogs.Push(Typed(""));                   // Cancel or empty
    dialogs.PushAnswer(platform::Answer::No);  // do not close: asked again, not counted
    dialogs.Push(Typed("segreta"));
    EXPECT_TRUE(StartupPasswordPrompt());
    EXPECT_EQ(Count(dialogs.Texts(), kWrong), 4);
    EXPECT_EQ(dialogs.Asked().front().caption, "Protezione");
    EXPECT_EQ(dialogs.Asked().front().text, "Inserisci la password di accesso");
  }
  {
    ScriptedDialogs dialogs;
    // The fifth wrong password ends the prompt with false; no further reply is scripted.
    for (int i = 0; i < 5; ++i) {
      dialogs.Push(Typed("no"));
      dialogs.PushAnswer(platform::Answer::Ok);
    }
    EXPECT_FALSE(StartupPasswordPrompt());
    EXPECT_EQ(Count(dialogs.Texts(), kWrong), 5);
  }
  {
    ScriptedDialogs dialogs;
    platform::DialogReply cancel;
    cancel.answer = platform::Answer::Cancel;
    dialogs.Push(cancel);
    // Yes confirms closing, so the prompt gives up after a single Cancel, with no wrong attempt
    // made.
    dialogs.PushAnswer(platform::Answer::Yes);
    EXPECT_FALSE(StartupPasswordPrompt());
    EXPECT_TRUE(dialogs.WasAsked("Se non inserisci la password corretta non potrai accedere! Chiudere Brivolampex?"));
  }
}

TEST(PasswordWindow, SaveChecksThenStoresTheDigest) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  // One window serves all the blocks, and their order matters: the refused cases and the first
  // save need an empty table, while the last block needs the "abcd" stored before it.
  TForm_Password w;
  struct Case {
    const char* p1;
    const char* p2;
    const char* message;
  } refused[] = {
      {"", "abcd", "I campi password non possono essere vuoti!"},
      {"abc", "abc", "La password deve contenere almeno 4 caratteri!"},
      {"abcd", "abce", "La password e la conferma non coincidono!"},
  };
  // Each pair breaks one rule: "abc" twice is filled in and equal but has only 3 characters.
  // Comparing the whole list of texts also proves that a refusal shows exactly one message.
  for (const Case& c : refused) {
    ScriptedDialogs dialogs;
    w.Inizializza();
    w.Password1->setText(c.p1);
    w.Password2->setText(c.p2);
    EXPECT_FALSE(w.BtSalvaClick());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{c.message});
  }
  {
    ScriptedDialogs dialogs;
    w.Inizializza();
    // With nothing stored there is no old password to ask for. isHidden reads the field's own
    // state, whereas isVisible would also depend on the window being on screen.
    EXPECT_TRUE(w.OldPassword->isHidden());
    w.Password1->setText("abcd");
    w.Password2->setText("abcd");
    EXPECT_TRUE(w.BtSalvaClick());
    EXPECT_EQ(Database->Query("SELECT valore FROM table_opzioni WHERE opzione = 'psw'").Scalar(),
              "E2424537767C52023AB86EE48FFCAAE1");
  }
  {
    ScriptedDialogs dialogs;
    w.Inizializza();
    // Inizializza looks at the stored state again, so the old password field appears now that the
    // save above has written a digest.
    EXPECT_FALSE(w.OldPassword->isHidden());
    w.OldPassword->setText("xxxx");
    w.Password1->setText("nuova1");
    w.Password2->setText("nuova1");
    EXPECT_FALSE(w.BtSalvaClick());
    EXPECT_EQ(dialogs.Texts(),
              std::vector<std::string>{"La vecchia password non coincide con quella precedentemente salvata!"});
    // Only the old password is typed again: the refused save left both new fields filled, and the
    // check for "nuova1" below depends on that.
    w.OldPassword->setText("abcd");
    EXPECT_TRUE(w.BtSalvaClick());
    EXPECT_TRUE(TForm_Password::CheckPassword("nuova1"));
    // Changing the password must replace the row; a second 'psw' row would make the count 2.
    EXPECT_EQ(Database->Query("SELECT count(*) FROM table_opzioni WHERE opzione = 'psw'").Scalar(), "1");
  }
  w.Label3Click();
  EXPECT_EQ(w.Password1->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(w.Label3->text(), "Nascondi password");
  w.Label3Click();
  EXPECT_EQ(w.Password1->echoMode(), QLineEdit::Password);
}

TEST(PasswordWindow, RemovalAndItsTenAttempts) {
  TempDataFolder folder;
  TestDatabases dbs(folder);
  StoreDigestOf("chiave");
  int ended = 0;
  // The handler stands in for ending the program, so reaching the limit only raises a counter and
  // the test can go on.
  SetEndProgramHandler([&] { ++ended; });
  TForm_Password w;
  ScriptedDialogs dialogs;
  w.Inizializza();
  // Nine wrong passwords stay one below the limit, so the handler must not have run yet.
  for (int i = 1; i <= 9; ++i) {
    w.OldPassword->setText("errata");
    EXPECT_FALSE(w.BtDeleteClick());
  }
  EXPECT_EQ(ended, 0);
  // A correct password removes the row but does not reset the count of wrong ones: 9 before it and
  // 1 after it make the ten.
  w.OldPassword->setText("chiave");
  EXPECT_TRUE(w.BtDeleteClick());
  EXPECT_FALSE(TForm_Password::PasswordRequest());
  EXPECT_TRUE(dialogs.WasAsked(
      "La password è stata rimossa, non ti verrà più richiesta ad ogni avvio di Brivolampex."));
  StoreDigestOf("chiave");
  w.OldPassword->setText("errata");
  EXPECT_FALSE(w.BtDeleteClick());  // the tenth wrong one of the run
  EXPECT_EQ(ended, 1);
  // The handler refers to the local counter, so it must be taken out before the test returns.
  SetEndProgramHandler({});
}

// A password write the database refuses, or a full disk, says so: no confirmation, the window
// stays open and the stored password (or none) is what it was. A busy lock only makes it wait.
TEST(PasswordWindow, AFailedWriteSaysSoAndKeepsTheStoredPassword) {
  for (bool had_password : {false, true}) {
    for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
      SCOPED_TRACE(fault.Name + (had_password ? ", con password" : ", senza password"));
      TempDataFolder folder;
      TestDatabases dbs(folder);
      if (had_password) StoreDigestOf("vecchia1");
      // Read before the fault is set, so the same comparison serves both rounds, with a stored
      // digest or with no row at all.
      const std::string before = Database->Query("SELECT valore FROM table_opzioni WHERE opzione = 'psw'").Scalar();
      ScriptedDialogs dialogs;
      TForm_Password* w = FormPassword();
      w->Inizializza();
      // Keys and clicks go through the real widgets, so the link from the button to its handler is
      // tested too, unlike the direct calls above.
      if (had_password) QTest::keyClicks(w->OldPassword, "vecchia1");
      QTest::keyClicks(w->Password1, "nuova12");
      QTest::keyClicks(w->Password2, "nuova12");
      {
        // The fault covers only the click. The guard ends with this block, so the query that
        // follows reads the table undisturbed.
        LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
        QTest::mouseClick(w->BtSalva, Qt::LeftButton);
      }
      const std::string stored = Database->Query("SELECT valore FROM table_opzioni WHERE opzione = 'psw'").Scalar();
      // An assertion that stops the test here, because the first text is indexed below.
      ASSERT_EQ(dialogs.Texts().size(), 1u);
      // A busy lock is the one fault expected to end in a successful save; the others must leave
      // the value read beforehand.
      if (fault.Fault == LocalFault::LockBusy) {
        EXPECT_EQ(dialogs.Texts()[0], "La password è stata impostata, ti verrà richiesta ad ogni avvio di Brivolampex.");
        EXPECT_EQ(stored, PasswordDigest("nuova12"));
      } else {
        EXPECT_EQ(dialogs.Texts()[0],
                  "Impossibile salvare la password nell'archivio: la nuova password non è stata impostata.");
        EXPECT_EQ(stored, before);
        EXPECT_TRUE(w->isVisible());
      }
      w->close();
    }
  }
}

TEST(PasswordWindow, AFailedRemovalSaysSoAndKeepsThePassword) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases dbs(folder);
    StoreDigestOf("vecchia1");
    ScriptedDialogs dialogs;
    TForm_Password* w = FormPassword();
    w->Inizializza();
    QTest::keyClicks(w->OldPassword, "vecchia1");
    {
      // As with saving, the fault ends before the checks, which need to read the table again.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_opzioni"});
      QTest::mouseClick(w->BtDelete, Qt::LeftButton);
    }
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    // After a mere wait the removal succeeds and no password is requested any more; after any
    // other fault the old one must still be accepted.
    if (fault.Fault == LocalFault::LockBusy) {
      EXPECT_FALSE(TForm_Password::PasswordRequest());
    } else {
      EXPECT_EQ(dialogs.Texts()[0], "Impossibile rimuovere la password dall'archivio: ti verrà ancora richiesta ad "
                                    "ogni avvio di Brivolampex.");
      EXPECT_TRUE(TForm_Password::CheckPassword("vecchia1"));
      EXPECT_TRUE(w->isVisible());
    }
    w->close();
  }
}
