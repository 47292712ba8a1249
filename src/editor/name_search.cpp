/*
 * Selects a combo box entry by the name typed on the keyboard. The event filter adds printable
 * keys to typed_ and passes the whole text to FindEntryByName, so "m" and then "i" searches for
 * "mi"; after more than a second's pause the text starts afresh.
 */
#include "editor/name_search.h"

#include <QComboBox>
#include <QKeyEvent>

namespace {

QString NameOf(const QString& entry) {
  const int dash = entry.indexOf(" - ");
  return dash >= 0 ? entry.mid(dash + 3) : entry;
}

}  // namespace

int FindEntryByName(const QComboBox* list, const QString& typed) {
  if (list == nullptr || typed.isEmpty()) return -1;
  for (int i = 0; i < list->count(); ++i)
    if (NameOf(list->itemText(i)).startsWith(typed, Qt::CaseInsensitive)) return i;
  for (int i = 0; i < list->count(); ++i)
    if (NameOf(list->itemText(i)).contains(typed, Qt::CaseInsensitive)) return i;
  return -1;
}

NameSearch::NameSearch(QComboBox* list) : QObject(list), list_(list) { since_last_.start(); }

void NameSearch::Install(QComboBox* list) {
  if (list != nullptr) list->installEventFilter(new NameSearch(list));
}

bool NameSearch::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_ || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) || text.isEmpty() ||
      !text.at(0).isPrint())
    return false;
  // A pause starts a new search, as a list's own key search does.
  if (since_last_.restart() > 1000) typed_.clear();
  typed_ += text;
  const int found = FindEntryByName(list_, typed_);
  if (found >= 0 && found != list_->currentIndex()) {
    // Qt does not emit activated for this call, so it is emitted by hand and the handlers run as
    // after a user's choice.
    list_->setCurrentIndex(found);
    emit list_->activated(found);
  }
  // Swallowed even without a match, to keep it from the list's own search.
  return true;
}
