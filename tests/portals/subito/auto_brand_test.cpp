/*
 * Checks the Subito look-up of car and bike models and versions, first as plain functions
 * (address, target list, answer parsing) and then as a whole worker. The worker tests run against
 * a local HTTP server and a real editor window: SetUp registers the routes, starts the server and
 * points the endpoint variable at it, Run starts a worker on the editor's widgets, and the test
 * waits for it before reading them. One route answers normally, one fails with status 500 and one
 * is held by a gate. The endpoint variable and the timeout outlive a single test, so TearDown puts
 * them back.
 */
#include "portals/subito/auto_brand.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalBlocker>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "core/endpoints.h"
#include "core/system_helpers.h"
#include "support/fake_http_server.h"
#include "support/temp_data_folder.h"
#include "editor/editor.h"
#include "editor/form_nuovo_articolo.h"
#include "support/scripted_dialogs.h"

namespace {

// One row gives the four codes, the address they must produce and the combo box the answer belongs
// to. With no codes there is nothing to ask, so the path is empty and the list is nullopt.
struct PathCase {
  const char *car_brand, *car_model, *bike_brand, *bike_model, *path;
  std::optional<EditorList> list;
};

TEST(SubitoAutoBrandPath, ChoosesTheListByTheCodesGiven) {
  // A brand alone asks for its models; adding a model code moves on to the versions, so 000083
  // with 0123 goes to carversions.js carrying both codes. The brand "a&b" has to arrive as a%26b,
  // because a bare & would end the value and begin another parameter.
  const PathCase cases[] = {
      {"000083", "", "", "", "/templates/api/carmodels.js?v=5&carbrand=000083", EditorList::AutoModello},
      {"000083", "0123", "", "", "/templates/api/carversions.js?v=5&carbrand=000083&carmodel=0123",
       EditorList::AutoAllestimento},
      {"", "", "000016", "", "/templates/api/bikemodels.js?v=5&bikebrand=000016", EditorList::MotoModello},
      {"", "", "000016", "77", "/templates/api/bikeversions.js?v=5&bikebrand=000016&bikemodel=77",
       EditorList::MotoAllestimento},
      {"a&b", "", "", "", "/templates/api/carmodels.js?v=5&carbrand=a%26b", EditorList::AutoModello},
      {"", "", "", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubitoAutoBrandPath(c.car_brand, c.car_model, c.bike_brand, c.bike_model), c.path) << c.path;
    EXPECT_EQ(SubitoAutoBrandList(c.car_brand, c.car_model, c.bike_brand, c.bike_model), c.list) << c.path;
  }
}

TEST(SubitoTemplatesEndpoint, DefaultAndOverride) {
  // A value inherited from the shell would hide the default address.
  unsetenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL");
  EXPECT_EQ(EndpointUrl(Endpoint::SubitoTemplates, "/templates/api/carmodels.js"),
            "https://www.subito.it/templates/api/carmodels.js");
  EXPECT_EQ(EndpointVariable(Endpoint::SubitoTemplates), "BRIVOLAMPEX_SUBITO_TEMPLATES_URL");
  setenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL", "http://127.0.0.1:9/", 1);
  // The override ends in a slash and the path begins with one, yet the result has a single slash
  // between them.
  EXPECT_EQ(EndpointUrl(Endpoint::SubitoTemplates, "/x"), "http://127.0.0.1:9/x");
  // Checked while the Subito override is still set: it must not leak into another endpoint.
  EXPECT_EQ(EndpointUrl(Endpoint::Vendor), "https://www.brivolampex.it");
  unsetenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL");
}

// With versions true the expected lines begin with an empty one, which lets the user leave the
// version blank.
struct ParseCase {
  const char* answer;
  bool versions;
  std::vector<std::string> lines;
};

TEST(ParseSubitoTemplateList, ReadsIdAndValuePairsInOrder) {
  const ParseCase cases[] = {
      {R"([{"id":"000001","value":"Giulietta"},{"id":"000002","value":"MiTo"}])", false,
       {"000001 - Giulietta", "000002 - MiTo"}},
      {R"([{"id":"9","value":"1.4 T-Jet"}])", true, {"", "9 - 1.4 T-Jet"}},
      {R"([{"id":"1","value":"Citro\u00ebn \"C3\" 1\/2"}])", false, {"1 - Citroën \"C3\" 1/2"}},
      {"<html>Service Unavailable</html>", false, {}},
      {"<html>Service Unavailable</html>", true, {""}},
      {R"([{"id":"1","value":"A"},{"id":"2","value":"trunc)", false, {"1 - A"}},
      {R"([{"id":"1","value":"A"},{"id":"2"}])", false, {"1 - A"}},
      {"", false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSubitoTemplateList(c.answer, c.versions), c.lines) << c.answer;
}

