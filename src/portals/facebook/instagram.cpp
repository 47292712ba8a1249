/*
 * Posts ads to Instagram through a browser window, from reading the ad out of the database to
 * storing its publication date. Enqueueing composes the caption, price and city of a job from the
 * ad's fields and one snapshot of the text settings, so a later change of those settings does not
 * reach a queued job. Starting a job takes it off the queue and moves its data into a publisher
 * thread, which adds the photo and waiting settings read at that moment. The thread then walks
 * through the site's post dialog, waiting between the main steps for page text that shows the
 * dialog has moved on. InstallInstagram must run first, because it registers the connector holding
 * the enqueue, start and cancel routines.
 */
#include "portals/facebook/instagram.h"
#include "portals/facebook/queued_status.h"

#include <QAbstractSlider>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "core/ad_helpers.h"
#include "core/app_state.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/endpoints.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/photo_overlays.h"
#include "core/settings_store.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/facebook/facebook_jobs.h"
#include "portals/facebook/marketplace_protocol.h"
#include "core/ad_status.h"
#include "publishing/connector_commands.h"
#include "publishing/browser_windows.h"
#include "publishing/connector_table.h"
#include "publishing/form_questions.h"
#include "publishing/main_window_areas.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"

namespace {

// InstagramBuildDetailsText steps over this separator with a fixed 2, so its length must stay two
// characters.
const char* const kCrLf = "\r\n";

// Callers pass lambdas that capture locals by reference and fill them in, so they rely on the
// function having finished when this returns.
void Ui(const std::function<void()>& fn) { platform::Synchronize(fn); }

void RowText(int row, const std::string& ad_id, int sub_item, const std::string& text) {
  PortalRowText("instagram", row, ad_id, sub_item, text);
}

}  // namespace

std::string InstagramBase() { return EndpointUrl(Endpoint::Instagram); }
std::string InstagramAddress(const std::string& path) { return EndpointUrl(Endpoint::Instagram, path); }

// --- loader and caption ----------------------------------------------------------------------

