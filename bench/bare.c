/* The floor the program is measured against: the same visible work done
 * with plain toolkit calls and nothing else. A borderless window above all
 * others over the first monitor, a slider along its top edge that sets the
 * pace when the pointer moves over it, a random line of ToRead.txt (beside
 * the executable) re-set and fitted on every tick, drawn centred and cut at
 * its box through pango_cairo_show_layout, the context menu, Esc, and
 * mpg123 started at once and every 30 s.
 *
 * One source for GTK 2 and GTK 3: the calls that differ sit in one section.
 * Built with BARE_LAYER_SHELL (GTK 3 only) it is the floor on a Wayland
 * compositor with layer-shell: the window an overlay surface of the first
 * output, anchored to its four edges, over panels, with the keyboard.
 *
 * Usage: orvalen_bare [INTERVAL-MS]   (500 when not given) */
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <math.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef BARE_LAYER_SHELL
#include <gtk-layer-shell.h>
#endif

#include "icon_pixels.inc"

/* Everything runs on the GTK main loop. main loads the phrase file into one buffer with line
   offsets, builds the widgets, fits a first caption, then starts a text timer and a player timer.
   Each text tick picks a line and hands it to set_caption, which changes the shared layout and box
   and invalidates the old and new areas, and the paint handler later draws from those two. The
   slider handler replaces the text timer, so the file-level variables need no locking. */
extern char** environ;

static GtkWidget* window;
static GtkWidget* area; /* the layout the text and the slider live in */
static GtkWidget* scale;
static PangoLayout* text;
static char* phrases;
/* Line i is the bytes of phrases from line_start[i] up to, not including, line_end[i]. Lines are
   not NUL-terminated, so a length must travel with the pointer. */
static gsize* line_start;
static gsize* line_end;
static gsize lines;
/* In layout coordinates: the text is centred in this rectangle, clipped to it and invalidated by
   it. set_caption replaces these values before the window is first shown. */
static GdkRectangle box = {16, 0, 272, 97};
static guint tick_source;
static guint interval = 500;

/* On any failure lines stays 0, and on_tick then leaves the caption as it is. */
static void load_phrases(void) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = 0;
  char* dir = g_path_get_dirname(exe);
  char* path = g_build_filename(dir, "ToRead.txt", NULL);
  gsize size = 0;
  if (g_file_get_contents(path, &phrases, &size, NULL)) {
    gsize capacity = 1024, start = 0;
    line_start = g_new(gsize, capacity);
    line_end = g_new(gsize, capacity);
    /* Runs one step past the last byte so that a final line without a line end is still stored.
       The test for i == size comes first, so that step is not read as text. */
    for (gsize i = 0; i <= size; ++i) {
      const int end = i == size || phrases[i] == '\n' || phrases[i] == '\r';
      if (!end) continue;
      /* A line end at the very end adds no empty line, and an empty file gives none at all. Empty
         lines in the middle are kept. */
      if (i == size && start == size) break;
      if (lines == capacity) {
        capacity *= 2;
        line_start = g_renew(gsize, line_start, capacity);
        line_end = g_renew(gsize, line_end, capacity);
      }
      line_start[lines] = start;
      line_end[lines++] = i;
      /* CR LF counts as one end: in "ab\r\ncd" the CR at 2 closes 0..2, i skips to 3, and the next
         line is 4..6. */
      if (i < size && phrases[i] == '\r' && i + 1 < size && phrases[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  g_free(path);
  g_free(dir);
}

static void paint(cairo_t* cr, const GdkRectangle* clip, double red, double green, double blue) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(text, &w, &h);
  gdk_cairo_rectangle(cr, clip);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_move_to(cr, box.x + floor((box.width - w) / 2.0), box.y);
  pango_cairo_show_layout(cr, text);
}

#if GTK_CHECK_VERSION(3, 0, 0)
static void start_toolkit(int* argc, char*** argv) {
#ifdef BARE_LAYER_SHELL
  gdk_set_allowed_backends("wayland");
#else
  gdk_set_allowed_backends("x11"); /* as the program: an X11 program */
#endif
  gtk_init(argc, argv);
}

static void first_monitor(GdkRectangle* monitor) {
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), monitor);
}

static GtkWidget* new_scale(void) {
  return gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 5, 1000, 1);
}

