/*
 * Resolves each remote service to a base address, taken from an environment variable or else from
 * the built-in table. Entry finds the table row, EndpointVariable builds the variable's name from
 * it, and EndpointUrl reads that variable on each call, so no address is cached here. The overload
 * with a path builds on the plain one, which has already removed trailing slashes.
 */
#include "core/endpoints.h"

#include <cstdlib>

namespace {

struct EndpointEntry {
  Endpoint endpoint;
  const char* name;
  const char* default_url;
};

// The one table of remote base addresses.
constexpr EndpointEntry kEndpoints[] = {
    {Endpoint::Vendor, "VENDOR", "https://www.brivolampex.it"},
    {Endpoint::SubitoTemplates, "SUBITO_TEMPLATES", "https://www.subito.it"},
    {Endpoint::EbayMedia, "EBAY_MEDIA", "https://apim.ebay.com"},
    {Endpoint::EbayMediaSandbox, "EBAY_MEDIA_SANDBOX", "https://apim.sandbox.ebay.com"},
    {Endpoint::EbayApi, "EBAY_API", "https://api.ebay.com"},
    {Endpoint::EbayAuth, "EBAY_AUTH", "https://auth.ebay.com"},
    {Endpoint::OpenStreetMap, "OPENSTREETMAP", "https://www.openstreetmap.org"},
    {Endpoint::Facebook, "FACEBOOK", "https://www.facebook.com"},
    {Endpoint::Instagram, "INSTAGRAM", "https://www.instagram.com"},
    {Endpoint::AutoScout24Relay, "AUTOSCOUT24_RELAY", "https://www.brivolampex.it"},
    {Endpoint::SitoWeb, "SITOWEB", ""},
    {Endpoint::MultigestionaleMotori, "MULTIGESTIONALE", "https://www.multigestionale.it"},
    {Endpoint::WhatsAppWeb, "WHATSAPP", "https://web.whatsapp.com"},
    {Endpoint::EbayItemPages, "EBAY_ITEM_PAGES", "https://www.ebay.it"},
    {Endpoint::EbayItemDescriptions, "EBAY_ITEM_DESCRIPTIONS", "https://vi.vipr.ebaydesc.com"},
    {Endpoint::Tessivarno, "TESSIVARNO", "https://www.tessivarno.it"},
    {Endpoint::IdealistaApi, "IDEALISTA_API", "https://partners.idealista.com"},
    {Endpoint::IdealistaScripts, "IDEALISTA_SCRIPTS", "https://www.brivolampex.it"},
    {Endpoint::AAAnnunci, "AAANNUNCI", "https://www.aaannunci.it"},
};

// An endpoint without a row falls back to the first one, so a new enum value needs its own row or
// it shares the Vendor address and variable.
const EndpointEntry& Entry(Endpoint endpoint) {
  for (const auto& e : kEndpoints)
    if (e.endpoint == endpoint) return e;
  return kEndpoints[0];
}

}  // namespace

std::string EndpointVariable(Endpoint endpoint) {
  return std::string("BRIVOLAMPEX_") + Entry(endpoint).name + "_URL";
}

std::string EndpointUrl(Endpoint endpoint) {
  const char* over = std::getenv(EndpointVariable(endpoint).c_str());
  // A variable that is set but empty counts as unset.
  std::string url = (over != nullptr && *over != '\0') ? over : Entry(endpoint).default_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string EndpointUrl(Endpoint endpoint, const std::string& path) {
  // An empty path returns the base address unchanged; "version.php" and "/version.php" give the
  // same address.
  if (path.empty() || path[0] == '/') return EndpointUrl(endpoint) + path;
  return EndpointUrl(endpoint) + "/" + path;
}
