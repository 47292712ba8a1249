#pragma once
// The full load and save of Brivolampex.INI into and from the controls that hold the settings.
#include <QColor>

#include <string>

#include "core/image_helpers.h"  // ListaThumbnailSize

class TForm_Opzioni;

#include "core/app_state.h"

// TForm1.Caricamento, settings part: asks the start-up password (when set and asked for), then
// puts every value of the file at path into its control, running the click actions of what it
// changes. False when the load did not run (password refused).
bool Caricamento(TForm_Opzioni& dialog, const std::string& path, bool ask_password = true);
// TForm1.Salvataggio: writes every key of the full save. False when the file cannot be written.
bool Salvataggio(TForm_Opzioni& dialog, const std::string& path);
// The account page with the seven MultigestionaleMotori category options in bold red.
void SetCategoryWarning(TForm_Opzioni& dialog);

// TForm1.RimettiInCimaVisibile: shows or hides the automatic-bump controls of the options
// dialog and of the main window.
void RimettiInCimaVisibile(bool visible);

// The start-up password prompt: true when the load may go on (no password stored, or the right
// one given).
bool StartupPasswordAccepted();
// TForm_Password.Inizializza: the password window.
void TForm_Password_Inizializza();
