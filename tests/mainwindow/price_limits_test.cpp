// A percentage change that would give a negative or unholdable price is refused whole, through
// the main window's own command.
#include <gtest/gtest.h>

#include <QAction>

#include "main_window_fixture.h"

namespace {

// Drives the bulk price change from the main window's menu action with a typed percentage and
// checks both the stored price and the one shown in the list. The answer is queued first, then the
// action is triggered, and the result is read back from the database and from the list row.
// Refusal is all or nothing, so a run has more than one checked ad.
class PriceLimitsTest : public MainWindowTest {
 protected:
  void Percent(const std::string& typed) {
    dialogs->Push({platform::Answer::Ok, typed, {}});
    QAction* command = form->findChild<QAction*>("AumentaDimiuisciiprezziselezionatiin1");
    // This assertion leaves only the helper, so a missing action is reported here and the caller
    // carries on.
    ASSERT_NE(command, nullptr);
    command->trigger();
  }
  std::string Price(const std::string& id) {
    return Database->Query("SELECT prezzo FROM table_annunci WHERE id = ?", {id}).Scalar();
  }
  std::string Cell(const std::string& id) { return RowOf(id)->text(2).toStdString(); }
};

TEST_F(PriceLimitsTest, APercentGivingANegativeOrHugePriceChangesNothing) {
  // For a price of 1000, -150% gives -500 and -101 gives -10, while 1e20 gives about 1e21, beyond
  // a 64-bit integer.
  struct Case {
    const char* typed;
    const char* refused_price;
  } cases[] = {{"1e20", "1000"}, {"1e308", "1000"}, {"-150%", "1000"}, {"-101", "1000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Database->Execute("DELETE FROM table_annunci");
    const std::string small = AddAd({{"titolo", "Sedia"}, {"prezzo", "1000"}, {"type", "28 - Altri"}, {"pagina", "1"}});
    const std::string other =
        AddAd({{"titolo", "Tavolo"}, {"prezzo", "20"}, {"type", "28 - Altri"}, {"pagina", "2"}});
    Load();
    RowOf(small)->setCheckState(0, Qt::Checked);
    RowOf(other)->setCheckState(0, Qt::Checked);
    const size_t asked = dialogs->Count();
    Percent(c.typed);
    EXPECT_EQ(Price(small), "1000");
    EXPECT_EQ(Price(other), "20");
    EXPECT_EQ(Cell(small), "1000 €");
    EXPECT_EQ(Cell(other), "20 €");
    ASSERT_EQ(dialogs->Count(), asked + 2);  // the question, then the refusal
    EXPECT_EQ(dialogs->Texts().back(), std::string("La percentuale porterebbe il prezzo ") + c.refused_price +
                                           " sotto zero o fuori dai limiti! Nessun prezzo è stato modificato.");
    EXPECT_FALSE(dialogs->WasAsked("Operazione completata!"));
  }
}

TEST_F(PriceLimitsTest, AFullCutAndALargeRiseWithinRangeStillWork) {
  const std::string id = AddAd({{"titolo", "Sedia"}, {"prezzo", "1000"}, {"type", "28 - Altri"}});
  Load();
  RowOf(id)->setCheckState(0, Qt::Checked);
  // 1000 plus 1000 * 1000000000 / 100 is 10000001000, more than 32 bits hold.
  Percent("1000000000");
  EXPECT_EQ(Price(id), "10000001000");
  // Exactly -100% is the lowest cut accepted: it gives zero, not a negative price.
  Percent("-100%");
  EXPECT_EQ(Price(id), "0");
  EXPECT_EQ(Cell(id), "0 €");
  EXPECT_TRUE(dialogs->WasAsked("Operazione completata!"));
}

}  // namespace
