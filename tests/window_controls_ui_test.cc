// The window's own controls, drawn by GTK under Xvfb: the image button, the progress bar and
// the cancel confirmation.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "support/gtk_test_helpers.h"
#include "views/dialog_units.h"
#include "views/exit_confirm_dlg_gtk.h"
#include "views/image_resources_gtk.h"
#include "views/installer_view.h"
#include "views/my_button_gtk.h"
#include "views/progress_bar_gtk.h"

namespace {

using testing_support::Pixel;
using testing_support::Snapshot;

const Pixel kBackground{251, 251, 251};
const Pixel kBarGrey{182, 182, 182};
const Pixel kBarBlue{69, 146, 253};

// A toplevel holding one control at a fixed size, as the window's layout gives it.
class Host {
 public:
  Host(GtkWidget* child, int width, int height) : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_widget_set_size_request(child, width, height);
    GtkWidget* box = gtk_layout_new(nullptr, nullptr);
    gtk_widget_set_size_request(box, width + 20, height + 20);
    gtk_layout_put(GTK_LAYOUT(box), child, 10, 10);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(window_);
    EXPECT_TRUE(testing_support::PumpUntil(
        [child, width] { return gtk_widget_get_allocated_width(child) == width; }));
  }
  ~Host() { gtk_widget_destroy(window_); }

 private:
  GtkWidget* window_;
};

class WindowControls : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing_support::RequireGtk()); }
};

// ---- MyButton ----

TEST_F(WindowControls, ImagesAreCompiledIn) {
  struct Case {
    int number;
    int width;
    int height;
  };
  for (const Case& c :
       {Case{135, 834, 834}, Case{136, 229, 44}, Case{137, 835, 834}, Case{138, 100, 60}}) {
    views::CairoSurfacePtr image;
    ASSERT_TRUE(views::LoadImageFromResource(c.number, "PNG", image)) << c.number;
    EXPECT_EQ(cairo_image_surface_get_width(image.get()), c.width) << c.number;
    EXPECT_EQ(cairo_image_surface_get_height(image.get()), c.height) << c.number;
  }
  views::CairoSurfacePtr untouched;
  EXPECT_FALSE(views::LoadImageFromResource(139, "PNG", untouched));
  EXPECT_FALSE(views::LoadImageFromResource(137, "BMP", untouched));
  EXPECT_EQ(untouched, nullptr);
  for (int size : {16, 32, 48}) {
    GdkPixbuf* icon = views::ApplicationIcon(size);
    ASSERT_NE(icon, nullptr) << size;
    EXPECT_EQ(gdk_pixbuf_get_width(icon), size);
    g_object_unref(icon);
  }
}

TEST_F(WindowControls, ImageButtonScalesItsImageOverTheBackground) {
  // The close glyph (834 x 834) into a 10 x 10 dialog-unit button: a small crisp cross.
  views::MyButton button("关闭");
  ASSERT_TRUE(button.LoadPng(views::IDB_PNG_CLOSE, "PNG"));
  const int width = views::DialogUnitsToPixelsX(10, 1.0);
  const int height = views::DialogUnitsToPixelsY(10, 1.0);
  Host host(button.widget(), width, height);
  Snapshot shot(button.widget());
  shot.Save("image_button_close");
  ASSERT_EQ(shot.width(), width);
  // Corners: transparent parts show the window background.
  EXPECT_EQ(shot.At(0, 0), kBackground);
  EXPECT_EQ(shot.At(width - 1, height - 1), kBackground);
  EXPECT_EQ(shot.At(width / 2, 0), kBackground);
  // The centre of the cross is dark, and so are points on both diagonals.
  EXPECT_LT(shot.At(width / 2, height / 2).red, 80);
  EXPECT_LT(shot.At(width / 4 + 1, height / 4 + 1).red, 140);
  EXPECT_LT(shot.At(width - width / 4 - 2, height / 4 + 1).red, 140);
  // The middle of an edge between two arms stays light: the arms are thin.
  EXPECT_GT(shot.At(width / 2, height / 8).red, 200);
  EXPECT_GT(shot.At(width / 8, height / 2).red, 200);
}

