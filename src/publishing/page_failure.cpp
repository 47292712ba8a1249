/*
 * Replaces a failed page load in the embedded browser with a short Italian error page.
 * ShowItalianPageOnFailure attaches a handler to the page's loadingChanged signal; on a failure it
 * works out the reason, shows it in the page and passes it to the caller's callback. The page is
 * both sender and context of the connection, so the handler goes when the page does.
 */
#include "publishing/page_failure.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>

#include "platform/browser.h"

namespace {

constexpr int kAbortedLoad = -3;  // a load replaced by the next one: no failure

QString Escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// The two-argument arg fills both places in one pass, so a "%2" inside what is not replaced by the
// reason.
QString FailurePage(const std::string& what, const std::string& reason) {
  return QStringLiteral(
             "<!DOCTYPE html><html lang=\"it\"><head><meta charset=\"utf-8\"><title>Pagina non disponibile</title>"
             "</head><body style=\"font-family: sans-serif; margin: 2em; color: #333\">"
             "<h2>Impossibile caricare %1.</h2><p>%2</p>"
             "<p>Controlla la connessione a Internet e riprova più tardi.</p></body></html>")
      .arg(Escaped(what), Escaped(reason));
}

}  // namespace

std::string FailedLoadReason(bool http_error, int code) {
  if (http_error) return "Il server ha risposto con un errore (codice " + std::to_string(code) + ").";
  return "Il server non è raggiungibile: la connessione è assente o il server non risponde.";
}

void ShowItalianPageOnFailure(platform::Browser* browser, const std::string& what,
                              std::function<void(const std::string& reason)> on_failure) {
  if (browser == nullptr || browser->Page() == nullptr) return;
  QWebEnginePage* page = browser->Page();
  // One watcher per page.
  if (page->property("brivolampex_failure_watch").toBool()) return;
  // The mark sits on the page, so a new page is watched afresh, while on a marked one the first
  // call's what and on_failure stay in force.
  page->setProperty("brivolampex_failure_watch", true);
  QPointer<QWebEnginePage> guarded(page);
  QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                   [guarded, what, on_failure](const QWebEngineLoadingInfo& info) {
                     if (!guarded || info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
                     // An error page set here would displace the load that took over.
                     if (info.errorCode() == kAbortedLoad) return;
                     const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
                     const std::string reason = FailedLoadReason(http, info.errorCode());
                     guarded->setHtml(FailurePage(what, reason));
                     if (on_failure) on_failure(reason);
                   });
}
