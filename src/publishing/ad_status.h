#pragma once
// The status texts of the portal status rows (PortalStatusRow: table_<tag>_annunci, and for
// Subito the ad row itself) and the table of each portal.
#include <string>

namespace AdStatus {
inline constexpr const char* Ready = "Pronto per la pubblicazione";
inline constexpr const char* Publishing = "Pubblicazione in corso...";
inline constexpr const char* Updating = "Aggiornamento in corso...";
inline constexpr const char* Verifying = "Verifica in corso...";
inline constexpr const char* ActivePrefix = "Attivo ";            // + date
inline constexpr const char* InReviewPrefix = "In revisione ";    // + "dd/mm hh:mm"
inline constexpr const char* InReviewOrInactive = "In revisione o non attivo";
inline constexpr const char* Deleting = "Eliminazione in corso...";
inline constexpr const char* DeletedPrefix = "Eliminato ";        // + date
inline constexpr const char* CannotDelete = "Impossibile eliminare";
inline constexpr const char* PublishError = "Errore di pubblicazione.";
inline constexpr const char* Cancelled = "Pubblicazione annullata";
}  // namespace AdStatus

// The table holding the portal's status rows: "table_annunci" for Subito, "table_<tag>_annunci"
// for the portals that have one; "" for the multi-publisher (no status row) or an unknown tag.
std::string StatusRowTable(const std::string& tag);
// The status of the ad's row on the portal ("" when none).
std::string ReadPortalStatus(const std::string& tag, const std::string& ad_id);
// Writes the status into the ad's row on the portal, under DatabaseLock; only when the row
// still holds one of the "in corso" texts when only_in_progress is set. False on a failure
// or when the portal has no status table.
bool WritePortalStatus(const std::string& tag, const std::string& ad_id, const std::string& status,
                       bool only_in_progress = false);
