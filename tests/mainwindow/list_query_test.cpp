/*
 * Checks the functions behind the ad list without a window: turning search text and options into
 * SQL, formatting cells, and comparing and colouring rows. Most tests pass plain values in and
 * compare the results. The last one opens a temporary database, because only SQLite can tell which
 * index a page query uses. There the filter is built first and handed to the page query, whose SQL
 * and parameters must be passed on together.
 */
#include <gtest/gtest.h>

#include "mainwindow/list_compare.h"
#include "mainwindow/list_query.h"
#include "support/temp_data_folder.h"

TEST(ListQueryTest, SearchPrefixesBecomeReferenceClauses) {
  struct Case {
    const char* search;
    const char* text;
    const char* clause;
  } cases[] = {
      {"*", "", " AND (A.rif LIKE ?)"},
      {"*golf", "golf", " AND (A.rif LIKE ?)"},
      {"^golf", "golf", " AND (A.rif NOT LIKE ?)"},
      {"*^golf", "golf", " AND (A.rif NOT LIKE ?)"},
      {"golf*", "golf*", ""},
  };
  for (const Case& c : cases) {
    // A leading star searches the reference and a leading ^ negates it, so "^golf" and "*^golf"
    // give the same clause. A star alone still yields the clause with empty text, and a star at
    // the end is ordinary text.
    ParsedSearch parsed = ParseSearchText(c.search);
    EXPECT_EQ(parsed.Text, c.text) << c.search;
    EXPECT_EQ(parsed.RifClause.Sql, c.clause) << c.search;
  }
}

TEST(ListQueryTest, LikePatternEscapesWildcards) {
  // Percent and underscore are LIKE wildcards, so a backslash goes in front to make them match
  // literally; C++ doubles it in the source. The backslash itself is escaped too, while quotes
  // stay as they are.
  EXPECT_EQ(ContainsPattern("50%"), "%50\\%%");
  EXPECT_EQ(ContainsPattern("a_b"), "%a\\_b%");
  EXPECT_EQ(ContainsPattern("c:\\x"), "%c:\\\\x%");
  EXPECT_EQ(ContainsPattern("a\"b'c"), "%a\"b'c%");
}

TEST(ListQueryTest, BarcodeNeedsMoreThanTenCharacters) {
  EXPECT_FALSE(LooksLikeBarcode("1234567890"));
  EXPECT_TRUE(LooksLikeBarcode("12345678901"));
  // Twenty bytes but ten characters: a length taken in bytes would wrongly pass this as a barcode.
  EXPECT_FALSE(LooksLikeBarcode("àèìòùàèìòù"));  // ten letters of two bytes each
}

TEST(ListQueryTest, PortalRowFilters) {
  ListOptions mg;
  mg.Portal = "multigestionalemotori";
  mg.MgAuto = true;
  // The copy keeps MgAuto on. That is why Subito drops cars here, while the copy with ghost mode
  // shows them again.
  ListOptions subito = mg;
  subito.Portal = "subito";
  ListOptions ghost = subito;
  ghost.SubitoGhostMode = true;
  ListOptions scout;
  scout.Portal = "autoscout24";
  ListOptions idealista;
  idealista.Portal = "idealista";
  ListOptions ebay;
  ebay.Portal = "ebay";
  struct Case {
    const ListOptions* options;
    const char* type;
    bool kept;
  } cases[] = {
      {&mg, "2 - Auto", true},           {&mg, "3 - Moto e Scooter", false}, {&mg, "22 - Nautica", false},
      {&subito, "2 - Auto", false},      {&subito, "22 - Nautica", true},    {&ghost, "2 - Auto", true},
      {&scout, "2 - Auto", true},        {&scout, "3 - Moto e Scooter", false},
      {&idealista, "7 - Appartamenti", true}, {&idealista, "8 - Uffici", true}, {&idealista, "2 - Auto", false},
      {&ebay, "22 - Nautica", true},
  };
  for (const Case& c : cases) EXPECT_EQ(PortalKeepsRow(c.type, *c.options), c.kept) << c.options->Portal << c.type;
}

