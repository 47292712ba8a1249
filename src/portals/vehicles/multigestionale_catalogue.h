#pragma once
// The editor's "Recupera dati": the car's technical data and optional-equipment codes from
// the catalogue behind the MultigestionaleMotori new-ad form.
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

#include "platform/worker_thread.h"

// What a version's data answer gives the editor; an unset item leaves the editor's value.
struct MgmCatalogueData {
  std::optional<std::string> Kw, Cv, Doors, Seats, Body;
  std::string OptionalCodes;  // one code per line, each ended by CR LF, no line twice
  int OptionalCount = 0;
};

// Looks for the version in a versions answer; the full code is the version code joined to
// its "iniimm". False when the answer does not list it.
bool MgmFindCatalogueVersion(const std::string& versions, const std::string& version_code, std::string& full_code);
// The editor's items from a version's data answer.
MgmCatalogueData MgmReadCatalogueData(const std::string& answer);

class TRecuperaDatiAuto : public platform::WorkerThread {
 public:
  std::string Name() const override { return "TRecuperaDatiAuto"; }

  std::string BrandCode, ModelCode, VersionCode, RegistrationYear, RegistrationMonth, FuelCode;
  std::string ResponseText;
  QPointer<QWidget> Editor;  // the editor may close while the look-up runs

 protected:
  void Execute() override;

 private:
  void Run();
  void Fill(const MgmCatalogueData& data);
  void Warn(const std::string& text);
  // A look-up that changes nothing: the reason on the editor, "Recupera dati" back.
  void Refuse(const std::string& text);
};

// The editor's button: starts the look-up; false when it could not be started.
bool MultigestionaleMotoriFetchVehicleData(const std::string& brand_code, const std::string& model_code,
                                           const std::string& version_code, QWidget* editor,
                                           const std::string& fuel_code, const std::string& month_code,
                                           const std::string& year);
