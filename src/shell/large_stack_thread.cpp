/*
 * Runs a callable on a pthread whose stack size is set explicitly and blocks the caller until it
 * ends.
 */
#include "shell/large_stack_thread.hpp"

#include <pthread.h>

namespace orlavo::shell {

namespace {

void* run_work(void* argument) {
  (*static_cast<std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

bool run_on_large_stack_thread(std::function<void()> work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  pthread_t thread;
  // The thread gets the address of the parameter `work`, which stays valid because the join comes
  // before this function returns.
  const bool started = pthread_attr_setstacksize(&attributes, kLargeStackBytes) == 0 &&
                       pthread_create(&thread, &attributes, run_work, &work) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace orlavo::shell
