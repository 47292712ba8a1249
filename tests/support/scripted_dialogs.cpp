/*
 * Installs a callback that records each dialog request and replies with the front of a queue, or
 * with the default once the queue is empty. Tests push replies beforehand and read copies of the
 * record afterwards; one mutex guards queue, default and record, so dialogs may come from another
 * thread. The callback holds this object's address, so it must be removed before the object goes
 * away.
 */
#include "support/scripted_dialogs.h"

#include <algorithm>

ScriptedDialogs::ScriptedDialogs() {
  platform::SetAnswerer([this](const platform::DialogRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(request);
    if (replies_.empty()) return default_;
    platform::DialogReply reply = replies_.front();
    replies_.pop_front();
    return reply;
  });
}

ScriptedDialogs::~ScriptedDialogs() { platform::ClearAnswerer(); }

void ScriptedDialogs::Push(platform::DialogReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::move(reply));
}

void ScriptedDialogs::PushAnswer(platform::Answer answer) {
  platform::DialogReply reply;
  reply.answer = answer;
  Push(reply);
}

void ScriptedDialogs::SetDefault(platform::DialogReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_ = std::move(reply);
}

std::vector<platform::DialogRequest> ScriptedDialogs::Asked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asked_;
}

std::vector<std::string> ScriptedDialogs::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& r : asked_) texts.push_back(r.text);
  return texts;
}

bool ScriptedDialogs::WasAsked(const std::string& text) const {
  // Texts() takes the mutex itself, so it must not be held here. The whole text has to match.
  auto texts = Texts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

size_t ScriptedDialogs::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asked_.size();
}
