// Entry points of the AAAnnunci connector that are not built yet.
#include "portals/classifieds/classifieds.h"

#include "platform/not_available.h"

std::string AAAnnunciFillCities(const std::string&) {
  platform::NotAvailable("AAAnnunciFillCities");
  return {};
}