// Lets a handler hold its answer until the test releases it (at most 3 s).
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  // The predicate covers both a release that came before the wait and a spurious wake-up. If the 3
  // seconds run out the handler simply goes on to answer.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(3), [this] { return open; });
  }
  // May be called again: open stays true, so later waits return at once. TearDown relies on this
  // after a test that has already released the gate.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// The ad editor with an old item in its car and bike lists, the car panel disabled and the
// wait panel shown, as a look-up starts.
struct Editor {
  // Has to stay the first member, since the initialisers below read their widgets from it in
  // declaration order.
  std::unique_ptr<TForm_NuovoArticolo> window = std::make_unique<TForm_NuovoArticolo>();
  QWidget* panel = window->PanelAutoInside;
  QWidget* wait = window->PanelAggiornamento;
  QComboBox* models = window->Auto_Modello;
  QComboBox* versions = window->Auto_Allestimento;
  QComboBox* bike_models = window->Moto_Modello;
  int model_changes = 0;

  Editor() {
    for (QComboBox* list : {models, versions, bike_models}) {
      QSignalBlocker quiet(list);  // no look-up of the editor's own
      list->clear();
      list->addItem("vecchio");
      list->setEnabled(false);
    }
    // Connected only after the old item is in place, so the counter starts from 0 and counts just
    // what the look-up causes.
    QObject::connect(models, &QComboBox::currentIndexChanged, [this] { ++model_changes; });
    panel->setEnabled(false);
    // A child widget is visible only while its window is shown. Without this the later checks that
    // the wait panel is hidden would pass whatever the worker did.
    window->show();
    wait->show();
  }
};

class SubitoAutoBrandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallEditor();  // the editor's list filling, as the program has it
    databases = std::make_unique<TestDatabases>(folder);
    server.server().Get("/templates/api/carmodels.js", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The handler runs on a server thread while the test reads these strings on its own, so
        // both sides take the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        brand = req.get_param_value("carbrand");
        version = req.get_param_value("v");
        user_agent = req.get_header_value("User-Agent");
      }
      res.set_content(R"([{"id":"000010","value":"Giulia"},{"id":"000011","value":"Stelvio"}])",
                      "application/javascript");
    });
    server.server().Get("/templates/api/carversions.js", [](const httplib::Request&, httplib::Response& res) {
      // The body holds an id and value pair on purpose: a look-up that ignored the status might
      // list it as a version.
      res.status = 500;
      res.set_content(R"({"id":"x","value":"y"})", "text/plain");
    });
    server.server().Get("/templates/api/bikemodels.js", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the answer longer than the 200 ms limit that the timeout test sets.
      gate.Wait();
      res.set_content(R"([{"id":"1","value":"RS 125"}])", "application/javascript");
    });
    server.Start();
    // Set after Start, when the server's address is settled, and before a worker is run.
    setenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL", server.base_url().c_str(), 1);
    saved_timeout = SubitoAutoBrandTimeout();
  }
  void TearDown() override {
    // Comes first so that a bike request still being held does not sit out its 3 seconds.
    gate.Release();
    unsetenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL");
    SetSubitoAutoBrandTimeout(saved_timeout);
  }

  // Fills in the worker completely before Start and returns without waiting. The caller must use
  // WaitFor before checking the widgets, and holds the worker through the returned pointer
  // meanwhile.
  std::shared_ptr<TSubitoAutoBrand> Run(Editor& editor, const std::string& car_brand, const std::string& car_model,
                                        const std::string& bike_brand = {}) {
    auto worker = std::make_shared<TSubitoAutoBrand>();
    worker->CarBrand = car_brand;
    worker->CarModel = car_model;
    worker->BikeBrand = bike_brand;
    worker->Editor = editor.window.get();
    worker->WaitPanel = editor.wait;
    worker->Panel = editor.panel;
    worker->Start();
    return worker;
  }

  static QStringList Items(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
  }

  // Declared before databases, which is built on it, so the folder is destroyed after them.
  TempDataFolder folder;
  std::unique_ptr<TestDatabases> databases;
  ScriptedDialogs dialogs;
  FakeHttpServer server;
  Gate gate;
  std::mutex mutex;
  std::string brand, version, user_agent;
  std::chrono::milliseconds saved_timeout{};
};

