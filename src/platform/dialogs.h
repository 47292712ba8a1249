#pragma once
// Every message box, question, input box and file or folder picker goes through here,
// so that tests can script the answers and check the exact texts asked.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace platform {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

enum class DialogKind { Message, InputBox, PickFolder, OpenFiles, SaveFile };

struct DialogRequest {
  DialogKind kind = DialogKind::Message;
  std::string caption;
  std::string text;        // message text, input prompt, or picker title
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  std::string value;       // input box start value, picker start folder or file name
  std::string filter;      // file pickers: "Immagini (*.jpg *.png)"
  bool multiple = false;   // open-files picker
  // Messages with buttons of their own: the accepting button's text, then the refusing one's
  // (empty: the standard buttons of `buttons`).
  std::vector<std::string> button_texts;
  std::string picture;     // PNG or JPEG bytes shown in place of the icon; empty: the icon
};

struct DialogReply {
  Answer answer = Answer::Ok;       // Ok/Yes = accepted; Cancel/No = refused
  std::string value;                // input box text, chosen folder or file
  std::vector<std::string> files;   // chosen files (open-files picker)
};

// The message box of a request, with its buttons in Italian ("Sì", "No", "Annulla", "OK").
std::unique_ptr<QMessageBox> BuildMessageBox(const DialogRequest& request, QWidget* parent = nullptr);

// Shows a message or question and returns the button chosen.
Answer Message(const std::string& caption, const std::string& text, Icon icon = Icon::Information,
               Buttons buttons = Buttons::Ok);
// A question with two buttons of the given texts and an optional picture (PNG or JPEG bytes);
// Ok for the first button, Cancel for the second or when the window is closed.
Answer AskWithButtons(const std::string& caption, const std::string& text, const std::string& accept_text,
                      const std::string& refuse_text, const std::string& picture = {},
                      Icon icon = Icon::Warning);
// Warning with caption "Attenzione" and an OK button.
void Warning(const std::string& text);
// Question with caption "Conferma"; true for Yes.
bool Confirm(const std::string& text);
// Input box; true when accepted, value then holds the text typed.
bool InputBox(const std::string& caption, const std::string& prompt, std::string& value);
// Folder picker; empty when cancelled.
std::string PickFolder(const std::string& title, const std::string& start = {});
// File pickers; empty when cancelled.
std::vector<std::string> PickOpenFiles(const std::string& title, const std::string& filter, bool multiple,
                                       const std::string& start = {});
std::string PickSaveFile(const std::string& title, const std::string& filter, const std::string& start = {});

// Tests install an answerer; while one is set no real dialog is shown.
using Answerer = std::function<DialogReply(const DialogRequest&)>;
void SetAnswerer(Answerer answerer);
void ClearAnswerer();

}  // namespace platform