TEST_F(WindowControls, ImageButtonLooksTheSameInEveryState) {
  views::MyButton button("最小化");
  ASSERT_TRUE(button.LoadPng(views::IDB_PNG_MINI, "PNG"));
  Host host(button.widget(), 60, 60);
  Snapshot normal(button.widget());
  gtk_widget_grab_focus(button.widget());
  gtk_widget_set_state_flags(
      button.widget(),
      static_cast<GtkStateFlags>(GTK_STATE_FLAG_ACTIVE | GTK_STATE_FLAG_PRELIGHT |
                                 GTK_STATE_FLAG_FOCUSED),
      FALSE);
  gtk_widget_set_sensitive(button.widget(), FALSE);
  Snapshot changed(button.widget());
  changed.Save("image_button_minimize_states");
  EXPECT_EQ(normal.CountOther(0, 0, 60, 60, kBackground) > 0, true);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      ASSERT_EQ(normal.At(x, y), changed.At(x, y)) << "at " << x << "," << y;
    }
  }
  // The bar is horizontal and vertically centred.
  EXPECT_LT(normal.At(30, 30).red, 80);
  EXPECT_EQ(normal.At(30, 10), kBackground);
  EXPECT_EQ(normal.At(30, 50), kBackground);
}

TEST_F(WindowControls, ImageButtonWithoutImageDrawsBackgroundAndStillClicks) {
  views::MyButton button("错误图片");
  EXPECT_FALSE(button.LoadPng(4242, "PNG"));
  EXPECT_FALSE(button.HasImage());
  Host host(button.widget(), 99, 65);
  Snapshot shot(button.widget());
  EXPECT_EQ(shot.CountOther(0, 0, shot.width(), shot.height(), kBackground), 0);

  int clicks = 0;
  g_signal_connect_swapped(button.widget(), "clicked", G_CALLBACK(+[](int* count) { ++*count; }),
                           &clicks);
  GdkWindow* events = gtk_button_get_event_window(GTK_BUTTON(button.widget()));
  ASSERT_NE(events, nullptr);
  testing_support::SendClick(events, 20, 20);
  testing_support::PumpEvents();
  EXPECT_EQ(clicks, 1);
  // A click of another mouse button is not a click of the button.
  testing_support::SendClick(events, 20, 20, GDK_BUTTON_SECONDARY);
  testing_support::PumpEvents();
  EXPECT_EQ(clicks, 1);
}

TEST_F(WindowControls, ImageButtonsCarryTheirTemplateTextAsAccessibleName) {
  for (const char* name : {"最小化", "关闭", "LOGO", "错误图片"}) {
    views::MyButton button(name);
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(button.widget())), name);
  }
}

// ---- Progress bar ----

class ProgressBarTest : public WindowControls {
 protected:
  static constexpr int kWidth = 560;  // 373 dialog units
  static constexpr int kHeight = 16;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowControls::SetUp());
    bar_ = std::make_unique<views::ProgressBarGtk>();  // needs GTK, so not before SetUp
    bar_->SetBkColor(views::Rgb{182 / 255.0, 182 / 255.0, 182 / 255.0});
    bar_->SetBarColor(views::Rgb{69 / 255.0, 146 / 255.0, 253 / 255.0},
                      views::Rgb{69 / 255.0, 146 / 255.0, 253 / 255.0});
    bar_->SetRange(0, 100);
    bar_->SetPos(0);
    bar_->SetStep(1);
    host_ = std::make_unique<Host>(bar_->widget(), kWidth, kHeight);
  }
  void TearDown() override {
    host_.reset();
    bar_.reset();
  }

  // Checks that exactly the pixel columns [x0, x1) are blue, the rest grey, on every row.
  void ExpectBlueColumns(int x0, int x1, const std::string& name) {
    Snapshot shot(bar_->widget());
    shot.Save(name);
    ASSERT_EQ(shot.width(), kWidth);
    for (int y : {0, kHeight / 2, kHeight - 1}) {
      for (int x = 0; x < kWidth; ++x) {
        const Pixel expected = (x >= x0 && x < x1) ? kBarBlue : kBarGrey;
        ASSERT_EQ(shot.At(x, y), expected) << name << ": column " << x << " row " << y;
      }
    }
  }

  void Ticks(int count) {
    for (int i = 0; i < count; ++i) {
      bar_->Tick();
    }
  }

  std::unique_ptr<views::ProgressBarGtk> bar_;
  std::unique_ptr<Host> host_;
};

TEST_F(ProgressBarTest, DeterminatePositionFillsFromTheStart) {
  ExpectBlueColumns(0, 0, "progress_empty");
  bar_->SetMarquee(false);
  bar_->SetPos(37);
  ExpectBlueColumns(0, 207, "progress_37");  // 37% of 560 = 207.2
  bar_->SetPos(100);
  ExpectBlueColumns(0, kWidth, "progress_full");
  bar_->SetPos(250);  // clamped to the range
  ExpectBlueColumns(0, kWidth, "progress_clamped");
}

