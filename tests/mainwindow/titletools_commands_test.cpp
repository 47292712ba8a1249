/*
 * Exercises the commands that work on ad titles and descriptions in bulk: reference codes, find
 * and replace, alternating titles, ticking duplicates and extracting selected titles. Each test
 * gets a fresh data folder and databases, writes ads straight into table_annunci, calls a click
 * handler or helper directly and then reads back the table, the list widget and the dialogs.
 * Answers are queued before the handler runs, because the question is asked inside the call. For
 * the busy case a second thread holds DatabaseLock during the command, which must report it and
 * leave the data as it was.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/database.h"
#include "core/lookups.h"
#include "mainwindow/form_replace_text.h"
#include "mainwindow/title_tools.h"
#include "portals/vehicles/multigestionale_threads.h"
#include "publishing/connector_table.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

constexpr const char* kBusy = "Database occupato, riprova tra qualche secondo.";

class TitleToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TempDataFolder>();
    databases = std::make_unique<TestDatabases>(*folder);
    dialogs = std::make_unique<ScriptedDialogs>();
  }
  void TearDown() override {
    // The reverse of SetUp: the databases must be closed before the folder that holds their files
    // is removed.
    dialogs.reset();
    databases.reset();
    folder.reset();
  }

  void AddAd(long long id, const std::string& title, const std::string& sold = "", const std::string& group = "",
             const std::string& group2 = "", const std::string& text = "") {
    Database->Execute(
        "INSERT INTO table_annunci (id, titolo, testo, datavendita, gruppo, gruppo2) VALUES (?, ?, ?, ?, ?, ?)",
        {id, title, text, sold, group, group2});
  }
  std::string Column(long long id, const std::string& column) {
    // Two fixed statements stand in for a column parameter, which SQL cannot bind; a name other
    // than "testo" reads the title.
    const std::string sql = column == "testo" ? "SELECT testo FROM table_annunci WHERE id = ?"
                                              : "SELECT titolo FROM table_annunci WHERE id = ?";
    return Database->Query(sql, {id}).Scalar();
  }

  // Another thread holds DatabaseLock for the life of the returned object.
  struct LockHolder {
    // The flags are atomic because two threads use them. The constructor returns only once held is
    // true, so the code after it can count on the lock being taken.
    std::atomic<bool> held{false}, release{false};
    std::thread thread;
    LockHolder() {
      thread = std::thread([this] {
        DatabaseLock.Enter();
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DatabaseLock.Leave();
      });
      while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LockHolder() {
      // The flag has to be set before join, or the thread would keep looping and join would never
      // return.
      release = true;
      thread.join();
    }
  };

  std::unique_ptr<TempDataFolder> folder;
  std::unique_ptr<TestDatabases> databases;
  std::unique_ptr<ScriptedDialogs> dialogs;
};

QTreeWidgetItem* AddRow(QTreeWidget& list, const std::string& title, const std::string& price,
                        const std::string& status = "", const std::string& id = "") {
  // Building the item with the list as parent appends it and hands it over to the list, so no one
  // else deletes it.
  auto* row = new QTreeWidgetItem(&list);
  row->setText(0, QString::fromStdString(title));
  row->setText(2, QString::fromStdString(price));
  row->setText(kListStatusColumn, QString::fromStdString(status));
  row->setText(kListAdIdColumn, QString::fromStdString(id));
  // Without an explicit check state the item would have no check box at all.
  row->setCheckState(0, Qt::Unchecked);
  return row;
}

// --- reference codes ---------------------------------------------------------------------------

TEST_F(TitleToolsTest, ReferCheckCountsTheCodeReallyWritten) {
  struct Case {
    long long id;
    size_t title_length;
    bool fails;
  } cases[] = {
      {7, 46, true},     // 46 + " rf007" = 52
      {8, 44, false},    // exactly 50
      {1234, 44, true},  // " rf1234" is one longer than the minimum digits: 51
      {1235, 43, false},
  };
  for (const Case& c : cases) {
    Database->Execute("DELETE FROM table_annunci");
    // The table holds a single ad in each round, so Failing can only be 0 or 1.
    AddAd(c.id, std::string(c.title_length, 'a'));
    const ReferCheck check = CheckReferCodes("rf", 3);
    EXPECT_EQ(check.Failing, c.fails ? 1 : 0) << c.id << " " << c.title_length;
  }
  // A title that already carries its code is what stays written.
  Database->Execute("DELETE FROM table_annunci");
  // 44 letters plus " rf009" make exactly 50. Adding the code a second time would give 56 and
  // fail, so a result of 0 shows that the existing code was recognised.
  AddAd(9, std::string(44, 'a') + " rf009");
  EXPECT_EQ(CheckReferCodes("rf", 3).Failing, 0);
  // Sold ads are not checked.
  AddAd(10, std::string(60, 'a'), "2024-01-01");
  // 60 letters are over the limit even without a code, so only the sale date can explain the 0.
  EXPECT_EQ(CheckReferCodes("rf", 3).Failing, 0);
}

TEST_F(TitleToolsTest, FailedCheckNamesTheFirstAdAndReloadsOnIt) {
  // "Corto" fits easily; ad 5 reaches 46 + 6 = 52 and ad 6 reaches 48 + 6 = 54. The message
  // therefore names ad 5 and counts one other.
  AddAd(3, "Corto");
  AddAd(5, std::string(46, 'x'));
  AddAd(6, std::string(48, 'y'));
  QTreeWidget list;
  list.setColumnCount(11);
  // "none" tells a callback that never ran from one called with an empty id, which is what a
  // successful check passes.
  std::string reloaded = "none";
  TForm_Refer form;
  form.SetMainList(&list, [&](const std::string& id) { reloaded = id; }, nullptr);
  // Enabled by hand so that the failing check has something to switch off; otherwise the later
  // check could pass without any effect of the handler.
  form.BtAggiungiRefer->setEnabled(true);
  form.BtVerificaReferClick();
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_EQ(dialogs->Asked()[0].caption, "Attenzione");
  EXPECT_EQ(dialogs->Texts()[0], "L'annuncio con titolo\r\n" + std::string(46, 'x') +
                                     " rf005\r\nNon ha i requisiti per inserire un codice, il testo è troppo lungo."
                                     "\r\nCaratteri 52/50 - id:5\r\n\r\nAltri annunci che non rispettano i requisiti : 1");
  EXPECT_EQ(reloaded, "5");
  EXPECT_FALSE(form.BtAggiungiRefer->isEnabled());
  EXPECT_TRUE(form.BtVerificaRefer->isEnabled());
  EXPECT_EQ(form.BtVerificaRefer->text().toStdString(), "Verifica la possibilità di aggiungere un refer agli annunci");
  EXPECT_EQ(Column(5, "titolo"), std::string(46, 'x'));  // the check writes nothing
}

TEST_F(TitleToolsTest, AddingCodesCoversSoldAdsAndNeverTwice) {
  AddAd(7, "Golf");
  AddAd(1234, "Polo", "2024-02-01");
  AddAd(12, "Tipo \"GT\"");
  QTreeWidget list;
  list.setColumnCount(11);
  std::string reloaded = "none";
  TForm_Refer form;
  form.SetMainList(&list, [&](const std::string& id) { reloaded = id; }, nullptr);
  form.BtVerificaReferClick();
  EXPECT_EQ(reloaded, "");
  EXPECT_TRUE(dialogs->WasAsked("Complimenti, è possibile aggiungere un riferimento agli annunci!"));
  ASSERT_TRUE(form.BtAggiungiRefer->isEnabled());

  // The second round finds the codes already in the titles and must leave them alone. Each round
  // asks again, so each needs its own Yes.
  for (int run = 0; run < 2; ++run) {
    dialogs->PushAnswer(platform::Answer::Yes);
    form.BtAggiungiReferClick();
    EXPECT_EQ(Column(7, "titolo"), "Golf rf007");
    // The sold ad gets its code too, although the check passes over sold ads, and a four-digit id
    // is written in full where shorter ones are padded to three.
    EXPECT_EQ(Column(1234, "titolo"), "Polo rf1234");
    EXPECT_EQ(Column(12, "titolo"), "Tipo \"GT\" rf012");
  }
  EXPECT_TRUE(dialogs->WasAsked("Operazione completata con successo!"));
  EXPECT_EQ(form.Status->text().toStdString(), "Status : Operazione completata");

  // Closing switches the button off again, so the check has to be repeated before codes can be
  // added the next time.
  form.close();
  EXPECT_FALSE(form.BtAggiungiRefer->isEnabled());
}

TEST_F(TitleToolsTest, AddingCodesRefusedOrBusyChangesNothing) {
  AddAd(7, "Golf");
  TForm_Refer form;
  dialogs->PushAnswer(platform::Answer::No);
  form.BtAggiungiReferClick();
  EXPECT_EQ(Column(7, "titolo"), "Golf");
  {
    LockHolder holder;
    // The user agrees this time, so the held lock is the only thing left that can stop the change.
    dialogs->PushAnswer(platform::Answer::Yes);
    form.BtAggiungiReferClick();
  }
  EXPECT_TRUE(dialogs->WasAsked(kBusy));
  EXPECT_EQ(Column(7, "titolo"), "Golf");
}

// --- find and replace --------------------------------------------------------------------------

TEST_F(TitleToolsTest, ReplaceInTitlesOfOneGroup) {
  // The groups are inserted out of order, so finding Auto at index 1, right after the entry for
  // all groups, shows that the box sorts them.
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES ('Moto'), ('Auto')");
  // The four ads cover one rule each: every occurrence in a title is replaced, a group in the
  // second slot does not count, case matters, and sold ads are included.
  AddAd(1, "Golf Golf", "", "Auto");
  AddAd(2, "Golf", "", "Moto", "Auto");
  AddAd(3, "golf", "", "Auto");
  AddAd(4, "Golf", "2024-01-01", "Auto");
  TForm_ReplaceText form;
  form.CaricaGruppi();
  ASSERT_EQ(form.Gruppo->count(), 3);
  EXPECT_EQ(form.Gruppo->itemText(0).toStdString(), "Tutti i gruppi");
  EXPECT_EQ(form.Gruppo->itemText(1).toStdString(), "Auto");
  EXPECT_EQ(form.Gruppo->currentIndex(), 0);
  form.Gruppo->setCurrentIndex(1);
  form.Parola1->setPlainText("Golf");
  form.Parola2->setPlainText("Polo");
  form.BtSostituisciClick();
  EXPECT_EQ(Column(1, "titolo"), "Polo Polo");
  EXPECT_EQ(Column(2, "titolo"), "Golf");
  EXPECT_EQ(Column(3, "titolo"), "golf");
  EXPECT_EQ(Column(4, "titolo"), "Polo");
  EXPECT_TRUE(dialogs->WasAsked("Operazione completata!"));

  // All groups; a value with quotes goes in unchanged.
  form.Gruppo->setCurrentIndex(0);
  // With all groups chosen, the lower-case word matches ad 3 alone, since ad 2 still reads "Golf".
  form.Parola1->setPlainText("golf");
  form.Parola2->setPlainText("a\"b'");
  form.BtSostituisciClick();
  EXPECT_EQ(Column(3, "titolo"), "a\"b'");
}

TEST_F(TitleToolsTest, DeleteLinesFormOnDescriptions) {
  // [DL][2] deletes pairs of line breaks: the two between a and b go, joining them to "ab"; of the
  // three after b one is left; the single one between c and d stays.
  AddAd(1, "T", "", "", "", "a\r\n\r\nb\r\n\r\n\r\nc\r\nd");
  TForm_ReplaceText form;
  form.CaricaGruppi();
  form.SoloTesto->setChecked(true);
  form.Parola1->setPlainText("[DL][2]");
  // The line-deleting form ignores the replacement: no x turns up in the result, and the field is
  // emptied.
  form.Parola2->setPlainText("x");
  form.BtSostituisciClick();
  EXPECT_EQ(Column(1, "testo"), "ab\r\nc\r\nd");
  EXPECT_EQ(Column(1, "titolo"), "T");
  // The field now holds the two real line breaks that were searched for; the edit box gives them
  // back as \n.
  EXPECT_EQ(form.Parola1->toPlainText().toStdString(), "\n\n");
  EXPECT_TRUE(form.Parola2->toPlainText().isEmpty());
}

TEST_F(TitleToolsTest, ReplaceFailuresChangeNothing) {
  AddAd(1, "Golf", "", "", "", "a\r\n\r\nb");
  TForm_ReplaceText form;
  form.CaricaGruppi();
  form.SoloTesto->setChecked(true);
  // "due" is not a number, so the command explains the form and stops before it touches an ad.
  form.Parola1->setPlainText("[DL][due]");
  form.BtSostituisciClick();
  EXPECT_EQ(Column(1, "testo"), "a\r\n\r\nb");
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_EQ(dialogs->Texts()[0],
            "Dopo [DL] scrivi tra parentesi quadre il numero di a capo da eliminare, per esempio [DL][2]: nessun "
            "annuncio è stato modificato.");

  form.SoloTitolo->setChecked(true);
  form.Parola1->setPlainText("Golf");
  form.Parola2->setPlainText("Polo");
  {
    LockHolder holder;
    form.BtSostituisciClick();
  }
  EXPECT_EQ(dialogs->Texts().back(), kBusy);
  EXPECT_EQ(Column(1, "titolo"), "Golf");
}

// --- alternating titles, duplicates, extraction -----------------------------------------------

TEST_F(TitleToolsTest, AlternateTitlesOfCheckedRows) {
  AddAd(1, "Golf");
  AddAd(2, "Polo");
  AddAd(3, "Tipo");
  // Ad 1 also lists its present title, so the picker has to choose the other one. Ad 3 has an
  // alternative but is not ticked, and ad 2 is ticked but has none.
  Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES ('1', 'Golf'), ('1', 'Golf \"GTI\"'),"
                    " ('3', 'Tipo SW')");
  QTreeWidget list;
  list.setColumnCount(11);
  AddRow(list, "Golf", "", "", "1")->setCheckState(0, Qt::Checked);
  AddRow(list, "Polo", "", "", "2")->setCheckState(0, Qt::Checked);  // no alternatives
  AddRow(list, "Tipo", "", "", "3");                                   // not checked
  // The titles come from the MultigestionaleMotori connector's picker.
  UnregisterPortalConnectors();
  InstallMultigestionaleMotori();
  BtAlternaTitoliClick(&list);
  EXPECT_EQ(Column(1, "titolo"), "Golf \"GTI\"");
  EXPECT_EQ(list.topLevelItem(0)->text(0).toStdString(), "Golf \"GTI\"");
  EXPECT_EQ(Column(2, "titolo"), "Polo");
  EXPECT_EQ(Column(3, "titolo"), "Tipo");
  // A successful change is silent, so the dialog checks further down can only match messages from
  // the later calls.
  EXPECT_EQ(dialogs->Count(), 0u);

  {
    LockHolder holder;
    BtAlternaTitoliClick(&list);
    EXPECT_TRUE(dialogs->WasAsked(kBusy));
    EXPECT_EQ(Column(1, "titolo"), "Golf \"GTI\"");
  }
  // Without the connector the command says so and changes nothing.
  UnregisterPortalConnectors();
  BtAlternaTitoliClick(&list);
  EXPECT_TRUE(dialogs->WasAsked("Funzione non ancora disponibile in questa versione."));
  EXPECT_EQ(Column(1, "titolo"), "Golf \"GTI\"");
}

TEST_F(TitleToolsTest, DuplicatesCheckTheSurplusCopies) {
  QTreeWidget list;
  list.setColumnCount(11);
  // Copies are rows with the same title and price. A row with a status is never ticked. If a set
  // has such a row, every copy without one is surplus, as with the two plain Pandas; otherwise one
  // copy is spared, as with Punto and Zeta. The Panda at 2999 € is no copy, and ticks made earlier
  // are cleared.
  struct Row {
    const char* title;
    const char* price;
    const char* status;
    bool checked_before;
    bool checked_after;
  } rows[] = {
      {"Zeta", "10 €", "", true, false},  {"Panda", "3000 €", "Attivo 1", true, false},
      {"Punto", "2000 €", "", false, false}, {"Panda", "3000 €", "Attivo 2", false, false},
      {"Tipo", "500 €", "", true, false}, {"Panda", "3000 €", "", false, true},
      {"Panda", "3000 €", "", false, true}, {"Punto", "2000 €", "", false, true},
      {"Panda", "2999 €", "", true, false}, {"Zeta", "10 €", "", false, true},
  };
  for (const Row& r : rows) AddRow(list, r.title, r.price, r.status)->setCheckState(0, r.checked_before ? Qt::Checked : Qt::Unchecked);
  // The command sorts the list, so the expected states are tied to the items themselves and not to
  // their row numbers.
  std::map<QTreeWidgetItem*, bool> expected;
  for (int i = 0; i < list.topLevelItemCount(); ++i) expected[list.topLevelItem(i)] = rows[i].checked_after;

  dialogs->PushAnswer(platform::Answer::No);
  Selezionagliannuncidoppi1Click(&list, false);
  EXPECT_EQ(list.topLevelItem(0)->text(0).toStdString(), "Zeta");  // refused: not even sorted

  dialogs->PushAnswer(platform::Answer::Yes);
  Selezionagliannuncidoppi1Click(&list, false);
  EXPECT_EQ(dialogs->Texts().back(), "Selezionare gli annunci doppi in lista?");
  EXPECT_EQ(list.topLevelItem(0)->text(0).toStdString(), "Panda");
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list.topLevelItem(i);
    EXPECT_EQ(row->checkState(0) == Qt::Checked, expected[row])
        << i << " " << row->text(0).toStdString() << " " << row->text(2).toStdString() << " "
        << row->text(kListStatusColumn).toStdString();
  }
  // Of the two Punto rows with no active one, exactly one is checked.
  int punto_checked = 0;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    if (list.topLevelItem(i)->text(0) == "Punto" && list.topLevelItem(i)->checkState(0) == Qt::Checked) ++punto_checked;
  EXPECT_EQ(punto_checked, 1);
}

TEST_F(TitleToolsTest, ExtractSelectedTitles) {
  QTreeWidget list;
  list.setColumnCount(11);
  // A row with a price gets two tabs and an arrow before it, and a row without one gives the bare
  // title. Golf is not selected and is left out.
  AddRow(list, "Panda", "3000 €")->setSelected(true);
  AddRow(list, "Golf", "100 €");
  AddRow(list, "Tipo", "")->setSelected(true);
  EXPECT_EQ(SelectedTitlesText(&list), "Panda\t\t --> 3000 €\r\nTipo\r\n");
  QWidget* window = Estraiinomidegliannunciselezionati1Click(&list);
  ASSERT_NE(window, nullptr);
  auto* memo = window->findChild<QPlainTextEdit*>("Memolog");
  ASSERT_NE(memo, nullptr);
  // The edit box turns the \r\n of the extracted text into \n, which is why this differs from the
  // string checked above.
  EXPECT_EQ(memo->toPlainText().toStdString(), "Panda\t\t --> 3000 €\nTipo\n");
  // The command returns its window to the caller, so the test deletes it.
  delete window;
}

}  // namespace
