#pragma once
// The schema of the main and photo files: every table, index, seed row and migration.
#include <string>
#include <vector>

// Brings Database (and the photo file through PhotoDatabase) up to the current schema.
// Runs at every start after the photo move; each step is decided by what exists.
void RunSchema();

// Set when RunSchema created table_ricambiauto (the spare-part conversion must run).
extern bool RicambiConversionNeeded;

// The per-ad tables in the order a full delete clears them (table_annunci first).
const std::vector<std::string>& PerAdTables();
// Deletes every row of the ad from every per-ad table (the caller holds the transaction).
void DeleteAdRows(const std::string& ad_id);
