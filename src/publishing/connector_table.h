#pragma once
// The connector table: one entry per portal with the routines its connector offers to the
// rest of the program. Each connector room fills its entries in its Install function; the
// callers reach a routine through CallSlot, which shows the not-available notice (with the
// routine's name) while the slot is empty.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/not_available.h"
#include "publishing/my_item.h"
#include "publishing/services.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;
class TForm_NuovoArticolo;
class TForm_Opzioni;
class TForm_Status;
struct TPubblicaAnnuncioPortale;
using PublishJob = std::shared_ptr<TPubblicaAnnuncioPortale>;

// One form of every portal's enqueue routine: each connector reads the fields it has.
struct EnqueueRequest {
  std::vector<TMyItem> Items;
  int DelaySeconds = 0;
  bool Silent = false;          // background: no question, no per-row messages
  bool IsUpdate = false;
  bool WithPhotos = true;
  std::string PartnerList;      // multi-publisher partners ";bakeca;...;"
  std::string EbayMode;         // "PUBBLICAZIONE", "AGGIORNAMENTO", "ONLYFEES"
  bool CountInMonthlyTotal = false;
  bool PageMode = false;        // Facebook page post
  bool ProfileMode = false;     // Facebook personal profile post
};

// The verify-all command (silent, scheduled run, group name, last N; -1 = all).
struct VerifyRequest {
  bool Silent = false;
  bool Scheduled = false;
  std::string Group;
  int LastN = -1;
};

struct DeleteRequest {
  bool Silent = false;          // skip the routine's confirmation
  bool Archive = false;         // archive as sold once deleted
  bool Republish = false;       // queue the ads again once deleted
  std::vector<TMyItem> Items;   // the checked rows
  QTreeWidget* Lista = nullptr; // the main list
  std::shared_ptr<FullImportResultWindow> ImportResultWindow;  // TForm_FullImportResult, or none
  int Mode = 0;
};

// The portal importer window's start (TForm_Importer.BtStartClick and the one-ad runs).
struct ImportRequest {
  bool UpdateDetails = false;
  bool DownloadPhotos = false;
  std::string Group;
  std::string RemoteId;         // one ad only, or empty
  std::string DeletedRemoteId;  // MultigestionaleMotori: a deleted ad to take back
  bool FewestAdsGroup = false;
  std::shared_ptr<ImporterWindow> Window;  // TForm_Importer
  int StartFrom = 1;            // Subito: start offset 1..50000
  std::string Category;         // MultigestionaleMotori: the category entry text
  bool Flag = false;            // the trailing flag of the Subito and MultigestionaleMotori starts
  bool SkipInactiveImages = true;  // Idealista: no photos for an inactive property
};

// A weekly schedule entry that came due.
struct ScheduledRunRequest {
  std::string Group;
  int LastN = -1;               // -1 when the entry gives no count
  std::string Pagina;
  std::string LastBool;
};

// The eBay keys of an ad (EbayGetAdKeys).
struct EbayAdKeys {
  std::string Sku;
  std::string OfferId;
  std::string ListingId;
};

// A start routine with the jobs it takes (an empty Accepts takes every job of the portal).
struct PublishRoute {
  std::function<bool(const TPubblicaAnnuncioPortale&)> Accepts;
  std::function<void(PublishJob)> Start;
};

// One row of the send-to-portals dialog.
struct SendTarget {
  std::string Key;                    // ";bakeca;", ";tessivarno;" ...
  std::string Caption;                // the row text
  std::function<bool()> Available;    // configured and set to synchronise; empty: always
};

