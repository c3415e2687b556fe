// The GTK front end as the executable runs it: the message queue from the worker to the
// window thread, the screen resolution, the whole window with the real window logic and a
// scripted worker, and the second-instance message.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/gtk_test_helpers.h"
#include "support/report_steps.h"
#include "utils/system/display.h"
#include "views/gtk_front_end.h"
#include "views/installer_dialog.h"
#include "views/screen_dpi_gtk.h"
#include "views/window_message_queue_gtk.h"

namespace {

using testing_support::Pixel;
using testing_support::Snapshot;

class GtkFrontEnd : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing_support::RequireGtk()); }
};

// ---- Message queue ----

TEST_F(GtkFrontEnd, MessagesFromAnotherThreadRunOnTheWindowThreadInOrder) {
  std::vector<std::string> handled;
  std::vector<std::thread::id> threads;
  auto queue = views::WindowMessageQueue::Create([&](WindowMessage m) {
    handled.push_back(m.text ? *m.text : "<none>");
    threads.push_back(std::this_thread::get_id());
  });
  // Nobody runs the main loop while the worker posts: still nothing may run on the worker.
  std::thread worker([&] {
    for (int i = 1; i <= 50; ++i) {
      queue->Post(MakeStatusTextMessage(std::to_string(i)));
    }
    WindowMessage empty;
    empty.message = WM_ERROR_TEXT;  // a null payload travels as well
    queue->Post(std::move(empty));
  });
  worker.join();
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(queue->pending(), 51u);

  ASSERT_TRUE(testing_support::PumpUntil([&] { return handled.size() == 51; }));
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(handled[i], std::to_string(i + 1));
  }
  EXPECT_EQ(handled[50], "<none>");
  for (std::thread::id id : threads) {
    ASSERT_EQ(id, std::this_thread::get_id());
  }
  EXPECT_EQ(queue->pending(), 0u);
  // Every delivery has been freed: only this test holds the queue now.
  EXPECT_EQ(queue.use_count(), 1);
}

TEST_F(GtkFrontEnd, APostFromTheWindowThreadWaitsForTheMainLoop) {
  int handled = 0;
  auto queue = views::WindowMessageQueue::Create([&](WindowMessage) { ++handled; });
  WindowMessagePoster post = queue->Poster();
  post(MakeStatusTextMessage("a"));
  EXPECT_EQ(handled, 0);  // never inside the poster
  testing_support::PumpUntil([&] { return handled == 1; });
  EXPECT_EQ(handled, 1);
}

TEST_F(GtkFrontEnd, ClosingDropsAndFreesWhatIsQueuedAndLaterPosts) {
  int handled = 0;
  auto queue = views::WindowMessageQueue::Create([&](WindowMessage) { ++handled; });
  WindowMessagePoster post = queue->Poster();
  for (int i = 0; i < 5; ++i) {
    post(MakeStatusTextMessage("queued"));
  }
  EXPECT_EQ(queue.use_count(), 2 + 5);  // this test, the poster, five deliveries
  queue->Close();
  EXPECT_EQ(queue->pending(), 0u);
  EXPECT_EQ(queue.use_count(), 2);  // the five deliveries are gone
  std::thread late([&] { post(MakeStatusTextMessage("late")); });
  late.join();
  testing_support::PumpEvents();
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(queue.use_count(), 2);
}

// ---- Screen resolution ----

TEST_F(GtkFrontEnd, ScreenResolutionComesFromGdk) {
  GdkScreen* screen = gdk_screen_get_default();
  GtkSettings* settings = gtk_settings_get_for_screen(screen);
  int savedXftDpi = -1;
  g_object_get(settings, "gtk-xft-dpi", &savedXftDpi, nullptr);
  const double savedResolution = gdk_screen_get_resolution(screen);

  gdk_screen_set_resolution(screen, 144.0);
  EXPECT_EQ(views::GtkScreenDpi(), 144);
  gdk_screen_set_resolution(screen, 119.6);
  EXPECT_EQ(views::GtkScreenDpi(), 120);
  // The desktop's Xft DPI setting (1/1024 dots per inch) reaches the same place.
  g_object_set(settings, "gtk-xft-dpi", 192 * 1024, nullptr);
  EXPECT_EQ(views::GtkScreenDpi(), 192);

  Utils::SetScreenDpiSource(&views::GtkScreenDpiSource());
  gdk_screen_set_resolution(screen, 144.0);
  EXPECT_DOUBLE_EQ(Utils::GetDpiScale(), 1.5);
  gdk_screen_set_resolution(screen, 96.0);
  EXPECT_DOUBLE_EQ(Utils::GetDpiScale(), 1.0);

  g_object_set(settings, "gtk-xft-dpi", savedXftDpi, nullptr);
  gdk_screen_set_resolution(screen, savedResolution);
}