TEST(ListQueryTest, CellTexts) {
  EXPECT_EQ(CategoryLabel("2 - Auto"), "Auto");
  EXPECT_EQ(CategoryLabel("7 - Case - Ville"), "Case - Ville");
  // Long labels are cut to 100 characters after the number prefix is removed.
  EXPECT_EQ(CategoryLabel(std::string("1 - ") + std::string(150, 'x')).size(), 100u);
  EXPECT_EQ(FormatListPrice("1500", false), "1500 €");
  EXPECT_EQ(FormatListPrice("1500", true), "1500 € (+sped.)");
  // An empty price stays empty, even when shipping would add its suffix.
  EXPECT_EQ(FormatListPrice("", true), "");
  EXPECT_EQ(FormatGruppoRif("A", "B", "R1"), "A/B - R1");
  EXPECT_EQ(FormatGruppoRif("A", "", "R1"), "A - R1");
  // The second level is shown only below a first one; without it just the reference remains.
  EXPECT_EQ(FormatGruppoRif("", "B", "R1"), "R1");
}

TEST(ListQueryTest, LaterPagesOffsetTheLimit) {
  ListOptions options;
  ListRequest request;
  request.PerPage = 500;
  request.Page = 3;
  const SqlPiece where = BuildListWhere(request, options);
  const SqlPiece page = BuildPageQuery(where, request, options, false);
  ASSERT_GE(page.Params.size(), 2u);
  // Page 3 at 500 per page skips (3 - 1) * 500 = 1000 rows. The offset comes before the row count,
  // and both are the last parameters, after those of the filter.
  EXPECT_EQ(page.Params[page.Params.size() - 2].integer(), 1000);
  EXPECT_EQ(page.Params.back().integer(), 500);
}

TEST(ListCompareTest, PriceAndNumberReading) {
  struct Case {
    const char* price;
    long long value;
  } prices[] = {{"1500 €", 1500}, {"1.500 €", 1}, {"100 - 150 €", 100}, {"abc €", 0}, {"  42 €", 42}};
  // Reading stops at the first character that isn't a digit, so "1.500 €" gives 1 and "100 - 150
  // €" gives 100, while text without digits gives 0. The -1 stands for no value, which only the
  // empty price returns.
  for (const Case& c : prices) EXPECT_EQ(ListPriceValue(c.price).value_or(-1), c.value) << c.price;
  EXPECT_FALSE(ListPriceValue("").has_value());
  EXPECT_EQ(ListNumberValue("-", true).value_or(-1), 0);
  EXPECT_EQ(ListNumberValue("Si", true).value_or(-1), 1);
  // With the flag on, Si and No both count as 1, so sorting doesn't separate them; with it off,
  // such text has no value.
  EXPECT_EQ(ListNumberValue("No", true).value_or(-1), 1);
  EXPECT_FALSE(ListNumberValue("Si", false).has_value());
  EXPECT_EQ(ListNumberValue("12", false).value_or(-1), 12);
}

TEST(ListCompareTest, ColumnComparisons) {
  // Sub starts at the second column, so Sub[1] is compared as column 2 and Sub[4] as column 5.
  auto row = [](const char* title, const char* price, const char* date, const char* page) {
    ListSortRow r;
    r.Caption = title;
    r.Sub[1] = price;
    r.Sub[2] = date;
    r.Sub[4] = page;
    return r;
  };
  const ListSortRow a = row("alfa", "100 €", "03/05/2024 14.07.09", "2");
  const ListSortRow b = row("Beta", "1.500 €", "04/05/2024 10.00.00", "-");
  EXPECT_EQ(ListaCompare(a, b, 0, 1, false), -1);   // ALFA < BETA
  EXPECT_EQ(ListaCompare(a, b, 0, -1, false), 1);
  EXPECT_EQ(ListaCompare(a, b, 2, 1, false), 1);    // 100 > 1
  EXPECT_EQ(ListaCompare(a, b, 3, 1, false), -1);   // earlier date first
  EXPECT_EQ(ListaCompare(a, b, 5, 1, false), 1);    // "-" counts as 0
  // A column number that matches no column makes all rows equal, so the order is left alone.
  EXPECT_EQ(ListaCompare(a, b, -999, 1, false), 0);
  const ListSortRow bad = row("x", "", "not a date", "abc");
  // A date or number that can't be read compares as equal, not as smaller or larger.
  EXPECT_EQ(ListaCompare(a, bad, 3, 1, false), 0);
  EXPECT_EQ(ListaCompare(a, bad, 5, 1, false), 0);
  // An empty publication date counts as 2099 while the publication date is shown.
  const ListSortRow empty_date = row("y", "", "", "1");
  EXPECT_EQ(ListaCompare(a, empty_date, 3, 1, true), -1);
}

