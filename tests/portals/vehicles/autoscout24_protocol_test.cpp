/*
 * Exercises the AutoScout24 protocol functions without any window: building car and motorbike
 * documents, reading the relay's answers and posting to the relay. Built documents still hold
 * placeholders, so the tests pass them through AsRelayFills() and check the parsed JSON. The
 * readers get strings directly, among them cut, oversized and deeply nested ones. The tests that
 * really post use local fake servers and choose the address through an environment variable, set
 * just before PostRelay() and unset afterwards.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "portals/vehicles/autoscout24_protocol.h"
#include "support/fake_http_server.h"

namespace {

// The document as the relay sends it on: placeholders filled, images put in.
nlohmann::ordered_json AsRelayFills(std::string doc, const std::string& images = "") {
  // The search resumes behind the inserted text, so a value that contains its own placeholder
  // cannot make the loop run for ever.
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t p = doc.find(from); p != std::string::npos; p = doc.find(from, p + to.size())) doc.replace(p, from.size(), to);
  };
  // Values go in as bare text. Make and model therefore become JSON numbers, while the model name
  // is a string only because the document itself has quotes around its placeholder.
  replace("%%%MAKE%%%", "9");
  replace("%%%MODEL%%%", "1624");
  replace("%%%NAMEMODEL%%%", "Panda");
  replace("%%%CustomerID%%%", "777");
  // The images text is either a whole member with its trailing comma or nothing at all, so the
  // document parses in both cases.
  replace("%%%IMAGES%%%", images);
  // parse() throws on malformed text, which fails the calling test. The ordered type keeps the
  // keys as written, which the key order checks rely on.
  return nlohmann::ordered_json::parse(doc);
}

// A complete car in the application's own "code - label" values, which the tests copy and change
// field by field. The description deliberately mixes a line break, quotes, a backslash and a
// placeholder, all of which have to survive the escaping.
CarJsonInput Car() {
  CarJsonInput in;
  in.fuel = "1 - Benzina";
  in.colour = "4 - Nero";
  in.body_type = "2 - Berlina";
  in.description = "Prima riga\r\nseconda \"citata\" C:\\auto %%%MAKE%%%";
  in.doors = "2 - Porte 4/5";
  in.emission = "7 - Euro 6";
  in.year = "2019";
  in.month = "3 - Marzo";
  in.reference = "RIF-9";
  in.condition = "2 - Km0";
  in.price = "12500";
  in.seats = "4 - Posti 5";
  in.transmission = "2 - Automatico";
  in.mileage = "45000";
  in.kw = "85";
  return in;
}

TEST(AutoScout24Json, CarDocumentIsValidJsonOnceTheRelayFillsIt) {
  const std::string doc = AutoScout24BuildCarJson(Car());
  // The placeholder stands without quotes, so the document is not valid JSON until the relay has
  // filled it.
  EXPECT_NE(doc.find("\"make\":%%%MAKE%%%"), std::string::npos);
  // No comma stands between the images placeholder and the next key, so the inserted text has to
  // bring its own.
  EXPECT_NE(doc.find("%%%IMAGES%%%\"condition\""), std::string::npos);
  nlohmann::ordered_json j = AsRelayFills(doc, "\"images\": [{\"id\": \"a\"}],");
  EXPECT_EQ(j["make"], 9);
  EXPECT_EQ(j["model"], 1624);
  EXPECT_EQ(j["modelVersion"], "Panda");
  EXPECT_EQ(j["externalCustomerId"], "777");
  // Line breaks, quotes and backslashes of the ad text arrive as written; a placeholder
  // written in the text stays text.
  EXPECT_EQ(j["description"], "Prima riga\nseconda \"citata\" C:\\auto %%%MAKE%%%");
  // The leading number of a local value is not what the listing API gets: "4 - Nero" becomes
  // colour 11 and "2 - Berlina" becomes body type 6. Doors "2 - Porte 4/5" become 5, and "7 - Euro
  // 6" becomes the text "6".
  EXPECT_EQ(j["bodyColor"], 11);
  EXPECT_EQ(j["bodyColorName"], "Nero");
  EXPECT_EQ(j["bodyType"], 6);
  EXPECT_EQ(j["doorCount"], 5);
  EXPECT_EQ(j["euEmissionStandard"], "6");
  // Year and month are joined and the month is padded to two digits, so 2019 and "3 - Marzo" give
  // 2019-03.
  EXPECT_EQ(j["firstRegistrationDate"], "2019-03");
  EXPECT_EQ(j["fuelCategory"], "B");
  EXPECT_EQ(j["primaryFuelType"], 5);
  EXPECT_EQ(j["power"], 85);
  EXPECT_EQ(j["offerReferenceId"], "RIF-9");
  EXPECT_EQ(j["offerType"], "S");
  EXPECT_EQ(j["prices"]["public"]["price"], 12500);
  EXPECT_EQ(j["prices"]["dealer"]["currency"], "EUR");
  EXPECT_EQ(j["seatCount"], 5);
  EXPECT_EQ(j["transmission"], "A");
  EXPECT_EQ(j["vehicleType"], "C");
  EXPECT_EQ(j["mileage"], 45000);
  EXPECT_EQ(j["images"][0]["id"], "a");
  EXPECT_EQ(j["publication"]["channels"][0]["id"], "AS24");
  // The key is left out for a petrol car, not written as false.
  EXPECT_FALSE(j.contains("isPluginHybrid"));
  // Key order of the listing API.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "availability");
  EXPECT_EQ(keys.back(), "publication");
}

// One row of the fuel mapping: the local value and what the document must contain for it.
struct FuelCase {
  const char* fuel;
  const char* category;  // "" = no key
  int primary;
  bool hybrid;
};

// Values without a mapping still get primary fuel type 5, but no category. "9 - Full hybrid" shows
// that the word in the label does not set the hybrid flag; in this table only "6 - Ibrida" does.
TEST(AutoScout24Json, FuelTable) {
  for (const FuelCase& c : std::vector<FuelCase>{{"6 - Ibrida", "2", 5, true},
                                                 {"5 - Altro", "0", 5, false},
                                                 {"2 - Diesel", "D", 7, false},
                                                 {"4 - Elettrica (BEV)", "E", 12, false},
                                                 {"9 - Full hybrid", "", 5, false},
                                                 {"", "", 5, false}}) {
    CarJsonInput in = Car();
    in.fuel = c.fuel;
    const std::string doc = AutoScout24BuildCarJson(in);
    nlohmann::ordered_json j = AsRelayFills(doc);
    SCOPED_TRACE(c.fuel);
    EXPECT_EQ(j["primaryFuelType"], c.primary);
    if (*c.category) EXPECT_EQ(j["fuelCategory"], c.category);
    else EXPECT_FALSE(j.contains("fuelCategory"));
    EXPECT_EQ(j.contains("isPluginHybrid"), c.hybrid);
    if (c.hybrid) {
      // The hybrid flag goes in front of all other keys, ahead of the one that comes first in a
      // petrol car's document.
      EXPECT_EQ(j.begin().key(), "isPluginHybrid");
      EXPECT_EQ(j["additionalFuelTypes"][0], 12);
    }
  }
}

// Covers the fallbacks for incomplete input. Without kW the power is worked out from cv: 150 times
// about 0.7355 is 110.3, sent as 110. A missing month becomes January, "9 - Euro 6b" gives no
// emission key, and an empty price drops the whole prices object instead of sending zero.
TEST(AutoScout24Json, PowerMonthEmissionAndPrice) {
  CarJsonInput in = Car();
  in.kw = "";
  in.cv = "150";
  in.month = "";
  in.emission = "9 - Euro 6b";
  in.price = "";
  nlohmann::ordered_json j = AsRelayFills(AutoScout24BuildCarJson(in));
  EXPECT_EQ(j["power"], 110);
  EXPECT_EQ(j["firstRegistrationDate"], "2019-01");
  EXPECT_FALSE(j.contains("euEmissionStandard"));
  EXPECT_FALSE(j.contains("prices"));

  // Text after the number makes the kW value unusable, and with cv empty there is nothing to fall
  // back on, so the key is left out instead of sending 85.
  in.kw = "85 kW";
  in.cv = "";
  j = AsRelayFills(AutoScout24BuildCarJson(in));
  EXPECT_FALSE(j.contains("power"));
}

TEST(AutoScout24Json, EquipmentBySubstring) {
  // One phrase can match several entries, here three, and the order of the ids is part of the
  // expected result. Matching respects case, so the lower-case word on the next line finds
  // nothing.
  EXPECT_EQ(AutoScout24EquipmentIds("CLIMATIZZATORE AUTOMATICO, 2 ZONE"), (std::vector<int>{241, 30, 5}));
  EXPECT_TRUE(AutoScout24EquipmentIds("climatizzatore").empty());
  CarJsonInput in = Car();
  in.description = "Con ABS e UNICO PROPRIETARIO, non fumatori";
  nlohmann::ordered_json j = AsRelayFills(AutoScout24BuildCarJson(in));
  // ABS is the only equipment found in this text; the owner and non-smoking phrases set fields of
  // their own and add no equipment id.
  EXPECT_EQ(j["equipment"], nlohmann::ordered_json::array({1}));
  EXPECT_EQ(j["previousOwnerCount"], 0);
  EXPECT_EQ(j["isNonSmoking"], true);
}

TEST(AutoScout24Json, MotorbikeDocument) {
  // The values are given by position, so moving or inserting a field in MotoJsonInput would
  // silently shift them wherever the types still fit.
  MotoJsonInput in{"4 - Scooter", "Scooter\r\nperfetto", "2021", "11 - Novembre", "", "3 - Nuovo", "2300", "8000"};
  nlohmann::ordered_json j = AsRelayFills(AutoScout24BuildMotoJson(in));
  EXPECT_EQ(j["bodyType"], 112);
  EXPECT_EQ(j["vehicleType"], "B");
  EXPECT_EQ(j["offerType"], "N");
  EXPECT_EQ(j["firstRegistrationDate"], "2021-11");
  EXPECT_EQ(j["description"], "Scooter\nperfetto");
  // Keys that a car document can carry must be missing altogether here, not present with empty
  // values.
  for (const char* absent : {"bodyColor", "doorCount", "equipment", "fuelCategory", "power", "seatCount",
                             "transmission", "offerReferenceId"})
    EXPECT_FALSE(j.contains(absent)) << absent;
}

TEST(AutoScout24Protocol, ImageListAndAnswers) {
  // The trailing comma is needed because this text is put directly in front of another key. With
  // no images the whole member disappears, comma included.
  EXPECT_EQ(AutoScout24ImageList({"a1", "b2"}), "\"images\": [{\"id\":\"a1\"},{\"id\":\"b2\"}],");
  EXPECT_EQ(AutoScout24ImageList({}), "");
  std::string id;
  EXPECT_EQ(ReadListingAnswer("{\"id\":\"L-1\",\"x\":2}", id), ListingResult::Ok);
  EXPECT_EQ(id, "L-1");
  // Errors take precedence: the answer also has an id, but it must not count as a published
  // listing.
  EXPECT_EQ(ReadListingAnswer("{\"errors\":[{\"m\":\"bad\"}],\"id\":\"x\"}", id), ListingResult::Errors);
  EXPECT_EQ(ReadListingAnswer("<html>Gateway</html>", id), ListingResult::NoId);
  // An empty answer and an answer with an error are told apart, so a caller can react to each
  // differently.
  EXPECT_EQ(ReadNewImageAnswer(""), NewImageResult::Empty);
  EXPECT_EQ(ReadNewImageAnswer("{\"error\":\"too big\"}"), NewImageResult::Error);
  std::string reason;
  // Success is the text 204 in the body; for anything else tested here the message member becomes
  // the reason.
  EXPECT_TRUE(ReadDeleteAnswer("204", reason));
  EXPECT_FALSE(ReadDeleteAnswer("{\"message\":\"Not found\"}", reason));
  EXPECT_EQ(reason, "Not found");
}

// An https address passes with a named host, whereas plain http passes only when the host is
// exactly 127.0.0.1. A name that merely starts with those digits is refused, and so is an address
// with them before the @, where they are user information and the real host follows.
TEST(AutoScout24Protocol, OnlySafeRelayAddresses) {
  EXPECT_TRUE(IsSafeRelayUrl("https://www.example.it/portali/api_autoscout24.php"));
  EXPECT_TRUE(IsSafeRelayUrl("http://127.0.0.1:4242/portali/api_autoscout24.php"));
  EXPECT_FALSE(IsSafeRelayUrl("http://www.example.it/portali/api_autoscout24.php"));
  EXPECT_FALSE(IsSafeRelayUrl("http://127.0.0.1.example.it/x"));
  EXPECT_FALSE(IsSafeRelayUrl("ftp://127.0.0.1/x"));
  EXPECT_FALSE(IsSafeRelayUrl("http://127.0.0.1:80@127.0.0.2:18773/x"));
}

// A relay address whose user information names 127.0.0.1 while the host is 127.0.0.2: the real
// server there gets nothing.
TEST(AutoScout24Protocol, UserInformationNamingThisPcSendsNoPassword) {
  FakeHttpServer other("127.0.0.2");
  // Atomic because the handler runs on a thread of the server while the test reads the counter.
  std::atomic<int> reached{0};
  other.server().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content("{}", "application/json");
  });
  other.Start();
  const std::string trick = "http://127.0.0.1:80@127.0.0.2:" + std::to_string(other.port());
  // The two calls differ only in this address; caller, token and fields are the same.
  setenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL", trick.c_str(), 1);
  const RelayAnswer refused = PostRelay(RelayCaller::Verify, "token", {{"pass", "segreto"}});
  setenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL", other.base_url().c_str(), 1);
  // Shows that the server does answer when addressed plainly. A final count of 1 therefore means
  // the first call never arrived, not that the server was down.
  const RelayAnswer plain = PostRelay(RelayCaller::Verify, "token", {{"pass", "segreto"}});
  unsetenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL");
  EXPECT_EQ(refused.error, "Indirizzo del server non sicuro: richiesta non inviata.");
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(plain.error, "") << "the loopback server named plainly is reached";
  EXPECT_EQ(reached, 1);
}

// The relay's answer sends the post on to another server: the access token and the fields
// go nowhere else, whatever the redirect.
TEST(AutoScout24Protocol, ARedirectOfTheRelayIsNotFollowed) {
  FakeHttpServer other("127.0.0.2");
  std::atomic<int> reached{0};
  other.server().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content("{}", "application/json");
  });
  // Clients commonly turn a redirected POST into a GET for 301, 302 and 303, while 307 and 308
  // keep the method, so both kinds of request have to be counted.
  other.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content("{}", "application/json");
  });
  other.Start();
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    // A new relay for each status, declared inside the loop so that it is gone before the `status`
    // its handler refers to.
    FakeHttpServer relay;
    relay.server().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", other.base_url() + "/portali/api_autoscout24.php");
    });
    relay.Start();
    setenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL", relay.base_url().c_str(), 1);
    const RelayAnswer answer = PostRelay(RelayCaller::Verify, "token", {{"pass", "segreto"}});
    unsetenv("BRIVOLAMPEX_AUTOSCOUT24_RELAY_URL");
    EXPECT_EQ(answer.body, "");
    // The redirect is reported like any other failed HTTP status, with an empty body, so callers
    // need no separate case for it.
    EXPECT_EQ(answer.error, "Risposta HTTP " + std::to_string(status) + " dal server.");
  }
  EXPECT_EQ(reached, 0);
}

TEST(AutoScout24Protocol, ListsOfTheRelay) {
  const std::string verify =
      "{\"listings\":[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09.000Z\",\"lastUpdatedAt\":\"x\"},"
      "{\"id\":\"B2\",\"lastUpdatedAt\":\"y\"}]}";
  // The verification answer wraps its array in a listings member, and the creation time needs
  // CreatedAtToDbText() to become database text: the T turns into a space, and the milliseconds
  // and zone mark are dropped without shifting the hour.
  std::vector<RemoteListing> v = ParseVerifyList(verify);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Id, "A1");
  EXPECT_EQ(CreatedAtToDbText(v[0].CreatedAt), "2024-05-03 14:07:09");
  EXPECT_EQ(v[1].Id, "B2");
  EXPECT_EQ(v[1].CreatedAt, "");  // not taken from a neighbour

  // The import answer is a bare array, and here the creation time already comes back in database
  // form.
  std::vector<RemoteListing> i =
      ParseImportList("[{\"id\":\"A1\",\"createdAt\":\"2024-05-03T14:07:09Z\"},{\"id\":\"B2\",\"createdAt\":\"\"}]");
  ASSERT_EQ(i.size(), 2u);
  EXPECT_EQ(i[0].CreatedAt, "2024-05-03 14:07:09");
  EXPECT_TRUE(ParseImportList("<html>error</html>").empty());
}

TEST(AutoScout24Protocol, ListWithNameLines) {
  const std::string body =
      "[{\"id\":\"X1\",\"model\":\"Golf  GTI\\n nuova ...\",\"prezzo\":12.500,\"data\":\"2024-02-01 10:00:00\","
      "\"end\":\"OK\"},{\"id\":\"X2\",\"model\":\"\",\"descrizione\":\"\",\"prezzo\":100,\"end\":\"OK\"},"
      "{\"id\":\"X3\",\"model\":\"\",\"descrizione\":\"Panda\",\"prezzo\":\"\",\"end\":\"OK\"}]";
  std::vector<RemoteOnlyListingLine> lines;
  // The return value counts every listing in the answer, including X2, which has neither model nor
  // description and so gets no line. Hence 3 listings but 2 lines.
  EXPECT_EQ(ParseListWithName(body, lines), 3);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].ListingId, "X1");
  EXPECT_EQ(lines[0].Price, "12500");
  EXPECT_EQ(lines[0].Date, "2024-02-01 10:00:00");
  EXPECT_EQ(lines[1].Name, "Panda");
  EXPECT_EQ(lines[1].Price, "");
  // Empty values keep their separators, so each part stays at a fixed position: split at ;!!; this
  // gives seven parts with the id sixth. The {userid} part is literal text at this point.
  EXPECT_EQ(lines[1].Line(), "Panda;!!;;!!;;!!;-;!!;;!!;X3;!!;{userid}");
}

// `piece` repeated up to `bytes`.
std::string Repeat(const std::string& piece, size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

// A JSON array of n listings, each its number in `item` where "#" stands.
std::string ListOf(size_t n, const std::string& item) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    std::string one = item;
    // Only the first "#" is replaced, so the one in the model text stays. An item without any "#"
    // would make replace() throw, as find() then returns npos.
    one.replace(one.find('#'), 1, std::to_string(i));
    out += one;
  }
  return out + "]";
}

// One body with the results expected from two readers, the import list and the list with names,
// since they do not accept quite the same answers.
struct ListCase {
  const char* name;
  std::string body;
  RelayListStatus import_status;
  size_t import_listings;
  RelayListStatus named_status;
  int named_count;
};

// Both readers must take a list whole or not at all: one bad element, a missing id or trailing
// text discards the valid listings before it. Going over the limit has its own status, so it can
// be told from an unreadable answer. The number id is where the readers differ: the import list
// refuses it and the list with names accepts it.
TEST(AutoScout24Protocol, HostileListsAreReadInOnePassAndCapped) {
  using S = RelayListStatus;
  const std::string listing = "{\"id\":\"L#\",\"createdAt\":\"2024-05-03T14:07:09Z\",\"model\":\"Auto #\",\"end\":\"OK\"}";
  // Brackets nested 100000 deep could exhaust the stack of a reader that recurses without a limit;
  // the answer has to be refused instead.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::vector<ListCase> cases = {
      {"id markers only, 256 KB", Repeat("\"id\":\"x\",", 256 << 10), S::NotRecognised, 0, S::NotRecognised, 0},
      {"id markers in an array", "[" + Repeat("{\"id\":", 256 << 10), S::NotRecognised, 0, S::NotRecognised, 0},
      {"open objects, 1 MB", Repeat("[{", 1 << 20), S::NotRecognised, 0, S::NotRecognised, 0},
      {"nested too deep", "[{\"id\":\"A\",\"x\":" + deep + "}]", S::NotRecognised, 0, S::NotRecognised, 0},
      {"list element not an object", "[{\"id\":\"A\"},\"B\"]", S::NotRecognised, 0, S::NotRecognised, 0},
      {"list element an array", "[{\"id\":\"A\"},[{\"id\":\"B\"}]]", S::NotRecognised, 0, S::NotRecognised, 0},
      {"listing without id", "[{\"id\":\"A\"},{\"model\":\"B\"}]", S::NotRecognised, 0, S::NotRecognised, 0},
      {"error object", "{\"listings\":null,\"error\":\"unauthorized\"}", S::NotRecognised, 0, S::NotRecognised, 0},
      {"trailing text", ListOf(2, listing) + "<html>", S::NotRecognised, 0, S::NotRecognised, 0},
      {"number id", "[{\"id\":77,\"model\":\"Panda\"}]", S::NotRecognised, 0, S::Ok, 1},
      {"ids of nested objects are not listings", "[{\"id\":\"A\",\"images\":[{\"id\":\"i1\"},{\"id\":\"i2\"}]}]",
       S::Ok, 1, S::Ok, 1},
      {"as many listings as allowed", ListOf(kMaxRelayListings, listing), S::Ok, kMaxRelayListings, S::Ok,
       static_cast<int>(kMaxRelayListings)},
      {"one listing too many", ListOf(kMaxRelayListings + 1, listing), S::TooLong, 0, S::TooLong, 0},
      {"one too many in the listings member", "{\"listings\":" + ListOf(kMaxRelayListings + 1, listing) + "}",
       S::TooLong, 0, S::TooLong, 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RemoteListing> listings;
    EXPECT_EQ(ReadImportList(c.body, listings), c.import_status);
    EXPECT_EQ(listings.size(), c.import_listings);
    // The quick check has to agree with the full reader on every body, otherwise a caller could
    // accept an answer that then yields no list.
    EXPECT_EQ(IsImportListAnswer(c.body), c.import_status == S::Ok);
    std::vector<RemoteOnlyListingLine> lines;
    // Starts at -1, so the expected 0 shows that the reader sets the count even when it refuses
    // the answer.
    int count = -1;
    EXPECT_EQ(ReadListWithName(c.body, lines, count), c.named_status);
    EXPECT_EQ(count, c.named_count);
    if (c.named_status != S::Ok) {
      EXPECT_TRUE(lines.empty());
    }
  }
  // What a listing holds is cut to a sane length.
  std::vector<RemoteOnlyListingLine> lines;
  int count = 0;
  ASSERT_EQ(ReadListWithName("[{\"id\":\"A\",\"model\":\"" + std::string(1 << 20, 'x') + "\"}]", lines, count),
            S::Ok);
  ASSERT_EQ(lines.size(), 1u);
  // The name sent is 1 MB long, yet the listing is kept and only its text is cut.
  EXPECT_LE(lines[0].Name.size(), 1000u);
}

// Only keys at the top level of a complete object count, and they must hold the right kind of
// value. With repeated keys the last one decides: categoria ends as null, so the answer is no
// listing, while the id is B and not A. Large content alone is no reason to refuse, as the 4 MB of
// photos show.
TEST(AutoScout24Protocol, OneObjectAnswersAreRecognisedInOnePass) {
  struct Case {
    const char* name;
    std::string body;
    bool listing;      // a getlisting answer
    std::string id;    // the id of a publication answer ("-" for none)
  };
  // The final {} takes up the comma that the last repeated piece leaves behind, which keeps the
  // array valid.
  const std::string images = "[" + Repeat("{\"link\":\"x\"},", 4 << 20) + "{}]";
  const std::vector<Case> cases = {
      {"whole object", "{\"categoria\":\"C\",\"id\":\"L-1\"}", true, "L-1"},
      {"keys inside nested objects only", "{\"x\":{\"categoria\":\"C\",\"id\":\"L-1\"}}", false, "-"},
      {"keys of another kind", "{\"categoria\":1,\"id\":[\"L-1\"]}", false, "-"},
      {"a later key wins", "{\"categoria\":\"C\",\"categoria\":null,\"id\":\"A\",\"id\":\"B\"}", false, "B"},
      {"an array", "[{\"categoria\":\"C\",\"id\":\"L-1\"}]", false, "-"},
      {"cut", "{\"categoria\":\"C\",\"id\":\"L-1\"", false, "-"},
      {"4 MB of photos", "{\"categoria\":\"C\",\"id\":\"L-1\",\"images\":" + images + "}", true, "L-1"},
      {"nested too deep", "{\"categoria\":\"C\",\"id\":\"L-1\",\"x\":" + std::string(100000, '[') +
                              std::string(100000, ']') + "}",
       false, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsGetListingAnswer(c.body), c.listing);
    std::string id;
    EXPECT_EQ(ReadListingAnswer(c.body, id), c.id == "-" ? ListingResult::NoId : ListingResult::Ok);
    // The string starts empty in each pass and has to remain so when no id is found.
    EXPECT_EQ(id, c.id == "-" ? "" : c.id);
  }
}

TEST(AutoScout24Protocol, ListWithNameReadsTheJsonTexts) {
  std::vector<RemoteOnlyListingLine> lines;
  int count = 0;
  // The array may also come inside a listings member. JSON escapes are decoded, and a price sent
  // as a quoted text loses its thousands dot just like an unquoted one.
  ASSERT_EQ(ReadListWithName("{\"listings\":[{\"id\":\"X1\",\"model\":\"Citro\\u00ebn C3 \\/ \\\"Feel\\\"\",\"prezzo\":\"9.900\"}]}",
                             lines, count),
            RelayListStatus::Ok);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Name, "Citroën C3 / \"Feel\"");
  EXPECT_EQ(lines[0].Price, "9900");
}

TEST(AutoScout24Protocol, HostileGetListingIsReadInOnePass) {
  const std::string body = "{\"titolo\":\"T\",\"categoria\":\"C\",\"descrizione\":\"" + Repeat("\\n", 1 << 20) +
                           "\",\"x\":\"\",\"images\":[" + Repeat("{\"link\":\"http:\\/\\/127.0.0.1\\/a.jpg\"},", 1 << 20) +
                           "{}]}";
  ImportedListing l = ParseGetListing(body);
  // Every \n escape becomes a carriage return plus line feed. The escape and its result are both
  // two characters long, so the same Repeat() size gives the same number of breaks, 524288.
  EXPECT_EQ(l.Description, Repeat("\r\n", 1 << 20));
  // The answer holds far more links than allowed; the surplus is dropped and the rest of the
  // listing is still read.
  EXPECT_EQ(l.PhotoLinks.size(), kMaxPhotoLinks);
}

// The way back from the relay's codes to the local "code - label" values. The numbers differ on
// the two sides: tipologia 5 becomes "3 - Station Wagon", colour 12 becomes "2 - Grigio", and
// doors 4 become "2 - Porte 4/5". The month loses its leading zero, and line breaks become the
// two-character form.
TEST(AutoScout24Protocol, GetListingMapsToLocalValues) {
  const std::string body =
      "{\"titolo\":\"Fiat Panda \\u00e8 \\/ 4x4\",\"prezzo\":\"6500\",\"categoria\":\"C\","
      "\"descrizione\":\"Riga 1\\nRiga \\\"2\\\"\",\"tipologia\":\"5\",\"porte\":\"4\",\"anno\":\"2018\",\"mese\":\"03\","
      "\"carburante\":\"D\",\"marca\":\"FIAT\",\"modello\":\"Panda\",\"allestimento\":\"Cross\",\"km\":\"70000\","
      "\"kw\":\"55\",\"posti\":\"5\",\"cambio\":\"M\",\"colore\":\"12\",\"status\":\"Q\",\"emissioni\":\"6\","
      "\"images\":[{\"link\":\"http:\\/\\/127.0.0.1\\/a.jpg\"},{\"link\":\"https:\\/\\/x\\/b.jpg\"}]}";
  ImportedListing l = ParseGetListing(body);
  EXPECT_EQ(l.Title, "Fiat Panda è / 4x4");
  EXPECT_EQ(l.LocalType, "2 - Auto");
  EXPECT_EQ(l.Description, "Riga 1\r\nRiga \"2\"");
  EXPECT_EQ(l.Tipologia, "3 - Station Wagon");
  EXPECT_EQ(l.Porte, "2 - Porte 4/5");
  EXPECT_EQ(l.Posti, "4 - Posti 5");
  EXPECT_EQ(l.Mese, "3");
  EXPECT_EQ(l.Carburante, "2 - Diesel");
  EXPECT_EQ(l.Cambio, "1 - Manuale");
  EXPECT_EQ(l.Colore, "2 - Grigio");
  EXPECT_EQ(l.Status, "1 - Usato");
  EXPECT_EQ(l.Emissioni, "7 - Euro 6");
  EXPECT_EQ(l.PhotoLinks, (std::vector<std::string>{"http://127.0.0.1/a.jpg", "https://x/b.jpg"}));
  // An empty answer gives a listing with an empty category instead of an exception, so callers can
  // test for that.
  EXPECT_EQ(ParseGetListing("").Category, "");
}

TEST(AutoScout24Protocol, GetListingIsReadFromTheParsedAnswerWhateverItsLayout) {
  // Pretty-printed, keys in another order, a nested object naming the same keys first.
  const std::string body =
      "{\n  \"extra\" : { \"titolo\" : \"Falso\", \"categoria\" : \"B\", \"km\" : \"1\" },\n"
      "  \"km\" : 70000, \"categoria\" : \"C\", \"titolo\" : \"Fiat \\\"Panda\\\" \\u00e8\",\n"
      "  \"descrizione\" : \"Riga 1\\r\\nRiga 2\",\n"
      "  \"images\" : [ { \"link\" : \"http:\\/\\/127.0.0.1\\/a.jpg\" } ]\n}";
  const ImportedListing l = ParseGetListing(body);
  // The nested object comes first and repeats the key, so a plain text search would find "Falso";
  // only the top-level title may be used.
  EXPECT_EQ(l.Title, "Fiat \"Panda\" è");
  EXPECT_EQ(l.LocalType, "2 - Auto");
  // The kilometres arrive as a JSON number here and as a quoted text in the test above; both end
  // up as the same text.
  EXPECT_EQ(l.Km, "70000");
  // The break already has its carriage return and must not receive a second one.
  EXPECT_EQ(l.Description, "Riga 1\r\nRiga 2");
  EXPECT_EQ(l.PhotoLinks, (std::vector<std::string>{"http://127.0.0.1/a.jpg"}));
}

}  // namespace
