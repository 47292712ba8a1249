/*
 * Builds the eBay draft upload from the chosen ads and holds the text checks and CSV helpers it
 * relies on. ExportEbayDraftCsv collects the lines in memory, starting with two header lines, then
 * adds one line per ad found in the archive. SaveCsvLines writes them at the end through
 * WriteCsvLines, which throws on failure, and turns the exception into a message and false. An
 * archive error ends the loop but not the saving, so the lines gathered so far still go to the
 * file.
 */
#include "exchange/ebay_draft_csv.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "exchange/exchange.h"
#include "platform/dialogs.h"

std::filesystem::path CsvExportFolderOverride;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- text checks ---------------------------------------------------------------------------

bool LooksLikePhone(std::string_view text) {
  // Blanks and the punctuation listed below keep the count going, another character resets it:
  // "333 123-4567" reaches eight digits and matches, "1234 x 5678" stops at four.
  int count = 0;
  for (char c : text) {
    if (IsDigit(c)) {
      if (++count >= 8) return true;
    } else if (std::string_view(" ()+-./").find(c) == std::string_view::npos) {
      count = 0;
    }
  }
  return false;
}

bool LooksLikeEmail(std::string_view text) {
  const size_t at = text.find('@');  // position p - 1
  if (at == std::string_view::npos || at == 0) return false;
  const size_t dot = text.find('.', at + 2);  // position >= p + 2
  return dot != std::string_view::npos && dot > at + 2 && dot + 1 < text.size();
}

bool LooksLikeAddress(std::string_view text) {
  // The added blanks let a street word match at the very start or end of the text too; next to
  // punctuation, as in "(via", it does not match.
  std::string lower = " ";
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  lower += ' ';
  for (const char* word : {" via ", " viale ", " piazza ", " corso ", " largo ", " strada ", " contrada ",
                           " frazione ", " vicolo ", " piazzale "})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

bool HasFiveDigitRun(std::string_view text) {
  int run = 0;
  for (char c : text) {
    // Unlike the phone check, any other character restarts the run, so "00 100" does not count and
    // "00100" does.
    run = IsDigit(c) ? run + 1 : 0;
    if (run >= 5) return true;
  }
  return false;
}

// The checks run in this order and the first hit wins, so one flag is set at most: a text with
// both a phone number and an email reports the phone alone.
TControlloContatti EbayTextWarnings(std::string_view text) {
  TControlloContatti result;
  if (LooksLikePhone(text)) {
    result.phone = true;
    result.message = "Possibile numero di telefono. ";
  } else if (LooksLikeEmail(text)) {
    result.email = true;
    result.message = "Possibile email. ";
  } else if (LooksLikeAddress(text)) {
    result.address = true;
    result.message = "Possibile indirizzo. ";
  } else if (HasFiveDigitRun(text)) {
    result.digits = true;
    result.message = "Possibile CAP o sequenza numerica di 5 cifre.  ";
  }
  result.found = !result.message.empty();
  return result;
}

// ---- CSV pieces ----------------------------------------------------------------------------

// The seller's text as it is: the file is read by eBay's upload, not by a spreadsheet.
std::string DraftCsvField(std::string_view value) {
  const std::string text(value);
  bool quote = false;
  // Read as unsigned so that the bytes of accented UTF-8 letters, 128 and up, do not turn negative
  // and count as control characters. A value such as 5" nero becomes "5"" nero".
  for (unsigned char c : text)
    if (c <= ' ' || c == ',' || c == '"' || c == 127) quote = true;
  if (!quote) return text;
  return "\"" + ReplaceAll(text, "\"", "\"\"") + "\"";
}

std::string DraftCsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + DraftCsvField(fields[i]);
  return line;
}

std::filesystem::path CsvExportFolder() {
  return CsvExportFolderOverride.empty() ? GetDesktopFolder() : CsvExportFolderOverride;
}

void WriteCsvLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  namespace fs = std::filesystem;
  // A bare file name means that no folder was found; without this check the file would land in the
  // working directory.
  if (path.parent_path().empty()) throw std::runtime_error("cartella del desktop non trovata");
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw std::runtime_error("impossibile creare la cartella " + path.parent_path().string() + " (" + ec.message() + ")");
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
    // Closing first flushes the buffer, so a write that fails at the last moment shows in the
    // stream state tested next.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      throw std::runtime_error("scrittura del file non riuscita (disco pieno o file non scrivibile)");
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    // Kept before the clean-up, which overwrites ec.
    const std::string reason = ec.message();
    fs::remove(temp, ec);
    throw std::runtime_error("impossibile sostituire il file (" + reason + ")");
  }
}

bool SaveCsvLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  try {
    WriteCsvLines(path, lines);
    return true;
  } catch (const std::exception& e) {
    platform::Message("Attenzione", "Impossibile scrivere il file:\r\n" + path.string() + "\r\n\r\n" + e.what(),
                      platform::Icon::Warning);
    return false;
  }
}

