/*
 * Shows one web page in a stay-on-top window built around an embedded browser, with a label
 * serving as the OK button. Novit1Click builds the vendor URL and passes it to MostraWhatsNew,
 * which creates the window if the global pointer is null and calls Mostra to show it and load the
 * page. The constructor fills that global itself, so a window made earlier by other code is
 * reused.
 */
#include "mainwindow/form_whatsnew.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "core/endpoints.h"
#include "platform/browser.h"
#include "platform/window_fit.h"
#include "publishing/page_failure.h"

TForm_WhatsNew* Form_WhatsNew = nullptr;

namespace {
// No text selection on the page (the context menu is off on the host).
constexpr const char* kNoSelectionScript =
    "document.documentElement.style.userSelect='none';document.documentElement.style.webkitUserSelect='none';";
}  // namespace

TForm_WhatsNew::TForm_WhatsNew(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  if (Form_WhatsNew == nullptr) Form_WhatsNew = this;
  setObjectName("Form_WhatsNew");
  setWindowTitle("Novità sulla nuova versione");
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel("Modifiche apportate a Brivolampex", this);
  Label1->setObjectName("Label1");
  layout->addWidget(Label1);
  WebHost = new QWidget(this);
  WebHost->setObjectName("WebHost");
  WebHost->setContextMenuPolicy(Qt::NoContextMenu);
  WebHost->setMinimumSize(640, 420);
  layout->addWidget(WebHost, 1);
  auto* bar = new QHBoxLayout();
  Label2 = new QLabel("Puoi sempre richiamare questa schermata da Informazioni -> Novità", this);
  Label2->setObjectName("Label2");
  Label3 = new QLabel("  OK  ", this);
  Label3->setObjectName("Label3");
  Label3->setCursor(Qt::PointingHandCursor);
  // QLabel has no clicked signal, so mouse releases on it are caught in eventFilter.
  Label3->installEventFilter(this);
  bar->addWidget(Label2, 1);
  bar->addWidget(Label3);
  layout->addLayout(bar);
  Web = new platform::Browser(this);
  Web->setObjectName("Web");
  // The script runs after each successful load because the style it sets lives in the document and
  // is lost when another page replaces it.
  connect(Web, &platform::Browser::loadFinished, this, [this](bool ok) {
    if (ok) Web->RunScript(kNoSelectionScript);
  });
  platform::KeepWindowOnScreen(*this);
}

void TForm_WhatsNew::Mostra(const std::string& url) {
  show();
  raise();
  if (!Web->Created() && Web->Create(WebHost) && Web->View() != nullptr)
    Web->View()->setContextMenuPolicy(Qt::NoContextMenu);
  ShowItalianPageOnFailure(Web, "le novità");
  Web->Load(url);
}

// Delete-on-close is not set, so close() only hides the window and Form_WhatsNew stays valid for
// the next Mostra.
void TForm_WhatsNew::Label3Click() { close(); }

bool TForm_WhatsNew::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label3 && event->type() == QEvent::MouseButtonRelease) {
    Label3Click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

std::string WhatsNewUrl() { return EndpointUrl(Endpoint::Vendor, "/whatsnew.php"); }

TForm_WhatsNew* MostraWhatsNew(const std::string& url) {
  // The result of new is dropped because the constructor has already stored it in Form_WhatsNew.
  if (Form_WhatsNew == nullptr) new TForm_WhatsNew();
  Form_WhatsNew->Mostra(url);
  return Form_WhatsNew;
}

TForm_WhatsNew* Novit1Click() { return MostraWhatsNew(WhatsNewUrl()); }
