#pragma once
// Tessivarno's own numbers for the program's categories and places.
#include <string>

// The portal category id of a local category code ("2" gives "31"); id is left as it was
// for a code the portal does not know.
void TessivarnoCategoryId(const std::string& code, std::string& id);
// The portal's two-letter region code ("countryId") of a region number "1".."20".
void TessivarnoRegionCode(const std::string& region, std::string& code);
// The portal's location id ("regionId") of a region number and an area number within it.
void TessivarnoProvinceId(const std::string& region, const std::string& area, std::string& id);

// The category id as a value ("" for an unknown code): the connector's TessivarnoCategoryId service.
std::string TessivarnoCategoryIdOf(const std::string& code);
