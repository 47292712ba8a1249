/*
 * Maps item code 5 to category 9886, any other to empty.
 */
#include "core/text_helpers.h"
#include "portals/api/api.h"

std::string EbayCategoryFromType(const std::string& type) { return GetItemCode(type) == "5" ? "9886" : ""; }
