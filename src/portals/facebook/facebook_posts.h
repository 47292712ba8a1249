#pragma once
// Posts on the user's Facebook page or personal profile (the page steps of the Marketplace
// publisher) and the reader of the pages the user manages (TSelezionaPagina).
#include <QPointer>

#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "portals/facebook/marketplace_threads.h"

class QComboBox;
class QLabel;

// Most pages the reader takes from one page source.
inline constexpr size_t kMaxManagedPages = 1000;
// The page entries "<name> - <id>" of the pages list in a page source, in one pass, at most
// kMaxManagedPages of them.
std::vector<std::string> ParseManagedPages(const std::string& page_text);

class TSelezionaPagina : public platform::WorkerThread {
 public:
  FacebookRunCount RunCount;
  std::string Name() const override { return "TSelezionaPagina"; }
  QPointer<QComboBox> Combo;   // Marketplace_NomePagina
  QPointer<QLabel> Link;       // ScegliPagina
  bool Visible = false;

 protected:
  void Execute() override;

 private:
  void EnableLink();
};
