// The printed ad sheet: price line, category details, the PDF it prints and hard inputs.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include "mainwindow/print_sheet.h"
#include "print_test_support.h"
#include "support/local_faults.h"

using namespace print_test;

namespace {

// Builds the printed sheet of one ad, from its price line and category details to its photo, and
// checks it as text, as a rendered page and as a PDF. A print starts at the ad's window, either by
// its print button or through the preview and the print dialog. Those two are modal and block the
// call that opens them, so the helpers set timers beforehand to act on whatever window is then on
// top. The fixture's options, dialogs and database feed the sheet, and the file name is built from
// the ad id.
class PrintSheetTest : public PrintTest {
 protected:
  // Prints the ad's sheet through the window's "Stampa" button; the PDF's path.
  std::filesystem::path PrintSheet(const std::string& id) {
    TForm_Stampa* form = StampaAnnuncio(nullptr, id);
    form->BtStampa->click();
    form->close();
    QApplication::processEvents();
    // The path is returned whether or not a file was written, so callers have to check that it
    // exists.
    return Pdf("Scheda_" + id);
  }

  // Prints the sheet from its preview as the user does: "Anteprima", the preview's print
  // button, then the print dialog's accept button. False when the print did not go ahead.
  bool PrintFromPreview(const std::string& id) {
    TForm_Stampa* form = StampaAnnuncio(nullptr, id);
    bool printed = false;
    // Set before the click, because the preview runs its own event loop and the click doesn't
    // return until the preview is closed. The captured locals are still alive then for the same
    // reason.
    QTimer::singleShot(100, [&] {
      QWidget* preview = QApplication::activeModalWidget();
      if (preview == nullptr || preview->objectName() != "Anteprima") return;
      // Triggering the print action opens another modal dialog, so the step that accepts it has to
      // be scheduled before the action is triggered below.
      QTimer::singleShot(100, [&] { printed = AcceptPrintDialog(); });
      for (QAction* action : preview->findChildren<QAction*>())
        if (action->text() == "Print") action->trigger();
      // Without this a preview still open after printing would hold the click, and the test, for
      // good.
      if (preview->isVisible()) preview->close();
    });
    // A real mouse click on the button takes the user's path; the preview blocks inside this line.
    QTest::mouseClick(form->BtAnteprima, Qt::LeftButton);
    form->close();
    QApplication::processEvents();
    return printed;
  }

  // Clicks the accept button of the print dialog on screen; false (and the dialog closed)
  // when there is none or the dialog refuses.
  static bool AcceptPrintDialog() {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return false;
    // The message box would block the accept button's click, so its closing is scheduled before
    // the click is made.
    QTimer::singleShot(100, [] {  // a refusal comes as a message box of the dialog
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->close();
    });
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
      for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
    // An accepted dialog is hidden by now. One still visible has refused, and it is rejected so
    // that the preview below it can go on.
    if (!dialog->isVisible()) return true;
    dialog->reject();
    return false;
  }
};

TEST(PrintSheetPrice, FormatsIntegerPricesOnly) {
  // Thousands are split by points. The cases place the change of form just above 100: amounts up
  // to 100 carry two decimals, 101 and more carry none. Text that isn't a plain whole number,
  // "12.50" and a range included, gives an empty line and not an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1500", "Importo : 1.500 €"}, {"100", "Importo : 100,00 €"}, {"101", "Importo : 101 €"},
      {"50", "Importo : 50,00 €"},   {"1234567", "Importo : 1.234.567 €"}, {"0", "Importo : 0,00 €"},
      {"12.50", ""},                 {"100 - 150", ""},                  {"", ""},
      {"abc", ""}};
  for (const auto& [price, line] : cases) EXPECT_EQ(FormatSheetPrice(price), line) << price;
}

