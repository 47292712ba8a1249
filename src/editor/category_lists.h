#pragma once
// The fixed entries of the ad editor's lists: categories, regions and the detail panels.
#include <string>
#include <vector>

using EntryList = std::vector<std::string>;

// The 44 entries of Categoria (headings, separators and categories), by index.
const EntryList& CategoryEntries();
// "1 - Valle d'Aosta" ... "20 - Sicilia".
const EntryList& RegionEntries();

const EntryList& GoodsConditionEntries();     // empty first entry
const EntryList& VehicleStateEntries();       // "1 - Usato" first
const EntryList& MonthEntries();              // empty first entry
const EntryList& MileageEntries();            // 37 entries
const EntryList& CommercialMileageEntries();  // 38 entries, "1000000" last
const EntryList& BuildingConditionEntries();
const EntryList& RoomEntries();
const EntryList& FloorEntries();
const EntryList& FlatFloorEntries();          // floor list and "Intero stabile (solo idealista)"
const EntryList& BathroomEntries();
const EntryList& HeatingEntries();
const EntryList& EnergyClassEntries();
// Editable year lists, newest first.
const EntryList& YearEntriesA();
const EntryList& YearEntriesB();
const EntryList& YearEntriesC();
const EntryList& YearEntriesD();

const EntryList& CarBrandEntries();   // 258 entries, empty first
const EntryList& BikeBrandEntries();  // 232 entries, empty first
const EntryList& CarFuelEntries();
const EntryList& CarBodyEntries();
const EntryList& CarGearboxEntries();
const EntryList& CarEmissionEntries();
const EntryList& CarSeatEntries();
const EntryList& CarDoorEntries();
const EntryList& CarColourEntries();
const EntryList& BikeTypeEntries();
const EntryList& BoatTypeEntries();
const EntryList& CaravanTypeEntries();
const EntryList& CommercialVehicleTypeEntries();
const EntryList& CarPartTypeEntries();
const EntryList& CarPartFuelEntries();
const EntryList& ComputerTypeEntries();
const EntryList& AudioVideoTypeEntries();
const EntryList& PhoneTypeEntries();
const EntryList& SportTypeEntries();
const EntryList& BicycleTypeEntries();
const EntryList& CollectingTypeEntries();
const EntryList& ClothingTypeEntries();
const EntryList& ClothingForEntries();
const EntryList& ChildrenTypeEntries();
const EntryList& ChildrenAgeEntries();
const EntryList& AnimalTypeEntries();
const EntryList& PremisesTypeEntries();
const EntryList& BusinessKindEntries();  // 55 entries
const EntryList& LandBathroomEntries();
const EntryList& LandRoomEntries();
const EntryList& LandKindEntries();
const EntryList& RoomTypeEntries();
const EntryList& RentToEntries();
const EntryList& SmokerEntries();
