#pragma once
// Answers every dialog from a script and records what was asked.
#include <deque>
#include <mutex>
#include <vector>

#include "platform/dialogs.h"

class ScriptedDialogs {
 public:
  ScriptedDialogs();   // installs itself as the answerer
  ~ScriptedDialogs();  // removes it

  // Answers for the next dialogs, in order; without one, a dialog gets the default reply.
  void Push(platform::DialogReply reply);
  void PushAnswer(platform::Answer answer);
  void SetDefault(platform::DialogReply reply);

  std::vector<platform::DialogRequest> Asked() const;
  // The texts of every dialog asked so far.
  std::vector<std::string> Texts() const;
  bool WasAsked(const std::string& text) const;
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::deque<platform::DialogReply> replies_;
  platform::DialogReply default_;
  std::vector<platform::DialogRequest> asked_;
};