std::string RepairDegreeSign(const std::string& text) {
  // Works on UTF-8 bytes: the three bytes EF BF BD are the replacement character U+FFFD, C2 B0 is
  // the degree sign. Each replacement shortens the text by one byte, so the reserved size is
  // enough.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Near the end compare sees fewer than three bytes and cannot match, so a cut-off sequence is
    // copied unchanged.
    if (text.compare(i, 3, "\xEF\xBF\xBD") == 0) {
      out += "\xC2\xB0";
      // Two here and one from the loop skip the three bytes just replaced.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Chooses the field block by category: a photo count alone for the listed codes, a block built
// from table_moto for code 3, and the Marketplace block unchanged for the rest. Without the ad
// database code 3 keeps the Marketplace block too. Queries may throw; InstagramLoadAdFields
// catches that.
std::string InstagramFieldBlock(const std::string& ad_id, const std::string& category_code,
                                const std::string& marketplace_block) {
  // Estate and rent codes give only their photo count.
  for (const char* code : {"7", "29", "32", "8", "30", "31", "43", "33"})
    if (category_code == code) return FieldEntry("foto", "20");
  if (category_code != "3" || !Database) return marketplace_block;
  // Motorbikes: make and model names of the reference row of both codes.
  ResultTable bike = Database->Query("SELECT marca, modello, km, anno FROM table_moto WHERE idannuncio = ?", {ad_id});
  // A motorbike ad without its detail row gets an empty block, not the Marketplace one.
  if (bike.RowCount() == 0) return {};
  std::string brand, model;
  // Without the converter database, or without a matching reference row, make and model stay empty
  // while km, year and photo count are still written.
  if (ConverterDatabase) {
    ResultTable names = ConverterDatabase->Query(
        "SELECT marcaname, modelloname FROM converter_moto WHERE marca = ? AND modello = ? LIMIT 1",
        {GetItemCode(bike.Field(0, 0)), GetItemCode(bike.Field(0, 1))});
    if (names.RowCount() > 0) {
      brand = RepairDegreeSign(names.Field(0, 0));
      model = RepairDegreeSign(names.Field(0, 1));
    }
  }
  return FieldEntry("marca", brand) + FieldEntry("modello", model) + FieldEntry("km", bike.Field(0, 2)) +
         FieldEntry("anno", bike.Field(0, 3)) + FieldEntry("foto", "20");
}

// Starts from the Marketplace fields and replaces only the field block and the city. With either
// database missing the Marketplace values are returned as they are and City stays unset.
InstagramAdFields InstagramLoadAdFields(const std::string& ad_id) {
  const MarketplaceAdFields mp = MarketplaceLoadAdFields(ad_id);
  InstagramAdFields f;
  f.Title = mp.Title;
  f.Body = mp.Body;
  f.FieldBlock = mp.FieldBlock;
  f.Phone = mp.Phone;
  f.Reference = mp.Reference;
  f.Price = mp.Price;
  if (!Database || !ConverterDatabase) return f;
  // The block and the city are loaded in separate try sections, so a failed query for one does not
  // cost the other. When this one fails, the Marketplace block assigned above stays in place.
  try {
    f.FieldBlock = InstagramFieldBlock(ad_id, mp.CategoryCode, mp.FieldBlock);
  } catch (const std::exception& e) {
    AddLog(std::string("Instagram, dettagli dell'annuncio ") + ad_id + " : " + e.what());
  }
  try {
    ResultTable ad = Database->Query("SELECT provincia FROM table_annunci WHERE id = ?", {ad_id});
    // No ad row means no province to look up; City stays unset and ComposeInstagramJob falls back
    // to the city of the options.
    if (ad.RowCount() == 0) return f;
    ResultTable city = ConverterDatabase->Query("SELECT subitonome FROM table_city WHERE subitocode = ?",
                                                {GetItemCode(ad.Field(0, 0))});
    if (city.RowCount() > 0) {
      std::string name = ReplaceLatin1Escapes(city.Field(0, 0));
      // The part from the first parenthesis on is cut: "Roma (RM)" becomes "Roma". A name without
      // one is taken whole.
      const std::size_t paren = name.find('(');
      if (paren != std::string::npos) name = TrimText(name.substr(0, paren));
      f.City = name;
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Instagram, città dell'annuncio ") + ad_id + " : " + e.what());
  }
  return f;
}

// Takes the Marketplace details and leaves out the horsepower and kilowatt lines, keeping the
// order of the others. For example "kW : 70\r\nKm : 100" becomes "Km : 100".
std::string InstagramBuildDetailsText(const std::string& ad_id) {
  const std::string text = MarketplaceBuildDetailsText(ad_id);
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(kCrLf, from);
    const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    // Position 0 makes this a prefix test, so a line that merely mentions kW further on is kept.
    // The match is case-sensitive and includes the blanks around the colon.
    const bool dropped = line.rfind("Cavalli : ", 0) == 0 || line.rfind("kW : ", 0) == 0;
    // A last line without a line break is added without one, so the text does not grow a trailing
    // break.
    if (!dropped) out += line + (end == std::string::npos ? "" : kCrLf);
    if (end == std::string::npos) break;
    from = end + 2;
  }
  return out;
}

// Reads the settings once into a plain value; ComposeInstagramJob works from that value alone, so
// all ads of one enqueue run share the same choices.
InstagramTextSettings ReadInstagramTextSettings() {
  InstagramTextSettings s;
  s.PriceInText = SettingChecked(SettingKey::Instagram_Prezzo);
  s.NoTitle = SettingChecked(SettingKey::Instagram_NoTitle);
  s.CustomText = SettingChecked(SettingKey::Instagram_DescrizionePersonalizzata);
  s.CustomTextValue = SettingText(SettingKey::Instagram_DescrizionePersonalizzataText);
  s.AddCustomText = SettingChecked(SettingKey::Instagram_AggiungiTesto);
  s.Details = SettingChecked(SettingKey::Instagram_Dettagli);
  s.OverrideCity = SettingChecked(SettingKey::Instagram_OverrideCittaOpzioni);
  s.OptionsCity = SettingText(SettingKey::Instagram_citta);
  s.NoCity = SettingChecked(SettingKey::Instagram_nocity);
  s.Reference = SettingChecked(SettingKey::Rif_Annuncio);
  s.Signature = SettingText(SettingKey::Firma);
  return s;
}

// Builds the caption from top to bottom, so the order of the appends is the order the reader sees:
// title and body, custom text, price, details, tag, reference, signature. It touches neither
// database nor settings. Title "Bici", body "Usata" and price "100" with PriceInText on give
// "Bici\r\nUsata\r\n€ 100".
InstagramJobText ComposeInstagramJob(const InstagramAdFields& fields, const InstagramTextSettings& s,
                                     const std::string& details_text, const std::string& tag) {
  InstagramJobText job;
  // The price is emptied when the option is off, and this same value decides below whether the
  // caption gets a price line.
  job.Price = s.PriceInText ? fields.Price : std::string();
  std::string body = s.NoTitle ? fields.Body : fields.Title + kCrLf + fields.Body;
  // With AddCustomText the custom text follows title and body; without it, it replaces both. This
  // has to come before the later appends, or the replacement would wipe out price, tag and
  // signature as well.
  if (s.CustomText) body = s.AddCustomText ? body + kCrLf + s.CustomTextValue : s.CustomTextValue;
  if (!job.Price.empty()) body += std::string(kCrLf) + "€ " + job.Price;
  if (s.Details) body += kCrLf + details_text;
  if (!tag.empty()) body += std::string(kCrLf) + kCrLf + tag;
  job.City = fields.City;
  // The options city wins when the override is set and also fills in for an ad without a city.
  // NoCity is applied last, so it beats both, and an empty city makes the publisher skip the
  // location step.
  if (s.OverrideCity || job.City.empty()) job.City = s.OptionsCity;
  if (s.NoCity) job.City.clear();
  if (s.Reference && !fields.Reference.empty()) {
    // A reference that already contains "rif." in any case is not prefixed again: "RIF. 12" stays,
    // "12" becomes "Rif. 12".
    const bool has_rif = LowerAscii(fields.Reference).find("rif.") != std::string::npos;
    body += std::string(kCrLf) + kCrLf + (has_rif ? fields.Reference : "Rif. " + fields.Reference);
  }
  if (!s.Signature.empty()) body += std::string(kCrLf) + kCrLf + s.Signature;
  job.Body = body;
  return job;
}

// --- status row and tag ----------------------------------------------------------------------

void InstagramSetStatus(int row, const std::string& ad_id, const std::string& text, bool published, bool clear_row) {
  try {
    PortalRowStatus("instagram", row, ad_id, text, published, clear_row);
    if (!Database) return;
    if (published)
      Database->Execute("UPDATE table_instagram_annunci SET status = ?, datapubblicazione = ? WHERE idannuncio = ?",
                        {text, DateTimeToDbText(CoreNow()), ad_id});
    else
      Database->Execute("UPDATE table_instagram_annunci SET status = ? WHERE idannuncio = ?", {text, ad_id});
  } catch (const std::exception& e) {
    AddLog(std::string("Instagram, stato dell'annuncio ") + ad_id + " : " + e.what());
  }
}

// Returns an empty text for a missing database, a missing row or a failed query alike, and
// ComposeInstagramJob then leaves the tag out.
std::string InstagramGetTag(const std::string& ad_id) {
  try {
    if (!Database) return {};
    ResultTable row = Database->Query("SELECT tag FROM table_instagram_annunci WHERE idannuncio = ? LIMIT 1", {ad_id});
    return row.RowCount() > 0 ? row.Field(0, 0) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

// --- enqueue and start -----------------------------------------------------------------------

void InstagramEnqueueAds(const EnqueueRequest& request) {
  if (SettingText(SettingKey::Instagram_email).empty()) {
    if (!request.Silent) {
      platform::Message("Dati mancanti", "Inserisci tutti i dati necessari a caricare l'annuncio su Instagram!",
                        platform::Icon::Warning);
      if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::InstagramAccount);
    }
    return;
  }
  const auto& items = request.Items;
  if (!ConfirmFacebookPublication(items.size(), "su Instagram", request.DelaySeconds, request.Silent,
                                  PortalLogoOf("instagram")))
    return;
  // Read once, outside the per-ad function, so each ad of this run is composed with the same
  // options.
  const InstagramTextSettings settings = ReadInstagramTextSettings();
  const bool no_like = SettingChecked(SettingKey::Instagram_NoLike);
  const bool no_comment = SettingChecked(SettingKey::Instagram_NoComment);
  QueueFacebookJobs(
      "Instagram", items,
      [&](const TMyItem& item) -> PublishJob {
        const InstagramAdFields fields = InstagramLoadAdFields(item.AdId);
        const std::string details = settings.Details ? InstagramBuildDetailsText(item.AdId) : std::string();
        const InstagramJobText text = ComposeInstagramJob(fields, settings, details, InstagramGetTag(item.AdId));
        // A locked ad yields no job; the reason is shown in its row unless the run is silent.
        if (IsAdLocked(item.AdId)) {
          if (!request.Silent) RowText(item.Row, item.AdId, 3, "Annuncio escluso dalla pubblicazione.");
          return nullptr;
        }
        auto job = std::make_shared<TPubblicaAnnuncioPortale>();
        job->PortalTag = "instagram";
        job->ListRow = item.Row;
        job->AdId = item.AdId;
        job->DelaySeconds = request.DelaySeconds;
        // The position carries the meaning: entry 0 is hide likes, entry 1 is no comments.
        // InstagramStartPublishJob reads them back by the same positions, so both places must
        // change together.
        job->ExtraParams = {no_like ? "1" : "0", no_comment ? "1" : "0"};
        job->Title = fields.Title;
        job->Body = text.Body;
        job->Price = text.Price;
        job->Reference = fields.Reference;
        job->CityCode = text.City;
        job->FieldBlock = fields.FieldBlock;
        return job;
      },
      [](const PublishJob& job) {
        // This has to precede the update, which overwrites the status column with the publishing
        // state.
        RememberStatusBeforeJob("instagram", job->AdId);
        Database->Execute("UPDATE table_instagram_annunci SET status = ? WHERE idannuncio = ?",
                          {AdStatus::Publishing, job->AdId});
      },
      request.Silent,
      [](const PublishJob& job) { RowText(job->ListRow, job->AdId, 3, AdStatus::Publishing); });
}

// Moves a queued job into a publisher thread and starts it on a panel. The job parameter is held
// by value, so the object outlives its removal from the queue.
void InstagramStartPublishJob(PublishJob job) {
  RemoveFromPublishQueue(job.get());
  auto thread = std::make_shared<TPubblicaAnnuncioInstagram>();
  auto& s = thread->S;
  ReadFacebookPhotoSettings(s, SettingKey::Instagram_debug, SettingKey::Instagram_Crypta);
  // The hide-likes and no-comments flags of the job.
  s.HideLikes = job->ExtraParams.size() > 0 && job->ExtraParams[0] == "1";
  // The size checks let a job with fewer entries through, with the absent flag counting as off.
  s.NoComments = job->ExtraParams.size() > 1 && job->ExtraParams[1] == "1";
  thread->TakeJob(*job);
  PortalWaitSetting wait;
  wait.random = SettingChecked(SettingKey::Instagram_attesa_random);
  // Exactly one of random and fixed is set. Both the seconds (10 by default) and the range index
  // are filled in regardless, and the flags tell which one counts.
  wait.fixed = !wait.random;
  wait.fixed_seconds = static_cast<int>(SettingNumber(SettingKey::InstaGram_Attesa, 10));
  wait.range_index = SettingIndex(SettingKey::InstaGram_Attesa_Variabile);
  thread->WaitSeconds = GetInstagramWaitSeconds(wait);
  StartOnFacebookPanel(*job, thread, "instagram", "Annuncio : " + job->Title);
}

// Fills an empty connector with this portal's routines and hands it over by move, so everything
// must be set before the registration at the end.
void InstallInstagram() {
  PortalConnector connector = EmptyPortalConnector("instagram");
  connector.Routes = {PublishRoute{{}, InstagramStartPublishJob}};
  connector.EnqueueAds = InstagramEnqueueAds;
  connector.CancelJob = [](PublishJob job) {
    if (!job) return;
    // The lock covers the status write, as it does in WriteStatus and ShowLogin; a null job is
    // turned away before it is taken.
    DatabaseLockGuard lock;
    InstagramSetStatus(job->ListRow, job->AdId, AdStatus::Cancelled, false, false);
  };
  // Offered for sending when configured and set to synchronise automatically.
  connector.SendTargets = {{";instagram;", "Instagram", [] {
                               return !SettingText(SettingKey::Instagram_email).empty() &&
                                      SettingChecked(SettingKey::Instagram_autosync);
                             }}};
  connector.SendFromDialog = [](const std::vector<TMyItem>& items, const std::vector<std::string>& keys) {
    // The key must be spelled exactly as in SendTargets above, semicolons included, or the
    // dialog's choice is ignored.
    if (std::find(keys.begin(), keys.end(), ";instagram;") == keys.end()) return;
    EnqueueRequest request;
    request.Items = items;
    // Silent, so a missing account e-mail ends the run without a message or a jump to the options
    // page.
    request.Silent = true;
    InstagramEnqueueAds(request);
  };
  connector.Services.InstagramGetTag = InstagramGetTag;
  RegisterPortalConnector(std::move(connector));
}

// --- publisher -------------------------------------------------------------------------------

void TPubblicaAnnuncioInstagram::ListRowText(const std::string& text) { RowText(ListRow, AdId, 3, text); }

// Intermediate and failure states go through here with published false, so they do not touch the
// publication date.
void TPubblicaAnnuncioInstagram::WriteStatus(int row, const std::string& status) {
  DatabaseLockGuard lock;
  InstagramSetStatus(row, AdId, status, false, false);
}

// Polls the page until one of the wanted texts is present or one of the gone texts is absent; a
// single hit is enough. The first check uses the page text already read, before any refresh. With
// limit 30 it makes 31 refreshes, at least 15.5 seconds of pauses, then returns false. A cancelled
// job also gets false, at the next check that finds nothing.
bool TPubblicaAnnuncioInstagram::Wait(int limit, const std::vector<std::string>& wanted,
                                      const std::vector<std::string>& gone) {
  int counter = 0;
  while (true) {
    for (const auto& w : wanted)
      if (D.Contains(LowerAscii(w))) return true;
    for (const auto& g : gone)
      if (!D.Contains(LowerAscii(g))) return true;
    if (counter > limit || Cancelled()) return false;
    D.Refresh();
    // The pause sits between refresh and read so that the page has time to answer before its text
    // is checked again.
    PauseMs(500);
    D.ReadPageSource();
    ++counter;
  }
}

// Runs the whole posting on the worker thread, touching window, clipboard and panel only through
// Ui. A step whose expected text does not appear reports through Fail and returns, so the
// published status is written only after the site's confirmation was seen.
void TPubblicaAnnuncioInstagram::Run() {
  if (!Begin()) return;
  LoadPhotos(S, 10);
  if (Photos.size() > 10) Photos.resize(10);
  // Checked before the browser opens, since a post cannot be made without a photo.
  if (Photos.empty()) {
    Fail("Status : E' necessaria ALMENO una foto!", false);
    return;
  }

  // Browser and login.
  OpenBrowser(S.Visible, 1);
  if (D.Visible)
    Ui([this] {
      if (D.Window) D.Window->setWindowTitle("Gestione Instagram");
    });
  D.NavigateTo(InstagramBase());
  // Text left from an earlier page could otherwise end the loop below before the new page is read.
  D.PageText.clear();
  int polls = 0;
  // Waits for either sign of a loaded page, the profile link or the login form. Each pass pauses
  // for one second, so 90 passes give at least a minute and a half.
  while (!D.Contains(">profilo<") && !D.Contains("name=\"username\"") && polls < 90 && !Cancelled()) {
    D.ReadPageSource();
    PauseMs(500);
    D.Refresh();
    PauseMs(500);
    ++polls;
  }
  PauseMs(2500);
  if (!D.Contains(">profilo<") && !D.Contains("name=\"username\"")) {
    Fail("Status : Si è verificato un errore di connessione, riprova tra qualche minuto.");
    return;
  }
  // The login form is tested after the connection check, so beyond this point the profile link was
  // found and the user is logged in.
  if (D.Contains("name=\"username\"")) {
    Fail("Status : Login necessario!!");
    ShowLogin();
    PauseMs(500);
    return;
  }

  // Photo files, squared.
  Step(30, "Inserimento annuncio...");
  RandomPauseMs(50, 250);
  std::vector<std::string> paths;
  const std::filesystem::path folder = platform::DataFolder() / "TempImg";
  // The error code overload keeps a failed folder creation from throwing out of the thread.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (std::size_t i = 0; i < Photos.size(); ++i) {
    Step(Progress + 1, "Adeguamento dimensioni immagini " + std::to_string(i + 1) + "/" +
                                   std::to_string(Photos.size()));
    try {
      // Each photo is decoded from Base64 and made into a square JPEG. One that comes out empty or
      // throws is left out and the rest carry on, so paths can be shorter than Photos.
      const std::string squared = MakeSquareJpeg1080(Base64DecodeString(Photos[i]));
      if (squared.empty()) continue;
      // Ad id and index keep the names apart: photo 3 of ad 77 becomes MAIN_77_IMG0003.jpg.
      const std::filesystem::path file = folder / ("MAIN_" + AdId + "_IMG000" + std::to_string(i) + ".jpg");
      WriteStringToFile(file, squared);
      paths.push_back(file.string());
    } catch (const std::exception&) {
    }
  }
  // The file list has to be in place before the click on the photo button further down, which is
  // what asks for files.
  D.PhotoFileList = paths;
  Ui([this, paths] {
    if (D.Window) D.Window->SetFileDialogList(paths);
  });
  // Keeps what follows the first " - ", at most 100 characters: "Lazio - Roma" has it at 5, so the
  // text from 8 on, "Roma", remains.
  const std::size_t dash = City.find(" - ");
  if (dash != std::string::npos) City = City.substr(dash + 3, 100);

  // New post.
  PauseMs(250);
  if (!Wait(30, {"\"nuovo post", ">post</span>"})) {
    Fail("Status : Non trovo il pulsante per aggiungere un post!");
    return;
  }
  Step(60, "Clicco su crea post...");
  // The site shows the entry in different forms. Here the icon is found by its label and the link
  // around it is clicked, because an svg element has no click() method of its own.
  if (D.Contains(">post</span>"))
    D.TwoRun("async function compila90(){var s=document.querySelector(\"svg[aria-label='Post']\");"
             "if(s){var a=s.closest(\"a[role='link']\");if(a)a.click();}};",
             "compila90();", 250, 1000);
  else if (D.Contains("nuovo post"))
    D.TwoRun(TextClickScript("compila90", "a[role='link']", {"nuovo post"}, true, true), "compila90();", 250, 1000);
  else if (D.Contains(">crea<"))
    D.TwoRun(TextClickScript("compila90", "a[role='link']", {"crea"}, false, true), "compila90();", 250, 1000);
  if (!Wait(30, {"crea nuovo post"})) {
    Fail("Status : Non trovo il pulsante per aggiungere le foto!");
    return;
  }

  // Choosing the photos.
  const std::string locator = LocatorScript("compila102", "button", {"seleziona dal computer"}, false, true);
  D.RunLocator(locator, "compila102();", 1000, 250, 500);
  if (!Wait(10, {"mypos|"})) {
    D.RunLocator(locator, "compila102();", 1000, 250, 500);
    if (!Wait(20, {"mypos|"})) {
      Fail("Status : Non trovo il pulsante delle foto!");
      return;
    }
  }
  Step(65, "Caricamento foto...");
  D.ReadPageSource();
  // A marker that does not read as a point would click anywhere: the step fails instead.
  if (!ClickAtPoint(15, "Status : Non trovo il pulsante delle foto!")) return;
  PauseMs(1000);
  PauseMs(5000);

  // Crop, edit and options.
  if (!Wait(30, {">ritaglia<"})) {
    Fail("Status : Non trovo il pulsante di ritaglio!");
    return;
  }
  Step(70, "Compilazione annuncio...");
  // "Avanti" is pressed twice, from crop to edit and from edit to the caption page. The waits
  // between keep the second press from landing on the page that is still showing the first button.
  D.TwoRun(TextClickScript("compila104", "div[role='button']", {"avanti"}, false, true, false, true), "compila104();",
           250, 1000);
  if (!Wait(50, {">modifica<"})) {
    Fail("Status : Non trovo il pulsante di modifica!");
    return;
  }
  D.TwoRun(TextClickScript("compila105", "div[role='button']", {"avanti"}, false, true, false, true), "compila105();",
           250, 1000);
  if (!Wait(50, {">crea nuovo post<"})) {
    Fail("Status : Non trovo il pulsante di modifica!");
    return;
  }
  PauseMs(1000);
  if (!City.empty()) {
    // Focuses the location field and deletes its content, so the pasted city does not join onto
    // text already there.
    D.TwoRun("async function compila107(){var e=document.querySelector(\"input[name='creation-location-input']\");"
             "if(!e)return;e.click();e.focus();document.execCommand('delete');e.focus();};",
             "compila107();", 250, 1000);
    // The user's clipboard is borrowed for the location and given back afterwards.
    std::string saved_clipboard;
    Ui([&] {
      if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && !clipboard->text().isEmpty())
        saved_clipboard = clipboard->text().toStdString();
    });
    D.PasteViaClipboard(LowerAscii(City));
    // Gives the suggestions time to appear. The clipboard is restored only after this pause, well
    // after the paste.
    PauseMs(4000);
    if (!saved_clipboard.empty())
      Ui([&] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
          clipboard->setText(QString::fromStdString(saved_clipboard));
      });
    PauseMs(1000);
    // Pasting alone does not select a place; the suggestion with the city's name has to be
    // clicked.
    D.TwoRun(TextClickScript("compila108", "button > div > span[dir='auto']", {LowerAscii(City)}, false, true),
             "compila108();", 1000, 1000);
  }
  // The advanced section is opened only when one of its switches is needed, and it must be open
  // before the checkboxes are clicked.
  if (S.HideLikes || S.NoComments) {
    D.TwoRun(TextClickScript("compila109", "span[style^='line-height:']", {"impostazioni avanzate"}, false, true),
             "compila109();", 250, 1000);
    if (S.HideLikes) {
      Step(70, "Disattivazione like...");
      PauseMs(750);
      // The switches are addressed by their order among the page's checkboxes, 0 for likes and 1
      // for comments. A click toggles, so this counts on both starting out unticked.
      D.TwoRun(IndexClickScript("compila110", "input[type=checkbox]", 0), "compila110();", 250, 1000);
    }
    if (S.NoComments) {
      Step(75, "Disattivazione commenti...");
      PauseMs(750);
      D.TwoRun(IndexClickScript("compila111", "input[type=checkbox]", 1), "compila111();", 250, 1000);
    }
  }

  // Caption and sharing.
  D.TwoRun("async function compila112(){var e=document.querySelector(\"div[aria-label^='Scrivi una didascalia'],"
           "div[aria-label^='Aggiungi didascalia']\");if(!e)return;e.click();e.focus();"
           "document.execCommand('insertText',false," +
               JsLiteral(TypedText(Body)) + ");};",
           "compila112();", 250, 3000);
  Step(80, "Completamento operazione...");
  PauseMs(750);
  // Only a button whose whole trimmed text is "condividi" and that holds no icon is taken, which
  // passes over buttons that merely contain the word. The return stops after the first match.
  D.TwoRun("async function compila120(){var els=document.querySelectorAll(\"div[role='button']\");"
           "for(var i=0;i<els.length;i++){var el=els[i];"
           "if(el.innerText.toLowerCase().trim()==='condividi'&&!el.querySelector('svg')){"
           "el.scrollIntoView();el.focus();el.click();return;}}};",
           "compila120();", 250, 1000);
  // Uploading can take long, so the limit of 600 allows at least five minutes of pauses before
  // giving up.
  if (!Wait(600, {"il tuo post è stato condiviso"})) {
    Fail("Status : Non riesco a completare la pubblicazione!");
    return;
  }

  // Done.
  Step(100, "Operazione completata! (Chiusura web in corso)");
  PauseMs(1000);
  {
    DatabaseLockGuard lock;
    Ui([&] {
      // The one call with published true: it stores the publication date along with the active
      // status.
      InstagramSetStatus(ListRow, AdId, ActiveStatusText(CoreNow()), true, false);
      if (Panel) Panel->RiprovaBt->hide();
    });
  }
  D.FinishPublication(Panel, Photos);
}

// Called when the login form appears. It first stops the other Instagram jobs, leaving those of
// other portals alone, and then opens the login window.
void TPubblicaAnnuncioInstagram::ShowLogin() {
  Ui([this] {
    StopOtherRuns([](const PublishJob& job) { return job->PortalTag == "instagram"; },
                  [](const PublishJob& job) {
                    // A dropped job does not keep its row "in corso".
                    DatabaseLockGuard lock;
                    InstagramSetStatus(job->ListRow, job->AdId, AdStatus::Cancelled, false, false);
                  });
  });
  ShowLoginWindow("instagram", "Gestione Instagram", InstagramAddress("/accounts/login/"));
}
