#pragma once
// The own web site's commands: publish and update (enqueue), the dispatcher's start routine,
// verify all and delete selected. User-interface thread.
#include <string>

#include "portals/api/sitoweb_threads.h"

class QTreeWidget;
struct EnqueueRequest;
struct TPubblicaAnnuncioPortale;

// The settings of the site, read from the options dialog.
struct SitoWebSettings {
  std::string Url;       // the script's address (SitoWebScriptUrl of Sitoweb_url)
  std::string Password;  // sitoweb_password
  bool CryptaLogo = false;
  bool AutoSync = true;
  bool ReTry = true;
  int MaxJobs = 1;       // NewMaxMultiplo
  SitoWebPhotoSettings Photos;
};
SitoWebSettings ReadSitoWebSettings();

extern const char* const kSitoWebMissingDataText;
// Address and password both set; otherwise, unless silent, "Inserisci tutti i dati necessari a
// caricare l'annuncio sul Sito Web!" (caption "Dati mancanti") and the options on the site's page.
bool SitoWebCheckCredentials(bool silent);
// The address may receive the password; otherwise kSitoWebInsecureAddressText is shown.
bool SitoWebCheckAddress(const std::string& url);

// The publish and update command: one job per checked ad in PublishQueue.
void SitoWebEnqueueAds(const EnqueueRequest& request);
// The dispatcher's start routine of "sitoweb" jobs.
void SitoWebStartPublishJob(std::shared_ptr<TPubblicaAnnuncioPortale> job);
// "1 - Verifica tutti gli annunci": true when the run was started.
bool SitoWebVerifyAll(bool silent);
// The delete command on the checked rows of the list.
void SitoWebDeleteSelected(bool silent, QTreeWidget* lista);

// Registers the "sitoweb" connector in the publishing engine.
void RegisterSitoWebConnector();
