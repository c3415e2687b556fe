// Carries the worker's posted messages to the window thread's main loop, as PostMessage does:
// every message is queued (never run on the posting thread, not even when the window thread
// posts), handled in posting order, and its payload freed exactly once: after its handler, or
// when the queue is closed before the handler ran, or at once when posted after closing.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "services/window_link.h"
#include "views/installer_view.h"

namespace views {

class WindowMessageQueue : public std::enable_shared_from_this<WindowMessageQueue> {
 public:
  using Handler = std::function<void(WindowMessage message)>;

  // `handler` runs on the thread that iterates `context` (the default context when null).
  static std::shared_ptr<WindowMessageQueue> Create(Handler handler,
                                                    GMainContext* context = nullptr);
  ~WindowMessageQueue();

  // Any thread. Queues `message` for the handler; after Close() it is dropped (freed here).
  void Post(WindowMessage message);
  // A poster for CVelkoraInstallerDlg::Attach; it keeps the queue alive while it exists.
  WindowMessagePoster Poster();
  // Window thread. Drops every message not yet handled (freeing it) and refuses later posts.
  void Close();
  // Messages queued and not yet handled or dropped.
  size_t pending();

 private:
  struct Delivery;
  WindowMessageQueue(Handler handler, GMainContext* context);
  static gboolean Dispatch(gpointer data);
  static void Free(gpointer data);

  Handler handler_;
  GMainContext* context_;
  std::mutex mutex_;
  bool closed_ = false;
  std::unordered_set<GSource*> queued_;
};

}  // namespace views
