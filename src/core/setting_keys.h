/*
 * Declares each shared setting once in a macro list and expands that list twice: into the
 * SettingKey enum and into the kSettingKeys table of control names and kinds. Both expansions run
 * in the same order, so a key's numeric value is also its row in the table, and SettingControlName
 * turns a key into a control name by plain indexing. The settings store looks up the published
 * value under that name. A new setting needs one new line in the list and no other edit here.
 */
#pragma once
// The settings that rooms read from the settings store, one key each: the key's name is the
// name of the control that publishes it (the options dialog's, or the scramble window's), and
// its kind says what the control holds. A reader takes a key, so a misspelt name does not
// compile; a test checks that every key has a control of its kind.
#include <cstddef>
#include <string_view>

// Tells which part of a published value carries the setting: the text, the checked state or the
// item index. The readers in the settings store take any key and do not look at its kind, so
// asking for a part that was never published compiles and returns that part's default, such as
// false or -1.
enum class SettingKeyKind {
  Text,    // an edit, memo, combo, number or date box: its text
  Check,   // a check or radio box: its checked state
  Index,   // a combo box: its selected item
  // Has no member of its own in the store: SettingNumber parses the control's text at each call
  // and returns the caller's fallback when the text is not a whole number.
  Number,  // a number box, or an edit whose text is read as a number
};

