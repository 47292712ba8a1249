#pragma once
// The Subito connector in the publishing engine. Publishing, the verify run, the importer
// and the deletion of ads online on Subito are not in this version: their commands say so
// and change nothing.
#include <memory>
#include <string>

class ImporterWindow;
class TPubblicaAnnuncioPortale;
struct EnqueueRequest;

// "Funzione non disponibile per il portale Subito in questa versione."
extern const char* const kSubitoNotAvailableText;
// Logs the name and shows kSubitoNotAvailableText (caption "Attenzione"), with the detail
// on a second line when given.
void SubitoNotAvailable(const std::string& name, const std::string& detail = {});

// Registers the "subito" connector (publish class TPubblicaAnnuncioSubito). The start-up
// calls it once, before the queue thread dispatches.
void RegisterSubitoConnector();

// The dispatcher's route for a Subito job: there is no publisher, so the job is dropped and
// an "in corso" status it was given becomes the error status.
void SubitoDropJob(std::shared_ptr<TPubblicaAnnuncioPortale> job);
// The account check of the options dialog: not available.
void SubitoCheckCredentials();
// The deletion on Subito of the count checked ads that have a Subito id: not available,
// the message says how many were not deleted.
void SubitoDeletePublished(int count);

// The publish and update commands on Subito: not available; no job, no status changed.
void SubitoEnqueueAds(const EnqueueRequest& request);
// The Subito verify run: not available, returns false (nothing started). The listing
// cache gets no fill, so a MultigestionaleMotori verify waiting for Subito details goes on
// without them. silent: only the log line.
bool SubitoVerifyAll(bool silent);
// SubitoImportStart (update details, download photos, group, remote ad id, fewest-ads group,
// the TForm_Importer window, start offset, trailing flag): not available. The window is told
// the run ended with that status, so it can start again.
void SubitoImportStart(bool update_details, bool download_photos, const std::string& group_name,
                       const std::string& remote_ad_id, bool fewest_ads_group,
                       std::shared_ptr<ImporterWindow> importer_window, int start_from, bool flag);
