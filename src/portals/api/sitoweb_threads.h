#pragma once
// The own web site's publish, verify and delete threads, and the status rows they write in
// table_sitoweb_annunci. Each thread copies what it needs when it is made and touches
// widgets only through platform::Synchronize / Queue.
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/photo_overlays.h"
#include "platform/worker_thread.h"
#include "publishing/publish_thread.h"
#include "publishing/run_rows.h"
#include "publishing/my_item.h"

class TForm_Status;
class TForm_Upload;
struct UploadFlags;


// "Attivo dd/mm/yyyy hh.mm.ss" and "Eliminato dd/mm hh.mm" of the engine's clock.
std::string SitoWebActiveText();
std::string SitoWebDeletedText();

// SitoWebSetListStatus: when the main list shows the site and the row still shows the ad,
// the text goes into its status column and, with dash, "-" into the next three columns
// (through the main window's services). User-interface thread.
void SitoWebSetListStatus(int row, const std::string& ad_id, const std::string& text, bool dash = false);
// The status column of the ad's row ("" when the row shows another ad or there is none).
std::string SitoWebListStatus(int row, const std::string& ad_id);

// The ad's row is "Attivo..." with a listing id (false on an error). SitoWebGetListingId is in
// portals/api/api.h.
bool SitoWebIsAdActive(const std::string& ad_id);

// What a publish thread copies of the photo settings when it starts.
struct SitoWebPhotoSettings {
  std::string CompanyName;  // Dettagli_Azienda
  bool NameFlag = false;    // Fotoname
  int NamePosition = 0;     // NamePosition
  bool LogoOnlyMain = false;
  bool RandomPosition = false;
  int RandomPositionNumber = 2;
  PhotoOverlaySettings Overlay;  // logo and name windows
};

class TPubblicaAnnuncioSitoWeb : public PublishThreadBase {
 public:
  TPubblicaAnnuncioSitoWeb() {
    WaitSeconds = 3;
    Progress = 0;
    RetryOnError = true;
  }
  std::string Name() const override { return "TPubblicaAnnuncioSitoWeb"; }

  std::string LastAnswer;
  std::string SiteUrl;
  std::string SitePassword;
  bool VaryPhotos = false;   // Sitoweb_cryptalogo
  SitoWebPhotoSettings PhotoSettings;
  std::vector<std::string> ExtraLines;

 protected:
  void Run() override;
  void Crashed(const std::string& what) override;
  void CancelledStep() override;

 private:
  // Ends with the panel in red; with retry the panel's automatic retry may start.
  void ErrorEnd(const std::string& text, bool retry);
  bool Succeeded(const std::string& listing_id);
  void StoreErrorStatus();
  // The ad's status row as stored ("" when none).
  std::string StoredStatus() const;
};

class TVerificaTuttiSitoWeb : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TVerificaTuttiSitoWeb"; }

  std::string SiteUrl;
  std::string SitePassword;
  QPointer<TForm_Status> StatusPanel;
  std::string PanelTag = "sitoweb";
  std::string LastAnswer;
  int Count = 0;
  std::string CurrentId;
  std::string CurrentCreatedAt;

 protected:
  void Execute() override;

 private:
  void MarkRows();
  // A failed run: the marked rows get back what they had.
  void FailedEnd(const std::string& warning);
  RunRows marked_{"table_sitoweb_annunci", {{"pagina", "0"}}};
};

class TEliminaAnnunciSitoWeb : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TEliminaAnnunciSitoWeb"; }

  std::string SiteUrl;
  std::string SitePassword;
  QPointer<TForm_Status> StatusPanel;
  std::string PanelTag = "sitoweb";
  std::string LastAnswer;
  // Row (or -1), LocalId (the status row's id, or the ad id), RemoteId (the listing id), AdId.
  std::vector<TMyItem> Items;
  int Position = 0;
  std::string ItemStatus;
  // The rows the command marked, with what they held; a row still marked at the end gets it back.
  RunRows Marked{"table_sitoweb_annunci", {}, AdStatus::Deleting};

 protected:
  void Execute() override;

 private:
  void WriteItemStatus(const TMyItem& item, bool deleted);
};
