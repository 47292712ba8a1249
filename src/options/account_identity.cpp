/*
 * Keeps the account's e-mail and mobile number in the shared AccountEmail and AccountPhone, and
 * moves them to and from the settings file. At start-up the stored values are loaded first, and
 * the user is asked if either is empty. Answers are trimmed and tested for plausibility before
 * they replace the shared values.
 */
#include "options/account_identity.h"

#include <cctype>

#include "core/app_state.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "platform/dialogs.h"

namespace {

constexpr const char* kSection = "Account";

std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One value asked until it is plausible (three tries); an empty answer or a cancel gives up.
bool AskValue(const char* prompt, const char* refusal, bool (*plausible)(const std::string&), std::string& value) {
  // Starts from the current value and keeps a refused answer, so the next prompt offers the user's
  // own text for correction. value changes only on success.
  std::string answer = value;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!platform::InputBox("Account Brivolampex", prompt, answer)) return false;
    answer = Trimmed(answer);
    if (answer.empty()) return false;
    if (plausible(answer)) {
      value = answer;
      return true;
    }
    platform::Message("Attenzione", refusal, platform::Icon::Warning);
  }
  return false;
}

}  // namespace

bool IsPlausibleEmail(const std::string& text) {
  const auto at = text.find('@');
  if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos) return false;
  if (text.find_first_of(" \t\r\n") != std::string::npos) return false;
  const auto dot = text.find('.', at + 2);
  return dot != std::string::npos && dot + 1 < text.size();
}

bool IsPlausiblePhone(const std::string& text) {
  int digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isdigit(c)) ++digits;
    else if (!(c == ' ' || (c == '+' && i == 0))) return false;
  }
  return digits >= 6 && digits <= 15;
}

void LoadAccountIdentity(const std::string& ini_path) {
  IniFile ini(ini_path);
  AccountEmail = ini.ReadString(kSection, "email", "");
  AccountPhone = ini.ReadString(kSection, "cellulare", "");
}

bool SaveAccountIdentity(const std::string& ini_path) {
  IniFile ini(ini_path);
  ini.WriteString(kSection, "email", AccountEmail);
  ini.WriteString(kSection, "cellulare", AccountPhone);
  return ini.Save();
}

bool AskAccountIdentity(const std::string& ini_path) {
  // Both answers are collected in copies, so cancelling at the phone number leaves the old e-mail
  // in use too.
  std::string email = AccountEmail, phone = AccountPhone;
  if (!AskValue("Indirizzo e-mail del tuo account Brivolampex (usato per l'assistenza e i servizi):",
                "Indirizzo e-mail non valido, controlla e riprova.", IsPlausibleEmail, email))
    return false;
  if (!AskValue("Numero di cellulare del tuo account Brivolampex:",
                "Numero di cellulare non valido: usa solo cifre, con il prefisso + se serve.", IsPlausiblePhone,
                phone))
    return false;
  AccountEmail = email;
  AccountPhone = phone;
  // A failed write is reported, but the result stays true because the new values are already in
  // use for this session.
  if (!SaveAccountIdentity(ini_path)) {
    AddLog("Account: impossibile scrivere il file delle impostazioni");
    platform::Message("Attenzione", "Impossibile salvare i dati dell'account nel file delle impostazioni.",
                      platform::Icon::Warning);
  }
  return true;
}

void PrepareAccountIdentity(const std::string& ini_path) {
  LoadAccountIdentity(ini_path);
  if (AccountEmail.empty() || AccountPhone.empty()) AskAccountIdentity(ini_path);
}
