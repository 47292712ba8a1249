#pragma once
// The remaining main-window commands as plain functions, the periodic SuperGestionale feed
// watcher and the web-mail window.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/worker_thread.h"

class QTreeWidget;
class QWidget;
class TForm_LoginFacebook;

// The checked rows of the list.
int CheckedCount(const QTreeWidget* lista);
// The customer firm's tyre variant of the CSV exports (off: the standard variant).
extern bool TyreCsvVariant;

// Commands whose windows belong to rooms not built yet: their own refusals first, then the
// missing service reports itself as not available.
void BtAnalisiClick(QTreeWidget* lista, QWidget* main_window);
// TForm1.AnalizzaMercato: the analysis window of a car ad; without its car row says
// kCarWithoutDetails.
void AnalizzaMercato(bool flag, const std::string& ad_id, QWidget* main_window);
inline constexpr const char* kCarWithoutDetails =
    "L'annuncio non ha i dettagli dell'auto (marca, modello, anno...): completali nell'annuncio per analizzare il "
    "mercato.";
void Sceglidallalistaannunci1Click(QTreeWidget* lista, QWidget* main_window);
void Cercatramiteiltitolo1Click(QTreeWidget* lista, QWidget* main_window);
void Mostrapossibiliclientiinteressati1Click(QTreeWidget* lista);
void Esportaannunci1Click(QTreeWidget* lista);
void ImportaAnnunci1Click();
void EsportaAnnunci2Click(QTreeWidget* lista);
void ImportaAnnunci2Click(QWidget* main_window);
void Perilsito1Click(QTreeWidget* lista);
void Perebay1Click(QTreeWidget* lista);
void ImportaCSV1Click();
void ImportadaGestionaleAuto1Click();
void ImportadaSuperGestionaleit1Click();
// Windows created once by other rooms, shown by their object names.
void ArchivioClienti1Click();
void Agenda1Click();
void MostraLog1Click();
void WhatsAppWeb1Click();

// "Apri Casella di posta": only when Posta_link is set; the browser window (returned) shows it.
TForm_LoginFacebook* Caselladiposta1Click();

// --- periodic SuperGestionale import ------------------------------------------------------------

// Length of one countdown step (1000 ms; tests shorten it) and the countdown start.
extern std::atomic<int> AutofeedTickMs;
extern std::atomic<int> AutofeedCountdownStart;  // 300 seconds

// The label text for a countdown: "Prossimo controllo tra : " and the duration.
std::string AutofeedLabelText(int seconds);
inline constexpr const char* kAutofeedStoppedText = "Prossimo controllo tra : --:--:--";

// One due run on the user-interface thread: opens the unattended import when the feed link
// is set and no run is going. True when a run was started.
bool AutofeedRun(const std::string& link_feed);
// True while an unattended run is going.
bool AutofeedRunGoing();

class TSupergestionale_autofeed : public platform::WorkerThread {
 public:
  // label_text gets each countdown text, due each time the countdown ends (both run on the
  // user-interface thread).
  TSupergestionale_autofeed(std::function<void(const std::string&)> label_text, std::function<void()> due);
  std::string Name() const override { return "TSupergestionale_autofeed"; }

 protected:
  void Execute() override;

 private:
  std::function<void(const std::string&)> label_text_;
  std::function<void()> due_;
};

// Supergestionale_autosync checked / unchecked: starts or stops the watcher of the options
// dialog (its label Supergestionale_labelcheck, its link Supergestionale_linkfeed).
std::shared_ptr<platform::WorkerThread> StartSupergestionaleAutofeed();
void StopSupergestionaleAutofeed();
