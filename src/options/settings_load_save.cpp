/*
 * Moves the program's settings between the ini file and the options dialog, and restores the state
 * that depends on them in the main window. A catalogue describes the keys; Settings finds the
 * control for a key and converts its value according to the entry's kind. Caricamento runs in a
 * fixed order, because later defaults and actions read controls filled by earlier steps.
 * Salvataggio walks the catalogue the other way and then adds the values that come from elsewhere.
 * Failures are contained by group, so one bad value costs its group and not the whole load or
 * save.
 */
#include "options/window_layout.h"
#include "options/settings_load_save.h"

#include "options/startup_password.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QTreeWidget>

#include <filesystem>
#include <initializer_list>
#include <stdexcept>

#include "core/encoding.h"
#include "core/endpoints.h"
#include "options/form_opzioni.h"
#include "core/import_profile_keys.h"
#include "core/ini_file.h"
#include "core/option_table.h"
#include "core/settings_values.h"
#include "core/app_state.h"
#include "core/text_helpers.h"
#include "platform/app_paths.h"
#include "platform/not_available.h"
#include "core/ciphered_options.h"
#include "publishing/connector_table.h"
#include "portals/subito/subito.h"
#include "publishing/overlay_windows.h"
#include "publishing/services.h"
#include "publishing/widget_helpers.h"
#include "publishing/window_registry.h"


using opzioni::MainForm;
using opzioni::MainList;

