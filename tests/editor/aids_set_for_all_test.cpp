// Set-for-all commands, look-ups, optionals and the portal commands of the editor.
#include <QAbstractItemView>
#include <QTest>

#include "editor/editor_set_for_all.h"
#include "editor_test_support.h"
#include "publishing/publish_queue.h"
#include "support/local_faults.h"

namespace {

// Runs the editor commands that write one value into many ads, then the spare part look-up, the
// optionals paste and the portal buttons, and checks the rows and dialog texts they leave. SetUp
// stores three ads and opens a new ad in e, whose fields supply the values to spread. Commands run
// synchronously from a click or an emitted signal, so the answers to their questions must be
// queued beforehand with Yes() or PushAnswer. Dialog texts pile up during a test, which is why
// some checks count from a size noted earlier.
class AidsSetForAllTest : public EditorTest {
 protected:
  TForm_NuovoArticolo* e = nullptr;
  void SetUp() override {
    // The queue is global and a job left in it makes the guarded commands refuse, so each test
    // must start with it empty.
    PublishQueue.clear();
    // Three ads: two car parts (by entry and by bare code), one sold motorbike part in a group.
    AddAd("1", "5 - Accessori Auto", "", "Uno");
    AddAd("2", "5", "Officina", "Due");
    AddAd("3", "36 - Accessori Moto", "Officina", "Tre", "2024-01-01");
    e = OpenNewAdEditor();
  }
  void TearDown() override { PublishQueue.clear(); }

  // Each ad also gets one tag row and one shipping row with known old values, so a test can tell a
  // row that was rewritten from one left alone. An empty sold date stands for an unsold ad.
  static void AddAd(const std::string& id, const std::string& type, const std::string& group, const std::string& text,
                    const std::string& sold = "") {
    Database->Execute("INSERT INTO table_annunci (id, titolo, testo, type, gruppo, datavendita, map) VALUES (?,?,?,?,?,?,?)",
                      {id, "Titolo " + id, text, type, group, sold, "1.5,2.5"});
    Database->Execute("INSERT INTO table_instagram_annunci (idannuncio, tag) VALUES (?, '#vecchio')", {id});
    Database->Execute(
        "INSERT INTO table_spedizione (idannuncio, tuttosubito, dimensione, prezzo, corriere) VALUES (?, '-1', '10', "
        "'5', 'poste_italiane')",
        {id});
  }
  // Table and column names are joined into the text because SQL parameters can bind values only;
  // the id is bound. It filters on idannuncio, so it serves the side tables and not table_annunci.
  static std::string Column(const std::string& table, const std::string& column, const std::string& id) {
    return Database->Query("SELECT " + column + " FROM " + table + " WHERE idannuncio = ?", {id}).Scalar();
  }
  // Sorted by id, so index 0 is ad 1 and index 2 is ad 3 in the comparisons below.
  static std::vector<std::string> AllOf(const std::string& column) {
    ResultTable t = Database->Query("SELECT " + column + " FROM table_annunci ORDER BY id");
    std::vector<std::string> out;
    for (int r = 0; r < t.RowCount(); ++r) out.push_back(t.Field(r, 0));
    return out;
  }
  void Yes() { dialogs.PushAnswer(platform::Answer::Yes); }
  // The job is left as constructed: for the guard it only matters that the queue is not empty.
  static void QueueOneJob() { PublishQueue.push_back(std::make_shared<TPubblicaAnnuncioPortale>()); }
};

}  // namespace

// With a group chosen only its members change: ads 2 and 3 take the new text, the sold one
// included, while ad 1 keeps "Uno". Index 0 of the group box stands for no group, and then all
// three ads are written. The quotes and apostrophes must reach the database unchanged, and no
// question is asked in either case.
TEST_F(AidsSetForAllTest, SetAllWritesTheTextIntoTheGroupOrIntoEveryAd) {
  e->GruppoBox->addItem("Officina");
  e->GruppoBox->setCurrentText("Officina");
  e->Descrizione->setPlainText("Testo \"nuovo\" con 'apici'");
  e->BtSetAllClick();
  EXPECT_EQ(AllOf("testo"), (std::vector<std::string>{"Uno", "Testo \"nuovo\" con 'apici'", "Testo \"nuovo\" con 'apici'"}));
  e->GruppoBox->setCurrentIndex(0);
  e->Descrizione->setPlainText("Per tutti");
  e->BtSetAllClick();
  EXPECT_EQ(AllOf("testo"), (std::vector<std::string>{"Per tutti", "Per tutti", "Per tutti"}));
  EXPECT_EQ(dialogs.Count(), 0u);
}

