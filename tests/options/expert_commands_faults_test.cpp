// The expert page's database commands against the table of local faults: "Clear user request"
// and the title clean-up say what failed, never their success text, and keep what was stored.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "core/database.h"
#include "options/form_opzioni.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

std::string Title(int id) {
  return Database->Query("SELECT titolo FROM table_annunci WHERE id = ?", {id}).Scalar();
}

// Scalar hands the count over as text, hence the conversion.
int Requests() { return std::stoi(Database->Query("SELECT count(*) FROM table_query").Scalar()); }

}  // namespace

TEST(ClearUserRequests, ARefusedDeleteSaysSoAndKeepsTheRequests) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases dbs(folder);
    // The command removes the request of user 90000001 and leaves that of user 12, so one row
    // remains after a delete that worked and two after a refused one.
    Database->Execute("INSERT INTO table_query (iduser, categoria) VALUES ('90000001', 'auto'), ('12', 'moto')");
    TForm_Opzioni dialog;
    ScriptedDialogs dialogs;
    {
      // The fault lasts only for this block: the count read afterwards must not run into it.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_query"});
      QTest::mouseClick(dialog.BtPulisciQuery, Qt::LeftButton);
    }
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    // A busy lock does not stop this command: the delete still goes through, so the success text
    // is right and one request is left.
    if (fault.Fault == LocalFault::LockBusy) {
      EXPECT_EQ(dialogs.Texts()[0], "Operazione completata!");
      EXPECT_EQ(Requests(), 1);
    } else {
      EXPECT_EQ(dialogs.Texts()[0], "Operazione non riuscita: nessuna ricerca è stata eliminata.");
      EXPECT_EQ(Requests(), 2);
    }
  }
}

TEST(TitleCleanUp, TitlesTheDatabaseRefusesAreReportedAndStayAsTheyWere) {
  for (const LocalFaultCase& fault : DatabaseWriteFaults()) {
    SCOPED_TRACE(fault.Name);
    TempDataFolder folder;
    TestDatabases dbs(folder);
    // The four backslashes in the source are two in the stored title, so ad 2 has both a doubled
    // backslash and runs of blanks to clean, ad 1 only a double blank.
    Database->Execute("INSERT INTO table_annunci (id, titolo) VALUES (1, 'Fiat  Punto'), (2, 'Casa\\\\  al   mare')");
    TForm_Opzioni dialog;
    ScriptedDialogs dialogs;
    // Answers the confirmation, which is therefore texts[0]; the outcome is texts[1].
    dialogs.PushAnswer(platform::Answer::Yes);
    {
      // Only the second ad's row is refused.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_annunci", .when = "NEW.id = 2"});
      QTest::mouseClick(dialog.BtEliminaDoppioSpazio, Qt::LeftButton);
    }
    const auto texts = dialogs.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(dialog.BtEliminaDoppioSpazio->isEnabled());
    switch (fault.Fault) {
      // The lock stops the clean-up as a whole: ad 1 keeps its double blank although the guard
      // names only ad 2.
      case LocalFault::LockBusy:
        EXPECT_EQ(texts[1], "Database occupato, riprova tra qualche secondo.");
        EXPECT_EQ(Title(1), "Fiat  Punto");
        break;
      // Titles are written row by row, so one refused row does not undo the others: ad 1 is
      // corrected and the message counts the single title left.
      case LocalFault::WriteRefused:
        EXPECT_EQ(texts[1],
                  "Impossibile modificare alcuni titoli: l'archivio li ha rifiutati e sono rimasti come prima "
                  "(titoli non modificati: 1). Gli altri sono stati corretti.");
        EXPECT_EQ(Title(1), "Fiat Punto");
        break;
      default:  // a full disk: no row can be written
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the text begins with this prefix. The rest of the message is left open.
        EXPECT_EQ(texts[1].rfind("Impossibile modificare ", 0), 0u) << texts[1];
        EXPECT_EQ(Title(1), "Fiat  Punto");
    }
    // Holds under every fault: the refused title stays exactly as stored, backslashes and blanks
    // included.
    EXPECT_EQ(Title(2), "Casa\\\\  al   mare");
  }
}
