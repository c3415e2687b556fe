// The installer window's GTK front end under Xvfb, driven the way the window's logic drives
// it, with the user's input recorded by fake handlers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/gtk_test_helpers.h"
#include "views/dialog_units.h"
#include "views/installer_window_gtk.h"
#include "views/window_style_gtk.h"

namespace {

using testing_support::Pixel;
using testing_support::Snapshot;
using views::DialogRect;
using views::InstallerWindowGtk;

const Pixel kBackground{251, 251, 251};
const Pixel kBarGrey{182, 182, 182};
const Pixel kBarBlue{69, 146, 253};

// What the user did, as the logic's handlers would receive it.
struct Recorder {
  std::vector<std::string> calls;
  bool swallow = true;  // what preTranslateMessage answers
  std::vector<int> exits;

  views::InstallerWindowHandlers Handlers() {
    views::InstallerWindowHandlers h;
    h.preTranslateMessage = [this](WindowInput input) {
      calls.push_back("input:" + std::to_string(input));
      return swallow;
    };
    h.onSysCommand = [this](uint32_t command) {
      calls.push_back("syscommand:" + std::to_string(command));
    };
    h.onButtonExit = [this] { calls.push_back("exit"); };
    h.onButtonMini = [this] { calls.push_back("mini"); };
    h.onButtonClose = [this] { calls.push_back("close"); };
    h.onButtonHelp = [this] { calls.push_back("help"); };
    h.onExitProcess = [this](int code) { exits.push_back(code); };
    return h;
  }
};

class InstallerWindowTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing_support::RequireGtk()); }

  void Open(double scale = 1.0) {
    window_ = std::make_unique<InstallerWindowGtk>(recorder_.Handlers(), scale);
    window_->Show();
    ASSERT_TRUE(testing_support::PumpUntil([this] {
      return gtk_widget_get_mapped(window_->window()) &&
             gtk_widget_get_allocated_width(window_->progressBar().widget()) > 1;
    }));
  }
  void TearDown() override { window_.reset(); }

  // The client area (inside the frame), where the template's coordinates start.
  GtkWidget* Client() { return gtk_bin_get_child(GTK_BIN(window_->window())); }

  // Checks that `widget` sits at `rect` of the client area.
  void ExpectPlace(GtkWidget* widget, const DialogRect& rect, double scale, const char* name) {
    const views::PixelRect expected = views::DialogRectToPixels(rect, scale);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    EXPECT_EQ(a.x, expected.x) << name;  // allocations are relative to the client area
    EXPECT_EQ(a.y, expected.y) << name;
    EXPECT_EQ(a.width, expected.width) << name;
    EXPECT_EQ(a.height, expected.height) << name;
  }

  // The label's font from its attributes: cell height (ascent + descent of the face in use, as
  // the templates' heights are), weight and family list.
  static void ExpectFont(GtkWidget* label, int pixels, const char* name) {
    PangoAttrList* attributes = gtk_label_get_attributes(GTK_LABEL(label));
    ASSERT_NE(attributes, nullptr) << name;
    PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
    PangoFontDescription* font = pango_font_description_new();
    pango_attr_iterator_get_font(it, font, nullptr, nullptr);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(font)) << name;
    EXPECT_EQ(testing_support::TextCellHeight(label), pixels) << name;
    // The em is smaller than the cell: ascent + descent exceed the em in every CJK face.
    EXPECT_LT(pango_font_description_get_size(font), pixels * PANGO_SCALE) << name;
    // Weight 100 of the templates is drawn in the regular weight on Windows.
    EXPECT_EQ(pango_font_description_get_weight(font), PANGO_WEIGHT_NORMAL) << name;
    EXPECT_STREQ(pango_font_description_get_family(font),
                 "微软雅黑,Noto Sans CJK SC,WenQuanYi Micro Hei")
        << name;
    pango_font_description_free(font);
    pango_attr_iterator_destroy(it);
  }

  // Runs `act` inside the next modal box, once the main loop gets to it.
  static void WhenIdle(std::function<void()> act) {
    auto* job = new std::function<void()>(std::move(act));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  Recorder recorder_;
  std::unique_ptr<InstallerWindowGtk> window_;
};