// "Set ALL" answers only when its write fails: then no ad is changed and it says so.
TEST_F(AidsSetForAllTest, SetAllThatCannotWriteSaysSoAndChangesNoText) {
  // The double click on this label is what brings the button into view; it has to come before the
  // button can be clicked.
  QTest::mouseDClick(e->Label51, Qt::LeftButton);
  ASSERT_FALSE(e->BtSetAll->isHidden());
  e->Descrizione->setPlainText("Per tutti");
  for (const LocalFaultCase& fault : LocalFaults({LocalFault::WriteRefused, LocalFault::DiskFull})) {
    SCOPED_TRACE(fault.Name);
    {
      // The fault lasts only for this inner block, so the texts below are read with the database
      // working again.
      LocalFaultGuard guard(fault.Fault, {.db = Database.get(), .table = "table_annunci"});
      QTest::mouseClick(e->BtSetAll, Qt::LeftButton);
    }
    EXPECT_EQ(AllOf("testo"), (std::vector<std::string>{"Uno", "Due", "Tre"}));
    ASSERT_FALSE(dialogs.Texts().empty());
    EXPECT_EQ(dialogs.Texts().back(),
              "Impossibile salvare il testo negli annunci: nessun annuncio è stato modificato.");
  }
}

// A location without its province or town would empty every ad's: it is refused before the question.
TEST_F(AidsSetForAllTest, AnIncompleteLocationIsNotSetForAll) {
  // Real values are stored first, so that a command which wrongly wrote the empty province or town
  // would show up as blanks.
  Database->Execute("UPDATE table_annunci SET regione = '4 - Lombardia', citta = '015 - Milano', provincia = 'x'");
  e->Subito_Regione->setCurrentIndex(3);
  e->Subito_Citta->clear();
  e->Subito_Provincia->clear();
  QTest::mouseClick(e->Label_ImpostaLocalita, Qt::LeftButton);
  // Comparing the whole list shows that the refusal is the only dialog: the "for all ads" question
  // never came up.
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Devi scegliere regione, città e provincia per questo annuncio!"});
  EXPECT_EQ(AllOf("citta"), (std::vector<std::string>{"015 - Milano", "015 - Milano", "015 - Milano"}));
}

TEST_F(AidsSetForAllTest, LocationAndMapAskThenWriteEveryAd) {
  e->Subito_Regione->setCurrentIndex(3);
  e->Subito_Citta->addItem("015 - Milano");
  e->Subito_Provincia->addItem("015146 - Milano");
  // AddAd stores no location, so after a No the columns must still be empty.
  dialogs.PushAnswer(platform::Answer::No);
  emit e->Label_ImpostaLocalita->clicked();
  EXPECT_EQ(AllOf("citta"), (std::vector<std::string>{"", "", ""}));
  Yes();
  emit e->Label_ImpostaLocalita->clicked();
  EXPECT_EQ(AllOf("citta"), (std::vector<std::string>{"015 - Milano", "015 - Milano", "015 - Milano"}));
  EXPECT_EQ(AllOf("provincia")[2], "015146 - Milano");
  // Compared with the box's own text, so the check does not depend on how the region list is
  // worded.
  EXPECT_EQ(AllOf("regione")[0], e->Subito_Regione->currentText().toStdString());
  // The first text is the question answered No, the last one the completion message after the Yes.
  const auto texts = dialogs.Texts();
  EXPECT_EQ(texts.front(), "Impostare per tutti gli annunci questa località?");
  EXPECT_EQ(texts.back(), "Operazione completata!");

  e->MapPosition = "45.4642,9.19";
  Yes();
  emit e->LabelAllMaps->clicked();
  EXPECT_EQ(AllOf("map"), (std::vector<std::string>{"45.4642,9.19", "45.4642,9.19", "45.4642,9.19"}));
  // The map command leaves two dialogs, the question and the completion message, so the question
  // is the last but one.
  EXPECT_EQ(dialogs.Texts()[dialogs.Count() - 2], "Impostare per tutti gli annunci questa posizione della mappa?");
}