TEST_F(PrintSheetTest, DetailLinesFollowTheCategory) {
  const std::string car = AddAd({{"titolo", "Auto"}, {"type", "2 - Auto"}});
  // Some fields print the text after their code, so "4 - Nero" gives Nero, and the model also
  // loses the year in brackets. Others are looked up by code: the type "1 - x" prints Utilitaria
  // whatever its text, and gearbox 2 prints Automatico. The empty trim gives no line, and the fuel
  // "5 - Altro" is left out too.
  AddRow("table_auto", car,
         {{"marca", "12 - Fiat"}, {"modello", "3 - Panda (2012)"}, {"allestimento", ""}, {"tipologia", "1 - x"},
          {"anno", "2015"}, {"km", "80000"}, {"carburante", "5 - Altro"}, {"cambio", "2"}, {"classeemissioni", "7"},
          {"porte", "2"}, {"posti", "8"}, {"colore", "4 - Nero"}});
  // A model typed by hand has no code: it is printed as typed.
  const std::string typed = AddAd({{"titolo", "Auto rara"}, {"type", "2 - Auto"}});
  // The trailing space is there on purpose and must be gone from the printed line.
  AddRow("table_auto", typed, {{"marca", "12 - Fiat"}, {"modello", "Panda Cross 4x4 "}});
  const std::string van = AddAd({{"titolo", "Furgone"}, {"type", "4 - Veicoli commerciali"}});
  // In this generic table the month, year and mileage sit in the additional fields. The type 7 is
  // stored as well but has no line in the expected text.
  AddRow("table_generico", van,
         {{"additional2", "3 - Marzo"}, {"additional3", "2019"}, {"tipologia", "7"}, {"status", "1 - Usato"},
          {"additional", "120000"}});
  const std::string boat = AddAd({{"titolo", "Barca"}, {"type", "22 - Nautica"}});
  AddRow("table_nautica", boat, {{"tipologia", "2"}, {"anno", "2010"}, {"lunghezza", "12"}});
  const std::string flat = AddAd({{"titolo", "Casa"}, {"type", "7 - Appartamenti"}});
  // An empty sale flag reads as a sale, while the "0" of the garage below reads as a rent.
  AddRow("table_appartamenti", flat, {{"vendesi", ""}, {"superficie", "90"}, {"locali", "4"}});
  const std::string rent = AddAd({{"titolo", "Box"}, {"type", "31 - Garage e box"}});
  AddRow("table_terrenigarage", rent, {{"vendesi", "0"}, {"superficie", "18"}});
  const std::string pet = AddAd({{"titolo", "Cane"}, {"type", "23 - Animali"}});
  AddRow("table_animali", pet, {{"tipologia", "1 - Cani"}, {"certificazione", "A12"}});
  // The type is a known one, but no detail row is stored. That gives empty details, as do the
  // category without details and the id 999, which belongs to no ad.
  const std::string no_row = AddAd({{"titolo", "Moto"}, {"type", "3 - Moto e Scooter"}});
  const std::string other = AddAd({{"titolo", "Altro"}, {"type", "99 - Altro"}});

  const std::vector<std::pair<std::string, std::string>> cases = {
      {car,
       "Marca : Fiat\r\nModello : Panda\r\nTipologia : Utilitaria\r\nAnno : 2015\r\nKm : 80000\r\n"
       "Cambio : Automatico\r\nEmissioni : Euro 6\r\nPorte : 4/5\r\nPosti : Più di 8\r\nColore : Nero"},
      {typed, "Marca : Fiat\r\nModello : Panda Cross 4x4"},
      {van, "Mese : Marzo\r\nAnno : 2019\r\nCondizioni : Usato\r\nKm : 120000"},
      {boat, "Tipologia : Barca a vela\r\nAnno : 2010\r\nLunghezza : 12 m"},
      {flat, "Tipologia : Vendita\r\nSuperficie : 90 mq\r\nLocali : 4"},
      {rent, "Tipologia : Affitto\r\nSuperficie : 18 mq"},
      {pet, "Tipologia : Cani\r\nN° certificazione : A12"},
      {no_row, ""},
      {other, ""},
      {"999", ""}};
  for (const auto& [id, text] : cases) EXPECT_EQ(GetDetailsFromId(*Database, id), text) << id;
}

