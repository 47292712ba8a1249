#pragma once
// The multi-publisher's publish, verify and delete threads. Each copies what it needs when it
// is made and touches widgets only through platform::Synchronize / Queue.
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "core/photo_overlays.h"
#include "platform/worker_thread.h"
#include "publishing/publish_thread.h"
#include "portals/classifieds/multipubblicatore_protocol.h"

class TForm_Status;
class TForm_Upload;
struct UploadFlags;

// The row's Status column (and, with dashes, Pagina, Visite and Email as "-") while the
// multi-publisher view is shown, the list was not reloaded and the row still shows the ad.
void MultipubblicatoreSetListStatus(int row, const std::string& ad_id, const std::string& text, bool dashes = false);
// "Attivo " and the engine's date and time.
std::string MultipubblicatoreActiveText();

struct MultipubblicatorePhotoSettings {
  std::string CompanyName;
  bool NameFlag = false;       // Fotoname
  int NamePosition = 0;
  bool LogoOnlyMain = false;
  bool RandomPosition = false;
  int RandomPositionNumber = 2;
  bool Crypta = false;         // Multipubblicatore_Crypta
  std::string ChangeMode;      // "1".."4" or ""
  PhotoOverlaySettings Overlay;
};

class TPubblicaAnnuncioMultipubblicatore : public PublishThreadBase {
 public:
  std::string Name() const override { return "TPubblicaAnnuncioMultipubblicatore"; }

  std::string Answer;          // the service's answer, or the error code
  MultipubblicatoreAccount Account;
  MultipubblicatoreAdFields Ad;  // title, body, price, codes, detail string with the partners
  std::string WebId;           // the ad's webid when the job started
  MultipubblicatorePhotoSettings PhotoSettings;

 protected:
  void Run() override;
  void Crashed(const std::string& what) override;
  void CancelledStep() override;

 private:
  void Failed(const std::string& code, bool refused);
  void Succeeded();
};

class TVerificaTuttiMultiportale : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TVerificaTuttiMultiportale"; }

  std::string Answer;
  std::string CurrentId;
  std::string CurrentLastUpdate;
  MultipubblicatoreAccount Account;
  int Count = 0;
  QPointer<TForm_Status> StatusPanel;
  std::string PanelTag = "multipubblicatore";

 protected:
  void Execute() override;

 private:
  void FailedEnd(const std::string& warning);
};

class TEliminaAnnunciMultipubblicatore : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TEliminaAnnunciMultipubblicatore"; }

  std::string Answer;
  std::string Ads;             // web ids joined by ",", or "ALL"
  MultipubblicatoreAccount Account;
  QPointer<TForm_Status> StatusPanel;
  std::string PanelTag = "multipubblicatore";
  bool Confirmed = false;
  // Confirmed by the service, but the ad rows could not be written.
  bool NotStored = false;

 protected:
  void Execute() override;
};
