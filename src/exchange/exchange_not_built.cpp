// Entry points of the import, export and exchange room that are not built yet (none left).
#include "exchange/exchange.h"
