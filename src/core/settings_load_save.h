#pragma once
// The full load and save of Brivolampex.INI into and from the controls that hold the settings.
#include <QColor>

#include <string>

#include "core/image_helpers.h"  // ListaThumbnailSize

class TForm_Opzioni;

// Program-wide values filled by the settings load.
extern long long AutoUpCountdown;  // seconds to the next automatic bump check
extern bool ListaSmallIcons;       // the list shows 16 x 16 images
extern std::string PhotoNameFont;  // font of the name put on photos
extern QColor AgendaNoteColour;    // colour of agenda notes
extern bool SenderReady;           // the queue may start working
// The account identity: filled by the start-up before the settings load.
extern std::string AccountEmail;
extern std::string AccountPhone;

// TForm1.Caricamento, settings part: asks the start-up password (when set), then puts every
// value of the file at path into its control, running the click actions of what it changes.
// False when the load did not run (password refused).
bool Caricamento(TForm_Opzioni& dialog, const std::string& path);
// TForm1.Salvataggio: writes every key of the full save. False when the file cannot be written.
bool Salvataggio(TForm_Opzioni& dialog, const std::string& path);

// TForm1.RimettiInCimaVisibile: shows or hides the automatic-bump controls of the options
// dialog and of the main window.
void RimettiInCimaVisibile(bool visible);

// The start-up password prompt: true when the load may go on (no password stored, or the right
// one given).
bool StartupPasswordAccepted();
// TForm_Password.Inizializza: the password window.
void TForm_Password_Inizializza();
