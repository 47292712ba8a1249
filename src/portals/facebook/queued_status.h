#pragma once
// The status a Marketplace or Instagram row had before a queued job set it to "Pubblicazione
// in corso...". It is kept in table_opzioni, so that the program's close, and the next start
// after a crash, can give every row still at that text its status back.
#include <string>

// Keeps the row's status before the job writes its own (portal "marketplace" or "instagram").
// Called inside the enqueue's transaction, with DatabaseLock held; a row already waiting
// keeps the status it had before its first job.
void RememberStatusBeforeJob(const std::string& portal, const std::string& ad_id);
// Rows still at "Pubblicazione in corso..." get the kept status, or the portal's error status
// where none was kept; the kept statuses are then dropped.
void RestoreUnfinishedPublications();
// Runs the restore once when the application quits (from the room's Install).
void RestoreUnfinishedPublicationsAtQuit();