// ---- The whole front end ----

GtkWidget* FindToplevel(const char* title) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w != nullptr; w = w->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
    if (t != nullptr && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_WIDGET(w->data);
    }
  }
  g_list_free(all);
  return found;
}

// The visible button with `label` inside `root`, or null.
GtkWidget* FindButton(GtkWidget* root, const char* label) {
  if (GTK_IS_BUTTON(root) && gtk_widget_get_visible(root) &&
      gtk_button_get_label(GTK_BUTTON(root)) != nullptr &&
      std::string(gtk_button_get_label(GTK_BUTTON(root))) == label) {
    return root;
  }
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(root)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
      found = FindButton(GTK_WIDGET(c->data), label);
    }
    g_list_free(children);
  }
  return found;
}

// A script that runs on the window thread while the front end's main loop runs: each step is
// polled every millisecond until it returns true. A guard aborts the program after 20 s so
// that a broken front end fails the test instead of hanging it.
class UiScript {
 public:
  using Step = std::function<bool()>;
  explicit UiScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    source_ = g_timeout_add(1, &UiScript::Poll, this);
  }
  ~UiScript() {
    if (source_ != 0) g_source_remove(source_);
  }
  bool finished() const { return next_ == steps_.size(); }

 private:
  static gboolean Poll(gpointer data) {
    auto* self = static_cast<UiScript*>(data);
    if (++self->polls_ > 20000) {
      fprintf(stderr, "UI script stuck at step %zu\n", self->next_);
      abort();
    }
    while (self->next_ < self->steps_.size() && self->steps_[self->next_]()) {
      ++self->next_;
    }
    return G_SOURCE_CONTINUE;
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  int polls_ = 0;
  guint source_ = 0;
};

constexpr char kWindowTitle[] = "Velkora浏览器安装程序";

class FrontEndRun : public GtkFrontEnd {
 protected:
  // Hooks whose worker runs `work` on its own thread.
  InstallerDlgHooks Hooks(std::function<void(WorkerLink&)> work) {
    InstallerDlgHooks hooks;
    hooks.initServerUrls = [](const std::vector<std::string>&) {};
    hooks.reportUrls = [] { return std::vector<std::string>{"http://127.0.0.1:9/report"}; };
    hooks.steps = &steps_;
    hooks.openHelpPage = [this] { ++helpOpened_; };
    hooks.startWorker = [work](WorkerLink& link) {
      return std::thread([work, &link] { work(link); });
    };
    return hooks;
  }

  // Waits (bounded) for the window thread to let the worker go on.
  static void Await(std::shared_future<void> go) { go.wait_for(std::chrono::seconds(30)); }

  testing_support::ReportSteps steps_;
  std::atomic<int> helpOpened_{0};
};

TEST_F(FrontEndRun, SuccessfulRunShowsProgressThenReportsAndEnds) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  CVelkoraInstallerDlg dialog(
      {}, Hooks([go](WorkerLink& link) {
        link.SetUUID("uuid-1");
        link.SetBrowserVersion("23.2.0.13");
        link.PostWindowMessage(MakeProgressStageMessage(STAGE_MINUTES_LEFT, 3, 37));
        Await(go);
        link.PostWindowMessage(MakeProgressStageMessage(STAGE_INSTALL_DONE, 0, 0));
        link.PostWindowMessage(MakeExitMessage());
      }));
  std::string statusSeen;
  UiScript script({
      [&] {
        GtkWidget* window = FindToplevel(kWindowTitle);
        if (window == nullptr || !gtk_widget_get_mapped(window)) return false;
        GtkWidget* status = nullptr;
        // The status line shows the stage text once the notice has been handled.
        std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
          if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w) &&
              std::string(gtk_label_get_text(GTK_LABEL(w))) == "正在下载…，还需3分钟") {
            status = w;
          }
          if (GTK_IS_CONTAINER(w)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList* c = children; c != nullptr; c = c->next) walk(GTK_WIDGET(c->data));
            g_list_free(children);
          }
        };
        walk(window);
        if (status == nullptr) return false;
        testing_support::Settle(window);
        Snapshot shot(window);
        shot.Save("front_end_progress_37");
        // The bar (30,100; 373 x 10 units) is filled to 37: blue, then grey.
        EXPECT_EQ(shot.At(1 + 45 + 100, 1 + 163 + 8), (Pixel{69, 146, 253}));
        EXPECT_EQ(shot.At(1 + 45 + 300, 1 + 163 + 8), (Pixel{182, 182, 182}));
        EXPECT_EQ(shot.At(3, 3), (Pixel{251, 251, 251}));
        statusSeen = gtk_label_get_text(GTK_LABEL(status));
        return true;
      },
      [&] {
        release.set_value();
        return true;
      },
  });
  const int code = RunGtkFrontEnd(dialog);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(statusSeen, "正在下载…，还需3分钟");
  const std::vector<testing_support::ReportCall> reports = steps_.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].statusCode, 0);
  EXPECT_EQ(reports[0].uuid, "uuid-1");
  EXPECT_EQ(reports[0].version, "23.2.0.13");
}

