// Matching as the program runs it: MatchingFromADS for one ad and MatchingFromUser for one
// customer, each over a few hundred of 10,000 ads and 5,000 customers with 20,000 requests,
// against bare SQLite statements that return the same rows. Last line: "matching ratio R",
// the larger of the two ratios (the goal is at most 3).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/database.h"
#include "crm/customers_data.h"
#include "bench_databases.h"

namespace {

constexpr int kCustomers = 5000;
// With 14 categories and 5000 customers, this gives about 1430 requests per category and four per
// customer on average. Customers are drawn at random, so some may have none.
constexpr int kRequests = 20000;
constexpr int kAds = 10000;


// The request categories and the table of their ads' rows.
struct Category {
  // The same text goes into table_query.categoria and table_annunci.type, and both reference
  // statements are chosen by it, so the spelling has to match AdSides and UserSideOf exactly.
  const char* type;
  const char* table;
};
// Several categories share a table, so the table name alone does not identify one. A new entry
// also needs its criteria, its category row and a rule set on both the ad side and the customer
// side.
const Category kCategories[] = {
    {"2 - Auto", "table_auto"},
    {"3 - Moto e Scooter", "table_moto"},
    {"22 - Nautica", "table_nautica"},
    {"34 - Caravan e Camper", "table_generico"},
    {"4 - Veicoli commerciali", "table_generico"},
    {"7 - Appartamenti", "table_appartamenti"},
    {"29 - Ville singole e a schiera", "table_appartamenti"},
    {"43 - Camere/Posti letto", "table_postiletto"},
    {"30 - Terreni e rustici", "table_terrenigarage"},
    {"31 - Garage e box", "table_terrenigarage"},
    {"33 - Case vacanza", "table_casevacanza"},
    {"8 - Uffici e Locali commerciali", "table_localicommerciali"},
    {"41 - Biciclette", "table_generico"},
    {"23 - Animali", "table_animali"},
};
constexpr int kCategoryCount = static_cast<int>(std::size(kCategories));

// The fixed seed gives the same rows on every run. The values depend on the sequence of draws, so
// adding, removing or moving one Pick call changes the data that follows it.
std::mt19937 rng(42);
// Gives 0 to n-1; n must be positive, since it is the divisor.
int Pick(int n) { return static_cast<int>(rng() % n); }
// The span is a count and the upper end is excluded: N(2005, 15) gives 2005 to 2019.
std::string N(int low, int span) { return std::to_string(low + Pick(span)); }
// Gives codes of exactly six characters, such as "000017 - MARCA", because the brand rules compare
// six characters.
std::string Brand() { return "0000" + std::to_string(10 + Pick(20)) + " - MARCA"; }
// Keep kinds at 9 or below: the type rules compare one character, so a code such as "10" would no
// longer equal the request's one-character prefix.
std::string Type(int kinds) { return std::to_string(1 + Pick(kinds)) + " - Tipo"; }
std::string Sale() { return Pick(2) ? "-1" : "0"; }
// Most customers name the main criterion; some leave it open.
std::string Often(const std::string& value) { return Pick(10) ? value : std::string(); }

// A customer's request of the category: its six criteria.
std::vector<std::string> Criteria(const std::string& type) {
  // An empty string means the criterion is open. The lists assigned below replace the whole
  // vector, so each has to keep six entries: Build reads s[0] to s[5].
  std::vector<std::string> s(6);
  if (type == "2 - Auto" || type == "3 - Moto e Scooter") {
    s = {Often(Brand()), "", Often(N(5000, 30000)), type == "2 - Auto" ? Often(Type(2)) : Often(Type(8)), "",
         Often(N(50000, 100000))};
    // Only motorcycles ask for a year. It is set after the list, so its draws come after those for
    // the mileage.
    if (type == "3 - Moto e Scooter") s[4] = Often(N(2005, 15));
  } else if (type == "22 - Nautica") {
    s = {Often(Type(6)), N(5, 10), Often(N(10000, 50000)), "", "", ""};
  } else if (type == "7 - Appartamenti" || type == "29 - Ville singole e a schiera") {
    s = {Sale(), N(40, 100), std::to_string(1 + Pick(5)), Often(N(100000, 300000)), "", ""};
  } else if (type == "43 - Camere/Posti letto") {
    s = {Often(Type(2)), Often(Type(3)), Often(Type(3)), Often(N(200, 500)), "", ""};
  } else if (type == "30 - Terreni e rustici" || type == "31 - Garage e box") {
    s = {Sale(), N(10, 40), Often(N(5000, 50000)), "", "", ""};
  } else if (type == "33 - Case vacanza") {
    s = {N(40, 60), std::to_string(1 + Pick(4)), Often(N(300, 1000)), "", "", ""};
  } else if (type == "8 - Uffici e Locali commerciali") {
    s = {Sale(), Often(Type(6)), N(50, 200), std::to_string(1 + Pick(6)), Often(N(100000, 400000)), ""};
  } else {
    // Campers, commercial vehicles, bicycles and animals end up here, with a type and a highest
    // price only.
    s = {Often(Type(8)), Often(N(100, 2000)), "", "", "", ""};
  }
  return s;
}

// The ad's category row.
void AddCategoryRow(const Category& c, const std::string& id) {
  // Copied into strings so that == below compares the text and not the pointers.
  const std::string type = c.type;
  const std::string table = c.table;
  if (table == "table_auto") {
    // The model is stored blank, so the model rule lets these ads through on both sides.
    Database->Execute("INSERT INTO table_auto (idannuncio, marca, modello, carburante, cambio, km) VALUES (?,?,'',?,?,?)",
                      {id, Brand(), Type(2), Type(2), N(0, 200000)});
  } else if (table == "table_moto") {
    Database->Execute(
        "INSERT INTO table_moto (idannuncio, marca, modello, tipologia, anno, km) VALUES (?,?,'',?,?,?)",
        {id, Brand(), Type(8), N(2000, 24), N(0, 80000)});
  } else if (table == "table_nautica") {
    Database->Execute("INSERT INTO table_nautica (idannuncio, tipologia, lunghezza) VALUES (?,?,?)",
                      {id, Type(6), N(4, 15)});
  } else if (table == "table_generico") {
    // Three categories share this table, and this word tells their rows apart. It has to equal the
    // fixed value UserSideOf gives for the same category.
    const char* kind = type == "34 - Caravan e Camper" ? "CAMPER" : type == "41 - Biciclette" ? "BICICLETTE" : "VEICOLICOMMERCIALI";
    Database->Execute("INSERT INTO table_generico (idannuncio, tipologia, categoria) VALUES (?,?,?)",
                      {id, Type(8), kind});
  } else if (table == "table_appartamenti") {
    Database->Execute("INSERT INTO table_appartamenti (idannuncio, vendesi, superficie, locali) VALUES (?,?,?,?)",
                      {id, Sale(), N(30, 150), std::to_string(1 + Pick(5))});
  } else if (table == "table_postiletto") {
    Database->Execute("INSERT INTO table_postiletto (idannuncio, tipologia, affittasia, fumatori) VALUES (?,?,?,?)",
                      {id, Type(2), Type(3), Type(3)});
  } else if (table == "table_terrenigarage") {
    Database->Execute("INSERT INTO table_terrenigarage (idannuncio, vendesi, superficie) VALUES (?,?,?)",
                      {id, Sale(), N(10, 40)});
  } else if (table == "table_casevacanza") {
    Database->Execute("INSERT INTO table_casevacanza (idannuncio, superficie, locali) VALUES (?,?,?)",
                      {id, N(30, 100), std::to_string(1 + Pick(4))});
  } else if (table == "table_localicommerciali") {
    Database->Execute(
        "INSERT INTO table_localicommerciali (idannuncio, vendesi, tipologia, superficie, locali) VALUES (?,?,?,?,?)",
        {id, Sale(), Type(6), N(30, 300), std::to_string(1 + Pick(6))});
  } else {
    Database->Execute("INSERT INTO table_animali (idannuncio, tipologia) VALUES (?,?)", {id, Type(8)});
  }
}

// Writes 45,000 rows: 5000 customers, 20,000 requests, and 10,000 ads with one category row each.
// Customers and ads get explicit ids counting from 1, which is what lets Sampled compute ids
// without a query.
void Build() {
  RunInTransaction(*Database, [&] {
    for (int c = 1; c <= kCustomers; ++c)
      Database->Execute(
          "INSERT INTO table_clienti VALUES (?,?,?,'','','','','Italia','',?,'','','','','','-1','-1','-1','',"
          "'2024-03-05 10.00.00')",
          {c, "Cognome" + std::to_string(c), "Nome", "+39333" + std::to_string(c)});
    for (int q = 1; q <= kRequests; ++q) {
      const std::string type = kCategories[Pick(kCategoryCount)].type;
      const std::vector<std::string> s = Criteria(type);
      // The criteria go in order into the places between the fixed letters, so s[0] is what the
      // rules call criterion 1.
      Database->Execute(
          "INSERT INTO table_query VALUES (NULL,?,?,?,'a',?,'b',?,'c',?,'d',?,'e',?,'f','2024-03-05 10.00.00')",
          {1 + Pick(kCustomers), type, s[0], s[1], s[2], s[3], s[4], s[5]});
    }
    for (int a = 1; a <= kAds; ++a) {
      const Category& cat = kCategories[Pick(kCategoryCount)];
      Database->Execute("INSERT INTO table_annunci (id, titolo, type, prezzo, datavendita) VALUES (?,?,?,?,'')",
                        {a, "Annuncio " + std::to_string(a), cat.type, N(100, 300000)});
      // The category row carries the ad's id in idannuncio; both reference statements join on it.
      AddCategoryRow(cat, std::to_string(a));
    }
  });
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// ---------------------------------------------------------------------------------------
// The bare reference: one SQLite statement per ad (or per request of a customer) that
// returns the same request ids (or ad ids), with the indexes the tables have.

constexpr int kSampled = 300;  // ads and customers timed per round

// NULL and the empty string both count as blank. IFNULL also keeps the condition from becoming
// NULL, so the NOT in AdSideSql works for a missing value.
std::string Nonempty(const std::string& column) { return "IFNULL(" + column + ",'') <> ''"; }
// GetItemCode in SQL: the text before " - ".
std::string Code(const std::string& column) {
  // For "29 - Ville singole e a schiera", instr gives 3 and substr keeps two characters, "29". A
  // value without the separator is returned whole, and NULL becomes an empty string.
  return "(CASE WHEN instr(" + column + ",' - ') > 0 THEN substr(" + column + ",1,instr(" + column +
         ",' - ')-1) ELSE IFNULL(" + column + ",'') END)";
}

// The ad's side: per category, the conditions each ad column puts on the requests.
struct AdRule {
  char test;  // 'P' prefix, '3' prefix or "3", '=' equal, '>' at least, '<' at most
  // Counted from 1, as in the column names: 3 stands for q.sub3.
  int sub;
  const char* column;  // "prezzo": the ad's price
  // True cuts the ad's value to its code before the comparison; a plain number has no separator
  // and comes through unchanged.
  bool code;
  // How many leading characters of the request's criterion are compared; 0 for the tests that do
  // not use it.
  int chars;
};
struct AdSide {
  const char* type;
  const char* table;
  std::vector<AdRule> rules;
};
const std::vector<AdSide>& AdSides() {
  // No rule on the categoria column is needed here: the join on q.categoria = a.type already
  // separates the three categories that share the table.
  static const std::vector<AdRule> generico = {{'P', 1, "tipologia", true, 1}, {'>', 2, "prezzo", false, 0}};
  // The limits read from the request's side: the area asked for may be at most the ad's, the
  // highest price at least the ad's. Rooms must be equal here, while the customer's side accepts
  // an ad with more rooms than asked.
  static const std::vector<AdRule> appartamenti = {{'=', 1, "vendesi", false, 0}, {'<', 2, "superficie", false, 0},
                                                   {'=', 3, "locali", true, 0}, {'>', 4, "prezzo", false, 0}};
  static const std::vector<AdRule> terreni = {
      {'=', 1, "vendesi", false, 0}, {'<', 2, "superficie", false, 0}, {'>', 3, "prezzo", true, 0}};
  // Built once, on the first call. That cost falls into the first timed round, where the median
  // over the rounds absorbs it.
  static const std::vector<AdSide> sides = {
      {"2 - Auto", "table_auto",
       {{'P', 1, "marca", true, 6}, {'P', 2, "modello", true, 6}, {'>', 3, "prezzo", true, 0},
        {'P', 4, "carburante", true, 1}, {'P', 5, "cambio", true, 1}, {'>', 6, "km", true, 0}}},
      {"3 - Moto e Scooter", "table_moto",
       {{'P', 1, "marca", true, 6}, {'P', 2, "modello", true, 6}, {'>', 3, "prezzo", true, 0},
        {'P', 4, "tipologia", true, 1}, {'<', 5, "anno", false, 0}, {'>', 6, "km", true, 0}}},
      {"22 - Nautica", "table_nautica",
       {{'P', 1, "tipologia", true, 1}, {'<', 2, "lunghezza", false, 0}, {'>', 3, "prezzo", false, 0}}},
      {"34 - Caravan e Camper", "table_generico", generico},
      {"4 - Veicoli commerciali", "table_generico", generico},
      {"7 - Appartamenti", "table_appartamenti", appartamenti},
      {"29 - Ville singole e a schiera", "table_appartamenti", appartamenti},
      {"43 - Camere/Posti letto", "table_postiletto",
       {{'P', 1, "tipologia", true, 1}, {'3', 2, "affittasia", true, 1}, {'3', 3, "fumatori", true, 1},
        {'>', 4, "prezzo", false, 0}}},
      {"30 - Terreni e rustici", "table_terrenigarage", terreni},
      {"31 - Garage e box", "table_terrenigarage", terreni},
      {"33 - Case vacanza", "table_casevacanza",
       {{'<', 1, "superficie", false, 0}, {'=', 2, "locali", true, 0}, {'>', 3, "prezzo", true, 0}}},
      {"8 - Uffici e Locali commerciali", "table_localicommerciali",
       {{'=', 1, "vendesi", false, 0}, {'P', 2, "tipologia", true, 1}, {'<', 3, "superficie", false, 0},
        {'=', 4, "locali", true, 0}, {'>', 5, "prezzo", false, 0}}},
      {"41 - Biciclette", "table_generico", generico},
      {"23 - Animali", "table_animali", {{'P', 1, "tipologia", true, 1}, {'>', 2, "prezzo", false, 0}}},
  };
  return sides;
}

// Builds the statement for one category, with the ad's id as its only parameter. The inner SELECT
// takes the ad's lowest rowid in the category table, so an ad with several rows there is matched
// once, and an ad with none returns nothing.
std::string AdSideSql(const AdSide& side) {
  const std::string table = side.table;
  std::string sql = "SELECT q.id FROM table_annunci a JOIN " + table + " t ON t.rowid = (SELECT rowid FROM " + table +
                    " WHERE idannuncio = a.id ORDER BY rowid LIMIT 1) JOIN table_query q ON q.categoria = a.type "
                    "WHERE a.id = ?";
  for (const AdRule& r : side.rules) {
    // The price is in the ad's main row; the other rule columns are in the category row.
    const std::string column = std::string(r.column) == "prezzo" ? "a.prezzo" : "t." + std::string(r.column);
    const std::string value = r.code ? Code(column) : "IFNULL(" + column + ",'')";
    const std::string sub = "q.sub" + std::to_string(r.sub);
    const std::string first = "substr(" + sub + ",1," + std::to_string(r.chars) + ")";
    std::string test;
    switch (r.test) {
      // A request for "000017 - MARCA" is cut to "000017" and compared with the ad's whole code.
      case 'P': test = first + " = " + value; break;
      // A request whose code starts with 3 accepts either kind: "3 - Tipo" matches ads with code
      // 1, 2 or 3.
      case '3': test = first + " IN (" + value + ",'3')"; break;
      case '=': test = sub + " = " + value; break;
      // Both sides are cast because a text comparison would put "9000" above "12000". A highest
      // price of 12000 accepts an ad at 11500.
      case '>': test = "CAST(" + sub + " AS INTEGER) >= CAST(" + value + " AS REAL)"; break;
      default: test = "CAST(" + sub + " AS INTEGER) <= CAST(" + value + " AS REAL)"; break;
    }
    // A rule only restricts when both sides have a value: a blank ad column or an open criterion
    // lets the request through.
    sql += " AND (NOT " + Nonempty(column) + " OR " + sub + " = '' OR " + test + ")";
  }
  return sql + " ORDER BY q.id";
}

// The customer's side: per category, the conditions a request's criteria put on the ads.
struct UserRule {
  char test;  // 'P' prefix, '=' equal, '>' at least, '<' at most, 'F' fixed value
  const char* column;
  // Index into the request's criteria, counted from 1. The 'F' rules have 0 because they read no
  // criterion.
  int sub;
  int chars;
  // Set for 'F' rules only; the other tests compare with the request's own value.
  const char* fixed;
};
struct UserSide {
  const char* type;
  const char* table;
  std::vector<UserRule> rules;
  // Which criterion holds the highest price. It is kept out of the rules because the price is in
  // table_annunci and has its own handling of text prices.
  int max_price_sub;
  // Set where two categories share a table without a column that separates them, such as 7 and 29
  // in table_appartamenti. The ad's own type then has to carry the request's code.
  bool same_code;
};
// The pointer refers to a static table and stays valid until the program ends. A category without
// an entry gives nullptr, which the caller has to check.
const UserSide* UserSideOf(const std::string& type) {
  static const std::vector<UserRule> appartamenti = {
      {'=', "vendesi", 1, 0, nullptr}, {'>', "superficie", 2, 0, nullptr}, {'>', "locali", 3, 0, nullptr}};
  static const std::vector<UserRule> terreni = {{'=', "vendesi", 1, 0, nullptr}, {'>', "superficie", 2, 0, nullptr}};
  static const std::vector<UserSide> sides = {
      {"2 - Auto", "table_auto",
       {{'P', "marca", 1, 6, nullptr}, {'P', "modello", 2, 6, nullptr}, {'P', "carburante", 4, 1, nullptr},
        {'P', "cambio", 5, 1, nullptr}, {'<', "km", 6, 0, nullptr}},
       3, false},
      {"3 - Moto e Scooter", "table_moto",
       {{'P', "marca", 1, 6, nullptr}, {'P', "modello", 2, 6, nullptr}, {'P', "tipologia", 4, 1, nullptr},
        {'>', "anno", 5, 0, nullptr}, {'<', "km", 6, 0, nullptr}},
       3, false},
      {"22 - Nautica", "table_nautica", {{'P', "tipologia", 1, 1, nullptr}, {'>', "lunghezza", 2, 0, nullptr}}, 3,
       false},
      {"34 - Caravan e Camper", "table_generico",
       {{'P', "tipologia", 1, 1, nullptr}, {'F', "categoria", 0, 0, "CAMPER"}}, 2, false},
      {"4 - Veicoli commerciali", "table_generico",
       {{'P', "tipologia", 1, 1, nullptr}, {'F', "categoria", 0, 0, "VEICOLICOMMERCIALI"}}, 2, false},
      {"7 - Appartamenti", "table_appartamenti", appartamenti, 4, true},
      {"29 - Ville singole e a schiera", "table_appartamenti", appartamenti, 4, true},
      {"43 - Camere/Posti letto", "table_postiletto",
       {{'P', "tipologia", 1, 1, nullptr}, {'P', "affittasia", 2, 1, nullptr}, {'P', "fumatori", 3, 1, nullptr}}, 4,
       false},
      {"30 - Terreni e rustici", "table_terrenigarage", terreni, 3, true},
      {"31 - Garage e box", "table_terrenigarage", terreni, 3, true},
      {"33 - Case vacanza", "table_casevacanza",
       {{'>', "superficie", 1, 0, nullptr}, {'>', "locali", 2, 0, nullptr}}, 3, false},
      {"8 - Uffici e Locali commerciali", "table_localicommerciali",
       {{'=', "vendesi", 1, 0, nullptr}, {'P', "tipologia", 2, 1, nullptr}, {'>', "superficie", 3, 0, nullptr},
        {'>', "locali", 4, 0, nullptr}},
       5, false},
      {"41 - Biciclette", "table_generico",
       {{'P', "tipologia", 1, 1, nullptr}, {'F', "categoria", 0, 0, "BICICLETTE"}}, 2, false},
      {"23 - Animali", "table_animali", {{'P', "tipologia", 1, 1, nullptr}}, 2, false},
  };
  for (const UserSide& side : sides)
    if (type == side.type) return &side;
  return nullptr;
}

// Owns one prepared statement and finalizes it at the end of its scope. Copying is deleted because
// two owners would finalize the same handle. Parameters are numbered from 1 and columns from 0, as
// in SQLite.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr); }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Step() { return sqlite3_step(s_) == SQLITE_ROW; }
  std::string Text(int column) const {
    // The text is asked for before the byte count, so that the count belongs to the converted
    // text. The pointer only lasts until the next step, hence the copy below.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, column));
    return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s_, column))) : std::string();
  }
  void Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may go away before
    // the statement runs.
    sqlite3_bind_text(s_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

std::vector<std::string> BareFromAd(sqlite3* db, const std::string& ad_id) {
  std::vector<std::string> ids;
  std::string type;
  {
    Statement ad(db, "SELECT type FROM table_annunci WHERE id = ?");
    ad.Bind(1, ad_id);
    // An ad id that does not exist gives an empty list.
    if (!ad.Step()) return ids;
    type = ad.Text(0);
  }
  for (const AdSide& side : AdSides()) {
    if (type != side.type) continue;
    // The SQL text is built and prepared anew for every ad, so that work is part of the bare time.
    Statement match(db, AdSideSql(side));
    match.Bind(1, ad_id);
    while (match.Step()) ids.push_back(match.Text(0));
  }
  return ids;
}

// One request's statement: its criteria, its price cap and, where the category asks, the
// same category code.
std::vector<std::string> BareFromRequest(sqlite3* db, const UserSide& side, const std::string& type,
                                         const std::vector<std::string>& subs) {
  std::vector<std::string> ids, params;
  // The LEFT JOIN keeps category rows whose ad row is missing, and WHERE 1 = 1 lets each condition
  // below start with AND.
  std::string sql = std::string("SELECT t.idannuncio FROM ") + side.table +
                    " t LEFT JOIN table_annunci a ON a.id = t.idannuncio WHERE 1 = 1";
  for (const UserRule& r : side.rules) {
    const std::string column = std::string("t.") + r.column;
    // The fixed word is always required: unlike the criteria below, a blank column does not pass.
    if (r.test == 'F') {
      sql += " AND " + column + " = ?";
      params.push_back(r.fixed);
      continue;
    }
    const std::string& value = subs[r.sub];
    // An open criterion adds neither a condition nor a parameter, which keeps the question marks
    // and params in step.
    if (value.empty()) continue;
    // "Più di 10" starts with no digit and would be cast to 0, so it counts as 11 and satisfies a
    // request for 10 rooms.
    const std::string number = std::string(r.column) == "locali"
                                   ? "(CASE WHEN t.locali = 'Più di 10' THEN 11 ELSE CAST(t.locali AS INTEGER) END)"
                                   : "CAST(" + column + " AS INTEGER)";
    const std::string chars = std::to_string(r.chars);
    // Both sides are cut here, so the request's full text can be bound. The bracket opened in
    // these branches is closed by the blank-column alternative below.
    if (r.test == 'P') sql += " AND (SUBSTR(" + column + ",1," + chars + ") = SUBSTR(?,1," + chars + ")";
    else if (r.test == '=') sql += " AND (" + column + " = ?";
    else sql += " AND (" + number + (r.test == '>' ? " >= CAST(? AS INTEGER)" : " <= CAST(? AS INTEGER)");
    sql += " OR IFNULL(" + column + ",'') = '')";
    // Parameters are bound by position, so each has to be added in the same order as its question
    // mark.
    params.push_back(value);
  }
  if (!subs[side.max_price_sub].empty()) {
    // Only a price made of digits alone is compared with the cap. A blank price, or one with
    // another character in it such as "1.500", lets the ad through.
    sql += " AND (IFNULL(a.prezzo,'') = '' OR a.prezzo GLOB '*[^0-9]*' OR CAST(a.prezzo AS INTEGER) <= CAST(? AS "
           "INTEGER))";
    params.push_back(subs[side.max_price_sub]);
  }
  if (side.same_code) {
    // Takes the code in the same way on both sides: "29 - Ville singole e a schiera" gives "29". A
    // row without an ad has an empty code and drops out here.
    sql += " AND " + Code("a.type") + " = ?";
    params.push_back(type.substr(0, type.find(" - ")));
  }
  Statement match(db, sql);
  for (size_t i = 0; i < params.size(); ++i) match.Bind(static_cast<int>(i) + 1, params[i]);
  while (match.Step()) ids.push_back(match.Text(0));
  return ids;
}

// Runs one statement per request while the list of requests is still being read; SQLite allows
// several open statements on one connection. An ad that fits two requests of the customer is
// listed twice.
std::vector<std::string> BareFromUser(sqlite3* db, const std::string& customer_id) {
  std::vector<std::string> ids;
  Statement requests(db,
                     "SELECT categoria, sub1, sub2, sub3, sub4, sub5, sub6 FROM table_query WHERE iduser = ? ORDER BY id");
  requests.Bind(1, customer_id);
  while (requests.Step()) {
    const std::string type = requests.Text(0);
    const UserSide* side = UserSideOf(type);
    if (side == nullptr) continue;
    // Seven places, so that subs[1] to subs[6] carry the same numbers as the columns and the
    // rules; subs[0] stays empty.
    std::vector<std::string> subs(7);
    for (int i = 1; i <= 6; ++i) subs[i] = requests.Text(i);
    for (std::string& id : BareFromRequest(db, *side, type, subs)) ids.push_back(std::move(id));
  }
  return ids;
}

// Spreads the ids evenly from 1: 300 of 10,000 gives a step of 33 and the ids 1, 34, 67 up to
// 9868; 300 of 5000 gives a step of 16, up to 4785. The count must be above 0 and no larger than
// the range, or the step fails or becomes 0.
std::vector<std::string> Sampled(int count, int of) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(std::to_string(1 + i * (of / count)));
  return ids;
}

