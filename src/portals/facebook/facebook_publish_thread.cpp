/*
 * Carries the common course of a Facebook publication, from the panel and the browser to the end
 * of a failed or cancelled run. StartOnFacebookPanel ties the thread to its panel and cancel flags
 * before starting it, and OpenBrowser hands those flags to the browser driver. The wait and click
 * helpers return false after calling Fail, which shows the error, stores the status and closes the
 * browser, so a step only has to return. Panel changes go through the user-interface thread.
 */
#include "portals/facebook/facebook_publish_thread.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <typeinfo>

#include "core/ad_helpers.h"
#include "core/ad_status.h"
#include "core/database.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/ui_thread.h"
#include "publishing/connector_commands.h"
#include "portals/facebook/marketplace_protocol.h"
#include "publishing/form_upload.h"
#include "publishing/upload_photos.h"

void ReadFacebookPhotoSettings(FacebookPhotoSettings& s, SettingKey visible_key, SettingKey scramble_key) {
  s.SellerName = GetSellerName(SettingText(SettingKey::NomePersonalizzato), SettingText(SettingKey::Subito_Nome));
  s.ShowNameOnPhotos = SettingChecked(SettingKey::Fotoname);
  // A list without a selection has index -1, which becomes the first position.
  s.NamePosition = std::max(0, SettingIndex(SettingKey::NamePosition));
  s.LogoOnlyMain = SettingChecked(SettingKey::LogoOnlyMain);
  s.Visible = SettingChecked(visible_key);
  s.ScrambleLogo = SettingChecked(scramble_key);
  s.RandomTextPosition = SettingChecked(SettingKey::PosizioneTesto_Random);
  s.RandomTextCount = static_cast<int>(SettingNumber(SettingKey::PosizioneTesto_Random_Number, 2));
  ReadOverlaySettings(s);
}

FacebookPublishThread::FacebookPublishThread() {
  WaitSeconds = 0;
  Progress = 0;
  // Flags of its own, so the pointer is valid before a panel exists; StartOnFacebookPanel replaces
  // them with the panel's.
  PanelFlags = std::make_shared<UploadFlags>();
}

void FacebookPublishThread::TakeJob(const TPubblicaAnnuncioPortale& job) {
  AdId = job.AdId;
  ListRow = job.ListRow;
  Title = job.Title;
  Body = job.Body;
  Price = job.Price;
  City = job.CityCode;
  CategoryCode = job.CategoryCode;
  FieldBlock = job.FieldBlock;
}

void FacebookPublishThread::Crashed(const std::string& what) {
  AddLog(LogName() + ", pubblicazione annuncio " + AdId + " : " + what);
  Fail("Status : " + what);
}

void FacebookPublishThread::CancelledEnd() {
  Photos.clear();
  if (!InCountdown) {
    platform::Synchronize([&] {
      if (Panel) Panel->StartCloseCountdown();
    });
  } else {
    ShowError("Status : Interrotto dall'utente.");
  }
  WriteStatus(-1, AdStatus::Cancelled);
}

// May be called at several steps of a cancelled run; cancel_written_ lets only the first call
// write.
void FacebookPublishThread::CancelledStep() {
  if (cancel_written_) return;
  cancel_written_ = true;
  WriteStatus(ListRow, AdStatus::Cancelled);
}

void FacebookPublishThread::CountdownPause() { PauseMs(1000); }

void FacebookPublishThread::ShowError(const std::string& text) {
  ErrorText = text;
  platform::Synchronize([&] {
    // Tested on the user-interface thread, where panels live. Without a panel the error text is
    // kept and the list row still gets it.
    if (!Panel) return;
    Panel->SetStatus(text, true);
    Panel->RiprovaBt->setEnabled(true);
    Panel->RiprovaBt->show();
    Panel->BtChiudi->show();
    Panel->MuoviFormAtBottom();
  });
  ListRowText(text);
}

// Does not stop the run by itself: the caller has to return. AfterFailure comes last, when the
// status is written and any requested closing of the browser is done.
void FacebookPublishThread::Fail(const std::string& text, bool close_window) {
  Photos.clear();
  ShowError(text);
  // The row never stays "in corso": a cancel writes its own text, any other failure the error.
  WriteStatus(-1, Cancelled() ? AdStatus::Cancelled : AdStatus::PublishError);
  if (close_window) {
    D.CloseBrowserWindow();
    PauseMs(500);
  }
  AfterFailure(text);
}

bool FacebookPublishThread::WaitOrFail(int limit, const std::string& wanted, const std::string& failure) {
  return WaitOrFail(limit, wanted, {}, failure);
}

bool FacebookPublishThread::WaitOrFail(int limit, const std::string& wanted, const std::string& gone,
                                       const std::string& failure) {
  if (D.WaitFor(limit, wanted, gone)) return true;
  Fail(failure);
  return false;
}

