/*
 * Holds the registered connectors, one per portal tag, and the fixed names that belong to each
 * portal. Registration checks an entry and then adds it or replaces the one with the same tag;
 * lookups scan the table and return pointers into it. SlotName builds the routine name shown when
 * a slot is empty, and works from the name table alone, so it also serves portals that have no
 * entry.
 */
#include "publishing/connector_table.h"

#include <algorithm>
#include <deque>

namespace {

// A deque because push_back leaves existing elements where they are: pointers from
// FindPortalConnector survive later registrations, which a vector would not guarantee.
std::deque<PortalConnector>& Connectors() {
  static std::deque<PortalConnector> connectors;
  return connectors;
}

bool InFixedOrder(const std::string& tag) {
  const auto& order = DispatchPortalOrder();
  return std::find(order.begin(), order.end(), tag) != order.end();
}

struct PortalNames {
  const char* Tag;
  const char* Prefix;
  std::vector<std::string> Classes;
  const char* ListingIdGetter;
};

const std::vector<PortalNames>& Names() {
  static const std::vector<PortalNames> names = {
      {"subito", "Subito", {"TPubblicaAnnuncioSubito"}, "SubitoGetListingId"},
      {"aaannunci", "AAAnnunci", {"TPubblicaAnnuncioAAAnnunci"}, "AAAnnunciGetListingId"},
      {"marketplace", "Marketplace", {"TPubblicaAnnuncioMarketPlace", "TPubblicaAnnuncioMercatini"},
       "MarketplaceGetListingId"},
      {"multipubblicatore", "Multipubblicatore", {"TPubblicaAnnuncioMultipubblicatore"}, "ReadAdWebId"},
      {"instagram", "Instagram", {"TPubblicaAnnuncioInstagram"}, "InstagramGetListingId"},
      {"tessivarno", "Tessivarno", {"TPubblicaAnnunciotessivarno"}, "TessivarnoGetAdId"},
      {"autoscout24", "AutoScout24", {"TPubblicaAnnuncioAutoScout24"}, "AutoScout24GetListingId"},
      {"multigestionalemotori", "MultigestionaleMotori", {"TPubblicaAnnunciomultigestionalemotori"},
       "MultigestionaleMotoriGetAdId"},
      {"idealista", "Idealista", {"TPubblicaAnnuncioidealista"}, "IdealistaGetListingId"},
      {"sitoweb", "SitoWeb", {"TPubblicaAnnuncioSitoWeb"}, "SitoWebGetListingId"},
      {"ebay", "Ebay", {"TPubblicaAnnuncioEbay"}, "EbayGetListingId"},
  };
  return names;
}

const PortalNames* NamesOf(const std::string& tag) {
  for (const auto& names : Names())
    if (tag == names.Tag) return &names;
  return nullptr;
}

}  // namespace


std::vector<std::string> PortalPublishClasses(const std::string& tag) {
  const PortalNames* names = NamesOf(tag);
  return names ? names->Classes : std::vector<std::string>{};
}

// An unknown tag is its own prefix, so a notice still names something: "foo" gives "fooVerifyAll".
std::string PortalEntryPrefix(const std::string& tag) {
  const PortalNames* names = NamesOf(tag);
  return names ? names->Prefix : tag;
}

std::string SlotName(const std::string& tag, ConnectorSlot slot) {
  const std::string prefix = PortalEntryPrefix(tag);
  switch (slot) {
    case ConnectorSlot::StartPublishJob: return prefix + "StartPublishJob";
    case ConnectorSlot::EnqueueAds: return prefix + "EnqueueAds";
    case ConnectorSlot::VerifyAll: return prefix + "VerifyAll";
    case ConnectorSlot::DeleteSelected: return prefix + "DeleteSelected";
    case ConnectorSlot::DeleteAll: return prefix + "DeleteAll";
    case ConnectorSlot::ImportStart: return prefix + "ImportStart";
    case ConnectorSlot::Republish: return prefix + "Republish";
    case ConnectorSlot::CheckCredentials: return prefix + "CheckCredentials";
    case ConnectorSlot::PreviewUrl: return prefix + "PreviewUrl";
    // The one slot whose name does not follow prefix plus slot: "tessivarno" gives
    // "TessivarnoGetAdId" and "multipubblicatore" gives "ReadAdWebId". Only a tag outside the
    // table falls back to the built name.
    case ConnectorSlot::GetListingId: {
      const PortalNames* names = NamesOf(tag);
      return names ? names->ListingIdGetter : prefix + "GetListingId";
    }
    case ConnectorSlot::IsAdActive: return prefix + "IsAdActive";
    case ConnectorSlot::CancelJob: return prefix + "CancelJob";
  }
  return prefix;
}

// All checks come before the table is touched, so a refused connector leaves an earlier entry for
// the same tag in force. An empty Routes list is accepted; a route without Start is not.
bool RegisterPortalConnector(PortalConnector connector) {
  if (!InFixedOrder(connector.PortalTag) || connector.PublishClasses.empty()) return false;
  for (const auto& route : connector.Routes)
    if (!route.Start) return false;
  auto& all = Connectors();
  for (auto& existing : all) {
    if (existing.PortalTag == connector.PortalTag) {
      // Overwrites in place: the entry keeps its address, and a pointer obtained before now reads
      // the new routines. CallSlot copies the function first for this reason.
      existing = std::move(connector);
      return true;
    }
  }
  all.push_back(std::move(connector));
  return true;
}

PortalConnector EmptyPortalConnector(const std::string& tag) {
  PortalConnector connector;
  connector.PortalTag = tag;
  // A tag missing from the name table gets no classes here, and RegisterPortalConnector would then
  // refuse the entry.
  connector.PublishClasses = PortalPublishClasses(tag);
  return connector;
}

const PortalConnector* FindPortalConnector(const std::string& tag) {
  for (const auto& connector : Connectors())
    if (connector.PortalTag == tag) return &connector;
  return nullptr;
}

const PortalConnector& ConnectorEntry(const std::string& tag) {
  if (const PortalConnector* connector = FindPortalConnector(tag)) return *connector;
  // One shared empty entry lives for the whole program, so the returned reference stays valid. Its
  // PortalTag is empty too, not the tag asked for.
  static const PortalConnector empty;
  return empty;
}

// Destroys the entries, so pointers and references handed out earlier must not be used after this
// call.
void UnregisterPortalConnectors() { Connectors().clear(); }