TEST_F(PrintSheetTest, PrintsTitlePriceDetailsAndPhotoToPdf) {
  const std::string id =
      AddAd({{"titolo", "Fiat Panda \"Cross\" 4x4"}, {"testo", "Tagliandata, gomme nuove."}, {"prezzo", "1500"},
             {"type", "22 - Nautica"}});
  AddRow("table_nautica", id, {{"tipologia", "1"}, {"anno", "2008"}, {"lunghezza", "7"}});
  // The photo with indice 2 is stored first, so taking the photos in order of insertion would show
  // blue and fail.
  AddPhotoBytes(id, 2, SolidJpeg(400, 300, 0, 0, 255));
  AddPhotoBytes(id, 1, SolidJpeg(400, 300, 255, 0, 0));

  const std::filesystem::path pdf = PrintSheet(id);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = PdfText(pdf);
  // The price 1500 and the boat codes appear here in their printed form, which shows that the
  // formatting reaches the paper and not just the helper functions.
  for (const char* expected : {"Autosalone Rossi", "Fiat Panda \"Cross\" 4x4", "Importo : 1.500 €", "Descrizione",
                               "Tagliandata, gomme nuove.", "Tipologia : Barca a motore", "Lunghezza : 7 m",
                               "Prezzo trattabile, visite su appuntamento"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_TRUE(dialogs->WasAsked("Il documento è stato salvato in formato PDF su \r\n" + pdf.string()));

  const std::vector<QImage> pages = PdfPages(pdf, 100, 1);
  ASSERT_EQ(pages.size(), 1u);
  // The first photo by indice (red), not the second (blue), fills the picture area.
  EXPECT_GT(ColourShare(pages[0], 100, 30, 45, 50, 30, Qt::red), 0.9);
  EXPECT_LT(ColourShare(pages[0], 100, 30, 45, 50, 30, Qt::blue), 0.01);
}

TEST_F(PrintSheetTest, HardAdsPrintWithoutCrash) {
  std::string long_text;
  while (long_text.size() < 3000) long_text += "Descrizione molto lunga dell'annuncio con tante parole. ";
  // Cuts the text to exactly 3000 bytes. The repeated sentence is plain ASCII, so the cut can't
  // split a character.
  long_text.resize(3000);
  const std::string no_photo = AddAd({{"titolo", "Senza foto"}, {"prezzo", "20"}});
  // A price in words leaves no amount line on the sheet, which the loop checks by the missing
  // label.
  const std::string long_ad = AddAd({{"titolo", "Testo lungo"}, {"testo", long_text}, {"prezzo", "a trattativa"}});
  const std::string big = AddAd({{"titolo", "Foto enorme"}, {"prezzo", "99"}});
  // 16000 x 6400: above the full-decode pixel cap, so only a reduced decode can show it.
  AddPhotoBytes(big, 1, SolidJpeg(16000, 6400, 255, 0, 0));
  const std::string broken = AddAd({{"titolo", "Foto rotta"}});
  // Bytes that are no image must leave the picture area without a photo while the rest of the
  // sheet still prints.
  AddPhotoBytes(broken, 1, "not a jpeg at all");

  // The sheet options are set here so that these ads also go through the file name and logo
  // settings.
  options->Fotoname->setChecked(true);
  options->NoLogoInPrint->setChecked(false);
  struct Case {
    std::string id, title, price;
    // Only the huge photo must show red. The ads with no photo or a broken one must not, which
    // also shows that no picture is carried over from the sheet printed before.
    bool red_photo;
  };
  for (const Case& c : std::vector<Case>{{no_photo, "Senza foto", "Importo : 20,00 €", false},
                                         {long_ad, "Testo lungo", "", false},
                                         {big, "Foto enorme", "Importo : 99,00 €", true},
                                         {broken, "Foto rotta", "", false}}) {
    const std::filesystem::path pdf = PrintSheet(c.id);
    ASSERT_TRUE(std::filesystem::exists(pdf)) << c.title;
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find(c.title), std::string::npos) << c.title;
    if (c.price.empty()) {
      EXPECT_EQ(text.find("Importo"), std::string::npos) << c.title;
    } else {
      EXPECT_NE(text.find(c.price), std::string::npos) << c.title;
    }
    const std::vector<QImage> pages = PdfPages(pdf, 100, 1);
    ASSERT_EQ(pages.size(), 1u);
    // The huge photo is 2.5 times as wide as it is high, so it fills less height than a 4:3 one,
    // and the sampled area is lower than in the test above.
    EXPECT_EQ(ColourShare(pages[0], 100, 30, 40, 50, 15, Qt::red) > 0.9, c.red_photo) << c.title;
  }
  // Only the start of the long text is looked for; how much of it fits on the page is left open.
  EXPECT_NE(PdfText(Pdf("Scheda_" + long_ad)).find("Descrizione molto lunga"), std::string::npos);
}

TEST_F(PrintSheetTest, PrinterNotInstalledFallsBackToPdfWhenThereIsNone) {
  // The fallback to PDF applies when the system has no printer at all, so the test can't run on a
  // machine that has one.
  if (!platform::PrinterNames().empty()) GTEST_SKIP() << "printers installed";
  options->StampanteDepliant->setText("Ufficio HP");
  // -1 means that the name in the options matches no installed printer.
  EXPECT_EQ(platform::PrinterIndex("Ufficio HP"), -1);
  const std::string id = AddAd({{"titolo", "Tavolo"}, {"prezzo", "300"}});
  const std::filesystem::path pdf = PrintSheet(id);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_NE(PdfText(pdf).find("Importo : 300 €"), std::string::npos);
  EXPECT_TRUE(dialogs->WasAsked("Il documento è stato salvato in formato PDF su \r\n" + pdf.string()));
}

TEST_F(PrintSheetTest, LargePhotoIsDecodedReduced) {
  const QImage photo = LoadSheetPhoto(Base64EncodeString(SolidJpeg(16000, 6400, 0, 255, 0)), nullptr);
  ASSERT_FALSE(photo.isNull());
  // The width is brought down to 400, a factor of 40, so the height goes from 6400 to 160 and the
  // proportions are kept.
  EXPECT_EQ(photo.width(), 400);
  EXPECT_EQ(photo.height(), 160);
}

TEST_F(PrintSheetTest, WithoutBrochurePrinterWarnsOpensOptionsAndStillShows) {
  options->StampanteDepliant->setText("");
  options->PageControl1->setCurrentIndex(0);
  const std::string id = AddAd({{"titolo", "Divano"}, {"prezzo", "100"}});
  TForm_Stampa* form = StampaAnnuncio(nullptr, id);
  // The missing printer is a warning, not a stop: one message, the options moved to the printing
  // tab, and the window is still shown with the ad's data filled in.
  EXPECT_EQ(dialogs->Count(), 1u);
  EXPECT_TRUE(dialogs->WasAsked("Non hai ancora selezionato una stampante per le brochure!"));
  EXPECT_EQ(options->PageControl1->tabText(options->PageControl1->currentIndex()), "Stampa");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), "Stampa - Brivolampex");
  EXPECT_EQ(form->Sheet.Annuncio, "Divano");
  EXPECT_EQ(form->Sheet.Importo, "Importo : 100,00 €");
  form->close();
}

