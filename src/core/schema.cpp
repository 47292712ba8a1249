#include "core/schema.h"

bool RicambiConversionNeeded = false;

void RunSchema() {}