static void popup(GtkMenu* menu, GdkEventButton* event) {
  gtk_menu_popup_at_pointer(menu, (GdkEvent*)event);
}

static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer unused) {
  (void)unused;
  /* The layout draws its own window and its bin window; the text is on the
   * second, which does not scroll here, so both share coordinates. */
  if (!gtk_cairo_should_draw_window(cr, gtk_layout_get_bin_window(GTK_LAYOUT(widget))))
    return FALSE;
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip) || !gdk_rectangle_intersect(&clip, &box, &clip))
    return FALSE;
  GdkRGBA fg;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget),
                              gtk_widget_get_state_flags(widget), &fg);
  /* The same context goes on to draw the slider, so the clip and colour set by paint must be
     undone. */
  cairo_save(cr);
  paint(cr, &clip, fg.red, fg.green, fg.blue);
  cairo_restore(cr);
  return FALSE; /* the slider draws over it */
}

static void connect_paint(GtkWidget* widget) {
  g_signal_connect(widget, "draw", G_CALLBACK(on_draw), NULL);
}
#else
static void start_toolkit(int* argc, char*** argv) { gtk_init(argc, argv); }

static void first_monitor(GdkRectangle* monitor) {
  gdk_screen_get_monitor_geometry(gdk_screen_get_default(), 0, monitor);
}

static GtkWidget* new_scale(void) { return gtk_hscale_new_with_range(5, 1000, 1); }

static void popup(GtkMenu* menu, GdkEventButton* event) {
  gtk_menu_popup(menu, NULL, NULL, NULL, NULL, event->button, event->time);
}

static gboolean on_expose(GtkWidget* widget, GdkEventExpose* event, gpointer unused) {
  (void)unused;
  GdkRectangle clip;
  if (!gdk_rectangle_intersect(&event->area, &box, &clip)) return FALSE;
  const GdkColor* fg = &gtk_widget_get_style(widget)->fg[gtk_widget_get_state(widget)];
  /* A context of its own, destroyed below, so paint's clip cannot reach the slider. */
  cairo_t* cr = gdk_cairo_create(event->window);
  paint(cr, &clip, fg->red / 65535.0, fg->green / 65535.0, fg->blue / 65535.0);
  cairo_destroy(cr);
  return FALSE; /* the slider draws over it */
}

static void connect_paint(GtkWidget* widget) {
  g_signal_connect(widget, "expose-event", G_CALLBACK(on_expose), NULL);
}
#endif

#ifdef BARE_LAYER_SHELL
/* Before the window is realised: the surface takes its role as it is made. */
static void place_window(GtkWindow* w) {
  gtk_layer_init_for_window(w);
  gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_monitor(w, gdk_display_get_monitor(gdk_display_get_default(), 0));
  const GtkLayerShellEdge edges[] = {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                                     GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM};
  for (size_t i = 0; i < sizeof edges / sizeof edges[0]; ++i)
    gtk_layer_set_anchor(w, edges[i], TRUE);
  gtk_layer_set_exclusive_zone(w, -1);
  gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
}
#else
static void place_window(GtkWindow* w) {
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_move(w, 0, 0);
}
#endif

static void set_caption(const char* bytes, gsize size) {
  /* Fitted as the program fits it: the size from the byte length. */
  GdkRectangle monitor;
  first_monitor(&monitor);
  /* At least 1, so captions of 0 or 1 bytes do not divide by zero. */
  const gsize half = size / 2 > 0 ? size / 2 : 1;
  /* On a 1920x1080 monitor, 40 bytes give 1920 / 20 = 96 points, so the box is 192 high and starts
     at 540 - 48 = 492. */
  const int points = (int)(monitor.width / half);
  if (g_utf8_validate(bytes, (gssize)size, NULL)) {
    pango_layout_set_text(text, bytes, (int)size);
  } else {
    char* valid = g_utf8_make_valid(bytes, (gssize)size);
    pango_layout_set_text(text, valid, -1);
    g_free(valid);
  }
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_size(font, points * PANGO_SCALE);
  pango_layout_set_font_description(text, font);
  pango_font_description_free(font);
  GdkWindow* canvas = gtk_layout_get_bin_window(GTK_LAYOUT(area));
  /* The old box is invalidated before it changes, or remains of a taller caption would stay on
     screen. There is no bin window until the layout is realized, so the first call skips both. */
  if (canvas) gdk_window_invalidate_rect(canvas, &box, FALSE);
  box.width = monitor.width;
  box.height = points * 2;
  box.y = monitor.height / 2 - points / 2;
  if (canvas) gdk_window_invalidate_rect(canvas, &box, FALSE);
}

