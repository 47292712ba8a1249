/*
 * Drives the WhatsApp window from its widgets, checking the replies kept in table_whatsapp, the
 * text typed into the chat page and the address opened for a phone number. Tests that load a page
 * use a local HTTP server, whose handler records each request for the test to wait on. The others
 * build a window of their own and touch only the database and the dialogs. A reply's id links the
 * two sides: it is the row key and, behind "cop", "msg" or "del", the name of its item in the
 * three menus.
 */
#include "support/browser_support.h"

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <mutex>
#include <set>
#include <tuple>

#include "crm/crm.h"
#include "crm/whatsapp_form.h"
#include "crm_test_support.h"
#include "support/fake_http_server.h"

namespace {

// A page with the class names the quick replies look for; it records what was typed and sent.
constexpr const char* kChatPage = R"html(<!doctype html><html><body>
<div class="_13NKt copyable-text selectable-text">cerca</div>
<div class="_13NKt copyable-text selectable-text" contenteditable="true" id="box"></div>
<button class="_4sWnG" onclick="window.sent = (window.inserted || '')">Invia</button>
<script>
var original = document.execCommand.bind(document);
document.execCommand = function(c, u, v) {
  if (c === 'insertText') window.inserted = (window.inserted || '') + v;
  return original(c, u, v);
};
</script></body></html>)html";

// Looks the item up by object name, because the visible text is only a caption made from the
// reply. Gives nullptr when no item has that name, so a test checks the result where absence is a
// possible outcome.
QAction* ActionNamed(QMenu* menu, const QString& name) {
  for (QAction* a : menu->actions())
    if (a->objectName() == name) return a;
  return nullptr;
}

}  // namespace

// The reply becomes a quoted script string: quotes and backslashes are escaped and "\r\n" shrinks
// to a single "\n", while "</script>" goes through as it is.
TEST(WhatsAppScripts, ReplyEntersAsAJsonLiteral) {
  EXPECT_EQ(WhatsAppInsertTextScript("Ciao \"Mario\"\r\nA presto \\ </script>"),
            "document.execCommand(\"insertText\", false, \"Ciao \\\"Mario\\\"\\nA presto \\\\ </script>\");");
  // A menu item has one line, so the line break of the reply is shown as " » ".
  EXPECT_EQ(WhatsAppMenuCaption("Riga uno\r\nRiga due"), "Riga uno \u00BB Riga due");
}

// Fixture for the tests that load a page. The server answers with kChatPage whatever the path, and
// seen_ holds the requests as "path" or "path?phone=number".
class WhatsAppTest : public CrmTest {
 protected:
  // The order matters: the handler is registered before the server starts, and the address is put
  // in the environment after the start and before a test opens the window.
  WhatsAppTest() {
    browser_test::BrowserTestProfile();
    browser_test::ShortKeepAlive(server_.server());
    server_.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // req.path carries no query, so the phone number is added by hand; "/send" with phone
        // 393331234567 is kept as "/send?phone=393331234567".
        seen_.insert(req.path + (req.has_param("phone") ? "?phone=" + req.get_param_value("phone") : ""));
      }
      res.set_content(kChatPage, "text/html");
    });
    server_.Start();
    setenv("BRIVOLAMPEX_WHATSAPP_URL", server_.base_url().c_str(), 1);
  }
  // This body runs before the members are destroyed, so the window is gone while the server and
  // the set of requests still exist.
  ~WhatsAppTest() override { delete Form_WhatsApp; }
  // Takes the same lock as the handler, which runs on a server thread. Don't call it with mutex_
  // already held: the mutex is not recursive.
  bool Seen(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.count(path) > 0;
  }

  FakeHttpServer server_;
  std::mutex mutex_;
  std::set<std::string> seen_;
};

