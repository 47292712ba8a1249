// The group list window: the joined-groups reader on local pages, the stored list and its
// commands.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

#include "core/database.h"
#include "core/settings_store.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook.h"
#include "portals/facebook/group_list.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/connector_table.h"
#include "support/connector_kit.h"
#include "support/scripted_dialogs.h"
#include "portals/facebook/fake_facebook.h"
#include "portals/facebook/group_list_fixture.h"

namespace {

// Three links, two groups. The first label loses its outer spaces and question mark, " usato ?"
// becoming "usato"; the second is dropped because 1100 characters stand between link and label;
// the third has its entity decoded, "a &amp; b" becoming "a & b".
TEST(JoinedGroups, LinksGiveNameAndIdAndLongChunksAreSkipped) {
  const std::string site = "https://www.facebook.com";
  const std::string page = "<a href=\"https://www.facebook.com/groups/55/\"><svg aria-label=\" usato ?\"><mask id=\"a\">"
                           "<a href=\"https://www.facebook.com/groups/66/\">" + std::string(1100, 'x') +
                           "aria-label=\"lungo\"><mask id=\"b\">"
                           "<a href=\"https://www.facebook.com/groups/77/\"><svg aria-label=\"a &amp; b\"><mask id=\"c\">";
  // A line is the state digit, the member count in brackets, the name and the id. With no group
  // page read, the state is 1 and the count "n/d".
  EXPECT_EQ(ParseJoinedGroups(page, site), (std::vector<std::string>{"1(n/d) | usato - 55", "1(n/d) | a & b - 77"}));
}

// A page of many groups is read whole in one pass, up to the cap; anchors without their end
// marker give no group.
TEST(JoinedGroups, ALongPageIsReadUpToTheCap) {
  const std::string site = "https://www.facebook.com";
  std::string page;
  // Five links more than the cap, numbered from 0, so the last one kept must carry the number
  // kMaxJoinedGroups - 1.
  for (size_t i = 0; i < kMaxJoinedGroups + 5; ++i)
    page += "<a href=\"https://www.facebook.com/groups/" + std::to_string(i) + "/\"><svg aria-label=\"gruppo " +
            std::to_string(i) + "\"><mask id=\"m\">";
  const std::vector<JoinedGroup> groups = ParseJoinedGroupEntries(page, site);
  ASSERT_EQ(groups.size(), kMaxJoinedGroups);
  EXPECT_EQ(groups.front().Id, "0");
  EXPECT_EQ(groups.back().Id, std::to_string(kMaxJoinedGroups - 1));
  EXPECT_EQ(groups.back().Name, "gruppo " + std::to_string(kMaxJoinedGroups - 1));

  std::string unmasked;
  // None of these links has a label or an end marker. A reader that searched the rest of the page
  // anew for each would do work growing with the square of their number.
  for (int i = 0; i < 20000; ++i) unmasked += "<a href=\"https://www.facebook.com/groups/" + std::to_string(i) + "/\">";
  EXPECT_TRUE(ParseJoinedGroupEntries(unmasked, site).empty());
}

// State 0 is a page with a count and no obstacle, 2 a pending request, paused posting or
// unavailable content, and 1 a page that tells nothing. The count differs too: it is empty when
// state 2 comes without one, but "n/d" in state 1.
TEST(JoinedGroups, MembershipFromTheFetchedGroupPage) {
  struct Case {
    std::string page;
    char state;
    std::string members;
  };
  const std::vector<Case> cases = {
      {"{\"formatted_count_text\":\"Membri: 1.234\"}", '0', "1.234"},
      {"<div>La tua richiesta di iscrizione è in sospeso</div>{\"formatted_count_text\":\"Membri: 56\"}", '2', "56"},
      {"La pubblicazione dei post in questo gruppo è stata messa temporaneamente in pausa", '2', ""},
      {"\"props\":{\"title\":\"Questo contenuto non è al momento disponibile\"}", '2', ""},
      // Matched as written: a lower-cased text is not the pending request.
      {"la tua richiesta di iscrizione è in sospeso", '1', "n/d"},
      // A page without the count (empty, not loaded, another page) tells nothing.
      {"", '1', "n/d"},
      {"<form><input name=\"email\"></form>", '1', "n/d"},
  };
  // The page text is added to a failure so that the case can be told apart.
  for (const auto& c : cases) {
    const GroupMembership m = ReadGroupMembership(c.page);
    EXPECT_EQ(m.State, c.state) << c.page;
    EXPECT_EQ(m.Members, c.members) << c.page;
  }
  EXPECT_EQ(FoundGroupLine('2', "56", "usato roma", "222"), "2(56) | usato roma - 222");
}

// Sorting needs a strict order: captions that differ only in case must not be less than each other
// in either direction. By plain character codes "abc" would come after "ABD", since 'a' is 97 and
// 'A' is 65.
TEST(JoinedGroups, CaptionOrderIsStrictAndIgnoresCase) {
  EXPECT_TRUE(GroupCaptionLess("abc", "ABD"));
  EXPECT_FALSE(GroupCaptionLess("ABC", "abc"));
  EXPECT_FALSE(GroupCaptionLess("abc", "ABC"));
}


TEST_F(GroupListTest, ReaderFillsTheSortedListAndTheCommandsKeepTheStoredList) {
  CallService("marketplace", &ConnectorServices::CaricaListaGruppi, "TForm_ScegliGruppiMarketplace.CaricaListaGruppi");
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(form->LabelAggiornaLista, Qt::LeftButton);
  // The click itself puts in this waiting row; the groups found take its place when the run ends.
  EXPECT_EQ(form->ListaGruppiFacebook->topLevelItem(0)->text(0).toStdString(), "Attendere...");
  ASSERT_TRUE(PumpUntil([&] { return RunningFacebookRuns() == 0 && form->LabelAggiornaLista->isEnabled(); }, 60000));
  ASSERT_EQ(form->ListaGruppiFacebook->topLevelItemCount(), 2);
  // The state digit at the front of the reader's line is not shown: "1(n/d) | auto & moto - 111"
  // appears without its 1. The rows are sorted by caption, so 111 comes first.
  EXPECT_EQ(form->ListaGruppiFacebook->topLevelItem(0)->text(0).toStdString(), "(n/d) | auto & moto - 111");
  EXPECT_EQ(form->ListaGruppiFacebook->topLevelItem(1)->text(0).toStdString(), "(n/d) | usato roma - 222");

  // One group, then all: the one already stored is not added again.
  form->ListaGruppiFacebook->setCurrentItem(form->ListaGruppiFacebook->topLevelItem(1));
  QTest::mouseClick(form->BtAggiungiGruppo, Qt::LeftButton);
  EXPECT_EQ(Stored(), "(n/d) | usato roma - 222");
  QTest::mouseClick(form->BtAggiungiGruppo, Qt::LeftButton);
  EXPECT_EQ(Stored(), "(n/d) | usato roma - 222");
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(form->BtAggiungiTuttiIGruppi, Qt::LeftButton);
  EXPECT_TRUE(dialogs.WasAsked("Aggiungere tutti i gruppi?"));
  // Group 222 was stored by the single add, so adding both writes only 111.
  EXPECT_EQ(Stored(), "(n/d) | auto & moto - 111|(n/d) | usato roma - 222");
  EXPECT_EQ(form->ListaMieiGruppi->headerItem()->text(0).toStdString(), "Nome gruppo (2)");
  // The lock is free again after the question and the writes.
  EXPECT_TRUE(DatabaseLock.TryEnter());
  DatabaseLock.Leave();

  // A refused question must leave both rows; the same command is then repeated with a Yes.
  dialogs.PushAnswer(platform::Answer::No);
  QTest::mouseClick(form->BtRimuoviTutti, Qt::LeftButton);
  EXPECT_EQ(form->ListaMieiGruppi->topLevelItemCount(), 2);
  dialogs.PushAnswer(platform::Answer::Yes);
  QTest::mouseClick(form->BtRimuoviTutti, Qt::LeftButton);
  EXPECT_EQ(Stored(), "");
  EXPECT_EQ(form->ListaMieiGruppi->topLevelItemCount(), 0);
  form->close();
  delete form;
}

TEST_F(GroupListTest, MemberCheckReadsEachGroupPageForItsMembersAndPendingRequest) {
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(form->MemberCount, Qt::LeftButton);
  ASSERT_TRUE(form->MemberCount->isChecked());
  QTest::mouseClick(form->LabelAggiornaLista, Qt::LeftButton);
  // A longer wait than for the plain reading, because a page is also loaded for each group.
  ASSERT_TRUE(PumpUntil([&] { return RunningFacebookRuns() == 0 && form->LabelAggiornaLista->isEnabled(); }, 90000));
  ASSERT_EQ(form->ListaGruppiFacebook->topLevelItemCount(), 2);
  // A member of 111; the request for 222 is still pending.
  QTreeWidgetItem* member = form->ListaGruppiFacebook->topLevelItem(0);
  QTreeWidgetItem* pending = form->ListaGruppiFacebook->topLevelItem(1);
  EXPECT_EQ(member->text(0).toStdString(), "(1.234) | auto & moto - 111");
  // The state digit removed from the caption is kept as the row's user data: 0 for the group
  // already joined and 2 for the pending request below.
  EXPECT_EQ(member->data(0, Qt::UserRole).toInt(), 0);
  EXPECT_EQ(pending->text(0).toStdString(), "(56) | usato roma - 222");
  EXPECT_EQ(pending->data(0, Qt::UserRole).toInt(), 2);
  EXPECT_EQ(form->ListaGruppiFacebook->headerItem()->text(0).toStdString(), "Nome Gruppo (trovati : 2)");
  form->close();
  delete form;
}

}  // namespace

