/*
 * Reads and writes customers, their groups and their requests in SQLite, and matches requests with
 * ads in both directions. MatchingFromADSBatch loads requests and category rows into memory and
 * tests them against conditions made from each ad, while MatchingFromUser turns each request of
 * one customer into an SQL statement over the ads. Each direction has its own rules, found by the
 * full category text, so a change to a category has to be considered in both. An empty criterion
 * does not restrict a match, and neither does an empty ad column, save for the Fixed rules. Values
 * are bound as parameters; table and column names come from constants.
 */
#include "crm/customers_data.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <regex>
#include <unordered_map>
#include <unordered_set>

#include "core/text_helpers.h"

// Puts a backslash before the LIKE wildcards and before the backslash itself, so typed text is
// searched literally: 50%_a becomes 50\%\_a. It works only with the ESCAPE clause that
// QueryCustomers adds, since SQLite's LIKE has no escape character by default.
std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Returns the customers that contain the search text in at least one of the listed columns. An
// empty search adds no WHERE and gives the whole archive.
std::vector<CustomerListRow> QueryCustomers(SqliteDb& db, const std::string& search) {
  std::string sql = "SELECT id, cognome, nome, citta, telefono, cellulare, gruppo FROM table_clienti";
  SqlParams params;
  if (!search.empty()) {
    const std::string pattern = "%" + EscapeLike(search) + "%";
    sql += " WHERE";
    const char* columns[] = {"cognome", "nome", "cellulare", "telefono", "email", "note", "gruppo", "citta"};
    for (size_t i = 0; i < std::size(columns); ++i) {
      // Each column brings its own placeholder and its own copy of the pattern, so both lists grow
      // together. The OR terms stand without brackets because the WHERE holds nothing else; a
      // further AND condition would need them.
      sql += std::string(i ? " OR " : " ") + columns[i] + " LIKE ? ESCAPE '\\'";
      params.emplace_back(pattern);
    }
  }
  sql += " ORDER BY Cognome ASC";
  // Rows are filled by position, so the order of the selected columns has to stay that of the
  // fields of CustomerListRow.
  ResultTable t = db.Query(sql, params);
  std::vector<CustomerListRow> rows;
  rows.reserve(t.RowCount());
  for (int r = 0; r < t.RowCount(); ++r)
    rows.push_back({t.Field(r, 0), t.Field(r, 1), t.Field(r, 2), t.Field(r, 3), t.Field(r, 4), t.Field(r, 5),
                    t.Field(r, 6)});
  return rows;
}

// Removes the customers together with their requests in one transaction: either all the ids are
// processed or nothing changes, and no request is left pointing to a customer deleted here. An id
// that is not found deletes nothing and raises no error.
void DeleteCustomers(SqliteDb& db, const std::vector<std::string>& ids) {
  db.BeginTransaction();
  try {
    for (const std::string& id : ids) {
      db.Execute("DELETE FROM table_clienti WHERE id = ?", {id});
      db.Execute("DELETE FROM table_query WHERE iduser = ?", {id});
    }
    db.Commit();
  } catch (...) {
    // SQLite can end a transaction by itself on some errors, and a rollback without one would fail
    // and hide the first error. The exception is passed on, so the caller has to handle it.
    if (db.InTransaction()) db.Rollback();
    throw;
  }
}

// Adds the Italian prefix to a number that has no international one: 333123 becomes +39333123.
// Numbers that start with 0039 or + are returned as they are, so the two notations are not
// unified, and an empty number stays empty.
std::string NormaliseMobile(const std::string& mobile) {
  if (mobile.empty() || mobile.rfind("0039", 0) == 0 || mobile[0] == '+') return mobile;
  return "+39" + mobile;
}

// Lists the customers that already have one of the two numbers, one "cognome nome" per line ending
// in CR LF. The comparison is exact, so the same number written with spaces or another prefix is
// not found. Both numbers empty return early, because the statement would otherwise end at WHERE.
std::string CustomersWithPhones(SqliteDb& db, const std::string& telefono, const std::string& cellulare) {
  if (telefono.empty() && cellulare.empty()) return {};
  std::string sql = "SELECT cognome, nome FROM table_clienti WHERE ";
  SqlParams params;
  if (!telefono.empty()) {
    sql += "telefono = ?";
    params.emplace_back(telefono);
  }
  if (!cellulare.empty()) {
    // An empty number is left out altogether; comparing it would match customers who have no
    // number stored. The OR is needed only when the telephone condition was written before.
    sql += telefono.empty() ? "cellulare = ?" : " OR cellulare = ?";
    params.emplace_back(cellulare);
  }
  ResultTable t = db.Query(sql, params);
  std::string names;
  for (int r = 0; r < t.RowCount(); ++r) names += t.Field(r, 0) + " " + t.Field(r, 1) + "\r\n";
  return names;
}

namespace {
// The text stored for a ticked or unticked box: true is -1, not 1.
const char* Flag(bool b) { return b ? "-1" : "0"; }
}  // namespace