TEST_F(SubitoAutoBrandTest, ModelListReplacesTheItemsWithNothingChosen) {
  Editor editor;
  ASSERT_TRUE(Run(editor, "000083", "")->WaitFor(5000));

  EXPECT_EQ(Items(editor.models), QStringList({"000010 - Giulia", "000011 - Stelvio"}));
  // Qt selects the first item added to an empty, non-editable combo box, so having nothing chosen
  // takes a deliberate step after filling.
  EXPECT_EQ(editor.models->currentIndex(), -1);
  EXPECT_TRUE(editor.models->isEnabled());
  EXPECT_TRUE(editor.panel->isEnabled());
  EXPECT_FALSE(editor.wait->isVisible());
  EXPECT_EQ(editor.model_changes, 0);  // filling does not start a version look-up
  EXPECT_EQ(Items(editor.versions), QStringList({"vecchio"}));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(brand, "000083");
  EXPECT_EQ(version, "5");
  EXPECT_EQ(user_agent, GetUserAgent());
}

TEST_F(SubitoAutoBrandTest, ErrorAnswerGivesOneEmptyVersionAndFreesTheEditor) {
  Editor editor;
  ASSERT_TRUE(Run(editor, "000083", "000010")->WaitFor(5000));

  // A model code was given, so the versions list is the target. It gets the same single empty line
  // as an unreadable answer does in the parser test.
  EXPECT_EQ(Items(editor.versions), QStringList({""}));
  EXPECT_TRUE(editor.versions->isEnabled());
  EXPECT_TRUE(editor.panel->isEnabled());
  EXPECT_FALSE(editor.wait->isVisible());
}

TEST_F(SubitoAutoBrandTest, AnswerThatNeverComesEndsWithAnEmptyList) {
  // Far below the gate's 3 seconds and the 5 seconds of WaitFor, so it is the worker's own limit
  // that ends the look-up.
  SetSubitoAutoBrandTimeout(std::chrono::milliseconds(200));
  Editor editor;
  ASSERT_TRUE(Run(editor, "", "", "000016")->WaitFor(5000));

  // The old item is gone too. Unlike the versions list, a models list gets no empty line.
  EXPECT_EQ(editor.bike_models->count(), 0);
  EXPECT_TRUE(editor.bike_models->isEnabled());
  EXPECT_TRUE(editor.panel->isEnabled());
  EXPECT_FALSE(editor.wait->isVisible());
}

TEST_F(SubitoAutoBrandTest, EditorClosedMeanwhileIsLeftAlone) {
  Editor editor;
  auto worker = Run(editor, "", "", "000016");
  // The gate is still closed here, so the window goes while the look-up is pending. Only then is
  // the answer let through, and the worker must finish without its widgets.
  editor.window.reset();
  gate.Release();
  EXPECT_TRUE(worker->WaitFor(5000));
}

TEST_F(SubitoAutoBrandTest, NoBrandStillFreesTheEditor) {
  Editor editor;
  ASSERT_TRUE(Run(editor, "", "")->WaitFor(5000));

  // With no codes no list is chosen, so the old item and the disabled state stay, but the panel
  // and the wait panel must still be restored.
  EXPECT_EQ(Items(editor.models), QStringList({"vecchio"}));
  EXPECT_FALSE(editor.models->isEnabled());
  EXPECT_TRUE(editor.panel->isEnabled());
  EXPECT_FALSE(editor.wait->isVisible());
}

TEST_F(SubitoAutoBrandTest, UnreachableServiceEndsWithAnEmptyList) {
  // Replaces the address from SetUp with a loopback port where no listener is expected, so the
  // connection fails instead of timing out.
  setenv("BRIVOLAMPEX_SUBITO_TEMPLATES_URL", "http://127.0.0.1:1", 1);
  Editor editor;
  ASSERT_TRUE(Run(editor, "000083", "")->WaitFor(5000));

  EXPECT_EQ(editor.models->count(), 0);
  EXPECT_TRUE(editor.panel->isEnabled());
  // The user is told on screen and can type the model instead.
  EXPECT_TRUE(editor.models->isEditable());
  EXPECT_TRUE(editor.models->isEnabled());
  ASSERT_EQ(dialogs.Count(), 1u);
  EXPECT_EQ(dialogs.Texts()[0],
            "Impossibile ricevere l'elenco da Subito (servizio non raggiungibile): scrivi il valore a mano.");
}

TEST_F(SubitoAutoBrandTest, AListThatArrivesAsksNothing) {
  Editor editor;
  ASSERT_TRUE(Run(editor, "000083", "")->WaitFor(5000));
  // The counterpart of the unreachable case: typing by hand is opened only when the list could not
  // be fetched.
  EXPECT_FALSE(editor.models->isEditable());
  EXPECT_EQ(dialogs.Count(), 0u);
}

}  // namespace
