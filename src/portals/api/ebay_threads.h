#pragma once
// The eBay commands and their worker threads: publish, update and fee check (through the
// publication queue), delete, verify, the two policy readers and the location reset.
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "publishing/connector_table.h"
#include "publishing/publish_thread.h"
#include "publishing/run_rows.h"
#include "portals/api/ebay_protocol.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"

class QComboBox;
class QPushButton;
class QTreeWidget;
class TForm_Status;
class TForm_LoginFacebook;

// Waits of the eBay threads (tests set them to 0) and the longest inventory read.
struct EbayThreadTiming {
  int DeleteStartMinMs = 250, DeleteStartMaxMs = 1000;  // before the first delete
  int DeleteGapMinMs = 200, DeleteGapMaxMs = 500;       // between two deletes
  int VerifyPauseMinMs = 200, VerifyPauseMaxMs = 750;   // before the inventory is read
  int MaxInventoryPages = 1000;                         // pages of 200 items
};
EbayThreadTiming& EbayTimes();
void ResetEbayTimes();

// --- publishing ----------------------------------------------------------------------------

// True when the six company details are filled in.
bool EbayCheckCompanyDetails();
// Puts the text into the status column of the ad's main-list row (nothing without a row, or
// while the list shows another portal).
void EbaySetListStatus(int row, const std::string& ad_id, const std::string& text);
// Fills Title, Body, Price, Reference, CategoryCode and the condition line of ExtraParams.
void EbayBuildAdFields(TPubblicaAnnuncioPortale& job);
// The condition of a spare-part ad from its newest detail row (USED_GOOD by default).
std::string EbayConditionOf(const std::string& ad_id);
// The price sent: the increase in percent, then the shipping price added to a whole price;
// nullopt when the increased price is out of range.
std::optional<std::string> EbayAdjustPrice(const std::string& price, long long increase_percent, bool add_shipping,
                            long long shipping_price);
// EbayMode "PUBBLICAZIONE", "AGGIORNAMENTO" or "ONLYFEES".
void EbayEnqueueAds(const EnqueueRequest& request);
// The dispatcher's start routine of "ebay" jobs.
void EbayStartPublishJob(PublishJob job);
// After an interrupted publication: eBay's offers of the ad's SKU. A published one gives the
// row its listing as a publication does; an unpublished one only its offer (the publication
// then goes on with it). Worker thread.
InterruptedListing EbayAdoptInterruptedListing(const std::string& ad_id);

class TPubblicaAnnuncioEbay : public PublishThreadBase {
 public:
  TPubblicaAnnuncioEbay() {
    Progress = 0;
    PanelFlags = std::make_shared<UploadFlags>();
  }
  std::string Name() const override { return "TPubblicaAnnuncioEbay"; }

  std::string LastAnswer;
  std::string SetupAddress;
  std::string FeeText;
  std::string Title, Body, Price;
  std::string Sku;
  std::string OfferId, ListingId;
  std::string AccessToken;
  bool VaryPhotos = false;
  std::string Mode;
  std::vector<std::string> ExtraLines;
  std::string LocationKey, FulfillmentPolicyId, PaymentPolicyId, ReturnPolicyId;
  EbayLocation Company;
  bool OfferGone = false;  // eBay answered that the stored offer does not exist

 protected:
  void Run() override;
  void Crashed(const std::string& what) override;
  // A cancelled run writes nothing (no CancelledStep): the panel keeps "Annullato.".
  // A fee check does not start the stand-by.
  bool StartStandbyAtEnd() const override { return Mode != "ONLYFEES"; }

 private:
  // False when the job has ended (failure reported or cancelled).
  bool Steps(EbaySession& ebay);
  bool EnsureLocation(EbaySession& ebay);
  bool EnsurePolicies(EbaySession& ebay);
  struct PolicyKind {
    const char* Path;
    const char* ListKey;
    const char* IdKey;
    const char* OptionKey;
    std::string (*Body)();
    const char* ReadError;
    const char* CreateError;
    const char* MissingId;
  };
  bool EnsurePolicy(EbaySession& ebay, const PolicyKind& kind, std::string& id);
  std::vector<std::string> UploadPhotos(EbaySession& ebay);
  bool Publish(EbaySession& ebay);
  void FeeCheck(EbaySession& ebay);
  void Show(const std::string& text, int progress);
  // LastAnswer = text, then the error report.
  bool Fail(const std::string& text);
  void ErrorReport();
  void FailListingNotStored(const std::string& why);
  void Done(const std::string& row_text);
};

// --- delete --------------------------------------------------------------------------------

// The delete command on the checked rows (items) of the list (confirmation unless silent).
void EbayDeleteSelected(bool silent, const std::vector<TMyItem>& checked, QTreeWidget* lista);

class TEliminaAnnunciEbay : public platform::WorkerThread {
 public:
  TEliminaAnnunciEbay(std::vector<TMyItem> items, TForm_Status* panel);
  std::string Name() const override { return "TEliminaAnnunciEbay"; }

  std::string LastAnswer;
  std::string AccessToken;
  std::string ListingId, OfferId, Sku, AdId;
  QPointer<TForm_Status> StatusPanel;
  int Position = 0;
  std::vector<TMyItem> Items;
  int ListRow = -1;
  std::string ItemStatus;
  // The rows the command marked, with what they held; a row still marked at the end gets it back.
  RunRows Marked{"table_ebay_annunci", {}, AdStatus::EbayDeleting};

 protected:
  void Execute() override;

 private:
  // True when the call is done or eBay no longer knows the entity.
  bool StepDone(const EbayAnswer& answer, bool withdraw);
  int Failures = 0;  // items eBay did not confirm deleted
  void Mark(const std::string& text);
  void MarkFailed(const std::string& answer);
};

// --- verify --------------------------------------------------------------------------------

void EbayVerifyAll(bool silent);

class TVerificaAnnunciEbay : public platform::WorkerThread {
 public:
  explicit TVerificaAnnunciEbay(TForm_Status* panel);
  std::string Name() const override { return "TVerificaAnnunciEbay"; }

  std::string LastAnswer;
  std::string AccessToken;
  QPointer<TForm_Status> StatusPanel;
  std::string Sku;
  int Count = 0;
  QPointer<TForm_LoginFacebook> BrowserWindow;
  std::string ConsentAddress;
  std::string CurrentAddress;

 protected:
  void Execute() override;

 private:
  void PanelText(const std::string& operation, const std::string& status, const std::string& details);
  void End(const std::string& operation, const std::string& status, const std::string& details);
};

// --- account settings -----------------------------------------------------------------------

class TGetPolicyEbay : public platform::WorkerThread {
 public:
  enum class Kind { Payment, Return };
  TGetPolicyEbay(Kind kind, QComboBox* combo, QPushButton* button);
  std::string Name() const override {
    return kind_ == Kind::Payment ? "TGetPolicyPaymentEbay" : "TGetPolicyReturnEbay";
  }

  std::string LastAnswer;
  std::string AccessToken;
  std::string PolicyId;
  std::string PolicyName;
  QPointer<QComboBox> Combo;
  QPointer<QPushButton> Button;

 protected:
  void Execute() override;

 private:
  Kind kind_;
};

class TResetLocationEbay : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TResetLocationEbay"; }
  std::string LastAnswer;
  std::string AccessToken;

 protected:
  void Execute() override;
};

// Worker threads started by the commands, kept until they end (tests wait on them).
std::vector<std::shared_ptr<platform::WorkerThread>> EbayRunningOperations();

// Registers the "ebay" connector in the publishing engine.
void InstallEbay();
