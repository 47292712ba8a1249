#pragma once
// A new publication under way: the mark its thread writes before it asks the portal and drops
// when it ends. A mark left by a program that was ended says that the portal may hold a
// listing whose id was never stored: the start-up writes that into the ad's status row, and
// the next new publication of that ad asks the seller first.
#include <functional>
#include <string>

enum class InterruptedListing;

// Writes the mark (committed); false when it could not be written (logged).
bool MarkPublicationUnderWay(const std::string& tag, const std::string& ad_id);
// Drops the ad's mark on the portal; failures are logged.
void ClearPublicationMark(const std::string& tag, const std::string& ad_id);
// Whether the ad's last publication on the portal was interrupted (false on a read error).
bool PublicationMarked(const std::string& tag, const std::string& ad_id);

// The start-up: the status row of each ad whose publication was interrupted says so; a mark
// whose row is "Attivo..." (the publication got its id stored) is dropped. Never throws.
void ShowInterruptedPublications();

// Runs the portal's look-up of an interrupted publication on a worker thread; on the
// user-interface thread it keeps handling events meanwhile. An exception is Unknown.
InterruptedListing AskPortalListing(const std::function<InterruptedListing(const std::string&)>& check,
                                    const std::string& tag, const std::string& ad_id);
