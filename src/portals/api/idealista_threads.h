#pragma once
// Idealista's publish, verify, activation and agent threads, the matching lister, and the
// commands that start them. Threads copy what they need when they are made and reach widgets
// only through platform::Synchronize / Queue.
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "core/photo_overlays.h"
#include "platform/worker_thread.h"
#include "publishing/publish_thread.h"
#include "portals/api/idealista_protocol.h"
#include "publishing/my_item.h"
#include "publishing/run_rows.h"

class QTreeWidget;
class TForm_Abbina;
class TForm_Status;
class TForm_Upload;
struct EnqueueRequest;
struct TPubblicaAnnuncioPortale;
struct UploadFlags;

struct IdealistaPhotoSettings {
  std::string CompanyName;
  bool NameFlag = false;
  int NamePosition = 0;
  bool LogoOnlyMain = false;
  bool RandomPosition = false;
  int RandomPositionNumber = 2;
  bool Crypta = false;  // IdeaLista_Cryptalogo
  PhotoOverlaySettings Overlay;
};

// Feed key, account, debug mode and photo options as the options dialog holds them.
struct IdealistaSettings {
  std::string FeedKey;
  std::string Email;
  std::string Phone;
  bool Debug = false;
  bool Microsite = false;
  bool AutoSync = true;
  IdealistaPhotoSettings Photos;
};
IdealistaSettings ReadIdealistaSettings();

class TPubblicaAnnuncioidealista : public PublishThreadBase {
 public:
  std::string Name() const override { return "TPubblicaAnnuncioidealista"; }

  std::string Title;
  std::vector<std::string> ActionLines;
  IdealistaSettings Settings;
  std::string PropertyId;
  std::string Answer;
  // The new property's id and status were stored: it exists on idealista.
  bool PropertyStored = false;
  std::string StoredStatus;

 protected:
  void Run() override;
  void Crashed(const std::string& what) override;
  void CancelledStep() override;

 private:
  void Fail(const IdealistaAnswer& answer, bool with_text = true);
  IdealistaActionList Lines(const std::string& action) const;
  bool StorePropertyId(std::string& why);
  void FailPropertyNotStored(const std::string& why);
};

class TVerificaTuttiidealista : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TVerificaTuttiidealista"; }
  IdealistaSettings Settings;
  QPointer<TForm_Status> Panel;
  int Count = 0;

 protected:
  void Execute() override;
};

class TAttivaDisattivaAnnunciidealista : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TAttivaDisattivaAnnunciidealista"; }
  std::vector<TMyItem> Items;  // Row, LocalId (status row id), RemoteId (adid), AdId
  bool Reactivate = false;
  IdealistaSettings Settings;
  QPointer<TForm_Status> Panel;
  int Index = 0;
  // The rows the command marked, with what they held; a row still marked at the end gets it back.
  RunRows Marked{"table_idealista_annunci", {}, AdStatus::Deleting};

 protected:
  void Execute() override;
};

class TManageUseridealista : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TManageUseridealista"; }
  std::string Action, ContactId, FirstName, LastName, Email, Phone;
  IdealistaSettings Settings;
  std::string ErrorText;

 protected:
  void Execute() override;
};

class TAbbinaTuttiIdealista : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TAbbinaTuttiIdealista"; }
  IdealistaSettings Settings;
  QPointer<TForm_Abbina> Window;

 protected:
  void Execute() override;
};

// --- commands (user-interface thread) -------------------------------------------------------

void IdealistaEnqueueAds(const EnqueueRequest& request);
void IdealistaStartPublishJob(std::shared_ptr<TPubblicaAnnuncioPortale> job);
bool IdealistaVerifyAll(bool silent);
void IdealistaDeactivateSelected(bool silent, QTreeWidget* lista);
// mode 1 reactivates, 0 deactivates; false when nothing was started.
bool StartTAttivaDisattivaAnnunciidealista(const std::vector<TMyItem>& items, int mode, const std::string& email,
                                           const std::string& phone, const std::string& extra,
                                           const std::string& feed_key, TForm_Status* panel, bool debug);
void StartTManageUseridealistaThread(const std::string& action, const std::string& email, const std::string& phone,
                                     const std::string& feed_key, const std::string& contact_id,
                                     const std::string& name, const std::string& surname,
                                     const std::string& agent_email, const std::string& agent_phone, bool debug);
// The matching window's lister.
void IdealistaStartMatchingList(TForm_Abbina* window, const std::string& title);

// The agent list and the editor's chooser.
void IdealistaFillAgentCombo(std::vector<std::string>& entries);
std::string IdealistaGetAgentContactId(const std::string& agent_id);
void IdealistaShowAgentChooser(QWidget* editor, bool select);
