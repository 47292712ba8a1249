#pragma once
// The editor's map page: OpenStreetMap in the editor's browser and the position read back
// from the page source.
#include <optional>
#include <string>
#include <string_view>

// The interval of the map timers (browser creation retry, position reading) and of the wait
// for the browser; 1000 ms unless a test sets it.
int MapTimerInterval();
void SetMapTimerInterval(int ms);

// A coordinate as the map keeps it: an optional "-", digits, optionally "." and digits,
// within -limit..limit.
bool IsMapCoordinate(std::string_view text, double limit);
// "<lat>,<lon>" of a page source holding both spans (decimal commas become points);
// nullopt when one is missing, empty, not a number or out of range.
std::optional<std::string> ReadMapPosition(std::string_view page_text);
// Splits a stored "<lat>,<lon>"; false unless both parts are valid coordinates.
bool SplitMapPosition(const std::string& position, std::string& latitude, std::string& longitude);
// The map page of a position and the search page of an address.
std::string MapPositionUrl(const std::string& latitude, const std::string& longitude);
std::string MapSearchUrl(const std::string& address);
