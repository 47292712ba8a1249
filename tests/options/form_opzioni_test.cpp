/*
 * Drives the options dialog through its own widgets and checks what they show, what the user is
 * asked and what reaches the databases, the settings file and a local HTTP server. Tests of pure
 * widget behaviour build the dialog alone, while the two fixtures add a data folder with databases
 * and scripted replies, or a fake server. Order matters: rows that fill a list must exist before
 * the dialog is built, and replies must be queued before the click that asks for them. Most
 * effects are visible as soon as a click or signal returns; the message panel's text comes later,
 * so its tests run the event loop until it arrives.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QKeyEvent>
#include <QTimer>
#include <QPlainTextEdit>
#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/database.h"
#include "options/form_opzioni.h"
#include "platform/not_available.h"
#include "publishing/cookie_jar.h"
#include "publishing/form_testo_addizionale.h"
#include "core/log.h"
#include "core/ini_file.h"
#include "options/settings_load_save.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Finds a control by both class and object name. A control that has the name but another class
// gives null as well, so a null check on the result covers the kind too.
template <class T>
T* Find(TForm_Opzioni& d, const char* name) {
  return d.findChild<T*>(QString::fromLatin1(name));
}

// Handles events until done() or a few seconds passed.
template <class Fn>
bool PumpUntil(Fn done) {
  // The five seconds are an upper limit for a condition that never comes true; each pass handles
  // events for at most 20 ms before asking again.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more after the loop, so the result tells success from a timeout.
  return done();
}

TEST(FormOpzioniTest, EveryNamedControlExistsWithItsKind) {
  TForm_Opzioni d;
  const char* checks[] = {
      "NoImage", "ShowPhotoNumber", "DataPubblicazione", "ShowPortaliAttiviBox", "ReTry", "AutoBackup",
      "Modalita_Esperto", "Fotoname", "PosizioneTesto_Random", "LogoOnlyMain", "KeepLogo", "Browser_fisso",
      "Browser_Chrome", "PrezzoSuCodice", "Subito_AutoUp", "BtAlternaTitoli", "PubblicazioneImmediata", "Portable",
      "ScheduleBox", "StoreLogOversize", "ControllaPreferiti", "Subito_UsaMultigestionaleMotori", "Subito_GhostMode",
      "Multigestionale_Auto", "Multigestionale_RicambiMoto", "Multigestionale_newportal", "Tessivarno_CryptaLogo",
      "Marketplace_Debug", "MarketPlace_color", "AAAnnunci_Multipubblicatore", "Abilita_Bakeca", "Abilita_bilocale",
      "Instagram_NoTitle", "Instagram_debug", "AutoScout24_AutoDelete", "IdeaLista_Cryptalogo", "Idealista_debug",
      "idealista_microsite", "Sitoweb_autosync", "Ebay_AddShippingCost", "ebay_checktext",
      "Supergestionale_autosync"};
  for (const char* name : checks) EXPECT_NE(Find<QCheckBox>(d, name), nullptr) << name;
  const char* radios[] = {"Subito_Attesa_fissa", "Subito_Attesa_random", "SubitoAzienda", "Subitoprivato",
                          "Dettagli_Agenzia", "Dettagli_Privato", "Tessivarno_DescrizionePersonalizzata",
                          "Marketplace_PubblicazioneMobile", "MarketPlace_PaginaDescrizioneStandard",
                          "AAAnnunci_Attesa_Random", "Instagram_Attesa_Fissa", "Autoscout24_Attesa_fissa",
                          "Ebay_DescrizioneStandard"};
  for (const char* name : radios) EXPECT_NE(Find<QRadioButton>(d, name), nullptr) << name;
  const char* spins[] = {"AnnunciPerPagina", "NewMaxMultiplo", "LarghezzaRotolo", "BackupGiorni", "Subito_Attesa",
                         "NumeroImportazioni", "QuantiRisultati", "Tessivarno_Sconto", "Marketplace_LimitaFoto",
                         "MarketPlace_Velocita", "InstaGram_Attesa", "AAAnnunci_Attesa", "Ebay_IncPrice"};
  for (const char* name : spins) EXPECT_NE(Find<QSpinBox>(d, name), nullptr) << name;
  const char* combos[] = {"Anteprime", "NamePosition", "Browser_Fisso_Scelta", "EraseArchived", "Subito_Regione",
                          "Subito_Citta", "Subito_Provincia", "Subito_Attesa_variabile", "TempoRimettiInCima",
                          "Marketplace_citta", "Marketplace_NomePagina", "AAAnnunci_Regione", "AAAnnunci_Citta",
                          "Idealista_ListaAgenti", "Ebay_policyPayment", "Ebay_PolicyReturn"};
  for (const char* name : combos) EXPECT_NE(Find<QComboBox>(d, name), nullptr) << name;
  const char* memos[] = {"Firma", "Memo_Message", "MarketPlace_DescrizionePersonalizzataText",
                         "Tessivarno_DescrizionePersonalizzataText", "Ebay_Descrizione"};
  for (const char* name : memos) EXPECT_NE(Find<QPlainTextEdit>(d, name), nullptr) << name;
  const char* buttons[] = {"BtSalva", "BtCloseMessage", "BtPrinterDepliant", "BtEliminaDoppioSpazio", "BitBtn3",
                           "BtPassword", "BtClearCookie", "Bt_Registrati_Tessivarno", "BtCopiaDaSubitoTessivarno",
                           "BitBtn1", "BtShowLoginFacebook", "Marketplace_BtEliminaTutto", "BtClearCookie_AAAnnunci",
                           "BtEliminaTuttoMultipubblicatore", "Idealista_BtConferma", "Bt_EbayAggiornaPolicyReturn",
                           "Ebay_BtTesto", "BtResetIndirizzoEbay", "BtCompilaIndirizzoEbay"};
  for (const char* name : buttons) EXPECT_NE(Find<QPushButton>(d, name), nullptr) << name;
  const char* tabs[] = {"PageControl1", "PageAccount", "PageTessivarno", "PageControl2", "PageControl4"};
  for (const char* name : tabs) EXPECT_NE(Find<QTabWidget>(d, name), nullptr) << name;
  // Page and entry counts are fixed here, so adding or removing a page or a list entry means
  // changing these numbers too.
  EXPECT_EQ(d.PageControl1->count(), 10);
  EXPECT_EQ(d.PageAccount->count(), 12);
  EXPECT_EQ(d.PageControl1->tabText(1), "Impostazioni Account");
  EXPECT_EQ(d.Subito_Regione->count(), 20);
  // This list has no empty first entry, so the number in the text is one ahead of the index: entry
  // 19 is region 20. The AAAnnunci list does start with an empty entry.
  EXPECT_EQ(d.Subito_Regione->itemText(19), "20 - Sicilia");
  EXPECT_EQ(d.AAAnnunci_Regione->itemText(0), "");
  EXPECT_EQ(d.Subito_Attesa_variabile->count(), 9);
  EXPECT_EQ(d.Tessivarno_Attesa_variabile->count(), 8);
  EXPECT_FALSE(d.Panel_Messaggi->isVisible());
}

TEST(FormOpzioniTest, PasswordFieldsMaskTheirTextAndTheShowLabelToggles) {
  TForm_Opzioni d;
  const char* fields[] = {"Subito_Password", "SubitoMultigestionale_Password", "Tessivarno_Password",
                          "MarketPlace_password", "AAAnnunci_Password", "Multipubblicatore_codice",
                          "Instagram_password", "Autoscout24_Password", "sitoweb_password", "Posta_Password"};
  for (const char* name : fields) {
    auto* edit = Find<QLineEdit>(d, name);
    ASSERT_NE(edit, nullptr) << name;
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << name;
  }
  // The signal is emitted by hand in place of a mouse click. The connected code runs before emit
  // returns, so the next lines already see the new state.
  emit d.Label28->clicked();
  EXPECT_EQ(d.Subito_Password->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(d.Label28->text(), "(nasc.)");
  // The second click takes the same path back: the field is masked again and the label offers to
  // show it.
  emit d.Label28->clicked();
  EXPECT_EQ(d.Subito_Password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.Label28->text(), "(mostra)");
}

TEST(FormOpzioniTest, ScheduleBoxTurnsTheAutomaticBumpOffAndBack) {
  TForm_Opzioni d;
  d.Subito_AutoUp->setChecked(true);
  // Asks isHidden, not isVisible: the dialog is never shown here, so isVisible would be false for
  // every child, whereas isHidden tells whether the control itself was hidden.
  EXPECT_FALSE(d.TempoRimettiInCima->isHidden());
  // Turning scheduling on does three things to the automatic bump: it unticks the box, disables it
  // and hides its interval list.
  d.ScheduleBox->setChecked(true);
  EXPECT_FALSE(d.Subito_AutoUp->isChecked());
  EXPECT_FALSE(d.Subito_AutoUp->isEnabled());
  EXPECT_TRUE(d.TempoRimettiInCima->isHidden());
  d.ScheduleBox->setChecked(false);
  EXPECT_TRUE(d.Subito_AutoUp->isEnabled());
}

TEST(FormOpzioniTest, MultigestionaleBoxDrivesImmediatePublicationAndItsSubOptions) {
  TForm_Opzioni d;
  d.Subito_UsaMultigestionaleMotori->setChecked(true);
  EXPECT_TRUE(d.PubblicazioneImmediata->isChecked());
  EXPECT_TRUE(d.Subito_GhostMode->isEnabled());
  // Both sub-options are ticked first, so that switching the main box off has something to clear.
  d.Subito_GhostMode->setChecked(true);
  d.Subito_PrendiDettagli->setChecked(true);
  d.Subito_UsaMultigestionaleMotori->setChecked(false);
  EXPECT_FALSE(d.PubblicazioneImmediata->isChecked());
  // The sub-options are unticked as well as disabled; otherwise a greyed-out box could still hold
  // a setting that is on.
  EXPECT_FALSE(d.Subito_GhostMode->isChecked());
  EXPECT_FALSE(d.Subito_PrendiDettagli->isChecked());
  EXPECT_FALSE(d.Subito_GhostMode->isEnabled());
}

TEST(FormOpzioniTest, DescriptionChoiceEnablesTheCustomMemoOnlyForTheCustomButton) {
  TForm_Opzioni d;
  EXPECT_FALSE(d.Instagram_DescrizionePersonalizzataText->isEnabled());
  // The two buttons exclude each other, so the memo has to follow both changes: on with the custom
  // text, off again with the standard one.
  d.Instagram_DescrizionePersonalizzata->setChecked(true);
  EXPECT_TRUE(d.Instagram_DescrizionePersonalizzataText->isEnabled());
  d.Instagram_DescrizioneStandard->setChecked(true);
  EXPECT_FALSE(d.Instagram_DescrizionePersonalizzataText->isEnabled());
}

TEST(FormOpzioniTest, SetRadioCanLeaveBothButtonsOfAPairOff) {
  TForm_Opzioni d;
  // Qt does not let setChecked(false) untick the checked button of an exclusive group. SetRadio
  // gets past that, so a pair can stand with neither choice made.
  TForm_Opzioni::SetRadio(d.Subito_Attesa_random, false);
  TForm_Opzioni::SetRadio(d.Subito_Attesa_fissa, false);
  EXPECT_FALSE(d.Subito_Attesa_random->isChecked());
  EXPECT_FALSE(d.Subito_Attesa_fissa->isChecked());
  TForm_Opzioni::SetRadio(d.Subito_Attesa_fissa, true);
  // The pair still excludes itself after being emptied: ticking the second button unticks the
  // first.
  TForm_Opzioni::SetRadio(d.Subito_Attesa_random, true);
  EXPECT_TRUE(d.Subito_Attesa_random->isChecked());
  EXPECT_FALSE(d.Subito_Attesa_fissa->isChecked());
}

TEST(FormOpzioniTest, ShopNameAcceptsOnlyPlainLettersAndDigits) {
  TForm_Opzioni d;
  // One key press: the key code, the text it would insert, and whether the field should take it.
  struct Key {
    int key;
    QString text;
    bool accepted;
  };
  // The accented letter is refused although it is a letter: only unaccented ones and digits may be
  // typed, and neither a blank nor a dash.
  const Key keys[] = {{Qt::Key_A, "a", true},         {Qt::Key_Z, "Z", true},  {Qt::Key_5, "5", true},
                      {Qt::Key_Space, " ", false},    {Qt::Key_Egrave, QString::fromUtf8("è"), false},
                      {Qt::Key_Minus, "-", false}};
  for (const Key& k : keys) {
    // Emptied each time, so the field holds at most the character of the current case.
    d.Tessivarno_NomeNegozio->clear();
    QKeyEvent event(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
    QApplication::sendEvent(d.Tessivarno_NomeNegozio, &event);
    // The field equals the typed text exactly when the key was let through, so a single comparison
    // serves accepted and refused keys alike.
    EXPECT_EQ(d.Tessivarno_NomeNegozio->text() == k.text, k.accepted) << k.text.toStdString();
  }
  d.Tessivarno_NomeNegozio->setText("mio negozio");  // pasted text is not filtered
  // The label follows the field however the text got there, blank included.
  EXPECT_TRUE(d.NomeNegozioLabel->text().endsWith("/shop/mio negozio"));
}

TEST(FormOpzioniTest, TextHelpers) {
  using namespace opzioni;
  struct Case {
    std::string in, out;
  };
  // A run of blanks of any length becomes a single one, and a text without runs comes back
  // unchanged.
  for (const Case& c : std::vector<Case>{{"Fiat  Punto", "Fiat Punto"},
                                         {"Fiat     Punto", "Fiat Punto"},
                                         {"a   b    c", "a b c"},
                                         {"senza", "senza"}})
    EXPECT_EQ(CollapseBlanks(c.in), c.out) << c.in;
  // Unlike blanks, backslashes are halved pair by pair: in the real characters, two become one and
  // four become two.
  EXPECT_EQ(CollapseBackslashes("a\\\\b\\\\\\\\c"), "a\\b\\\\c");
  EXPECT_EQ(FacebookPageId("La mia pagina - 12345"), "12345");
  // The hyphen inside the page name must not be taken for the separator before the number.
  EXPECT_EQ(FacebookPageId("Auto-Moto - 987"), "987");
  // The plus of the address has to be sent as %2B, because a bare plus in a query stands for a
  // blank, as it does here in the phone number.
  EXPECT_EQ(GetMessageQuery("3", "a+b@x.it", "333 1"), "id=3&email=a%2Bb%40x.it&telefono=333+1");
  // Without a phone number the e-mail is left out too: only the message number is sent.
  EXPECT_EQ(GetMessageQuery("3", "a@x.it", ""), "id=3");
}

// Gives each test its own folder, databases and scripted replies. The members are built in the
// order written and the databases take the folder, so the folder must stay first.
class FormOpzioniDbTest : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases dbs{folder};
  ScriptedDialogs dialogs;
};

TEST_F(FormOpzioniDbTest, TitleCleanUpCollapsesBlanksAndBackslashesInOneTransaction) {
  // Each pair is the title as stored and as expected afterwards. The quotes in the fourth must
  // survive while the double blank between them goes.
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"Fiat  Punto", "Fiat Punto"},
      {"Golf     GTI", "Golf GTI"},
      {"C:\\\\cartella", "C:\\cartella"},
      {"Titolo \"testo\"  a\"b", "Titolo \"testo\" a\"b"},
      {"Normale", "Normale"}};
  // Titles are bound as parameters, so their quotes and backslashes need no SQL escaping.
  for (const auto& t : titles) Database->Execute("INSERT INTO table_annunci (titolo) VALUES (?)", {t.first});
  TForm_Opzioni d;
  dialogs.PushAnswer(platform::Answer::Yes);
  d.BtEliminaDoppioSpazio->click();
  // Ordered by id, which is the order of insertion, so row i can be compared with pair i.
  ResultTable rows = Database->Query("SELECT titolo FROM table_annunci ORDER BY id");
  // Must hold before the loop, which uses the row number as an index into titles.
  ASSERT_EQ(rows.RowCount(), static_cast<int>(titles.size()));
  for (int i = 0; i < rows.RowCount(); ++i) EXPECT_EQ(rows.Field(i, 0), titles[i].second);
  EXPECT_TRUE(dialogs.WasAsked("Eliminare gli spazi doppi da tutti gli annunci?"));
  EXPECT_TRUE(dialogs.WasAsked("Operazione completata con successo!"));
  EXPECT_EQ(d.BtEliminaDoppioSpazio->text(), "Elimina il doppio spazio da tutti i titoli");
  EXPECT_TRUE(d.BtEliminaDoppioSpazio->isEnabled());
}

TEST_F(FormOpzioniDbTest, QueryCleanUpSaysWhenTheDeleteFails) {
  Database->Execute("INSERT INTO table_query (iduser) VALUES ('90000001'), ('12')");
  TForm_Opzioni d;
  // The trigger makes SQLite abort every delete on this table with an error. Being temporary, it
  // exists only on this connection, which is also the one the dialog's command uses.
  Database->Execute("CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON table_query BEGIN SELECT RAISE(ABORT, 'bloccato'); END");
  d.BtPulisciQuery->click();
  EXPECT_EQ(dialogs.Texts().back(), "Operazione non riuscita: nessuna ricerca è stata eliminata.");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_query").Scalar(), "2");
  Database->Execute("DROP TRIGGER refuse_delete");
  // Once the trigger is gone the same button works: the request of user 90000001 is deleted and
  // that of user 12 stays.
  d.BtPulisciQuery->click();
  EXPECT_EQ(dialogs.Texts().back(), "Operazione completata!");
  EXPECT_EQ(Database->Query("SELECT iduser FROM table_query").Scalar(), "12");
}

TEST_F(FormOpzioniDbTest, TitleCleanUpRunsNoOtherCommandInsideItsTransaction) {
  // With 300 titles to rewrite, a clean-up that handled events between its updates would give the
  // waiting timer many chances to run.
  for (int i = 0; i < 300; ++i)
    Database->Execute("INSERT INTO table_annunci (titolo, datavendita) VALUES (?, '')", {"Doppio  spazio"});
  TForm_Opzioni d;
  // inside starts as true, so the check below passes only if the callback really ran and found no
  // transaction open.
  bool ran = false, inside = true;
  // A command waiting in the event queue (a click already made) runs only after the clean-up.
  QTimer::singleShot(0, [&] {
    ran = true;
    inside = Database->InTransaction();
  });
  dialogs.PushAnswer(platform::Answer::Yes);
  d.BtEliminaDoppioSpazio->click();
  // Still false after the click has returned: neither the question nor the updates turned the
  // event loop.
  EXPECT_FALSE(ran);
  // Now the waiting callback gets its turn, after the transaction has ended.
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(inside);
  EXPECT_EQ(Database->Query("SELECT count(*) FROM table_annunci WHERE titolo = 'Doppio spazio'").Scalar(), "300");
}

TEST_F(FormOpzioniDbTest, TheSubitoPageListsTheRegionsPlacesAtLoadAndTheOpenListFindsTownsByName) {
  ConverterDatabase->Execute(
      "CREATE TABLE IF NOT EXISTS table_region (id INTEGER PRIMARY KEY, regionecode, regione, provinciacode, "
      "provincia, cittacode, citta)");
  // Region 4 has two provinces, 015 and 016, and province 015 has two towns; the counts of 2 below
  // come from these. The Veneto row must stay out of both lists.
  for (const SqlParams& row : std::vector<SqlParams>{{"4", "Lombardia", "015", "Milano", "015146", "Milano"},
                                                     {"4", "Lombardia", "015", "Milano", "015002", "Abbiategrasso"},
                                                     {"4", "Lombardia", "016", "Bergamo", "016024", "Bergamo"},
                                                     {"5", "Veneto", "027", "Venezia", "027042", "Venezia"}})
    ConverterDatabase->Execute(
        "INSERT INTO table_region (regionecode, regione, provinciacode, provincia, cittacode, citta) VALUES "
        "(?,?,?,?,?,?)",
        row);
  const std::string ini = folder.file("Brivolampex.INI");
  {
    IniFile file(ini);
    file.WriteString("Subito", "regione", "4 - Lombardia");
    // Mind the names: the key citta and the list Subito_Citta hold the province, while provincia
    // and Subito_Provincia hold the town.
    file.WriteString("Subito", "citta", "015 - Milano");
    file.WriteString("Subito", "provincia", "015002 - Abbiategrasso");
    // The load below reads the file, so the values must be on disk first.
    ASSERT_TRUE(file.Save());
  }
  TForm_Opzioni d;
  // Each list depends on the one before: the region decides the provinces and the province the
  // towns, and the saved entry is then selected in each.
  ASSERT_TRUE(Caricamento(d, ini));
  EXPECT_EQ(d.Subito_Regione->currentText(), "4 - Lombardia");
  ASSERT_EQ(d.Subito_Citta->count(), 2);  // the region's provinces, not only the saved one
  EXPECT_EQ(d.Subito_Citta->currentText(), "015 - Milano");
  EXPECT_TRUE(d.Subito_Citta->isEnabled());
  ASSERT_EQ(d.Subito_Provincia->count(), 2);
  EXPECT_EQ(d.Subito_Provincia->currentText(), "015002 - Abbiategrasso");
  EXPECT_TRUE(d.Subito_Provincia->isEnabled());

  // With the town list open, typing a name picks that town.
  d.show();
  // The popup's view can only be visible once the dialog is shown, hence the show() before it.
  d.Subito_Provincia->showPopup();
  QAbstractItemView* open = d.Subito_Provincia->view();
  ASSERT_TRUE(open->isVisible());
  // The entries start with a code, as in "015146 - Milano", so a search by the first characters
  // would not find the name. The keys go to the open view, not to the closed box.
  QTest::keyClicks(open, "Milano");
  QTest::keyClick(open, Qt::Key_Return);
  EXPECT_EQ(d.Subito_Provincia->currentText(), "015146 - Milano");
  // Closed, the province list finds its entry by name too, and fills the towns as a click does.
  d.Subito_Citta->setFocus();
  QTest::keyClicks(d.Subito_Citta, "Berg");
  EXPECT_EQ(d.Subito_Citta->currentText(), "016 - Bergamo");
  // Province 016 has a single town in the table, so the count drops from two to one: the towns of
  // the previous province are gone.
  ASSERT_EQ(d.Subito_Provincia->count(), 1);
  EXPECT_EQ(d.Subito_Provincia->itemText(0), "016024 - Bergamo");
}

TEST_F(FormOpzioniDbTest, TitleCleanUpAnsweredNoChangesNothing) {
  Database->Execute("INSERT INTO table_annunci (titolo) VALUES (?)", {"Fiat  Punto"});
  TForm_Opzioni d;
  // The refusal comes before any write, so the double blank must still be there.
  dialogs.PushAnswer(platform::Answer::No);
  d.BtEliminaDoppioSpazio->click();
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci").Scalar(), "Fiat  Punto");
}

TEST_F(FormOpzioniDbTest, MarketplaceCityListHoldsTheTownsAndTheSearchNeedsThreeCharacters) {
  ConverterDatabase->Execute("CREATE TABLE IF NOT EXISTS table_city (subitocode TEXT, subitonome TEXT, "
                             "marketplacecode TEXT)");
  // A town with a Marketplace name is listed by it, the others by their own name; each once.
  for (const auto& [code, name, marketplace] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"058091", "Roma", "123 Roma"}, {"058092", "Roma", "123 Roma"},
           {"016190", "Romano di Lombardia", ""}, {"015146", "Milano", ""}, {"001001", "Agliè", ""}})
    ConverterDatabase->Execute("INSERT INTO table_city (subitocode, subitonome, marketplacecode) VALUES (?, ?, ?)",
                               {code, name, marketplace});
  TForm_Opzioni d;
  // Five rows give four entries, because the two Roma rows share one Marketplace name. The list is
  // in text order, with "123 Roma" ahead of the names that start with a letter.
  ASSERT_EQ(d.Marketplace_citta->count(), 4);
  EXPECT_EQ(d.Marketplace_citta->itemText(0), "123 Roma");
  EXPECT_EQ(d.Marketplace_citta->itemText(1), "Agliè");
  EXPECT_EQ(d.Marketplace_citta->itemText(3), "Romano di Lombardia");
  QLineEdit* edit = d.Marketplace_citta->lineEdit();
  ASSERT_NE(edit, nullptr);
  edit->setText("ro");
  // The same event object serves both searches; sendEvent delivers it at once and does not take
  // ownership.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  // Two characters are too few, so Return leaves the full list in place.
  EXPECT_EQ(d.Marketplace_citta->count(), 4);
  edit->setText("roma");
  QApplication::sendEvent(edit, &enter);
  // The search ignores case and looks inside the text: "roma" is found in "123 Roma" and at the
  // start of "Romano di Lombardia".
  ASSERT_EQ(d.Marketplace_citta->count(), 2);
  EXPECT_EQ(d.Marketplace_citta->itemText(0), "123 Roma");
  EXPECT_EQ(d.Marketplace_citta->itemText(1), "Romano di Lombardia");
  // Refilling the list must not replace what the user typed with the first match.
  EXPECT_EQ(d.Marketplace_citta->currentText(), "roma");
}

TEST_F(FormOpzioniDbTest, SaveKeepsAMarketplaceCityTypedByHand) {
  TForm_Opzioni d;
  const std::string ini = folder.file("Brivolampex.INI");
  d.Marketplace_email->setText("io@example.com");
  // No towns were put in the table here, so this text comes from no list entry; saving must take
  // it from the edit field and raise no question.
  d.Marketplace_citta->setEditText("Roma");
  EXPECT_TRUE(d.BtSalvaClick());
  EXPECT_TRUE(dialogs.Asked().empty());
  EXPECT_NE(TempDataFolder::Read(ini).find("citta=Roma"), std::string::npos);
}

TEST_F(FormOpzioniDbTest, SaveStoresTheSignaturesIntact) {
  TForm_Opzioni d;
  // Quotes and a line break are the characters a careless write would damage. The signatures are
  // kept as rows of table_opzioni, one per option name.
  d.Firma->setPlainText("Grazie \"a tutti\"\nRiga due");
  d.Tessivarno_DescrizionePersonalizzataText->setPlainText("Testo tessivarno");
  ASSERT_TRUE(d.BtSalvaClick());
  EXPECT_EQ(Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ?", {"firma"}).Scalar(),
            "Grazie \"a tutti\"\nRiga due");
  EXPECT_EQ(Database->Query("SELECT valore FROM table_opzioni WHERE opzione = ?", {"firmatessivarno"}).Scalar(),
            "Testo tessivarno");
}

// Serves the message page from a local server and keeps the parameters of the last request, so a
// test can check both what was sent and what is shown.
class MessagePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server().Get("/portali/getmessage.php", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on a thread of the server, so the values shared with the test are
        // written under the lock.
        std::lock_guard<std::mutex> lock(mutex);
        id = req.get_param_value("id");
        email = req.get_param_value("email");
        phone = req.get_param_value("telefono");
      }
      // Message 9 plays the failing request: status 500 with a body that must not end up in the
      // memo.
      if (id == "9") {
        res.status = 500;
        res.set_content("errore interno", "text/plain");
        return;
      }
      res.set_content("Prima riga\nSeconda riga è", "text/html; charset=utf-8");
    });
    server.Start();
    // The route is registered before the server starts, and its address is published before a test
    // builds the dialog. The variable applies to the whole process, so TearDown removes it again.
    setenv("BRIVOLAMPEX_VENDOR_URL", server.base_url().c_str(), 1);
  }
  void TearDown() override { unsetenv("BRIVOLAMPEX_VENDOR_URL"); }

  FakeHttpServer server;
  std::mutex mutex;
  std::string id, email, phone;
};

TEST_F(MessagePanelTest, ShowsTheServerTextForTheMessageNumber) {
  TForm_Opzioni d;
  d.show();
  // Both fields are filled because the request carries them only together; the plus in the address
  // also shows that it survives encoding and decoding.
  d.Subito_Email->setText("a+b@x.it");
  d.Subito_Cellulare->setText("3331234567");
  emit d.Info_Bakeca->clicked();
  EXPECT_TRUE(d.Panel_Messaggi->isVisible());
  EXPECT_EQ(d.Panel_Messaggi->pos(), QPoint(118, 126));
  // The memo holds this waiting text until the reply arrives, so any other content means the
  // request has ended. On a timeout the assertion stops the test.
  ASSERT_TRUE(PumpUntil([&] { return d.Memo_Message->toPlainText() != "Caricamento in corso....Attendere..."; }));
  EXPECT_EQ(d.Memo_Message->toPlainText(), QString::fromUtf8("Prima riga\nSeconda riga è"));
  // Taken because these strings were written on the server's thread.
  std::lock_guard<std::mutex> lock(mutex);
  // The Bakeca information label asks for message number 2.
  EXPECT_EQ(id, "2");
  EXPECT_EQ(email, "a+b@x.it");
  EXPECT_EQ(phone, "3331234567");
}

TEST_F(MessagePanelTest, AFailedRequestEmptiesTheMemoAndCloseHidesThePanel) {
  TForm_Opzioni d;
  d.show();
  d.MostraMessaggio("9");
  // An empty memo means that both the waiting text and the server's error body are gone.
  ASSERT_TRUE(PumpUntil([&] { return d.Memo_Message->toPlainText().isEmpty(); }));
  d.BtCloseMessage->click();
  EXPECT_FALSE(d.Panel_Messaggi->isVisible());
}

}  // namespace

namespace {

TEST(FormOpzioniTest, MultipubblicatoreSettingOpensTheExtraTextWindowOfThePortal) {
  TempDataFolder folder;
  TestDatabases databases(folder);
  // Both rows must be there before the click, as the window shows them when it opens; the stored
  // "-1" comes out as a ticked UsaTesto.
  Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES ('testo_multipubblicatore', 'Ritiro in sede')");
  Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES ('select_multipubblicatore', '-1')");
  ScriptedDialogs dialogs;
  TForm_Opzioni d;
  emit d.Multipubblicatore_Setting->clicked();
  // The window is a child of the dialog, so its type alone is enough to find it.
  auto* window = d.findChild<TForm_TestoAddizionale*>();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->PortalTag, "multipubblicatore");
  EXPECT_TRUE(window->UsaTesto->isChecked());
  EXPECT_EQ(window->Testo->toPlainText().toStdString(), "Ritiro in sede");
  EXPECT_EQ(dialogs.Count(), 0u);
  window->close();
}

TEST_F(FormOpzioniDbTest, CookieButtonsWithoutTheMainWindowSayTheyAreNotAvailable) {
  // Stores a cookie first, so the last check can tell an untouched table from one the buttons
  // emptied.
  SalvaCookie(*Database, "a=1; path=/; domain=.aaannunci.it\r\n", "aaannunci");
  TForm_Opzioni d;
  const struct {
    QPushButton* button;
  } cases[] = {{d.BtClearCookie_AAAnnunci}, {d.BtClearAllCookies}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button->objectName().toStdString());
    // The replies pile up over both cases, so only the texts added after this point belong to the
    // current click, and there must be exactly one.
    const size_t before = dialogs.Count();
    QTest::mouseClick(c.button, Qt::LeftButton);
    const std::vector<std::string> texts = dialogs.Texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()),
              std::vector<std::string>{platform::kNotAvailableText});
  }
  // Neither button may delete anything when it reports that it is not available.
  EXPECT_NE(Database->Query("SELECT valuelist FROM table_cookie WHERE portale = 'aaannunci'").Scalar(), "");
}

// The own web site's address: the page says at once that a plain http address is refused.
TEST(FormOpzioniTest, ThePlainHttpSiteAddressIsRefusedOnItsPage) {
  TForm_Opzioni d;
  QLabel* notice = Find<QLabel>(d, "Sitoweb_urlAvviso");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text().toStdString(), "L'indirizzo del sito deve iniziare con https://");
  // A plain http address is refused, and so is one without a scheme. Plain http to the local
  // machine is accepted, and an empty field gives no notice because there is nothing to refuse
  // yet.
  struct Case {
    const char* typed;
    bool refused;
  } cases[] = {
      {"http://www.miosito.it/api.php", true},  {"www.miosito.it/api.php", true},
      {"https://www.miosito.it/api.php", false}, {"http://127.0.0.1:8080/api.php", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    d.Sitoweb_url->clear();
    // Typed key by key, so the notice may come and go on the way: "h" alone does not yet start
    // with https. Only the state after the last key is compared.
    QTest::keyClicks(d.Sitoweb_url, c.typed);
    EXPECT_EQ(notice->isHidden(), !c.refused);
  }
}

}  // namespace
