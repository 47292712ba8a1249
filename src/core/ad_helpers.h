#pragma once
// What every portal connector shares: the wait between publications, the per-portal extra
// text, the seller name and the scrambling of an ad's title and text.
// The random draws come from core/random.h (SeedRandom makes them repeatable).
#include <string>


// A portal's wait setting, copied from the options dialog when a worker starts.
struct PortalWaitSetting {
  bool fixed = false;      // "Fisso :" radio (Subito_Attesa_fissa, ...)
  int fixed_seconds = 10;  // its spin edit (Subito_Attesa, ...)
  bool random = false;     // random radio (Subito_Attesa_random, ...)
  int range_index = -1;    // selected item of the range list (Subito_Attesa_variabile, ...)
};


// Seconds to wait before the next publication on the portal; 0 without a choice or item.
int GetSubitoWaitSeconds(const PortalWaitSetting& setting);
int GetTessivarnoWaitSeconds(const PortalWaitSetting& setting);
int GetMarketplaceWaitSeconds(const PortalWaitSetting& setting);
int GetInstagramWaitSeconds(const PortalWaitSetting& setting);

// Applies the options "select_<tag>", "add_<tag>" and "testo_<tag>" of table_opzioni to the
// description: appended after a blank line or put in its place.
void ApplyPortalExtraText(const std::string& tag, std::string& description);

// NomePersonalizzato when it is not empty, otherwise Subito_Nome.
std::string GetSellerName(const std::string& nome_personalizzato, const std::string& subito_nome);

// Keeps the first words_kept words of the title and shuffles the rest; keeps the first
// first_kept and last last_kept lines of the text and shuffles the lines between (whole
// lines) or the pieces between separators. Lines are written with CR LF.
void ScrambleAd(std::string& title, int words_kept, std::string& text, bool whole_lines,
                const std::string& separator, int last_kept, int first_kept);