void SayExportStopped(const std::string& why) {
  AppendLogLine("Esportazione CSV interrotta: " + why);
  platform::Message("Attenzione",
                    "Esportazione interrotta da un errore dell'archivio:\r\n" + why +
                        "\r\n\r\nIl file contiene solo gli annunci precedenti.",
                    platform::Icon::Warning);
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string CompleteStorageAddress(const std::string& images) {
  return ReplaceAll(images, "portali/storage", EndpointUrl(Endpoint::Vendor) + "/portali/storage");
}

std::pair<std::string, std::string> EbayCondition(const std::string& condizioni) {
  const std::string code = GetItemCode(condizioni);
  if (code == "10") return {"NEW", "Nuovo"};
  if (code == "20") return {"Certified - Refurbished", "Come nuovo"};
  if (code == "40") return {"USED", "Usato"};
  if (code == "50") return {"For parts or not working", "Parti di ricambio"};
  return {"Good - Refurbished", "Usato e ben conservato"};
}

double PriceNumber(const std::string& price) {
  bool ok = false;
  // QString reads the number in the C locale, with a dot as the decimal sign: "12.50" gives 12.5,
  // "12,50" is refused and gives 0.
  const double value = QString::fromStdString(price).trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0;
}

std::optional<long long> EbayDraftPrice(const std::string& price, int increase) {
  double value = PriceNumber(price);
  // A price of 200 with an increase of 10 becomes 200 / 100 * 10 + 200 = 220.
  if (increase > 0) value = value / 100 * increase + value;
  return WholePrice(value, PriceRounding::Down);
}

std::string DraftPriceField(const std::optional<long long>& price) { return price ? std::to_string(*price) : ""; }

// ---- the export ----------------------------------------------------------------------------

void ExportEbayDraftCsv(const std::vector<TMyItem>& items, const std::string& postal_code,
                        const std::string& price_increase, bool check_texts) {
  // Text that is not a number counts as 0, and the clamp keeps the increase between 0 and 100
  // percent.
  const int increase = static_cast<int>(std::clamp(ParseDecimalInteger(price_increase).value_or(0), 0LL, 100LL));
  std::vector<std::string> lines;
  lines.push_back("#INFO,Version=0.0.2,Template= eBay-draft-listings-template_IT,,,,,,,");
  lines.push_back("Action(SiteID=Italy|Country=IT|PostalCode=" + postal_code +
                  "|Currency=EUR|Version=1193|CC=UTF-8),Custom label (SKU),Category ID,PostalCode,Condition ID,"
                  "ConditionDescription,Title,Price,Quantity,Item photo URL,Description,Format,ReturnProfileName,"
                  "ShippingProfileName");
  const std::filesystem::path path = CsvExportFolder() / "csv_ebay.csv";
  bool completed = true;
  try {
    // Thrown inside the try so that a missing archive is reported in the same way as a failed
    // query.
    if (!Database) throw DbError("archivio non aperto");
    for (const TMyItem& item : items) {
      ResultTable ad = Database->Query(
          "SELECT a.id, a.titolo, a.testo, a.prezzo, m.images, r.condizioni FROM table_annunci a LEFT JOIN "
          "table_multipubblicatore_images m ON m.idannuncio = a.ID LEFT JOIN table_ricambiauto r ON r.idannuncio = "
          "a.ID WHERE a.id = ? LIMIT 1",
          {item.AdId});
      if (ad.RowCount() == 0) continue;
      const std::string id = ad.Field(0, 0), title = ad.Field(0, 1), text = ad.Field(0, 2);
      ResultTable ship = Database->Query(
          "SELECT prezzo FROM table_spedizione WHERE idannuncio = ? ORDER BY id LIMIT 1", {id});
      // The shipping price becomes part of the profile name: "7" gives Spedizione7, an ad without
      // a shipping row gives Spedizione0.
      const std::string shipping = ship.RowCount() > 0 ? QString::fromStdString(ship.Field(0, 0)).trimmed().toStdString() : "0";
      // The warning holds nothing back: the ad is exported whatever the check finds.
      if (check_texts) {
        const TControlloContatti check = EbayTextWarnings(text);
        if (check.found)
          platform::Message("Attenzione", check.message + "\r\nAnnuncio : " + title + "\r\nID : " + id,
                            platform::Icon::Warning);
      }
      const auto [condition_id, condition_text] = EbayCondition(ad.Field(0, 5));
      // The fourteen values follow the column names of the second header line, so a change to
      // either needs the same change in the other.
      lines.push_back(DraftCsvLine({"Draft", id, "6030", postal_code, condition_id, condition_text, UpperAscii(title),
                                    DraftPriceField(EbayDraftPrice(ad.Field(0, 3), increase)), "1",
                                    CompleteStorageAddress(ad.Field(0, 4)), ReplaceAll(text, "\r\n", "<br>"),
                                    "FixedPrice", "Restituzione", "Spedizione" + shipping}));
    }
  } catch (const std::exception& e) {
    completed = false;
    SayExportStopped(e.what());
  }
  if (!SaveCsvLines(path, lines)) completed = false;
  if (completed) platform::Message("Conferma", "Operazione completata!", platform::Icon::Information);
}
