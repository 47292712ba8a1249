/*
 * Carries a support-ticket request from a menu command to the start of a remote-assistance
 * program. OpenTicket shows the notice and starts a TOpenTicket worker with the e-mail and phone
 * read from the options form. The worker waits, posts them through RequestTicket and queues the
 * answer for TicketAnswered, which reads the program for the chosen variant, starts it or shows a
 * warning, and hides the notice. A failed request travels the same path as an empty answer.
 */
#include "mainwindow/form_assistenza.h"

#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

#include "core/endpoints.h"
#include "options/form_opzioni.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/settings_values.h"
#include "core/system_helpers.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/shell.h"
#include "platform/ui_thread.h"
#include "platform/window_fit.h"

std::atomic<int> TicketDelayMs{2000};
std::atomic<int> TicketReadTimeoutMs{200000};
TForm_Assistenza* Form_Assistenza = nullptr;

namespace {

constexpr const char* kTicketExpired =
    "Il Ticket di assistenza non risulta aperto oppure è scaduto, contatta lo staff per maggiori informazioni.";

void ShowNotice(bool visible) {
  // Hiding a notice that was not built yet needs no window. When showing, the constructor itself
  // stores the new object in Form_Assistenza, so the result of new can be dropped and the pointer
  // is set for the call below.
  if (Form_Assistenza == nullptr) {
    if (!visible) return;
    new TForm_Assistenza();
  }
  Form_Assistenza->setVisible(visible);
}

std::string OptionText(QLineEdit* edit) { return edit != nullptr ? edit->text().toStdString() : std::string(); }

}  // namespace

TForm_Assistenza::TForm_Assistenza(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  // Only the first instance becomes the shared notice; a later one leaves the pointer alone.
  if (Form_Assistenza == nullptr) Form_Assistenza = this;
  setObjectName("Form_Assistenza");
  setWindowTitle("Assistenza");
  auto* layout = new QVBoxLayout(this);
  PanelAvviso = new QLabel("Apertura Ticket in corso,attendere...", this);
  PanelAvviso->setObjectName("PanelAvviso");
  layout->addWidget(PanelAvviso);
  platform::KeepWindowOnScreen(*this);
}

std::string RequestTicket(const std::string& url, const std::string& email, const std::string& phone,
                          int read_timeout_ms) {
  try {
    platform::HttpClient http;
    http.SetFollowRedirects(true);
    http.SetCookiesEnabled(true);
    http.SetAccept("text/html; */*");
    http.SetReadTimeout(std::chrono::milliseconds(read_timeout_ms));
    http.SetTotalTimeout(std::chrono::milliseconds(read_timeout_ms));
    http.SetUserAgent(GetUserAgent());
    // Encoding keeps typed characters from changing the form: a bare "&" would start a new field
    // and a bare "+" would be decoded as a space, so a phone starting "+39" has to travel as
    // "%2B39".
    const std::string body = "email=" + platform::UrlEncode(email) + "&cellulare=" + platform::UrlEncode(phone);
    platform::HttpResponse answer =
        http.Post(url, body, "application/x-www-form-urlencoded; charset=UTF-8");
    // An error page is a failed request, whatever its text.
    if (!answer.Ok() || answer.status != 200) return {};
    return answer.body;
  } catch (...) {
    return {};
  }
}

AssistanceProgram ReadAssistanceProgram(AssistanceVariant variant) {
  AssistanceProgram program;
  try {
    IniFile ini(SettingsFilePath());
    const bool older = variant == AssistanceVariant::Older;
    program.Program = ini.ReadString("Assistenza", older ? "programma_vecchio" : "programma");
    program.Arguments = platform::SplitArguments(ini.ReadString("Assistenza", older ? "parametri_vecchio" : "parametri"));
  } catch (...) {
    // Drops a program name already read when reading the arguments throws, so the caller sees
    // "none set" instead of a program without its arguments.
    program = {};
  }
  return program;
}

void TicketAnswered(const std::string& answer, AssistanceVariant variant) {
  try {
    // The match is exact, so the empty answer of a failed request shows the same warning as an
    // expired ticket.
    if (answer != "1") {
      platform::Message("Attenzione", kTicketExpired, platform::Icon::Warning);
    } else {
      const AssistanceProgram program = ReadAssistanceProgram(variant);
      if (program.Program.empty()) {
        platform::Message("Attenzione",
                          "Il programma di assistenza remota non è impostato, contatta lo staff per maggiori informazioni.",
                          platform::Icon::Warning);
      } else if (!platform::StartProgram(program.Program, program.Arguments)) {
        platform::Message("Attenzione", "Impossibile avviare il programma di assistenza remota.",
                          platform::Icon::Warning);
      }
    }
  } catch (...) {
  }
  // Placed after the try block so that the notice also comes down when something above throws.
  ShowNotice(false);
}

TOpenTicket::TOpenTicket(std::string email, std::string phone, AssistanceVariant variant)
    : email_(std::move(email)), phone_(std::move(phone)), variant_(variant) {}

void TOpenTicket::Execute() {
  std::string answer;
  try {
    // The wait happens on the worker thread, so the notice can be painted meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(TicketDelayMs.load()));
    answer = RequestTicket(EndpointUrl(Endpoint::Vendor, "/getticket.php"), email_, phone_, TicketReadTimeoutMs.load());
  } catch (...) {
    answer.clear();
  }
  // The queued lambda holds copies of the answer and the variant, not this, because it may run
  // after the worker object is gone.
  const AssistanceVariant variant = variant_;
  platform::Queue([answer, variant] { TicketAnswered(answer, variant); });
}

std::shared_ptr<platform::WorkerThread> OpenTicket(AssistanceVariant variant) {
  ShowNotice(true);
  std::string email, phone;
  // The fields are read before the worker starts, since Qt widgets may be used only from the
  // user-interface thread. Without the options form both values stay empty and the request is
  // still made.
  if (Form_Opzioni != nullptr) {
    email = OptionText(Form_Opzioni->Subito_Email);
    phone = OptionText(Form_Opzioni->Subito_Cellulare);
  }
  try {
    return platform::StartWorker<TOpenTicket>(email, phone, variant);
  } catch (...) {
    // Without a worker no answer will be queued to hide the notice, so it is hidden here; the
    // caller gets a null pointer.
    ShowNotice(false);
    return nullptr;
  }
}

std::shared_ptr<platform::WorkerThread> Aprilaconsollediassistenza1Click() {
  return OpenTicket(AssistanceVariant::Integrated);
}

std::shared_ptr<platform::WorkerThread> Vecchiosistemadiassistenza1Click() {
  return OpenTicket(AssistanceVariant::Older);
}
