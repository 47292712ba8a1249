#pragma once
// The status texts of an ad's rows on the portals (table_annunci for Subito, table_<tag>_annunci
// for the others), shared by every room that writes or reads them.
#include <string>

namespace AdStatus {
inline constexpr const char* Ready = "Pronto per la pubblicazione";
inline constexpr const char* Publishing = "Pubblicazione in corso...";
inline constexpr const char* Updating = "Aggiornamento in corso...";
inline constexpr const char* Verifying = "Verifica in corso...";
inline constexpr const char* ActivePrefix = "Attivo ";            // + date
inline constexpr const char* InReviewPrefix = "In revisione ";    // + "dd/mm hh:mm"
inline constexpr const char* InReviewOrInactive = "In revisione o non attivo";
inline constexpr const char* ActiveDroppedByQuality = "Attivo - Dopped By Quality";  // Idealista
inline constexpr const char* Deleting = "Eliminazione in corso...";
inline constexpr const char* Reactivating = "Riattivazione in corso...";  // Idealista
inline constexpr const char* DeletedPrefix = "Eliminato ";        // + date
inline constexpr const char* CannotDelete = "Impossibile eliminare";
inline constexpr const char* PublishError = "Errore di pubblicazione.";
inline constexpr const char* Cancelled = "Pubblicazione annullata";
// The program was ended during a new publication: the portal may hold the listing.
inline constexpr const char* PublishInterrupted = "Ultima pubblicazione interrotta: potrebbe essere già online";

// The portal refused the ad or its answer said it failed.
inline constexpr const char* PublishFailed = "Errore di Pubblicazione.";
// The portal took the ad but its answer gave no id.
inline constexpr const char* PublishNoId = "Errore di pubblicazione. (Err.Code5)";
// Refusals written before anything is sent.
inline constexpr const char* MissingCity = "Errore: Città mancante!";
inline constexpr const char* MissingCategory = "Errore: Categoria mancante!";
inline constexpr const char* UnsupportedCategory = "Errore: Categoria non supportata!";
inline constexpr const char* NotPublishedCannotUpdate = "Errore: Non pubblicato, impossibile aggiornare!";
inline constexpr const char* InactiveOrUnverified = "Errore: Inattivo o non verificato!";

// eBay's own texts of table_ebay_annunci.
inline constexpr const char* EbayOfferCreated = "Offerta creata";
inline constexpr const char* EbayPublishFailed = "Errore pubblicazione";  // with errore_messaggio
inline constexpr const char* EbayDeleting = "Eliminazione in corso.";     // one final point only

// Beginnings the stored rows are told apart by: "Attivo..." (the dated texts and the
// portals' own variants) and every "In revisione..." text.
inline constexpr const char* ActiveStem = "Attivo";
inline constexpr const char* InReviewStem = "In revisione";

// LIKE patterns for a bound parameter: the text at the start, and the text anywhere.
inline std::string LikeStart(const char* text) { return std::string(text) + "%"; }
inline std::string LikeAnywhere(const char* text) { return "%" + std::string(text) + "%"; }
}  // namespace AdStatus