namespace {

// Compared with the value stored in the file: a difference makes the load show the news page once
// and store this value.
constexpr const char* kSavedVersion = "1.18.00";

// The portals of the main window's selector, in the order of section Portale (key = tag).
constexpr const char* kPortalItems[] = {"subito",     "marketplace",           "instagram", "aaannunci",
                                        "multipubblicatore", "tessivarno",     "autoscout24",
                                        "multigestionalemotori", "idealista", "sitoweb", "ebay"};

MainWindowServices& Main() { return MainWindowService(); }

// Returns null when the main window has not supplied the lookup, and callers skip such a portal.
QAction* PortalMenuItem(const char* tag) { return Main().PortalItem ? Main().PortalItem(tag) : nullptr; }

// Home pages whose stored cookies the load puts into the main window's cookie store.
struct CookiePortal {
  // Handed to LoadCookies together with the address to identify the portal.
  const char* tag;
  // Environment variable that can replace the home address.
  const char* env;
  const char* home;
};
constexpr CookiePortal kCookiePortals[] = {
    {"subito", "BRIVOLAMPEX_SUBITO_URL", "https://www.subito.it"},
    {"multigestionale", "BRIVOLAMPEX_MULTIGESTIONALE_URL", "https://www.multigestionalemotori.it"},
    {"aaannunci", "BRIVOLAMPEX_AAANNUNCI_URL", "https://www.aaannunci.it"},
    {"tessivarno", "BRIVOLAMPEX_TESSIVARNO_URL", "https://www.tessivarno.it"}};

// An environment variable that is set but empty counts as not set, so the built-in address is
// used.
std::string HomePage(const CookiePortal& portal) {
  const char* env = std::getenv(portal.env);
  return env && *env ? env : portal.home;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A group of the load or save: a failure inside ends the group only.
template <class Fn>
void Guarded(Fn&& fn) {
  // Everything thrown is swallowed, and values applied before the failure stay. The statements
  // after the failing one in the same group are skipped, so keys that must not depend on each
  // other belong in separate groups.
  try {
    fn();
  } catch (...) {
  }
}

// Thrown when a stored colour cannot be parsed. It ends the enclosing group, so the colour already
// in use is kept.
class ColourError : public std::runtime_error {
 public:
  ColourError() : std::runtime_error("not a colour") {}
};

// Reads and writes single keys through the catalogue and the control that holds each.
class Settings {
 public:
  // Keeps references, so the ini file and the dialog must outlive this object.
  Settings(IniFile& ini, TForm_Opzioni& dialog) : ini_(ini), d_(dialog) {}

  // The control enum of the entry wins; otherwise held_by is looked up as an object name below the
  // dialog. Null means the entry has no control or it has not been created, and both Load and Save
  // then pass over the key.
  QObject* Control(const SettingEntry& e) const {
    if (e.control != SettingControl::None) return SettingControlObject(e.control);
    const std::string held = e.held_by ? e.held_by : "";
    if (held.empty()) return nullptr;
    return d_.findChild<QObject*>(Q(held));
  }

  // Several defaults are taken from the Subito fields as they stand at this moment. Those fields
  // must therefore be loaded before any key that falls back on them, or the fallback would be
  // whatever the dialog held earlier.
  std::string DefaultText(const SettingEntry& e) const {
    switch (e.source) {
      case DefaultSource::AccountEmail: return d_.Subito_Email->text().toStdString();
      case DefaultSource::AccountPhone: return d_.Subito_Cellulare->text().toStdString();
      case DefaultSource::SubitoPassword: return d_.Subito_Password->text().toStdString();
      case DefaultSource::SubitoNome: return d_.Subito_Nome->text().toStdString();
      case DefaultSource::SubitoNomeNoBlanks: return opzioni::WithoutBlanks(d_.Subito_Nome->text().toStdString());
      default: return e.default_value ? e.default_value : "";
    }
  }

  // Loads one key of the catalogue into its control (nothing when the control is not created).
  void Load(const char* section, const char* key) {
    // A key missing from the catalogue is ignored silently, so a misspelt name in the lists of
    // Caricamento shows up only as a setting that never loads.
    const SettingEntry* e = FindSetting(section, key);
    if (e == nullptr) return;
    QObject* control = Control(*e);
    if (control == nullptr) return;
    switch (e->kind) {
      case SettingKind::Bool: {
        const bool value = ini_.ReadBool(section, key, std::string(e->default_value) == "1");
        if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(value);
        // Radio buttons go through SetRadio, while check boxes are set directly.
        if (auto* radio = qobject_cast<QRadioButton*>(control)) TForm_Opzioni::SetRadio(radio, value);
        break;
      }
      case SettingKind::Integer: {
        long long def = TextToInteger(e->default_value).value_or(0);
        // Clamped while still a long long, before SetNumber narrows it to int, so a huge number in
        // the file is limited to the entry's range first.
        SetNumber(control, ClampToSettingRange(*e, ini_.ReadInteger(section, key, def)));
        break;
      }
      case SettingKind::Index: {
        long long def = TextToInteger(e->default_value).value_or(0);
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
          long long index = ini_.ReadInteger(section, key, def);
          // An index outside the list clears the selection: with 4 entries, a stored 3 selects the
          // last one, while 4 or -2 selects nothing.
          combo->setCurrentIndex(index >= 0 && index < combo->count() ? static_cast<int>(index) : -1);
        }
        break;
      }
      case SettingKind::Text:
        SetText(control, ini_.ReadString(section, key, DefaultText(*e)));
        break;
      case SettingKind::Scrambled: {
        // Stored values are enciphered hex of ANSI text, so they are deciphered first and then
        // turned into UTF-8, the reverse of Save. When nothing is stored, entries with the
        // SubitoPassword source take over the Subito password; others keep what the control holds.
        const std::string stored = ini_.ReadString(section, key, "");
        if (!stored.empty())
          SetText(control, AnsiToUtf8(DecipherHex(stored, kSettingsPasswordKey)));
        else if (e->source == DefaultSource::SubitoPassword)
          SetText(control, DefaultText(*e));
        break;
      }
      case SettingKind::Colour: {
        auto colour = TextToColor(ini_.ReadString(section, key, e->default_value));
        if (!colour) throw ColourError();
        // The colour is kept as a dynamic property of the control, under the name "color".
        control->setProperty("color", *colour);
        break;
      }
      default:
        break;
    }
  }

  // Loads every catalogue key of a section, in file order, except those listed.
  void LoadSection(const char* section, std::initializer_list<const char*> skip = {}) {
    for (const SettingEntry& e : SettingsCatalogue()) {
      // Section names match without regard to case, and Load then receives the spelling of the
      // catalogue and not that of the caller.
      if (QString::compare(e.section, section, Qt::CaseInsensitive) != 0) continue;
      bool skipped = false;
      for (const char* s : skip) skipped = skipped || QString::compare(e.key, s, Qt::CaseInsensitive) == 0;
      if (!skipped) Load(e.section, e.key);
    }
  }

  // Writes one key from its control (nothing when the control is not created).
  void Save(const SettingEntry& e) {
    QObject* control = Control(e);
    if (control == nullptr) return;
    std::string key = e.key;
    // The catalogue's lower-case name is written to the file with a capital P.
    if (key == "controllapreferiti") key = "controllaPreferiti";
    switch (e.kind) {
      case SettingKind::Bool:
        // Check boxes and radio buttons both derive from QAbstractButton, so one cast serves the
        // two.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) ini_.WriteBool(e.section, key, button->isChecked());
        break;
      case SettingKind::Integer:
        if (auto* spin = qobject_cast<QSpinBox*>(control))
          ini_.WriteInteger(e.section, key, spin->value());
        else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
          ini_.WriteInteger(e.section, key, slider->value());
        break;
      case SettingKind::Index:
        if (auto* combo = qobject_cast<QComboBox*>(control)) ini_.WriteInteger(e.section, key, combo->currentIndex());
        break;
      case SettingKind::Text:
        ini_.WriteString(e.section, key, GetText(control));
        break;
      case SettingKind::Scrambled: {
        const std::string clear = GetText(control);
        // An empty field writes nothing, so clearing a password in the dialog leaves the stored
        // one in place.
        if (!clear.empty()) ini_.WriteString(e.section, key, EncipherHex(Utf8ToAnsi(clear), kSettingsPasswordKey));
        break;
      }
      // Other kinds, colours among them, are not written by this method.
      default:
        break;
    }
  }

  IniFile& ini() { return ini_; }

 private:
  // The caller must have limited the value already, because it is cast to int here without a test.
  static void SetNumber(QObject* control, long long value) {
    if (auto* spin = qobject_cast<QSpinBox*>(control))
      spin->setValue(static_cast<int>(value));
    else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
      slider->setValue(static_cast<int>(value));
  }

  // The type of control decides what the text means: edits, memos and labels show it, spin boxes
  // parse it, combo boxes select or take it as an entry.
  static void SetText(QObject* control, const std::string& text) {
    const QString value = Q(text);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(value);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
      memo->setPlainText(value);
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
      // Text that is not a number leaves the spin box at its present value.
      if (auto number = TextToInteger(text)) spin->setValue(static_cast<int>(*number));
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      const QString name = combo->objectName();
      // For these two lists the text is looked up among the entries already there, instead of
      // replacing the list as below.
      if (name == "Subito_Regione" || name == "AAAnnunci_Regione") {
        SelectComboItem(combo, text);
      } else if (combo->isEditable()) {
        combo->setEditText(value);
      } else {
        // The saved entry becomes the only item of the list.
        if (name == "Ebay_PolicyReturn") combo->clear();
        // An empty text keeps the existing list, except for Ebay_PolicyReturn, which has been
        // emptied just above. For a stored "X" any list shrinks to the single entry "X", selected.
        if (!text.empty()) {
          combo->clear();
          combo->addItem(value);
          combo->setCurrentIndex(0);
        }
      }
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      label->setText(value);
    }
  }