TEST_F(ProgressBarTest, RunningBlockAdvancesTickByTickAndWrapsAround) {
  bar_->SetMarquee(true);
  EXPECT_TRUE(bar_->timerRunning());
  ExpectBlueColumns(0, 0, "marquee_0");
  // Each tick moves the head one unit (5.6 px); the block is 20 units long.
  struct Step {
    int ticks;  // ticks since the previous step
    int x0;
    int x1;
  };
  const Step steps[] = {
      {1, 0, 6},       // head 1: units [0, 1)
      {9, 0, 56},      // head 10: [0, 10)
      {20, 56, 168},   // head 30: [10, 30)
      {70, 448, 560},  // head 100: [80, 100)
      {10, 504, 560},  // head 110: [90, 100)
      {10, 0, 0},      // head 120: the block has left the bar
      {1, 0, 6},       // restarts one step past the lower bound
  };
  int total = 0;
  for (const Step& step : steps) {
    Ticks(step.ticks);
    total += step.ticks;
    ExpectBlueColumns(step.x0, step.x1, "marquee_" + std::to_string(total));
  }
}

TEST_F(ProgressBarTest, LeavingTheRunningBlockStopsTheTimerAndShowsAPlainBar) {
  bar_->SetMarquee(true);
  Ticks(45);
  bar_->SetMarquee(false);
  EXPECT_FALSE(bar_->timerRunning());
  bar_->SetPos(50);
  ExpectBlueColumns(0, 280, "marquee_off_50");  // exactly half, no block left over
  Ticks(5);  // a late tick changes nothing once stepping has stopped
  ExpectBlueColumns(0, 280, "marquee_off_50_ticked");

  // Back to the running block: it continues from the position with length 20.
  bar_->SetMarquee(true);
  EXPECT_TRUE(bar_->timerRunning());
  ExpectBlueColumns(168, 280, "marquee_again_50");  // [30, 50)
  Ticks(1);
  ExpectBlueColumns(174, 286, "marquee_again_51");  // [31, 51): 173.6 and 285.6
}

// ---- Cancel confirmation ----

