/*
 * Offers the send targets of the other portals as checkable rows and sends the stored ads to the
 * ticked ones. SelezionaPortali must run first: it keeps a copy of the items and builds the rows,
 * each carrying its portal tag and target key as hidden data. BtSendClick groups the ticked keys
 * by tag and calls each connector once, then accepts the dialog.
 */
#include "publishing/form_invio_portali.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "core/log.h"
#include "publishing/publish_queue.h"

namespace {
constexpr int kTagRole = Qt::UserRole;
constexpr int kKeyRole = Qt::UserRole + 1;
}  // namespace

TForm_InvioPortali::TForm_InvioPortali(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_InvioPortali");
  setWindowTitle(QString::fromUtf8("Invio ad altri portali"));
  Lista = new QTreeWidget(this);
  Lista->setObjectName("Lista");
  Lista->setHeaderLabels({QString::fromUtf8("Portale")});
  Lista->setRootIsDecorated(false);
  LabelSelezionati = new QLabel(this);
  LabelSelezionati->setObjectName("LabelSelezionati");
  BtSend = new QPushButton(QString::fromUtf8("Invia"), this);
  BtSend->setObjectName("BtSend");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelSelezionati);
  layout->addWidget(Lista);
  layout->addWidget(BtSend);
  connect(BtSend, &QPushButton::clicked, this, [this] { BtSendClick(); });
}

void TForm_InvioPortali::SelezionaPortali(const std::string& source_tag, const std::vector<TMyItem>& items) {
  items_ = items;
  Lista->clear();
  for (const auto& tag : DispatchPortalOrder()) {
    if (tag == source_tag) continue;
    const PortalConnector* connector = FindPortalConnector(tag);
    // A connector without SendFromDialog could not be served by BtSendClick, so its targets are
    // not listed.
    if (connector == nullptr || !connector->SendFromDialog) continue;
    for (const auto& target : connector->SendTargets) {
      // A target with no Available function counts as available.
      if (target.Available && !target.Available()) continue;
      auto* row = new QTreeWidgetItem(Lista, {QString::fromStdString(target.Caption)});
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, Qt::Unchecked);
      // Kept under user roles of column 0, so the row shows only the caption.
      row->setData(0, kTagRole, QString::fromStdString(tag));
      row->setData(0, kKeyRole, QString::fromStdString(target.Key));
    }
  }
  LabelSelezionati->setText(QString("Annunci selezionati : %1").arg(items_.size()));
}

void TForm_InvioPortali::BtSendClick() {
  std::map<std::string, std::vector<std::string>> ticked;
  for (int i = 0; i < Lista->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = Lista->topLevelItem(i);
    if (row->checkState(0) != Qt::Checked) continue;
    // Two ticked rows of one portal become one entry with two keys, in list order, and so a single
    // call.
    ticked[row->data(0, kTagRole).toString().toStdString()].push_back(
        row->data(0, kKeyRole).toString().toStdString());
  }
  // Walks the dispatch order because the map would give the tags alphabetically.
  for (const auto& tag : DispatchPortalOrder()) {
    auto it = ticked.find(tag);
    if (it == ticked.end()) continue;
    const PortalConnector* connector = FindPortalConnector(tag);
    if (connector == nullptr || !connector->SendFromDialog) continue;
    // Caught per portal, so a failure is logged and the remaining portals still get their ads.
    try {
      connector->SendFromDialog(items_, it->second);
    } catch (const std::exception& e) {
      AddLog("Invio ad altri portali (" + tag + ") : " + e.what());
    }
  }
  accept();
}