// Each line passes a name and a kind to the macro given as X. The name becomes an enumerator and,
// turned into text, the control name, so its letter case must match the control exactly:
// InstaGram_Attesa and Instagram_attesa_random are both meant as written. The last line also ends
// in a backslash, so the blank line after it closes the macro; without that blank line the enum's
// opening line would become part of the list.
#define BRIVO_SETTING_KEYS(X) \
  X(AAAnnunci_Attesa, Number) \
  X(AAAnnunci_Attesa_Fissa, Check) \
  X(AAAnnunci_Attesa_Random, Check) \
  X(AAAnnunci_Attesa_Variabile, Index) \
  X(AAAnnunci_Citta, Text) \
  X(AAAnnunci_Crypta, Check) \
  X(AAAnnunci_Email, Text) \
  X(AAAnnunci_Nome, Text) \
  X(AAAnnunci_Password, Text) \
  X(AAAnnunci_Regione, Text) \
  X(Abilita_bachecacase, Check) \
  X(Abilita_Bakeca, Check) \
  X(Abilita_BancadelleCase, Check) \
  X(Abilita_bilocale, Check) \
  X(Abilita_Repubblica, Check) \
  X(Abilita_RicambiPro, Check) \
  X(AnnunciPerPagina, Number) \
  X(AutoInsertCode, Check) \
  X(Autoscout24_Attesa, Number) \
  X(Autoscout24_Attesa_fissa, Check) \
  X(Autoscout24_Attesa_random, Check) \
  X(Autoscout24_Attesa_variabile, Index) \
  X(AutoScout24_AutoDelete, Check) \
  X(Autoscout24_AutoSync, Check) \
  X(Autoscout24_Codice, Text) \
  X(Autoscout24_CryptaLogo, Check) \
  X(Autoscout24_Email, Text) \
  X(Autoscout24_Password, Text) \
  X(DataPubblicazione, Check) \
  X(Dettagli_Azienda, Text) \
  X(Dettagli_Cap, Text) \
  X(Dettagli_Cognome, Text) \
  X(Dettagli_Comune, Text) \
  X(Dettagli_Indirizzo, Text) \
  X(Dettagli_logo, Text) \
  X(Dettagli_Nome, Text) \
  X(Dettagli_NumeroCivico, Text) \
  X(Dettagli_PIva, Text) \
  X(Dettagli_Provincia, Text) \
  X(Ebay_AddShippingCost, Check) \
  X(Ebay_AutoSync, Check) \
  X(Ebay_CryptaLogo, Check) \
  X(Ebay_DescrizionePersonalizzata, Check) \
  X(Ebay_IncPrice, Number) \
  X(Ebay_policyPayment, Text) \
  X(Ebay_PolicyReturn, Text) \
  X(Email_Bachecacase, Text) \
  X(Email_Bakeca, Text) \
  X(Email_Bancadellecase, Text) \
  X(Email_Bilocale, Text) \
  X(Email_Repubblica, Text) \
  X(Email_RicambiPro, Text) \
  X(Facebook_profilo, Text) \
  X(Firma, Text) \
  X(FotoDimensioniMinime, Check) \
  X(Fotoname, Check) \
  X(Idealista_autosync, Check) \
  X(Idealista_codice, Text) \
  X(IdeaLista_Cryptalogo, Check) \
  X(Idealista_debug, Check) \
  X(idealista_microsite, Check) \
  X(ImportaMaiuscolo, Check) \
  X(Instagram_AggiungiTesto, Check) \
  X(InstaGram_Attesa, Number) \
  X(Instagram_attesa_random, Check) \
  X(Instagram_autosync, Check) \
  X(InstaGram_Attesa_Variabile, Index) \
  X(Instagram_citta, Text) \
  X(Instagram_Crypta, Check) \
  X(Instagram_debug, Check) \
  X(Instagram_DescrizionePersonalizzata, Check) \
  X(Instagram_DescrizionePersonalizzataText, Text) \
  X(Instagram_Dettagli, Check) \
  X(Instagram_email, Text) \
  X(Instagram_nocity, Check) \
  X(Instagram_NoComment, Check) \
  X(Instagram_NoLike, Check) \
  X(Instagram_NoTitle, Check) \
  X(Instagram_OverrideCittaOpzioni, Check) \
  X(Instagram_password, Text) \
  X(Instagram_Prezzo, Check) \
  X(LogoOnlyMain, Check) \
  X(Marketplace_AggiungiTesto, Check) \
  X(Marketplace_AllGroups, Check) \
  X(MarketPlace_Attesa, Number) \
  X(MarketPlace_attesa_fissa, Check) \
  X(Marketplace_attesa_random, Check) \
  X(Marketplace_attesa_variabile, Index) \
  X(Marketplace_AutoSync, Check) \
  X(Marketplace_citta, Text) \
  X(Marketplace_CittaSuggerita, Index) \
  X(MarketPlace_Crypta, Check) \
  X(Marketplace_Debug, Check) \
  X(MarketPlace_DescrizionePersonalizzata, Check) \
  X(MarketPlace_DescrizionePersonalizzataText, Text) \
  X(MarketPlace_Dettagli, Check) \
  X(Marketplace_email, Text) \
  X(Marketplace_LimitaFoto, Number) \
  X(Marketplace_nofriends, Check) \
  X(Marketplace_NomarketplaceButton, Check) \
  X(Marketplace_NomePagina, Text) \
  X(MarketPlace_OverrideCittaOpzioni, Check) \
  X(MarketPlace_Pagina, Text) \
  X(MarketPlace_PaginaDescrizionePersonalizzata, Check) \
  X(MarketPlace_PaginaDescrizionePersonalizzataText, Text) \
  X(MarketPlace_password, Text) \
  X(MarketPlace_Prezzo, Check) \
  X(Marketplace_PubblicazioneDesktop, Check) \
  X(MarketPlace_Velocita, Number) \
  X(Multigestionale_Auto, Check) \
  X(Multigestionale_Camper, Check) \
  X(Multigestionale_Moto, Check) \
  X(Multigestionale_Nautica, Check) \
  X(Multigestionale_newportal, Check) \
  X(Multigestionale_Ricambi, Check) \
  X(Multigestionale_RicambiMoto, Check) \
  X(Multigestionale_VeicoliCommerciali, Check) \
  X(Multipubblicatore_autosync, Check) \
  X(Multipubblicatore_codice, Text) \
  X(Multipubblicatore_Crypta, Check) \
  X(NamePosition, Index) \
  X(NewMaxMultiplo, Number) \
  X(NewResizeImage, Check) \
  X(NomePersonalizzato, Text) \
  X(NumeroImportazioni, Number) \
  X(PosizioneTesto_Random, Check) \
  X(PosizioneTesto_Random_Number, Number) \
  X(Posta_Email, Text) \
  X(Posta_link, Text) \
  X(Posta_Password, Text) \
  X(QuantiRisultati, Number) \
  X(ReTry, Check) \
  X(Rif_Annuncio, Check) \
  X(Scramble_fotoprincipale, Number) \
  X(Scramble_FotoRandom, Number) \
  X(Scramble_Id, Text) \
  X(Scramble_parole, Number) \
  X(Scramble_pixel, Check) \
  X(Scramble_Riga, Check) \
  X(Scramble_righe, Number) \
  X(Scramble_righefinali, Number) \
  X(Scramble_Separatore, Text) \
  X(ScrambleBox, Check) \
  X(Sitoweb_autosync, Check) \
  X(Sitoweb_cryptalogo, Check) \
  X(sitoweb_password, Text) \
  X(Sitoweb_url, Text) \
  X(StoreLogOversize, Check) \
  X(Subito_Attesa, Number) \
  X(Subito_Attesa_fissa, Check) \
  X(Subito_Attesa_random, Check) \
  X(Subito_Attesa_variabile, Index) \
  X(Subito_Cellulare, Text) \
  X(Subito_Citta, Text) \
  X(Subito_Email, Text) \
  X(Subito_GhostMode, Check) \
  X(Subito_Nome, Text) \
  X(Subito_Password, Text) \
  X(Subito_PrendiDettagli, Check) \
  X(Subito_Provincia, Text) \
  X(Subito_Regione, Text) \
  X(Subito_UsaMultigestionaleMotori, Check) \
  X(SubitoAzienda, Check) \
  X(SubitoMultigestionale_Password, Text) \
  X(Syncresult, Check) \
  X(TempoRimettiInCima, Index) \
  X(Tessivarno_AggiungiTesto, Check) \
  X(Tessivarno_Attesa, Number) \
  X(Tessivarno_Attesa_fissa, Check) \
  X(Tessivarno_Attesa_random, Check) \
  X(Tessivarno_Attesa_variabile, Index) \
  X(Tessivarno_AutoSync, Check) \
  X(Tessivarno_CryptaLogo, Check) \
  X(Tessivarno_DescrizionePersonalizzata, Check) \
  X(Tessivarno_DescrizionePersonalizzataText, Text) \
  X(Tessivarno_Email, Text) \
  X(Tessivarno_Password, Text) \
  X(Tessivarno_Sconto, Number) \
  X(Tessivarno_telefono, Text) \
  X(ZeroPage, Check) \