TEST_F(AidsSetForAllTest, MapWithoutPositionAsksOnlyTheClearingQuestion) {
  e->MapPosition.clear();
  const size_t before = dialogs.Count();
  Yes();
  emit e->LabelAllMaps->clicked();
  const auto texts = dialogs.Texts();
  // Exactly two dialogs are added, the clearing question and the one that follows it. The usual
  // question about setting a position is therefore skipped when there is none.
  ASSERT_EQ(texts.size(), before + 2);
  EXPECT_EQ(texts[before],
            "Le coordinate non danno alcuna posizione sulla mappa, desidere cancellare la posizione in mappa di tutti "
            "gli annunci?");
  // AddAd gave every ad "1.5,2.5", so blanks here prove that the position was really cleared.
  EXPECT_EQ(AllOf("map"), (std::vector<std::string>{"", "", ""}));
}

TEST_F(AidsSetForAllTest, ShippingReplacesEveryAdsRowsOrRemovesThemAll) {
  e->Spedizione_Disponibile->setChecked(true);
  e->Spedizione_Personale->setChecked(true);
  e->Spedizione_TuttoSubitoGrande->setChecked(true);
  e->CheckShipping();
  e->Shipping_UPS->setChecked(true);
  e->Spedizione_PersonaleCosto->setText("12");
  Yes();
  emit e->LabelSpedizione->clicked();
  ResultTable rows =
      Database->Query("SELECT idannuncio, tuttosubito, dimensione, prezzo, corriere FROM table_spedizione ORDER BY id");
  // Two carriers for each of three ads make six rows, and the three rows from AddAd are gone. In
  // id order, rows 0 and 1 belong to ad 1 and row 5 to ad 3.
  ASSERT_EQ(rows.RowCount(), 6);  // three ads x (poste_italiane, ups)
  EXPECT_EQ(rows.Field(0, "idannuncio"), "1");
  EXPECT_EQ(rows.Field(0, "corriere"), "poste_italiane");
  EXPECT_EQ(rows.Field(1, "corriere"), "ups");
  // The old rows held '-1', '10' and '5', so '0', '30' and '12' can only come from this command.
  EXPECT_EQ(rows.Field(1, "tuttosubito"), "0");
  EXPECT_EQ(rows.Field(1, "dimensione"), "30");
  EXPECT_EQ(rows.Field(1, "prezzo"), "12");
  EXPECT_EQ(rows.Field(5, "idannuncio"), "3");

  // With shipping no longer available, the same command deletes the rows and writes none in their
  // place.
  e->Spedizione_Disponibile->setChecked(false);
  Yes();
  emit e->LabelSpedizione->clicked();
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_spedizione").Scalar(), "0");
}

TEST_F(AidsSetForAllTest, FailureHalfWayKeepsEveryAdAsItWasAndSaysSo) {
  // The trigger refuses ad 3 alone. In SQLite, RAISE(ABORT) undoes just the failing statement, so
  // anything already done for ads 1 and 2 comes back only if the whole command is rolled back.
  Database->Execute(
      "CREATE TRIGGER refuse_third BEFORE INSERT ON table_spedizione WHEN NEW.idannuncio = '3' "
      "BEGIN SELECT RAISE(ABORT, 'rifiutato'); END");
  e->Spedizione_Disponibile->setChecked(true);
  Yes();
  emit e->LabelSpedizione->clicked();
  ResultTable rows = Database->Query("SELECT idannuncio, corriere FROM table_spedizione ORDER BY id");
  // Three rows are the ones from AddAd; a command stopped without a rollback would leave another
  // set.
  ASSERT_EQ(rows.RowCount(), 3);
  EXPECT_EQ(rows.Field(2, "idannuncio"), "3");
  EXPECT_FALSE(dialogs.WasAsked("Operazione completata!"));
  EXPECT_TRUE(dialogs.WasAsked("Operazione non riuscita: nessun annuncio è stato modificato."));
}

TEST_F(AidsSetForAllTest, BusyDatabaseWritesNothing) {
  // The lock is held by another thread, so the command, which runs on the test's thread, finds it
  // taken. The wait on held makes sure of that before the signal is emitted.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    DatabaseLock.Enter();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    DatabaseLock.Leave();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  e->Tag->setText("#nuovo");
  Yes();
  emit e->LabelTAGAll->clicked();
  // Set only after emit has returned, so the command must give up by itself while the lock is
  // still held; if it waited without limit, the test would hang here.
  release = true;
  holder.join();
  EXPECT_EQ(Column("table_instagram_annunci", "tag", "1"), "#vecchio");
  EXPECT_TRUE(dialogs.WasAsked("Database occupato, riprova tra qualche secondo."));
  EXPECT_FALSE(dialogs.WasAsked("Operazione completata!"));
}

