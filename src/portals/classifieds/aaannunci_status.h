#pragma once
// The AAAnnunci status rows of an ad (table_aaannunci_annunci) and its main-list row.
#include <string>

// Writes the status into the ad's rows with empty ids and deletead ("In revisione o non
// attivo" leaves rows already "In revisione..." alone); keep_remote_keys keeps ids and
// deletead, for a delete not yet confirmed. With a list row (-1 for none), while the AAAnnunci
// list was not reloaded, the row shows the status; reset_columns also dashes Pagina, Visite and
// Email. False (logged) when the rows could not be written: the list row then stays as it was.
// User-interface thread; the caller holds DatabaseLock.
bool AAAnnunciSetAdStatus(int row, const std::string& ad_id, const std::string& text, bool reset_columns,
                          bool keep_remote_keys = false);
// The row's text in a column while the AAAnnunci list was not reloaded and still holds the ad.
void AAAnnunciSetListText(int row, const std::string& ad_id, int column, const std::string& text);
// A delete that was not confirmed: the ad's rows still at "Eliminazione in corso..." get back
// their previous status (ids and deletead kept); rows another job changed meanwhile keep
// theirs. The list row follows only when the status row was restored. Same thread and lock
// as AAAnnunciSetAdStatus. False (logged) when the rows could not be written back.
bool AAAnnunciRestoreAdStatus(int row, const std::string& ad_id, const std::string& previous);
