/*
 * Gives a combo box a list view whose keyboard search looks at the name in "code - name" entries.
 * Keys typed in quick succession build up one text, which is tried as the start of a name and then
 * anywhere in it.
 */
#include "platform/combo_search.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListView>

namespace platform {

namespace {

// Cuts at the first " - " only: "12 - Mele" has it at 2 and gives "Mele", "A - B - C" gives "B -
// C". Without one the whole entry is the name.
QString NameOf(const QString& entry) {
  const qsizetype dash = entry.indexOf(QStringLiteral(" - "));
  return (dash < 0 ? entry : entry.mid(dash + 3)).trimmed();
}

class NameSearchView : public QListView {
 public:
  using QListView::QListView;

  void keyboardSearch(const QString& search) override {
    if (search.isEmpty() || model() == nullptr) return;
    if (!typed_timer_.isValid() || typed_timer_.elapsed() > QApplication::keyboardInputInterval()) typed_.clear();
    typed_timer_.restart();
    typed_ += search;
    const int rows = model()->rowCount(rootIndex());
    // The whole typed text, from the top; the same letter typed again walks the entries with it.
    const bool walking = typed_.size() > 1 && typed_.count(typed_.front()) == typed_.size();
    const QString wanted = walking ? typed_.left(1) : typed_;
    // With no current entry row() is -1, so walking starts at 0. On the last of 5 rows first is 5,
    // and 5 % 5 wraps to the top.
    const int first = walking ? currentIndex().row() + 1 : 0;
    // A name that starts with the text first, then one that holds it.
    for (const bool anywhere : {false, true}) {
      if (anywhere && walking) break;
      for (int step = 0; step < rows; ++step) {
        const int row = (first + step) % rows;
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) continue;
        const QString name = NameOf(index.data().toString());
        if (anywhere ? name.contains(wanted, Qt::CaseInsensitive) : name.startsWith(wanted, Qt::CaseInsensitive)) {
          setCurrentIndex(index);
          scrollTo(index);
          return;
        }
      }
    }
  }

 private:
  QString typed_;
  QElapsedTimer typed_timer_;
};

}  // namespace

void SearchComboByName(QComboBox* combo) {
  if (combo == nullptr) return;
  combo->setView(new NameSearchView(combo));
}

}  // namespace platform