TEST_F(AidsSetForAllTest, GuardedCommandsRefuseWhilePublicationsWait) {
  QueueOneJob();
  const std::vector<LinkLabel*> guarded = {e->LabelTAGAll, e->LabelImpostaRicambi, e->ImpostaPerTuttiRicambiMoto,
                                           e->ImpostaCategoriaGenerico};
  for (LinkLabel* link : guarded) {
    SCOPED_TRACE(link->objectName().toStdString());
    const size_t before = dialogs.Count();
    Yes();
    emit link->clicked();
    // One new dialog, the refusal: although a Yes was queued, the command's own question is not
    // reached.
    ASSERT_EQ(dialogs.Count(), before + 1);
    EXPECT_EQ(dialogs.Texts().back(), "Non puoi usare questa funzione mentre stai pubblicando degli annunci!");
    dialogs.Asked();
  }
  EXPECT_EQ(Column("table_instagram_annunci", "tag", "2"), "#vecchio");
  // AddAd creates no car part rows, so a count of zero shows that the refused command inserted
  // none.
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_ricambiauto").Scalar(), "0");
  // The location command is not guarded.
  e->Subito_Regione->setCurrentIndex(3);
  e->Subito_Citta->addItem("015 - Milano");
  e->Subito_Provincia->addItem("015146 - Milano");
  Yes();
  Yes();
  emit e->Label_ImpostaLocalita->clicked();
  // Reaching the question is enough to show that the waiting job did not stop this command.
  EXPECT_TRUE(dialogs.WasAsked("Impostare per tutti gli annunci questa località?"));
}

TEST_F(AidsSetForAllTest, CarPartsUpdateOrInsertAllTwelveFields) {
  // Ad 1 already has a row and ad 2 has none, so one command has to update the first and insert
  // the second. Ad 2 carries the bare code "5" instead of the full entry and must be matched as
  // well.
  Database->Execute("INSERT INTO table_ricambiauto (idannuncio, condizioni, ricambio) VALUES ('1', 'vecchia', 'x')");
  SetCategory(e, "5 - Accessori Auto");
  e->RicambiAuto_Condizioni->setCurrentIndex(2);
  e->RicambiAuto_Quantita->setValue(4);
  e->RicambiAuto_Ricambio->setEditText("12 - Faro");
  e->RicambiAuto_ModelloAuto->setEditText("3 - Panda");
  e->RicambiAuto_Anno->setEditText("2015");
  e->RicambiAuto_Cilindrata->setEditText("1200");
  e->RicambiAuto_Km->setEditText("90000");
  e->RicambiAuto_KW->setEditText("51");
  e->RicambiAuto_CodiceMotore->setText("169A4");
  e->RicambiAuto_CodiceProduttore->setText("P-1");
  Yes();
  emit e->LabelImpostaRicambi->clicked();
  EXPECT_TRUE(dialogs.WasAsked("Impostare in tutti gli accessori auto la condizione scelta?"));
  const std::vector<std::string> columns = {"condizioni", "tipologia", "quantita", "ricambio", "modelloauto", "anno",
                                            "cc", "alimentazione", "km", "codicemotore", "kw", "codiceproduttore"};
  for (const std::string id : {"1", "2"}) {
    SCOPED_TRACE(id);
    auto rows = Rows("table_ricambiauto", "idannuncio", id);
    // Exactly one row per ad: the row ad 1 already had is updated, not joined by a second.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["condizioni"], e->RicambiAuto_Condizioni->currentText().toStdString());
    EXPECT_EQ(rows[0]["tipologia"], e->RicambiAuto_Tipologia->currentText().toStdString());
    EXPECT_EQ(rows[0]["quantita"], "4");
    EXPECT_EQ(rows[0]["ricambio"], "12 - Faro");
    EXPECT_EQ(rows[0]["modelloauto"], "3 - Panda");
    EXPECT_EQ(rows[0]["anno"], "2015");
    EXPECT_EQ(rows[0]["cc"], "1200");
    EXPECT_EQ(rows[0]["km"], "90000");
    EXPECT_EQ(rows[0]["kw"], "51");
    EXPECT_EQ(rows[0]["codicemotore"], "169A4");
    EXPECT_EQ(rows[0]["codiceproduttore"], "P-1");
  }
  // Ad 3 is of type 36, a motorbike part, so the car part command must pass it by.
  EXPECT_TRUE(Rows("table_ricambiauto", "idannuncio", "3").empty());
}

