// The classified room's entries in the publishing engine: Tessivarno, AAAnnunci and the
// multi-publisher.
#include "portals/classifieds/classifieds.h"

#include "publishing/connector_table.h"

void InstallClassifieds() {
  PortalConnector tessivarno = EmptyPortalConnector("tessivarno");
  tessivarno.Services.StartTtessivarno_Registrazione = StartTtessivarno_Registrazione;
  tessivarno.Services.StartTEliminaAnnunciotessivarno = StartTEliminaAnnunciotessivarno;
  RegisterPortalConnector(std::move(tessivarno));

  PortalConnector aaannunci = EmptyPortalConnector("aaannunci");
  aaannunci.Services.AAAnnunciFillCities = AAAnnunciFillCities;
  RegisterPortalConnector(std::move(aaannunci));

  PortalConnector multi = EmptyPortalConnector("multipubblicatore");
  multi.Services.StartTEliminaAnnunciMultipubblicatore = StartTEliminaAnnunciMultipubblicatore;
  RegisterPortalConnector(std::move(multi));
}