enum class SettingKey {
// Keeps the name and drops the kind, so X(ZeroPage, Check) becomes the enumerator ZeroPage and a
// comma; C++ allows the comma after the last one.
#define BRIVO_SETTING_KEY_NAME(name, kind) name,
  BRIVO_SETTING_KEYS(BRIVO_SETTING_KEY_NAME)
#undef BRIVO_SETTING_KEY_NAME
};

// One row of the table. The control name views a string literal, so it stays valid for the whole
// run.
struct SettingKeyInfo {
  SettingKey key;
  std::string_view control;
  SettingKeyKind kind;
};

// Rows must stay in enum order, because SettingControlName does not compare the key member. The
// first list line gives row 0, with SettingKey::AAAnnunci_Attesa, "AAAnnunci_Attesa" and Number; a
// row added by hand in front would shift every name by one.
inline constexpr SettingKeyInfo kSettingKeys[] = {
#define BRIVO_SETTING_KEY_INFO(name, kind) {SettingKey::name, #name, SettingKeyKind::kind},
    BRIVO_SETTING_KEYS(BRIVO_SETTING_KEY_INFO)
#undef BRIVO_SETTING_KEY_INFO
};

// The name of the control that publishes the key.
constexpr std::string_view SettingControlName(SettingKey key) {
  // Works only for declared enumerators: a larger number cast to SettingKey would index past the
  // table, and nothing checks that at run time.
  return kSettingKeys[static_cast<std::size_t>(key)].control;
}