TEST_F(FrontEndRun, FailureKeepsTheErrorViewUntilCloseIsClicked) {
  CVelkoraInstallerDlg dialog({}, Hooks([](WorkerLink& link) {
                                link.SetUUID("uuid-2");
                                link.SetStatusCode(STATUS_DOWNLOAD_FAILED);
                                link.PostWindowMessage(MakeErrorTextMessage("下载失败"));
                                link.PostWindowMessage(MakeExitMessage());
                              }));
  UiScript script({
      [&] {
        GtkWidget* window = FindToplevel(kWindowTitle);
        if (window == nullptr || FindButton(window, "关闭") == nullptr) return false;
        // Let the exit message arrive too: the window must stay.
        testing_support::PumpEvents();
        if (!gtk_widget_get_visible(window)) return false;
        testing_support::Settle(window);
        Snapshot(window).Save("front_end_error_view");
        gtk_button_clicked(GTK_BUTTON(FindButton(window, "帮助")));
        gtk_button_clicked(GTK_BUTTON(FindButton(window, "关闭")));
        return true;
      },
  });
  const int code = RunGtkFrontEnd(dialog);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(helpOpened_.load(), 1);
  const std::vector<testing_support::ReportCall> reports = steps_.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].statusCode, STATUS_DOWNLOAD_FAILED);
}

TEST_F(FrontEndRun, CloseRequestAsksAndCancelInstallStopsTheWorker) {
  std::atomic<int> checks{0};
  CVelkoraInstallerDlg dialog({}, Hooks([&checks](WorkerLink& link) {
                                link.SetUUID("uuid-3");
                                // A download that goes on until the window asks it to stop.
                                while (!link.IsNeedExit() && checks.load() < 30000) {
                                  ++checks;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                }
                                link.PostWindowMessage(MakeExitMessage());
                              }));
  bool continued = false;
  UiScript script({
      [&] {
        GtkWidget* window = FindToplevel(kWindowTitle);
        if (window == nullptr || !gtk_widget_get_mapped(window)) return false;
        gtk_window_close(GTK_WINDOW(window));  // the window manager's close, Alt+F4
        return true;
      },
      [&] {
        // The confirmation is up; "继续安装" first: nothing changes.
        GtkWidget* confirm = FindToplevel("尚未完成安装，确定要取消吗？");
        if (confirm == nullptr || !gtk_widget_get_mapped(confirm)) return false;
        gtk_button_clicked(GTK_BUTTON(FindButton(confirm, "继续安装")));
        continued = true;
        return true;
      },
      [&] {
        GtkWidget* window = FindToplevel(kWindowTitle);
        EXPECT_NE(window, nullptr);  // still shown, installation going on
        if (window == nullptr) return true;
        testing_support::SendKey(window, GDK_KEY_Escape);  // swallowed: the keyboard cannot cancel
        gtk_window_close(GTK_WINDOW(window));
        return true;
      },
      [&] {
        GtkWidget* confirm = FindToplevel("尚未完成安装，确定要取消吗？");
        if (confirm == nullptr || !gtk_widget_get_mapped(confirm)) return false;
        gtk_button_clicked(GTK_BUTTON(FindButton(confirm, "取消安装")));
        return true;
      },
  });
  const int code = RunGtkFrontEnd(dialog);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(continued);
  EXPECT_EQ(code, 0);
  EXPECT_LT(checks.load(), 30000);  // stopped by the request, not by the bound
  const std::vector<testing_support::ReportCall> reports = steps_.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].statusCode, STATUS_USER_CANCEL);
}

