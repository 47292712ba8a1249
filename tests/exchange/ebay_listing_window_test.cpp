// The eBay listing report run from the import window: one item at a time with its row,
// pages and photos downloaded outside the database lock, the photo problem with its link.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "core/database.h"
#include "core/image_helpers.h"
#include "core/ini_file.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "exchange/form_full_import_result.h"
#include "exchange/form_importa_csv.h"
#include "platform/ui_thread.h"
#include "support/fake_http_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

namespace {

// Fixture whose server plays the item pages, the descriptions and the photos, and tests at each
// request whether the database lock is free.
class EbayWindow : public ::testing::Test {
 protected:
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;
  FakeHttpServer server;
  // Page content by request path; a path that is not in the map is answered with 404.
  std::map<std::string, std::string> pages;
  std::string photo;
  // Atomic because the server's handler counts on its own threads while the test reads the values.
  std::atomic<int> downloads{0}, locked_downloads{0};
  QPointer<TForm_ImportaCSV> window;
  int serial = 0;
  // The states each row went through, by the order in which the rows first showed one. The rows
  // are gone at the end of the run, so they have to be recorded while it goes on.
  std::map<int, std::vector<std::string>> row_states;

  EbayWindow() {
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    photo = EncodeJpegImage(image, 80);
    server.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      ++downloads;
      bool free = false;
      // Tries for the lock up to 1000 times with a pause of a millisecond, so a short hold by
      // other work does no harm. If the import held the lock during its download, it would be
      // waiting for this very answer, the lock would never come free and the request would be
      // counted as locked.
      for (int i = 0; i < 1000 && !free; ++i) {
        free = DatabaseLock.TryEnter();
        if (free)
          DatabaseLock.Leave();
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!free) ++locked_downloads;
      if (req.path.rfind("/img/", 0) == 0) {
        // Photos with this word in their name fail, which gives the photo problem that the log
        // must show.
        if (req.path.find("Rotto") != std::string::npos) {
          res.status = 404;
          return;
        }
        res.set_content(photo, "image/jpeg");
        return;
      }
      auto it = pages.find(req.path);
      if (it == pages.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "text/html");
    });
    server.Start();
    // Both addresses lead to the fake server, so the item pages and the descriptions are asked of
    // it.
    setenv("BRIVOLAMPEX_EBAY_ITEM_PAGES_URL", server.base_url().c_str(), 1);
    setenv("BRIVOLAMPEX_EBAY_ITEM_DESCRIPTIONS_URL", server.base_url().c_str(), 1);
    const std::string base = server.base_url();
    // One item with a name, a price and two photos, of which the second is the failing one.
    pages["/itm/1111"] = "<html><script>{\"@type\":\"Product\",\"name\":\"Faro\",\"offers\":{\"price\":\"80.00\"},"
                         "\"acceptedPaymentMethod\":1}</script><script>{\"zoomImg\":{\"URL\":\"" + base +
                         "/img/Faro1.webp\",\"originalSize\":1},\"zoomImg\":{\"URL\":\"" + base +
                         "/img/Rotto2.jpg\",\"originalSize\":1}}</script></html>";
    pages["/itmdesc/1111"] = "<div data-testid=x-item-description-child><p>Faro originale</p><script>";
    // This page is served normally but carries no product data, so the item must be recognised as
    // gone by the content and not by an error status.
    pages["/itm/4444"] = "<html>Abbiamo guardato dappertutto</html>";
  }
  ~EbayWindow() override {
    if (window) window->close();
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::ProcessMessages();
    ClearSettingsStore();
    // The environment belongs to the whole process, so the variables must not stay set for later
    // tests.
    unsetenv("BRIVOLAMPEX_EBAY_ITEM_PAGES_URL");
    unsetenv("BRIVOLAMPEX_EBAY_ITEM_DESCRIPTIONS_URL");
  }
};

