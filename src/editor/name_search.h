#pragma once
// Typing in a "<code> - <name>" list finds the entry by its name ("Milano" finds
// "015146 - Milano"), as the user's choice would, instead of by the code in front.
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QComboBox;

class NameSearch : public QObject {
  Q_OBJECT
 public:
  // Watches the list's keys; the list takes ownership.
  static void Install(QComboBox* list);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit NameSearch(QComboBox* list);
  QComboBox* list_;
  QString typed_;
  QElapsedTimer since_last_;
};

// The first entry whose name (the text after " - ", or the whole text) begins with the
// typed text, any letter case; otherwise the first whose name contains it; -1 for none.
int FindEntryByName(const QComboBox* list, const QString& typed);
