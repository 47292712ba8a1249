#pragma once
// Instagram: the ad loader and caption, the enqueue command, the start routine, the status
// row writer, the tag reader and the publisher TPubblicaAnnuncioInstagram.
#include <QColor>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "portals/facebook/browser_toolkit.h"
#include "portals/facebook/facebook_publish_thread.h"
#include "portals/facebook/marketplace_threads.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"

// Instagram's web site: the base address, and an address made of a path on it.
std::string InstagramBase();
std::string InstagramAddress(const std::string& path);

struct InstagramAdFields {
  std::string Title, Body, FieldBlock, Phone, Reference, City, Price;
};
// The ad with its Instagram city (the city's own name); all empty without the ad.
InstagramAdFields InstagramLoadAdFields(const std::string& ad_id);
// The field block of an Instagram job: the Marketplace one, except motorbikes (make and model
// names of the reference row of both codes) and the estate codes (their photo count only).
std::string InstagramFieldBlock(const std::string& ad_id, const std::string& category_code,
                                const std::string& marketplace_block);
// Each UTF-8 replacement character (EF BF BD) as "°".
std::string RepairDegreeSign(const std::string& text);
// The details lines of the ad, without horsepower and kW.
std::string InstagramBuildDetailsText(const std::string& ad_id);

struct InstagramTextSettings {
  bool PriceInText = false;     // Instagram_Prezzo
  bool NoTitle = false;         // Instagram_NoTitle
  bool CustomText = false;      // Instagram_DescrizionePersonalizzata
  std::string CustomTextValue;  // Instagram_DescrizionePersonalizzataText
  bool AddCustomText = false;   // Instagram_AggiungiTesto
  bool Details = false;         // Instagram_Dettagli
  bool OverrideCity = false;    // Instagram_OverrideCittaOpzioni
  std::string OptionsCity;      // Instagram_citta
  bool NoCity = false;          // Instagram_nocity
  bool Reference = false;       // Rif_Annuncio
  std::string Signature;        // Firma
};
InstagramTextSettings ReadInstagramTextSettings();

struct InstagramJobText {
  std::string Body, Price, City;
};
// The caption, price and city of a job.
InstagramJobText ComposeInstagramJob(const InstagramAdFields& fields, const InstagramTextSettings& settings,
                                     const std::string& details_text, const std::string& tag);

void InstagramEnqueueAds(const EnqueueRequest& request);
void InstagramStartPublishJob(PublishJob job);
// The status row (and the list row while the list shows Instagram). Callers hold DatabaseLock.
void InstagramSetStatus(int row, const std::string& ad_id, const std::string& text, bool published, bool clear_row);
// The tag text of the ad's row, or "".
std::string InstagramGetTag(const std::string& ad_id);
// The Instagram entry of the connector table.
void InstallInstagram();

struct InstagramPublishSettings : FacebookPhotoSettings {
  bool HideLikes = false;
  bool NoComments = false;
};

class TPubblicaAnnuncioInstagram : public FacebookPublishThread {
 public:
  std::string Name() const override { return "TPubblicaAnnuncioInstagram"; }

  InstagramPublishSettings S;

 protected:
  void Run() override;
  std::string LogName() const override { return "Instagram"; }
  void ListRowText(const std::string& text) override;
  void WriteStatus(int row, const std::string& status) override;
  void ShowLogin() override;

 private:
  // Polls until a wanted text shows (or a gone text vanishes); false after limit passes.
  bool Wait(int limit, const std::vector<std::string>& wanted, const std::vector<std::string>& gone = {});
};