// The options dialog's account commands and the other single-portal services. Each lives in
// the entry of its portal; the names are the routines' own. Results for the options dialog go
// through OptionsService(), for an editor through EditorService() (publishing/services.h).
struct ConnectorServices {
  // Facebook and Instagram.
  std::function<void(const std::string& email, const std::string& password, bool debug, QComboBox* list,
                     QLabel* label)>
      StartTSelezionaPagina;
  std::function<void()> CaricaListaGruppi;  // TForm_ScegliGruppiMarketplace.CaricaListaGruppi
  // The main window's "Dove ho pubblicato questo annuncio?" for an ad, and "Pubblica su gruppi
  // e mercatini dove iscritto" for the checked row of the list.
  std::function<void(const std::string& ad_id)> Dovehopubblicatoquestoannuncio;
  std::function<void(QTreeWidget* lista)> Pubblicasugruppiemercatinidoveiscritto;
  std::function<bool(const std::string& email, const std::string& password, const std::string& ad_id_lines,
                     bool debug, int speed, TForm_Status* panel)>
      StartTEliminaAnnunci;
  std::function<std::string(const std::string& ad_id)> InstagramGetTag;
  // eBay.
  std::function<void(QComboBox* list, QPushButton* button)> StartTGetPolicyPaymentEbay;
  std::function<void(QComboBox* list, QPushButton* button)> StartTGetPolicyReturnEbay;
  std::function<void()> StartTResetLocationEbay;
  std::function<EbayAdKeys(const std::string& ad_id)> EbayGetAdKeys;
  std::function<bool(const std::vector<TMyItem>& items, TForm_Status* panel)> StartTEliminaAnnunciEbay;
  // Idealista.
  std::function<void()> IdealistaFillAgentList;
  std::function<void(const std::string& action, const std::string& account_email, const std::string& account_phone,
                     const std::string& seller_code, const std::string& contact_id, const std::string& name,
                     const std::string& surname, const std::string& email, const std::string& phone,
                     bool debug)>
      StartTManageUseridealista;
  std::function<void(QWidget* editor, bool select)> IdealistaShowAgentChooser;
  std::function<std::string(const std::string& agent_id)> IdealistaGetAgentContactId;
  std::function<bool(const std::vector<TMyItem>& items, int mode, const std::string& account_email,
                     const std::string& account_phone, const std::string& extra, const std::string& feed_key,
                     TForm_Status* panel, bool debug)>
      StartTAttivaDisattivaAnnunciidealista;
  // Own web site.
  std::function<bool(const std::string& url, const std::string& password, const std::vector<TMyItem>& items,
                     TForm_Status* panel)>
      StartTEliminaAnnunciSitoWeb;
  // AutoScout24 and MultigestionaleMotori.
  std::function<bool(const std::string& email, const std::string& password, const std::string& dealer_code,
                     const std::vector<TMyItem>& items, TForm_Status* panel)>
      StartTEliminaAnnunciAutoScout24;
  // The listings found online only, in TForm_Doppi (asks first).
  std::function<void()> AutoScout24SearchOnlineListings;
  std::function<bool(const std::string& brand_code, const std::string& model_code, const std::string& trim_code,
                     QWidget* editor, const std::string& fuel_code, const std::string& month_code,
                     const std::string& year)>
      MultigestionaleMotoriFetchVehicleData;
  std::function<std::string(const std::string& ad_id, const std::string& current_title)> PickOtherTitle;
  std::function<void(bool scheduled, const std::string& group, int last_n)>
      ControllaAutoUpProgrammazioneMultigestionaleMotori;
  // Tessivarno, AAAnnunci and the multi-publisher.
  std::function<std::string(const std::string& region)> AAAnnunciFillCities;
  std::function<void(const std::string& email, const std::string& password, const std::string& phone,
                     const std::string& seller, const std::string& shop_name)>
      StartTtessivarno_Registrazione;
  std::function<bool(const std::string& account_email, const std::string& account_phone, const std::string& code,
                     const std::string& ids, QWidget* panel)>
      StartTEliminaAnnunciMultipubblicatore;
  std::function<bool(const std::string& email, const std::string& password, const std::vector<TMyItem>& items,
                     bool flag1, bool flag2, bool flag3, TForm_Status* panel)>
      StartTEliminaAnnunciotessivarno;
  std::function<std::string(const std::string& category_code)> TessivarnoCategoryId;
  // The matching window's fresh read of the portal's online listing, in the form its listing
  // cache holds (publishing/listing_cache.h); "" when it could not be read. Worker thread.
  std::function<std::string()> FetchMatchingListing;
};

// What the portal's own listing says of an ad whose last new publication was interrupted.
enum class InterruptedListing {
  Adopted,    // it holds the ad: its id is stored as a publication stores it
  NotListed,  // it answered, and the ad is not there
  Unknown,    // no answer it recognises: nothing decided
};