static gboolean on_tick(gpointer unused) {
  (void)unused;
  if (lines > 0) {
    /* The upper bound is exclusive, so i is a valid index; the same line may come up twice
       running. */
    const gsize i = (gsize)g_random_int_range(0, (gint32)lines);
    set_caption(phrases + line_start[i], line_end[i] - line_start[i]);
  }
  return G_SOURCE_CONTINUE;
}

static void start_player(void) {
  char* argv[] = {"mpg123", "./Velmarin.mp3", NULL};
  pid_t pid;
  /* The child watch reaps the player when it exits, so no zombies pile up. A failed start is
     passed over until the next audio tick. */
  if (posix_spawnp(&pid, "mpg123", NULL, NULL, argv, environ) == 0)
    g_child_watch_add(pid, (GChildWatchFunc)g_spawn_close_pid, NULL);
}

static gboolean on_audio_tick(gpointer unused) {
  (void)unused;
  start_player();
  return G_SOURCE_CONTINUE;
}

/* The pace is read only on pointer motion, so a value changed from the keyboard takes effect at
   the next motion over the slider. */
static gboolean on_slider_motion(GtkWidget* widget, GdkEventMotion* event, gpointer unused) {
  (void)widget, (void)event, (void)unused;
  const guint value = (guint)gtk_range_get_value(GTK_RANGE(scale));
  if (value != interval) {
    interval = value;
    /* A running timeout keeps its period, so it is replaced, and the wait starts afresh. Skipping
       equal values keeps steady motion from putting off the tick. */
    g_source_remove(tick_source);
    tick_source = g_timeout_add(interval, on_tick, NULL);
  }
  return FALSE;
}

static gboolean on_key_release(GtkWidget* widget, GdkEventKey* event, gpointer unused) {
  (void)widget, (void)unused;
  if (event->keyval == GDK_KEY_Escape) gtk_main_quit();
  return FALSE;
}

static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer menu) {
  (void)widget;
  if (event->button != 3) return FALSE;
  popup(GTK_MENU(menu), event);
  return TRUE;
}

int main(int argc, char** argv) {
  start_toolkit(&argc, &argv);
  if (argc > 1) interval = (guint)atoi(argv[1]);
  GList* icons = NULL;
  for (size_t i = 0; i < sizeof kIconImages / sizeof kIconImages[0]; ++i)
    icons =
        g_list_append(icons, gdk_pixbuf_new_from_data(kIconImages[i].rgba, GDK_COLORSPACE_RGB, TRUE,
                                                      8, kIconImages[i].size, kIconImages[i].size,
                                                      kIconImages[i].size * 4, NULL, NULL));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  load_phrases();

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Form1");
  GdkRectangle monitor;
  first_monitor(&monitor);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  place_window(GTK_WINDOW(window));
  gtk_widget_set_size_request(window, monitor.width, monitor.height);
  area = gtk_layout_new(NULL, NULL);
  gtk_container_add(GTK_CONTAINER(window), area);
  text = gtk_widget_create_pango_layout(area, NULL);
  pango_layout_set_single_paragraph_mode(text, TRUE);
  connect_paint(area);

  scale = new_scale();
  gtk_range_set_value(GTK_RANGE(scale), 500);
  gtk_widget_set_size_request(scale, monitor.width, 38);
  gtk_layout_put(GTK_LAYOUT(area), scale, 0, 0);
  g_signal_connect(scale, "motion-notify-event", G_CALLBACK(on_slider_motion), NULL);

  GtkWidget* menu = gtk_menu_new();
  const char* items[] = {"Монитор 1", "Монитор 2", "Закрыть"};
  for (int i = 0; i < 3; ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(items[i]);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    if (i == 2) {
      gtk_widget_show(item);
      g_signal_connect(item, "activate", G_CALLBACK(gtk_main_quit), NULL);
    }
  }
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_button_press), menu);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key_release), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  set_caption("none", 4);
  tick_source = g_timeout_add(interval, on_tick, NULL);
  g_timeout_add(30000, on_audio_tick, NULL);
  start_player();
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(scale);
  gtk_main();
  return 0;
}
