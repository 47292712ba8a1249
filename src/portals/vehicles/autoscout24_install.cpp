// The AutoScout24 entry of the connector table, and the connector's links to the settings and
// the windows through the engine's services.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>

#include "core/ini_file.h"
#include "core/lookups.h"
#include "core/settings_store.h"
#include "core/settings_values.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "platform/ui_thread.h"
#include "portals/vehicles/autoscout24_threads.h"
#include "portals/vehicles/vehicles.h"
#include "core/ad_status.h"
#include "publishing/connector_table.h"
#include "publishing/form_doppi.h"
#include "publishing/form_invio_portali.h"
#include "publishing/services.h"

namespace {

// Used both as the connector's tag and for the logo and the portal dialog, so they all name the
// same portal.
constexpr const char* kTag = "autoscout24";

// Collects the stored settings into one plain structure. The threads work on copies of it and do
// not go back to the settings store.
AutoScout24Settings ReadSettings() {
  AutoScout24Settings s;
  s.SubitoEmail = SettingTrimmed(SettingKey::Subito_Email);
  s.Email = SettingTrimmed(SettingKey::Autoscout24_Email);
  s.DealerCode = SettingTrimmed(SettingKey::Autoscout24_Codice);
  // Not trimmed, unlike the mail addresses and the dealer code, since a blank can be part of a
  // password.
  s.Password = SettingText(SettingKey::Autoscout24_Password);
  s.AccessToken = VendorRelayAccessToken();
  s.WaitFixed = SettingChecked(SettingKey::Autoscout24_Attesa_fissa);
  s.WaitSeconds = static_cast<int>(SettingNumber(SettingKey::Autoscout24_Attesa, 20));
  s.WaitRandom = SettingChecked(SettingKey::Autoscout24_Attesa_random);
  s.WaitRangeIndex = SettingIndex(SettingKey::Autoscout24_Attesa_variabile);
  s.CryptaLogo = SettingChecked(SettingKey::Autoscout24_CryptaLogo);
  s.AutoSync = SettingChecked(SettingKey::Autoscout24_AutoSync);
  s.AutoDelete = SettingChecked(SettingKey::AutoScout24_AutoDelete);
  s.Retry = SettingChecked(SettingKey::ReTry);
  const std::string custom = SettingTrimmed(SettingKey::NomePersonalizzato);
  // A custom name wins over the Subito name. The result also becomes the text written on the
  // photos.
  s.SellerName = custom.empty() ? SettingText(SettingKey::Subito_Nome) : custom;
  s.Overlay.Text = s.SellerName;
  s.NameOnPhotos = SettingChecked(SettingKey::Fotoname);
  // An index of -1, as for a list without a selection, becomes 0, so the overlay mode set from it
  // below is never negative.
  s.NamePosition = std::max(0, SettingIndex(SettingKey::NamePosition));
  s.Overlay.Mode = s.NamePosition;
  s.LogoOnlyMain = SettingChecked(SettingKey::LogoOnlyMain);
  s.RandomTextPosition = SettingChecked(SettingKey::PosizioneTesto_Random);
  s.RandomTextPositionNumber = static_cast<int>(SettingNumber(SettingKey::PosizioneTesto_Random_Number, 2));
  s.ShowSyncResult = SettingChecked(SettingKey::Syncresult);
  // Taken as stored; the importer itself limits it to 1 to 7.
  s.ParallelImports = static_cast<int>(SettingNumber(SettingKey::NumeroImportazioni, 5));
  s.Region = SettingText(SettingKey::Subito_Regione);
  // Province comes from the Citta key and Town from the Provincia key. InsertNewAd writes them
  // back to the citta and provincia columns in the same crossed way, so each value ends under its
  // own name.
  s.Province = SettingText(SettingKey::Subito_Citta);
  s.Town = SettingText(SettingKey::Subito_Provincia);
  s.NewResizeImage = SettingChecked(SettingKey::NewResizeImage);
  s.AnnunciPerPagina = static_cast<int>(SettingNumber(SettingKey::AnnunciPerPagina, 500));
  return s;
}

// Null when the main window has not supplied its list; the callers below check for it before use.
QTreeWidget* MainList() {
  auto& main = MainWindowService();
  return main.Lista ? main.Lista() : nullptr;
}

// The portal importer window through the engine's interface.
class ImporterAdapter : public AutoScout24ImportWindow {
 public:
  // Shares ownership of the window, so the window object lives at least as long as the adapter
  // held by the importer and its workers.
  explicit ImporterAdapter(std::shared_ptr<ImporterWindow> window) : window_(std::move(window)) {}
  // Remembers the last text besides showing it, because the engine's RunEnded carries no text
  // while the window's RunEnded wants one. The lock covers only the copy and is released before
  // the window is called.
  void SetStatus(const std::string& text) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_status_ = text;
    }
    window_->SetStatus(text);
  }
  int AddRow(const std::string& caption, const std::string& state) override { return window_->AddRow(caption, state); }
  void SetRow(int row, const std::string& caption, const std::string& state) override {
    window_->SetRow(row, caption, state);
  }
  void RemoveRow(int row) override { window_->RemoveRow(row); }
  bool StopRequested() const override { return window_->StopRequested(); }
  // Shows its text directly and does not store it, so the text handed over at the end stays the
  // last one given to SetStatus.
  void Stopped() override { window_->SetStatus("Status : Sincronizzazione interrotta dall'utente."); }
  void RunEnded(bool reload_list) override {
    // Set before the window's RunEnded, so the window already knows whether anything was imported
    // when it handles the end.
    window_->SetImportedAny(reload_list);
    std::string status;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      status = last_status_;
    }
    window_->RunEnded(status);
  }

 private:
  std::shared_ptr<ImporterWindow> window_;
  std::mutex mutex_;
  std::string last_status_;
};

