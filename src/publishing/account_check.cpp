/*
 * Tests the saved Subito account settings and, when something is missing, warns the user and leads
 * them to the page where it can be filled in.
 */
#include "publishing/account_check.h"

#include "core/settings_store.h"
#include "platform/dialogs.h"
#include "publishing/services.h"

bool CheckDatiSubito() {
  // Either password is enough, but the other four fields must all be filled.
  if ((!SettingTrimmed(SettingKey::Subito_Password).empty() || !SettingTrimmed(SettingKey::SubitoMultigestionale_Password).empty()) &&
      !SettingTrimmed(SettingKey::Subito_Nome).empty() && !SettingTrimmed(SettingKey::Subito_Regione).empty() &&
      !SettingTrimmed(SettingKey::Subito_Citta).empty() && !SettingTrimmed(SettingKey::Subito_Provincia).empty())
    return true;
  platform::Message("Attenzione",
                    "Dati dell'account Subito mancanti: inserisci password, nome, regione, provincia e città in "
                    "OPZIONI -> IMPOSTAZIONI ACCOUNT -> SUBITO.",
                    platform::Icon::Warning);
  // Without a ShowPage hook the warning is all the user gets.
  if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::SubitoAccount);
  return false;
}
