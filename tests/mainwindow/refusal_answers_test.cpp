// Commands refused for want of a choice or of a usable input say so, reached through their
// menu items, buttons and boxes.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "core/settings_store.h"
#include "main_window_fixture.h"
#include "mainwindow/form_replace_text.h"
#include "mainwindow/form_venduti.h"
#include "portals/facebook/facebook.h"
#include "publishing/connector_table.h"
#include "publishing/publish_queue.h"

namespace {

class RefusalAnswersTest : public MainWindowTest {
 protected:
  QAction* Command(const char* name) {
    auto* action = form->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  // The command ran with exactly one message, that one, and no question before it.
  void ExpectOnlyMessage(const std::function<void()>& run, const std::string& text) {
    const size_t asked = dialogs->Count();
    run();
    ASSERT_EQ(dialogs->Count(), asked + 1) << ::testing::PrintToString(dialogs->Texts());
    EXPECT_EQ(dialogs->Texts().back(), text);
  }
};

TEST_F(RefusalAnswersTest, ListCommandsWithNothingCheckedSaySo) {
  const std::string id =
      AddAd({{"titolo", "Tavolo"}, {"type", "28 - Altri"}, {"preferito", "0"}, {"gruppo", ""}, {"gruppo2", ""}});
  Database->Execute("INSERT INTO table_gruppi (nome) VALUES ('Cucina')");
  form->CreaListaGruppiMenu();
  Load();
  const struct {
    const char* name;
    std::function<QAction*()> item;
    const char* text;
  } cases[] = {
      {"group 1", [&] { return form->Aggiungiadungruppo1->actions().first(); },
       "Non hai selezionato nessun annuncio a cui assegnare il gruppo!"},
      {"group 2 removal", [&] { return form->Aggiungiadungruppo2->actions().last(); },
       "Non hai selezionato nessun annuncio a cui assegnare il gruppo!"},
      {"add favourites", [&] { return Command("Inseriscitraipreferitigliannunciselezionati1"); },
       "Non hai selezionato nessun annuncio da inserire tra i preferiti!"},
      {"remove favourites", [&] { return Command("Rimuovidaipreferitigliannunciselezionati1"); },
       "Non hai selezionato nessun annuncio da rimuovere dai preferiti!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QAction* item = c.item();
    ASSERT_NE(item, nullptr);
    ExpectOnlyMessage([&] { item->trigger(); }, c.text);
  }
  EXPECT_EQ(Database->Query("SELECT gruppo || '|' || gruppo2 || '|' || preferito FROM table_annunci WHERE id = ?", {id})
                .Scalar(),
            "||0");
}

TEST_F(RefusalAnswersTest, CsvForTheSiteSaysSoEvenWithAdsChecked) {
  const std::string id = AddAd({{"titolo", "Tavolo"}, {"type", "28 - Altri"}});
  Load();
  RowOf(id)->setCheckState(0, Qt::Checked);
  ExpectOnlyMessage([&] { Command("Perilsito1")->trigger(); },
                    "L'esportazione CSV per il sito è disponibile solo per pneumatici e cerchi: nessun file è stato "
                    "creato.");
}

TEST_F(RefusalAnswersTest, ReplaceWithAnUnusableDeleteLinesFormSaysSo) {
  const std::string id = AddAd({{"titolo", "Tavolo"}, {"testo", "riga\r\n\r\naltra"}});
  TForm_ReplaceText* window = Sostituiscitesto1Click(form.get());
  ASSERT_NE(window, nullptr);
  QTest::keyClicks(window->Parola1, "[DL][abc]");
  window->SoloTesto->setChecked(true);
  ExpectOnlyMessage([&] { QTest::mouseClick(window->BtSostituisci, Qt::LeftButton); },
                    "Dopo [DL] scrivi tra parentesi quadre il numero di a capo da eliminare, per esempio [DL][2]: "
                    "nessun annuncio è stato modificato.");
  EXPECT_EQ(Database->Query("SELECT testo FROM table_annunci WHERE id = ?", {id}).Scalar(), "riga\r\n\r\naltra");
  window->close();
}

TEST_F(RefusalAnswersTest, SoldArchiveCommandsWithNoSelectedRowSaySo) {
  const std::string id = AddAd({{"titolo", "Venduto"}, {"type", "28 - Altri"}});
  Database->Execute("UPDATE table_annunci SET datavendita = '2024-05-03' WHERE id = ?", {id});
  TForm_Venduti archive;
  archive.CaricaLista("Venduto", QDate(2000, 1, 1), QDate(2000, 1, 1));
  ASSERT_EQ(archive.ListaVenduti->topLevelItemCount(), 1);
  archive.ListaVenduti->clearSelection();
  ExpectOnlyMessage([&] { archive.Rimettiinlistalannuncioselezionato1->trigger(); },
                    "Non hai selezionato nessun annuncio da rimettere in lista!");
  ExpectOnlyMessage([&] { archive.Eliminalannunciodefinitivamente1->trigger(); },
                    "Non hai selezionato nessun annuncio da eliminare!");
  ExpectOnlyMessage([&] { archive.Modificalannuncioselezionato1->trigger(); }, "Seleziona un annuncio!");
  EXPECT_EQ(Database->Query("SELECT datavendita FROM table_annunci WHERE id = ?", {id}).Scalar(), "2024-05-03");
}

TEST_F(RefusalAnswersTest, MarketplacePublishWithPublishingBlockedSaysSo) {
  SetSettingText("Marketplace_email", "mario@example.it");
  SetSettingText("MarketPlace_password", "segreta");
  SetSettingText("Marketplace_citta", "Roma");
  InstallFacebook();
  options->Marketplace_NomarketplaceButton->setChecked(true);
  SetSettingChecked("Marketplace_NomarketplaceButton", true);
  const std::string id = AddAd({{"titolo", "Tavolo"}, {"type", "28 - Altri"}});
  AddStatus("table_marketplace_annunci", id, "Pronto per la pubblicazione");
  SelectPortal("marketplace");
  Load();
  ASSERT_NE(RowOf(id), nullptr);
  RowOf(id)->setCheckState(0, Qt::Checked);
  ExpectOnlyMessage([&] { Command("PubblicazioneImmediata")->trigger(); },
                    "La pubblicazione su Marketplace è disattivata nelle opzioni (\"Impedisci la pubblicazione su "
                    "Marketplace\"): nessun annuncio è stato messo in coda.");
  EXPECT_TRUE(PublishQueue.empty());
  ClearSettingsStore();
}

}  // namespace

TEST_F(RefusalAnswersTest, SingleAdCommandsWithNoSelectedRowSaySo) {
  AddAd({{"titolo", "Tavolo"}, {"type", "28 - Altri"}, {"prezzo", "40"}});
  Load();
  form->Lista->clearSelection();
  const char* const items[] = {"Duplicaannuncio1",
                               "Estrailefotodiquestoannuncio1",
                               "Impostaunnuovoprezzoperlannuncioselezionato1",
                               "Visualizzafotodellannuncio1",
                               "Stampaannuncio1",
                               "Selezionadalbassofinoaquelloselezionato1",
                               "Deselezionadaquestofinoallultimo1"};
  for (const char* name : items) {
    SCOPED_TRACE(name);
    QAction* item = Command(name);
    ASSERT_NE(item, nullptr);
    ExpectOnlyMessage([&] { item->trigger(); }, "Seleziona un annuncio!");
  }
  ExpectOnlyMessage([&] { QTest::mouseClick(form->BtModificaAnnuncio, Qt::LeftButton); }, "Seleziona un annuncio!");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_annunci").Scalar(), "1");  // nothing duplicated
}

TEST_F(RefusalAnswersTest, PhotosOfAnAdWithoutPhotosSaySo) {
  const std::string id = AddAd({{"titolo", "Tavolo"}, {"type", "28 - Altri"}});
  Load();
  RowOf(id)->setSelected(true);
  ExpectOnlyMessage([&] { Command("Visualizzafotodellannuncio1")->trigger(); },
                    "Questo annuncio non ha foto da mostrare.");
}

TEST_F(RefusalAnswersTest, AnalysisOfACarWithoutItsCarDetailsSaysSo) {
  const std::string id = AddAd({{"titolo", "Alfa Giulia"}, {"type", "2 - Auto"}, {"prezzo", "21000"}});
  Load();
  RowOf(id)->setSelected(true);
  ExpectOnlyMessage([&] { Command("BtAnalisi")->trigger(); },
                    "L'annuncio non ha i dettagli dell'auto (marca, modello, anno...): completali nell'annuncio per "
                    "analizzare il mercato.");
}

TEST_F(RefusalAnswersTest, AlternatingTitlesWithNothingCheckedSaysSo) {
  const std::string id = AddAd({{"titolo", "Golf"}, {"type", "28 - Altri"}});
  Database->Execute("INSERT INTO table_multititolo (idannuncio, titolo) VALUES (?, 'Golf GTI')", {id});
  Load();
  RowOf(id)->setSelected(true);  // selected, not checked
  ExpectOnlyMessage([&] { Command("BtAlternaTitoli")->trigger(); },
                    "Non hai selezionato nessun annuncio a cui alternare il titolo!");
  EXPECT_EQ(Database->Query("SELECT titolo FROM table_annunci WHERE id = ?", {id}).Scalar(), "Golf");
}