TEST_F(InstallerWindowTest, ControlsSitAtTheirTemplatePlaces) {
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    Open(scale);
    EXPECT_EQ(gtk_widget_get_allocated_width(Client()), views::DialogUnitsToPixelsX(431, scale));
    EXPECT_EQ(gtk_widget_get_allocated_height(Client()), views::DialogUnitsToPixelsY(185, scale));
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window_->window())));
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window_->window())));
    ExpectPlace(window_->miniButton().widget(), {401, 16, 10, 10}, scale, "1000");
    ExpectPlace(window_->statusText(), {15, 55, 403, 45}, scale, "1003");
    ExpectPlace(window_->progressBar().widget(), {30, 100, 373, 10}, scale, "1002");
    ExpectPlace(window_->logoButton().widget(), {173, 139, 88, 17}, scale, "1004");
    // The error view's controls are placed too, though hidden.
    window_->ShowErrorView("x");
    testing_support::Settle(window_->window());
    ExpectPlace(window_->errorText(), {15, 113, 403, 43}, scale, "1006");
    ExpectPlace(window_->helpButton(), {321, 157, 46, 19}, scale, "1007");
    ExpectPlace(window_->closeButton(), {374, 157, 46, 19}, scale, "1008");
    ExpectPlace(window_->errorPicture().widget(), {189, 53, 66, 40}, scale, "1009");
    // A very long text wraps inside its control and never grows the window.
    window_->SetStatusText(std::string(400, 'W'));
    window_->ShowErrorView(std::string(300, 'M'));
    testing_support::Settle(window_->window());
    EXPECT_EQ(gtk_widget_get_allocated_width(Client()), views::DialogUnitsToPixelsX(431, scale));
    EXPECT_EQ(gtk_widget_get_allocated_width(window_->errorText()),
              views::DialogUnitsToPixelsX(403, scale));
    window_.reset();
  }
}

TEST_F(InstallerWindowTest, FontsScaleWithTheDisplay) {
  struct Case {
    double scale;
    int status;
    int error;
    int buttons;
  };
  for (const Case& c : {Case{1.0, 25, 23, 20}, Case{1.5, 37, 34, 30}, Case{1.25, 31, 28, 25}}) {
    SCOPED_TRACE(c.scale);
    window_ = std::make_unique<InstallerWindowGtk>(recorder_.Handlers(), c.scale);
    ExpectFont(window_->statusText(), c.status, "status");
    ExpectFont(window_->errorText(), c.error, "error");
    ExpectFont(gtk_bin_get_child(GTK_BIN(window_->helpButton())), c.buttons, "help");
    ExpectFont(gtk_bin_get_child(GTK_BIN(window_->closeButton())), c.buttons, "close");
    window_.reset();
  }
}

