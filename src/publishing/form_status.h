#pragma once
// TForm_Status: the panel of one running operation (verify, delete, import, match) inside
// the main window's MyListaOperazioni. Worker threads keep a copy of Stop and a QPointer to
// the panel, used only on the user-interface thread.
#include <QFrame>
#include <QPointer>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;

class TForm_Status : public QFrame {
  Q_OBJECT
 public:
  // box: the operations box (OperationsBox() when null); aligned to the top.
  explicit TForm_Status(QWidget* box = nullptr);

  QLabel* Operazione = nullptr;
  QLabel* Status = nullptr;
  QLabel* StatusEliminazioni = nullptr;
  QLabel* ImagePortale = nullptr;
  QPushButton* BtInterrompi = nullptr;
  QTimer* TimerClose = nullptr;

  std::string PortalTag;
  // Set by BtInterrompi; the operation's thread checks it.
  std::shared_ptr<std::atomic<bool>> Stop = std::make_shared<std::atomic<bool>>(false);
  bool Stopped() const { return *Stop; }

  void BtInterrompiClick();
  // Arms TimerClose; when it fires the panel closes through ChiudiFormOperazioni.
  void StartClose();
  void TimerCloseTimer();
};

// Open operation panels; a command adds its panel after showing it.
extern std::vector<QPointer<TForm_Status>> OpenStatusForms;
// Adds a panel to OpenStatusForms and shows the operations area.
void AddStatusForm(TForm_Status* panel);
// TForm1.ShowListaOperazioni: shows or hides PanelOperazioni, titled with the open count.
void ShowListaOperazioni(bool show);
// TForm1.ChiudiFormOperazioni: closes one panel, updates the title, hides the area when
// no panel is left.
void ChiudiFormOperazioni(TForm_Status* panel);
