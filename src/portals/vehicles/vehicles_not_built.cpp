// Entry points of the MultigestionaleMotori connector that are not built yet.
#include "portals/vehicles/vehicles.h"

#include "platform/not_available.h"
