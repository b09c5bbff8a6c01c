#pragma once
// Hands every call of the page to its command or facility and sees that it is
// answered exactly once.
//
// - A name starting with "plugin:" is a facility call: checked against the
//   permission table, then run at once on the dispatching thread.
// - A command name runs its body: task commands on a worker (arguments decoded
//   there), the two saving commands one at a time on the save lane.
// - From the moment a saving command is dispatched until it has answered, no
//   other call is dispatched: calls arriving meanwhile wait in order and are
//   dispatched, from the save lane, once it has answered.
// - "cancel_save" is answered at once, never held: it stops the save under
//   way (its command then fails with kind cancelled), if there is one.
// - The save lane tells the page of the rows its save has done with the
//   "save-progress" event.
// - Any other name is refused with "Command NAME not found".
//
// dispatch() never blocks on a command, so the host may call it from its UI
// thread. Answers arrive through each call's Responder on whatever thread
// finished the call.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "bridge/byte_blocks.hpp"
#include "bridge/call.hpp"
#include "bridge/command_table.hpp"
#include "bridge/file_dialogs.hpp"
#include "bridge/window_facilities.hpp"
#include "bridge/worker_pool.hpp"

namespace orlavo::bridge {

class Dispatcher {
 public:
  // The host's dialogs, facilities and byte blocks must outlive the
  // dispatcher; without byte blocks, byte answers are on the heap.
  Dispatcher(FileDialogs& dialogs, WindowFacilities& facilities, std::size_t worker_count = default_worker_count(),
             ByteBlocks* byte_blocks = nullptr);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  // Finishes every call already dispatched or waiting, then stops the threads.
  ~Dispatcher();

  void dispatch(Call call);

  // Waits until the save under way and every save waiting behind it have
  // answered, then stops the save lane. For the end of the program: a file
  // being written is completed (or, on a failure, removed) rather than cut off.
  void finish_saves();

 private:
  void route(Call call);
  void run_command(const Command& command, Call call);
  void run_save_lane();
  void release_held_calls();

  FileDialogs& dialogs_;
  WindowFacilities& facilities_;
  ByteBlocks* byte_blocks_;

  std::mutex mutex_;
  std::condition_variable save_ready_;
  bool save_in_progress_ = false;
  std::deque<Call> held_;          // arrived while a save was in progress
  std::optional<Call> next_save_;  // handed to the save lane
  std::stop_source save_stop_;     // stops the save handed to the lane or under way
  bool stopping_ = false;
  std::thread save_lane_;          // started with the first save

  WorkerPool workers_;
};

}  // namespace orlavo::bridge
