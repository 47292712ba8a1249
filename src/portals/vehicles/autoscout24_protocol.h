#pragma once
// AutoScout24 through the vendor's relay script: the settings a run copies, the form posts
// and their answers, the listing document of a car or a motorbike, the small look-ups on
// table_autoscout24_annunci and the reverse tables of the import. No widgets here.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_list_reader.h"
#include "core/photo_overlays.h"
#include "core/settings_values.h"
#include "platform/http_client.h"


// What the connector reads of the options, copied on the user-interface thread when a command
// or a run starts.
struct AutoScout24Settings {
  std::string SubitoEmail;  // Subito_Email: field email of publications, verify, delete
  std::string Email;        // Autoscout24_Email
  std::string DealerCode;   // Autoscout24_Codice (sellid)
  std::string Password;     // Autoscout24_Password (pass, multicode); never logged
  std::string AccessToken = kVendorRelayAccessToken;  // the relay's psx line (shared by the vendor's relays)

  bool WaitFixed = true;    // Autoscout24_Attesa_fissa
  int WaitSeconds = 20;     // Autoscout24_Attesa
  bool WaitRandom = false;  // Autoscout24_Attesa_random
  int WaitRangeIndex = 2;   // Autoscout24_Attesa_variabile
  bool CryptaLogo = false;  // Autoscout24_CryptaLogo
  bool AutoSync = true;     // Autoscout24_AutoSync
  bool AutoDelete = false;  // AutoScout24_AutoDelete
  bool Retry = true;        // ReTry

  // Photo options of the publication.
  std::string SellerName;   // GetSellerName
  bool NameOnPhotos = false;  // Fotoname
  int NamePosition = 0;
  bool LogoOnlyMain = false;
  bool RandomTextPosition = false;
  int RandomTextPositionNumber = 2;
  PhotoOverlaySettings Overlay;

  // Import.
  bool ShowSyncResult = true;  // Syncresult
  int ParallelImports = 5;     // NumeroImportazioni
  std::string Region;          // Subito_Regione
  std::string Province;        // Subito_Citta
  std::string Town;            // Subito_Provincia
  bool NewResizeImage = false;
  int AnnunciPerPagina = 500;
};


// --- timing -----------------------------------------------------------------------------

// Read time-outs and pauses of every AutoScout24 run; tests shorten them.
struct AutoScout24Timing {
  int PublishTimeoutMs = 120000;
  int VerifyTimeoutMs = 60000;     // verify, delete, remote-only listings
  int ImportListTimeoutMs = 200000;
  int ImportSingleTimeoutMs = 200000;
  int PhotoTimeoutMs = 20000;
  double PauseScale = 1.0;         // multiplies every fixed and random pause
  int WaitStepMs = 1000;           // one second of the wait between publications
  int PollMs = 10;                 // waits on the running list and the lock
};
AutoScout24Timing& AutoScout24Times();
void ResetAutoScout24Times();
// Sleeps ms (scaled by PauseScale).
void AutoScout24Pause(int ms);
// Sleeps a random low..high-1 ms (scaled).
void AutoScout24RandomPause(int low, int high);

// --- requests ---------------------------------------------------------------------------

enum class RelayCaller { Publish, Verify, ImportList, ImportSingle };

// The relay's address: base of Endpoint::AutoScout24Relay + "/portali/api_autoscout24.php".
std::string AutoScout24RelayUrl();
// True for an https address, or a plain http one to this PC (IsHttpsOrLoopbackUrl): the
// dealer's password is sent to no other.
bool IsSafeRelayUrl(std::string_view url);

// Largest relay answer held; past it the answer counts as garbage (empty).
inline constexpr size_t kMaxRelayAnswerBytes = 32u << 20;
// Largest photo downloaded by the import.
inline constexpr size_t kMaxPhotoBytes = 25u << 20;

struct RelayAnswer {
  std::string body;   // "" on a transport failure, a time-out or an oversized answer
  std::string error;  // why it failed ("" when an answer came)
  int status = 0;
};