TEST_F(PrintSheetTest, MissingAdShowsTheLayoutTexts) {
  // No ad has this id. The window opens all the same and keeps the placeholder title and an empty
  // picture.
  TForm_Stampa* form = StampaAnnuncio(nullptr, "4242");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Sheet.Annuncio, "Annuncio");
  EXPECT_TRUE(form->Sheet.Immagine.isNull());
  form->close();
}

TEST_F(PrintSheetTest, PreviewPaintsTheSheet) {
  const std::string id = AddAd({{"titolo", "Anteprima"}, {"prezzo", "10"}});
  TForm_Stampa* form = StampaAnnuncio(nullptr, id);
  bool closed = false;
  // Scheduled first, as the preview call further down returns only when its window is closed.
  QTimer::singleShot(200, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Records whether the window on top was the preview, then closes it in either case, so that
      // a wrong window fails the test and doesn't hang it.
      closed = modal->objectName() == "Anteprima";
      modal->close();
    }
  });
  form->BtAnteprimaClick();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(std::filesystem::exists(Pdf("Scheda_" + id)));  // closing the preview prints nothing
  form->close();
}

TEST_F(PrintSheetTest, PrintFromThePreviewWritesThePdfAndSaysWhere) {
  const std::string id = AddAd({{"titolo", "Anteprima stampata"}, {"prezzo", "10"}});
  // True means only that the print dialog accepted. Whether the document was written is checked
  // from the file and the last message.
  ASSERT_TRUE(PrintFromPreview(id));
  const std::filesystem::path pdf = Pdf("Scheda_" + id);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_NE(PdfText(pdf).find("Anteprima stampata"), std::string::npos);
  ASSERT_FALSE(dialogs->Texts().empty());
  EXPECT_EQ(dialogs->Texts().back(), "Il documento è stato salvato in formato PDF su \r\n" + pdf.string());
}