  // Counterpart of SetText. A control of another type gives an empty string.
  static std::string GetText(QObject* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdString();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) return memo->toPlainText().toStdString();
    if (auto* spin = qobject_cast<QSpinBox*>(control)) return std::to_string(spin->value());
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText().toStdString();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdString();
    return {};
  }

  IniFile& ini_;
  TForm_Opzioni& d_;
};

// The profile of "Importa CSV": "Nessuno" for an empty or unknown key.
void LoadImportProfile(TForm_Opzioni& d, IniFile& ini) {
  const std::string key = ini.ReadString("Generale", "profiloimport", "");
  // Position 0 stands for no profile. It is used for an unknown key and also when findData returns
  // -1 for a key that is known but not in the list.
  const int index = IsImportProfileKey(key) ? d.ProfiloImport->findData(Q(key)) : 0;
  d.ProfiloImport->setCurrentIndex(index < 0 ? 0 : index);
}

}  // namespace

// Opens main page 1 and account page 0, the pair that PageIndexes gives for SubitoAccount, and
// marks the category boxes. The style is set here and not removed, and the page controls and boxes
// must already exist.
void SetCategoryWarning(TForm_Opzioni& d) {
  d.PageControl1->setCurrentIndex(1);
  d.PageAccount->setCurrentIndex(0);
  for (QCheckBox* box : {d.Multigestionale_Auto, d.Multigestionale_Camper, d.Multigestionale_VeicoliCommerciali,
                         d.Multigestionale_Nautica, d.Multigestionale_Moto, d.Multigestionale_Ricambi,
                         d.Multigestionale_RicambiMoto})
    box->setStyleSheet("color: red; font-weight: bold;");
}