TEST_F(FrontEndRun, At144DpiFontsAndMeasuresFollowTheScreen) {
  GdkScreen* screen = gdk_screen_get_default();
  const double savedResolution = gdk_screen_get_resolution(screen);
  gdk_screen_set_resolution(screen, 144.0);

  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  CVelkoraInstallerDlg dialog({}, Hooks([go](WorkerLink& link) {
                                Await(go);
                                link.PostWindowMessage(MakeExitMessage());
                              }));
  std::map<std::string, int> fonts;  // label text -> cell height of its font
  int clientWidth = 0;
  int clientHeight = 0;
  UiScript script({
      [&] {
        GtkWidget* window = FindToplevel(kWindowTitle);
        if (window == nullptr || !gtk_widget_get_mapped(window)) return false;
        std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
          if (GTK_IS_LABEL(w)) {
            fonts[gtk_label_get_text(GTK_LABEL(w))] = testing_support::TextCellHeight(w);
          }
          if (GTK_IS_CONTAINER(w)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList* c = children; c != nullptr; c = c->next) walk(GTK_WIDGET(c->data));
            g_list_free(children);
          }
        };
        walk(window);
        GtkWidget* client = gtk_bin_get_child(GTK_BIN(window));
        clientWidth = gtk_widget_get_allocated_width(client);
        clientHeight = gtk_widget_get_allocated_height(client);
        testing_support::Settle(window);
        Snapshot(window).Save("front_end_144dpi");
        release.set_value();
        return true;
      },
  });
  const int code = RunGtkFrontEnd(dialog);
  gdk_screen_set_resolution(screen, savedResolution);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fonts["下载准备中…"], 37);  // the status line, 25 x 1.5 (37.5) truncated
  EXPECT_EQ(fonts[""], 34);             // the error text, still empty: 23 x 1.5
  EXPECT_EQ(fonts["帮助"], 30);         // 20 x 1.5
  EXPECT_EQ(fonts["关闭"], 30);
  EXPECT_EQ(clientWidth, 970);   // 431 units x 1.5 px x 1.5
  EXPECT_EQ(clientHeight, 451);  // 185 units x 1.625 px x 1.5
}

// ---- Second instance ----

TEST_F(GtkFrontEnd, AlreadyRunningMessageIsAWarningWithTitleAndOk) {
  bool checked = false;
  UiScript script({[&] {
    GtkWidget* box = FindToplevel("VelkoraSetup");
    if (box == nullptr || !gtk_widget_get_mapped(box)) return false;
    EXPECT_TRUE(GTK_IS_MESSAGE_DIALOG(box));
    GtkMessageType type = GTK_MESSAGE_OTHER;
    char* text = nullptr;
    g_object_get(box, "message-type", &type, "text", &text, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_WARNING);
    EXPECT_STREQ(text, "Velkora浏览器安装程序已经在运行，请勿重复启动！");
    g_free(text);
    EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK), nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
    // The warning sign is shown beside the text.
    bool sign = false;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (GTK_IS_IMAGE(w) && gtk_widget_get_visible(w) &&
          gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_ICON_NAME) {
        const char* name = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(w), &name, nullptr);
        sign = sign || std::string(name) == "dialog-warning";
      }
      if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c != nullptr; c = c->next) walk(GTK_WIDGET(c->data));
        g_list_free(children);
      }
    };
    walk(box);
    EXPECT_TRUE(sign);
    testing_support::Settle(box);
    Snapshot(box).Save("already_running");
    checked = true;
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    return true;
  }});
  ShowAlreadyRunningMessageGtk("VelkoraSetup", "Velkora浏览器安装程序已经在运行，请勿重复启动！");
  EXPECT_TRUE(checked);
  EXPECT_TRUE(script.finished());
}

// ---- Arguments ----

// In a process of its own: hands GtkFrontEndAvailable the arguments of
// "VelkoraSetup.run --g-fatal-warnings --name=velkora-probe --test URL" and exits with 0 when
// they are unchanged afterwards and GTK still took its own option; 1 and 2 say which failed.
[[noreturn]] void PassArgumentsToGtkAndExit() {
  std::vector<std::string> given = {"VelkoraSetup.run", "--g-fatal-warnings",
                                    "--name=velkora-probe", "--test", "http://127.0.0.1:9"};
  std::vector<char*> argv;
  for (std::string& a : given) argv.push_back(a.data());
  const std::vector<char*> before = argv;
  argv.push_back(nullptr);
  GtkFrontEndAvailable(static_cast<int>(given.size()), argv.data());
  const bool kept =
      std::equal(before.begin(), before.end(), argv.begin()) && std::string(argv[3]) == "--test";
  const bool taken = g_strcmp0(g_get_prgname(), "velkora-probe") == 0;
  std::exit((kept ? 0 : 1) + (taken ? 0 : 2));
}

// GTK takes its own options, but only from a copy: the installer's arguments stay as the process
// got them, so "--test" in second place behind a toolkit option does not choose the test
// servers. Runs in a fresh process (GTK reads options only on its first initialisation).
TEST(GtkFrontEndArguments, ToolkitOptionsStayInTheProcessArguments) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PassArgumentsToGtkAndExit(), testing::ExitedWithCode(0), "");
}

}  // namespace