TEST_F(InstallerWindowTest, ProgressViewShowsTheRunningBlockThenADeterminateBar) {
  Open();
  window_->SetStatusText("下载准备中…");
  testing_support::Settle(window_->window());
  // From here on the main loop is not run, so only the ticks below move the block.
  window_->SetMarquee(true);
  EXPECT_TRUE(window_->progressBar().timerRunning());
  for (int i = 0; i < 60; ++i) {
    window_->progressBar().Tick();
  }

  // The client area starts after the frame's pixel.
  const views::PixelRect bar = views::DialogRectToPixels({30, 100, 373, 10}, 1.0);
  const int barX = 1 + bar.x;
  const int barY = 1 + bar.y + bar.height / 2;
  {
    Snapshot shot(window_->window());
    shot.Save("window_progress_running");
    EXPECT_EQ(shot.At(1, 1), kBackground);
    EXPECT_EQ(shot.At(shot.width() / 2, 1 + 20), kBackground);
    EXPECT_EQ(shot.At(0, 0), (Pixel{160, 160, 160}));
    // Head 60, block [40, 60): 224 to 336 px along the bar.
    EXPECT_EQ(shot.At(barX + 220, barY), kBarGrey);
    EXPECT_EQ(shot.At(barX + 226, barY), kBarBlue);
    EXPECT_EQ(shot.At(barX + 334, barY), kBarBlue);
    EXPECT_EQ(shot.At(barX + 338, barY), kBarGrey);
    // The status text is drawn in the upper part of its area; the logo below the bar.
    const views::PixelRect status = views::DialogRectToPixels({15, 55, 403, 45}, 1.0);
    EXPECT_GT(shot.CountOther(1 + status.x, 1 + status.y, 1 + status.x + status.width,
                              1 + status.y + status.height, kBackground),
              100);
    const views::PixelRect logo = views::DialogRectToPixels({173, 139, 88, 17}, 1.0);
    EXPECT_GT(shot.CountOther(1 + logo.x, 1 + logo.y, 1 + logo.x + logo.width,
                              1 + logo.y + logo.height, kBackground),
              300);
    // The minimise glyph is drawn; the hidden close glyph beside it is not.
    const views::PixelRect mini = views::DialogRectToPixels({401, 16, 10, 10}, 1.0);
    const views::PixelRect exit = views::DialogRectToPixels({381, 16, 10, 10}, 1.0);
    EXPECT_GT(shot.CountOther(1 + mini.x, 1 + mini.y, 1 + mini.x + mini.width,
                              1 + mini.y + mini.height, kBackground),
              5);
    EXPECT_EQ(shot.CountOther(1 + exit.x, 1 + exit.y, 1 + exit.x + exit.width,
                              1 + exit.y + exit.height, kBackground),
              0);
  }

  // What the logic does for a stage notice at 37: the block stops, the bar fills to 37.
  window_->SetMarquee(false);
  window_->SetProgressPos(37);
  EXPECT_FALSE(window_->progressBar().timerRunning());
  window_->SetStatusText("正在下载…，还需3分钟");
  testing_support::Settle(window_->window());
  Snapshot shot(window_->window());
  shot.Save("window_progress_37");
  EXPECT_EQ(shot.At(barX, barY), kBarBlue);
  EXPECT_EQ(shot.At(barX + 205, barY), kBarBlue);  // 37% of 560 px = 207.2
  EXPECT_EQ(shot.At(barX + 209, barY), kBarGrey);
  EXPECT_EQ(shot.At(barX + bar.width - 1, barY), kBarGrey);
  EXPECT_EQ(window_->GetStatusText(), "正在下载…，还需3分钟");
}

TEST_F(InstallerWindowTest, ErrorViewReplacesTheProgressView) {
  Open();
  window_->SetMarquee(true);
  window_->ShowErrorView("下载失败，请检查网络后重试");
  testing_support::Settle(window_->window());

  EXPECT_FALSE(gtk_widget_get_visible(window_->statusText()));
  EXPECT_FALSE(gtk_widget_get_visible(window_->progressBar().widget()));
  EXPECT_FALSE(gtk_widget_get_visible(window_->logoButton().widget()));
  EXPECT_FALSE(gtk_widget_get_visible(window_->exitButton().widget()));
  for (GtkWidget* shown :
       {window_->errorPicture().widget(), window_->errorText(), window_->helpButton(),
        window_->closeButton(), window_->miniButton().widget()}) {
    EXPECT_TRUE(gtk_widget_get_visible(shown));
  }
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(window_->errorText())), "下载失败，请检查网络后重试");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(window_->helpButton())), "帮助");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(window_->closeButton())), "关闭");

  Snapshot shot(window_->window());
  shot.Save("window_error_view");
  auto drawn = [&](const DialogRect& r) {
    const views::PixelRect p = views::DialogRectToPixels(r, 1.0);
    return shot.CountOther(1 + p.x, 1 + p.y, 1 + p.x + p.width, 1 + p.y + p.height, kBackground);
  };
  EXPECT_GT(drawn({189, 53, 66, 40}), 500);   // the error picture
  EXPECT_GT(drawn({15, 113, 403, 43}), 200);  // the error text
  EXPECT_GT(drawn({321, 157, 46, 19}), 100);  // help
  EXPECT_GT(drawn({374, 157, 46, 19}), 100);  // close
  // No bar and no status line any more: the band between the picture and the error text,
  // where the bar was, is plain background.
  EXPECT_EQ(drawn({30, 100, 373, 10}), 0);

  // Hidden controls still follow the logic (the status line and the bar keep updating).
  window_->SetStatusText("正在安装…");
  EXPECT_EQ(window_->GetStatusText(), "正在安装…");
}