TEST_F(AidsSetForAllTest, MotorbikeAndGeneralConditionsWriteTheGeneralRow) {
  // Only ad 1 starts with a general row, and its category "ALTRO" differs from the ones the
  // commands insert. That makes an updated row distinguishable from a new one.
  Database->Execute(
      "INSERT INTO table_generico (idannuncio, tipologia, status, categoria, additional, additional2, additional3, "
      "additional4) VALUES ('1', 't', 's', 'ALTRO', 'a', '', '', 'vecchia')");
  Choose(e->RicambiMoto_Condizioni, "20 - Come nuovo - perfetto o ricondizionato");
  Yes();
  emit e->ImpostaPerTuttiRicambiMoto->clicked();
  // Ad 3 is the motorbike ad and had no row, so one is inserted with its own category and an empty
  // tipologia.
  auto moto = Rows("table_generico", "idannuncio", "3");
  ASSERT_EQ(moto.size(), 1u);
  EXPECT_EQ(moto[0]["categoria"], "RICAMBIMOTO");
  EXPECT_EQ(moto[0]["additional4"], "20 - Come nuovo - perfetto o ricondizionato");
  EXPECT_EQ(moto[0]["tipologia"], "");

  // The chosen category decides which ads are written: code 5 covers ads 1 and 2 and leaves the
  // motorbike ad out.
  Choose(e->Categoria, "5 - Accessori Auto");
  Choose(e->Generico_Condizioni, "50 - Danneggiato - usato con parti guaste");
  Yes();
  emit e->ImpostaCategoriaGenerico->clicked();
  auto kept = Rows("table_generico", "idannuncio", "1");
  ASSERT_EQ(kept.size(), 1u);
  // In an existing row the condition is replaced but the category stays; "GENERICO" is given only
  // to a row that has to be inserted, as for ad 2.
  EXPECT_EQ(kept[0]["categoria"], "ALTRO");
  EXPECT_EQ(kept[0]["additional4"], "50 - Danneggiato - usato con parti guaste");
  auto added = Rows("table_generico", "idannuncio", "2");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["categoria"], "GENERICO");
  // The second command chose another category, so the condition set for ad 3 by the first one must
  // survive.
  EXPECT_EQ(Rows("table_generico", "idannuncio", "3")[0]["additional4"], "20 - Come nuovo - perfetto o ricondizionato");
}

TEST_F(AidsSetForAllTest, SparePartSearchFillsTheListFromTheReferenceDatabase) {
  // The look-up reads a separate reference database, so its table has to be created and filled
  // here. The ids run from 1 in insertion order and become the prefix of the list entries.
  ConverterDatabase->Execute("CREATE TABLE ricambio (id INTEGER PRIMARY KEY, nome TEXT)");
  for (int i = 1; i <= 40; ++i)
    ConverterDatabase->Execute("INSERT INTO ricambio (nome) VALUES (?)", {"Faro anteriore " + std::to_string(i)});
  ConverterDatabase->Execute("INSERT INTO ricambio (nome) VALUES ('Paraurti 100%')");
  QComboBox* box = e->RicambiAuto_Ricambio;
  struct Case {
    const char* typed;
    int count;
  };
  // "fa" occurs in "Faro" if letter case is ignored, yet two characters bring nothing, while the
  // three of "aro" find all 40 names from the middle of the word. "00%" finds only "Paraurti
  // 100%".
  for (const Case& c : {Case{"fa", 0}, Case{"12 - Faro", 0}, Case{"aro", 40}, Case{"00%", 1}, Case{"zzz", 0}}) {
    SCOPED_TRACE(c.typed);
    box->clear();
    box->setEditText(c.typed);
    e->RicambiAuto_RicambioChange();
    EXPECT_EQ(box->count(), c.count);
    // What was typed must survive the filling. In Qt the first item added to an empty combo box
    // becomes the current one, which would otherwise replace the text being edited.
    EXPECT_EQ(box->currentText(), c.typed);
    if (c.count == 40) {
      // All 40 matches are in the list, but the popup shows at most 25 at a time and scrolls for
      // the rest.
      EXPECT_EQ(box->maxVisibleItems(), 25);
      EXPECT_TRUE(box->view()->isVisible());
      EXPECT_EQ(box->itemText(0), "1 - Faro anteriore 1");
      // Closed by hand so that the popup does not stay open into the next case.
      box->hidePopup();
    }
  }
}

