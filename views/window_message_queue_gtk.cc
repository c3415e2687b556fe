#include "views/window_message_queue_gtk.h"

#include <utility>
#include <vector>

namespace views {

struct WindowMessageQueue::Delivery {
  std::shared_ptr<WindowMessageQueue> queue;
  GSource* source = nullptr;
  WindowMessage message;
};

std::shared_ptr<WindowMessageQueue> WindowMessageQueue::Create(Handler handler,
                                                               GMainContext* context) {
  return std::shared_ptr<WindowMessageQueue>(new WindowMessageQueue(std::move(handler), context));
}

WindowMessageQueue::WindowMessageQueue(Handler handler, GMainContext* context)
    : handler_(std::move(handler)),
      context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())) {}

WindowMessageQueue::~WindowMessageQueue() { g_main_context_unref(context_); }

void WindowMessageQueue::Post(WindowMessage message) {
  // An idle source rather than g_main_context_invoke_full: invoke runs the function at once on
  // the calling thread when that thread owns the context (a post from the window thread) or
  // when nobody holds it (before the main loop runs), and a posted message must never run
  // inside its poster, nor on the worker thread.
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) {
    return;  // the message and its payload are freed on return
  }
  auto* delivery = new Delivery{shared_from_this(), nullptr, std::move(message)};
  GSource* source = g_idle_source_new();
  delivery->source = source;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, Dispatch, delivery, Free);
  queued_.insert(source);
  g_source_attach(source, context_);
  // The set keeps the reference that g_idle_source_new gave; it is dropped when the message
  // is handled or the queue closes.
}

gboolean WindowMessageQueue::Dispatch(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  WindowMessageQueue& queue = *delivery->queue;
  {
    std::lock_guard<std::mutex> lock(queue.mutex_);
    if (queue.queued_.erase(delivery->source) == 0) {
      return G_SOURCE_REMOVE;  // dropped by Close() meanwhile
    }
  }
  g_source_unref(delivery->source);
  queue.handler_(std::move(delivery->message));
  return G_SOURCE_REMOVE;  // then Free runs
}

void WindowMessageQueue::Free(gpointer data) {
  // The GDestroyNotify: runs once per source, when it was dispatched or destroyed. Touches no
  // widget; it only frees the payload (and the queue reference).
  delete static_cast<Delivery*>(data);
}

WindowMessagePoster WindowMessageQueue::Poster() {
  std::shared_ptr<WindowMessageQueue> self = shared_from_this();
  return [self](WindowMessage message) { self->Post(std::move(message)); };
}

void WindowMessageQueue::Close() {
  std::vector<GSource*> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.assign(queued_.begin(), queued_.end());
    queued_.clear();
  }
  for (GSource* source : dropped) {
    g_source_destroy(source);  // runs Free
    g_source_unref(source);
  }
}

size_t WindowMessageQueue::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_.size();
}

}  // namespace views
