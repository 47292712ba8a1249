// The statistics window: which periods count, sorting, and the printed report.
#include <QKeyEvent>
#include <QApplication>

#include "core/text_helpers.h"
#include "mainwindow/form_statistiche.h"
#include "print_test_support.h"
#include "support/date_typing.h"

using namespace print_test;

namespace {

// Each test seeds ads with view periods in the database, sets the two date pickers, triggers the
// form as a seller would and reads the rows back from Lista. The printing tests go on to the PDF
// and the dialogs that PrintTest records.
class PrintStatisticsTest : public PrintTest {
 protected:
  // The form goes first: the base TearDown drops the options, dialogs and databases, and a form
  // left to the fixture's destructor would outlive all of them.
  void TearDown() override {
    form.reset();
    PrintTest::TearDown();
  }

  std::string AdWithPeriod(const std::string& title, const std::string& start, const std::string& end,
                           const std::string& views, const std::string& mails = "0") {
    const std::string id = AddAd({{"titolo", title}, {"prezzo", "100"}});
    AddPeriod(id, start, end, views, mails);
    return id;
  }
  // Times are text with dots between hours, minutes and seconds ("2024-05-01 09.00.00"). Calling
  // this again with the same id gives an ad a further period.
  void AddPeriod(const std::string& id, const std::string& start, const std::string& end, const std::string& views,
                 const std::string& mails = "0") {
    Database->Execute("INSERT INTO table_statistiche (idannuncio, inizio, fine, visite, email) VALUES (?, ?, ?, ?, ?)",
                      {id, start, end, views, mails});
  }

  // Reads column 1 from top to bottom, so comparing the result checks the sort order as well as
  // which ads are listed.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (int i = 0; i < form->Lista->topLevelItemCount(); ++i)
      titles.push_back(form->Lista->topLevelItem(i)->text(1).toStdString());
    return titles;
  }
  std::vector<std::string> Ranks() const {
    std::vector<std::string> ranks;
    for (int i = 0; i < form->Lista->topLevelItemCount(); ++i)
      ranks.push_back(form->Lista->topLevelItem(i)->text(0).toStdString());
    return ranks;
  }

  // Both dates are set before the click, so the list is computed once for the final range.
  void Show(QDate from, QDate to) {
    form->Dal->setDate(from);
    form->Al->setDate(to);
    form->BtMostra->click();
  }

  // Built while the fixture is constructed, which is before SetUp creates the databases and
  // options; the form's constructor therefore can't count on them.
  std::unique_ptr<TForm_Statistiche> form = std::make_unique<TForm_Statistiche>();
};

TEST_F(PrintStatisticsTest, PeriodEndingOnTheLastDayCounts) {
  AdWithPeriod("Fiat Panda", "2024-05-01 09.00.00", "2024-05-03 10.00.00", "40");
  struct Case {
    int from, to;
    bool listed;
  };
  // A period has to lie wholly inside the range. It runs from the 1st to the 3rd at 10.00, so 1-3
  // lists it although it ends after midnight of the last day, 2-4 misses its start and 1-2 misses
  // its end.
  for (const Case& c : std::vector<Case>{{1, 4, true}, {1, 3, true}, {2, 4, false}, {1, 2, false}}) {
    Show(QDate(2024, 5, c.from), QDate(2024, 5, c.to));
    EXPECT_EQ(form->Lista->topLevelItemCount(), c.listed ? 1 : 0) << c.from << "-" << c.to;
  }
}

// Five mails don't make up for zero views: only the view count decides whether an ad is listed.
TEST_F(PrintStatisticsTest, AdsWithoutViewsAreLeftOut) {
  AdWithPeriod("Solo email", "2024-05-02 09.00.00", "2024-05-02 10.00.00", "0", "5");
  AdWithPeriod("Con visite", "2024-05-02 09.00.00", "2024-05-02 10.00.00", "3", "0");
  Show(QDate(2024, 5, 1), QDate(2024, 5, 31));
  EXPECT_EQ(Titles(), std::vector<std::string>{"Con visite"});
}

TEST_F(PrintStatisticsTest, EnterInADatePickerShowsTheStatistics) {
  AdWithPeriod("Fiat Panda", "2024-05-01 09.00.00", "2024-05-03 10.00.00", "40");
  form->Dal->setDate(QDate(2024, 5, 1));
  form->Al->setDate(QDate(2024, 5, 31));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers the key synchronously, so the list can be checked on the next line without
  // running the event loop.
  QApplication::sendEvent(form->Al, &enter);
  EXPECT_EQ(form->Lista->topLevelItemCount(), 1);
}