// The longest text the worker hands over (a registry result text of 1,023 bytes) wraps inside
// its control and is cut at the control's bottom: every pixel outside the control, the help and
// close buttons included, is the same as with a short text.
TEST_F(InstallerWindowTest, LongTextsAreClippedToTheirControls) {
  std::string longText;
  while (longText.size() + 3 <= 1023) longText += "安";
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    Open(scale);
    GtkWidget* window = window_->window();
    const int width = gtk_widget_get_allocated_width(window);
    const int height = gtk_widget_get_allocated_height(window);
    struct View {
      const char* name;
      std::function<void(const std::string&)> show;
      DialogRect control;
    };
    const View views[] = {
        {"status", [&](const std::string& t) { window_->SetStatusText(t); }, {15, 55, 403, 45}},
        {"error", [&](const std::string& t) { window_->ShowErrorView(t); }, {15, 113, 403, 43}},
    };
    for (const View& v : views) {
      SCOPED_TRACE(v.name);
      v.show("短");
      testing_support::Settle(window);
      const Snapshot shortText(window);
      v.show(longText);
      testing_support::Settle(window);
      const Snapshot clipped(window);
      if (scale == 1.5) clipped.Save(std::string("window_long_") + v.name);
      ASSERT_EQ(clipped.width(), width);
      ASSERT_EQ(clipped.height(), height);
      // The control in the window's image (1 px frame around the client area).
      const views::PixelRect c = views::DialogRectToPixels(v.control, scale);
      const int x0 = 1 + c.x, y0 = 1 + c.y, x1 = x0 + c.width, y1 = y0 + c.height;
      int changedOutside = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
          if (!inside && !(clipped.At(x, y) == shortText.At(x, y))) ++changedOutside;
        }
      }
      EXPECT_EQ(changedOutside, 0);
      // The text fills the control down to its last rows.
      EXPECT_GT(clipped.CountOther(x0, y1 - c.height / 4, x1, y1, kBackground), 50);
    }
    window_.reset();
  }
}

// The help and close buttons are flat: a one-pixel frame with square corners around a plain
// face, without the theme's gradient, shadow or rounding.
TEST_F(InstallerWindowTest, TextButtonsAreFlat) {
  Open();
  window_->ShowErrorView("x");
  testing_support::Settle(window_->window());
  for (GtkWidget* button : {window_->helpButton(), window_->closeButton()}) {
    SCOPED_TRACE(gtk_button_get_label(GTK_BUTTON(button)));
    const Snapshot shot(button);
    const int w = shot.width(), h = shot.height();
    const Pixel frame{173, 173, 173};
    const Pixel face{225, 225, 225};
    for (const auto& corner : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
      EXPECT_EQ(shot.At(corner.first, corner.second), frame);
    }
    // A column beside the text: plain face from top to bottom, inside the frame.
    EXPECT_EQ(shot.CountOther(2, 1, 3, h - 1, face), 0);
    EXPECT_EQ(shot.CountOther(1, 0, w - 1, 1, frame), 0);
  }
}