#include <QAction>
#include <QEnterEvent>

#include "portals/facebook/groups.h"
#include "publishing/browser_windows.h"

namespace {

// The one browser window open, or nullptr.
TForm_LoginFacebook* OnlyBrowserForm() {
  // The lock covers both the size check and the access to the first entry. It is released on
  // return, so the pointer is good only while that window stays open. With two or more windows the
  // result is nullptr too.
  std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
  return OpenBrowserForms.size() == 1 ? OpenBrowserForms.front() : nullptr;
}

void CloseBrowserForms() {
  // The windows are copied under the lock and closed after it is released, because closing can
  // change OpenBrowserForms, which must not happen in a loop over it.
  std::vector<TForm_LoginFacebook*> forms;
  {
    std::lock_guard<std::recursive_mutex> lock(BrowserFormsLock);
    forms.assign(OpenBrowserForms.begin(), OpenBrowserForms.end());
  }
  for (auto* form : forms) form->close();
  // Windows leave the count as events are processed, so the wait has to pump them.
  PumpUntil([] { return CountBrowserForms() == 0; }, 10000);
}

TEST_F(GroupListTest, VisitGroupOfTheStoredListAndOfTheChooserOpensTheGroupPage) {
  Database->Execute("INSERT INTO table_opzioni (opzione, valore) VALUES ('GRUPPIMARKETPLACE', ?)",
                    {"Mercatino Roma - 101"});
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->ListaMieiGruppi->topLevelItemCount(), 1);
  ASSERT_TRUE(form->ListaMieiGruppi->actions().contains(form->Visitagruppo1));
  EXPECT_EQ(form->Visitagruppo1->text(), "Visita gruppo");
  form->Visitagruppo1->trigger();  // no row selected: nothing
  EXPECT_EQ(CountBrowserForms(), 0);
  form->ListaMieiGruppi->setCurrentItem(form->ListaMieiGruppi->topLevelItem(0));
  form->Visitagruppo1->trigger();
  TForm_LoginFacebook* window = OnlyBrowserForm();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // The address is built from the id at the end of the caption: "Mercatino Roma - 101" leads to
  // /groups/101.
  EXPECT_TRUE(PumpUntil([&] { return window->CurrentAddress() == fb.Url() + "/groups/101"; }, 30000))
      << window->CurrentAddress();
  CloseBrowserForms();
  form->close();
  delete form;

