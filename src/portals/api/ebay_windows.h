#pragma once
// The eBay consent login in the embedded browser: the user signs in on eBay's page and
// grants access; the authorisation code that eBay puts into the address it sends the
// browser to is exchanged for the tokens.
#include <QPointer>

#include <atomic>
#include <memory>
#include <string>

class TForm_LoginFacebook;

// Waits of the consent login (tests shorten them).
struct EbayConsentTiming {
  int BrowserPollMs = 100;   // waiting for the window's browser
  int BrowserPolls = 60;
  int AddressPollMs = 1000;  // watching the window's address
  int AddressPolls = 300;
};
EbayConsentTiming& EbayConsentTimes();
void ResetEbayConsentTimes();

// Run from a worker thread. Opens the consent window (unless window already holds one),
// loads the consent page, watches its address for the code, exchanges it and closes the
// window in every case. stop (may be null) ends the wait early. True with new tokens stored.
bool EbayConsentLogin(QPointer<TForm_LoginFacebook>& window, std::string& consent_address,
                      std::string& current_address, const std::shared_ptr<std::atomic<bool>>& stop);
