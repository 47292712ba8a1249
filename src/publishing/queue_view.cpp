/*
 * Mirrors the waiting jobs of PublishQueue into a tree widget it does not own. SetQueueView stores
 * and lays out the widget, then calls RefreshQueueView, which walks the queue in order and matches
 * rows by position: row n shows the nth non-null job. Existing rows are reused and their cells
 * compared first, so repeated refreshes during a countdown repaint little.
 */
#include "publishing/queue_view.h"

#include <algorithm>
#include <cstdlib>

#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>

#include "publishing/engine_timing.h"
#include "publishing/publish_queue.h"

namespace {

// QPointer turns null by itself when the widget is destroyed, so a later refresh returns early
// instead of using a dead pointer.
QPointer<QTreeWidget> queue_view;

QString PortalName(const std::string& tag) {
  static const struct {
    const char* tag;
    const char* name;
  } kNames[] = {{"subito", "Subito"},
                {"marketplace", "Marketplace"},
                {"mercatini", "Gruppi Facebook"},
                {"aaannunci", "AAAnnunci"},
                {"multipubblicatore", "Multipubblicatore"},
                {"instagram", "Instagram"},
                {"tessivarno", "Tessivarno"},
                {"autoscout24", "AutoScout24"},
                {"multigestionalemotori", "MultigestionaleMotori"},
                {"idealista", "Idealista"},
                {"sitoweb", "Sito Web"},
                {"ebay", "eBay"}};
  for (const auto& n : kNames)
    if (tag == n.tag) return QString::fromLatin1(n.name);
  // A tag without an entry in the table is shown as it is.
  return QString::fromStdString(tag);
}

// The date is added only when the start falls on another day: 20 seconds from 23:59:50 gives
// tomorrow's date with 00:00:10.
QString StartText(const TPubblicaAnnuncioPortale& job, const QDateTime& now) {
  if (job.DelaySeconds <= 0) return QStringLiteral("Appena possibile (in attesa del proprio turno)");
  const QDateTime start = now.addSecs(job.DelaySeconds);
  const QString time = start.date() == now.date() ? start.toString("HH:mm:ss") : start.toString("dd/MM/yyyy HH:mm:ss");
  return QStringLiteral("Alle %1").arg(time);
}

}  // namespace

void SetQueueView(QTreeWidget* view) {
  queue_view = view;
  if (view == nullptr) return;
  view->setColumnCount(3);
  view->setHeaderLabels({"Portale", "Annuncio in attesa", "Partenza"});
  view->setRootIsDecorated(false);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  view->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  view->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  RefreshQueueView();
}

QTreeWidget* QueueView() { return queue_view.data(); }

void RefreshQueueView() {
  QTreeWidget* view = queue_view.data();
  if (view == nullptr) return;
  const QDateTime now = EngineNow();
  int n = 0;
  for (const auto& job : PublishQueue) {
    if (!job) continue;
    // A new item is appended last, which is position n, so rows stay in queue order.
    QTreeWidgetItem* row = n < view->topLevelItemCount() ? view->topLevelItem(n) : new QTreeWidgetItem(view);
    const QString title = job->Title.empty() ? QStringLiteral("Annuncio %1").arg(QString::fromStdString(job->AdId))
                                             : QString::fromStdString(job->Title);
    const QString start = StartText(*job, now);
    if (row->text(0) != PortalName(job->PortalTag)) row->setText(0, PortalName(job->PortalTag));
    if (row->text(1) != title) row->setText(1, title);
    // A start time that only moved by the count-down's rounding keeps its text.
    const QDateTime shown = QDateTime::fromSecsSinceEpoch(row->data(2, Qt::UserRole).toLongLong());
    const QDateTime wanted = now.addSecs(job->DelaySeconds);
    // Column 2 keeps in UserRole the start second its text stands for. With 10:00:00 stored, a
    // wanted 10:00:02 keeps the text and 10:00:03 rewrites it. A delay of zero or less always
    // rewrites, so the clock time gives way to the waiting text.
    if (row->text(2).isEmpty() || job->DelaySeconds <= 0 || std::llabs(shown.secsTo(wanted)) > 2) {
      row->setText(2, start);
      row->setData(2, Qt::UserRole, static_cast<qlonglong>(wanted.toSecsSinceEpoch()));
    }
    // Null entries are not counted, so n ends as the number of rows to keep; the rows past it are
    // deleted below.
    ++n;
  }
  while (view->topLevelItemCount() > n) delete view->topLevelItem(view->topLevelItemCount() - 1);
  view->setVisible(n > 0);
  // Tall enough for the waiting rows, never more than half of the tab.
  if (n > 0) {
    // With a 24 pixel header and 18 pixel rows, 3 jobs give 24 + 54 + 6 = 84, while 20 jobs would
    // give 390 and stop at 260.
    const int row_height = std::max(view->sizeHintForRow(0), 18);
    view->setFixedHeight(std::min(view->header()->sizeHint().height() + row_height * n + 6, 260));
  }
}
