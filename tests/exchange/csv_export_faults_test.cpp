// The eBay draft and tyre CSV exports against the table of local faults: a missing desktop
// folder is made, any other failed write says where it failed and keeps the old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/database.h"
#include "exchange/ebay_draft_csv.h"
#include "exchange/exchange.h"
#include "publishing/my_item.h"
#include "support/connector_kit.h"
#include "support/local_faults.h"
#include "support/scripted_dialogs.h"

namespace fs = std::filesystem;

namespace {

// Labelled lines that replace the ad's text, so that the tyre exports find a brand, model, size
// and the other details in it.
const char* kTyreText =
    "PNEUMATICI USATI\r\nSCHEDA DEI PNEUMATICI\r\nMARCA: MICHELIN\r\nMODELLO: PILOT SPORT\r\nMISURA: 255/55/R17 "
    "\r\nINDICE DI CARICO E VELOCITA': 87H\r\nTIPOLOGIA: ESTIVI\r\nBATTISTRADA RESIDUO: 80%\r\nANNO DI PRODUZIONE: "
    "2021\r\nCONDIZIONI: OTTIME\r\nPAGAMENTI ACCETTATI: CONTANTI\r\nGARANZIA ACQUISTI";

// One export under test: its name for the trace, the file it writes in the export folder and the
// call that runs it.
struct Export {
  const char* name;
  const char* file;
  std::function<void(const std::vector<TMyItem>&)> run;
};

// Two of the exports write the same file name, one reason why each run below gets a folder of its
// own.
const Export kExports[] = {
    {"bozze eBay", "csv_ebay.csv",
     [](const std::vector<TMyItem>& items) { ExportEbayDraftCsv(items, "20100", "0", false); }},
    {"pneumatici, negozio", "csv_sito.csv", [](const std::vector<TMyItem>& items) { TyreExportShopCsv(items); }},
    {"pneumatici, eBay", "csv_ebay.csv", [](const std::vector<TMyItem>& items) { TyreExportEbayDraftCsv(items); }},
};

}  // namespace

TEST(CsvExportFaults, AMissingDesktopIsMadeAndAFailedWriteSaysWhere) {
  KitDatabase db(false);
  const KitAd ad = db.AddAd("5 - Accessori Auto", "4 pneumatici michelin", "199", 0);
  Database->Execute("UPDATE table_annunci SET testo = ? WHERE id = ?", {kTyreText, ad.Id});
  TMyItem item;
  item.AdId = ad.Id;
  int run = 0;
  for (const Export& e : kExports) {
    for (const LocalFaultCase& fault : FileWriteFaults()) {
      SCOPED_TRACE(std::string(e.name) + ": " + fault.Name);
      // The counter runs on over both loops, so each pair of export and fault starts in a new
      // folder: Desktop1, Desktop2 and so on.
      const std::string desktop = "Desktop" + std::to_string(++run) + "/";
      const std::string old_file = db.folder().Write(desktop + e.file, "esportazione precedente");
      ScriptedDialogs dialogs;
      fs::path written;
      {
        // The guard lives until the end of the inner block, so the old file is read back after the
        // fault has ended.
        LocalFaultGuard guard(fault.Fault, {.file = old_file});
        // The path is taken from the guard, and the export folder is then derived from it.
        written = guard.File();
        CsvExportFolderOverride = written.parent_path();
        e.run({item});
        // Cleared before the first ASSERT, which could leave the test and pass the folder on to
        // later ones.
        CsvExportFolderOverride.clear();
        ASSERT_EQ(dialogs.Texts().size(), 1u);
        // The one fault that must end well: the folder is made and the file holds the ad. The
        // continue skips the failure checks and still ends the guard.
        if (fault.Fault == LocalFault::MissingFolder) {
          EXPECT_EQ(dialogs.Texts()[0], "Operazione completata!");
          EXPECT_NE(TempDataFolder::Read(written.string()).find(ad.Id), std::string::npos);
          continue;
        }
        // The path is followed by an empty line; what comes after it is left open, so the test
        // does not depend on the wording of the reason.
        EXPECT_EQ(dialogs.Texts()[0].rfind("Impossibile scrivere il file:\r\n" + written.string() + "\r\n\r\n", 0), 0u)
            << dialogs.Texts()[0];
        // No half-written temporary file may stay beside the target.
        EXPECT_FALSE(fs::exists(written.string() + ".tmp"));
      }
      if (fault.Fault == LocalFault::DiskFull) EXPECT_EQ(TempDataFolder::Read(old_file), "esportazione precedente");
    }
  }
}

TEST(CsvExportFaults, AnArchiveErrorStopsTheExportAndSaysSo) {
  KitDatabase db(false);
  const KitAd ad = db.AddAd("5 - Accessori Auto", "4 pneumatici michelin", "199", 0);
  Database->Execute("UPDATE table_annunci SET testo = ? WHERE id = ?", {kTyreText, ad.Id});
  // With the photo table renamed, the ad itself can still be read but the query for its photos
  // fails, which gives an error in the middle of the export.
  Database->Execute("ALTER TABLE table_multipubblicatore_images RENAME TO table_altrove");
  TMyItem item;
  item.AdId = ad.Id;
  for (const Export& e : kExports) {
    SCOPED_TRACE(e.name);
    ScriptedDialogs dialogs;
    CsvExportFolderOverride = db.folder().path();
    e.run({item});
    CsvExportFolderOverride.clear();
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    EXPECT_EQ(dialogs.Texts()[0].rfind("Esportazione interrotta da un errore dell'archivio:\r\n", 0), 0u)
        << dialogs.Texts()[0];
    EXPECT_NE(dialogs.Texts()[0].find("Il file contiene solo gli annunci precedenti."), std::string::npos);
  }
  Database->Execute("ALTER TABLE table_altrove RENAME TO table_multipubblicatore_images");
}
