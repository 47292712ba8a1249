#pragma once
// The import profiles that the settings' [Generale] profiloimport may name: the profile the
// "Importa CSV" command opens (empty or another text: none, and the command stays hidden).
#include <string>
#include <vector>

inline constexpr const char* kProfileProdottoXml = "prodottoxml";
inline constexpr const char* kProfilePipeCsv = "pipecsv";
inline constexpr const char* kProfileRealEstateAtom = "realestateatom";
inline constexpr const char* kProfileCommaCsv = "commacsv";
inline constexpr const char* kProfileJsonFeed = "jsonfeed";
inline constexpr const char* kProfileSemicolonCsv = "semicoloncsv";
inline constexpr const char* kProfileHtmlSemicolonCsv = "htmlsemicoloncsv";
inline constexpr const char* kProfileGroupSemicolonCsv = "groupsemicoloncsv";
inline constexpr const char* kProfileEbayListing = "ebaylisting";
inline constexpr const char* kProfileTyresJson = "tyresjson";
inline constexpr const char* kProfileGenericCsv = "genericcsv";
inline constexpr const char* kProfileTyresTemplateJson = "tyrestemplatejson";

// The twelve keys, in the order the options dialog offers them.
const std::vector<std::string>& ImportProfileKeys();
bool IsImportProfileKey(const std::string& key);
