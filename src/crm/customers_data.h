#pragma once
// Customers, customer groups and requests without widgets: reads and writes of table_clienti,
// table_clienti_gruppi and table_query, every value bound.
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"

// "%", "_" and "\" of a search text escaped for LIKE ... ESCAPE '\'.
std::string EscapeLike(std::string_view text);

// One row of the archive list.
struct CustomerListRow {
  std::string id, cognome, nome, citta, telefono, cellulare, gruppo;
  std::string Caption() const { return cognome + " " + nome; }
};
// The customers matching the search text (all when empty), ordered by surname.
std::vector<CustomerListRow> QueryCustomers(SqliteDb& db, const std::string& search);

// Deletes the customers and their requests in one transaction: all of them or, on a failed
// statement (thrown), none. The caller holds DatabaseLock.
void DeleteCustomers(SqliteDb& db, const std::vector<std::string>& ids);

// The fields of the customer card, in the column order of table_clienti.
struct CustomerFields {
  std::string cognome, nome, indirizzo, cap, citta, provincia, nazione, telefono, cellulare, email, banca, iban,
      swift, note, gruppo;
  bool checktelefonate = true, checksms = true, checkemail = true;
};
// A mobile number without "0039" or "+" in front gets "+39"; empty stays empty.
std::string NormaliseMobile(const std::string& mobile);
// "<surname> <name>\r\n" for every customer whose landline or mobile equals the given ones.
std::string CustomersWithPhones(SqliteDb& db, const std::string& telefono, const std::string& cellulare);
// Updates the customer (one statement); false when no row has that id (deleted meanwhile).
bool UpdateCustomer(SqliteDb& db, const std::string& id, const CustomerFields& f);
// Inserts the customer and re-files the requests kept under temp_id; one transaction. The new id.
std::string InsertCustomer(SqliteDb& db, const CustomerFields& f, const std::string& temp_id,
                           const std::string& creazione);

// Customer groups, ordered by name: (id, nome).
std::vector<std::pair<std::string, std::string>> QueryGroups(SqliteDb& db);
bool GroupExists(SqliteDb& db, const std::string& name);

// One request of table_query.
struct RequestFields {
  std::string categoria;
  std::string sub[6];
  std::string testo[6];
};
// True when table_clienti has a customer with that id.
bool CustomerExists(SqliteDb& db, const std::string& id);
std::string InsertRequest(SqliteDb& db, const std::string& iduser, const RequestFields& r,
                          const std::string& datarichiesta);
// False when no request has that id (it was deleted meanwhile).
bool UpdateRequest(SqliteDb& db, const std::string& id, const RequestFields& r);

// One request of the card's tree: the root text, its id and its detail lines.
struct RequestTreeEntry {
  std::string id, categoria;
  std::vector<std::string> lines;
};
std::vector<RequestTreeEntry> QueryRequestTree(SqliteDb& db, const std::string& customer_id);

// The ids of the ads that satisfy any request of the customer, in the order found (an ad may
// come more than once). A statement that fails ends the matching with what it has.
std::vector<std::string> MatchingFromUser(SqliteDb& db, const std::string& customer_id);
// The ids of the requests the ad satisfies.
std::vector<std::string> MatchingFromADS(SqliteDb& db, const std::string& ad_id);
// The same for many ads at once (all ads when ad_ids is empty): the requests and the ads'
// rows are read once, then compared in memory. One result per ad, in the order given
// (for all ads: in table order, paired with its id).
struct AdMatches {
  std::string ad_id;
  std::vector<std::string> request_ids;
};
std::vector<AdMatches> MatchingFromADSBatch(SqliteDb& db, const std::vector<std::string>& ad_ids);

// The consent template with the ballot boxes set: each "<TELSI>"/"<TELNO>", "<SMSSI>"/"<SMSNO>",
// "<EMAILSI>"/"<EMAILNO>" becomes "u9745" (given) or "u9744" (not given).
std::string ApplyConsentMarks(std::string text, bool telefonate, bool sms, bool email);
