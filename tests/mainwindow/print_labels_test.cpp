// Barcode labels: which ads get one, their texts, and that every printed symbol reads back.
#include <QPainter>

#include <cstdlib>

#include "core/log.h"
#include "mainwindow/barcode_labels.h"
#include "print_test_support.h"

using namespace print_test;

namespace {

// Prints barcode labels to a PDF, renders its pages to images and decodes the symbols, so a label
// counts as right only when its code reads back. Ads are stored with a barcode row, then printed
// either through the list command, which filters by check mark and asks first, or directly from a
// text of ids. The printed count, the pages, the PDF text and the dialogs shown are then compared.
// The fixture's list widget starts empty and is filled by the tests that use the command.
class PrintLabelsTest : public PrintTest {
 protected:
  // The barcode lives in its own table. An empty code still adds a row there, which differs from
  // an ad made with AddAd alone, and both cases must print no label.
  std::string AdWithCode(const std::string& title, const std::string& price, const std::string& code) {
    const std::string id = AddAd({{"titolo", title}, {"prezzo", price}});
    AddRow("table_magazzino", id, {{"codiceabarre", code}});
    return id;
  }

  // The main list with one row per ad, checked as given (ad id in sub-item 8).
  void FillList(const std::vector<std::pair<std::string, bool>>& rows) {
    list.setColumnCount(10);
    for (const auto& [id, checked] : rows) {
      auto* item = new QTreeWidgetItem(&list);
      item->setText(0, QString::fromStdString("Annuncio " + id));
      // Column 0 is the caption, so sub-item 8 is column 9.
      item->setText(9, QString::fromStdString(id));
      item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
  }

  // Builds the id list in the form the print call takes: one id per line, each ended by CR LF, the
  // last included.
  static std::string Lines(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) text += id + "\r\n";
    return text;
  }

  // Returns the number of labels printed, which can be lower than the number of ids. A fresh form
  // is made for each call, so one run leaves no form state to the next.
  int Print(int roll, const std::vector<std::string>& ids) {
    TForm_StampaEtichette form;
    return form.StampaEtichetta(roll, Lines(ids));
  }