// Posts the fields as a form, the psx line first, with the caller's headers and time-out.
// An unsafe address sends nothing.
RelayAnswer PostRelay(RelayCaller caller, const std::string& access_token, const platform::HeaderList& fields,
                      const std::shared_ptr<platform::CookieJar>& jar = nullptr);

// The four account lines of a publication (email, emailautoscout24, sellid, pass).
platform::HeaderList AutoScout24AccountFields(const AutoScout24Settings& settings);
// "name=value" lines (the job's ExtraParams) to fields and back.
platform::HeaderList FieldsFromLines(const std::vector<std::string>& lines);
std::vector<std::string> LinesFromFields(const platform::HeaderList& fields);

// Request fields of each action (after the psx line).
platform::HeaderList NewImageFields(const platform::HeaderList& relay_fields, const std::string& photo_base64);
platform::HeaderList ListingFields(bool update, const platform::HeaderList& relay_fields, bool photos_sent,
                                   const std::vector<std::string>& image_ids, const std::string& listing_id);
platform::HeaderList VerifyListFields(const AutoScout24Settings& settings);
platform::HeaderList ImportListFields(const AutoScout24Settings& settings);
platform::HeaderList DeleteFields(const AutoScout24Settings& settings, const std::string& listing_id);
platform::HeaderList GetListingFields(const AutoScout24Settings& settings, const std::string& listing_id);
platform::HeaderList ListWithNameFields(const AutoScout24Settings& settings);

// `"images": [{"id": "<id>"},...],`; "" without ids.
std::string AutoScout24ImageList(const std::vector<std::string>& image_ids);

// --- answers ----------------------------------------------------------------------------

// The value of a key: after `"key":"` up to the next end marker (to the end when missing).
std::string RelayValue(std::string_view text, std::string_view key, std::string_view end = "\"");

enum class NewImageResult { Ok, Error, Empty };
// Ok: the whole body is the image id (one short token). Error: the body holds `"error":"`
// or is a page or an object. Empty: no answer.
NewImageResult ReadNewImageAnswer(const std::string& body);

enum class ListingResult { Ok, Errors, NoId };
// Errors: `"errors":`; NoId: not a whole JSON object with a text "id"; Ok: listing_id = its
// value (may be "").
ListingResult ReadListingAnswer(const std::string& body, std::string& listing_id);

// "2024-05-03T14:07:09Z..." -> "2024-05-03 14:07:09"; "" when too short.
std::string CreatedAtToDbText(std::string_view created_at);

struct RemoteListing {
  std::string Id;
  std::string CreatedAt;  // as stored: "yyyy-mm-dd hh:mm:ss"
};
// Most listings one relay list may hold; a longer list is refused whole.
inline constexpr size_t kMaxRelayListings = 10000;
using RelayListStatus = JsonListStatus;

// The verify list: the relay's whole JSON object with its "listings" array (an error object
// such as {"listings":null,"error":...} is not), each listing an object with a text "id"; per
// listing its "id" and "createdAt" as sent. `listings` is empty unless Ok.
RelayListStatus ReadVerifyList(std::string_view body, std::vector<RemoteListing>& listings);
// True when ReadVerifyList recognises the answer.
bool IsVerifyListAnswer(std::string_view body);
// The listings of a recognised verify list; empty otherwise.
std::vector<RemoteListing> ParseVerifyList(std::string_view body);

