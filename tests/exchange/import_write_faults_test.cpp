// An import run whose writes are refused for some items, started from the import window: the
// end text counts what was not saved and why, nothing of such an item is half kept, and an
// ad's old photos stay when their replacement could not be written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/form_importa_csv.h"
#include "platform/ui_thread.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Imports the same three-row CSV once for each entry of a table of refusals, with a database
// trigger aborting the chosen inserts. An entry gives the table and condition to refuse and the
// ads, photos and end text expected afterwards. Every round builds its own folder, databases and
// window, creates the trigger just before the start button is clicked and drops it when the run is
// over, before the results are read. One row updates a stored ad and two create new ones, so a
// refusal can hit either path.
std::string Jpeg() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::yellow);
  return EncodeJpegImage(image, 90);
}

struct Refusal {
  const char* name;
  const char* table;
  // An SQL condition pasted into the trigger, where NEW is the row being inserted.
  const char* when;
  const char* reason;                     // in the end text
  // In id order, with the updated old ad first; the number of added ads is worked out from this
  // list.
  std::vector<std::string> titles;        // the ads after the run
  std::vector<std::string> photo_owners;  // the titles of the photos' ads after the run
  bool old_photo_kept;
};

// The conditions count on the ids of a fresh database: the old ad is 1, K1 becomes 2 and K2
// becomes 3. The CAST lets the comparison hold whether idannuncio is stored as text or as a
// number. In the last entry all three ads are kept and just the old ad's new photos are refused.
const Refusal kRefusals[] = {
    {"scheda del nuovo annuncio", "table_annunci", "NEW.rif = 'Rif.K2'", "scrittura rifiutata",
     {"Vecchio aggiornato", "Nuovo uno"}, {"Vecchio aggiornato", "Nuovo uno"}, false},
    {"foto del nuovo annuncio", "table_fotosmall2", "CAST(NEW.idannuncio AS INTEGER) = 3", "scrittura rifiutata",
     {"Vecchio aggiornato", "Nuovo uno"}, {"Vecchio aggiornato", "Nuovo uno"}, false},
    {"riga di un portale del nuovo annuncio", "table_aaannunci_annunci", "CAST(NEW.idannuncio AS INTEGER) = 3",
     "scrittura rifiutata", {"Vecchio aggiornato", "Nuovo uno"}, {"Vecchio aggiornato", "Nuovo uno"}, false},
    {"foto che sostituiscono le vecchie", "table_fotosmall2", "CAST(NEW.idannuncio AS INTEGER) = 1",
     "foto non sostituite, restano quelle di prima: scrittura rifiutata",
     {"Vecchio aggiornato", "Nuovo uno", "Nuovo due"}, {"Vecchio aggiornato", "Nuovo uno", "Nuovo due"}, true},
};

// The run sets the connection's temp_store, which drops temporary triggers: the refusal is a
// stored trigger, as a write refused by the database file itself would be.
class StoredRefusal {
 public:
  // The table name becomes part of the trigger's name, so it must carry no schema prefix. ABORT
  // undoes only the failing statement and leaves the transaction open, so rows already written for
  // the item go away only if the import rolls them back. The message is the reason quoted in the
  // end text.
  StoredRefusal(const std::string& table, const std::string& when) : table_(table) {
    Database->Execute("CREATE TRIGGER refuse_" + table_ + " BEFORE INSERT ON " + table_ + " FOR EACH ROW WHEN " + when +
                      " BEGIN SELECT RAISE(ABORT, 'scrittura rifiutata'); END");
  }
  ~StoredRefusal() { Database->Execute("DROP TRIGGER IF EXISTS refuse_" + table_); }

 private:
  std::string table_;
};

// Gives no element when the query returns no row, so reading [0] is meant for COUNT(*) queries.
std::vector<std::string> Column(const std::string& sql) {
  ResultTable t = Database->Query(sql);
  std::vector<std::string> out;
  for (int r = 0; r < t.RowCount(); ++r) out.push_back(t.Field(r, 0));
  return out;
}

}  // namespace