// The values are bound in the order of the SET list, with the id last for the WHERE, so a new
// column has to be added at the same place in both. The result is false when no row has this id.
bool UpdateCustomer(SqliteDb& db, const std::string& id, const CustomerFields& f) {
  db.Execute(
      "UPDATE table_clienti SET Cognome = ?, nome = ?, indirizzo = ?, cap = ?, citta = ?, provincia = ?, "
      "nazione = ?, telefono = ?, cellulare = ?, email = ?, banca = ?, iban = ?, swift = ?, note = ?, gruppo = ?, "
      "checktelefonate = ?, checksms = ?, checkemail = ? WHERE id = ?",
      {f.cognome, f.nome, f.indirizzo, f.cap, f.citta, f.provincia, f.nazione, f.telefono, f.cellulare, f.email,
       f.banca, f.iban, f.swift, f.note, f.gruppo, Flag(f.checktelefonate), Flag(f.checksms), Flag(f.checkemail),
       id});
  return db.RowsChanged() > 0;
}

// Stores a new customer and returns the id SQLite gave it. Requests entered while the customer had
// only a temporary id are moved to the new one in the same transaction, so a failure leaves
// neither a customer without those requests nor requests already moved.
std::string InsertCustomer(SqliteDb& db, const CustomerFields& f, const std::string& temp_id,
                           const std::string& creazione) {
  std::string new_id;
  db.BeginTransaction();
  try {
    // There is no column list, so the values must follow the column order of the table itself.
    // Here gruppo comes after the three flags, whereas UpdateCustomer names its columns and has it
    // before them.
    db.Execute("INSERT INTO table_clienti VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
               {f.cognome, f.nome, f.indirizzo, f.cap, f.citta, f.provincia, f.nazione, f.telefono, f.cellulare,
                f.email, f.banca, f.iban, f.swift, f.note, Flag(f.checktelefonate), Flag(f.checksms),
                Flag(f.checkemail), f.gruppo, creazione});
    // Read straight after the INSERT, because another insert on this connection would replace the
    // value.
    new_id = std::to_string(db.LastInsertRowId());
    if (!temp_id.empty()) db.Execute("UPDATE table_query SET iduser = ? WHERE iduser = ?", {new_id, temp_id});
    db.Commit();
  } catch (...) {
    if (db.InTransaction()) db.Rollback();
    throw;
  }
  return new_id;
}

std::vector<std::pair<std::string, std::string>> QueryGroups(SqliteDb& db) {
  ResultTable t = db.Query("SELECT id, nome FROM table_clienti_gruppi ORDER BY nome ASC");
  std::vector<std::pair<std::string, std::string>> groups;
  for (int r = 0; r < t.RowCount(); ++r) groups.emplace_back(t.Field(r, 0), t.Field(r, 1));
  return groups;
}

// The comparison is exact, so under SQLite's default collation names that differ in case count as
// different groups.
bool GroupExists(SqliteDb& db, const std::string& name) {
  return db.Query("SELECT id FROM table_clienti_gruppi WHERE nome = ?", {name}).RowCount() > 0;
}

bool CustomerExists(SqliteDb& db, const std::string& id) {
  return db.Query("SELECT id FROM table_clienti WHERE id = ?", {id}).RowCount() > 0;
}

// Stores a request and returns its new id. The six criteria go in as pairs of value and caption,
// between the category and the date, and the statement relies on the table having that column
// order.
std::string InsertRequest(SqliteDb& db, const std::string& iduser, const RequestFields& r,
                          const std::string& datarichiesta) {
  SqlParams p{iduser, r.categoria};
  for (int i = 0; i < 6; ++i) {
    p.emplace_back(r.sub[i]);
    p.emplace_back(r.testo[i]);
  }
  p.emplace_back(datarichiesta);
  db.Execute("INSERT INTO table_query VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", p);
  return std::to_string(db.LastInsertRowId());
}

// Rewrites the category and the six pairs of value and caption. The owner and the request date are
// not in the SET list, so editing a request keeps both. False means that no row has this id.
bool UpdateRequest(SqliteDb& db, const std::string& id, const RequestFields& r) {
  SqlParams p{r.categoria};
  for (int i = 0; i < 6; ++i) {
    p.emplace_back(r.sub[i]);
    p.emplace_back(r.testo[i]);
  }
  p.emplace_back(id);
  db.Execute(
      "UPDATE table_query SET categoria = ?, sub1 = ?, testosub1 = ?, sub2 = ?, testosub2 = ?, sub3 = ?, "
      "testosub3 = ?, sub4 = ?, testosub4 = ?, sub5 = ?, testosub5 = ?, sub6 = ?, testosub6 = ? WHERE id = ?",
      p);
  return db.RowsChanged() > 0;
}

// Builds the tree entries of one customer's requests in ascending order of the stored date. Each
// line is the saved caption followed by its value, empty criteria give no line, and the date line
// is always last.
std::vector<RequestTreeEntry> QueryRequestTree(SqliteDb& db, const std::string& customer_id) {
  ResultTable t = db.Query("SELECT * FROM table_query WHERE iduser = ? ORDER BY datarichiesta ASC", {customer_id});
  std::vector<RequestTreeEntry> entries;
  for (int r = 0; r < t.RowCount(); ++r) {
    RequestTreeEntry e;
    e.id = t.Field(r, "id");
    e.categoria = t.Field(r, "categoria");
    // The first criterion may hold a flag, which is shown as a word: "0" gives Affitto and "-1"
    // gives Vendita. Other values are shown as they are.
    const std::string sub1 = t.Field(r, "sub1");
    if (!sub1.empty())
      e.lines.push_back(t.Field(r, "testosub1") + (sub1 == "0" ? "Affitto" : sub1 == "-1" ? "Vendita" : sub1));
    for (int i = 2; i <= 6; ++i) {
      const std::string value = t.Field(r, "sub" + std::to_string(i));
      if (!value.empty()) e.lines.push_back(t.Field(r, "testosub" + std::to_string(i)) + value);
    }
    e.lines.push_back("Data della richiesta : " + DbTextToDisplayDateTime(t.Field(r, "datarichiesta")));
    entries.push_back(std::move(e));
  }
  return entries;
}