  QTreeWidget list;
};

TEST_F(PrintLabelsTest, CommandPrintsCheckedAdsWithCodeInListOrder) {
  const std::string a = AdWithCode("Cerchi in lega 16\"", "25", "8012345678901");
  const std::string b = AddAd({{"titolo", "Senza codice"}, {"prezzo", "10"}});
  const std::string c = AdWithCode("Specchietto destro", "", "SPC-0042");
  const std::string d = AdWithCode("Non selezionato", "5", "999");
  const std::string e = AdWithCode("Codice vuoto", "5", "");
  // The list order differs from the order of creation, so sorting by id would put the wrong code
  // on page one. Of the five rows, b has no barcode row, d is unchecked and e has an empty code,
  // which leaves c and then a.
  FillList({{c, true}, {b, true}, {d, false}, {a, true}, {e, true}});
  dialogs->PushAnswer(platform::Answer::Yes);

  StampaEtichetteCommand(&list);

  EXPECT_TRUE(dialogs->WasAsked("Stampare le etichette degli annunci selezionati?"));
  const std::filesystem::path pdf = Pdf("Etichette");
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::vector<QImage> pages = PdfPages(pdf, 300);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(ReadCode128(pages[0]), "SPC-0042");
  EXPECT_EQ(ReadCode128(pages[1]), "8012345678901");
  const std::string text = PdfText(pdf);
  const size_t first = text.find("Specchietto destro"), second = text.find("8012345678901 (25 €)");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_NE(text.find("Cerchi in lega 16\""), std::string::npos);
  // Ad c has an empty price, so its code must stand without an opening bracket after it.
  EXPECT_EQ(text.find("SPC-0042 ("), std::string::npos);  // no price, no suffix
  EXPECT_EQ(text.find("Non selezionato"), std::string::npos);
}

TEST_F(PrintLabelsTest, CommandSaysWhyNothingIsPrinted) {
  const std::string a = AdWithCode("Pneumatico", "80", "1234");
  const std::string b = AddAd({{"titolo", "Senza codice"}, {"prezzo", "10"}});
  // With nothing checked the command stops at a message, before the question, so no answer is
  // queued for this first call.
  FillList({{a, false}, {b, false}});
  StampaEtichetteCommand(&list);
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_EQ(dialogs->Texts()[0], "Non hai selezionato nessun annuncio di cui stampare l'etichetta!");
  list.topLevelItem(0)->setCheckState(0, Qt::Checked);
  // One dialog is added here, the question itself. After No there is neither a further message nor
  // a file.
  dialogs->PushAnswer(platform::Answer::No);
  StampaEtichetteCommand(&list);
  EXPECT_EQ(dialogs->Count(), 2u);
  EXPECT_FALSE(std::filesystem::exists(Pdf("Etichette")));
  // Only an ad without a barcode chosen: the user is told, nothing is printed.
  list.topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  list.topLevelItem(1)->setCheckState(0, Qt::Checked);
  dialogs->PushAnswer(platform::Answer::Yes);
  StampaEtichetteCommand(&list);
  EXPECT_EQ(dialogs->Texts().back(), "Nessuno degli annunci selezionati ha un codice a barre da stampare.");
  EXPECT_FALSE(std::filesystem::exists(Pdf("Etichette")));
}

TEST_F(PrintLabelsTest, EveryCodeReadsBackAsTyped) {
  // The codes mix long and short digit runs, odd and even lengths, leading zeros, a single digit,
  // a space and both letter cases. These are the places where an encoder that packs digits in
  // pairs could lose or add a character.
  const std::vector<std::string> codes = {"8012345678901", "12345678", "0042", "7", "AB-12 x", "a1b2c3", "00000"};
  std::vector<std::string> ids;
  for (const auto& code : codes) ids.push_back(AdWithCode("Articolo " + code, "12", code));
  for (int roll : {60, 40}) {
    SCOPED_TRACE(roll);
    ASSERT_EQ(Print(roll, ids), static_cast<int>(codes.size()));
    const std::vector<QImage> pages = PdfPages(Pdf("Etichette"), 300);
    ASSERT_EQ(pages.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(ReadCode128(pages[i]), codes[i]) << codes[i];
    // The page is the roll wide and 38.1 mm long.
    EXPECT_NEAR(pages[0].width(), roll / 25.4 * 300, 3);
    // 38.1 mm is 1.5 inches, so the height is 450 pixels at 300 dpi for either roll. The width is
    // about 709 pixels for 60 mm and 472 for 40 mm; three pixels are left for rounding.
    EXPECT_NEAR(pages[0].height(), 38.1 / 25.4 * 300, 3);
  }
}

TEST_F(PrintLabelsTest, LongCodeOnNarrowRollFitsThePicture) {
  const std::string code = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const std::string id = AdWithCode("Codice lungo", "1", code);
  ASSERT_EQ(Print(40, {id}), 1);
  // The narrow roll squeezes 30 characters into 30 mm, so the page is rendered at 600 dpi, twice
  // the usual resolution, to keep the thin bars apart.
  const std::vector<QImage> pages = PdfPages(Pdf("Etichette"), 600);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(ReadCode128(pages[0]), code);
  // Pixels per millimetre, about 23.6. The scan below covers the band from 7 to 20 mm down the
  // page, rows 165 to 471, and looks at every fourth row.
  const double k = 600 / 25.4;
  // The limits start crossed over, so a page without dark pixels leaves max_x below min_x and the
  // width check at the end fails.
  int min_x = pages[0].width(), max_x = -1;
  for (int y = static_cast<int>(7 * k); y < static_cast<int>(20 * k); y += 4)
    for (int x = 0; x < pages[0].width(); ++x)
      if (qGray(pages[0].pixel(x, y)) < 100) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
      }
  // Picture: 5.8 mm from the left edge, 40 - 10 = 30 mm wide.
  EXPECT_GE(min_x, 5.8 * k - 2);
  EXPECT_LE(max_x, 35.8 * k + 2);
  // The bars must also span more than 20 mm. Without this, a tiny symbol or an empty band could
  // pass the two edge checks.
  EXPECT_GT(max_x - min_x, 20 * k);
}

TEST_F(PrintLabelsTest, PriceSuffixFollowsTheOption) {
  const std::string id = AdWithCode("Batteria", "25", "555");
  for (bool with_price : {true, false}) {
    options->PrezzoSuCodice->setChecked(with_price);
    ASSERT_EQ(Print(60, {id}), 1);
    const std::string text = PdfText(Pdf("Etichette"));
    // One comparison serves both settings: the suffix must be present with the option on and
    // absent with it off. The next check makes sure the code itself is printed either way.
    EXPECT_EQ(text.find("555 (25 €)") != std::string::npos, with_price) << text;
    EXPECT_NE(text.find("555"), std::string::npos);
  }
}

TEST_F(PrintLabelsTest, CodeTheSymbologyCannotHoldIsSkipped) {
  const std::string good1 = AdWithCode("Primo", "1", "111");
  const std::string bad = AdWithCode("Accentato", "1", "caffè");
  const std::string good2 = AdWithCode("Secondo", "1", "222");
  // The encoder throws on the accented letter, while the print run below leaves that label out and
  // goes on with the next ad.
  EXPECT_THROW(Code128Modules("caffè"), std::invalid_argument);
  // The bad code stands between two good ones, so the count of 2 shows that the run neither stops
  // at it nor leaves a blank page for it.
  ASSERT_EQ(Print(60, {good1, bad, good2}), 2);
  const std::vector<QImage> pages = PdfPages(Pdf("Etichette"), 300);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(ReadCode128(pages[0]), "111");
  EXPECT_EQ(ReadCode128(pages[1]), "222");
}

TEST_F(PrintLabelsTest, OnlyCodesTheSymbologyCannotHoldSayNothingIsPrinted) {
  const std::string bad = AdWithCode("Accentato", "1", "caffè");
  // When each code is refused the run returns 0 and gives the same message as for ads without a
  // barcode, and no empty PDF is made.
  EXPECT_EQ(Print(60, {bad}), 0);
  ASSERT_FALSE(dialogs->Texts().empty());
  EXPECT_EQ(dialogs->Texts().back(), "Nessuno degli annunci selezionati ha un codice a barre da stampare.");
  EXPECT_FALSE(std::filesystem::exists(Pdf("Etichette")));
}

TEST_F(PrintLabelsTest, WithoutLabelPrinterNothingIsPrinted) {
  options->StampanteEtichette->setText("");
  // Starting from the first tab makes the later check meaningful: the print call itself has to
  // move the options window to the printing tab.
  options->PageControl1->setCurrentIndex(0);
  const std::string id = AdWithCode("Filtro", "9", "321");
  EXPECT_EQ(Print(60, {id}), 0);
  EXPECT_TRUE(dialogs->WasAsked("Non hai ancora selezionato una stampante per le etichette!"));
  EXPECT_EQ(options->PageControl1->tabText(options->PageControl1->currentIndex()), "Stampa");
  EXPECT_FALSE(std::filesystem::exists(Pdf("Etichette")));
}

// Writes the README picture when PRINT_DOCS_DIR names a folder: three labels as on the roll.
TEST_F(PrintLabelsTest, DocsPicture) {
  const char* out = std::getenv("PRINT_DOCS_DIR");
  if (out == nullptr) GTEST_SKIP() << "PRINT_DOCS_DIR not set";
  const std::vector<std::string> ids = {AdWithCode("Cerchi in lega 16\" per Fiat Panda", "180", "8012345678901"),
                                        AdWithCode("Specchietto retrovisore destro", "35", "SPC-0042"),
                                        AdWithCode("Faro anteriore sinistro originale", "60", "FAR-2019-07")};
  ASSERT_EQ(Print(60, ids), 3);
  const std::vector<QImage> pages = PdfPages(Pdf("Etichette"), 200);
  ASSERT_EQ(pages.size(), 3u);
  const int gap = 12;
  // Room for three labels with a 12 pixel gap around and between them: four gaps in height, two in
  // width.
  QImage roll(pages[0].width() + 2 * gap, (pages[0].height() + gap) * 3 + gap, QImage::Format_RGB32);
  roll.fill(QColor(225, 225, 225));
  QPainter painter(&roll);
  for (int i = 0; i < 3; ++i) painter.drawImage(gap, gap + i * (pages[0].height() + gap), pages[i]);
  // Painting has to end before the image is saved.
  painter.end();
  EXPECT_TRUE(roll.save(QString::fromStdString((std::filesystem::path(out) / "labels.png").string())));
}

}  // namespace
