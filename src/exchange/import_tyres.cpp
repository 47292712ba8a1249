/*
 * Turns a JSON tyre feed into ads through one shared ImportRun, in two ways. One importer builds a
 * fixed text from labelled fields and handles items on several threads, showing each in its own
 * window row; the other fills the user's title and description templates and works through the
 * items one after another. Both look an ad up by "Rif." plus the item's id, which decides between
 * an existing ad and a new one with photos. Both open the run first, report a feed that broke off,
 * and close the run at the end to get the report.
 */
#include "exchange/import_tyres.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/json_answer.h"
#include "core/lookups.h"
#include "core/text_helpers.h"
#include "exchange/import_feeds.h"

namespace {

using json = nlohmann::json;
constexpr const char* kCrLf = "\r\n";

// The complete items of the feed; a feed cut half-way keeps the items before the cut.
std::vector<json> Parse(std::string_view text) { return ReadJsonFeedArray(text).items; }

constexpr int kMaxItemThreads = 10;
// From this many missing ads on, the threaded import turns the report's missing window off.
constexpr int kMissingWindowLimit = 1000;

// Reads a field whatever its JSON type: a string comes back without quotes, another value as its
// JSON text, so 205 gives "205" and true gives "true". A missing or null field gives an empty
// string.
std::string Text(const json& item, const std::string& key) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}


ImportRunOptions Options(const ImportInputs& inputs, const ImportEnvironment& env, int total) {
  ImportRunOptions o;
  o.total = total;
  o.seller = inputs.seller;
  o.resize = inputs.resize;
  o.full_import = inputs.full_import;
  o.stop = env.stop;
  o.status = env.status;
  return o;
}

// Drops the decimals without rounding: "85.90" and the number 85.9 both give "85". A price written
// with a comma passes unchanged.
std::string TemplatePrice(const json& item) {
  std::string price = Text(item, "prezzo");
  return CutAt(price, '.');
}

// Replaces the marks one after another, in any letter case. A mark whose field is missing or null
// becomes empty text, so it doesn't stay visible in the ad. The price is filled separately because
// it is cut first.
std::string Fill(std::string_view templ, const json& item) {
  static const std::pair<const char*, const char*> placeholders[] = {
      {"%RUNFLAT%", "runflat"},         {"%LARGHEZZA%", "larghezza"},       {"%PROFILO%", "profilo"},
      {"%DIAMETRO%", "diametro"},       {"%INDICECARICO%", "indicedicarico"}, {"%INDICEVELOCITA%", "indicevelocita"},
      {"%MODELLO%", "modello"},         {"%MARCA%", "marca"},               {"%DOT%", "dot"},
      {"%BATTISTRADA%", "battistrada"}, {"%STAGIONE%", "stagione"},         {"%QUANTITA%", "quantita"},
      {"%RICOPERTO%", "ricoperto"},     {"%DACARICOC%", "dacaricoc"}};
  std::string out(templ);
  for (const auto& [mark, key] : placeholders) out = ReplaceAllNoCase(out, mark, Text(item, key));
  return ReplaceAllNoCase(out, "%PREZZO%", TemplatePrice(item));
}

}  // namespace

int CountTyresJsonItems(std::string_view text) {
  int n = 0;
  for (const json& item : Parse(text)) n += item.is_object() && item.contains("titolo");
  return n;
}

int CountTyresTemplateItems(std::string_view text) {
  int n = 0;
  for (const json& item : Parse(text)) n += item.is_object() && item.contains("id");
  return n;
}

std::string FillTyreTemplate(std::string_view templ, const std::string& item_json) {
  json item = ReadAnswerJson(item_json);
  // Unreadable or non-object JSON counts as an item without fields, so the template comes back
  // with its marks emptied.
  if (item.is_discarded() || !item.is_object()) item = json::object();
  return Fill(templ, item);
}

