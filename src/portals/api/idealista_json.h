#pragma once
// The property object of Idealista's create and update calls, built from an ad and its
// real-estate detail row with nlohmann-json. Every unquoted number is checked first: a value
// that is not a number refuses the ad (Error) instead of sending broken JSON.
#include <string>
#include <string_view>
#include <vector>

class SqliteDb;

// Put after the opening brace; the publisher replaces it by `"propertyId":<id>,` or nothing.
extern const char* const kIdealistaPropertyIdPlaceholder;

struct IdealistaListing {
  bool Found = false;          // the ad row exists
  std::string Title;
  std::string Description;
  std::string Price;
  std::string Reference;
  std::string CategoryCode;
  std::string AgentContactId;
  std::string Error;           // why no property object could be made ("" when fine)
  std::vector<std::string> Lines;  // email=, telefono=, email_idealista=, codice=, json=
};

// The eight categories Idealista takes.
bool IdealistaCategorySupported(const std::string& category_code);
IdealistaListing IdealistaBuildListingJson(SqliteDb& db, const std::string& ad_id, bool microsite);

// The portal's code of an activity label ("14 - Ristorante" -> "restaurant"); "" when unknown.
std::string IdealistaActivityCode(std::string_view label);
std::string IdealistaPostalCodeFromIstat(const std::string& istat);
// A whole or decimal number as JSON accepts it ("," read as "."); false otherwise.
bool IdealistaIsJsonNumber(std::string_view text);

// Value tables shared with the import.
std::string IdealistaConservation(const std::string& code);
std::string IdealistaEnergyClass(const std::string& code);
std::string IdealistaLandType(const std::string& label);