namespace {

void SetMenuItem(MainMenuItem item, bool visible) {
  if (Main().ShowMenuItem) Main().ShowMenuItem(item, visible);
}

void LoadPortale(IniFile& ini) {
  // The selector belongs to the main window, so without one there is nothing to restore.
  if (MainForm() == nullptr) return;
  QAction* subito = nullptr;
  bool any = false;
  for (const char* key : kPortalItems) {
    QAction* item = PortalMenuItem(key);
    if (item == nullptr) continue;
    if (std::string(key) == "subito") subito = item;
    // Subito is the default for a missing key, so an empty section selects it; the other portals
    // default to off.
    const bool on = ini.ReadBool("Portale", key, std::string(key) == "subito");
    if (on) {
      item->setChecked(true);  // radio items: the last true one wins
      any = true;
    }
  }
  // Covers a file in which every listed portal is stored as off.
  if (!any && subito) subito->setChecked(true);
  bool checked = false;
  for (const char* key : kPortalItems)
    if (QAction* item = PortalMenuItem(key)) checked = checked || item->isChecked();
  // Looks at the real state of the menu and not at the file, so Subito is also chosen when no item
  // ended up checked.
  if (!checked && subito) subito->setChecked(true);
  if (Main().RefreshPortalMenu) Main().RefreshPortalMenu();
}

// The sold-ads and statistics windows show the current month.
void SetMonthRange() {
  const QDate today = QDate::currentDate();
  const QDate first(today.year(), today.month(), 1);
  // The last day is the day before the first of the next month, which handles month lengths and
  // leap years: for a day in February 2024 the range is 1 to 29 February.
  if (Main().SetReportRange) Main().SetReportRange(first, first.addMonths(1).addDays(-1));
}

}  // namespace

// ---------------------------------------------------------------------------------------

void RimettiInCimaVisibile(bool visible) {
  // Keeps the interval controls of the dialog and the countdown of the main window in step; either
  // part may be absent.
  if (Form_Opzioni != nullptr) Form_Opzioni->ShowBumpInterval(visible);
  if (Main().ShowBumpCountdown) Main().ShowBumpCountdown(visible);
}

bool StartupPasswordAccepted() { return StartupPasswordPrompt(); }

void TForm_Password_Inizializza() { FormPassword()->Inizializza(); }