TEST_F(AidsSetForAllTest, PasteOptionalsAppendsTheKnownNames) {
  ConverterDatabase->Execute("CREATE TABLE table_auto_optional (id INTEGER PRIMARY KEY, codice TEXT, nome TEXT)");
  ConverterDatabase->Execute("INSERT INTO table_auto_optional (codice, nome) VALUES ('A1', 'Clima'), ('B2', 'Cerchi in lega')");
  e->Descrizione->setPlainText("Auto");
  // One code per line. The names come out in the order of these codes, not of the table: B2 puts
  // "Cerchi in lega" before "Clima". The unknown ZZ is skipped without a message.
  e->OptionalCodes = "B2\r\nZZ\r\nA1";
  SetCategory(e, "2 - Auto");
  QTest::mouseClick(e->BtPasteOptionals, Qt::LeftButton);
  EXPECT_EQ(e->Descrizione->toPlainText(), "Auto\n\nACCESSORIATA CON : \nCerchi in lega\nClima\n");
  // No known code: the text stays and the button says why.
  e->OptionalCodes = "ZZ\r\n";
  QTest::mouseClick(e->BtPasteOptionals, Qt::LeftButton);
  EXPECT_EQ(e->Descrizione->toPlainText(), "Auto\n\nACCESSORIATA CON : \nCerchi in lega\nClima\n");
  // The list holds a single text, so the first paste, which skipped ZZ, raised no dialog.
  EXPECT_EQ(dialogs.Texts(),
            std::vector<std::string>{"Nessun optional da incollare: scegli gli optional con \"Mostra optionals\"."});
}

TEST_F(AidsSetForAllTest, VehicleDataNeedsTheSixFields) {
  SetCategory(e, "2 - Auto");
  // Index -1 leaves the fuel box with no choice, so at least one required field is missing. The
  // message names all six fields, not just the missing ones.
  e->Auto_Carburante->setCurrentIndex(-1);
  e->BtRecuperaDatiClick();
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0],
            "Per recuperare i dati sono necessari : \r\nMarca\r\nModello\r\nAllestimento\r\nAnno\r\nMese\r\nCarburante");
  // An early refusal must leave the button usable, or the user could not try again after filling
  // in the fields.
  EXPECT_TRUE(e->BtRecuperaDati->isEnabled());
}

TEST_F(AidsSetForAllTest, AutoScout24UnlinkResetsTheStatusRow) {
  Database->Execute(
      "INSERT INTO table_autoscout24_annunci (idannuncio, status, categoria, adid, datapubblicazione, pagina, visite) "
      "VALUES ('2', 'Attivo', 'auto', 'AS-9', '2024-01-01', '3', '40')");
  // The command works on a stored ad, so it is run from an editor opened on ad 2 and not from the
  // new ad in e.
  TForm_NuovoArticolo* saved = OpenAdEditor("2");
  Yes();
  saved->BtScollegaAutoscout24->click();
  auto rows = Rows("table_autoscout24_annunci", "idannuncio", "2");
  // Unlinking keeps the row and resets it: the status returns to ready for publication and the
  // data of the old listing are blanked.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["status"], "Pronto per la pubblicazione");
  for (const char* column : {"adid", "datapubblicazione", "categoria", "pagina", "visite"}) EXPECT_EQ(rows[0][column], "");
  EXPECT_TRUE(dialogs.WasAsked("Operazione completata!"));
}

TEST_F(AidsSetForAllTest, AutoScout24UnlinkInANewAdSaysItIsNotSavedYet) {
  TForm_NuovoArticolo* fresh = OpenNewAdEditor();
  QTest::mouseClick(fresh->BtScollegaAutoscout24, Qt::LeftButton);
  // No answer was queued, and the single dialog is the refusal: a new ad is turned away before any
  // question.
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0], "Salva prima l'annuncio: un annuncio nuovo non è ancora su Autoscout24.");
}

