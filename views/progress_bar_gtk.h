// The installer window's progress bar: a drawing area that paints views::ProgressModel (the
// empty part in the background colour, the filled part or running block in the bar colour)
// and runs the model's step timer on the main loop. GTK draws it through an off-screen
// buffer, so the running block does not flicker. Window thread only.
#pragma once

#include <gtk/gtk.h>

#include "views/progress_model.h"

namespace views {

struct Rgb {
  double red = 0;
  double green = 0;
  double blue = 0;
};

class ProgressBarGtk {
 public:
  ProgressBarGtk();
  ~ProgressBarGtk();
  ProgressBarGtk(const ProgressBarGtk&) = delete;
  ProgressBarGtk& operator=(const ProgressBarGtk&) = delete;

  GtkWidget* widget() const { return widget_; }
  const ProgressModel& model() const { return model_; }

  // PBM_SETBKCOLOR and PBM_SETBARCOLOR: the empty part's colour, and the two ends of the
  // filled part's gradient (equal ends give a flat bar).
  void SetBkColor(Rgb colour);
  void SetBarColor(Rgb start, Rgb end);
  void SetRange(int lower, int upper);
  void SetStep(int step);
  void SetPos(int position);
  // The window's two uses of the running block (see ProgressModel::SetMarquee).
  void SetMarquee(bool on);

  // One tick of the step timer: advances the model and repaints. The main loop's timer calls
  // it every interval; tests call it directly.
  void Tick();
  // True while the main-loop timer is running.
  bool timerRunning() const { return timer_ != 0; }

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnTimer(gpointer self);
  void Draw(cairo_t* cr);
  // Starts or stops the main-loop timer to match the model's stepping.
  void SyncTimer();
  void StopTimer();

  GtkWidget* widget_;  // a GtkDrawingArea; one reference held here
  ProgressModel model_;
  guint timer_ = 0;
  Rgb background_;
  Rgb barStart_;
  Rgb barEnd_;
};

}  // namespace views