TEST_F(WhatsAppTest, StoredReplyIsTypedAndSentInTheChat) {
  TForm_WhatsApp& w = WhatsAppWindow();
  // A new reply through the configuration tab.
  QTest::mouseClick(w.BtGestisciMessaggi, Qt::LeftButton);
  // The click fills the menu and opens it. It is hidden again and the item triggered directly, so
  // the test doesn't depend on where the popup appears.
  w.Messaggi->hide();
  ASSERT_NE(ActionNamed(w.Messaggi, "new"), nullptr);
  ActionNamed(w.Messaggi, "new")->trigger();
  EXPECT_EQ(w.IdMess->text().toStdString(), "??");
  QTest::keyClicks(w.TestoMess, "Buongiorno \"signore\"");
  QTest::keyClick(w.TestoMess, Qt::Key_Return);
  QTest::keyClicks(w.TestoMess, "a presto");
  QTest::mouseClick(w.BtConferma, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.WasAsked("Messaggio Aggiunto con successo!"));
  // The Return typed in the box is stored as "\r\n", not as the "\n" the text box uses.
  EXPECT_EQ(Database->Query("SELECT messaggio FROM table_whatsapp").Scalar(), "Buongiorno \"signore\"\r\na presto");
  const std::string id = Database->Query("SELECT id FROM table_whatsapp").Scalar();

  // Nothing is stored without a text.
  QTest::mouseClick(w.BtConferma, Qt::LeftButton);
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_whatsapp").Scalar(), "1");

  ShowWhatsApp();
  // Both conditions are needed: the request is recorded before the answer is sent, so Seen alone
  // would be true with the page still loading.
  ASSERT_TRUE(browser_test::PumpUntil([&] { return Seen("/") && !w.Web->Loading(); }, 15000));
  ASSERT_TRUE(browser_test::PumpUntil(
      [&] { return w.Web->Evaluate("document.getElementById('box') !== null", 1000).toBool(); }, 10000));
  QTest::mouseClick(w.BtRisposta, Qt::LeftButton);
  w.PopupSelectReply->hide();
  QAction* reply = ActionNamed(w.PopupSelectReply, QString::fromStdString("cop" + id));
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->text().toStdString(), "Buongiorno \"signore\" \u00BB a presto");
  reply->trigger();
  QVariant sent;
  ASSERT_TRUE(browser_test::PumpUntil(
      [&] {
        // window.sent exists only after the page's send button was clicked. Until then the script
        // gives null and the wait goes on; a click with nothing inserted would give "" and fail
        // the comparison below.
        sent = w.Web->Evaluate("window.sent === undefined ? null : window.sent", 1000);
        return sent.isValid() && !sent.isNull();
      },
      10000));
  // The stored "\r\n" reaches the page as "\n", as in the script test above.
  EXPECT_EQ(sent.toString().toStdString(), "Buongiorno \"signore\"\na presto");

  // A reply deleted meanwhile cannot be edited.
  Database->Execute("DELETE FROM table_whatsapp");
  // The handler is called with the item's name, since a menu filled now would no longer offer the
  // deleted reply.
  w.GestisciMessaggioClick("msg" + id);
  EXPECT_EQ(w.TestoMess->toPlainText().toStdString(), "Errore nel recuperare questo messaggio.");

  // A number not in the contacts.
  w.PageControl->setCurrentIndex(1);
  w.Numero->clear();
  QTest::keyClicks(w.Numero, "3331234567");
  QTest::keyClick(w.Numero, Qt::Key_Return);
  EXPECT_EQ(w.PageControl->currentIndex(), 0);
  // The ten digits typed get the country prefix: 3331234567 is requested as 393331234567.
  EXPECT_TRUE(browser_test::PumpUntil([&] { return Seen("/send?phone=393331234567"); }, 10000));
  w.hide();
}

namespace {

// The NULL id lets SQLite assign the key. It is returned as text, ready to be joined to a menu
// prefix or bound to a query.
std::string AddReply(const std::string& text) {
  Database->Execute("INSERT INTO table_whatsapp VALUES (NULL,?)", {text});
  return std::to_string(Database->LastInsertRowId());
}

std::string Reply(const std::string& id) {
  return Database->Query("SELECT messaggio FROM table_whatsapp WHERE id = ?", {id}).Scalar();
}

// The menu's item as its button fills it.
QAction* MenuItem(QPushButton* button, QMenu* menu, const std::string& name) {
  // The click is what fills the menu, so callers come back here for each item they trigger instead
  // of keeping an old pointer.
  QTest::mouseClick(button, Qt::LeftButton);
  menu->hide();
  return ActionNamed(menu, QString::fromStdString(name));
}

}  // namespace

