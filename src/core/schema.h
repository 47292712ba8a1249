#pragma once
// The schema of the main and photo files: every table, index, seed row and migration.
#include <string>
#include <vector>

class SqliteDb;

// Brings Database (and the photo file through PhotoDatabase) up to the current schema.
// Runs at every start after the photo move; each step is decided by what exists.
// A failing step ends the routine (logged); the remaining steps run at the next start.
void RunSchema();

// Removes the form markup that older imports left in ad texts. Once per start, after the
// main list is on screen: it reads every ad's text, which the first page does not need.
void RepairImportedTexts();

// Set when RunSchema created table_ricambiauto (the spare-part conversion must run).
extern bool RicambiConversionNeeded;

// The per-ad tables in the order a full delete clears them (table_annunci first).
const std::vector<std::string>& PerAdTables();

// Deletes every row of the ad from every per-ad table and from table_ricambiauto,
// table_magazzino, table_multititolo and table_statistiche, so that a later ad with the
// same id inherits nothing (table_archiviomercatinifacebook and table_subitodelete are
// history and keep their rows). The caller holds DatabaseLock and an open transaction on
// Database (RunInTransaction); without a transaction it throws DbError and deletes nothing.
void DeleteAdRows(const std::string& ad_id);

// Creates table_fotosmall2 with its indexes on db (no rows).
void CreateThumbnailTable(SqliteDb& db);

// The splash's status line while the schema works (set by the window that owns the splash).
void SetSplashTextHandler(void (*handler)(const std::string&));
