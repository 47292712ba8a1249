/*
 * Runs the eBay consent login from a worker thread: the window is touched inside
 * platform::Synchronize, while the waits between polls stay on the worker, so the interface is not
 * held up by them. The login first opens or reuses the window and waits for its browser, then
 * loads the consent address and polls the window's address until a code can be read from it. The
 * window is closed before the code is exchanged for tokens. The stop flag is looked at before each
 * poll.
 */
#include "portals/api/ebay_windows.h"

#include <chrono>
#include <thread>

#include "core/log.h"
#include "platform/ui_thread.h"
#include "portals/api/ebay_protocol.h"
#include "publishing/browser_windows.h"
#include "publishing/publish_queue.h"

namespace {

EbayConsentTiming consent_timing;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Stopped(const std::shared_ptr<std::atomic<bool>>& stop) { return stop != nullptr && *stop; }

// The null test belongs inside the synchronized block: the QPointer becomes null when the window
// is destroyed, which could otherwise happen between the test and close().
void CloseWindow(QPointer<TForm_LoginFacebook>& window) {
  platform::Synchronize([&window] {
    if (!window.isNull()) window->close();
  });
}

}  // namespace

EbayConsentTiming& EbayConsentTimes() { return consent_timing; }
void ResetEbayConsentTimes() { consent_timing = EbayConsentTiming{}; }

bool EbayConsentLogin(QPointer<TForm_LoginFacebook>& window, std::string& consent_address,
                      std::string& current_address, const std::shared_ptr<std::atomic<bool>>& stop) {
  const EbayAppIdentity identity = ReadEbayAppIdentity();
  if (!identity.Complete()) {
    AddLog("eBay: applicazione non configurata (clientid, clientsecret, redirectname)");
    return false;
  }
  platform::Synchronize([&window] {
    if (!window.isNull()) return;
    window = new TForm_LoginFacebook();
    window->PortalTag = "ebay";
    window->setWindowTitle(QString::fromStdString("Gestione " + CurrentPortal));
    window->ShowDebugControls(true);
    AddBrowserForm(window);
    window->show();
    window->CreaBrowser(window->CreaWindowParent());
  });

  consent_address = EbayConsentAddress(identity);
  // A copy, so a change of the timings during a login does not move the loop limits. By default
  // the browser gets 60 polls of 100 ms, about 6 seconds, and the address 300 polls of 1000 ms,
  // about 5 minutes.
  const EbayConsentTiming timing = consent_timing;
  bool ready = false;
  for (int i = 0; i < timing.BrowserPolls && !ready && !Stopped(stop); ++i) {
    platform::Synchronize([&] { ready = !window.isNull() && window->BrowserCreated; });
    if (!ready) Pause(timing.BrowserPollMs);
  }
  if (!ready) {
    CloseWindow(window);
    return false;
  }
  platform::Synchronize([&] {
    if (!window.isNull()) window->NavigateTo(consent_address);
  });

  std::string code;
  for (int i = 0; i < timing.AddressPolls && code.empty() && !Stopped(stop); ++i) {
    bool open = false;
    platform::Synchronize([&] {
      open = !window.isNull() && window->isVisible();
      if (open) current_address = window->CurrentAddress();
    });
    if (!open) break;  // closed by the user
    code = EbayCodeFromRedirect(current_address);
    if (code.empty()) Pause(timing.AddressPollMs);
  }
  CloseWindow(window);
  if (code.empty()) return false;
  std::string access, refresh;
  long long lifetime = 0;
  return EbayExchangeAuthCode(code, access, refresh, lifetime);
}