  // The chooser of the checked ad: the group id is the row's sub-item.
  QTreeWidget lista;
  // A local list takes the place of the main window's. The service gets a function that refers to
  // this variable, so it is cleared again at the end of the test, before the list goes out of
  // scope.
  lista.setColumnCount(10);
  MainWindowService().Lista = [&lista] { return &lista; };
  const KitAd& ad = db.Ad("10");
  auto* item = new QTreeWidgetItem(&lista);
  item->setText(kListAdIdColumn, QString::fromStdString(ad.Id));
  // The chooser works on the checked ads, so the row needs both the ad's id and the check mark.
  item->setCheckState(0, Qt::Checked);
  TForm_SelezionaGruppiMercatini* chooser = OpenGroupChooser(&lista);
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(chooser->ListaGruppi->actions().contains(chooser->Visitagruppo1));
  chooser->ListaGruppi->setCurrentItem(chooser->ListaGruppi->topLevelItem(0));
  chooser->Visitagruppo1->trigger();
  window = OnlyBrowserForm();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return window->CurrentAddress() == fb.Url() + "/groups/101"; }, 30000))
      << window->CurrentAddress();
  CloseBrowserForms();

  // The links are underlined while the pointer is over them.
  for (QPushButton* link : {chooser->SelectAll, chooser->Label3, chooser->Label5}) {
    // The events are sent by hand, so no real pointer is needed. sendEvent returns after they are
    // handled, and the font can be checked at once.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline()) << link->objectName().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline()) << link->objectName().toStdString();
  }
  chooser->close();
  MainWindowService().Lista = nullptr;
}

