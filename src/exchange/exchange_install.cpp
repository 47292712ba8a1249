// The import window's opener and the room's start-up work.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/settings_values.h"
#include "exchange/exchange.h"
#include "exchange/form_importa_csv.h"
#include "exchange/form_importer.h"
#include "exchange/form_prestashop.h"
#include "exchange/import_overlay.h"
#include "exchange/vehicle_feeds.h"

// Opens the exchange room's windows and does its start-up work. The manual import window takes its
// profile from the settings file; a dealer-feed window starts the same way, then loses the
// controls its feeds do not use and gets a fixed profile. CaricaImpostazioni has to run first in
// both, since it reads the saved profile and resets which controls show. In an unattended run a
// timer then starts the download. Calls for the portal importers are passed straight on.
void OpenImportaCSV() {
  auto* window = new TForm_ImportaCSV();
  window->CaricaImpostazioni();
  window->AbilitaPulsantiCSV();
  window->show();
}

namespace {

// The dealer-feed window: the feed-link controls only.
TForm_ImportaCSV* NewDealerFeedWindow(const char* profile) {
  auto* window = new TForm_ImportaCSV();
  window->CaricaImpostazioni();
  for (QWidget* w : std::initializer_list<QWidget*>{window->BtScegliFile, window->Label1, window->Tipologia,
                                                    window->StartFrom, window->GroupFullImport, window->BtModImage,
                                                    window->ModificaAttiva, window->SoloPrincipale})
    w->setVisible(false);
  for (QWidget* w : std::initializer_list<QWidget*>{window->Label2, window->LinkFeed, window->BtScarica})
    w->setVisible(true);
  // Comes after CaricaImpostazioni, which overwrites CodiceProfilo with the profile saved in the
  // settings file.
  window->SetProfile(profile);
  return window;
}

}  // namespace

void OpenGestionaleAutoImport() { NewDealerFeedWindow(kProfileGestionaleAuto)->show(); }

void OpenSuperGestionaleImport(const std::string& link_feed, bool unattended) {
  // An unattended run still open is not overlapped by the next one.
  static QPointer<TForm_ImportaCSV> unattended_window;
  if (unattended && unattended_window) return;
  TForm_ImportaCSV* window = NewDealerFeedWindow(kProfileSuperGestionale);
  for (QWidget* w : std::initializer_list<QWidget*>{window->Ebay_Nazione, window->Label_Ebay, window->LabelStart})
    w->setVisible(false);
  if (const std::string failure = LastUnattendedFailure(); !failure.empty())
    window->StatusCSV->setText(QString::fromStdString(failure));
  if (unattended) {
    window->LinkFeed->setText(QString::fromStdString(link_feed));
    // Set before the timer can fire: Downloaded and EndReport read it to press Start by
    // themselves, to note failures instead of showing a box, and to close the window.
    window->AutoFeed = true;
    window->TimerAutoStart->start();
    // The window deletes itself when closed, which clears this pointer and lets the next
    // unattended run open.
    unattended_window = window;
  }
  window->show();
}

void ShowPrestashopImporter() {
  TForm_Prestashop* window = PrestashopWindow();
  window->show();
  window->raise();
}

void InstallExchange() {
  // The web-shop reader exists from the start: the settings loader fills its controls.
  PrestashopWindow();
  // Imports paint the saved frame even when its editor was never opened.
  SetCurrentOverlaySettings(LoadOverlaySettings(SettingsFilePath()));
}

bool ImporterFullRunOpen() { return !OpenImporterWindows().empty(); }

QWidget* OpenPortalImporterFullRun(const std::string& portal_tag, const std::string& deleted_id) {
  return OpenImporterFullRun(portal_tag, deleted_id);
}

QWidget* OpenPortalImporterOneAd(const std::string& portal_tag, const std::string& title, const std::string& remote_id,
                                 const std::string& local_id, bool with_photos) {
  return OpenImporterOneAd(portal_tag, title, remote_id, local_id, with_photos);
}