TEST_F(CrmTest, WhatsAppSaveWithNothingToStoreSaysWhatIsMissing) {
  TForm_WhatsApp w;
  // A stored reply must exist so that the count at the end can show that neither refused save
  // added, changed or removed a row.
  const std::string altro = AddReply("Altro");
  // Nothing chosen: no reply is being edited.
  QTest::keyClicks(w.TestoMess, "Testo");
  QTest::mouseClick(w.BtConferma, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().back(),
            "Scegli prima, con \"Gestisci Messaggi\", il messaggio da modificare o un nuovo messaggio.");
  // A reply chosen and its text emptied.
  MenuItem(w.BtGestisciMessaggi, w.Messaggi, "msg" + altro)->trigger();
  w.TestoMess->clear();
  QTest::mouseClick(w.BtConferma, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().back(), "Scrivi il testo del messaggio prima di salvarlo.");
  EXPECT_EQ(Reply(altro), "Altro");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_whatsapp").Scalar(), "1");
}

TEST_F(CrmTest, WhatsAppRepliesAreEditedAndDeletedThroughTheirMenus) {
  TForm_WhatsApp w;
  const std::string sconto = AddReply("Sconto 10% & spedizione\r\ngratis");
  const std::string altro = AddReply("Altro");
  // An "&" is shown as it is in every menu.
  for (auto [button, menu, prefix] : {std::tuple{w.BtRisposta, w.PopupSelectReply, "cop"},
                                      std::tuple{w.BtGestisciMessaggi, w.Messaggi, "msg"},
                                      std::tuple{w.BtEliminaMessaggi, w.EliminaMessaggi, "del"}}) {
    QAction* item = MenuItem(button, menu, prefix + sconto);
    ASSERT_NE(item, nullptr) << prefix;
    // Qt derives iconText from the text by dropping the "&" of a shortcut and turning "&&" into
    // "&". The sign survives here only if the caption doubled it.
    EXPECT_EQ(item->iconText().toStdString(), "Sconto 10% & spedizione \u00BB gratis") << prefix;
  }

  // An edit is stored.
  MenuItem(w.BtGestisciMessaggi, w.Messaggi, "msg" + altro)->trigger();
  EXPECT_EQ(w.IdMess->text().toStdString(), altro);
  w.TestoMess->selectAll();
  QTest::keyClicks(w.TestoMess, "Altro ancora");
  QTest::mouseClick(w.BtConferma, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().back(), "Messaggio modificato con successo!");
  EXPECT_EQ(Reply(altro), "Altro ancora");
  // A successful save leaves no reply chosen.
  EXPECT_TRUE(w.IdMess->text().isEmpty());

  // The reply is deleted elsewhere while it is being edited: nothing is said to be saved and the
  // text is kept, to be stored as a new reply.
  MenuItem(w.BtGestisciMessaggi, w.Messaggi, "msg" + altro)->trigger();
  w.TestoMess->selectAll();
  QTest::keyClicks(w.TestoMess, "Testo da non perdere");
  Database->Execute("DELETE FROM table_whatsapp WHERE id = ?", {altro});
  const size_t asked = dialogs_.Count();
  QTest::mouseClick(w.BtConferma, Qt::LeftButton);
  // Exactly one message: the failed save must not be followed by a success message.
  ASSERT_EQ(dialogs_.Count(), asked + 1);
  EXPECT_EQ(dialogs_.Texts().back(),
            "Questo messaggio è stato eliminato nel frattempo: il testo non è stato salvato. Premi di nuovo "
            "\"Salva/Modifica\" per salvarlo come nuovo messaggio.");
  EXPECT_EQ(w.TestoMess->toPlainText().toStdString(), "Testo da non perdere");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_whatsapp").Scalar(), "1");
  // The same click now inserts, because the failed save left the form ready for a new reply.
  QTest::mouseClick(w.BtConferma, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts().back(), "Messaggio Aggiunto con successo!");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_whatsapp WHERE messaggio = 'Testo da non perdere'").Scalar(),
            "1");

  // Delete: No keeps the reply, Yes removes it.
  dialogs_.PushAnswer(platform::Answer::No);
  // The answer is queued before the trigger, which asks its question while it runs.
  MenuItem(w.BtEliminaMessaggi, w.EliminaMessaggi, "del" + sconto)->trigger();
  EXPECT_EQ(dialogs_.Texts().back(), "Eliminare questo messaggio?\r\nSconto 10% & spedizione \u00BB gratis");
  EXPECT_EQ(Reply(sconto), "Sconto 10% & spedizione\r\ngratis");
  dialogs_.PushAnswer(platform::Answer::Yes);
  MenuItem(w.BtEliminaMessaggi, w.EliminaMessaggi, "del" + sconto)->trigger();
  EXPECT_EQ(dialogs_.Texts().back(), "Messaggio eliminato con successo!");
  EXPECT_EQ(Database->Query("SELECT COUNT(*) FROM table_whatsapp WHERE id = ?", {sconto}).Scalar(), "0");
}