TEST_F(EbayWindow, ItemsRunOneByOneWithTheirRowsAndNoDownloadUnderTheLock) {
  const std::string report = folder.Write("inserzioni.csv",
                                          "\"Numero oggetto\";\"Titolo\";\"Paese\";\"Formato\"\r\n"
                                          "\"1111\";\"Faro\";\"IT\";\"FIXED_PRICE\"\r\n"
                                          "\"4444\";\"Sparito\";\"IT\";\"FIXED_PRICE\"\r\n");
  UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) { ini.WriteString("Generale", "profiloimport", "ebaylisting"); });
  window = new TForm_ImportaCSV();
  window->CaricaImpostazioni();
  window->AbilitaPulsantiCSV();
  window->show();
  // The window is the context object, so the connection ends with it.
  QObject::connect(window->ListaImporter->model(), &QAbstractItemModel::dataChanged, window,
                   [this](const QModelIndex& from, const QModelIndex&) {
                     // Column 1 holds the state. Storing the row number below changes column 0 and
                     // so raises this signal again; that call ends here.
                     if (from.column() != 1) return;
                     QTreeWidgetItem* item = window->ListaImporter->topLevelItem(from.row());
                     if (!item || item->text(1).isEmpty()) return;
                     // The number is kept in the row itself, because the row's index may shift
                     // when others are removed.
                     if (!item->data(0, Qt::UserRole + 7).isValid()) item->setData(0, Qt::UserRole + 7, ++serial);
                     row_states[item->data(0, Qt::UserRole + 7).toInt()].push_back(
                         item->text(0).toStdString() + " | " + item->text(1).toStdString());
                   });
  platform::DialogReply reply;
  reply.files = {report};
  reply.value = report;
  dialogs.Push(reply);
  window->BtScegliFile->click();
  ASSERT_TRUE(window->BtStart->isEnabled()) << window->StatusCSV->text().toStdString();
  window->BtStart->click();
  for (int i = 0; i < 2000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
  platform::ProcessMessages();

  EXPECT_EQ(window->StatusCSV->text().toStdString(), "Operazione completata, 1 annunci inseriti, 1 annunci saltati");
  // Item 1111 alone needs four requests: its page, its description and two photos.
  EXPECT_GE(downloads.load(), 4);
  EXPECT_EQ(locked_downloads.load(), 0);
  // One photo is stored; the failing one leaves no record behind.
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM dbfoto.table_foto").Scalar(), "1");
  EXPECT_EQ(window->ListaImporter->topLevelItemCount(), 0);
  ASSERT_EQ(row_states.size(), 2u);
  // The title replaces the reading text once the page has been read. The failed second photo does
  // not stop the item, which is still inserted.
  EXPECT_EQ(row_states[1], (std::vector<std::string>{"Lettura... | In corso...", "Faro | Verifica...",
                                                    "Faro | Download dettagli", "Faro | Download immagine 1/2",
                                                    "Faro | Download immagine 2/2", "Faro | Inserito!"}));
  // The missing item keeps the reading text as its title, since no name was ever found.
  EXPECT_EQ(row_states[2], (std::vector<std::string>{"Lettura... | In corso...", "Lettura... | Inesistente"}));
  QWidget* log = nullptr;
  // The log is a window of its own that the test has no pointer to, so it is found by its title.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Log - Brivolampex") log = w;
  ASSERT_NE(log, nullptr);
  const QString memo = log->findChild<QPlainTextEdit*>("Memolog")->toPlainText();
  // The line names the ad together with the full address of the photo that could not be fetched.
  EXPECT_TRUE(memo.contains(QString::fromStdString("Faro - " + server.base_url() + "/img/Rotto2.jpg"))) << memo.toStdString();
}

