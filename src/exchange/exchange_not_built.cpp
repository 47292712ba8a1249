// Entry points of the import, export and exchange room that are not built yet.
#include "exchange/exchange.h"

#include "platform/not_available.h"

bool ExportAdsToExchangeFile(const std::string&, const std::vector<TMyItem>&) {
  platform::NotAvailable("ExportAdsToExchangeFile");
  return false;
}
bool OpenExchangeFileImport(const std::string&, const std::string&) {
  platform::NotAvailable("OpenExchangeFileImport");
  return false;
}
void EsportaSuWeb(const std::vector<TMyItem>&, QWidget*) { platform::NotAvailable("TForm_ImportaEsportaServer.EsportaSuWeb"); }
void ImportaDaWeb(QWidget*) { platform::NotAvailable("TForm_ImportaEsportaServer.ImportaDaWeb"); }
void ExportEbayDraftCsv(const std::vector<TMyItem>&, const std::string&, const std::string&, bool) {
  platform::NotAvailable("ExportEbayDraftCsv");
}
void TyreExportShopCsv(const std::vector<TMyItem>&) { platform::NotAvailable("TyreExportShopCsv"); }
void TyreExportEbayDraftCsv(const std::vector<TMyItem>&) { platform::NotAvailable("TyreExportEbayDraftCsv"); }
