#pragma once
// The main list's statements and row mapping, as plain functions: CaricaLista builds its
// queries here and turns each result row into the texts of one list row.
#include <QDateTime>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/database.h"

// The settings CaricaLista reads at each load (a copy, so the functions need no widget).
struct ListOptions {
  std::string Portal = "subito";  // CurrentPortal
  bool OrderByID = false;
  bool NoImage = false;
  bool ShowPhotoNumber = false;
  bool SingleWordSearch = false;
  bool AncheDescrizione = false;
  bool ShowPortaliAttiviBox = false;
  bool ShowNewAdv = false;
  bool DataPubblicazione = false;
  bool ControllaPreferiti = false;
  bool SubitoAutoUp = false;  // Subito_AutoUp: draws the bump caption
  bool MgAuto = false, MgCamper = false, MgVeicoliCommerciali = false, MgMoto = false, MgRicambi = false,
       MgRicambiMoto = false;
  bool SubitoGhostMode = false;
  int AnnunciPerPagina = 500;
  int ThumbnailSize = 64;
};

// The arguments of TForm1.CaricaLista, in their order, and the page to show.
struct ListRequest {
  std::string Search;
  bool OnlyAutoUp = false;
  bool OnlyFavourites = false;
  int PerPage = 500;
  std::string OnlyId;
  std::string Group;
  bool OnlyNotActive = false;
  bool OnlyWithoutPhoto = false;
  int Page = 1;
};

// A piece of SQL with its bound values, in order of the "?".
struct SqlPiece {
  std::string Sql;
  SqlParams Params;
  void Append(const SqlPiece& other);
  void Append(std::string_view sql) { Sql += sql; }
};

// The search text after the reference prefixes: "*" lists rif LIKE "rif.%", "^" rif NOT
// LIKE "rif.%" (each character removed).
struct ParsedSearch {
  std::string Text;
  SqlPiece RifClause;  // empty or " AND (A.rif [NOT ]LIKE ?)"
};
ParsedSearch ParseSearchText(const std::string& search);

// True when the text (its code points) is long enough to be tried as a warehouse barcode.
bool LooksLikeBarcode(const std::string& text);

// A LIKE pattern "%text%" whose own %, _ and \ match literally (with ESCAPE '\').
std::string ContainsPattern(std::string_view text);

// The WHERE clause W (with its leading blank) from the request; only_id already resolved
// (the barcode look-up comes first).
SqlPiece BuildListWhere(const ListRequest& request, const ListOptions& options);

// Status table of the portal in use; "" for the ad table itself (Subito, multi-publisher).
std::string ListStatusTable(const std::string& portal);

// Total count T, active count A and the page statement.
SqlPiece BuildCountQuery(const SqlPiece& where);
SqlPiece BuildActiveCountQuery(const SqlPiece& where, const std::string& portal);
// On Subito both counts come from the ad table: one scan gives T and A as two columns.
SqlPiece BuildSubitoCountsQuery(const SqlPiece& where);
SqlPiece BuildPageQuery(const SqlPiece& where, const ListRequest& request, const ListOptions& options,
                        bool photo_count);
// The ad table's own page (Subito, multi-publisher; no photo count) is read in two steps so
// that only the page's wide rows are read: the page's ids in the page query's order, then
// the rows of those ids in that order (BuildRowsOfIdsQuery). Empty Sql for other pages.
SqlPiece BuildPageIdsQuery(const SqlPiece& where, const ListRequest& request, const ListOptions& options,
                           bool photo_count);
// "SELECT A.*" of the ads in the JSON array of ids, in the array's order.
SqlPiece BuildRowsOfIdsQuery(const std::string& id_array);

// True when the portal in use lists an ad of this category text.
bool PortalKeepsRow(const std::string& type, const ListOptions& options);

// What the page's batched look-ups found for the ads of one page.
struct PageLookups {
  std::set<std::string> WithShipping;
  std::set<std::string> WithThumbnail;
  std::unordered_map<std::string, std::string> PortalMarks;  // id -> " » S..."
};

// One list row: caption, sub-items 0-10 and what the thumbnail needs.
struct ListRowData {
  std::string Caption;
  std::array<std::string, 11> Sub;
  std::string AdId;
  std::string Status;
  bool Active = false;
  bool Locked = false;
  bool NoText = false;
  bool AutoUp = false;
  std::string AutoPageUp;
  bool Favourite = false;
  std::string Preferiti;
  QDateTime Created;
  int PhotoCount = 0;
};

inline constexpr const char* kNoDescriptionWarning = "Questo annuncio non ha una descrizione!";

// The "Tipo" text: after the first " - " of the category, at most 100 characters.
std::string CategoryLabel(const std::string& type);
std::string FormatListPrice(const std::string& prezzo, bool has_shipping);
std::string FormatGruppoRif(const std::string& gruppo, const std::string& gruppo2, const std::string& rif);

// Maps result row `row` (position `position` in the query) for the portal in use.
ListRowData MapListRow(const ResultTable& result, int row, int position, const ListOptions& options,
                       bool photo_count, const PageLookups& lookups, const QDateTime& now);