TEST_F(InstallerWindowTest, ButtonsReachTheirHandlers) {
  Open();
  window_->ShowErrorView("x");
  testing_support::Settle(window_->window());
  struct Case {
    GtkWidget* button;
    const char* call;
  };
  const Case cases[] = {
      {window_->miniButton().widget(), "mini"},
      {window_->helpButton(), "help"},
      {window_->closeButton(), "close"},
  };
  for (const Case& c : cases) {
    recorder_.calls.clear();
    testing_support::SendClick(gtk_button_get_event_window(GTK_BUTTON(c.button)), 3, 3);
    testing_support::PumpEvents();
    EXPECT_EQ(recorder_.calls, std::vector<std::string>{c.call});
  }
  // The hidden close button 1001 has its handler too (the logic's cancel path).
  recorder_.calls.clear();
  gtk_button_clicked(GTK_BUTTON(window_->exitButton().widget()));
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"exit"});
  // The logo and the error picture are pictures only.
  recorder_.calls.clear();
  gtk_button_clicked(GTK_BUTTON(window_->logoButton().widget()));
  gtk_button_clicked(GTK_BUTTON(window_->errorPicture().widget()));
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(InstallerWindowTest, EscapeAndEnterGoToTheHookAndAreSwallowed) {
  Open();
  window_->ShowErrorView("x");
  testing_support::Settle(window_->window());
  // The close button has the focus, so an Enter that got through would press it.
  gtk_widget_grab_focus(window_->closeButton());
  testing_support::SendKey(window_->window(), GDK_KEY_Escape);
  testing_support::SendKey(window_->window(), GDK_KEY_Return);
  testing_support::SendKey(window_->window(), GDK_KEY_KP_Enter);
  testing_support::PumpEvents();
  EXPECT_EQ(recorder_.calls,
            (std::vector<std::string>{"input:" + std::to_string(INPUT_KEY_ESCAPE),
                                      "input:" + std::to_string(INPUT_KEY_ENTER),
                                      "input:" + std::to_string(INPUT_KEY_ENTER)}));
  // When the hook lets a key through, the window handles it as usual.
  recorder_.calls.clear();
  recorder_.swallow = false;
  testing_support::SendKey(window_->window(), GDK_KEY_Return);
  testing_support::PumpEvents();
  EXPECT_EQ(recorder_.calls,
            (std::vector<std::string>{"input:" + std::to_string(INPUT_KEY_ENTER), "close"}));
}

TEST_F(InstallerWindowTest, WindowManagerCloseBecomesTheCloseCommand) {
  Open();
  gtk_window_close(GTK_WINDOW(window_->window()));
  testing_support::PumpEvents();
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"input:" + std::to_string(INPUT_SYS_CLOSE)});
  EXPECT_TRUE(gtk_widget_get_visible(window_->window()));  // never destroyed by the request

  // A close command that the hook does not take becomes the dialog's cancel command.
  recorder_.calls.clear();
  recorder_.swallow = false;
  gtk_window_close(GTK_WINDOW(window_->window()));
  testing_support::PumpEvents();
  EXPECT_EQ(recorder_.calls,
            (std::vector<std::string>{"input:" + std::to_string(INPUT_SYS_CLOSE),
                                      "input:" + std::to_string(INPUT_CANCEL_COMMAND)}));
}

TEST_F(InstallerWindowTest, ConfirmationRunsModallyOverTheWindow) {
  Open();
  WhenIdle([this] {
    ASSERT_NE(window_->activeConfirm(), nullptr);
    views::ExitConfirmDlg& confirm = *window_->activeConfirm();
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(confirm.window())),
              GTK_WINDOW(window_->window()));
    // While it runs, a close request to the window is not taken (its owner is disabled).
    gtk_window_close(GTK_WINDOW(window_->window()));
    testing_support::PumpEvents();
    gtk_button_clicked(GTK_BUTTON(confirm.continueInstallButton()));
  });
  EXPECT_EQ(window_->RunExitConfirm(), IDNO);
  EXPECT_EQ(window_->activeConfirm(), nullptr);
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(InstallerWindowTest, ExitProcessEndsAnOpenConfirmationAndHidesTheWindow) {
  Open();
  WhenIdle([this] { window_->ExitProcess(0); });
  EXPECT_EQ(window_->RunExitConfirm(), IDCANCEL);
  EXPECT_EQ(recorder_.exits, std::vector<int>{0});
  EXPECT_FALSE(gtk_widget_get_visible(window_->window()));
}

