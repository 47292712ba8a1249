#pragma once
// The Idealista import: one list thread reads every property of the account and starts one
// single import per property (at most ConcurrentImports at once), reporting through the
// portal importer window.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/worker_thread.h"
#include "portals/api/idealista_protocol.h"
#include "portals/api/idealista_threads.h"

class ImporterWindow;
struct ImportRequest;

// The local values of one property.
struct IdealistaPropertyValues {
  std::string PropertyId, Price, ForSale, State, Description, ContactId, Type, CategoryLabel, KindWord, LandMarker;
  std::string LandType, OnlyLand, Electricity, RoadAccess, Region, Province, Town, Map, Area, RawRooms, RoomsText;
  std::string Smokers, RoomType, Condition, Floor, Street, Number, UsableArea, ParkingIncluded, Activity, Transfer;
  std::string Bathrooms, Heating, EnergyClass, Equipment, Parking, Title;
};
// The values of one property object of the list (read from the parsed object).
IdealistaPropertyValues IdealistaReadProperty(const IdealistaJson& property);
// The most properties one import takes from the list; the rest is left out with a message.
inline constexpr size_t kIdealistaMaxImportedProperties = 5000;

// Region, province and town entries of a postal code, or of an ISTAT code.
void IdealistaGeoFromPostalCode(const std::string& cap, std::string& region, std::string& province, std::string& town);
void IdealistaGeoFromIstat(const std::string& istat, std::string& region, std::string& province, std::string& town);
// One photo: the body must decode as a picture; it is re-encoded before it is stored.
bool IdealistaDownloadImage(const std::string& address, std::string& photo, std::string& thumbnail);

struct IdealistaImportSettings {
  bool SyncDetails = false, SyncPhotos = false, FewestGroup = false, SkipInactiveImages = true, ShowResult = true;
  std::string Group, OnlyPropertyId;
  int Concurrent = 5;
  IdealistaSettings Account;
};

class TidealistaAnnunciImporter : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TidealistaAnnunciImporter"; }
  IdealistaImportSettings Run;
  std::shared_ptr<ImporterWindow> Window;

  // Shared with the single imports (under the lock).
  std::mutex Lock;
  int Running = 0;
  int Started = 0, Skipped = 0;
  std::vector<std::string> SkippedLines, PhotoLines, AddedLines, UpdatedLines, CreatedIds;
  size_t LeftOut = 0;  // properties of the list past the import's limit
  void AddLine(std::vector<std::string>& list, const std::string& line);

 protected:
  void Execute() override;

 private:
  void Report();
};

class TidealistaImportSingle : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TidealistaImportSingle"; }
  IdealistaJson Property;
  std::string PropertyId;
  std::shared_ptr<TidealistaAnnunciImporter> Owner;

 protected:
  void Execute() override;

 private:
  int row_ = -1;
  IdealistaPropertyValues v_;
  void State(const std::string& text);
  void Photos(const std::string& ad_id);
};

void IdealistaImportStart(const ImportRequest& request);
