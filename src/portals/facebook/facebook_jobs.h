#pragma once
// What the Facebook enqueue commands share: the question and the queueing (user-interface
// thread).
#include <QPixmap>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "publishing/publish_queue.h"

// The question of an enqueue command: "Pubblicare <where> l'annuncio selezionato?" (or "i N
// annunci selezionati?") with the delay note and the logo; true when the user goes on. Without
// items the warning comes instead and the answer is false; silent asks nothing.
bool ConfirmFacebookPublication(std::size_t count, const std::string& where, int delay_seconds, bool silent,
                                const QPixmap& logo);

// The queue page and its notice while the items become jobs, under DatabaseLock: make gives
// the item's job (nullptr: none), which is queued; then every queued job is marked in one
// transaction, and shown (its list row) once that is stored. A failure to make a job is logged
// under log_name and keeps the jobs queued so far; a mark that fails takes the jobs back out of
// the queue, says so and gives false. A silent (background) request keeps the page the seller is on.
bool QueueFacebookJobs(const std::string& log_name, const std::vector<TMyItem>& items,
                       const std::function<PublishJob(const TMyItem&)>& make,
                       const std::function<void(const PublishJob&)>& mark, bool silent = false,
                       const std::function<void(const PublishJob&)>& shown = {});