// The import list: the relay's whole JSON, an array of listings (or an object with its
// "listings" array), each an object with a text "id"; per listing its "id" and "createdAt"
// (stored form). Read in one pass without building the document; `listings` is empty unless Ok.
RelayListStatus ReadImportList(std::string_view body, std::vector<RemoteListing>& listings);
// The listings of a recognised import list; empty otherwise.
std::vector<RemoteListing> ParseImportList(std::string_view body);
// True when ReadImportList recognises the answer.
bool IsImportListAnswer(std::string_view body);
// True when the getlisting answer is the relay's whole JSON object with its "categoria".
bool IsGetListingAnswer(std::string_view body);
// Most photo links read of one getlisting answer.
inline constexpr size_t kMaxPhotoLinks = 100;
// A getlisting answer mapped to local values.
struct ImportedListing {
  std::string Category;     // "C", "B" or other
  std::string Title, Price, Description;
  std::string LocalType;    // "2 - Auto" / "3 - Moto e Scooter"
  std::string Marca, Modello, Allestimento, Anno, Mese, Km, Kw, Cc;
  std::string Tipologia, Porte, Carburante, Posti, Cambio, Colore, Status, Emissioni;
  std::vector<std::string> PhotoLinks;
};
ImportedListing ParseGetListing(std::string_view body);

// One listing of the listwithname answer with its fields as shown.
struct RemoteOnlyListingLine {
  std::string Name, Price, Date, Views = "-", Empty, ListingId, UserId = "{userid}";
  // Seven fields joined by ";!!;".
  std::string Line() const;
};
// The listwithname answer: the relay's whole JSON, an array of listings (or an object with its
// "listings" array), each an object with an "id" (text or number). `count` is every listing,
// named or not; the named ones go to `lines`. Nothing is kept unless Ok.
RelayListStatus ReadListWithName(std::string_view body, std::vector<RemoteOnlyListingLine>& lines, int& count);
// The count of ReadListWithName; 0 when the answer is not recognised.
int ParseListWithName(std::string_view body, std::vector<RemoteOnlyListingLine>& lines);

// The delete answer: true only for the exact "204"; otherwise the reason ("message").
bool ReadDeleteAnswer(const std::string& body, std::string& reason);

// --- listing document ---------------------------------------------------------------------

struct CarJsonInput {
  std::string fuel, colour, body_type, description, doors, emission, year, month, reference, condition, price,
      seats, transmission, mileage, cv, kw;
};
struct MotoJsonInput {
  std::string body_type, description, year, month, reference, condition, price, mileage;
};
// The document with the relay's placeholders (%%%MAKE%%%, %%%MODEL%%%, %%%NAMEMODEL%%%,
// %%%CustomerID%%%, %%%IMAGES%%%) in place.
std::string AutoScout24BuildCarJson(const CarJsonInput& in);
std::string AutoScout24BuildMotoJson(const MotoJsonInput& in);
// The equipment ids found in the text, in table order.
std::vector<int> AutoScout24EquipmentIds(std::string_view text);

// The job fields of one ad (AutoScout24BuildAdFields); false when the ad has no row or its
// rows could not be read.
struct AutoScout24AdFields {
  std::string Title, Body, Price, Reference, CategoryCode;
  platform::HeaderList RelayFields;
};
bool AutoScout24BuildAdFields(const std::string& ad_id, const AutoScout24Settings& settings,
                              AutoScout24AdFields& out);

// --- table_autoscout24_annunci ----------------------------------------------------------

// Status "Attivo..." and a listing id.
bool AutoScout24IsPublished(const std::string& ad_id);
// The listing id of the ad's row; "" when none.
std::string AutoScout24GetListingId(const std::string& ad_id);
std::string AutoScout24GetListingIdQuoted(const std::string& ad_id);
// The ad that carries exactly this listing id.
bool AutoScout24FindAdByListingId(const std::string& listing_id, std::string& ad_id);
// The status row (its id and ad id) that carries exactly this listing id.
bool AutoScout24FindByListingId(const std::string& listing_id, std::string& row_id, std::string& ad_id);

// --- reverse tables of the import ---------------------------------------------------------

std::string As24CarBodyToLocal(std::string_view value);
std::string As24MotoBodyToLocal(std::string_view value);
std::string As24DoorsToLocal(std::string_view value);
std::string As24SeatsToLocal(std::string_view value);
std::string As24FuelToLocal(std::string_view value);
std::string As24TransmissionToLocal(std::string_view value);
std::string As24ColourToLocal(std::string_view value);
std::string As24ConditionToLocal(std::string_view value);
std::string As24EmissionToLocal(std::string_view value);
