#pragma once
// What the rest of the program uses of the Tessivarno, AAAnnunci and multi-publisher connectors.
#include <string>
#include <vector>

#include "core/lookups.h"

// Fills the Tessivarno, AAAnnunci and multi-publisher entries of the connector table; the start-up calls it once.
void InstallClassifieds();

// The remote ids (read without the lock): Tessivarno's adid list "a;b;", the multi-publisher web id.
std::string TessivarnoGetAdId(const std::string& ad_id);
std::string ReadAdWebId(const std::string& ad_id);

class QWidget;
class TForm_Opzioni;
class TForm_Status;

// The cities of an AAAnnunci region entry, as CR LF separated "<code> - <name>" lines.
std::string AAAnnunciFillCities(const std::string& region);
// Starts Ttessivarno_Registrazione: creates the user's shop account on Tessivarno.
void StartTtessivarno_Registrazione(const std::string& email, const std::string& password, const std::string& phone,
                                    const std::string& seller, const std::string& shop_name, TForm_Opzioni* dialog);
// Starts TEliminaAnnunciMultipubblicatore for the web ids joined by "," (or "ALL"); false
// when it could not be started (the panel is then the caller's to close). Without a panel
// it opens its own operation panel and brings the main window to the front.
bool StartTEliminaAnnunciMultipubblicatore(const std::string& account_email, const std::string& account_phone,
                                           const std::string& code, const std::string& ids, QWidget* status_panel);
// Starts TEliminaAnnunciotessivarno for the items (LocalId, AdId, RemoteId); false when it
// could not be started.
bool StartTEliminaAnnunciotessivarno(const std::string& email, const std::string& password,
                                     const std::vector<TMyItem>& items, bool flag1, bool flag2, bool flag3,
                                     TForm_Status* status_panel);