TEST_F(GroupListTest, AReaderThatFindsTheLoginFormOpensTheLoginPage) {
  // The session is ended before the refresh, so the reader meets the login form instead of the
  // groups page.
  fb.SetLoggedIn(false);
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  QTest::mouseClick(form->LabelAggiornaLista, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return RunningFacebookRuns() == 0 && form->LabelAggiornaLista->isEnabled(); }, 60000));
  EXPECT_TRUE(dialogs.WasAsked("LOGIN NECESSARIO!\r\nEffettua il login a facebook e poi ripeti l'operazione!"));
  TForm_LoginFacebook* window = nullptr;
  // The condition also stores the window it finds, for the checks that follow.
  ASSERT_TRUE(PumpUntil([&] { return (window = OnlyBrowserForm()) != nullptr; }, 10000));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(PumpUntil([&] { return window->CurrentAddress() == fb.Url() + "/login"; }, 30000))
      << window->CurrentAddress();
  CloseBrowserForms();
  form->close();
  delete form;
}

}  // namespace

namespace {

TEST_F(GroupListTest, AGroupsPageItDoesNotRecogniseIsSaidAndAddsNothing) {
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  // One window goes through the bad pages in turn. The dialog count is taken anew in each round,
  // so a message from an earlier page cannot stand for this one.
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    SCOPED_TRACE(bad.Name);
    fb.SetJoinsMode(bad.Mode);
    const size_t asked = dialogs.Count();
    QTest::mouseClick(form->LabelAggiornaLista, Qt::LeftButton);
    ASSERT_TRUE(
        PumpUntil([&] { return RunningFacebookRuns() == 0 && form->LabelAggiornaLista->isEnabled(); }, 60000));
    EXPECT_EQ(dialogs.Count(), asked + 1);
    EXPECT_TRUE(dialogs.WasAsked("Non ho trovato nessun gruppo: la pagina dei tuoi gruppi non si è caricata o non è "
                                 "stata riconosciuta. Riprova tra qualche minuto."));
    // No rows at all also means that the waiting row was taken away.
    EXPECT_EQ(form->ListaGruppiFacebook->topLevelItemCount(), 0);
    // With nothing found there is nothing to add, and no answer is queued for a question.
    QTest::mouseClick(form->BtAggiungiTuttiIGruppi, Qt::LeftButton);
    EXPECT_EQ(Stored(), "");
  }
  form->close();
  delete form;
}

}  // namespace

namespace {

// Here the list of joined groups loads normally and only the group pages are bad, so both groups
// must still be listed, with state 1 and no count.
TEST_F(GroupListTest, MemberCheckOfAGroupPageItDoesNotRecogniseLeavesTheGroupUnchecked) {
  auto* form = ShowGroupListWindow();
  ASSERT_NE(form, nullptr);
  // Ticked once, before the loop, since another click would untick it.
  QTest::mouseClick(form->MemberCount, Qt::LeftButton);
  for (const BadBrowserPage& bad : kBadBrowserPages) {
    SCOPED_TRACE(bad.Name);
    fb.SetGroupMode(bad.Mode);
    QTest::mouseClick(form->LabelAggiornaLista, Qt::LeftButton);
    ASSERT_TRUE(
        PumpUntil([&] { return RunningFacebookRuns() == 0 && form->LabelAggiornaLista->isEnabled(); }, 120000));
    ASSERT_EQ(form->ListaGruppiFacebook->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
      QTreeWidgetItem* row = form->ListaGruppiFacebook->topLevelItem(i);
      EXPECT_EQ(row->data(0, Qt::UserRole).toInt(), 1) << row->text(0).toStdString();
      // The first six characters are the bracketed count and its space; a number read from a bad
      // page would show here, as in "(56) |".
      EXPECT_EQ(row->text(0).left(6).toStdString(), "(n/d) ");
    }
  }
  form->close();
  delete form;
}

}  // namespace
