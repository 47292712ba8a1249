// The Idealista matching list reads each property's id, price and description from the parsed
// answer, and shows nothing from an answer that is not a whole list.
#include <gtest/gtest.h>

#include "idealista_test_support.h"
#include "publishing/form_abbina.h"
#include "support/bad_answers.h"

namespace {

using namespace idealista_test;
using Json = nlohmann::ordered_json;

class IdealistaMatchingTest : public IdealistaFixture {
 protected:
  void SetUp() override {
    IdealistaFixture::SetUp();
    IdealistaTiming().RequestTimeoutSeconds = 1;
    IdealistaTiming().TokenTimeoutSeconds = 1;
    SetPublished(flat, "101");
  }
  static std::string Page(const std::string& properties) {
    return "{\"message\":\"successful operation\",\"properties\":[" + properties + "]}";
  }
  std::string Row() const {
    return KitDatabase::Field(
        "SELECT status || '|' || adid || '|' || pagina FROM table_idealista_annunci WHERE idannuncio = ?", {flat});
  }
};

TEST_F(IdealistaMatchingTest, EachPropertyIsReadFromItsParsedObject) {
  // Pretty-printed, its keys in another order, an unrelated price before the real one, the id
  // as a text and a description with escapes.
  Json attic;
  attic["operation"] = {{"type", "sale"}, {"price", 250000}};
  attic["stats"] = {{"price", 1}, {"language", "it"}, {"text", "x"}};
  attic["descriptions"] = Json::array({{{"language", "en"}, {"text", "Penthouse"}},
                                       {{"language", "it"}, {"text", "Attico \"vista\"} è luminoso\nsul mare"}}});
  attic["propertyId"] = "9001";
  // As the program writes its properties.
  const std::string flat_for_rent =
      R"({"propertyId":9003,"operation":{"price":99000.5,"type":"rent"},)"
      R"("descriptions":[{"language":"it","text":"Bilocale arredato"}]})";
  api.Answer("GET", "/v1/properties", FakeAnswer::Json(Page(attic.dump(2, ' ', true) + ",\n" + flat_for_rent)));
  TForm_Abbina window;
  window.PortalKey = "idealista";
  window.Inizializza(flat, "", RowOf(flat));
  ASSERT_TRUE(PumpUntil([&] { return window.Lista->topLevelItemCount() >= 2; }, 8000));
  ASSERT_EQ(window.Lista->topLevelItemCount(), 2);
  EXPECT_EQ(window.Lista->topLevelItem(0)->text(0).toStdString(), "Attico \"vista\"} è luminoso\r\nsul mare");
  EXPECT_EQ(window.SubItem(0, 1), "250000 €");
  EXPECT_EQ(window.SubItem(0, 3), "9001");
  EXPECT_EQ(window.Lista->topLevelItem(1)->text(0).toStdString(), "Bilocale arredato");
  EXPECT_EQ(window.SubItem(1, 1), "99000.5 €");
  EXPECT_EQ(window.SubItem(1, 3), "9003");
}

// An answer that is not a whole list shows no property and keeps no list; an empty one shows
// that nothing was found. No row changes.
TEST_F(IdealistaMatchingTest, ABadOrEmptyListShowsNoProperty) {
  const std::string good = Page(R"({"propertyId":9003,"operation":{"price":99000,"type":"rent"}})");
  BadAnswerContext context;
  context.GoodBody = good;
  context.ContentType = "application/json";
  context.SlowReplyMs = 1600;
  std::vector<BadAnswer> cases = BadAnswers(context);
  cases.push_back({"nested too deep",
                   FakeAnswer::Json(Page(R"({"propertyId":9003},)" + std::string(100, '[') + std::string(100, ']')))});
  const std::string row = Row();
  for (const BadAnswer& bad : cases) {
    SCOPED_TRACE(bad.Name);
    IdealistaActiveListCacheSet("");
    api.Answer("GET", "/v1/properties", bad.Answer);
    const size_t asked = dialogs.Count();
    TForm_Abbina window;
    window.PortalKey = "idealista";
    window.Inizializza(flat, "", RowOf(flat));
    ASSERT_TRUE(PumpUntil([&] { return dialogs.Count() > asked; }, 8000));
    const std::string said = dialogs.Texts().back();
    EXPECT_TRUE(said == "Si è verificato un errore, riprova più tardi." ||
                said == "Impossibile connettersi al server di Brivolampex!")
        << said;
    EXPECT_EQ(window.Lista->topLevelItemCount(), 0);
    EXPECT_EQ(IdealistaActiveListCacheGet(), "");
    EXPECT_EQ(Row(), row);
  }
  IdealistaActiveListCacheSet("");
  api.Answer("GET", "/v1/properties", FakeAnswer::Json(Page("")));
  TForm_Abbina window;
  window.PortalKey = "idealista";
  window.Inizializza(flat, "", RowOf(flat));
  ASSERT_TRUE(PumpUntil([&] { return window.Lista->topLevelItemCount() > 0; }, 8000));
  EXPECT_EQ(window.Lista->topLevelItemCount(), 1);
  EXPECT_EQ(window.Lista->topLevelItem(0)->text(0).toStdString(), "Nessun risultato trovato (Chiusura in 2 secondi)");
  EXPECT_EQ(Row(), row);
}

}  // namespace