// ---- matching ----------------------------------------------------------------------------------

namespace {

// The first n characters (UTF-8) of a text, as SQLite's SUBSTR(x,1,n) gives them.
std::string FirstChars(std::string_view s, int n) {
  // Walks lead bytes, whose high bits give the length of each UTF-8 character, so a character is
  // not cut in half: three characters of "Più di 10" are the four bytes of "Più". A stray byte
  // counts as one character, and the final min covers a last character whose bytes are incomplete.
  size_t i = 0;
  int count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i += len;
    ++count;
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

// SQLite's CAST(text AS INTEGER): the longest integer prefix after blanks, 0 without digits.
long long CastInteger(std::string_view s) {
  // For example " 12abc" gives 12, "-5 km" gives -5 and "abc" gives 0. This lets criteria be
  // compared in memory as the number a cast in SQL would read from them.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Below this limit one more digit still fits in a long long, so v cannot overflow. Once it is
    // reached, further digits are passed over without being added.
    if (v < 922337203685477580LL) v = v * 10 + (s[i] - '0');
    ++i;
  }
  return negative ? -v : v;
}

// A number written where a statement expects a numeric literal; nullopt when it would not be
// one (the statement would fail).
std::optional<double> NumberLiteral(std::string_view text) {
  // The whole text has to be a number: "- 5", ".5" and "1.5e3" pass, while "12 km" and an empty
  // text do not. This is stricter than CastInteger, which takes whatever digits come first.
  static const std::regex number(R"(^\s*[+-]?\s*(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$)");
  const std::string s(text);
  if (!std::regex_match(s, number)) return std::nullopt;
  std::string digits;
  for (char c : s)
    if (c != ' ' && c != '\t') digits += c;
  try {
    // Blanks are removed first because stod does not accept one between sign and digits. A number
    // beyond the range of double, such as 1e999, makes stod throw and is reported as no number.
    return std::stod(digits);
  } catch (...) {
    return std::nullopt;
  }
}

// Rooms entry of the lists: "Più di 10" counts as 11.
constexpr const char* kMoreThanTen = "Più di 10";

// The criterion of the request stands on the left of the comparison. AtLeast passes when the
// criterion is not below the ad's number, as with a maximum price of 10000 against an ad at 8000;
// AtMost passes when it is not above, as with a minimum surface of 60 against 80. PrefixOr3 also
// accepts a criterion whose first characters are "3".
enum class Test { Prefix, PrefixOr3, Equal, AtLeast, AtMost };

// One condition on a request's criterion, made from an ad's column.
struct AdCondition {
  Test test;
  // Counts from 0 to index the arrays of a request, whereas the rules count from 1;
  // ConditionsFromAd subtracts the one.
  int sub;          // 0..5
  int chars = 0;    // Prefix: how many characters of the criterion
  std::string text; // Prefix / Equal
  double number = 0;
};

// Describes how a column of the ad becomes an AdCondition. With code set, the comparison uses what
// GetItemCode returns for the column and not its full text.
struct AdColumnRule {
  Test test;
  int sub;      // criterion 1..6
  // A "prezzo" rule takes its value from table_annunci, not from the category table.
  const char* column;  // "prezzo" is the ad's price
  bool code;    // GetItemCode of the column
  int chars = 0;
};

struct CategoryRules {
  const char* table;
  std::vector<AdColumnRule> from_ad;
};

// Returns the rules for a category text, or null when it has none, and such ads simply get no
// matches. The lookup needs the exact text, number included. The rules are static, so the pointer
// stays valid and must not be freed.
const CategoryRules* RulesForCategory(const std::string& type) {
  static const CategoryRules kAuto{"table_auto",
                                   {{Test::Prefix, 1, "marca", true, 6},
                                    {Test::Prefix, 2, "modello", true, 6},
                                    {Test::AtLeast, 3, "prezzo", true},
                                    {Test::Prefix, 4, "carburante", true, 1},
                                    {Test::Prefix, 5, "cambio", true, 1},
                                    {Test::AtLeast, 6, "km", true}}};
  static const CategoryRules kMoto{"table_moto",
                                   {{Test::Prefix, 1, "marca", true, 6},
                                    {Test::Prefix, 2, "modello", true, 6},
                                    {Test::AtLeast, 3, "prezzo", true},
                                    {Test::Prefix, 4, "tipologia", true, 1},
                                    {Test::AtMost, 5, "anno", false},
                                    {Test::AtLeast, 6, "km", true}}};
  static const CategoryRules kNautica{"table_nautica",
                                      {{Test::Prefix, 1, "tipologia", true, 1},
                                       {Test::AtMost, 2, "lunghezza", false},
                                       {Test::AtLeast, 3, "prezzo", false}}};
  // Serves campers, commercial vehicles and bicycles alike. No test on the kind is needed here,
  // because an ad is compared only with requests of its own category text.
  static const CategoryRules kGenerico{"table_generico",
                                       {{Test::Prefix, 1, "tipologia", true, 1}, {Test::AtLeast, 2, "prezzo", false}}};
  static const CategoryRules kAppartamenti{"table_appartamenti",
                                           {{Test::Equal, 1, "vendesi", false},
                                            {Test::AtMost, 2, "superficie", false},
                                            {Test::Equal, 3, "locali", true},
                                            {Test::AtLeast, 4, "prezzo", false}}};
  static const CategoryRules kPostiLetto{"table_postiletto",
                                         {{Test::Prefix, 1, "tipologia", true, 1},
                                          {Test::PrefixOr3, 2, "affittasia", true, 1},
                                          {Test::PrefixOr3, 3, "fumatori", true, 1},
                                          {Test::AtLeast, 4, "prezzo", false}}};
  static const CategoryRules kTerreni{"table_terrenigarage",
                                      {{Test::Equal, 1, "vendesi", false},
                                       {Test::AtMost, 2, "superficie", false},
                                       {Test::AtLeast, 3, "prezzo", true}}};
  static const CategoryRules kCaseVacanza{"table_casevacanza",
                                          {{Test::AtMost, 1, "superficie", false},
                                           {Test::Equal, 2, "locali", true},
                                           {Test::AtLeast, 3, "prezzo", true}}};
  static const CategoryRules kUffici{"table_localicommerciali",
                                     {{Test::Equal, 1, "vendesi", false},
                                      {Test::Prefix, 2, "tipologia", true, 1},
                                      {Test::AtMost, 3, "superficie", false},
                                      {Test::Equal, 4, "locali", true},
                                      {Test::AtLeast, 5, "prezzo", false}}};
  static const CategoryRules kAnimali{"table_animali",
                                      {{Test::Prefix, 1, "tipologia", true, 1}, {Test::AtLeast, 2, "prezzo", false}}};
  static const std::unordered_map<std::string, const CategoryRules*> kByType = {
      {"2 - Auto", &kAuto},
      {"3 - Moto e Scooter", &kMoto},
      {"22 - Nautica", &kNautica},
      {"34 - Caravan e Camper", &kGenerico},
      {"4 - Veicoli commerciali", &kGenerico},
      {"7 - Appartamenti", &kAppartamenti},
      {"29 - Ville singole e a schiera", &kAppartamenti},
      {"32 - Loft, mansarde e altro", &kAppartamenti},
      {"43 - Camere/Posti letto", &kPostiLetto},
      {"30 - Terreni e rustici", &kTerreni},
      {"31 - Garage e box", &kTerreni},
      {"33 - Case vacanza", &kCaseVacanza},
      {"8 - Uffici e Locali commerciali", &kUffici},
      {"41 - Biciclette", &kGenerico},
      {"23 - Animali", &kAnimali},
  };
  auto it = kByType.find(type);
  return it == kByType.end() ? nullptr : it->second;
}

struct RequestRow {
  std::string id;
  std::string sub[6];
};
// What the number tests read of a request, kept small and together.
struct RequestNumbers {
  // The criteria already cast to numbers, so number tests need not parse texts again. An empty
  // criterion is cast to 0, which is why its bit in empty has to be looked at first.
  double cast[6];
  unsigned char empty = 0;  // bit i: criterion i is empty
};
// The two vectors run in parallel: the same index means the same request. ReadRequest adds to both
// together, and anything that sorts or removes entries has to treat them alike.
struct CategoryRequests {
  std::vector<RequestRow> rows;
  std::vector<RequestNumbers> numbers;
};

// Byte length of the first n characters (UTF-8).
size_t PrefixBytes(std::string_view s, int n) {
  size_t i = 0;
  for (int count = 0; i < s.size() && count < n; ++count) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  }
  return std::min(i, s.size());
}

