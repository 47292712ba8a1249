#include "platform/date_fields.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace platform {

namespace {

class ClickedPartSelector : public QObject {
 public:
  explicit ClickedPartSelector(QDateTimeEdit* field) : QObject(field), field_(field) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The press has put the cursor, and so the field's current part, under the mouse.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        !static_cast<QLineEdit*>(watched)->hasSelectedText())
      field_->setSelectedSection(field_->currentSection());
    return false;
  }

 private:
  QDateTimeEdit* field_;
};

}  // namespace

void TypeOverClickedPart(QDateTimeEdit* field) {
  if (field == nullptr) return;
  if (auto* line = field->findChild<QLineEdit*>()) line->installEventFilter(new ClickedPartSelector(field));
}

}  // namespace platform
