// The API room's entries in the publishing engine: Idealista, the own web site and eBay.
// Slots stay empty until their routines are built.
#include "portals/api/api.h"

#include "publishing/connector_table.h"

void InstallApi() {
  RegisterIdealistaConnector();
  RegisterSitoWebConnector();
  InstallEbay();
}
