/*
 * Turns each kind of dialog into a DialogRequest and gets a DialogReply for it from one place,
 * Ask. There an installed answerer replies in place of the user; without one, ShowReal opens the
 * Qt dialog on the user-interface thread. The public functions fill in the request and reduce the
 * reply to a plain result, where a refusal becomes false, Cancel or an empty value.
 */
#include "platform/dialogs.h"

#include <QAbstractButton>
#include <memory>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <mutex>

#include "platform/ui_thread.h"

namespace platform {
namespace {

// Guards scripted, which can be set on one thread while another one asks.
std::mutex answerer_mutex;
Answerer scripted;

QMessageBox::Icon ToQt(Icon icon) {
  switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

QMessageBox::StandardButtons ToQt(Buttons buttons) {
  switch (buttons) {
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
  }
}

// Anything but Yes, No and Cancel counts as Ok, which suits a box with a single OK button.
Answer FromQt(int button) {
  switch (button) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return Answer::Ok;
  }
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Builds the box without showing it, so its texts and buttons can be looked at without running it;
// ShowReal is what executes it.
std::unique_ptr<QMessageBox> BuildMessageBox(const DialogRequest& r, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(ToQt(r.icon), Q(r.caption), Q(r.text), ToQt(r.buttons), parent);
  const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
      {QMessageBox::Yes, "Sì"}, {QMessageBox::No, "No"}, {QMessageBox::Cancel, "Annulla"}, {QMessageBox::Ok, "OK"}};
  for (const auto& [which, caption] : captions)
    if (QAbstractButton* button = box->button(which)) button->setText(QString::fromUtf8(caption));
  // A question with buttons of its own: the accepting one on OK, the refusing one on Annulla.
  if (r.buttons == Buttons::OkCancel && r.button_texts.size() >= 2) {
    // Both buttons exist here because the box was made with OkCancel. With fewer than two texts
    // the standard captions stay.
    box->button(QMessageBox::Ok)->setText(Q(r.button_texts[0]));
    box->button(QMessageBox::Cancel)->setText(Q(r.button_texts[1]));
  }
  // Bytes that cannot be read as a picture leave the icon of the request in place. The proportions
  // are kept: 128 x 64 is shown as 64 x 32.
  QPixmap picture;
  if (!r.picture.empty() &&
      picture.loadFromData(reinterpret_cast<const uchar*>(r.picture.data()), static_cast<uint>(r.picture.size())))
    box->setIconPixmap(picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return box;
}

namespace {

// Runs the dialog modally and returns once it is closed. It has to be on the user-interface
// thread, which Ask sees to.
DialogReply ShowReal(const DialogRequest& r) {
  DialogReply reply;
  QWidget* parent = QApplication::activeWindow();
  switch (r.kind) {
    case DialogKind::Message: {
      std::unique_ptr<QMessageBox> box = BuildMessageBox(r, parent);
      reply.answer = FromQt(box->exec());
      break;
    }
    case DialogKind::InputBox: {
      QInputDialog input(parent);
      input.setWindowTitle(Q(r.caption));
      input.setLabelText(Q(r.text));
      input.setTextValue(Q(r.value));
      input.setOkButtonText("OK");
      input.setCancelButtonText("Annulla");
      const bool ok = input.exec() == QDialog::Accepted;
      reply.answer = ok ? Answer::Ok : Answer::Cancel;
      // Filled in even after a cancel; InputBox looks at the answer before it uses the value.
      reply.value = input.textValue().toStdString();
      break;
    }
    case DialogKind::PickFolder: {
      QString dir = QFileDialog::getExistingDirectory(parent, Q(r.text), Q(r.value));
      // Qt tells a cancelled picker only by an empty path, so the answer is worked out from that.
      reply.answer = dir.isEmpty() ? Answer::Cancel : Answer::Ok;
      reply.value = dir.toStdString();
      break;
    }
    case DialogKind::OpenFiles: {
      QStringList files;
      if (r.multiple) {
        files = QFileDialog::getOpenFileNames(parent, Q(r.text), Q(r.value), Q(r.filter));
      } else {
        QString f = QFileDialog::getOpenFileName(parent, Q(r.text), Q(r.value), Q(r.filter));
        // An empty name means cancelled and must stay out of the list, or the test for an empty
        // list below would take it for a choice.
        if (!f.isEmpty()) files << f;
      }
      for (const auto& f : files) reply.files.push_back(f.toStdString());
      reply.answer = files.isEmpty() ? Answer::Cancel : Answer::Ok;
      break;
    }
    case DialogKind::SaveFile: {
      QString f = QFileDialog::getSaveFileName(parent, Q(r.text), Q(r.value), Q(r.filter));
      reply.answer = f.isEmpty() ? Answer::Cancel : Answer::Ok;
      reply.value = f.toStdString();
      break;
    }
  }
  return reply;
}

DialogReply Ask(const DialogRequest& request) {
  {
    std::lock_guard<std::mutex> lock(answerer_mutex);
    // The answerer runs on the calling thread with the lock held, so requests are answered one at
    // a time. It must not open a dialog or change the answerer itself, as both take this lock.
    if (scripted) return scripted(request);
  }
  DialogReply reply;
  // The reply is captured by reference, which relies on Synchronize returning only after the
  // dialog has closed.
  Synchronize([&] { reply = ShowReal(request); });
  return reply;
}

}  // namespace

Answer Message(const std::string& caption, const std::string& text, Icon icon, Buttons buttons) {
  DialogRequest r;
  r.kind = DialogKind::Message;
  r.caption = caption;
  r.text = text;
  r.icon = icon;
  r.buttons = buttons;
  return Ask(r).answer;
}

Answer AskWithButtons(const std::string& caption, const std::string& text, const std::string& accept_text,
                      const std::string& refuse_text, const std::string& picture, Icon icon) {
  DialogRequest r;
  r.kind = DialogKind::Message;
  r.caption = caption;
  r.text = text;
  r.icon = icon;
  r.buttons = Buttons::OkCancel;
  r.button_texts = {accept_text, refuse_text};
  r.picture = picture;
  const Answer answer = Ask(r).answer;
  // The real box gives Ok or Cancel here. A scripted answerer may also say Yes or No, and these
  // are folded into the same two results.
  return answer == Answer::Ok || answer == Answer::Yes ? Answer::Ok : Answer::Cancel;
}

void Warning(const std::string& text) { Message("Attenzione", text, Icon::Warning, Buttons::Ok); }

bool Confirm(const std::string& text) {
  // Just Yes confirms; a scripted Ok counts as a refusal here, unlike in AskWithButtons and
  // InputBox.
  return Message("Conferma", text, Icon::Question, Buttons::YesNo) == Answer::Yes;
}

// The text passed in value is shown as the start text and is left unchanged when the user cancels.
bool InputBox(const std::string& caption, const std::string& prompt, std::string& value) {
  DialogRequest r;
  r.kind = DialogKind::InputBox;
  r.caption = caption;
  r.text = prompt;
  r.value = value;
  DialogReply reply = Ask(r);
  if (reply.answer != Answer::Ok && reply.answer != Answer::Yes) return false;
  value = reply.value;
  return true;
}

std::string PickFolder(const std::string& title, const std::string& start) {
  DialogRequest r;
  r.kind = DialogKind::PickFolder;
  r.text = title;
  r.value = start;
  DialogReply reply = Ask(r);
  // The answer decides, not the text: a path that comes along with Cancel is dropped.
  return reply.answer == Answer::Ok ? reply.value : std::string();
}

std::vector<std::string> PickOpenFiles(const std::string& title, const std::string& filter, bool multiple,
                                       const std::string& start) {
  DialogRequest r;
  r.kind = DialogKind::OpenFiles;
  r.text = title;
  r.filter = filter;
  r.multiple = multiple;
  r.value = start;
  DialogReply reply = Ask(r);
  // With multiple false the real picker gives at most one path, still in a list.
  return reply.answer == Answer::Ok ? reply.files : std::vector<std::string>();
}

std::string PickSaveFile(const std::string& title, const std::string& filter, const std::string& start) {
  DialogRequest r;
  r.kind = DialogKind::SaveFile;
  r.text = title;
  r.filter = filter;
  r.value = start;
  DialogReply reply = Ask(r);
  return reply.answer == Answer::Ok ? reply.value : std::string();
}

void SetAnswerer(Answerer answerer) {
  std::lock_guard<std::mutex> lock(answerer_mutex);
  scripted = std::move(answerer);
}

// An empty function tests as false in Ask, which brings the real dialogs back.
void ClearAnswerer() { SetAnswerer(nullptr); }

}  // namespace platform
