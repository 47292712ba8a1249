#pragma once
// The Tessivarno status row of an ad (table_tessivarno_annunci) and its main-list row.
#include <string>

// The current remote id of an adid list "1234;5678;": the last character dropped, then the
// text after the last ";" (at most 100 characters); "" for an empty list.
std::string TessivarnoLastRemoteId(const std::string& adid_list);

// Stores a new state: a remote id other than "DELETE" is appended to adid with the status and
// the images; "DELETE" empties adid; no remote id stores nothing. The list row (-1 for none)
// shows the status while the Tessivarno view is shown and still holds the ad; success also
// dashes Pagina, Visite and Email (and empties the date with DataPubblicazione ticked).
// False (logged) when the row could not be written: the list row then stays as it was.
// User-interface thread; takes no lock (the publishing thread holds it).
bool TessivarnoSetAdStatus(int row, const std::string& ad_id, const std::string& status, const std::string& images,
                           const std::string& remote_id, bool success);

// The ad's preview page on Tessivarno; address is left as it was when the ad has no status row.
void TessivarnoPreviewUrl(const std::string& ad_id, std::string& address);
