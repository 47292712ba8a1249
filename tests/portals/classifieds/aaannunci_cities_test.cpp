// AAAnnunci's city lists as the options dialog gets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "portals/classifieds/classifieds.h"
#include "publishing/connector_table.h"
#include "support/scripted_dialogs.h"

namespace {

// Splits text at each CRLF, so "a\r\nb" gives "a" and "b". Empty text gives no lines at all, and a
// CRLF at the very end adds no empty last line, because the loop stops once start reaches the
// size.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

TEST(AAAnnunciCities, EachRegionListsItsCitiesInThePortalsOrder) {
  const std::vector<std::string> umbria = Lines(AAAnnunciFillCities("18 - Umbria"));
  // Has to be an ASSERT: the fixed indexes below, up to 14, would read past the end of a shorter
  // list.
  ASSERT_EQ(umbria.size(), 15u);
  EXPECT_EQ(umbria[0], "364 - Assisi");
  EXPECT_EQ(umbria[5], "376 - Gualdo Tadino");
  EXPECT_EQ(umbria[14], "379 - Umbertide");
  const std::vector<std::string> campania = Lines(AAAnnunciFillCities("4 - Campania"));
  const auto caserta = std::find(campania.begin(), campania.end(), "59 - Caserta");
  ASSERT_NE(caserta, campania.end());
  // The order isn't numeric: 414 comes straight after 59, so sorting the list by number would
  // break this.
  EXPECT_EQ(*(caserta + 1), "414 - Casoria");
  EXPECT_EQ(Lines(AAAnnunciFillCities("19 - Valle d'Aosta")).back(), "386 - Sarre");

  // The sum over the twenty regions also notices a city lost or added in a region with no check of
  // its own above.
  size_t total = 0;
  for (const char* region :
       {"1 - Abruzzo", "2 - Basilicata", "3 - Calabria", "4 - Campania", "5 - Emilia Romagna",
        "6 - Friuli - Venezia Giulia", "7 - Lazio", "8 - Liguria", "9 - Lombardia", "10 - Marche", "11 - Molise",
        "12 - Piemonte", "13 - Puglia", "14 - Sardegna", "15 - Sicilia", "16 - Toscana", "17 - Trentino - Alto Adige",
        "18 - Umbria", "19 - Valle d'Aosta", "20 - Veneto"})
    total += Lines(AAAnnunciFillCities(region)).size();
  EXPECT_EQ(total, 410u);
  // The whole "number - name" text is the key: the bare name "Umbria" or an unlisted number gives
  // an empty string.
  for (const char* other : {"", "Umbria", "21 - Estero"}) EXPECT_EQ(AAAnnunciFillCities(other), "") << other;
}

TEST(AAAnnunciCities, TheOptionsDialogGetsThemThroughTheEntry) {
  ScriptedDialogs dialogs;
  UnregisterPortalConnectors();
  InstallClassifieds();
  EXPECT_EQ(CallService("aaannunci", &ConnectorServices::AAAnnunciFillCities, "AAAnnunciFillCities",
                        std::string("11 - Molise")),
            "226 - Bojano\r\n227 - Campobasso\r\n228 - Isernia\r\n229 - Larino\r\n230 - Montenero di Bisaccia\r\n"
            "231 - Termoli\r\n232 - Venafro");
  // Filling the list through the connector entry must not show the user a message.
  EXPECT_EQ(dialogs.Count(), 0u);
  UnregisterPortalConnectors();
}

}  // namespace
