#pragma once
// The eBay category of an ad, shared by the schema, the importers and the eBay connector.
#include <string>

// The eBay category of an ad's type: "9886" for car spare parts (category 5), else "".
std::string EbayCategoryFromType(const std::string& type);
