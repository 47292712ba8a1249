/*
 * Builds the key list once, on the first call, and checks a text against it by exact,
 * case-sensitive comparison, so an empty text or other spelling is refused.
 */
#include "core/import_profile_keys.h"

const std::vector<std::string>& ImportProfileKeys() {
  static const std::vector<std::string> keys = {
      kProfileProdottoXml,  kProfilePipeCsv,      kProfileRealEstateAtom,   kProfileCommaCsv,
      kProfileJsonFeed,     kProfileSemicolonCsv, kProfileHtmlSemicolonCsv, kProfileGroupSemicolonCsv,
      kProfileEbayListing,  kProfileTyresJson,    kProfileGenericCsv,       kProfileTyresTemplateJson};
  return keys;
}

bool IsImportProfileKey(const std::string& key) {
  for (const auto& k : ImportProfileKeys())
    if (k == key) return true;
  return false;
}
