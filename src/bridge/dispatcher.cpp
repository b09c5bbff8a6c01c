/*
 * Routes each call to the facility handler, the worker pool or the single save thread. While a
 * save is in progress, other calls wait in `held_`, except the cancel call, which is handled at
 * once. `mutex_` guards the queue, the next save, the stop source and the flags. After each save
 * the lane releases the held calls in order.
 */
#include "bridge/dispatcher.hpp"

#include <new>

#include "bridge/argument_reader.hpp"
#include "bridge/facility_calls.hpp"
#include "bridge/save_report.hpp"

namespace orlavo::bridge {

namespace {

bool is_save(const Call& call) {
  const Command* command = find_command(call.name);
  return command && command->lane == CommandLane::Save;
}

}  // namespace

Dispatcher::Dispatcher(FileDialogs& dialogs, WindowFacilities& facilities, std::size_t worker_count,
                       ByteBlocks* byte_blocks)
    : dialogs_(dialogs), facilities_(facilities), byte_blocks_(byte_blocks), workers_(worker_count) {}

Dispatcher::~Dispatcher() {
  // The lane posts held calls to `workers_`, so it must be joined while the pool still exists.
  finish_saves();
  // workers_ runs what is still queued as it is destroyed.
}

void Dispatcher::finish_saves() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  save_ready_.notify_all();
  if (save_lane_.joinable()) {
    save_lane_.join();
  }
}

void Dispatcher::dispatch(Call call) {
  if (call.name == kCancelSaveCommand) {
    {
      std::lock_guard lock(mutex_);
      // Cancelling without a save in progress changes nothing and still answers null.
      if (save_in_progress_) {
        save_stop_.request_stop();
      }
    }
    call.responder.answer(json_answer("null"));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (save_in_progress_) {
      held_.push_back(std::move(call));
      return;
    }
    if (is_save(call)) {
      // Set under the same lock as the test above, so two saves cannot both start. Tasks already
      // running are not waited for.
      save_in_progress_ = true;
      next_save_ = std::move(call);
      // A fresh source for each save keeps an earlier cancel from stopping this one.
      save_stop_ = std::stop_source();
      if (!save_lane_.joinable()) {
        save_lane_ = std::thread([this] { run_save_lane(); });
      }
      save_ready_.notify_one();
      return;
    }
  }
  route(std::move(call));
}

void Dispatcher::route(Call call) {
  if (is_facility_call(call.name)) {
    run_facility_call(std::move(call), facilities_);
    return;
  }
  const Command* command = find_command(call.name);
  if (!command) {
    call.responder.answer(rejection_answer(command_not_found(call.name)));
    return;
  }
  workers_.post([this, command, call = std::move(call)]() mutable { run_command(*command, std::move(call)); });
}

void Dispatcher::run_command(const Command& command, Call call) {
  // Covers the body and the delivery of its answer on this thread.
  const ScopedByteBlocks blocks(byte_blocks_);
  try {
    const ArgumentReader arguments(call.name, call.arguments);
    call.responder.answer(command.body(arguments, dialogs_));
  } catch (const std::bad_alloc&) {
    call.responder.answer(failure_answer(orlavo::general_failure("Not enough memory to answer the call.")));
  } catch (...) {
    call.responder.answer(failure_answer(orlavo::general_failure("The call failed unexpectedly.")));
  }
}

void Dispatcher::run_save_lane() {
  while (true) {
    std::optional<Call> save;
    std::stop_token stop;
    {
      std::unique_lock lock(mutex_);
      save_ready_.wait(lock, [this] { return stopping_ || next_save_.has_value(); });
      // Stopping ends the loop only when no save is pending, so a queued save still runs before
      // the join returns.
      if (!next_save_) {
        return;
      }
      save = std::move(next_save_);
      next_save_.reset();
      stop = save_stop_.get_token();
    }
    const Command* command = find_command(save->name);
    {
      const ScopedSaveReport report({.on_rows =
                                         [this](std::uint32_t done, std::uint32_t total) {
                                           facilities_.send_event(kSaveProgressEvent,
                                                                  {{"rowsDone", done}, {"rowsTotal", total}});
                                         },
                                     .stop = stop});
      run_command(*command, std::move(*save));
    }
    // The report scope has closed by now, so released calls run outside it.
    release_held_calls();
  }
}

// Dispatches the calls that waited behind a save, in their order, until the
// next save among them (which the lane runs next) or until none is left.
void Dispatcher::release_held_calls() {
  while (true) {
    Call call;
    {
      std::lock_guard lock(mutex_);
      if (held_.empty()) {
        // Cleared only once the queue is empty, under the same lock, so a new call cannot overtake
        // held ones. With x, save B and y held, x is routed, B runs next and y waits for B.
        save_in_progress_ = false;
        return;
      }
      call = std::move(held_.front());
      held_.pop_front();
      if (is_save(call)) {
        next_save_ = std::move(call);
        save_stop_ = std::stop_source();
        return;
      }
    }
    // Routed outside the lock, since this can answer the call at once on this thread.
    route(std::move(call));
  }
}

}  // namespace orlavo::bridge
