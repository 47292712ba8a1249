#pragma once
// The portal status rows (PortalStatusRow: table_<tag>_annunci, and for Subito the ad row
// itself): the table of each portal and the reads and writes of its status.
#include <string>

#include "core/ad_status.h"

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
