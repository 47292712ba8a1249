/*
 * Builds the SQL that reads the main list and turns each result row into the texts and flags of a
 * list row. BuildListWhere makes the condition from the request, and the count and page builders
 * attach it to their own SELECT. ListStatusTable decides the shape of those statements: a portal
 * with a status table is joined to it as S, while the rest read table_annunci alone, always under
 * the alias A that the condition expects. Values travel as bound parameters beside the text, so
 * both must be built in the same order. MapListRow then reads the columns by name, including the
 * S_ aliases given in BuildPageQuery.
 */
#include "mainwindow/list_query.h"

#include <vector>

#include "core/ad_status.h"
#include "core/encoding.h"
#include "core/lookups.h"
#include "core/text_helpers.h"

// The placeholders are positional, so parameters are added in the same order as the text holding
// their question marks. A piece with parameters must be appended where its text belongs, not
// inserted earlier afterwards.
void SqlPiece::Append(const SqlPiece& other) {
  Sql += other.Sql;
  Params.insert(Params.end(), other.Params.begin(), other.Params.end());
}

namespace {

SqlPiece Piece(std::string sql, SqlParams params = {}) { return SqlPiece{std::move(sql), std::move(params)}; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "(<column> LIKE ? ESCAPE '\')"
std::string LikeTerm(const char* column) { return std::string(column) + " LIKE ? ESCAPE '\\'"; }

bool IsTrue(const std::string& text) { return BooleanFromText(text).value_or(false); }

// "0" is shown like a missing value; ListNumberValue reads the dash back as 0 when sorting.
std::string DashWhenEmpty(const std::string& value) { return value.empty() || value == "0" ? "-" : value; }

struct PortalColumns {
  const char* table;
  bool pagina_visite;  // the status table has pagina and visite
  bool date;           // the status table has datapubblicazione
};

// A column missing from a status table would make the whole SELECT fail, so the exceptions are
// listed here and the rest are taken to have all three columns.
PortalColumns ColumnsOf(const std::string& portal) {
  if (portal == "instagram") return {"table_instagram_annunci", false, true};
  if (portal == "aaannunci") return {"table_aaannunci_annunci", true, false};
  return {"", true, true};
}

}  // namespace

// "*rossi" searches for "rossi" among ads whose rif begins with "rif.", and "^rossi" among those
// whose rif does not. The marks are tested in this order, so "*^rossi" loses both and keeps only
// the NOT LIKE clause, while "^*rossi" keeps the star as part of the text.
ParsedSearch ParseSearchText(const std::string& search) {
  ParsedSearch parsed;
  parsed.Text = search;
  if (StartsWith(parsed.Text, "*")) {
    parsed.RifClause = Piece(" AND (A.rif LIKE ?)", {"rif.%"});
    parsed.Text.erase(0, 1);
  }
  if (StartsWith(parsed.Text, "^")) {
    parsed.RifClause = Piece(" AND (A.rif NOT LIKE ?)", {"rif.%"});
    parsed.Text.erase(0, 1);
  }
  return parsed;
}

bool LooksLikeBarcode(const std::string& text) { return Utf8Length(text) > 10; }

// The wildcards typed by the user are escaped so that they match themselves: "50%" becomes
// "%50\%%". This works only together with the ESCAPE part that LikeTerm writes.
std::string ContainsPattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

// The result always begins with WHERE, even for an empty request, and the builders that add " AND
// ..." rely on that. OnlyId overrides everything else, including the test on datavendita, so a
// sold ad can be read by its id.
SqlPiece BuildListWhere(const ListRequest& request, const ListOptions& options) {
  if (!request.OnlyId.empty()) return Piece(" WHERE A.id = ?", {request.OnlyId});
  const ParsedSearch search = ParseSearchText(request.Search);
  const SqlPiece& r = search.RifClause;
  SqlPiece where;
  if (!search.Text.empty()) {
    SqlPiece words;
    // Each part between commas must be found, and the whole text is tried as an alternative.
    // "rossa,diesel" gives "((title like rossa) AND (title like diesel) AND A.datavendita = '') OR
    // (...)", where the last bracket looks for "rossa,diesel" as typed. Parts are not trimmed, so
    // a blank after a comma is searched for too.
    if (options.SingleWordSearch) {
      std::vector<std::string> parts;
      std::string::size_type start = 0;
      while (true) {
        const auto comma = search.Text.find(',', start);
        parts.push_back(search.Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string pattern = ContainsPattern(parts[i]);
        SqlPiece term = Piece(i == 0 ? "((" : " AND (");
        term.Sql += LikeTerm("A.titolo");
        term.Params.push_back(pattern);
        if (options.AncheDescrizione) {
          term.Sql += " OR " + LikeTerm("A.testo");
          term.Params.push_back(pattern);
        }
        term.Sql += ")";
        words.Append(term);
        words.Append(r);
      }
      // AND binds more tightly than OR, so the datavendita test added at the end of the function
      // reaches only the branch after the OR. The words branch therefore carries its own.
      words.Append(" AND A.datavendita = '') OR");
    }
    const std::string pattern = ContainsPattern(search.Text);
    where = Piece(" WHERE ");
    where.Append(words);
    SqlPiece text = Piece(" (" + LikeTerm("A.titolo") + " OR " + LikeTerm("A.id") + " OR " + LikeTerm("A.rif") +
                              " OR " + LikeTerm("A.telefono"),
                          {pattern, pattern, pattern, pattern});
    if (options.AncheDescrizione) {
      text.Sql += " OR " + LikeTerm("A.testo");
      text.Params.push_back(pattern);
    }
    text.Sql += ")";
    where.Append(text);
    where.Append(r);
  }
  if (!request.Group.empty()) {
    SqlPiece group = Piece("((A.gruppo = ?) OR (A.gruppo2 = ?))", {request.Group, request.Group});
    where.Append(where.Sql.empty() ? " WHERE " : " AND ");
    where.Append(group);
  }
  // This replaces the condition built so far, so search text and group no longer count; only the
  // rif clause is put back. The favourites test below does the same and wins when both are set.
  if (request.OnlyAutoUp) {
    where = Piece(" WHERE A.autoup = '-1'");
    where.Append(r);
  }
  if (request.OnlyFavourites) {
    where = Piece(" WHERE A.preferito = '-1'");
    where.Append(r);
  }
  where.Append(where.Sql.empty() ? " WHERE A.datavendita = ''" : " AND A.datavendita = ''");
  where.Append(r);
  return where;
}

// A table name cannot be a bound parameter and is joined into the SQL text, so it comes only from
// this fixed list. An empty result means the portal's data is read from table_annunci itself.
std::string ListStatusTable(const std::string& portal) {
  static const char* const kTables[][2] = {
      {"multigestionalemotori", "table_multigestionalemotori_annunci"},
      {"sitoweb", "table_sitoweb_annunci"},
      {"ebay", "table_ebay_annunci"},
      {"tessivarno", "table_tessivarno_annunci"},
      {"autoscout24", "table_autoscout24_annunci"},
      {"marketplace", "table_marketplace_annunci"},
      {"instagram", "table_instagram_annunci"},
      {"idealista", "table_idealista_annunci"},
      {"aaannunci", "table_aaannunci_annunci"},
  };
  for (const auto& entry : kTables)
    if (portal == entry[0]) return entry[1];
  return "";
}

SqlPiece BuildCountQuery(const SqlPiece& where) {
  SqlPiece query = Piece("SELECT COUNT(*) FROM table_annunci A");
  query.Append(where);
  return query;
}

// Only a portal without a status table uses the condition passed in; for the others the count
// covers the whole status table, whatever the search or group.
SqlPiece BuildActiveCountQuery(const SqlPiece& where, const std::string& portal) {
  if (portal == "multipubblicatore") return Piece("SELECT COUNT(*) FROM table_annunci A WHERE A.datawebid <> ''");
  const std::string table = ListStatusTable(portal);
  const std::string active = AdStatus::LikeStart(AdStatus::ActivePrefix);
  if (!table.empty()) return Piece("SELECT COUNT(*) FROM " + table + " WHERE status LIKE ?", {active});
  SqlPiece query = BuildCountQuery(where);
  query.Append(Piece(" AND A.status LIKE ?", {active}));
  return query;
}

// Both counts come from one pass: in SQLite each LIKE yields 1 or 0, so their sum is the number of
// active ads. SUM over no rows is NULL, hence the COALESCE. The status parameter is placed before
// those of the condition because its question mark comes first.
SqlPiece BuildSubitoCountsQuery(const SqlPiece& where) {
  SqlPiece query = Piece("SELECT COUNT(*), COALESCE(SUM(A.status LIKE ?), 0) FROM table_annunci A",
                         {AdStatus::LikeStart(AdStatus::ActivePrefix)});
  query.Append(where);
  return query;
}

namespace {

void AppendLimit(SqlPiece& query, const ListRequest& request) {
  // Values below 1 are raised to 1, so the offset cannot be negative. Page 3 with 50 rows per page
  // skips 100 rows and reads 50.
  const long long per_page = request.PerPage < 1 ? 1 : request.PerPage;
  const long long page = request.Page < 1 ? 1 : request.Page;
  query.Sql += " LIMIT ?,?";
  query.Params.push_back((page - 1) * per_page);
  query.Params.push_back(per_page);
}

}  // namespace

// Selects just the ids of one page, to be followed by BuildRowsOfIdsQuery for the full rows. An
// empty Sql means this two-step way does not apply, because photos are counted or the portal needs
// its status table, and BuildPageQuery has to be used.
SqlPiece BuildPageIdsQuery(const SqlPiece& where, const ListRequest& request, const ListOptions& options,
                           bool photo_count) {
  SqlPiece query;
  if (photo_count || !ListStatusTable(options.Portal).empty()) return query;
  query.Sql = "SELECT A.id FROM table_annunci A";
  query.Append(where);
  // Equal positions keep the ads' own order, as the whole statement lists them.
  query.Sql += std::string(" ORDER BY CAST(A.") + (options.OrderByID ? "id" : "pagina") + " AS INTEGER) ASC, A.id ASC";
  AppendLimit(query, request);
  return query;
}

// id_array is a JSON array such as [12,7]. The key of json_each is the position in that array, so
// sorting by it returns ad 12 before ad 7, as listed. Ids with no ad drop out through the inner
// join.
SqlPiece BuildRowsOfIdsQuery(const std::string& id_array) {
  SqlPiece query;
  query.Sql = "SELECT A.* FROM json_each(?) J INNER JOIN table_annunci A ON A.id = J.value ORDER BY J.key";
  query.Params.push_back(id_array);
  return query;
}

SqlPiece BuildPageQuery(const SqlPiece& where, const ListRequest& request, const ListOptions& options,
                        bool photo_count) {
  const std::string table = ListStatusTable(options.Portal);
  const std::string order_column = options.OrderByID ? "id" : "pagina";
  const char* const count = ", COUNT(table_fotosmall2.idannuncio) AS num_foto";
  // The left join keeps ads without photos: their idannuncio is NULL, which COUNT skips, so
  // num_foto is 0. The join yields one row per photo, so GROUP BY A.id must accompany it to get
  // back to one row per ad.
  const char* const photo_join = " LEFT JOIN table_fotosmall2 ON A.id = table_fotosmall2.idannuncio";
  SqlPiece query;
  if (table.empty()) {
    query.Sql = std::string("SELECT A.*") + (photo_count ? count : "") + " FROM table_annunci A" +
                (photo_count ? photo_join : "");
    query.Append(where);
    if (photo_count) query.Sql += " GROUP BY A.id";
    query.Sql += " ORDER BY CAST(A." + order_column + " AS INTEGER) ASC";
  } else {
    const PortalColumns columns = ColumnsOf(options.Portal);
    query.Sql = "SELECT A.*, S.status AS S_status, S.idannuncio AS S_idannuncio";
    if (columns.pagina_visite) query.Sql += ", S.pagina AS S_pagina, S.visite AS S_visite";
    query.Sql += columns.date ? ", S.datapubblicazione AS S_datapubblicazione" : ", '' AS S_datapubblicazione";
    if (photo_count) query.Sql += count;
    // The inner join leaves out ads that have no row in the portal's status table.
    query.Sql += " FROM table_annunci A INNER JOIN " + table + " S ON A.id = S.idannuncio";
    if (photo_count) query.Sql += photo_join;
    query.Append(where);
    if (photo_count) query.Sql += " GROUP BY A.id";
    // The instagram query selects no pagina, so it sorts by status text. With photos counted, the
    // next branch puts ads in review first (-1), then other states (0), then active ones (1); only
    // the active ones are ordered further by page or id.
    if (options.Portal == "instagram") {
      query.Sql += " ORDER BY S_status DESC";
    } else if (photo_count) {
      // 13 and 7: the lengths of the "In revisione " and "Attivo " beginnings.
      query.Append(Piece(" ORDER BY CASE WHEN SUBSTR(S.status,1,13) = ? THEN -1 WHEN SUBSTR(S.status,1,7) = ? "
                         "THEN 1 ELSE 0 END ASC, CASE WHEN SUBSTR(S.status,1,7) = ? THEN CAST(S." +
                             order_column + " AS INTEGER) ELSE 0 END ASC",
                         {AdStatus::InReviewPrefix, AdStatus::ActivePrefix, AdStatus::ActivePrefix}));
    } else {
      query.Sql += " ORDER BY CAST(S." + order_column + " AS INTEGER) ASC";
    }
  }
  // The limit comes last because its two parameters must follow those of the condition and of the
  // ORDER BY.
  AppendLimit(query, request);
  return query;
}

// Works on rows already read, since none of the queries built here contains this rule. With MgAuto
// on, "2 - Auto" is kept for multigestionalemotori and dropped for subito unless SubitoGhostMode
// is set; with it off, the two swap. autoscout24 and idealista look at the category alone, and any
// other portal keeps every row.
bool PortalKeepsRow(const std::string& type, const ListOptions& options) {
  const bool vehicle_category = (type == "2 - Auto" && options.MgAuto) ||
                                (type == "34 - Caravan e Camper" && options.MgCamper) ||
                                (type == "5 - Accessori Auto" && options.MgRicambi) ||
                                (type == "3 - Moto e Scooter" && options.MgMoto) ||
                                (type == "36 - Accessori Moto" && options.MgRicambiMoto) ||
                                (type == "4 - Veicoli commerciali" && options.MgVeicoliCommerciali);
  const std::string& portal = options.Portal;
  if (portal == "multigestionalemotori") return vehicle_category;
  if (portal == "subito") return !vehicle_category || options.SubitoGhostMode;
  if (portal == "autoscout24") return type == "2 - Auto";
  if (portal == "idealista") {
    const std::string code = GetItemCode(type);
    for (const char* allowed : {"7", "29", "43", "30", "31", "32", "33", "8"})
      if (code == allowed) return true;
    return false;
  }
  return true;
}

// "34 - Caravan e Camper" becomes "Caravan e Camper". Only the first " - " is cut at, so a later
// one stays in the label; a type without it is used whole.
std::string CategoryLabel(const std::string& type) {
  const auto dash = type.find(" - ");
  const std::string label = dash == std::string::npos ? type : type.substr(dash + 3);
  return Utf8Left(label, 100);
}

// The blank before the euro sign matters: ListPriceValue cuts there when the list is sorted by
// price. An empty price stays empty so that it gets no lone currency sign.
std::string FormatListPrice(const std::string& prezzo, bool has_shipping) {
  if (prezzo.empty()) return "";
  return prezzo + (has_shipping ? " € (+sped.)" : " €");
}

// The second group appears only beside a first one: "A", "B" and "rif.1" give "A/B - rif.1", while
// an empty first group leaves just the rif.
std::string FormatGruppoRif(const std::string& gruppo, const std::string& gruppo2, const std::string& rif) {
  if (!gruppo.empty() && !gruppo2.empty()) return gruppo + "/" + gruppo2 + " - " + rif;
  if (!gruppo.empty()) return gruppo + " - " + rif;
  return rif;
}

ListRowData MapListRow(const ResultTable& result, int row, int position, const ListOptions& options,
                       bool photo_count, const PageLookups& lookups, const QDateTime& now) {
  // A column the query did not select reads as empty text, so one mapping serves the different
  // SELECT shapes.
  auto field = [&](std::string_view name) -> std::string {
    const int column = result.ColumnIndex(name);
    return column < 0 ? std::string() : result.Field(row, column);
  };
  ListRowData data;
  data.AdId = field("id");
  data.Caption = field("titolo");
  const std::string& portal = options.Portal;

  std::string status, published, pagina, visite, email = "-";
  if (portal == "subito") {
    status = field("status");
    published = field("datapubblicazione");
    pagina = DashWhenEmpty(field("pagina"));
    visite = DashWhenEmpty(field("visite"));
    email = DashWhenEmpty(field("mail"));
  } else if (portal == "multipubblicatore") {
    const std::string web = field("datawebid");
    // This portal has no status column of its own, so one is made up: an ad with a datawebid
    // counts as active, stamped with the present time.
    status = web.empty() ? AdStatus::InReviewOrInactive : AdStatus::ActivePrefix + DateTimeToDisplayText(now);
    published = web;
    pagina = "1";
    visite = "-";
  } else if (portal == "marketplace") {
    status = field("S_status");
    published = field("S_datapubblicazione");
    pagina = field("S_pagina") == "1" ? "Si" : "No";
    visite = field("S_visite").empty() ? "0" : field("S_visite");
  } else if (portal == "sitoweb" || portal == "ebay" || portal == "instagram") {
    status = field("S_status");
    published = field("S_datapubblicazione");
    pagina = "1";
    visite = "-";
  } else {
    status = field("S_status");
    published = field("S_datapubblicazione");
    pagina = field("S_pagina");
    visite = field("S_visite");
  }
  data.Status = status;
  data.Active = Contains(status, AdStatus::ActiveStem);
  // Figures of an ad that is not active are hidden behind dashes. marketplace keeps its "Si" or
  // "No", which is a yes/no mark there and not a page number.
  if (!data.Active) {
    if (portal != "marketplace") pagina = "-";
    visite = "-";
    email = "-";
  }

  const std::string testo = field("testo");
  data.NoText = testo.empty();
  data.Locked = IsTrue(field("locked"));
  data.AutoUp = IsTrue(field("autoup"));
  data.AutoPageUp = field("autopageup");
  data.Favourite = IsTrue(field("preferito"));
  data.Preferiti = field("preferiti");
  data.Created = DbTextToDateTime(field("datainserimento"));
  // An unreadable insertion date is replaced by one ten days back, so Created is usable whenever
  // now is valid.
  if (!data.Created.isValid()) data.Created = now.addDays(-10);
  if (photo_count) data.PhotoCount = static_cast<int>(ReadLenientInteger(field("num_foto")));

  std::string type_text = CategoryLabel(field("type"));
  if (options.ShowPortaliAttiviBox) {
    auto marks = lookups.PortalMarks.find(data.AdId);
    // An ad without an entry still gets a mark, so the column has the same form on every row.
    type_text += marks == lookups.PortalMarks.end() ? std::string(" » -") : marks->second;
  }
  // The order of Sub is fixed by the list: SortRowOf reads Sub[i] from column i + 1, and
  // ListaCompare expects the price in Sub[1], the date in Sub[2] and numbers in Sub[4] to Sub[6].
  // Moving an entry here means changing the comparison too.
  data.Sub[0] = type_text;
  data.Sub[1] = FormatListPrice(field("prezzo"), lookups.WithShipping.count(data.AdId) > 0);
  data.Sub[2] = DbTextToDisplayDateTime(options.DataPubblicazione ? published : field("datainserimento"));
  data.Sub[3] = status;
  data.Sub[4] = pagina;
  data.Sub[5] = visite;
  data.Sub[6] = email;
  data.Sub[7] = FormatGruppoRif(field("gruppo"), field("gruppo2"), field("rif"));
  data.Sub[8] = data.AdId;
  data.Sub[9] = std::to_string(position);
  data.Sub[10] = data.NoText ? kNoDescriptionWarning : "";
  return data;
}
