#pragma once
// Base addresses of every remote service, each overridable by BRIVOLAMPEX_<NAME>_URL.
#include <string>

enum class Endpoint {
  Vendor,           // the vendor's web server: version, news, tickets, scripts
  SubitoTemplates,  // Subito's template service: car and bike model and version lists
  EbayMedia,        // eBay's media API
  EbayMediaSandbox, // eBay's media API, sandbox
  EbayApi,          // eBay's REST APIs (inventory, account, OAuth token)
  EbayAuth,         // eBay's OAuth consent pages
  OpenStreetMap,    // the map site shown in the ad editor
  Facebook,         // Facebook's web site, driven in the embedded browser
  Instagram,        // Instagram's web site, driven in the embedded browser
  AutoScout24Relay, // the vendor's AutoScout24 relay script (its base address)
  SitoWeb,          // the own web site's script; no default: the setting Sitoweb_url
  MultigestionaleMotori,  // the MultigestionaleMotori dealer site
  WhatsAppWeb,      // WhatsApp Web, shown in the WhatsApp window
  EbayItemPages,    // eBay Italy's public item pages (/itm/<number>)
  EbayItemDescriptions,  // eBay's item-description pages (/itmdesc/<number>)
  Tessivarno,       // the Tessivarno portal's site
  IdealistaApi,     // Idealista's partner REST API
  IdealistaScripts, // the vendor's Idealista token script and image uploader
  AAAnnunci,        // the AAAnnunci portal's site
};

// The base address without a trailing "/" (the environment override when set).
std::string EndpointUrl(Endpoint endpoint);
// Base address + path ("/version.php").
std::string EndpointUrl(Endpoint endpoint, const std::string& path);
// The override variable's name, e.g. "BRIVOLAMPEX_VENDOR_URL".
std::string EndpointVariable(Endpoint endpoint);