// A disk that fills while the PDF is written: printing from the preview says so, no success
// follows and no PDF is left behind.
TEST_F(PrintSheetTest, PrintFromThePreviewOnAFullDiskSaysSoAndLeavesNoPdf) {
  const std::string id = AddAd({{"titolo", "Anteprima"}, {"prezzo", "10"}});
  const std::filesystem::path pdf = Pdf("Scheda_" + id);
  // The documents folder must exist before the fault is set, so that the full disk is met while
  // writing the PDF.
  std::filesystem::create_directories(Documents());
  LocalFaultGuard guard(LocalFault::DiskFull, {.file = pdf});
  // The dialog still accepts here: the failure comes later, during writing, and is told by a
  // message of its own.
  ASSERT_TRUE(PrintFromPreview(id));
  // The fault is lifted before the folder is searched for leftovers.
  guard.Lift();
  ASSERT_FALSE(dialogs->Texts().empty());
  EXPECT_EQ(dialogs->Texts().back(), "Impossibile scrivere il documento:\r\n" + pdf.string());
  // Success must not be reported at any point, not even before the error.
  for (const std::string& text : dialogs->Texts())
    EXPECT_EQ(text.find("Il documento è stato salvato"), std::string::npos) << text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder->path()))
    EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
}

// Writes the README picture when PRINT_DOCS_DIR names a folder.
TEST_F(PrintSheetTest, DocsPicture) {
  const char* out = std::getenv("PRINT_DOCS_DIR");
  // Without the variable the test is skipped, so a normal run writes no picture.
  if (out == nullptr) GTEST_SKIP() << "PRINT_DOCS_DIR not set";
  const std::string id = AddAd({{"titolo", "Fiat Panda 1.2 Easy - unico proprietario"},
                                {"testo",
                                 "Vettura in ottime condizioni, sempre tagliandata presso la casa madre.\r\n"
                                 "Climatizzatore, radio bluetooth, cerchi in lega, gomme nuove.\r\n"
                                 "Garanzia 12 mesi, possibilità di finanziamento."},
                                {"prezzo", "8900"},
                                {"type", "2 - Auto"}});
  AddRow("table_auto", id,
         {{"marca", "12 - Fiat"}, {"modello", "3 - Panda"}, {"allestimento", "1 - Easy"}, {"tipologia", "1"},
          {"anno", "2019"}, {"km", "45000"}, {"carburante", "1"}, {"cambio", "1"}, {"classeemissioni", "7"},
          {"porte", "2"}, {"posti", "4"}, {"colore", "1"}});
  QImage photo(800, 600, QImage::Format_RGB32);
  // The photo is drawn in code, so the picture needs no image file.
  photo.fill(QColor(70, 120, 180));
  {
    // The block ends the painter before the image is encoded below.
    QPainter p(&photo);
    p.fillRect(0, 380, 800, 220, QColor(90, 90, 90));
    p.setBrush(QColor(200, 30, 30));
    p.drawRoundedRect(150, 250, 500, 170, 60, 60);
    p.setBrush(Qt::black);
    p.drawEllipse(220, 380, 110, 110);
    p.drawEllipse(470, 380, 110, 110);
  }
  AddPhotoBytes(id, 1, EncodeJpegImage(photo, 90));
  AdSheet sheet;
  // The sheet is filled and drawn straight into an image, with no window, printer or PDF. The fill
  // must succeed, or the picture would show an empty layout.
  ASSERT_TRUE(FillAdSheet(*Database, id, ReadSheetOptions(), sheet));
  EXPECT_TRUE(RenderAdSheet(sheet, 100).save(QString::fromStdString((std::filesystem::path(out) / "ad_sheet.png").string())));
}

}  // namespace
