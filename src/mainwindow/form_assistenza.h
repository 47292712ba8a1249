#pragma once
// The support ticket: asks the vendor whether the user has an open ticket and, when so,
// starts the remote-assistance program named in the settings.
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/worker_thread.h"

class QLabel;

// Waits of the ticket request (2000 ms before it, 200000 ms read time-out); tests shorten them.
extern std::atomic<int> TicketDelayMs;
extern std::atomic<int> TicketReadTimeoutMs;

enum class AssistanceVariant { Integrated, Older };

// The notice shown while the ticket request runs.
class TForm_Assistenza : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Assistenza(QWidget* parent = nullptr);
  QLabel* PanelAvviso = nullptr;  // "Apertura Ticket in corso,attendere..."
};

extern TForm_Assistenza* Form_Assistenza;

// POST "email" and "cellulare" to the ticket script; the answer text, "" on failure.
std::string RequestTicket(const std::string& url, const std::string& email, const std::string& phone,
                          int read_timeout_ms);

// The remote-assistance program and its arguments, from the settings file, section
// "Assistenza": "programma" / "parametri" (integrated) and "programma_vecchio" /
// "parametri_vecchio" (older). An empty program means none is set.
struct AssistanceProgram {
  std::string Program;
  std::vector<std::string> Arguments;
};
AssistanceProgram ReadAssistanceProgram(AssistanceVariant variant);

// User-interface thread, with the ticket answer: "1" starts the program (when one is set),
// anything else shows the expired-ticket warning. The notice is hidden in every case.
void TicketAnswered(const std::string& answer, AssistanceVariant variant);

class TOpenTicket : public platform::WorkerThread {
 public:
  TOpenTicket(std::string email, std::string phone, AssistanceVariant variant);
  std::string Name() const override { return "TOpenTicket"; }

 protected:
  void Execute() override;

 private:
  std::string email_, phone_;
  AssistanceVariant variant_;
};

// Both ticket commands: shows the notice, starts TOpenTicket with Subito_Email and
// Subito_Cellulare. Returns the thread.
std::shared_ptr<platform::WorkerThread> OpenTicket(AssistanceVariant variant);
// TForm1.Aprilaconsollediassistenza1Click and TForm1.BtAssistenzaClick.
std::shared_ptr<platform::WorkerThread> Aprilaconsollediassistenza1Click();
// TForm1.Vecchiosistemadiassistenza1Click.
std::shared_ptr<platform::WorkerThread> Vecchiosistemadiassistenza1Click();