// Opens the portal dialog for the new ads without waiting for the user. The dialog belongs to
// nobody here: Qt deletes it when it closes.
void OfferToOtherPortals(const std::vector<TMyItem>& items) {
  auto* dialog = new TForm_InvioPortali();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->SelezionaPortali(kTag, items);
  // With no portal to offer, the dialog is closed before it was ever shown, which also frees it
  // through the delete-on-close attribute.
  if (dialog->Lista->topLevelItemCount() == 0) {
    dialog->close();
    return;
  }
  dialog->LabelSelezionati->setText(QString::fromStdString("Annunci da inviare : " + std::to_string(items.size())));
  dialog->show();
}

// Shows the lines in a read-only window without a parent. The text field and the layout belong to
// the window and go with it when it is closed.
void ShowLogWindow(const std::vector<std::string>& lines) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName("Form_Log");
  window->setWindowTitle("Log - Brivolampex");
  auto* memo = new QPlainTextEdit(window);
  memo->setObjectName("Memolog");
  memo->setReadOnly(true);
  QString text;
  for (const std::string& line : lines) text += QString::fromStdString(line) + "\n";
  memo->setPlainText(text);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(memo);
  window->resize(700, 500);
  window->show();
}

}  // namespace

// Fills the engine's host with functions that reach the settings and the windows. They ask for the
// main window's services at each call and not now, so the connector may be installed before the
// main window exists; until then they do nothing or return an empty value.
void InstallAutoScout24Services() {
  AutoScout24Host& host = AutoScout24Services();
  host.Settings = ReadSettings;
  host.SetRowText = [](int row, const std::string& ad_id, int column, const std::string& text) {
    auto& main = MainWindowService();
    // False tells the caller that no row text was set.
    if (main.SetRowText) return main.SetRowText(row, ad_id, column, text);
    return false;
  };
  host.RowStatus = [](int row) -> std::string {
    QTreeWidget* list = MainList();
    // Rows can disappear while a job is running, so an index outside the list gives an empty
    // status instead of a null item.
    if (list == nullptr || row < 0 || row >= list->topLevelItemCount()) return {};
    return list->topLevelItem(row)->text(kListStatusColumn).toStdString();
  };
  // A snapshot: the row numbers are valid only as long as the list is not reloaded or sorted.
  host.ListStatuses = [] {
    std::vector<AutoScout24Host::ListRowStatus> rows;
    QTreeWidget* list = MainList();
    if (list == nullptr) return rows;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      QTreeWidgetItem* item = list->topLevelItem(r);
      rows.push_back({r, item->text(kListAdIdColumn).toStdString(), item->text(kListStatusColumn).toStdString()});
    }
    return rows;
  };
  // Chooses between two services of the main window: one keeps the group filter, the other loads
  // the list with default reload options. The second argument is not used.
  host.ReloadList = [](bool with_group_filter, bool) {
    auto& main = MainWindowService();
    if (with_group_filter && main.ReloadList) main.ReloadList();
    else if (!with_group_filter && main.CaricaLista) main.CaricaLista(ListReload{});
  };
  host.ShowAccountPage = [] {
    if (OptionsService().ShowPage) OptionsService().ShowPage(OptionsPage::AutoScout24Account);
  };
  host.ShowNotice = [](const std::string& text) {
    if (MainWindowService().ShowNotice) MainWindowService().ShowNotice(text);
  };
  host.PortalLogo = [] {
    auto& main = MainWindowService();
    return main.PortalLogo ? main.PortalLogo(kTag) : QPixmap();
  };
  host.OfferToOtherPortals = OfferToOtherPortals;
  host.ShowLog = ShowLogWindow;
}

