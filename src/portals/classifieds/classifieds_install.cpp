// The classified room's entries in the publishing engine: Tessivarno, AAAnnunci and the
// multi-publisher. Slots stay empty until their routines are built.
#include "portals/classifieds/classifieds.h"

#include "publishing/connector_table.h"

void InstallClassifieds() {
  PortalConnector tessivarno = EmptyPortalConnector("tessivarno");
  tessivarno.GetListingId = TessivarnoGetAdId;
  RegisterPortalConnector(std::move(tessivarno));
  RegisterPortalConnector(EmptyPortalConnector("aaannunci"));
  PortalConnector multipubblicatore = EmptyPortalConnector("multipubblicatore");
  multipubblicatore.GetListingId = ReadAdWebId;
  RegisterPortalConnector(std::move(multipubblicatore));
}
