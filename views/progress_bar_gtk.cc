/*
 * Paints a ProgressModel into a GtkDrawingArea and drives the model's running block from a
 * main-loop timeout. Each setter forwards to the model and queues a redraw. SetMarquee also
 * matches the timer to the model's stepping through SyncTimer. Each timeout calls Tick, which
 * repaints only when the head moved. The "draw" handler fills the background, then the model's
 * filled span as a horizontal gradient.
 */
#include "views/progress_bar_gtk.h"

#include <cmath>

namespace views {

ProgressBarGtk::ProgressBarGtk() : widget_(gtk_drawing_area_new()) {
  // Sinks the floating reference so the widget survives removal from a container; the destructor
  // drops this reference.
  g_object_ref_sink(widget_);
  g_signal_connect(widget_, "draw", G_CALLBACK(OnDraw), this);
}

ProgressBarGtk::~ProgressBarGtk() {
  // Removes the timeout first, so OnTimer cannot run against a destroyed object.
  StopTimer();
  // By data: destroying the widget has removed its handlers already when it left a window.
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_object_unref(widget_);
}

void ProgressBarGtk::SetBkColor(Rgb colour) {
  background_ = colour;
  gtk_widget_queue_draw(widget_);
}

void ProgressBarGtk::SetBarColor(Rgb start, Rgb end) {
  barStart_ = start;
  barEnd_ = end;
  gtk_widget_queue_draw(widget_);
}

void ProgressBarGtk::SetRange(int lower, int upper) {
  model_.SetRange(lower, upper);
  gtk_widget_queue_draw(widget_);
}

// The step only affects later ticks, so nothing is redrawn here.
void ProgressBarGtk::SetStep(int step) { model_.SetStep(step); }

void ProgressBarGtk::SetPos(int position) {
  model_.SetPos(position);
  gtk_widget_queue_draw(widget_);
}

void ProgressBarGtk::SetMarquee(bool on) {
  model_.SetMarquee(on);
  SyncTimer();
  gtk_widget_queue_draw(widget_);
}

void ProgressBarGtk::Tick() {
  if (model_.Tick()) {
    gtk_widget_queue_draw(widget_);
  }
}

void ProgressBarGtk::SyncTimer() {
  if (!model_.stepping()) {
    StopTimer();
    return;
  }
  // Starting again restarts the timer with the model's interval.
  StopTimer();
  // GLib returns a nonzero source id, which is what timerRunning and StopTimer test.
  timer_ = g_timeout_add(static_cast<guint>(model_.stepIntervalMs()), OnTimer, this);
}

void ProgressBarGtk::StopTimer() {
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
}

gboolean ProgressBarGtk::OnTimer(gpointer self) {
  auto* bar = static_cast<ProgressBarGtk*>(self);
  bar->Tick();
  // Keeps the source alive; only StopTimer removes it.
  return G_SOURCE_CONTINUE;
}

gboolean ProgressBarGtk::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  static_cast<ProgressBarGtk*>(self)->Draw(cr);
  // TRUE ends the draw signal here, so no later handler paints over the bar.
  return TRUE;
}

void ProgressBarGtk::Draw(cairo_t* cr) {
  const int width = gtk_widget_get_allocated_width(widget_);
  const int height = gtk_widget_get_allocated_height(widget_);
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_set_source_rgb(cr, background_.red, background_.green, background_.blue);
  cairo_fill(cr);

  const ProgressModel::Span filled = model_.Filled();
  const int range = model_.upper() - model_.lower();
  if (!filled.empty() && range > 0) {
    // Whole pixels at both edges, so the bar has no blurred seam.
    const double x0 =
        std::round(static_cast<double>(width) * (filled.begin - model_.lower()) / range);
    const double x1 =
        std::round(static_cast<double>(width) * (filled.end - model_.lower()) / range);
    // A span thinner than about a pixel can round to x1 == x0 and is then skipped.
    if (x1 > x0) {
      // The gradient runs along the whole bar, from the start colour to the end colour.
      cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, 0);
      cairo_pattern_add_color_stop_rgb(gradient, 0, barStart_.red, barStart_.green, barStart_.blue);
      cairo_pattern_add_color_stop_rgb(gradient, 1, barEnd_.red, barEnd_.green, barEnd_.blue);
      cairo_rectangle(cr, x0, 0, x1 - x0, height);
      cairo_set_source(cr, gradient);
      cairo_fill(cr);
      cairo_pattern_destroy(gradient);
    }
  }
  cairo_restore(cr);
}

}  // namespace views