// Returns false only when the startup password is refused, before the file is opened or a control
// touched. A failure during the load still gives true, with the dialog partly filled. Besides
// filling controls it also acts: it can remove old sold ads, load cookies and mark the sender as
// ready.
bool Caricamento(TForm_Opzioni& d, const std::string& path, bool ask_password) {
  if (ask_password && !StartupPasswordAccepted()) return false;
  IniFile ini(path);
  Settings s(ini, d);
  bool category_warning = false;
  // Steps inside Guarded fail alone. An exception from an unguarded step jumps to the catch at the
  // end, so the later numbered steps are skipped up to the closing ones after it.
  try {
    // 1. Portable marker
    d.SuppressPortableClick = true;
    std::error_code ec;
    // The box shows whether the marker file exists and has no ini key. The flag is on around the
    // call so that the change is not handled as a click by the user; the error code keeps a failed
    // file check from throwing.
    d.Portable->setChecked(std::filesystem::exists(platform::ExecutableFolder() / "portable.1", ec));
    d.SuppressPortableClick = false;

    // 2. Printers
    Guarded([&] {
      s.LoadSection("stampanti");
      if (Main().LoadPrinters) Main().LoadPrinters();
    });
    // 3. Subito passwords
    Guarded([&] { s.Load("Subito", "password"); });
    // Has its own group, so a damaged first password does not prevent this one from loading.
    Guarded([&] { s.Load("Subito", "passwordmultigestionale"); });
    // 4. Window layout
    Guarded([&] {
      if (QWidget* main = MainForm()) {
        QTreeWidget* lista = MainList();
        // Without a main list the header is passed as null; without a main window the whole step
        // is skipped.
        ApplyWindowLayout(*main, lista ? lista->header() : nullptr, ReadWindowLayout(ini),
                          RegisteredWindow(WindowKey::WaitWindow));
      }
    });
    // 5. Company name and application title
    s.Load("Subito", "nome");
    // Needs the name field filled by the load just before.
    QApplication::setApplicationDisplayName(
        QString::fromStdString(TitleWithName("Brivolampex", d.Subito_Nome->text().toStdString())));

    // 6. List, photo and publishing options
    for (const char* key :
         {"annunciperpagina", "anteprime", "noimage", "showphotonumber", "anchedescrizione", "singlewordsearch",
          "showportaliattivibox", "shownewadv", "mostraselezionaannunci", "showdeselect", "nogrouplimit", "zeropage",
          "gruppoportale", "retry", "newmaxmultiplo", "rif", "statistiche", "alternatitoli", "autoinsertcode",
          "ivaespostadefault", "fotoname", "nameposition", "nomepersonalizzato", "posizionetestorandom",
          "posizionetestorandomnumber", "logoonlymain", "keeplogo", "nologoinprint", "newresizeimage",
          "fotodimensioniminime", "fotoaddpassword", "numeroimportazioni", "quantirisultati", "syncresult",
          "importamaiuscolo", "notestampa", "autobackup", "backupgiorni"}) {
      s.Load("Generale", key);
      const std::string k = key;
      if (k == "noimage") {
        // setChecked emits toggled only on a change. Emitting it by hand runs the connected
        // handlers even when the stored value equals the initial state; the same is done below for
        // other boxes.
        d.NoImage->toggled(d.NoImage->isChecked());
      } else if (k == "showphotonumber") {
        static const int sizes[] = {64, 96, 128};
        const int index = d.Anteprime->currentIndex();
        // Relies on "anteprime" standing before "showphotonumber" in the list, so the size index
        // is loaded by now. Index 1 gives 96; no selection gives 64.
        ListaThumbnailSize = index >= 0 && index < 3 ? sizes[index] : 64;
      }
    }
    // The menu entry follows the box, so it is set after the loop has loaded it.
    SetMenuItem(MainMenuItem::AlternaTitoli, d.BtAlternaTitoli->isChecked());

    // 7. Logo, name colours, agenda, notes
    s.LoadSection("Logo");
    if (OverlayWindows().LoadLogo) OverlayWindows().LoadLogo();
    Guarded([&] {
      s.Load("Colori", "sfondo");
      s.Load("Colori", "bordo");
      s.Load("Colori", "testo");
      s.Load("Colori", "percentuale");
      // Read straight from the file, not through the catalogue. An unreadable colour above ends
      // the group first, and the font then keeps its earlier value.
      PhotoNameFont = ini.ReadString("Colori", "fontname", "Arial");
      if (OverlayWindows().LoadNameFont) OverlayWindows().LoadNameFont(PhotoNameFont);
    });
    s.LoadSection("Agenda");
    Guarded([&] {
      auto colour = TextToColor(ini.ReadString("Note", "colore", "clblack"));
      if (!colour) throw ColourError();
      AgendaNoteColour = *colour;
    });
    d.Fotoname->toggled(d.Fotoname->isChecked());

    // 8. Automatic bump, browser identity, import choices, details, mailbox
    s.Load("Generale", "autoup");
    // Reads the box loaded on the line before, so the two must stay in this order.
    RimettiInCimaVisibile(d.Subito_AutoUp->isChecked());
    for (const char* key : {"browserfisso", "browserfissoscelta", "browservariabile", "browserexplorer",
                            "browserfirefox", "browseropera"})
      s.Load("Generale", key);
    s.LoadSection("Importazione");
    Guarded([&] { s.LoadSection("Dettagli"); });
    Guarded([&] { s.LoadSection("Posta"); });

    // 9. Bump countdown
    Guarded([&] { s.Load("Generale", "incima"); });
    // Worked out from the file, the present countdown and the current time, because the save
    // stores a moment and not the remaining time.
    Guarded([&] { AutoUpCountdown = ComputeAutoUpCountdown(ini, AutoUpCountdown, QDateTime::currentDateTime()); });

    // 10. Publication date column
    s.Load("Generale", "datapubblicazione");
    d.DataPubblicazione->toggled(d.DataPubblicazione->isChecked());

    // 11. Version of the last save
    if (ini.ReadString("Subito", "versione", "") != kSavedVersion) {
      // The load does not save ini, so a separate object reads the file and writes the new version
      // to disk at once. Without this the news page would come back at each start until the user
      // saves.
      IniFile fresh(path);
      fresh.WriteString("Subito", "versione", kSavedVersion);
      fresh.Save(path);
      // Keeps the copy in memory equal to the file.
      ini.WriteString("Subito", "versione", kSavedVersion);
      if (Main().ShowWhatsNew) Main().ShowWhatsNew(EndpointUrl(Endpoint::Vendor, "/whatsnew.php"));
    }

    // 12. Rest of Subito and the MultigestionaleMotori categories
    for (const char* key : {"privato", "azienda", "attesa", "attesafissa", "attesarandom", "attesavariabile",
                            "usamultigestionalemotori"})
      s.Load("Subito", key);
    s.LoadSection("Multigestionale");
    if (d.Subito_UsaMultigestionaleMotori->isChecked()) {
      bool any = false;
      for (const char* key : {"auto", "camper", "veicolicommerciali", "nautica", "moto", "ricambi", "ricambimoto"})
        any = any || ini.ReadBool("Multigestionale", key, false);
      // The seven flags are read from the file. With the option on and none of them set, the
      // warning is only noted here, since the closing steps select the first pages and would undo
      // it.
      category_warning = !any;
    }

    // 13. Publishing switches, schedule, SuperGestionale
    for (const char* key : {"pubblicazioneimmediata", "nonews", "esperto", "schedule", "scheduleautostart",
                            "scheduleritardo", "controllapreferiti", "ghostmode", "prendidettagli"})
      s.Load("Subito", key);
    // Expert mode decides whether the multi-portal menu entry is visible.
    SetMenuItem(MainMenuItem::PubblicazioneMultiportale, d.Modalita_Esperto->isChecked());
    Guarded([&] { s.LoadSection("Supergestionale"); });
    d.PubblicazioneImmediata->toggled(d.PubblicazioneImmediata->isChecked());

    // 14. Delete reason, account identity
    s.Load("Subito", "Memorizza");
    // A known account address replaces the text in the field. This must come before the portal
    // pages, whose keys may use the e-mail and phone fields as defaults.
    if (!AccountEmail.empty()) d.Subito_Email->setText(Q(AccountEmail));
    if (!AccountPhone.empty()) d.Subito_Cellulare->setText(Q(AccountPhone));
    for (const char* key : {"sell1", "sell2", "sell3", "sell4", "sell5"}) s.Load("Subito", key);
    s.Load("Generale", "rif");

    // 15. Location
    for (const char* key : {"regione", "citta", "provincia"}) s.Load("Subito", key);

    // 16. Portal pages
    Guarded([&] {
      // registrato is left out of the section because it goes through a dialog method of its own
      // instead of a single control.
      s.LoadSection("tessivarno", {"registrato"});
      d.ApplyTessivarnoRegistrato(ini.ReadBool("tessivarno", "registrato", false));
    });
    Guarded([&] { s.LoadSection("sitoweb"); });
    Guarded([&] {
      for (const char* key : {"crypta", "autoupload", "autosync", "descrizionestandard", "descrizionepersonalizzata",
                              "addshippingcost", "policyreturn"})
        s.Load("ebay", key);
      // The payment policy and the description come from ciphered options and not from the ini
      // file. An empty policy leaves the list untouched, while an empty description clears the
      // memo.
      const std::string payment = ReadCipheredOption("EBAY-PAYMENT-POLICY-ID");
      if (!payment.empty()) {
        d.Ebay_policyPayment->clear();
        d.Ebay_policyPayment->addItem(Q(payment));
        d.Ebay_policyPayment->setCurrentIndex(0);
      }
      d.Ebay_Descrizione->setPlainText(Q(ReadCipheredOption("EBAY-DESCRIZIONE")));
    });
    Guarded([&] {
      // A separate group, so these keys still load when reading the ciphered options above fails.
      for (const char* key : {"cap", "incprice", "checktext", "clientid", "clientsecret", "redirectname"})
        s.Load("ebay", key);
    });
    Guarded([&] { s.LoadSection("marketplace"); });
    Guarded([&] { s.LoadSection("instagram"); });
    Guarded([&] { s.LoadSection("aaannunci"); });
    Guarded([&] { s.LoadSection("Multiportale"); });
    for (const char* section : {"Bakeca", "Bancadellecase", "Bachecacase", "RicambiPro", "repubblica", "Bilocale"})
      Guarded([&] { s.LoadSection(section); });
    Guarded([&] { s.LoadSection("autoscout24"); });
    Guarded([&] { s.LoadSection("idealista"); });
    // Part of the load, not a command: nothing to say while the Idealista room is not installed.
    if (const auto& fill = ConnectorEntry("idealista").Services.IdealistaFillAgentList) fill();

    // 17. Cookies of four portals
    Guarded([&] {
      for (const CookiePortal& portal : kCookiePortals)
        if (Main().LoadCookies) Main().LoadCookies(portal.tag, HomePage(portal));
    });
    // 18. Portal in use
    Guarded([&] { LoadPortale(ini); });
    // 19. Date ranges of the sold-ads and statistics windows
    SetMonthRange();
    // 20. Web-shop reader
    Guarded([&] { s.LoadSection("Prestashop"); });
    // 21. Database in a network folder
    const std::string db_path = ini.ReadString("Generale", "percorsodatabase", "");
    // The panel is revealed only when a path is stored; otherwise its visibility is left alone.
    if (!db_path.empty()) {
      d.PanelDBPath->setVisible(true);
      d.DBPath->setText(Q(db_path));
    }
    // 22. Group menus
    if (Main().BuildGroupMenus) Main().BuildGroupMenus();
    // 23. Clean-up of old sold ads
    Guarded([&] {
      s.Load("Generale", "erasearchived");
      // Maps the list position to an age in days: position 2 passes 180 to DeleteArchived. With no
      // selection nothing is deleted. This runs during the load, so a change to the order of the
      // list or of these numbers changes which ads are removed.
      static const int days[] = {30, 90, 180, 365};
      const int index = d.EraseArchived->currentIndex();
      if (index >= 0 && index < 4 && Main().DeleteArchived) Main().DeleteArchived(days[index]);
    });
    // 24. Scramble, import photo frame, monthly counter
    Guarded([&] { s.LoadSection("Scramble"); });
    Guarded([&] { LoadImportProfile(d, ini); });
    if (OverlayWindows().LoadImportFrame) OverlayWindows().LoadImportFrame();
    Guarded([&] {
      if (Main().ShowMonthlyCounter) Main().ShowMonthlyCounter(GetMonthlyPublications());
    });
  } catch (...) {
    // a failure outside the guarded groups ends the settings load here
  }
  // Repeated because an exception in the first step could leave the flag on, and later real clicks
  // would then be suppressed.
  d.SuppressPortableClick = false;
  // The Subito lists hold the region's provinces and the province's towns, not only the saved ones.
  Guarded([&] { d.FillSubitoPlaceLists(); });
  // 25. First pages, the queue may start
  d.PageAccount->setCurrentIndex(0);
  d.PageControl1->setCurrentIndex(0);
  // Set even when the load ended early, so a damaged file does not keep the queue waiting.
  SenderReady = true;
  // Comes after the first pages are selected, because the warning moves to other pages.
  if (category_warning) SetCategoryWarning(d);
  return true;
}

