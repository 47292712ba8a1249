#pragma once
// The dealer vehicle feeds (GestionaleAuto and SuperGestionale): marker-cut item reading, the
// word converters, and the run that imports up to five vehicles at a time.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/import_profiles.h"

inline constexpr const char* kProfileGestionaleAuto = "GESTIONALEAUTO";
inline constexpr const char* kProfileSuperGestionale = "SUPERGESTIONALE";

enum class VehicleFeed { GestionaleAuto, SuperGestionale };

// Word converters: feed words to the program's list values.
std::string GestionaleAutoFuel(std::string_view word);
std::string GestionaleAutoBody(std::string_view word);
std::string GestionaleAutoGearbox(std::string_view word);
std::string GestionaleAutoEmissionClass(std::string_view word);
std::string GestionaleAutoSeats(std::string_view word);
std::string GestionaleAutoDoors(std::string_view word);
std::string GestionaleAutoCondition(std::string_view word);
std::string GestionaleAutoColour(std::string_view word);
std::string MonthNumberToLabel(std::string_view number);
std::string KeepDigits(std::string_view text);
std::string KwToCvText(std::string_view kw);

struct VehicleFeedCounts {
  int items = 0, cars = 0, motorbikes = 0, commercial = 0;
  bool root = false;  // the SuperGestionale root element
};
VehicleFeedCounts CountVehicleFeed(VehicleFeed feed, std::string_view text);
// "Sono stati trovati <n> articoli in questo link, ... (<c> Auto, <v> Veicoli commerciali, <m> Moto)"
std::string VehicleFeedCountText(const VehicleFeedCounts& counts);

enum class VehicleKind { Car, Motorbike, Commercial, Camper };

struct VehicleItem {
  std::string id, rif, last_modified;
  VehicleKind kind = VehicleKind::Car;
  std::string version_code;  // looked up in converter_auto
  std::string make, model, version;  // catalogue names
  std::string title, price, text;
  std::string year, month, km, fuel, body, gearbox, emission, seats, doors, condition, colour, kw, cv, cc, weight;
  std::vector<std::string> photo_links;  // at most 30
};

// The item texts and ids of a feed, in order; a tail without its closing element is left out,
// and cut, when given, then says where the feed was cut ("" for a whole feed).
std::vector<std::pair<std::string, std::string>> SplitVehicleItems(VehicleFeed feed, std::string_view text,
                                                                   std::string* cut = nullptr);
// One item read (the catalogue names are looked up by the run).
VehicleItem ReadVehicleItem(VehicleFeed feed, std::string_view item_text, const std::string& id);
// "1 - Veicoli Industriali oltre i 35q" from 3500 kg, "8 - Veicoli Commerciali fino a 35q" otherwise.
std::string CommercialWeightClass(std::string_view weight);

// Runs the feed's import; returns when every vehicle thread has ended.
ImportReport RunVehicleFeed(VehicleFeed feed, const std::string& text, const ImportInputs& inputs,
                            const ImportEnvironment& env);

// The SuperGestionale feed address: the link and its pass key.
std::string SuperGestionaleFeedUrl(const std::string& link, const std::string& pass_key);
// The pass key setting (section Supergestionale, key passkey), its built-in value when not set.
std::string SuperGestionalePassKey();