ImportReport ImportTyresJson(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env) {
  // The item threads hold references into this result, so it must outlive them; they are joined
  // before the function returns.
  const JsonFeedRead read = ReadJsonFeedArray(source);
  const int total = CountTyresJsonItems(source);
  ImportRunOptions options = Options(inputs, env, total);
  options.resize = false;
  options.seller.phone.clear();  // these ads carry no phone
  // A run that does not start from the first tyre cannot tell which ads the feed lacks.
  options.full_import = inputs.full_import && inputs.start_from <= 1;
  // Up to ten items download at once; each write group takes the lock by itself.
  options.lock_per_write = true;
  options.photo_problem_links = true;
  // Silences the run's own messages; the "Importazione annuncio" line below still goes out through
  // env.status.
  options.status = nullptr;  // the items show themselves in their rows
  options.fetch_answer = AnswerFetcherOf(env);
  ImportRun run(*env.db, options);
  run.Open();
  if (!read.error.empty()) run.SourceIncomplete(read.error);
  static const std::pair<const char*, const char*> lines[] = {
      {"Modello : ", "modello"},       {"Marca : ", "marca"},        {"Anno : ", "dot"},
      {"Battistrada : ", "battistrada"}, {"Larghezza : ", "larghezza"}, {"Profilo : ", "profilo"},
      {"Diametro : ", "diametro"},     {"Stagione : ", "stagione"},  {"Indice carico : ", "indicedicarico"},
      {"Indice velocita : ", "indicevelocita"}};

  // Guards running, which the feed loop raises and the item threads lower.
  std::mutex running_mutex;
  int running = 0;
  // Item threads still to be joined; each sets its flag as its last step.
  struct ItemThread {
    std::thread thread;
    // Shared between the list entry and the thread's work, so the flag stays valid for whichever
    // uses it last.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<ItemThread> threads;
  // Joins the threads whose flag is set, without waiting on busy ones. The join must come before
  // the erase, because destroying a std::thread that is still joinable ends the program.
  auto join_finished = [&] {
    for (auto it = threads.begin(); it != threads.end();) {
      if (!it->done->load()) {
        ++it;
        continue;
      }
      it->thread.join();
      it = threads.erase(it);
    }
  };
  auto running_now = [&] {
    std::lock_guard<std::mutex> lock(running_mutex);
    return running;
  };
  // One item: its row, the update or the new ad with its photos.
  auto import_item = [&](const json& item, int row) {
    std::string caption = "Lettura...";
    auto show = [&](const std::string& status) {
      if (env.row) env.row(row, caption, status);
    };
    // An exception leaving a thread would end the whole program, so it is caught here and handed
    // to the run as the reason for abandoning it.
    try {
      show("In corso...");
      const std::string id = Text(item, "id");
      const std::string rif = "Rif." + id;
      const std::string title = Text(item, "titolo");
      caption = title;
      show("Verifica...");
      // Cut at the comma here, unlike the template import: "85,50" gives "85", while "85.50" stays
      // whole.
      const std::string price = CutAt(Text(item, "prezzo"), ',');
      std::string text = title + kCrLf + kCrLf;
      for (const auto& [label, key] : lines)
        if (item.contains(key)) text += label + Text(item, key) + kCrLf;
      // A known ad gets its title, text and price rewritten; photo links are gathered just for a
      // new one.
      if (auto found = run.FindByRif(rif)) {
        if (run.Update(*found, title, text, price)) show("Aggiornato");
      } else {
        show("Download foto");
        NewAd ad;
        ad.title = title;
        ad.text = text;
        ad.price = price;
        ad.rif = rif;
        // Chosen again for every new ad, under the same lock as its write.
        ad.group_at_write = [] { return FindGroupWithFewestAds(); };
        ad.category = SparePartRow("40 - Buono - usato ma ben conservato", "20 - Pneumatici e Cerchioni per Auto");
        // Photos are numbered from foto1 and the first absent key ends the list: with foto1, foto2
        // and foto4, the last is not read. A key that is present but empty is passed over and the
        // count goes on.
        for (int n = 1; item.contains("foto" + std::to_string(n)); ++n) {
          const std::string link = ReplaceAll(Text(item, "foto" + std::to_string(n)), "$ID", id);
          if (!link.empty()) ad.photo_links.push_back(link);
        }
        ad.photo_progress = [&](size_t k, size_t m) {
          show("Download immagine " + std::to_string(k) + "/" + std::to_string(m));
        };
        if (!run.Add(ad).empty()) show("Inserito!");
      }
    } catch (const std::exception& e) {
      run.Abandon(e.what());
    }
    if (env.row_done) env.row_done(row);
    std::lock_guard<std::mutex> lock(running_mutex);
    --running;
  };

  int position = 0, row = 0;
  for (const json& item : read.items) {
    if (!item.is_object() || !item.contains("id")) continue;
    if (run.StopRequested()) break;
    // Comes before the start_from test, so that tyres passed over still count as present in the
    // feed.
    run.SeeReference("Rif." + Text(item, "id"));
    // Position counts objects with an id, from 1: with start_from 3, the first two are passed over
    // and the third is imported.
    if (++position < inputs.start_from) continue;
    join_finished();
    // Waits for a free slot, polling every 10 ms. A stop request also ends the wait, which is why
    // it is tested again right after.
    while (running_now() >= kMaxItemThreads && !run.StopRequested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      join_finished();
    }
    if (run.StopRequested()) break;
    run.NextItem();
    if (env.status)
      env.status("Importazione annuncio " + std::to_string(run.Handled() + inputs.start_from - 1) + " di " +
                 std::to_string(total));
    {
      std::lock_guard<std::mutex> lock(running_mutex);
      // Counted before the thread starts, so the item's own decrement always has a matching
      // increment and the limit already includes it.
      ++running;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Rows number the started items from 0, apart from their feed position. The copy keeps the
    // thread's number fixed while row moves on.
    const int this_row = row++;
    auto work = [&import_item, &item, this_row, done] {
      import_item(item, this_row);
      done->store(true);
    };
    try {
      threads.push_back({std::thread(work), done});
    } catch (const std::system_error&) {
      work();  // no thread to be had: this item runs here
    }
  }
  // The items share the run: every one ends before it is closed.
  for (ItemThread& item_thread : threads) item_thread.thread.join();
  ImportReport report = run.Close();
  if (report.missing.size() >= static_cast<size_t>(kMissingWindowLimit)) report.missing_window = false;
  return report;
}

ImportReport ImportTyresTemplateJson(const std::string& source, const ImportInputs& inputs,
                                     const ImportEnvironment& env) {
  const JsonFeedRead read = ReadJsonFeedArray(source);
  ImportRunOptions options = Options(inputs, env, CountTyresTemplateItems(source));
  // Photos come through the environment's ics_fetch here, not the answer fetcher of the threaded
  // import.
  options.fetch = env.ics_fetch;
  ImportRun run(*env.db, options);
  run.Open();
  if (!read.error.empty()) run.SourceIncomplete(read.error);
  for (const json& item : read.items) {
    if (!item.is_object() || !item.contains("id")) continue;
    if (run.StopRequested()) break;
    run.NextItem();
    const std::string rif = "Rif." + Text(item, "id");
    run.SeeReference(rif);
    const std::string title = Fill(inputs.title_template, item);
    const std::string text = Fill(inputs.description_template, item);
    const std::string price = TemplatePrice(item);
    if (auto found = run.FindByRif(rif)) {
      // Without update_during_scan a known ad keeps its content and is passed over under its
      // present title.
      if (inputs.update_during_scan)
        run.Update(*found, title, text, price);
      else
        run.SkipQuietly(found->title);
      continue;
    }
    NewAd ad;
    ad.title = title;
    ad.text = text;
    ad.price = price;
    ad.rif = rif;
    ad.category = SparePartRow("30 - Ottimo - poco usato e ben conservato", "10 - Ricambi per auto");
    // Tries all thirty numbers, so a gap doesn't end the list: foto1 and foto4 are both taken.
    // Links still holding "\/" after the JSON was read get plain slashes.
    for (int n = 1; n <= 30; ++n) {
      const std::string link = ReplaceAll(Text(item, "foto" + std::to_string(n)), "\\/", "/");
      if (!link.empty()) ad.photo_links.push_back(link);
    }
    run.Add(ad);
  }
  return run.Close();
}