// Writes the dialog to the ini file and returns the result of the final write. A group that fails
// keeps its earlier values from the file and does not change the result.
bool Salvataggio(TForm_Opzioni& d, const std::string& path) {
  // Starts from the existing file, so keys that are not written below can be carried over.
  IniFile ini(path);
  Settings s(ini, d);
  for (const SettingEntry& e : SettingsCatalogue()) {
    // Entries with another saver are left to it and must not be overwritten from here.
    if (e.saver != SettingSaver::FullSave) continue;
    const QString section = QString::fromLatin1(e.section);
    const QString key = QString::fromLatin1(e.key);
    // The portal choice lives in the main window's menu, not in the dialog, and is written further
    // down.
    if (section.compare("Portale", Qt::CaseInsensitive) == 0) continue;
    // Both are written below from program state instead of from a control.
    if (key == "timeup" || key == "versione") continue;
    Guarded([&] { s.Save(e); });
  }
  // Matches the check in the load, so the news page does not appear after a save by this same
  // version.
  ini.WriteString("Subito", "versione", kSavedVersion);
  // Stores the point in time reached from now with the remaining countdown, which lets the next
  // load allow for the time the program was closed.
  Guarded([&] { ini.WriteString("Generale", "timeup", AutoUpMomentText(QDateTime::currentDateTime(), AutoUpCountdown)); });
  Guarded([&] {
    // Without a main window the stored portal choice stays as it is.
    if (MainForm() == nullptr) return;
    for (const char* key : kPortalItems) {
      QAction* item = PortalMenuItem(key);
      if (item == nullptr) continue;
      // aaannunci is stored as off whatever the menu shows, so it is not restored as the portal in
      // use. If it was the selected one, all written flags are off and the next load falls back to
      // Subito.
      ini.WriteBool("Portale", key, std::string(key) == "aaannunci" ? false : item->isChecked());
    }
  });
  Guarded([&] {
    const int profile = d.ProfiloImport->currentIndex();
    // Position 0 and no selection are both stored as an empty key, which LoadImportProfile turns
    // back into position 0.
    ini.WriteString("Generale", "profiloimport", profile > 0 ? d.ProfiloImport->currentData().toString().toStdString() : "");
  });
  Guarded([&] {
    // Stores the code that GetItemCode takes from the shown text, in the ciphered options and
    // apart from the ini file, so it is written even if the save below fails.
    WriteCipheredOption("EBAY-PAYMENT-POLICY-ID", GetItemCode(d.Ebay_policyPayment->currentText().toStdString()));
  });
  return ini.Save(path);
}