class ExitConfirmTest : public WindowControls {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowControls::SetUp());
    owner_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(owner_, 647, 301);
    gtk_window_move(GTK_WINDOW(owner_), 200, 150);
    ASSERT_TRUE(testing_support::ShowAndWait(owner_));
  }
  void TearDown() override {
    if (owner_ != nullptr) gtk_widget_destroy(owner_);
  }

  // Runs the dialog modally; `act` runs inside its loop once it is on screen.
  int RunWith(views::ExitConfirmDlg& dialog, std::function<void()> act) {
    struct Job {
      views::ExitConfirmDlg* dialog;
      std::function<void()> act;
      int polls = 0;
    } job{&dialog, std::move(act)};
    // Polls until the dialog is mapped, then acts; gives up after about 5 s (ending the dialog
    // with 0 so that a broken test cannot hang).
    g_timeout_add(
        1,
        +[](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          if (gtk_widget_get_mapped(j->dialog->window())) {
            j->act();
            return G_SOURCE_REMOVE;
          }
          if (++j->polls > 5000) {
            j->dialog->End(0);
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        &job);
    return dialog.DoModal();
  }

  GtkWidget* owner_ = nullptr;
};

TEST_F(ExitConfirmTest, EveryWayOfEndingGivesItsResult) {
  struct Case {
    const char* name;
    std::function<void(views::ExitConfirmDlg&)> act;
    int result;
  };
  const Case cases[] = {
      {"click 取消安装",
       [](views::ExitConfirmDlg& d) {
         testing_support::SendClick(
             gtk_button_get_event_window(GTK_BUTTON(d.cancelInstallButton())), 10, 10);
       },
       IDYES},
      {"click 继续安装",
       [](views::ExitConfirmDlg& d) {
         testing_support::SendClick(
             gtk_button_get_event_window(GTK_BUTTON(d.continueInstallButton())), 10, 10);
       },
       IDNO},
      {"Escape",
       [](views::ExitConfirmDlg& d) { testing_support::SendKey(d.window(), GDK_KEY_Escape); },
       IDCANCEL},
      {"Enter presses the focused 取消安装",
       [](views::ExitConfirmDlg& d) { testing_support::SendKey(d.window(), GDK_KEY_Return); },
       IDYES},
      {"window manager's close",
       [](views::ExitConfirmDlg& d) { gtk_window_close(GTK_WINDOW(d.window())); }, IDCANCEL},
      {"ended from outside", [](views::ExitConfirmDlg& d) { d.End(IDCANCEL); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    views::ExitConfirmDlg dialog(GTK_WINDOW(owner_), 1.0);
    EXPECT_EQ(RunWith(dialog, [&] { c.act(dialog); }), c.result) << c.name;
    EXPECT_FALSE(gtk_widget_get_visible(dialog.window())) << c.name;
  }
}

TEST_F(ExitConfirmTest, OpensCentredOverItsOwnerWithFocusOnCancelInstall) {
  views::ExitConfirmDlg dialog(GTK_WINDOW(owner_), 1.0);
  dialog.Show();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return gtk_widget_get_mapped(dialog.window()); }));
  testing_support::PumpEvents();

  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog.window())), dialog.cancelInstallButton());
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(dialog.window())));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog.window())));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(dialog.questionLabel())),
               "尚未完成安装，确定要取消吗？");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(dialog.cancelInstallButton())), "取消安装");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(dialog.continueInstallButton())), "继续安装");

  // 260 x 80 dialog units of client area inside a one-pixel frame, centred over the owner.
  int ownerX = 0, ownerY = 0, x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(owner_), &ownerX, &ownerY);
  gdk_window_get_origin(gtk_widget_get_window(dialog.window()), &x, &y);
  GtkWidget* client = gtk_bin_get_child(GTK_BIN(dialog.window()));
  EXPECT_EQ(gtk_widget_get_allocated_width(client), 390);
  EXPECT_EQ(gtk_widget_get_allocated_height(client), 130);
  const int width = gtk_widget_get_allocated_width(dialog.window());
  const int height = gtk_widget_get_allocated_height(dialog.window());
  EXPECT_EQ(width, 392);
  EXPECT_EQ(height, 132);
  EXPECT_NEAR(x + width / 2.0, ownerX + gtk_widget_get_allocated_width(owner_) / 2.0, 1.0);
  EXPECT_NEAR(y + height / 2.0, ownerY + gtk_widget_get_allocated_height(owner_) / 2.0, 1.0);

  // The buttons sit where the template puts them: 64,53 and 161,53; 90 x 19.
  GtkAllocation cancel;
  GtkAllocation cont;
  gtk_widget_get_allocation(dialog.cancelInstallButton(), &cancel);
  gtk_widget_get_allocation(dialog.continueInstallButton(), &cont);
  // (Allocations are relative to the client area; in the image it starts after the frame.)
  EXPECT_EQ(cancel.x, 96);
  EXPECT_EQ(cancel.y, 86);
  EXPECT_EQ(cancel.width, 135);
  EXPECT_EQ(cancel.height, 31);
  EXPECT_EQ(cont.x, 242);
  EXPECT_EQ(cont.y, 86);

  Snapshot shot(dialog.window());
  shot.Save("exit_confirm");
  const Pixel frame{160, 160, 160};
  EXPECT_EQ(shot.At(0, 0), frame);
  EXPECT_EQ(shot.At(width - 1, height / 2), frame);
  // Background inside the frame, and between the text and the buttons.
  for (auto [px, py] : {std::pair{1, 1}, std::pair{width - 2, height - 2}, std::pair{5, 80}}) {
    EXPECT_EQ(shot.At(px, py), kBackground) << px << "," << py;
  }
  // The question is drawn in its area (7,17; 244 x 34), and both buttons are drawn (not
  // background) at their places.
  EXPECT_GT(shot.CountOther(1 + 11, 1 + 28, 1 + 377, 1 + 83, kBackground), 200);
  EXPECT_GT(shot.CountOther(1 + cancel.x, 1 + cancel.y, 1 + cancel.x + cancel.width,
                            1 + cancel.y + cancel.height, kBackground),
            100);
  EXPECT_GT(shot.CountOther(1 + cont.x, 1 + cont.y, 1 + cont.x + cont.width,
                            1 + cont.y + cont.height, kBackground),
            100);
  dialog.End(IDNO);
}

TEST_F(ExitConfirmTest, DraggingTheBackgroundDoesNotEndIt) {
  views::ExitConfirmDlg dialog(GTK_WINDOW(owner_), 1.0);
  const int result = RunWith(dialog, [&] {
    // A press on the background starts a move (no window manager here, so nothing moves);
    // the dialog stays open until a button is clicked.
    GtkWidget* layout = gtk_bin_get_child(GTK_BIN(dialog.window()));
    testing_support::SendClick(gtk_layout_get_bin_window(GTK_LAYOUT(layout)), 5, 5);
    testing_support::PumpEvents();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(gtk_widget_get_visible(dialog.window()));
    dialog.End(IDNO);
  });
  EXPECT_EQ(result, IDNO);
}

}  // namespace
