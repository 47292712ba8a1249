// The Subito room's entries in the publishing engine.
#include "portals/subito/subito.h"

void InstallSubito() { RegisterSubitoConnector(); }