TEST_F(InstallerWindowTest, RightClickMenuOpensTheAboutBox) {
  Open();
  GtkWidget* menu = window_->contextMenu();
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  ASSERT_EQ(g_list_length(items), 1u);
  GtkMenuItem* about = GTK_MENU_ITEM(items->data);
  g_list_free(items);
  EXPECT_STREQ(gtk_menu_item_get_label(about), "关于 VelkoraInstaller(_A)...");
  EXPECT_TRUE(gtk_menu_item_get_use_underline(about));

  // A right click on the background pops the menu up; choosing the entry sends command 16.
  testing_support::SendClick(gtk_layout_get_bin_window(GTK_LAYOUT(Client())), 40, 40,
                             GDK_BUTTON_SECONDARY);
  ASSERT_TRUE(testing_support::PumpUntil([menu] { return gtk_widget_get_visible(menu); }));
  gtk_menu_item_activate(about);
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  testing_support::PumpEvents();
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"syscommand:16"});
  // A left click on the background drags; it reaches no handler.
  recorder_.calls.clear();
  testing_support::SendClick(gtk_layout_get_bin_window(GTK_LAYOUT(Client())), 40, 40);
  testing_support::PumpEvents();
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(InstallerWindowTest, AboutBoxShowsNameVersionAndOk) {
  Open();
  bool seen = false;
  WhenIdle([this, &seen] {
    ASSERT_NE(window_->activeAbout(), nullptr);
    GtkWidget* dialog = window_->activeAbout()->dialog();
    ASSERT_TRUE(testing_support::PumpUntil([dialog] { return gtk_widget_get_mapped(dialog); }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "关于 VelkoraInstaller");
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "确定");
    // The line with the name and version, and the icon, are in the content area.
    bool line = false;
    bool icon = false;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (GTK_IS_LABEL(w) &&
          std::string(gtk_label_get_text(GTK_LABEL(w))) == "VelkoraInstaller，版本 1.0") {
        line = true;
      }
      if (GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_PIXBUF) {
        icon = true;
      }
      if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c != nullptr; c = c->next) walk(GTK_WIDGET(c->data));
        g_list_free(children);
      }
    };
    walk(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    EXPECT_TRUE(line);
    EXPECT_TRUE(icon);
    Snapshot shot(dialog);
    shot.Save("about_box");
    seen = true;
    gtk_button_clicked(GTK_BUTTON(ok));
  });
  window_->ShowAbout();
  EXPECT_TRUE(seen);
  EXPECT_EQ(window_->activeAbout(), nullptr);
}

TEST_F(InstallerWindowTest, WindowHasTheApplicationIconAndNamesItsImages) {
  Open();
  GList* icons = gtk_window_get_icon_list(GTK_WINDOW(window_->window()));
  std::vector<int> sizes;
  for (GList* i = icons; i != nullptr; i = i->next) {
    sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(i->data)));
  }
  g_list_free(icons);
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
  struct Case {
    views::MyButton& button;
    const char* name;
  };
  for (const Case& c :
       {Case{window_->miniButton(), "最小化"}, Case{window_->exitButton(), "关闭"},
        Case{window_->logoButton(), "LOGO"}, Case{window_->errorPicture(), "错误图片"}}) {
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(c.button.widget())), c.name);
    EXPECT_TRUE(c.button.HasImage()) << c.name;
  }
}

TEST(Mnemonic, AmpersandBecomesUnderline) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"关于 VelkoraInstaller(&A)...", "关于 VelkoraInstaller(_A)..."},
                        Case{"A && B", "A & B"}, Case{"snake_case &x", "snake__case _x"},
                        Case{"", ""}, Case{"end&", "end_"}}) {
    EXPECT_EQ(views::MnemonicFromAmpersand(c.in), c.out) << c.in;
  }
}

}  // namespace