TEST(ListCompareTest, RowAndCellColours) {
  EXPECT_EQ(ListaRowColour(0), QColor(Qt::white));
  EXPECT_EQ(ListaRowColour(1), QColor(217, 236, 255));
  EXPECT_EQ(ListaCellColour(5, "Si", "marketplace", true).value(), QColor(174, 255, 188));
  EXPECT_EQ(ListaCellColour(5, "No", "marketplace", true).value(), QColor(255, 202, 202));
  // The green and red cells need all three conditions: column 5, the marketplace portal and the
  // flag. Each of the last checks breaks one of them.
  EXPECT_FALSE(ListaCellColour(5, "Si", "marketplace", false).has_value());
  EXPECT_FALSE(ListaCellColour(5, "Si", "subito", true).has_value());
  EXPECT_FALSE(ListaCellColour(4, "Si", "marketplace", true).has_value());
}

// The list page is read in the list's own order from an index: no sort of the whole archive.
TEST(ListQueryTest, ThePageIsReadInIndexOrderWithoutASort) {
  // Declared before the databases so that it is destroyed after them, and the files are closed
  // before the folder goes.
  TempDataFolder folder;
  TestDatabases databases(folder);
  RunInTransaction(*Database, [] {
    for (int i = 0; i < 300; ++i)
      Database->Execute("INSERT INTO table_annunci (titolo, pagina, datavendita) VALUES (?, ?, ?)",
                        {"ad " + std::to_string(i), std::to_string(i % 7), i % 5 ? "" : "2024-01-01"});
  });
  // Gives SQLite's planner statistics about the filled table, so its choice of index rests on real
  // counts.
  Database->Execute("ANALYZE");
  ListOptions options;
  for (const std::string group : {"", "Sport"}) {
    SCOPED_TRACE(group);
    ListRequest request;
    request.PerPage = 50;
    request.Page = 2;
    request.Group = group;
    const SqlPiece page = BuildPageIdsQuery(BuildListWhere(request, options), request, options, false);
    ResultTable plan = Database->Query("EXPLAIN QUERY PLAN " + page.Sql, page.Params);
    std::string details;
    // The last column of the plan holds the readable description of each step.
    for (int r = 0; r < plan.RowCount(); ++r) details += plan.Field(r, plan.ColumnCount() - 1) + "; ";
    EXPECT_NE(details.find("idx_lista_ordine"), std::string::npos) << details;
    // SQLite names a temporary B-tree in the plan when it has to sort, so its absence shows that
    // rows come out of the index already ordered.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  }
  // The same rows in the same order as a plain sort gives.
  ListRequest request;
  request.PerPage = 1000;
  const SqlPiece page = BuildPageIdsQuery(BuildListWhere(request, options), request, options, false);
  ResultTable ids = Database->Query(page.Sql, page.Params);
  // NOT INDEXED keeps SQLite from using the index here, which makes this an independent reference
  // for the order.
  ResultTable sorted = Database->Query(
      "SELECT id FROM table_annunci NOT INDEXED WHERE datavendita = '' ORDER BY CAST(pagina AS INTEGER), id");
  ASSERT_EQ(ids.RowCount(), 240);
  ASSERT_EQ(sorted.RowCount(), 240);
  for (int r = 0; r < ids.RowCount(); ++r) ASSERT_EQ(ids.Field(r, 0), sorted.Field(r, 0)) << r;
}
