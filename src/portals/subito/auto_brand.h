#pragma once
// Car and bike model and version lists from Subito's template service, for the ad editor.
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/worker_thread.h"
#include "publishing/services.h"

// Worker that fetches one model or version list and puts it into the editor's list
// (car or bike, model or version). The starter sets the
// codes (the text before the first " - " of the chosen entries; the model code empty for a
// model list), the editor, the wait panel and the panel to re-enable, then calls Start().
// Whatever happens, the panel is enabled again and the wait panel hidden at the end.
class TSubitoAutoBrand : public platform::WorkerThread {
 public:
  std::string CarBrand;
  std::string CarModel;
  std::string BikeBrand;
  std::string BikeModel;
  QPointer<QWidget> Editor;     // its list is filled through EditorService().FillList
  // Fills the list instead of the editor's service (a window of this room); user-interface thread.
  std::function<void(const std::vector<std::string>&)> Fill;
  QPointer<QWidget> WaitPanel;  // hidden at the end
  QPointer<QWidget> Panel;      // enabled again at the end

  std::string Name() const override { return "TSubitoAutoBrand"; }

 protected:
  void Execute() override;

 private:
  void ShowResult(const std::vector<std::string>& lines);
  bool received_ = false;  // the portal's list arrived and was read
};

// The request path for the codes given ("" when neither a car nor a bike brand is set).
std::string SubitoAutoBrandPath(const std::string& car_brand, const std::string& car_model,
                                const std::string& bike_brand, const std::string& bike_model);
// The editor list the codes fill (none when neither brand is set).
std::optional<EditorList> SubitoAutoBrandList(const std::string& car_brand, const std::string& car_model,
                                const std::string& bike_brand, const std::string& bike_model);
// One "<id> - <value>" line per "id"/"value" pair of the answer, in order; a version list
// starts with an empty line.
std::vector<std::string> ParseSubitoTemplateList(std::string_view answer, bool versions);

// Longest wait for the whole request (20 s; tests shorten it).
std::chrono::milliseconds SubitoAutoBrandTimeout();
void SetSubitoAutoBrandTimeout(std::chrono::milliseconds timeout);