TEST_F(CrmTest, WhatsAppRestoreButtonPutsTheWholeWindowAtTheTopLeft) {
  TForm_WhatsApp w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.move(300, 200);
  QTest::mouseClick(w.BtTop, Qt::LeftButton);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // frameGeometry includes the title bar and borders, while size() below is the inside alone. The
  // available area leaves out system bars, so its corner need not be 0,0.
  EXPECT_EQ(w.frameGeometry().topLeft(), screen.topLeft());
  EXPECT_EQ(w.size(), QSize(750, 700));
}

TEST(WhatsAppNumber, OnlyTheDigitsWithoutTheFixedPrefix) {
  // The prefix goes only when a full number is left: 393331234567 loses its 39, but the ten digits
  // 3931234567 merely begin with 39 and stay whole. Reading stops before "&text=ciao", and a text
  // without digits gives "".
  const std::pair<const char*, const char*> cases[] = {
      {"3331234567", "3331234567"},        {"333 123 4567", "3331234567"},
      {"+39 333 123 4567", "3331234567"},  {"0039 333 1234567", "3331234567"},
      {"393331234567", "3331234567"},      {"333-1234567&text=ciao", "3331234567"},
      {"3931234567", "3931234567"},        {"Numero", ""}};
  for (const auto& [typed, digits] : cases) EXPECT_EQ(WhatsAppChatNumber(typed), digits) << typed;
}

TEST_F(WhatsAppTest, TypedNumberOpensTheChatWithItsDigitsOnly) {
  TForm_WhatsApp& w = WhatsAppWindow();
  w.show();
  for (const char* typed : {"333 123 4567", "+39 333-123-4567&text=ciao"}) {
    SCOPED_TRACE(typed);
    w.PageControl->setCurrentIndex(1);
    w.Numero->clear();
    QTest::keyClicks(w.Numero, typed);
    QTest::keyClick(w.Numero, Qt::Key_Return);
    EXPECT_EQ(w.PageControl->currentIndex(), 0);
    ASSERT_TRUE(browser_test::PumpUntil([&] { return Seen("/send?phone=393331234567"); }, 10000));
    // Emptied so that the second number has to cause a request of its own. The lock is taken after
    // the wait, because Seen locks the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }
  // Without a number nothing is loaded and the user is told.
  w.PageControl->setCurrentIndex(1);
  w.Numero->clear();
  QTest::keyClick(w.Numero, Qt::Key_Return);
  EXPECT_EQ(dialogs_.Texts().back(), "Inserisci il numero di telefono a cui inviare il messaggio!");
  // The number tab stays in front, unlike after a valid number.
  EXPECT_EQ(w.PageControl->currentIndex(), 1);
  w.hide();
}