// What a connector plugs into the engine. The names of the common slots are the portal's
// prefix and the slot's name (SlotName: "Tessivarno" + "VerifyAll").
struct PortalConnector {
  std::string PortalTag;
  std::vector<std::string> PublishClasses;  // thread classes counted against Limit
  std::function<int()> Limit;               // empty: one at a time
  std::vector<PublishRoute> Routes;         // StartPublishJob
  std::function<void(const EnqueueRequest&)> EnqueueAds;
  // True when the run was started.
  std::function<bool(const VerifyRequest&)> VerifyAll;
  std::function<void(const DeleteRequest&)> DeleteSelected;
  std::function<void(bool silent)> DeleteAll;
  std::function<void(const ImportRequest&)> ImportStart;
  std::function<void(const std::vector<TMyItem>&)> Republish;
  std::function<void()> CheckCredentials;
  std::function<std::string(const std::string& ad_id)> PreviewUrl;
  // The portal's id of an ad (SitoWebGetListingId, TessivarnoGetAdId ...); "" when none.
  std::function<std::string(const std::string& ad_id)> GetListingId;
  // A publication sends the held id and so updates that listing (the multi-publisher's webid);
  // otherwise a new publication of an ad that holds an id is refused.
  bool PublicationUpdatesHeldId = false;
  // Asks the portal's listing for an ad whose last new publication was interrupted (worker
  // thread). Empty: the listing cannot tell, and the seller is asked.
  std::function<InterruptedListing(const std::string& ad_id)> AdoptInterruptedListing;
  std::function<bool(const std::string& ad_id)> IsAdActive;
  // A queued job dropped by "Annulla tutto": the connector writes its cancelled status.
  // Empty: the engine writes the portal's error status into the job's status row.
  std::function<void(PublishJob)> CancelJob;
  // The portal's auto-sync option: updates are queued also while another portal is shown.
  std::function<bool()> AutoSync;
  // A weekly schedule entry came due.
  std::function<void(const ScheduledRunRequest&)> ScheduledRun;
  std::vector<SendTarget> SendTargets;
  // The send dialog's call: the items and the keys of this connector's ticked rows.
  std::function<void(const std::vector<TMyItem>&, const std::vector<std::string>&)> SendFromDialog;
  ConnectorServices Services;
};

// The common slots, for their names.
enum class ConnectorSlot {
  StartPublishJob,
  EnqueueAds,
  VerifyAll,
  DeleteSelected,
  DeleteAll,
  ImportStart,
  Republish,
  CheckCredentials,
  PreviewUrl,
  GetListingId,
  IsAdActive,
  CancelJob,
};

// The dispatcher's fixed portal order.
const std::vector<std::string>& DispatchPortalOrder();
// The publish thread classes of a tag of the fixed order (empty for another tag).
std::vector<std::string> PortalPublishClasses(const std::string& tag);
// "Tessivarno" for "tessivarno", "MultigestionaleMotori" for "multigestionalemotori" ...
std::string PortalEntryPrefix(const std::string& tag);
// The routine's name of a common slot: "TessivarnoVerifyAll", "SitoWebGetListingId",
// "TessivarnoGetAdId", "ReadAdWebId" ...
std::string SlotName(const std::string& tag, ConnectorSlot slot);

// Registers (or replaces) the connector of a tag of the fixed order. False for an unknown
// tag, no publish class, or a route without start routine.
bool RegisterPortalConnector(PortalConnector connector);
// An entry with the tag and its publish classes and no routine: what a room registers for a
// portal whose connector is not built yet.
PortalConnector EmptyPortalConnector(const std::string& tag);
// nullptr when the portal has no entry.
const PortalConnector* FindPortalConnector(const std::string& tag);
// The entry of the tag, or an empty one (every slot unfilled).
const PortalConnector& ConnectorEntry(const std::string& tag);
void UnregisterPortalConnectors();

// Calls the slot, or logs the name and shows the not-available notice and gives R{}.
template <typename R, typename... P, typename... A>
R CallSlot(const std::function<R(P...)>& slot, const std::string& name, A&&... args) {
  if (slot) {
    const std::function<R(P...)> call = slot;  // the entry may be replaced while it runs
    return call(std::forward<A>(args)...);
  }
  platform::NotAvailable(name);
  if constexpr (!std::is_void_v<R>) return R{};
}

// A common slot of the tag's entry, by its enum (the name comes from SlotName).
template <typename R, typename... P, typename... A>
R CallPortalSlot(const std::string& tag, std::function<R(P...)> PortalConnector::*slot, ConnectorSlot which,
                 A&&... args) {
  return CallSlot(ConnectorEntry(tag).*slot, SlotName(tag, which), std::forward<A>(args)...);
}

// A service of the tag's entry, under the service's own name.
template <typename R, typename... P, typename... A>
R CallService(const std::string& tag, std::function<R(P...)> ConnectorServices::*service, const std::string& name,
              A&&... args) {
  return CallSlot(ConnectorEntry(tag).Services.*service, name, std::forward<A>(args)...);
}