// One entry per round, kept outside the benchmark function because main computes the medians after
// the run.
std::vector<double> ads_ms, ads_bare_ms, users_ms, users_bare_ms;
// The mismatches of both sides add up in one counter, which decides the exit code.
size_t ad_matches = 0, user_matches = 0, mismatches = 0;

template <class F>
double Timed(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return Ms(std::chrono::steady_clock::now() - start);
}

// Counts the matches of the first round and the ids that differ from the bare statements.
size_t Compare(std::vector<std::vector<std::string>>& ours, std::vector<std::vector<std::string>>& bare) {
  size_t found = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    found += ours[i].size();
    // Sorting makes the comparison independent of row order. It changes the caller's lists, which
    // is harmless once their time has been taken.
    std::sort(ours[i].begin(), ours[i].end());
    std::sort(bare[i].begin(), bare[i].end());
    // Adds one per ad or customer, however many ids differ. Duplicates matter: an id listed twice
    // on one side and once on the other is a mismatch.
    if (ours[i] != bare[i]) ++mismatches;
  }
  return found;
}

// The program's matching and the bare statements take turns, ad side then customer side.
void BM_MatchingInterleaved(benchmark::State& state) {
  const std::vector<std::string> ads = Sampled(kSampled, kAds);
  const std::vector<std::string> customers = Sampled(kSampled, kCustomers);
  // The bare statements use the program's own connection, so both sides work with the same page
  // cache and settings.
  sqlite3* db = Database->Handle();
  bool first = true;
  for (auto _ : state) {
    std::vector<std::vector<std::string>> ours(kSampled), bare(kSampled);
    // Alternating within a round lets a slow spell of the machine hit both sides rather than one,
    // which would distort the ratio.
    ads_ms.push_back(Timed([&] {
      for (int i = 0; i < kSampled; ++i) ours[i] = MatchingFromADS(*Database, ads[i]);
    }));
    ads_bare_ms.push_back(Timed([&] {
      for (int i = 0; i < kSampled; ++i) bare[i] = BareFromAd(db, ads[i]);
    }));
    // Has to come before the customer side, which overwrites both lists. It stands outside Timed,
    // so sorting and comparing are not measured; one round is enough because the data does not
    // change between rounds.
    if (first) ad_matches = Compare(ours, bare);
    users_ms.push_back(Timed([&] {
      for (int i = 0; i < kSampled; ++i) ours[i] = MatchingFromUser(*Database, customers[i]);
    }));
    users_bare_ms.push_back(Timed([&] {
      for (int i = 0; i < kSampled; ++i) bare[i] = BareFromUser(db, customers[i]);
    }));
    if (first) user_matches = Compare(ours, bare);
    first = false;
  }
}

