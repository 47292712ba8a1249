// Entry points of the Subito connector that are not built yet.
#include "portals/subito/subito.h"

#include "platform/not_available.h"