TEST(ImportWriteFaults, ItemsThatCouldNotBeSavedAreCountedAndLeaveNothingHalfWritten) {
  // The handler captures it by reference, so it is declared before the server and outlives it.
  const std::string jpeg = Jpeg();
  FakeHttpServer photos;
  photos.server().Get(R"(/\w+\.jpg)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(jpeg, "image/jpeg");
  });
  photos.Start();
  const std::string url = photos.base_url();
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    // New databases in every round make the ids start again from 1, which the refusal conditions
    // need.
    TempDataFolder folder;
    TestDatabases databases(folder);
    ScriptedDialogs dialogs;
    Database->Execute("INSERT INTO table_annunci (id, titolo, rif, datavendita) VALUES (1, 'Vecchio', 'Rif.OLD', '')");
    // The text is no image but a marker: looking for it later tells whether the old row survived
    // or was replaced.
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES ('1', 'vecchia', '1', '')");
    Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES ('1', 'vecchia', '1')");
    // The import stores a code with "Rif." before it, so OLD meets the ad inserted above as
    // Rif.OLD and updates it.
    const std::string csv = folder.Write(
        "feed.csv", "codice;titolo;descrizione;prezzo;foto;categoria;extra\r\n"
                    "OLD;Vecchio aggiornato;testo nuovo;30;\"" + url + "/c.jpg\";Varie;x\r\n"
                    "K1;Nuovo uno;testo uno;10;\"" + url + "/a.jpg\";Varie;x\r\n"
                    "K2;Nuovo due;testo due;20;\"" + url + "/b.jpg\";Varie;x\r\n");
    // The profile has to be in the settings file before the window loads its settings.
    UpdateIniFile(SettingsFilePath(), [](IniFile& ini) { ini.WriteString("Generale", "profiloimport", "genericcsv"); });
    // Becomes null if the window is destroyed on closing, and the delete at the end of the round
    // then does nothing.
    QPointer<TForm_ImportaCSV> window = new TForm_ImportaCSV();
    window->CaricaImpostazioni();
    window->AbilitaPulsantiCSV();
    window->show();
    // Cleared first so that the click ends with the box checked, whatever the loaded settings
    // said.
    window->EseguiAggiornamento->setChecked(false);
    QTest::mouseClick(window->EseguiAggiornamento, Qt::LeftButton);
    ASSERT_TRUE(window->EseguiAggiornamento->isChecked());
    platform::DialogReply file;
    file.files = {csv};
    file.value = csv;
    // The reply is queued before the click that opens the file dialog.
    dialogs.Push(file);
    QTest::mouseClick(window->BtScegliFile, Qt::LeftButton);
    ASSERT_TRUE(window->BtStart->isEnabled()) << window->StatusCSV->text().toStdString();
    {
      StoredRefusal refused(refusal.table, refusal.when);
      QTest::mouseClick(window->BtStart, Qt::LeftButton);
      while (window->Running() || !window->BtStart->isEnabled()) platform::SleepPumping(5);
      // Delivers what the run left in the event queue before the labels are read, while the
      // trigger is still in place.
      platform::ProcessMessages();
    }
    // The old ad is updated, not added: two titles mean 1 added, three mean 2.
    const int added = static_cast<int>(refusal.titles.size()) - 1;
    // The one skipped ad is the old one. In the last entry it is also the item not saved, because
    // its photos were refused.
    EXPECT_EQ(window->StatusCSV->text().toStdString(),
              "Importazione terminata con errori, " + std::to_string(added) +
                  " annunci inseriti, 1 annunci saltati, 1 articoli non salvati nell'archivio (" + refusal.reason + ")");
    EXPECT_EQ(Column("SELECT titolo FROM table_annunci ORDER BY id"), refusal.titles);
    // The inner join leaves out photos without an ad; the loop over the tables below looks for
    // those.
    EXPECT_EQ(Column("SELECT a.titolo FROM dbfoto.table_foto f JOIN table_annunci a ON a.id = f.idannuncio "
                     "ORDER BY f.idannuncio"),
              refusal.photo_owners);
    EXPECT_EQ(Column("SELECT COUNT(*) FROM table_fotosmall2")[0], std::to_string(refusal.photo_owners.size()));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM dbfoto.table_foto WHERE data = 'vecchia'")[0],
              refusal.old_photo_kept ? "1" : "0");
    // No row of an item that was not saved stays behind.
    for (const char* table : {"dbfoto.table_foto", "table_fotosmall2", "table_ebay_annunci", "table_tessivarno_annunci",
                              "table_sitoweb_annunci", "table_autoscout24_annunci", "table_idealista_annunci",
                              "table_multigestionalemotori_annunci", "table_marketplace_annunci",
                              "table_instagram_annunci", "table_aaannunci_annunci"})
      EXPECT_EQ(Column(std::string("SELECT COUNT(*) FROM ") + table +
                       " WHERE CAST(idannuncio AS INTEGER) NOT IN (SELECT id FROM table_annunci)")[0],
                "0")
          << table;
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::ProcessMessages();
    delete window.data();
    // The next round has its own settings file, so nothing kept from this one may remain.
    ClearSettingsStore();
  }
}
