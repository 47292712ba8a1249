#pragma once
// Facebook Marketplace without widgets: the ad loader and its field block, the details text,
// the text of a queued job, the status row writer, the scripts typed into Facebook's pages
// and the readers of what those pages show.
#include <QDateTime>

#include <string>
#include <vector>

#include "core/ad_status.h"

// Marketplace's own status texts of table_marketplace_annunci (the shared ones are AdStatus).
inline constexpr const char* kMpGenericError = "Errore generico";
inline constexpr const char* kMpConnectionError = "Errore di connessione";

// What MarketplaceLoadAdFields reads of one ad.
struct MarketplaceAdFields {
  std::string Title, Body, Price, CategoryCode, AccessoryFlag, CityCode, Reference, Phone, FieldBlock, ListingWord;
};

// The ad, its Marketplace city and its field block ("<key>=[[!<value>!]]" entries); all
// empty without the ad.
MarketplaceAdFields MarketplaceLoadAdFields(const std::string& ad_id);
// "Anno : 2015" ... lines (CR LF) of the ad's details; "" for other categories.
std::string MarketplaceBuildDetailsText(const std::string& ad_id);
// The value of a key of the field block ("" when absent).
std::string FieldValue(const std::string& block, const std::string& key);
// One entry of the block, followed by CR LF unless without_break.
std::string FieldEntry(const std::string& key, const std::string& value, bool without_break = false);

// The settings that shape the text of a queued job.
struct MarketplaceTextSettings {
  bool PageCustomText = false;        // MarketPlace_PaginaDescrizionePersonalizzata
  std::string PageCustomTextValue;
  bool CustomText = false;            // MarketPlace_DescrizionePersonalizzata
  std::string CustomTextValue;
  bool AddCustomText = false;         // Marketplace_AggiungiTesto
  bool Details = false;               // MarketPlace_Dettagli
  bool PriceInText = false;           // MarketPlace_Prezzo
  bool OverrideCity = false;          // MarketPlace_OverrideCittaOpzioni
  std::string OptionsCity;            // Marketplace_citta
  bool Reference = false;             // Rif_Annuncio
  std::string Signature;              // Firma
};
MarketplaceTextSettings ReadMarketplaceTextSettings();

// A job's text and city, or the refusal written into the ad's row.
struct MarketplaceJobText {
  std::string Refusal;  // "" when the job is queued
  std::string Body, Price, CityCode;
};
MarketplaceJobText ComposeMarketplaceJob(const MarketplaceAdFields& fields, const MarketplaceTextSettings& settings,
                                         bool page_mode, bool profile_mode, bool locked,
                                         const std::string& details_text);

// The marker the verify and delete runs look for: "[FbID<id>]" (Facebook's search ignores case).
std::string MarketplaceMarker(const std::string& ad_id);
std::string SellingSearchPath(const std::string& ad_id);

// The status row and, while the list shows Marketplace, the ad's row of the main list.
// Callers hold DatabaseLock; errors are swallowed.
void MarketplaceSetStatus(int row, const std::string& ad_id, const std::string& text, bool clear_row,
                          bool page_mode, bool published);
// The status row begins with "Attivo ".
bool MarketplaceIsAdActive(const std::string& ad_id);
// Writes text into a sub-item of the ad's row while the main list shows Marketplace.
void MarketplaceRowText(int row, const std::string& ad_id, int sub_item, const std::string& text);
// The main list's row of the portal's list (from any thread; nothing when the list shows
// another portal or was reloaded): sub-item text; the status with, when published, the date,
// "0" visits and "-", or (clear_row) the date, status and counters emptied.
void PortalRowText(const std::string& portal, int row, const std::string& ad_id, int sub_item,
                   const std::string& text);
void PortalRowStatus(const std::string& portal, int row, const std::string& ad_id, const std::string& text,
                     bool published, bool clear_row);
void PortalRowClear(const std::string& portal, int row, const std::string& ad_id);

// "Attivo <dd/mm/yyyy hh.mm.ss>" and "Eliminato <dd/mm> <hh.mm>".
std::string ActiveStatusText(const QDateTime& now);
std::string DeletedStatusText(const QDateTime& now);

// Visits: the count before " clic sull" ("0" when the page has none).
std::string ReadVisits(const std::string& page_text);
// The listing's picture address: src of the first "<img " up to the next "</div>".
std::string FirstPictureAddress(const std::string& page_text);
// The result of a search that shows no listing: "In revisione o non attivo" when the page
// says nothing was found, else why it was not read: "Errore generico" (fewer than 60 passes)
// or "Errore di connessione".
std::string NoListingResult(const std::string& page_text, int passes);

// --- scripts (values enter as JSON literals) ----------------------------------------------

// Types text into the input after the span with the label (select all and delete first when
// replace). A text area when text_area.
std::string LabelInputScript(const std::string& name, const std::string& label, const std::string& text,
                             bool replace = false, bool text_area = false);
// Scrolls to, focuses and clicks the span with the label.
std::string LabelSpanClickScript(const std::string& name, const std::string& label);
// Clicks element index of the selector.
std::string IndexClickScript(const std::string& name, const std::string& selector, int index, bool focus = false);
// Clicks the first element of the selector whose innerText (or innerHTML), trimmed and
// lower-cased, equals (or, with contains, includes) one of the texts. With all, every match.
std::string TextClickScript(const std::string& name, const std::string& selector,
                            const std::vector<std::string>& texts, bool inner_html = false, bool contains = false,
                            bool all = false, bool focus = false);
// Locates the element and writes "mypos|left:top" into its aria-valuetext. last: the last
// match; with not_found_mark the body gets data-brivolampex="NOTFOUND" when there is none.
std::string LocatorScript(const std::string& name, const std::string& selector, const std::vector<std::string>& texts,
                          bool inner_html, bool contains, bool last = false, bool not_found_mark = false);
// A multi-line text for insertText: CR LF as one line break.
std::string TypedText(const std::string& text);

// The groups' condition for the group posting, over el.innerText: names lower-cased.
std::string GroupCondition(const std::vector<std::string>& group_names);
// Clicks (at most 20, 100 ms apart) every "span > span > span" that matches the condition.
std::string GroupClickScript(const std::string& name, const std::string& condition);

// Vehicle form: the item of the type list for the category; -1 for none.
int VehicleTypeOption(const std::string& category_code);
// The brand as typed: upper case, "peda motor" as "tao motor".
std::string VehicleBrandText(const std::string& brand);
// The vehicle form's year pick (compila4): the block's "anno", the current year when empty.
std::string VehicleYearScript(const std::string& field_block);
// The mileage of a motorbike: "300" when empty or "0".
std::string MotorbikeKmText(const std::string& km);
// The item category word of the item form.
std::string ItemCategoryWord(const std::string& category_code);
// The vehicle form is used for these categories.
bool UsesVehicleForm(const std::string& category_code);