TEST_F(EbayWindow, TheItemCountFollowsTheChosenCountry) {
  const std::string report = folder.Write("inserzioni.csv",
                                          "\"Numero oggetto\";\"Titolo\";\"Paese\";\"Formato\"\r\n"
                                          "\"1111\";\"Faro\";\"IT\";\"FIXED_PRICE\"\r\n"
                                          "\"2222\";\"Specchio\";\"DE\";\"FIXED_PRICE\"\r\n"
                                          "\"3333\";\"Paraurti\";\"DE\";\"FIXED_PRICE\"\r\n");
  UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) {
    ini.WriteString("Generale", "profiloimport", "ebaylisting");
    // Stored before the window loads its settings, so the first count is already limited to Italy:
    // one of the three rows.
    ini.WriteString("ImportaEbay", "nazione", "IT - Italia");
  });
  window = new TForm_ImportaCSV();
  window->CaricaImpostazioni();
  window->AbilitaPulsantiCSV();
  window->show();
  ASSERT_EQ(window->Ebay_Nazione->currentText().toStdString(), "IT - Italia");
  platform::DialogReply reply;
  reply.files = {report};
  reply.value = report;
  dialogs.Push(reply);
  window->BtScegliFile->click();
  EXPECT_EQ(window->StatusCSV->text().toStdString(),
            "Sono stati trovati 1 articoli in questo file, clicca su \"Avvia\" per iniziare l'importazione");
  EXPECT_TRUE(window->BtStart->isEnabled());
  const auto choose = [&](const QString& country) {
    const int index = window->Ebay_Nazione->findText(country);
    window->Ebay_Nazione->setCurrentIndex(index);
    // Qt sends activated for a choice made by the user and not for setCurrentIndex, so it is
    // raised by hand.
    emit window->Ebay_Nazione->activated(index);
  };
  // No row is from this country, so the message appears and the start button goes off.
  choose("FR - Francia");
  EXPECT_EQ(dialogs.Texts().back(), "Non sono stati trovati prodotti compatibili con questa funzione!");
  EXPECT_FALSE(window->BtStart->isEnabled());
  // The count returns to three and the button comes back without the file being chosen again, so
  // an empty choice does not lose the report.
  choose("Importa da tutte le nazioni");
  EXPECT_EQ(window->StatusCSV->text().toStdString(),
            "Sono stati trovati 3 articoli in questo file, clicca su \"Avvia\" per iniziare l'importazione");
  EXPECT_TRUE(window->BtStart->isEnabled());
  choose("DE - Germania");
  EXPECT_EQ(window->StatusCSV->text().toStdString(),
            "Sono stati trovati 2 articoli in questo file, clicca su \"Avvia\" per iniziare l'importazione");
}

TEST_F(EbayWindow, AdsMissingFromTheReportAreListedAsOnline) {
  // Its number 9999 is not in the report below, which lists just 4444.
  Database->Execute("INSERT INTO table_annunci (titolo, rif, datavendita, testo) VALUES ('Vecchio faro', 'Rif.9999', '', 't')");
  // The one item listed has no product page, so nothing is inserted. The report itself was still
  // read to its end, and that is what allows the list of missing ads.
  const std::string report = folder.Write("inserzioni.csv",
                                          "\"Numero oggetto\";\"Titolo\";\"Paese\";\"Formato\"\r\n"
                                          "\"4444\";\"Sparito\";\"IT\";\"FIXED_PRICE\"\r\n");
  UpdateIniFile(SettingsFilePath(), [&](IniFile& ini) { ini.WriteString("Generale", "profiloimport", "ebaylisting"); });
  window = new TForm_ImportaCSV();
  window->CaricaImpostazioni();
  window->AbilitaPulsantiCSV();
  window->show();
  // The list belongs to the full import, so the option must be on before the run starts.
  ASSERT_TRUE(window->FullImport->isChecked());
  platform::DialogReply reply;
  reply.files = {report};
  reply.value = report;
  dialogs.Push(reply);
  window->BtScegliFile->click();
  window->BtStart->click();
  for (int i = 0; i < 2000 && (window->Running() || !window->BtStart->isEnabled()); ++i) platform::SleepPumping(5);
  platform::ProcessMessages();
  TForm_FullImportResult* list = nullptr;
  // The result is a separate top-level window, found by its type among the visible ones.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<TForm_FullImportResult*>(w); found && found->isVisible()) list = found;
  ASSERT_NE(list, nullptr) << window->StatusCSV->text().toStdString();
  EXPECT_EQ(list->windowTitle().toStdString(), "Annunci non trovati nel feed/CSV (1 articoli)");
  ASSERT_EQ(list->ListaFullImport->topLevelItemCount(), 1);
  QTreeWidgetItem* row = list->ListaFullImport->topLevelItem(0);
  EXPECT_EQ(row->text(0).toStdString() + "|" + row->text(1).toStdString() + "|" + row->text(2).toStdString(),
            "Vecchio faro|CSV|Attivo");
}

}  // namespace
