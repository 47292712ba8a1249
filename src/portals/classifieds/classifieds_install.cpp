// The classified room's entries in the publishing engine: Tessivarno, AAAnnunci and the
// multi-publisher. Slots stay empty until their routines are built.
#include "portals/classifieds/classifieds.h"

#include "publishing/connector_table.h"

void InstallClassifieds() {
  RegisterPortalConnector(EmptyPortalConnector("tessivarno"));
  RegisterPortalConnector(EmptyPortalConnector("aaannunci"));
  RegisterPortalConnector(EmptyPortalConnector("multipubblicatore"));
}
