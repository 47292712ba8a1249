/*
 * Compares the type's item code as text, so only exactly "5" gives a category.
 */
#include "core/ebay_category.h"

#include "core/text_helpers.h"

std::string EbayCategoryFromType(const std::string& type) { return GetItemCode(type) == "5" ? "9886" : ""; }