// A fixed count gives seven values per series, so the median is a measured middle value. The
// ratios come from the Timed series, not from the time the library reports, which also includes
// the comparison.
BENCHMARK(BM_MatchingInterleaved)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes its own copy to sort, so the series keep their order. With seven values it returns the
// fourth smallest; an empty series, as when a filter skips the benchmark, gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set by the caller. It has to run before QApplication is
  // created, which is when Qt reads the variable.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Removes the benchmark library's own flags from argv before Qt gets the rest.
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);
  BenchDatabases databases("matching");
  if (!databases.Ok()) return 1;
  // The data is built before the benchmark starts, so none of the inserts are timed.
  Build();
  std::printf("matching: %d customers, %d requests, %d ads\n", kCustomers, kRequests, kAds);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  databases.Close();
  const double from_ad = Median(ads_ms), from_ad_bare = Median(ads_bare_ms);
  const double from_user = Median(users_ms), from_user_bare = Median(users_bare_ms);
  // Guards the division: without a bare time the ratio is reported as 0.
  const double ad_ratio = from_ad_bare > 0 ? from_ad / from_ad_bare : 0.0;
  const double user_ratio = from_user_bare > 0 ? from_user / from_user_bare : 0.0;
  std::printf("matching MatchingFromADS of %d ads median %.1f ms (%zu matches), bare median %.1f ms, ratio %.2f\n",
              kSampled, from_ad, ad_matches, from_ad_bare, ad_ratio);
  std::printf("matching MatchingFromUser of %d customers median %.1f ms (%zu matches), bare median %.1f ms, ratio %.2f\n",
              kSampled, from_user, user_matches, from_user_bare, user_ratio);
  // Times for different results cannot be compared, so the run ends with code 1 and without the
  // ratio line.
  if (mismatches > 0) {
    std::printf("matching: %zu results differ from the bare statements\n", mismatches);
    return 1;
  }
  // The larger ratio is reported, so a slow side cannot hide behind a fast one.
  std::printf("matching ratio %.2f\n", std::max(ad_ratio, user_ratio));
  return 0;
}
