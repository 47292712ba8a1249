/*
 * Takes the options dialog from settings file to controls and back: Caricamento fills a
 * TForm_Opzioni from an INI file and Salvataggio writes one out. The tests start from a
 * handwritten file or from none, load it, and read the controls; several then save and load again
 * in a new dialog, so that what they compare has passed through the file. The fixture gives each
 * test its own folder, and the start-up password comes from the database. The account values, the
 * log and the application title are shared by the whole program, so tests that depend on them set
 * or clear them themselves.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QTest>

#include <filesystem>

#include "core/import_profile_keys.h"
#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "options/settings_load_save.h"
#include "core/settings_values.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// The value a control shows, as text, for comparing two dialogs.
std::string Shown(QObject* control) {
  // Covers check boxes and radio buttons alike, since both derive from QAbstractButton.
  if (auto* b = qobject_cast<QAbstractButton*>(control)) return b->isChecked() ? "1" : "0";
  if (auto* s = qobject_cast<QSpinBox*>(control)) return std::to_string(s->value());
  // Index and text together, because an editable box can show typed text that matches no entry.
  if (auto* c = qobject_cast<QComboBox*>(control))
    return std::to_string(c->currentIndex()) + "|" + c->currentText().toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(control)) return e->text().toStdString();
  if (auto* m = qobject_cast<QPlainTextEdit*>(control)) return m->toPlainText().toStdString();
  // Two controls of a kind not handled above both give "?" and so compare as equal; a new kind of
  // control needs its own line to be really compared.
  return "?";
}

// Finds the dialog's control for a catalogue entry. The result is null when the entry names no
// holder, when the name has a dot and so is not a plain control name, or when the dialog has no
// such child.
QObject* ControlOf(TForm_Opzioni& d, const SettingEntry& e) {
  std::string held = e.held_by ? e.held_by : "";
  if (held.empty() || held.find('.') != std::string::npos) return nullptr;
  return d.findChild<QObject*>(QString::fromStdString(held));
}

class SettingsLoadSaveTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  ScriptedDialogs dialogs;
  // Built from the folder, so it has to stay declared after it.
  std::string ini = folder.file("Brivolampex.INI");
};

TEST_F(SettingsLoadSaveTest, MissingFileGivesTheDefaults) {
  TForm_Opzioni d;
  // A missing file is not an error: the load succeeds and each control takes its default.
  ASSERT_TRUE(Caricamento(d, ini));
  EXPECT_EQ(d.AnnunciPerPagina->value(), 500);
  EXPECT_EQ(d.Subito_Attesa->value(), 10);
  EXPECT_TRUE(d.Subito_Attesa_random->isChecked());
  EXPECT_EQ(d.Subito_Attesa_variabile->currentIndex(), 2);
  EXPECT_EQ(d.Autoscout24_Attesa->value(), 20);
  EXPECT_TRUE(d.Autoscout24_Attesa_fissa->isChecked());
  EXPECT_EQ(d.Tessivarno_Attesa_variabile->currentIndex(), 0);
  EXPECT_EQ(d.AAAnnunci_Attesa_Variabile->currentIndex(), 1);
  EXPECT_EQ(d.EraseArchived->currentIndex(), 1);
  EXPECT_EQ(d.TempoRimettiInCima->currentIndex(), 5);
  EXPECT_TRUE(d.SubitoAzienda->isChecked());
  EXPECT_TRUE(d.ControllaPreferiti->isChecked());
  EXPECT_TRUE(d.Multigestionale_newportal->isChecked());
  EXPECT_TRUE(d.Modalita_Esperto->isChecked());
  EXPECT_TRUE(d.MarketPlace_Prezzo->isChecked());
  EXPECT_TRUE(d.Marketplace_PubblicazioneDesktop->isChecked());
  EXPECT_EQ(d.Marketplace_LimitaFoto->value(), 30);
  EXPECT_EQ(d.LarghezzaRotolo->value(), 60);
  EXPECT_EQ(d.Subito_Password->text(), "");
  EXPECT_EQ(d.PageControl1->currentIndex(), 0);
  EXPECT_TRUE(SenderReady);
  // the load writes the version at once
  IniFile file(ini);
  EXPECT_EQ(file.ReadString("Subito", "versione"), "1.18.00");
}

TEST_F(SettingsLoadSaveTest, DamagedFileKeepsTheDefaultsAndTheLoadGoesOn) {
  // The last piece is given its length, 3, because it starts with a zero byte that would otherwise
  // end the string at once. The bad lines come before the autoscout24 group on purpose, to show
  // that reading carries on past them.
  folder.Write("Brivolampex.INI",
               std::string("\x01\x02garbage\r\n[Generale\r\nannunciperpagina=abc\r\n[Colori]\r\nsfondo=notacolour\r\n"
                           "[Subito]\r\nattesa=12x\r\nattesavariabile=99\r\n=\r\n[autoscout24]\r\ncodice=XYZ\r\n") +
                   std::string("\0\xff\xfe", 3));
  TForm_Opzioni d;
  ASSERT_TRUE(Caricamento(d, ini));
  // "abc" is not a number, so the default of 500 stands.
  EXPECT_EQ(d.AnnunciPerPagina->value(), 500);
  EXPECT_EQ(d.Subito_Attesa_variabile->currentIndex(), -1);  // an index outside the list selects nothing
  EXPECT_EQ(d.Autoscout24_Codice->text(), "XYZ");             // later groups still load
  EXPECT_TRUE(SenderReady);
}

TEST_F(SettingsLoadSaveTest, HandWrittenValuesComeBackThroughTheControlsAndTheSave) {
  // The euro sign makes the password go through the conversion from UTF-8 to ANSI that comes
  // before the enciphering.
  const std::string subito_password = "segreto€1";
  // The file has both [generale] and [Generale]. They count as one group: annunciperpagina from
  // the first and retry from the second are both checked below.
  folder.Write("Brivolampex.INI",
               "[stampanti]\r\nstampantedepliant=HP LaserJet\r\nlarghezza=80\r\nprezzosucodice=0\r\n"
               "[Subito]\r\npassword=" + EncipherHex(Utf8ToAnsi(subito_password), kSettingsPasswordKey) +
                   "\r\nnome=Auto Rossi\r\nregione=12 - Marche\r\ncitta=AN - Ancona\r\nprovincia=42 - Jesi\r\n"
                   "privato=1\r\nazienda=0\r\nattesa=250\r\nattesafissa=1\r\nattesarandom=0\r\nattesavariabile=8\r\n"
                   "controllaPreferiti=0\r\nversione=1.18.00\r\n"
                   "[generale]\r\nannunciperpagina=250\r\nanteprime=2\r\nshowphotonumber=0\r\nnameposition=3\r\n"
                   "nomepersonalizzato=Rossi = auto\r\nincima=2\r\nerasearchived=4\r\nbackupgiorni=30\r\n"
                   "[Generale]\r\nretry=0\r\nnewmaxmultiplo=4\r\nnotestampa=Note; con punto e virgola\r\n"
                   "[Dettagli]\r\nazienda=Rossi srl\r\nagenzia=0\r\nprivato=1\r\n"
                   "[tessivarno]\r\nsconto=15\r\nattesavariabile=7\r\ndescrizionestandard=0\r\n"
                   "descrizionepersonalizzata=1\r\n"
                   "[marketplace]\r\nemail=fb@example.com\r\ncitta=123 Roma\r\ncittasuggerita=3\r\nmobile=1\r\n"
                   "desktop=0\r\nlimitafoto=12\r\n"
                   "[aaannunci]\r\nregione=7 - Lazio\r\ncitta=150 Roma\r\n"
                   "[Bilocale]\r\nemail=casa@example.com\r\nabilita=1\r\n"
                   "[autoscout24]\r\nemail=as@example.com\r\nattesa=300\r\n"
                   "[ebay]\r\npolicyreturn=55 - Reso 30 giorni\r\nincprice=7\r\n");
  TForm_Opzioni first;
  ASSERT_TRUE(Caricamento(first, ini));
  EXPECT_EQ(first.Subito_Password->text().toStdString(), subito_password);
  EXPECT_EQ(first.StampanteDepliant->text(), "HP LaserJet");
  EXPECT_EQ(first.Subito_Regione->currentText(), "12 - Marche");
  EXPECT_EQ(first.Subito_Citta->currentText(), "AN - Ancona");
  EXPECT_EQ(first.Subito_Provincia->currentText(), "42 - Jesi");
  EXPECT_TRUE(first.Subitoprivato->isChecked());
  EXPECT_EQ(first.Subito_Attesa->value(), 250);
  EXPECT_EQ(first.Subito_Attesa_variabile->currentIndex(), 8);
  EXPECT_FALSE(first.ControllaPreferiti->isChecked());
  EXPECT_EQ(first.AnnunciPerPagina->value(), 250);
  EXPECT_FALSE(first.ReTry->isChecked());
  // Only the first equals sign separates key and value; the second belongs to the text.
  EXPECT_EQ(first.NomePersonalizzato->text(), "Rossi = auto");
  EXPECT_EQ(first.EraseArchived->currentIndex(), 4);
  EXPECT_TRUE(first.Dettagli_Privato->isChecked());
  EXPECT_TRUE(first.Tessivarno_DescrizionePersonalizzata->isChecked());
  EXPECT_TRUE(first.Tessivarno_DescrizionePersonalizzataText->isEnabled());
  // The tessivarno group has no password, seller or shop name. They are taken from Subito, the
  // shop name without its spaces: "Auto Rossi" gives "AutoRossi".
  EXPECT_EQ(first.Tessivarno_Password->text().toStdString(), subito_password);  // default from Subito
  EXPECT_EQ(first.Tessivarno_Venditore->text(), "Auto Rossi");
  EXPECT_EQ(first.Tessivarno_NomeNegozio->text(), "AutoRossi");
  EXPECT_TRUE(first.Marketplace_PubblicazioneMobile->isChecked());
  EXPECT_EQ(first.Marketplace_citta->currentText(), "123 Roma");
  EXPECT_EQ(first.AAAnnunci_Regione->currentText(), "7 - Lazio");
  EXPECT_EQ(first.AAAnnunci_Citta->currentText(), "150 Roma");
  EXPECT_TRUE(first.Abilita_bilocale->isChecked());
  EXPECT_EQ(first.Ebay_PolicyReturn->currentText(), "55 - Reso 30 giorni");

  // Saved under another name, so the second dialog can only know what the save wrote.
  const std::string saved = folder.file("saved.INI");
  ASSERT_TRUE(Salvataggio(first, saved));
  TForm_Opzioni second;
  ASSERT_TRUE(Caricamento(second, saved));
  int compared = 0;
  for (const SettingEntry& e : SettingsCatalogue()) {
    // Entries written by other savers are not part of the full save, so the new file need not hold
    // them.
    if (e.saver != SettingSaver::FullSave) continue;
    QObject* a = ControlOf(first, e);
    QObject* b = ControlOf(second, e);
    // Entries without a control in the dialog have nothing to compare.
    if (a == nullptr || b == nullptr) continue;
    EXPECT_EQ(Shown(a), Shown(b)) << e.section << "/" << e.key;
    ++compared;
  }
  // A floor against an empty success: if the names stopped matching, nearly every entry would be
  // skipped and the loop would still pass.
  EXPECT_GT(compared, 150);
  IniFile file(saved);
  EXPECT_EQ(file.ReadString("Subito", "versione"), "1.18.00");
  EXPECT_EQ(file.ReadString("Subito", "controllaPreferiti"), "0");
  EXPECT_FALSE(file.ReadString("Generale", "timeup").empty());
}

TEST_F(SettingsLoadSaveTest, PasswordsStayScrambledInTheFileAndOutOfTheLog) {
  // The log is shared, so it is emptied to hold only the lines of this test when they are searched
  // at the end.
  ClearLog();
  TForm_Opzioni d;
  ASSERT_TRUE(Caricamento(d, ini));
  d.Subito_Password->setText("PwSubito#9");
  d.Posta_Password->setText("PwPosta@7");
  d.Multipubblicatore_codice->setText("Codice123");
  ASSERT_TRUE(Salvataggio(d, ini));
  const std::string bytes = TempDataFolder::Read(ini);
  // Looks through the raw bytes and not the parsed keys, so a password left in clear under any key
  // is found.
  for (const std::string clear : {"PwSubito#9", "PwPosta@7", "Codice123"})
    EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
  IniFile file(ini);
  EXPECT_EQ(file.ReadString("Subito", "password"), EncipherHex("PwSubito#9", kSettingsPasswordKey));
  EXPECT_EQ(file.ReadString("Posta", "password"), EncipherHex("PwPosta@7", kSettingsPasswordKey));
  // This code is kept under another name than its control: group Multiportale, key password.
  EXPECT_EQ(file.ReadString("Multiportale", "password"), EncipherHex("Codice123", kSettingsPasswordKey));

  // emptying a password field keeps the stored password
  d.Subito_Password->clear();
  // Saves to the same file, where the enciphered password is already stored. An empty field must
  // not overwrite it, and the reload below brings it back into the control.
  ASSERT_TRUE(Salvataggio(d, ini));
  EXPECT_EQ(IniFile(ini).ReadString("Subito", "password"), EncipherHex("PwSubito#9", kSettingsPasswordKey));
  TForm_Opzioni again;
  ASSERT_TRUE(Caricamento(again, ini));
  EXPECT_EQ(again.Subito_Password->text(), "PwSubito#9");

  // Checked last, so the lines of both saves and both loads are included.
  for (const std::string& line : LogLines())
    for (const char* clear : {"PwSubito#9", "PwPosta@7", "Codice123"})
      EXPECT_EQ(line.find(clear), std::string::npos) << line;
}

TEST_F(SettingsLoadSaveTest, RadioPairsAndAccountDefaults) {
  // Set before the load, which uses them for e-mail and phone fields that the file leaves out.
  AccountEmail = "utente@example.com";
  AccountPhone = "3330001111";
  // Two cases that contradict a radio pair: both waits switched off, and both publishing modes
  // switched on.
  folder.Write("Brivolampex.INI",
               "[Subito]\r\nversione=1.18.00\r\nattesafissa=0\r\nattesarandom=0\r\n"
               "[marketplace]\r\ndesktop=1\r\nmobile=1\r\n");
  TForm_Opzioni d;
  ASSERT_TRUE(Caricamento(d, ini));
  // Written zeros leave neither button chosen, unlike missing keys, which give the random wait.
  // When desktop and mobile are both 1, mobile wins.
  EXPECT_FALSE(d.Subito_Attesa_fissa->isChecked());
  EXPECT_FALSE(d.Subito_Attesa_random->isChecked());
  EXPECT_FALSE(d.Marketplace_PubblicazioneDesktop->isChecked());
  EXPECT_TRUE(d.Marketplace_PubblicazioneMobile->isChecked());
  EXPECT_EQ(d.Subito_Email->text(), "utente@example.com");
  EXPECT_EQ(d.Tessivarno_Email->text(), "utente@example.com");
  EXPECT_EQ(d.Tessivarno_telefono->text(), "3330001111");
  EXPECT_EQ(d.Autoscout24_Email->text(), "utente@example.com");
  // Cleared by hand, because these globals outlive the fixture and would fill the fields of later
  // tests.
  AccountEmail.clear();
  AccountPhone.clear();
}

TEST_F(SettingsLoadSaveTest, LoadRunsTheClickActionsOfWhatItChanges) {
  folder.Write("Brivolampex.INI",
               "[Subito]\r\nversione=1.18.00\r\nusamultigestionalemotori=1\r\nghostmode=1\r\n"
               "[Generale]\r\nautoup=1\r\nfotoname=1\r\n[tessivarno]\r\nregistrato=1\r\n");
  TForm_Opzioni d;
  // Setting a box from the file has the same effects as clicking it, so the controls that depend
  // on it must be right without any further call.
  ASSERT_TRUE(Caricamento(d, ini));
  EXPECT_TRUE(d.Subito_GhostMode->isEnabled());
  EXPECT_TRUE(d.Subito_GhostMode->isChecked());
  // its own key unticks it, then ghostmode's shared action ticks it again
  EXPECT_TRUE(d.PubblicazioneImmediata->isChecked());
  EXPECT_TRUE(d.NamePosition->isEnabled());
  // The dialog is not shown, so isHidden is the one that tells whether the control itself was
  // hidden.
  EXPECT_FALSE(d.TempoRimettiInCima->isHidden());
  EXPECT_TRUE(d.Tessivarno_Email->isReadOnly());
  EXPECT_TRUE(d.Bt_Registrati_Tessivarno->isHidden());
  // no category chosen: the dialog opens on the Subito account page with the boxes marked
  EXPECT_EQ(d.PageControl1->currentIndex(), 1);
  EXPECT_EQ(d.PageAccount->currentIndex(), 0);
  EXPECT_TRUE(d.Multigestionale_Auto->styleSheet().contains("red"));
}

TEST_F(SettingsLoadSaveTest, StoredStartupPasswordStopsTheLoad) {
  // The start-up password is kept in the database and not in the settings file, so this test needs
  // one.
  TestDatabases dbs(folder);
  // Any row already there is removed first, so exactly one password is stored.
  Database->Execute("DELETE FROM table_opzioni WHERE opzione = ?", {"psw"});
  Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES (?, ?)",
                    {"psw", "0123456789ABCDEF0123456789ABCDEF"});
  folder.Write("Brivolampex.INI", "[Generale]\r\nannunciperpagina=250\r\n");
  platform::DialogReply cancel;
  cancel.answer = platform::Answer::Cancel;
  // Replies are used in the order pushed: the cancel meets the password prompt, the Yes the
  // question that follows it.
  dialogs.Push(cancel);                         // no password typed
  dialogs.PushAnswer(platform::Answer::Yes);    // close the program
  TForm_Opzioni d;
  EXPECT_FALSE(Caricamento(d, ini));
  // The file says 250, so a control still at 500 shows that the load stopped before the settings
  // were applied.
  EXPECT_EQ(d.AnnunciPerPagina->value(), 500);
  EXPECT_TRUE(dialogs.WasAsked("Inserisci la password di accesso"));
}

}  // namespace

TEST_F(SettingsLoadSaveTest, BumpIntervalShowsWithItsCaptionWhileTheBumpIsOnAndIsKept) {
  {
    // Lives in its own block, so the first dialog is gone before a second one loads the file.
    TForm_Opzioni d;
    ASSERT_TRUE(Caricamento(d, ini));
    d.show();
    // The caption is found through the form layout that pairs it with the list, since hiding a
    // field does not by itself hide its label.
    auto* form = qobject_cast<QFormLayout*>(d.TempoRimettiInCima->parentWidget()->layout());
    ASSERT_NE(form, nullptr);
    auto* caption = qobject_cast<QLabel*>(form->labelForField(d.TempoRimettiInCima));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Controlla ogni (ore) :");
    EXPECT_TRUE(caption->isHidden());
    EXPECT_TRUE(d.TempoRimettiInCima->isHidden());

    QTest::mouseClick(d.Subito_AutoUp, Qt::LeftButton);
    ASSERT_TRUE(d.Subito_AutoUp->isChecked());
    EXPECT_FALSE(caption->isHidden());
    EXPECT_FALSE(d.TempoRimettiInCima->isHidden());
    EXPECT_EQ(d.TempoRimettiInCima->currentText(), "24");
    d.TempoRimettiInCima->setFocus();
    // Moves from the default, index 5 and "24", to the next entry, index 6 and "36".
    QTest::keyClick(d.TempoRimettiInCima, Qt::Key_Down);
    EXPECT_EQ(d.TempoRimettiInCima->currentText(), "36");
    // Saved while the bump is on. The click below turns it off again without a save, so the
    // reloaded dialog must still show it on.
    ASSERT_TRUE(Salvataggio(d, ini));

    QTest::mouseClick(d.Subito_AutoUp, Qt::LeftButton);
    EXPECT_TRUE(caption->isHidden());
    EXPECT_TRUE(d.TempoRimettiInCima->isHidden());
  }
  TForm_Opzioni again;
  ASSERT_TRUE(Caricamento(again, ini));
  EXPECT_TRUE(again.Subito_AutoUp->isChecked());
  EXPECT_EQ(again.TempoRimettiInCima->currentText(), "36");
  EXPECT_FALSE(again.TempoRimettiInCima->isHidden());
  // The file keeps the index of the entry, 6, and not the 36 hours it stands for.
  EXPECT_EQ(IniFile(ini).ReadString("Generale", "incima", ""), "6");
}

TEST_F(SettingsLoadSaveTest, TheApplicationTitleNamesTheCompanyOnlyWhenOneIsSet) {
  // A name made of blanks counts as no name, so the title must not end in a bare dash.
  const struct {
    const char* typed;
    const char* title;
  } cases[] = {{"", "Brivolampex"}, {"   ", "Brivolampex"}, {"Auto Rossi", "Brivolampex - Auto Rossi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    {
      TForm_Opzioni d;
      ASSERT_TRUE(Caricamento(d, ini));
      // The file is kept from one case to the next, so the name loaded from it is emptied before
      // typing.
      d.Subito_Nome->clear();
      QTest::keyClicks(d.Subito_Nome, c.typed);
      ASSERT_TRUE(Salvataggio(d, ini));
    }
    TForm_Opzioni loaded;
    ASSERT_TRUE(Caricamento(loaded, ini));
    // The display name belongs to the application and outlives the dialogs; it is checked after
    // the second load, which works from the saved name.
    EXPECT_EQ(QApplication::applicationDisplayName().toStdString(), c.title);
  }
}

namespace {

TEST_F(SettingsLoadSaveTest, ImportProfileIsChosenInTheDialogAndSavedToItsKey) {
  // An unknown key is shown like an empty one, as "Nessuno", and does not make the load fail.
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {{"", "Nessuno"},
               {"genericcsv", "CSV generico di articoli (7 campi)"},
               {"sconosciuto", "Nessuno"},
               {"tyresjson", "Feed JSON di pneumatici"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    UpdateIniFile(ini, [&](IniFile& file) { file.WriteString("Generale", "profiloimport", c.stored); });
    TForm_Opzioni d;
    ASSERT_TRUE(Caricamento(d, ini));
    EXPECT_EQ(d.ProfiloImport->currentText().toStdString(), c.shown);
  }
  TForm_Opzioni d;
  ASSERT_TRUE(Caricamento(d, ini));
  ASSERT_EQ(d.ProfiloImport->itemText(0).toStdString(), "Nessuno");
  ASSERT_EQ(d.ProfiloImport->count(), 13);
  // Every profile is offered by its name, none by its bare key.
  for (const std::string& key : ImportProfileKeys()) EXPECT_EQ(d.ProfiloImport->findText(QString::fromStdString(key)), -1);
  const int json = d.ProfiloImport->findText("Feed JSON di ricambi auto");
  // Each entry carries its key as item data, separate from the name shown. That key is what the
  // save has to write.
  ASSERT_EQ(d.ProfiloImport->itemData(json).toString().toStdString(), "jsonfeed");
  ASSERT_GT(json, 0);
  d.ProfiloImport->setCurrentIndex(json);
  // Selecting an entry from code does not emit activated, which Qt sends only for a choice made by
  // the user, so the test emits it itself.
  emit d.ProfiloImport->activated(json);
  ASSERT_TRUE(Salvataggio(d, ini));
  EXPECT_EQ(IniFile(ini).ReadString("Generale", "profiloimport", "?"), "jsonfeed");
  d.ProfiloImport->setCurrentIndex(0);
  emit d.ProfiloImport->activated(0);
  ASSERT_TRUE(Salvataggio(d, ini));
  // With "?" as the fallback, an empty result means the key was written empty and not that it is
  // missing.
  EXPECT_EQ(IniFile(ini).ReadString("Generale", "profiloimport", "?"), "");
}

}  // namespace
