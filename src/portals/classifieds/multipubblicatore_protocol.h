#pragma once
// The multi-publisher on the vendor's server: settings, the ad's form fields and detail
// string, the three scripts (insert, verify, delete) and how their answers are read.
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"

inline constexpr const char* kMultipubblicatoreInsertPath = "/portali/multipubblicatore_insert.php";
inline constexpr const char* kMultipubblicatoreVerifyPath = "/portali/multipubblicatore_verify.php";
inline constexpr const char* kMultipubblicatoreDeletePath = "/portali/multipubblicatore_delete.php";
inline constexpr const char* kMultipubblicatoreAllPartners =
    ";bakeca;repubblica;bachecacase;bancadellecase;bilocale;ricambipro;";

// Every wait of the connector, in one place tests can set.
struct MultipubblicatoreTimingValues {
  int ReadTimeoutMs = 60000;
  int ConnectTimeoutMs = 30000;
  // The random pauses before a request (verify and delete) and between the publish steps.
  int StartPauseMinMs = 500, StartPauseMaxMs = 3000;
  bool StepPauses = true;
};
MultipubblicatoreTimingValues& MultipubblicatoreTiming();
void ResetMultipubblicatoreTiming();
// Sleeps a random time from min to max ms (none when both are 0).
void MultipubblicatorePause(int min_ms, int max_ms);

// The account and company details the connector reads from the options.
struct MultipubblicatoreAccount {
  std::string Code;    // Multipubblicatore_codice
  std::string Email;   // Subito_Email
  std::string Phone;   // Subito_Cellulare
};
MultipubblicatoreAccount ReadMultipubblicatoreAccount();

// Appends name=value (the value cut at its first " - ", then UTF-8 form-encoded) after a "&";
// an empty value adds nothing.
void MultipubblicatoreAppendField(std::string& detail, const std::string& name, const std::string& value);

struct MultipubblicatoreAdFields {
  bool Found = false;
  std::string Title, Body, Price, Reference, CategoryCode, RegionCode, CityCode, ProvinceCode, CompanyName;
  std::string DetailString;
  std::string Phone;  // the ad's telefono
};
// The ad's fields and its detail string (LAT/LNG, company details, contact, category fields).
MultipubblicatoreAdFields MultipubblicatoreBuildAdFields(const std::string& ad_id);
// The partner e-mail fields of the enabled, filled partners named in the list.
void MultipubblicatoreAppendPartners(std::string& detail, const std::string& partner_list);
// The body finished for the service: extra text, reference, signature, no at signs.
std::string MultipubblicatoreFinishBody(std::string body, const std::string& reference);

// The publish request's fields, in order.
platform::HeaderList MultipubblicatoreInsertFields(const MultipubblicatoreAccount& account,
                                                   const MultipubblicatoreAdFields& ad, const std::string& web_id,
                                                   const std::vector<std::string>& photos);

// The insert answer.
enum class InsertVerdict { Ok, Refused /* "KO": Err.Code 3 */, NoAnswer /* no "OK": Err.Code 2 */ };
InsertVerdict JudgeInsertAnswer(const std::string& answer);
// The answer came whole: a JSON text, or records in the manner of JSON that close every brace
// they open and end with the last one.
bool MultipubblicatoreWholeAnswer(const std::string& answer);
// The text or number of a key of the answer ("" when missing): a JSON object by its members,
// any other text by "key":"value".
std::string AnswerValue(const std::string& answer, const std::string& key);

// One record of the verify answer.
struct MultipubblicatoreRecord {
  std::string WebId;       // "ads"
  std::string LastUpdate;  // "lastupdate"
};
// The records of a verify answer, each read by its keys; nullopt for an answer that is not a
// list of records (an error page, a cut answer). An empty list is a valid answer.
std::optional<std::vector<MultipubblicatoreRecord>> ParseVerifyAnswer(const std::string& answer);
// The delete answer confirms the deletion ("confirm":"OK").
bool DeleteConfirmed(const std::string& answer);

// One form post to a script of the vendor's server; the answer's body, "" on any failure
// (no connection, time-out, error status, answer too large).
class MultipubblicatoreClient {
 public:
  MultipubblicatoreClient();
  std::string Post(const std::string& path, const platform::HeaderList& fields, const std::string& secret);
  std::string LastError;

 private:
  platform::HttpClient http_;
};
// The start of an answer fit for the log: the secret masked, line breaks as blanks.
std::string MultipubblicatoreAnswerHead(const std::string& answer, const std::string& secret, size_t length = 300);
