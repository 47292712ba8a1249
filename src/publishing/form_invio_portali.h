#pragma once
// TForm_InvioPortali: the dialog "Invio ad altri portali" that sends ads to the portals set
// to synchronise automatically.
#include <QDialog>
#include <string>
#include <vector>

#include "publishing/my_item.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TForm_InvioPortali : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_InvioPortali(QWidget* parent = nullptr);

  QTreeWidget* Lista = nullptr;       // one checkable row per portal (key in column 1)
  QLabel* LabelSelezionati = nullptr;
  QPushButton* BtSend = nullptr;

  // Lists every available row of the registered connectors except those of the source.
  void SelezionaPortali(const std::string& source_tag, const std::vector<TMyItem>& items);
  // Hands each connector its ticked rows.
  void BtSendClick();

  const std::vector<TMyItem>& Items() const { return items_; }

 private:
  std::vector<TMyItem> items_;
};