TEST_F(AidsSetForAllTest, IdealistaReactivationOfALockedAdChangesNothing) {
  // Written before the editor opens the ad, so the lock is in place however the command learns of
  // it.
  Database->Execute("UPDATE table_annunci SET locked = '-1' WHERE id = 2");
  Database->Execute("INSERT INTO table_idealista_annunci (idannuncio, status, adid) VALUES ('2', 'Disattivato', 'I-5')");
  TForm_NuovoArticolo* saved = OpenAdEditor("2");
  Yes();
  saved->BtRiattivaAnnuncioIdealista->click();
  // A Yes was waiting, yet only the refusal appears, so the lock is checked before the question.
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0],
            "L'annuncio risulta bloccato, per poter effettuare l'operazione devi togliere il blocco.");
  EXPECT_EQ(Column("table_idealista_annunci", "status", "2"), "Disattivato");
}

TEST_F(AidsSetForAllTest, IdealistaReactivationThatCannotStartKeepsTheOldStatus) {
  // The ad has its idealista row with an adid, so what stops the command here is the absent
  // connector and not an ad that was never published.
  Database->Execute("INSERT INTO table_idealista_annunci (idannuncio, status, adid) VALUES ('2', 'Disattivato', 'I-5')");
  TForm_NuovoArticolo* saved = OpenAdEditor("2");
  Yes();
  saved->BtRiattivaAnnuncioIdealista->click();
  Flush();
  // Without the Idealista connector nothing is asked: the command says it is not available.
  EXPECT_FALSE(dialogs.WasAsked("Riattivare l'annuncio su idealista?"));
  EXPECT_TRUE(dialogs.WasAsked("Funzione non ancora disponibile in questa versione."));
  EXPECT_EQ(Column("table_idealista_annunci", "status", "2"), "Disattivato");
}

TEST_F(AidsSetForAllTest, IdealistaReactivationThatCannotRunSaysWhy) {
  struct Case {
    const char* name;
    bool on_idealista;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"never published there", false,
       "L'annuncio non è mai stato pubblicato su idealista: non c'è nulla da riattivare."},
      {"no feed key", true,
       "Riattivazione non avviata: inserisci il codice di idealista nelle opzioni (Impostazioni Account, Idealista)."},
  };
  // The connector's routine refuses to start without a feed key, as the real one does.
  PortalConnector entry = EmptyPortalConnector("idealista");
  // Captured by reference in the connector's routine, so it has to live for as long as the
  // connector stays registered.
  int starts = 0;
  entry.Services.StartTAttivaDisattivaAnnunciidealista =
      [&starts](const std::vector<TMyItem>&, int, const std::string&, const std::string&, const std::string&,
                const std::string& key, TForm_Status*, bool) {
        ++starts;
        // False means that nothing was started. No key is set in this test, and the command must
        // turn that result into its message about the missing code.
        return !key.empty();
      };
  ASSERT_TRUE(RegisterPortalConnector(entry));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens its own editor, so the row has to be removed, or put back, before that
    // happens.
    Database->Execute("DELETE FROM table_idealista_annunci");
    if (c.on_idealista)
      Database->Execute("INSERT INTO table_idealista_annunci (idannuncio, status, adid) VALUES ('2', 'Disattivato', 'I-5')");
    TForm_NuovoArticolo* saved = OpenAdEditor("2");
    Yes();
    const size_t asked = dialogs.Count();
    saved->BtRiattivaAnnuncioIdealista->click();
    Flush();
    // Two dialogs per case: one that takes the queued Yes, then the reason checked below. The
    // count is noted anew each time because texts from the case before remain in the list.
    ASSERT_EQ(dialogs.Count(), asked + 2);
    EXPECT_EQ(dialogs.Texts()[asked + 1], c.text);
    if (c.on_idealista) {
      EXPECT_EQ(Column("table_idealista_annunci", "status", "2"), "Disattivato");
    }
  }
  // Of the two cases only the second gets as far as the routine; an ad that was never published
  // stops before it.
  EXPECT_EQ(starts, 1);
  // The registry outlasts this test while the routine refers to a local counter, so the connector
  // must be removed before the function returns.
  UnregisterPortalConnectors();
}