// Number conditions come first in the list, so most requests are refused without their texts.
bool Satisfies(const RequestRow& q, const RequestNumbers& n, const std::vector<AdCondition>& conditions) {
  for (const AdCondition& c : conditions) {
    // The seller left this criterion open, so the condition is met whatever the ad holds.
    if (n.empty & (1u << c.sub)) continue;
    switch (c.test) {
      case Test::AtLeast:
        if (!(n.cast[c.sub] >= c.number)) return false;
        // This continue belongs to the loop, not to the switch, so a number condition that holds
        // goes straight to the next condition without touching the texts.
        continue;
      case Test::AtMost:
        if (!(n.cast[c.sub] <= c.number)) return false;
        continue;
      default:
        break;
    }
    const std::string& v = q.sub[c.sub];
    switch (c.test) {
      case Test::Prefix:
        // Compares the shortened criterion with the whole text of the condition, so a text with
        // more characters than chars can never match.
        if (std::string_view(v).substr(0, PrefixBytes(v, c.chars)) != c.text) return false;
        break;
      case Test::PrefixOr3: {
        const std::string_view first = std::string_view(v).substr(0, PrefixBytes(v, c.chars));
        if (first != c.text && first != "3") return false;
        break;
      }
      case Test::Equal:
        if (v != c.text) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// The conditions an ad puts on the requests; nullopt when a number column is no number (the
// ad's branch ends without matches).
std::optional<std::vector<AdCondition>> ConditionsFromAd(const CategoryRules& rules, const std::string& prezzo,
                                                         const ResultTable& row, int r) {
  std::vector<AdCondition> out;
  for (const AdColumnRule& rule : rules.from_ad) {
    const std::string column = std::string(rule.column) == "prezzo" ? prezzo : row.Field(r, rule.column);
    // A column the ad leaves empty gives no condition, so it excludes no request.
    if (column.empty()) continue;
    const std::string value = rule.code ? GetItemCode(column) : column;
    AdCondition c{rule.test, rule.sub - 1, rule.chars, value, 0};
    if (rule.test == Test::AtLeast || rule.test == Test::AtMost) {
      auto n = NumberLiteral(value);
      // Gives up the ad as a whole and not just this condition, since dropping one condition would
      // let through requests that may not fit.
      if (!n) return std::nullopt;
      c.number = *n;
    }
    out.push_back(std::move(c));
  }
  return out;
}

void ReadRequest(const ResultTable& t, int r, CategoryRequests& into) {
  RequestRow q;
  RequestNumbers n;
  q.id = t.Field(r, 0);
  for (int i = 0; i < 6; ++i) {
    // The criteria start at field 2 of the SELECT in MatchingFromADSBatch, after id and categoria.
    // A change to that column list has to be followed here.
    q.sub[i] = t.Field(r, 2 + i);
    n.cast[i] = static_cast<double>(CastInteger(q.sub[i]));
    if (q.sub[i].empty()) n.empty |= static_cast<unsigned char>(1u << i);
  }
  into.rows.push_back(std::move(q));
  into.numbers.push_back(n);
}

}  // namespace

// Finds the fitting requests for one ad, for several or, with an empty list, for all ads in id
// order. Results come in the order asked, with an empty list for unknown ids and one entry for
// each repeat. Requests and category tables are read once and kept in local caches, so the cost of
// a batch is mostly memory work. A failure reading ads or requests reaches the caller as an
// exception, while an unreadable category table only leaves its ads without matches.
std::vector<AdMatches> MatchingFromADSBatch(SqliteDb& db, const std::vector<std::string>& ad_ids) {
  std::vector<AdMatches> results;
  // The ads (id, type, prezzo), in the order asked.
  struct Ad {
    std::string id, type, prezzo;
  };
  std::vector<Ad> ads;
  if (ad_ids.size() == 1) {
    ResultTable t = db.Query("SELECT id, type, prezzo FROM table_annunci WHERE id = ?", {ad_ids[0]});
    results.push_back({ad_ids[0], {}});
    // The result already holds the entry for this id, so an unknown ad gives one empty list and
    // not an empty result.
    if (t.RowCount() == 0) return results;
    ads.push_back({ad_ids[0], t.Field(0, 1), t.Field(0, 2)});
  } else {
    ResultTable t = db.Query("SELECT id, type, prezzo FROM table_annunci ORDER BY id");
    std::unordered_map<std::string, int> index;
    for (int r = 0; r < t.RowCount(); ++r) index.emplace(t.Field(r, 0), r);
    if (ad_ids.empty()) {
      for (int r = 0; r < t.RowCount(); ++r) {
        ads.push_back({t.Field(r, 0), t.Field(r, 1), t.Field(r, 2)});
        results.push_back({t.Field(r, 0), {}});
      }
    } else {
      for (const std::string& id : ad_ids) {
        results.push_back({id, {}});
        auto it = index.find(id);
        // An unknown id still gets an Ad, with an empty type, because results[a] has to belong to
        // ads[a]. Having no rules, it is passed over in the main loop.
        ads.push_back(it == index.end() ? Ad{id, "", ""} : Ad{id, t.Field(it->second, 1), t.Field(it->second, 2)});
      }
    }
  }

  // The requests of the categories in play, read once, grouped by category.
  std::unordered_map<std::string, CategoryRequests> requests;
  {
    const std::string columns = "SELECT id, categoria, sub1, sub2, sub3, sub4, sub5, sub6 FROM table_query";
    // A single ad needs only the requests of its own category; a batch reads them all and groups
    // them. Both sort by id, and this order carries through to the lists returned.
    ResultTable t = ads.size() == 1 ? db.Query(columns + " WHERE categoria = ? ORDER BY id", {ads[0].type})
                                    : db.Query(columns + " ORDER BY id");
    for (int r = 0; r < t.RowCount(); ++r) ReadRequest(t, r, requests[t.Field(r, 1)]);
  }

  // The category rows, one table at a time: the first row of each ad.
  struct TableRows {
    ResultTable rows;
    std::unordered_map<std::string, int> first;
  };
  std::unordered_map<std::string, TableRows> tables;
  // Loads a category table at its first use and returns the cached copy afterwards. References
  // into an unordered_map stay valid when entries are added, so the pointer taken from it below
  // can be kept. If the query throws, nothing is cached.
  auto table_rows = [&](const CategoryRules& rules) -> TableRows& {
    auto it = tables.find(rules.table);
    if (it != tables.end()) return it->second;
    TableRows tr;
    const std::string sql = std::string("SELECT * FROM ") + rules.table;
    tr.rows = ads.size() == 1 ? db.Query(sql + " WHERE idannuncio = ?", {ads[0].id}) : db.Query(sql);
    const int col = tr.rows.ColumnIndex("idannuncio");
    // emplace keeps the entry already present, so when an ad has several rows the first one
    // counts. Without an idannuncio column the map stays empty and no ad finds its row.
    for (int r = 0; col >= 0 && r < tr.rows.RowCount(); ++r) tr.first.emplace(tr.rows.Field(r, col), r);
    return tables.emplace(rules.table, std::move(tr)).first->second;
  };

  // Requests of a category by the value of one criterion (its first characters for prefix tests).
  struct RequestIndex {
    std::unordered_map<std::string, std::vector<int>> by_value;
    std::unordered_map<std::string, std::vector<int>> merged;
  };
  std::unordered_map<std::string, RequestIndex> indexes;
  // Groups the positions of a category's requests by the value of one criterion. The name includes
  // the test and the number of characters, as these decide how values are shortened; leaving them
  // out would mix indexes that do not agree.
  auto index_for = [&](const std::string& type, const std::vector<RequestRow>& all,
                       const AdCondition& key) -> RequestIndex& {
    const std::string name = type + "|" + std::to_string(key.sub) + "|" + std::to_string(static_cast<int>(key.test)) +
                             "|" + std::to_string(key.chars);
    auto it = indexes.find(name);
    if (it != indexes.end()) return it->second;
    RequestIndex index;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
      const std::string& v = all[i].sub[key.sub];
      // Positions are added in rising order, so each list is sorted, which std::merge relies on
      // below. An empty criterion lands under the empty value.
      index.by_value[key.test == Test::Equal ? v : v.substr(0, PrefixBytes(v, key.chars))].push_back(i);
    }
    return indexes.emplace(name, std::move(index)).first->second;
  };

  for (size_t a = 0; a < ads.size(); ++a) {
    const Ad& ad = ads[a];
    const CategoryRules* rules = RulesForCategory(ad.type);
    if (rules == nullptr) continue;
    auto rq = requests.find(ad.type);
    if (rq == requests.end()) continue;
    TableRows* tr = nullptr;
    try {
      tr = &table_rows(*rules);
    } catch (const DbError&) {
      continue;
    }
    auto row = tr->first.find(ad.id);
    // The ad has no row in its category table, so there is nothing to compare.
    if (row == tr->first.end()) continue;
    std::optional<std::vector<AdCondition>> conditions;
    try {
      conditions = ConditionsFromAd(*rules, ad.prezzo, tr->rows, row->second);
    } catch (...) {
      continue;  // a column the table does not have
    }
    if (!conditions) continue;
    // Moves the number tests to the front and keeps the order otherwise. It has to happen before
    // key is taken, since key points into this vector and moving elements would make it point to
    // another condition.
    std::stable_partition(conditions->begin(), conditions->end(),
                          [](const AdCondition& c) { return c.test == Test::AtLeast || c.test == Test::AtMost; });
    const std::vector<RequestRow>& all = rq->second.rows;
    const std::vector<RequestNumbers>& numbers = rq->second.numbers;
    // The first text condition picks the candidates from an index of the requests by that
    // criterion (its value, the empty value and, for tenant and smoker choices, "3").
    const AdCondition* key = nullptr;
    for (const AdCondition& c : *conditions)
      if (c.test == Test::Prefix || c.test == Test::PrefixOr3 || c.test == Test::Equal) {
        key = &c;
        break;
      }
    // With number conditions only, or none, there is no value to look up, so each request of the
    // category is tested. An ad whose columns are all empty therefore matches them all.
    if (key == nullptr) {
      for (size_t i = 0; i < all.size(); ++i)
        if (Satisfies(all[i], numbers[i], *conditions)) results[a].request_ids.push_back(all[i].id);
      continue;
    }
    RequestIndex& index = index_for(ad.type, all, *key);
    // Candidates in table order: the requests with that value, with the empty value and, for
    // tenant and smoker choices, with "3"; merged once per value.
    const std::string merged_key = key->text + '\x01' + std::to_string(static_cast<int>(key->test));
    auto cached = index.merged.find(merged_key);
    if (cached == index.merged.end()) {
      std::vector<int> candidates;
      auto add = [&](const std::string& value) {
        auto it = index.by_value.find(value);
        if (it == index.by_value.end()) return;
        std::vector<int> merged;
        merged.reserve(candidates.size() + it->second.size());
        // Merging two sorted lists keeps the candidates in table order: 1, 4 and 2, 7 become 1, 2,
        // 4, 7. Simply appending would change the order of the results.
        std::merge(candidates.begin(), candidates.end(), it->second.begin(), it->second.end(),
                   std::back_inserter(merged));
        candidates.swap(merged);
      };
      add(key->text);
      // The two guards keep a value from being added twice, which would list its requests twice. A
      // request stands under one value only, so the merged lists share no position.
      if (!key->text.empty()) add("");
      if (key->test == Test::PrefixOr3 && key->text != "3") add("3");
      cached = index.merged.emplace(merged_key, std::move(candidates)).first;
    }
    const std::vector<int>& candidates = cached->second;
    // Every candidate meets the indexed condition already.
    std::vector<AdCondition> rest;
    rest.reserve(conditions->size());
    for (const AdCondition& c : *conditions)
      if (&c != key) rest.push_back(c);
    for (int i : candidates)
      if (Satisfies(all[i], numbers[i], rest)) results[a].request_ids.push_back(all[i].id);
  }
  return results;
}

// The form for a single ad. A database error gives an empty list, so the caller cannot tell it
// from an ad without matches.
std::vector<std::string> MatchingFromADS(SqliteDb& db, const std::string& ad_id) {
  try {
    auto r = MatchingFromADSBatch(db, {ad_id});
    return r.empty() ? std::vector<std::string>{} : r[0].request_ids;
  } catch (const DbError&) {
    return {};
  }
}

namespace {

// One condition on an ad's category row, made from a request's criterion.
struct UserRule {
  enum Kind { Prefix, Equal, AtLeast, AtMost, Fixed } kind;
  const char* column;
  int sub;  // criterion 1..6; 0 for Fixed
  int chars = 0;
  const char* fixed = nullptr;  // Fixed: categoria = this
};

// The table to search and the tests to apply for a request's category.
struct UserCategory {
  const char* table;
  std::vector<UserRule> rules;
  // The criterion, counted from 1, that holds the highest price. It is tested after the query, not
  // in SQL.
  int max_price_sub;
  // Set where different categories share a table with no Fixed rule to part them: a request for
  // flats would otherwise bring villas and lofts too.
  bool same_code;
};

// Finds the rules for a request's category text, or null when there are none. table_generico
// serves three categories, and their Fixed rule on categoria keeps them apart.
const UserCategory* UserRulesFor(const std::string& categoria) {
  using R = UserRule;
  static const UserCategory kAuto{"table_auto",
                                  {{R::Prefix, "marca", 1, 6},
                                   {R::Prefix, "modello", 2, 6},
                                   {R::Prefix, "carburante", 4, 1},
                                   {R::Prefix, "cambio", 5, 1},
                                   {R::AtMost, "km", 6}},
                                  3,
                                  false};
  static const UserCategory kMoto{"table_moto",
                                  {{R::Prefix, "marca", 1, 6},
                                   {R::Prefix, "modello", 2, 6},
                                   {R::Prefix, "tipologia", 4, 1},
                                   {R::AtLeast, "anno", 5},
                                   {R::AtMost, "km", 6}},
                                  3,
                                  false};
  static const UserCategory kNautica{
      "table_nautica", {{R::Prefix, "tipologia", 1, 1}, {R::AtLeast, "lunghezza", 2}}, 3, false};
  static const UserCategory kCamper{
      "table_generico", {{R::Prefix, "tipologia", 1, 1}, {R::Fixed, "categoria", 0, 0, "CAMPER"}}, 2, false};
  static const UserCategory kVeicoli{"table_generico",
                                     {{R::Prefix, "tipologia", 1, 1}, {R::Fixed, "categoria", 0, 0, "VEICOLICOMMERCIALI"}},
                                     2,
                                     false};
  static const UserCategory kAppartamenti{
      "table_appartamenti", {{R::Equal, "vendesi", 1}, {R::AtLeast, "superficie", 2}, {R::AtLeast, "locali", 3}}, 4,
      true};
  static const UserCategory kPostiLetto{
      "table_postiletto",
      {{R::Prefix, "tipologia", 1, 1}, {R::Prefix, "affittasia", 2, 1}, {R::Prefix, "fumatori", 3, 1}},
      4,
      false};
  static const UserCategory kTerreni{
      "table_terrenigarage", {{R::Equal, "vendesi", 1}, {R::AtLeast, "superficie", 2}}, 3, true};
  static const UserCategory kCaseVacanza{
      "table_casevacanza", {{R::AtLeast, "superficie", 1}, {R::AtLeast, "locali", 2}}, 3, false};
  static const UserCategory kUffici{"table_localicommerciali",
                                    {{R::Equal, "vendesi", 1},
                                     {R::Prefix, "tipologia", 2, 1},
                                     {R::AtLeast, "superficie", 3},
                                     {R::AtLeast, "locali", 4}},
                                    5,
                                    false};
  static const UserCategory kBici{
      "table_generico", {{R::Prefix, "tipologia", 1, 1}, {R::Fixed, "categoria", 0, 0, "BICICLETTE"}}, 2, false};
  static const UserCategory kAnimali{"table_animali", {{R::Prefix, "tipologia", 1, 1}}, 2, false};
  static const std::unordered_map<std::string, const UserCategory*> kByCategory = {
      {"2 - Auto", &kAuto},
      {"3 - Moto e Scooter", &kMoto},
      {"22 - Nautica", &kNautica},
      {"34 - Caravan e Camper", &kCamper},
      {"4 - Veicoli commerciali", &kVeicoli},
      {"7 - Appartamenti", &kAppartamenti},
      {"29 - Ville singole e a schiera", &kAppartamenti},
      {"32 - Loft, mansarde e altro", &kAppartamenti},
      {"43 - Camere/Posti letto", &kPostiLetto},
      {"30 - Terreni e rustici", &kTerreni},
      {"31 - Garage e box", &kTerreni},
      {"33 - Case vacanza", &kCaseVacanza},
      {"8 - Uffici e Locali commerciali", &kUffici},
      {"41 - Biciclette", &kBici},
      {"23 - Animali", &kAnimali},
  };
  auto it = kByCategory.find(categoria);
  return it == kByCategory.end() ? nullptr : it->second;
}

// The column read as a number; the rooms entry "Più di 10" counts as 11.
std::string NumericColumn(const std::string& column) {
  if (column == "locali")
    return "(CASE WHEN t.locali = '" + std::string(kMoreThanTen) + "' THEN 11 ELSE CAST(t.locali AS INTEGER) END)";
  return "CAST(t." + column + " AS INTEGER)";
}

}  // namespace

// Returns the ids of the ads that fit the customer's requests, request by request. An ad that fits
// two of them appears twice. On a database error the ads collected so far are returned and the
// remaining requests are not examined.
std::vector<std::string> MatchingFromUser(SqliteDb& db, const std::string& customer_id) {
  std::vector<std::string> result;
  try {
    ResultTable requests = db.Query("SELECT * FROM table_query WHERE iduser = ?", {customer_id});
    for (int q = 0; q < requests.RowCount(); ++q) {
      const std::string categoria = requests.Field(q, "categoria");
      const UserCategory* cat = UserRulesFor(categoria);
      if (cat == nullptr) continue;
      auto sub = [&](int i) { return requests.Field(q, "sub" + std::to_string(i)); };
      // One statement per request: the category rows joined with their ads.
      std::string sql = std::string("SELECT t.idannuncio, a.prezzo, a.type FROM ") + cat->table +
                        " t LEFT JOIN table_annunci a ON a.id = t.idannuncio WHERE 1 = 1";
      SqlParams params;
      for (const UserRule& r : cat->rules) {
        if (r.kind == UserRule::Fixed) {
          // No allowance for an empty column here: a row without the right categoria may belong to
          // another category of the shared table.
          sql += std::string(" AND t.") + r.column + " = ?";
          params.emplace_back(r.fixed);
          continue;
        }
        const std::string value = sub(r.sub);
        // An open criterion adds no condition and no parameter, so placeholders and values stay in
        // step.
        if (value.empty()) continue;
        const std::string col = std::string("t.") + r.column;
        switch (r.kind) {
          case UserRule::Prefix:
            // The second half keeps ads whose column is empty or NULL, so missing data does not
            // hide an ad. FirstChars cuts the criterion as SUBSTR cuts the column, in characters
            // and not in bytes.
            sql += " AND (SUBSTR(" + col + ",1," + std::to_string(r.chars) + ") = ? OR IFNULL(" + col + ",'') = '')";
            params.emplace_back(FirstChars(value, r.chars));
            break;
          case UserRule::Equal:
            sql += " AND (" + col + " = ? OR IFNULL(" + col + ",'') = '')";
            params.emplace_back(value);
            break;
          case UserRule::AtLeast:
          case UserRule::AtMost: {
            // The rooms entry is read as 11, as in NumericColumn. An ad with "Più di 10" then
            // passes with 11 >= 11, while one with 10 rooms fails.
            std::optional<double> n = value == kMoreThanTen ? std::optional<double>(11) : NumberLiteral(value);
            if (!n) return result;  // no number: the statement would fail and end the matching
            sql += " AND (" + NumericColumn(r.column) + (r.kind == UserRule::AtLeast ? " >= ?" : " <= ?") + " OR " +
                   "IFNULL(" + col + ",'') = '')";
            // A whole number is bound as an integer and others, such as 6.5, as a double. The
            // bound of 9e18 lies just under the largest long long, so the conversion cannot
            // overflow.
            if (std::floor(*n) == *n && std::fabs(*n) < 9e18) params.emplace_back(static_cast<long long>(*n));
            else params.emplace_back(*n);
            break;
          }
          // Handled before the switch; listed so that the switch names every kind.
          case UserRule::Fixed:
            break;
        }
      }
      ResultTable rows = db.Query(sql, params);
      const std::string max_price = sub(cat->max_price_sub);
      // The price counts only when both sides are integers. With a maximum of 10000 an ad at 12000
      // is dropped, while one whose price is a text such as "trattabile" is kept. The IsInteger
      // test has to come before ParseInteger is dereferenced.
      const bool has_max = IsInteger(max_price);
      const long long max = has_max ? *ParseInteger(max_price) : 0;
      const std::string request_code = GetItemCode(categoria);
      for (int r = 0; r < rows.RowCount(); ++r) {
        const std::string prezzo = rows.Field(r, 1);
        if (has_max && IsInteger(prezzo) && *ParseInteger(prezzo) > max) continue;
        if (cat->same_code && GetItemCode(rows.Field(r, 2)) != request_code) continue;
        result.push_back(rows.Field(r, 0));
      }
    }
  } catch (const DbError&) {
  }
  return result;
}

// Fills the consent marks of a text, which is taken by value and returned changed. Both marks of a
// pair are replaced, with opposite results: for sms false, "<SMSSI> <SMSNO>" becomes "u9744
// u9745". Marks that do not occur are simply not found.
std::string ApplyConsentMarks(std::string text, bool telefonate, bool sms, bool email) {
  auto replace_all = [&text](const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again and the
    // loop ends even if it contained the mark.
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
      text.replace(pos, from.size(), to);
  };
  const struct {
    const char* yes;
    const char* no;
    bool given;
  } marks[] = {{"<TELSI>", "<TELNO>", telefonate}, {"<SMSSI>", "<SMSNO>", sms}, {"<EMAILSI>", "<EMAILNO>", email}};
  for (const auto& m : marks) {
    replace_all(m.yes, m.given ? "u9745" : "u9744");
    replace_all(m.no, m.given ? "u9744" : "u9745");
  }
  return text;
}
