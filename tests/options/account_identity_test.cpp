// The account identity: one place to give it, kept in the settings file.
#include <gtest/gtest.h>

#include <QTest>

#include "core/app_state.h"
#include "core/ini_file.h"
#include "core/settings_values.h"
#include "options/account_identity.h"
#include "options/form_opzioni.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Stands for a prompt the user fills in and confirms: the answer is Ok and the text travels in
// value. A refusal message needs no text, so the test queues that one with PushAnswer instead.
platform::DialogReply Typed(const std::string& value) {
  platform::DialogReply reply;
  reply.answer = platform::Answer::Ok;
  reply.value = value;
  return reply;
}

TEST(AccountIdentity, PlausibleValues) {
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"mario@example.it", true}, {"a.b@c.co", true}, {"mario@", false}, {"@example.it", false},
           {"mario example@x.it", false}, {"mario@localhost", false}, {"a@b@c.it", false}, {"", false}})
    EXPECT_EQ(IsPlausibleEmail(text), ok) << text;
  // Blanks and a leading plus pass, while a dash, a plus after the first digits, five digits alone
  // or no text at all do not.
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"3331234567", true}, {"+39 333 1234567", true}, {"333-1234567", false}, {"12345", false},
           {"39+3331234567", false}, {"", false}})
    EXPECT_EQ(IsPlausiblePhone(text), ok) << text;
}

TEST(AccountIdentity, TheOptionsButtonAsksAgainChecksAndKeepsTheValues) {
  TempDataFolder folder;
  // Takes the folder, so it has to be declared after it.
  TestDatabases dbs{folder};
  ScriptedDialogs dialogs;
  AccountEmail = "vecchio@example.it";
  AccountPhone = "3330000000";
  TForm_Opzioni options;
  // All four replies are queued before the click, because the click runs the whole exchange before
  // it returns.
  dialogs.Push(Typed("non-valida"));
  dialogs.PushAnswer(platform::Answer::Ok);  // the refusal
  dialogs.Push(Typed("nuovo@example.it"));
  dialogs.Push(Typed("3471234567"));
  QTest::mouseClick(options.BtModificaAccount, Qt::LeftButton);
  ASSERT_EQ(dialogs.Count(), 4u) << ::testing::PrintToString(dialogs.Texts());  // e-mail, refusal, e-mail, mobile
  EXPECT_EQ(dialogs.Asked()[0].value, "vecchio@example.it");  // the current value is offered
  EXPECT_EQ(dialogs.Texts()[1], "Indirizzo e-mail non valido, controlla e riprova.");
  EXPECT_EQ(options.Subito_Email->text(), "nuovo@example.it");
  EXPECT_EQ(options.Subito_Cellulare->text(), "3471234567");
  EXPECT_TRUE(options.Subito_Email->isReadOnly());
  // Read from the file itself, without a press on the Save button: the click alone must have
  // stored both values.
  IniFile ini(SettingsFilePath());
  EXPECT_EQ(ini.ReadString("Account", "email", ""), "nuovo@example.it");
  EXPECT_EQ(ini.ReadString("Account", "cellulare", ""), "3471234567");

  // Cancelled: nothing changes.
  platform::DialogReply cancel;
  // One queued Cancel is enough, since it answers the e-mail prompt and the phone is then not
  // asked for.
  cancel.answer = platform::Answer::Cancel;
  dialogs.Push(cancel);
  QTest::mouseClick(options.BtModificaAccount, Qt::LeftButton);
  EXPECT_EQ(AccountEmail, "nuovo@example.it");
  // Both are globals that outlive the test, so they are emptied for the tests that run after it in
  // the same process.
  AccountEmail.clear();
  AccountPhone.clear();
}

}  // namespace