bool FacebookPublishThread::ClickAtPoint(double offset, const std::string& failure) {
  if (!D.TakeClickPoint(offset)) {
    Fail(failure);
    return false;
  }
  D.ClickAt();
  return true;
}

bool FacebookPublishThread::ClickMarker(int limit, double offset, const std::string& missing,
                                        const std::string& failure) {
  // Drops the text read earlier, so that the marker of a previous locator is not taken for the new
  // one.
  D.PageText.clear();
  return WaitOrFail(limit, "\"mypos|", missing) && ClickAtPoint(offset, failure);
}

void FacebookPublishThread::OpenBrowser(bool visible, int speed_divisor) {
  D.Visible = visible;
  // At least 1, because pauses are divided by it: OpenFacebookHome waits 2500 ms at 1 and 1250 ms
  // at 2.
  D.SpeedDivisor = std::max(1, speed_divisor);
  auto flags = PanelFlags;
  // The lambda owns a share of the flags, so they stay alive as long as the driver can ask. They
  // must be the panel's by now, since a later change of PanelFlags would not reach it.
  D.StopFlag = [flags] { return flags->Cancelled.load(); };
  D.OpenUntilReady(1000, 1000);
  PauseMs(1000);
}

void FacebookPublishThread::LoadPhotos(const FacebookPhotoSettings& s, int limit) {
  if (!Database) return;
  CaricaImmaginiBase64SuStringList(*Database, AdId, s.SellerName, Photos, false, s.ShowNameOnPhotos, limit,
                                   s.NamePosition, s.ScrambleLogo, s.LogoFile, s.LogoTransparency, s.LogoSize,
                                   s.LogoAlignment, s.NameBackColour, s.NameBorderColour, s.NameTextColour,
                                   s.NamePercent, s.NameFont, s.LogoOnlyMain, true, 0, false, "", s.RandomTextPosition,
                                   s.RandomTextCount);
}

bool FacebookPublishThread::OpenFacebookHome(bool visible, int speed_divisor) {
  OpenBrowser(visible, speed_divisor);
  const LoginState login = D.CheckLogin(FacebookAddress("/"));
  PauseMs(2500 / D.SpeedDivisor);
  if (login == LoginState::NotLoaded) {
    Fail(kFacebookConnectionFailure);
    return false;
  }
  if (login == LoginState::LoginForm) {
    // Fail closes this run's browser before the login window is brought up.
    Fail("Status : Login necessario!!");
    ShowLogin();
    PauseMs(500);
    return false;
  }
  return true;
}

void FacebookPublishThread::StopOtherRuns(const std::function<bool(const PublishJob&)>& drop,
                                          const std::function<void(const PublishJob&)>& dropped) {
  for (const auto& running : RunningPublishers) {
    auto* other = dynamic_cast<FacebookPublishThread*>(running.get());
    // Compares exact types, so a run of one portal does not cancel those of another that share
    // this base class.
    if (other == nullptr || other == this || typeid(*other) != typeid(*this)) continue;
    // Goes through the panel's own cancel while its button is enabled; otherwise the flag is set
    // directly.
    if (other->Panel && other->Panel->BtAnnulla->isEnabled()) other->Panel->BtAnnullaClick();
    else other->PanelFlags->Cancelled = true;
  }
  // The jobs are collected first because removing them would change the queue while it is being
  // walked. The copies also keep each job available for dropped after its removal.
  std::vector<PublishJob> gone;
  for (const auto& job : PublishQueue)
    if (job && drop(job)) gone.push_back(job);
  for (const auto& job : gone) {
    RemoveFromPublishQueue(job.get());
    dropped(job);
  }
}

// With a limit of 20, a missing or unreadable count gives 10 and a count of 0 gives 1; with a
// limit of 5, a count of 12 gives 5.
int FacebookPhotoLimit(const std::string& field_block, int photo_limit) {
  int photo_count = 10;
  if (auto n = ParseInteger(FieldValue(field_block, "foto"))) photo_count = *n;
  return std::max(1, std::min(photo_limit, photo_count));
}

// TakeJob must have filled the thread before this, as the panel copies its body. Panel and flags
// are set before Start, so that Annulla works from the first step.
void StartOnFacebookPanel(const TPubblicaAnnuncioPortale& job, const std::shared_ptr<FacebookPublishThread>& thread,
                          const std::string& tag, const std::string& caption, const QPixmap* logo) {
  TForm_Upload* panel = ShowPublishPanel(job, tag, caption);
  if (logo != nullptr) panel->ImagePortale->setPixmap(*logo);
  panel->Body = thread->Body;
  thread->Panel = panel;
  thread->PanelFlags = panel->Flags;
  AddRunningPublisher(thread);
  thread->Start();
}
