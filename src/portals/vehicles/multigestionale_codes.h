#pragma once
// MultigestionaleMotori's category numbers and code tables, in both directions: local list
// codes (the code part of the editor's entries) to the portal's codes for the ad form, and
// the portal's codes read from a listing back to local codes.
#include <string>
#include <string_view>

// One local category the portal knows.
struct MgmCategory {
  const char* TypeText;      // the ad's type, "2 - Auto"
  const char* CategoryCode;  // "2"
  const char* L1;
  const char* L2;
  const char* Slug;          // also the word of the form pages
  const char* FieldPrefix;
  char Letter;               // the verify run's category letter
};

// The category of the exact type text; nullptr for boats and every other type.
const MgmCategory* MgmCategoryForType(std::string_view type_text);
// The category of a local category code ("2", "34", ...); nullptr when the portal has none.
const MgmCategory* MgmCategoryForCode(std::string_view category_code);
// The category of a verify letter (A C V M R T); nullptr for N (boats) and unknown letters.
const MgmCategory* MgmCategoryForLetter(char letter);
// The slug of a local category code; "" when it has none.
std::string MgmSlugForCategoryCode(std::string_view category_code);

// The coded car fields of the ad form.
enum class MgmCarField { Fuel, Gearbox, Body, Emission, Seats, Doors, Colour, Condition };

// The portal's code of a local car code; a code without a table entry is given back unchanged.
std::string MgmCarCodeToPortal(MgmCarField field, std::string_view local_code);
// The local code of a portal's car code; "" when the table has none.
std::string MgmCarCodeFromPortal(MgmCarField field, std::string_view portal_code);

// Motorbikes: condition and body; an unknown code is given back unchanged.
std::string MgmMotoConditionToPortal(std::string_view local_code);
std::string MgmMotoBodyToPortal(std::string_view local_code);
// Campers and commercial vehicles: the form line for the code, "" when there is none.
std::string MgmCamperBodyLine(std::string_view local_code);
std::string MgmCamperConditionLine(std::string_view local_code);
std::string MgmVcomBodyLine(std::string_view local_code);
std::string MgmVcomConditionLine(std::string_view local_code);
// Parts: the portal state of a local condition ("" when none) and the car-part category.
std::string MgmPartStateToPortal(std::string_view local_condition);
std::string MgmCarPartCategory(std::string_view local_type);
