#pragma once
// The account identity (AccountEmail, AccountPhone): the e-mail and mobile number the program
// sends to the vendor's services and the portals. Kept in the settings file, section "Account";
// asked at the first start while empty; changed from the options dialog's Subito page.
#include <string>

// Reads the identity from the settings file into AccountEmail and AccountPhone.
void LoadAccountIdentity(const std::string& ini_path);
// Writes AccountEmail and AccountPhone into the settings file; false when it cannot be written.
bool SaveAccountIdentity(const std::string& ini_path);
// Asks both values (the current ones offered), checks them and keeps them; false when cancelled.
bool AskAccountIdentity(const std::string& ini_path);
// The start-up's step before the settings load: reads the identity, and asks it while empty.
void PrepareAccountIdentity(const std::string& ini_path);

// A plausible address ("name@host.tld", no blanks) and mobile number (digits, an optional
// leading "+", blanks allowed, 6 to 15 digits).
bool IsPlausibleEmail(const std::string& text);
bool IsPlausiblePhone(const std::string& text);