// Fills the connector's entry in the table. Most members only translate the common request types
// into the arguments of this connector's own functions.
void InstallAutoScout24(PortalConnector& c) {
  InstallAutoScout24Services();
  c.PortalTag = kTag;
  c.PublishClasses = {"TPubblicaAnnuncioAutoScout24"};
  c.Routes = {PublishRoute{{}, AutoScout24StartPublishJob}};
  c.EnqueueAds = [](const EnqueueRequest& r) {
    AutoScout24EnqueueAds(r.Items, r.DelaySeconds, r.Silent, r.IsUpdate, r.WithPhotos);
  };
  c.VerifyAll = [](const VerifyRequest& r) { return AutoScout24VerifyAll(r.Silent); };
  c.DeleteSelected = [](const DeleteRequest& r) { AutoScout24DeleteSelected(r.Silent, r.Items, r.Lista != nullptr); };
  c.ImportStart = [](const ImportRequest& r) {
    // The import reports only through its window, so a request without one is answered with a
    // notice and starts nothing.
    if (!r.Window) {
      platform::NotAvailable("AutoScout24ImportStart");
      return;
    }
    AutoScout24ImportOptions options;
    options.SyncDetails = r.UpdateDetails;
    options.SyncPhotos = r.DownloadPhotos;
    options.Group = r.Group;
    // An empty RemoteId imports the whole list; otherwise the run is limited to that one listing.
    options.SingleListingId = r.RemoteId;
    options.LowerGroup = r.FewestAdsGroup;
    // The returned thread handle is not kept: from here on the run reports through the adapter.
    AutoScout24ImportStart(options, std::make_shared<ImporterAdapter>(r.Window));
  };
  c.CheckCredentials = [] {
    if (AutoScout24CheckCredentials(false))
      platform::Message("AutoScout24", "I dati di accesso ad AutoScout24 sono completi.", platform::Icon::Information);
  };
  c.GetListingId = AutoScout24GetListingId;
  c.IsAdActive = AutoScout24IsPublished;
  c.CancelJob = [](PublishJob job) {
    // Queued jobs never changed the stored row; only the list row shows the cancel.
    if (job) AutoScout24SetRowStatus(job->ListRow, job->AdId, AdStatus::Cancelled, false);
  };
  c.AutoSync = [] { return CurrentAutoScout24Settings().AutoSync; };
  // The portal is offered as a target only when synchronisation is on and all four account values
  // are present: both mail addresses, the dealer code and the password.
  c.SendTargets = {SendTarget{";autoscout24;", "AutoScout24", [] {
                                const AutoScout24Settings s = CurrentAutoScout24Settings();
                                return s.AutoSync && !s.Email.empty() && !s.DealerCode.empty() &&
                                       !s.Password.empty() && !s.SubitoEmail.empty();
                              }}};
  // The dialog's ads are queued without delay and silently, as new listings and not as updates,
  // with their photos.
  c.SendFromDialog = [](const std::vector<TMyItem>& items, const std::vector<std::string>&) {
    AutoScout24EnqueueAds(items, 0, true, false, true);
  };
  c.Services.StartTEliminaAnnunciAutoScout24 = StartTEliminaAnnunciAutoScout24;
  // The matching window's listing: the relay's listwithname answer ("" when it cannot be read).
  // Only a whole list is handed on: anything else becomes a short text that names no listing.
  c.Services.FetchMatchingListing = [] {
    const AutoScout24Settings s = CurrentAutoScout24Settings();
    // A direct call that blocks the caller until the relay answers or the verify timeout runs out.
    RelayAnswer answer = PostRelay(RelayCaller::Verify, s.AccessToken, ListWithNameFields(s));
    if (answer.body.empty()) return std::string();
    std::vector<RemoteOnlyListingLine> lines;
    int count = 0;
    // The parsed lines serve only as a check. The count includes listings whose name is empty, so
    // a list of nameless listings still passes and is handed on as it came.
    if (ReadListWithName(answer.body, lines, count) != RelayListStatus::Ok || count == 0)
      return std::string("Risposta non riconosciuta");
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // answer would be copied.
    return std::move(answer.body);
  };
  c.Services.AutoScout24SearchOnlineListings = [] { AutoScout24SearchOnlineListings(); };
  // One hook shared by the whole program: this assignment replaces whatever was set before.
  DoppiDeleteHook = [](const std::vector<TMyItem>& items, bool) { AutoScout24DeleteFromDoppi(items); };
}
