#pragma once
// Writing one ad from the editor: the ad row, the nine portal rows, shipping, border,
// warehouse, category and rental rows, the Idealista agent and the photo re-link, all in one
// transaction under DatabaseLock. Widget-free: the editor fills AdSaveData from its controls.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using ColumnValues = std::vector<std::pair<std::string, std::string>>;

struct CategoryRowData {
  std::string table;              // table_auto, table_generico, ...
  std::string generico_word;      // categoria of a table_generico row ("" for other tables)
  ColumnValues values;            // columns after idannuncio, in schema order
  std::vector<std::string> update_columns;  // what an existing row's update sets
};

struct ShippingData {
  bool available = false;   // Spedizione_Disponibile
  std::string tuttosubito;  // "-1" or "0"
  std::string dimensione;   // "10", "20", "30", "40" or ""
  std::string prezzo;
  std::vector<std::pair<std::string, bool>> carriers;  // poste_italiane, inpost, bartolini, ups
};

struct AdSaveData {
  bool is_new = true;
  std::string ad_id;          // existing ad
  std::string temp_photo_id;  // new ad: the id its photos are stored under
  ColumnValues ad_row;        // the 36 columns of table_annunci after id, in schema order
  std::vector<std::string> ad_update_columns;
  std::string category_text;  // "7 - Appartamenti"
  int category_code = 0;
  std::string instagram_tag;
  bool border = false;
  std::string border_thickness, border_colour;
  ShippingData shipping;
  std::string reparto, scaffale, posto, quantita, codiceabarre;
  CategoryRowData category;
  bool rent = false;  // Auto_Noleggio (cars)
  std::string rent_price, rent_duration, rent_km, rent_acconto;
  std::string agent_id;  // code part of Idealista_Agente
};

// Thrown by WriteAd when the existing ad it updates is no longer stored (deleted meanwhile).
struct AdNoLongerStored : std::runtime_error {
  AdNoLongerStored() : std::runtime_error("ad row missing") {}
};

// Runs every write in one transaction (taking DatabaseLock, recursively when the caller holds
// it). Returns the ad id (the new one from the last insert row id). Throws on any failure,
// after the rollback. stored_barcode (may be null) gets the warehouse barcode as written.
std::string WriteAd(const AdSaveData& data, std::string* stored_barcode = nullptr);
// The warehouse barcode written over an existing warehouse row: an odd number of characters
// gets a leading "0" (a 13-digit EAN becomes its 14-digit form); an even one stays.
std::string BarcodeOnUpdate(const std::string& barcode);

// The table and generico word of a category code (the save's fixed list).
std::string CategoryTableForCode(int code, std::string* generico_word = nullptr);
bool IsRealEstateCode(int code);
// The contactid of an Idealista agent by local id ("" when none).
std::string AgentContactId(const std::string& agent_id);