TEST_F(PrintStatisticsTest, OnlineTimeSortsBySecondsBothWays) {
  AdWithPeriod("Un giorno", "2024-05-02 00.00.00", "2024-05-03 00.00.00", "50");   // 86400 s
  AdWithPeriod("Cinque ore", "2024-05-02 00.00.00", "2024-05-02 05.00.00", "10");  // 18000 s
  AdWithPeriod("Due settimane", "2024-05-02 00.00.00", "2024-05-16 00.00.00", "30");
  Show(QDate(2024, 5, 1), QDate(2024, 5, 31));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Un giorno", "Due settimane", "Cinque ore"}));  // views, descending
  form->ListaColumnClick(3);
  // The order follows 18000, 86400 and 1209600 seconds. Compared as text, "1209600" would come
  // first.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Cinque ore", "Un giorno", "Due settimane"}));
  // The ranks stay 1, 2, 3 after each sort: they number the positions and don't travel with the
  // ads.
  EXPECT_EQ(Ranks(), (std::vector<std::string>{"1", "2", "3"}));
  form->ListaColumnClick(3);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Due settimane", "Un giorno", "Cinque ore"}));
  EXPECT_EQ(Ranks(), (std::vector<std::string>{"1", "2", "3"}));
  form->ListaColumnClick(1);  // another column: ascending by title
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Cinque ore", "Due settimane", "Un giorno"}));
}

TEST_F(PrintStatisticsTest, LongReportContinuesOnPagesThatStartWithTheHeadings) {
  // Views fall from 999 to 880, all different, so sorting by views gives one fixed order with ad 1
  // first and ad 120 last.
  for (int i = 1; i <= 120; ++i)
    AdWithPeriod("Annuncio numero " + std::to_string(i), "2024-05-02 08.00.00", "2024-05-02 09.00.00",
                 std::to_string(1000 - i));
  Show(QDate(2024, 5, 1), QDate(2024, 5, 31));
  ASSERT_EQ(form->Lista->topLevelItemCount(), 120);
  form->BtStampa->click();
  ASSERT_EQ(print_requests.size(), 1u);
  const std::filesystem::path pdf = Pdf("Statistiche");
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = PdfText(pdf);
  std::vector<std::string> pages;
  // Splits at form feeds: "A\fB\f" gives "A" and "B", and the loop stops once start reaches the
  // end. Stretches of only spaces and newlines are not counted as pages.
  for (size_t start = 0, ff; start < text.size(); start = ff + 1) {
    ff = text.find('\f', start);
    if (ff == std::string::npos) ff = text.size();
    if (text.find_first_not_of(" \n", start) < ff) pages.push_back(text.substr(start, ff - start));
  }
  ASSERT_GE(pages.size(), 2u);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(pages[0].rfind("Report annunci dal 01/05/2024 al 31/05/2024 - Autosalone Rossi", 0), 0u) << pages[0];
  for (size_t i = 1; i < pages.size(); ++i) EXPECT_EQ(pages[i].rfind("N°", 0), 0u) << pages[i].substr(0, 80);
  for (const std::string& page : pages) EXPECT_NE(page.find("Tempo online"), std::string::npos);
  // The newline after the number keeps ad 1 from being found inside "Annuncio numero 10" or "120".
  for (int i : {1, 60, 120})
    EXPECT_NE(text.find("Annuncio numero " + std::to_string(i) + "\n"), std::string::npos) << i;
  EXPECT_TRUE(dialogs->WasAsked("Il documento è stato salvato in formato PDF su \r\n" + pdf.string()));
}

TEST_F(PrintStatisticsTest, NoReportForEmptyListOrCancelledDialog) {
  form->BtStampa->click();
  EXPECT_TRUE(print_requests.empty());
  ASSERT_FALSE(dialogs->Texts().empty());
  EXPECT_EQ(dialogs->Texts().back(), "Non ci sono statistiche da stampare: scegli il periodo e premi \"Mostra statistiche\".");
  AdWithPeriod("Fiat Panda", "2024-05-01 09.00.00", "2024-05-03 10.00.00", "40");
  Show(QDate(2024, 5, 1), QDate(2024, 5, 31));
  // Only the reply changes: the request is still recorded, but no PDF may appear. The count of one
  // also confirms that the earlier click on the empty list asked for nothing.
  print_accepted = false;
  form->BtStampa->click();
  EXPECT_EQ(print_requests.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Pdf("Statistiche")));
}

}  // namespace

TEST_F(PrintStatisticsTest, PeriodDatesTakeTypedDigitsAfterAClick) {
  AdWithPeriod("Fiat Panda", "2024-05-02 09.00.00", "2024-05-03 10.00.00", "40");
  AdWithPeriod("Lancia Y", "2024-07-02 09.00.00", "2024-07-03 10.00.00", "12");
  // Digits are typed without separators, day first: "01052024" must become 1 May 2024. The July ad
  // lies outside the typed range, so it would show up if the typing had no effect.
  ClickAndType(form->Dal, "01052024");
  ClickAndType(form->Al, "31052024");
  EXPECT_EQ(form->Dal->date(), QDate(2024, 5, 1));
  EXPECT_EQ(form->Al->date(), QDate(2024, 5, 31));
  QTest::mouseClick(form->BtMostra, Qt::LeftButton);
  EXPECT_EQ(Titles(), std::vector<std::string>{"Fiat Panda"});
}
