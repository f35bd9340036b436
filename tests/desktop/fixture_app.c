/* fixture_app: a GTK3 application for desktop tests.
 *
 * One window with a single-line entry, a multi-line text view, a password entry, a selectable
 * label, a plain label, a button, and a menu bar with Edit > Copy (Control+C) and Paste
 * (Control+V); Copy is enabled only while the focused widget has a selection it can copy.
 *
 * A control channel independent of accessibility lets tests check the application's real state:
 * one command per line on standard input, one JSON line answering it on standard output.
 *   state                  texts, selections and carets of the widgets, their rectangles on the
 *                          screen, the focused widget, whether the window is mapped and active,
 *                          how often Copy and Paste ran and the button was clicked
 *   focus NAME             moves the keyboard focus to a widget
 *   set NAME TEXT          replaces a widget's text (TEXT: the rest of the line; \n \t \\ escapes)
 *   select NAME START END  selects [START, END) (START = END: caret only)
 *   editable NAME 0|1      makes the entry, the password entry or the text view read-only (0) or
 *                          editable again (1)
 *   max-length NAME N      lets the entry or the password entry hold at most N characters (0:
 *                          no limit); text inserted past the limit is cut short
 *   activate               asks the window manager to activate the window
 *   move X Y               moves the window (its frame's top-left corner)
 *   clipboard              the CLIPBOARD text, or null
 *   set-clipboard TEXT     puts TEXT on the CLIPBOARD (same escapes as set)
 *   busy MS [churn]        keeps the main loop busy in slices of MS milliseconds, everything else
 *                          (accessibility requests, this channel) waiting for the slice to end;
 *                          with churn, each slice also gives the entry a text of another length
 *                          (1 to 5 x's); 0 ends it
 *   quit
 * Widget names: entry, view, password, label, plain, button. Offsets count characters (Unicode
 * code points), as GTK does. Rectangles are [x, y, width, height] in root-window pixels, whatever
 * the window's scale (GDK_SCALE).
 * End of input quits the application.
 *
 * Options: --title TEXT, --name NAME (program name: WM_CLASS and the accessible application
 * name), --app-id ID (application id), --geometry WxH+X+Y (window size and position).
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "control_channel.h"

typedef struct {
  const char* title;
  int x, y, width, height;
  GtkWidget* window;
  GtkWidget* copyItem;
  GtkWidget* entry;
  GtkWidget* view;
  GtkWidget* password;
  GtkWidget* label;
  GtkWidget* plain;
  GtkWidget* button;
  int copies;
  int pastes;
  int clicks;
  guint busySource;
  int busyMs;
  gboolean busyChurn;
  int busySlices;
} Fixture;

/* ---- widgets ------------------------------------------------------------------------------ */

static GtkWidget* widgetNamed(Fixture* f, const char* name) {
  GtkWidget* widgets[] = {f->entry, f->view, f->password, f->label, f->plain, f->button};
  for (size_t i = 0; i < G_N_ELEMENTS(widgets); ++i) {
    if (!strcmp(gtk_widget_get_name(widgets[i]), name)) return widgets[i];
  }
  return NULL;
}

static GtkTextBuffer* bufferOf(GtkWidget* view) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
}

/* Text, selection [start, end) and caret of a widget, in characters; -1 where there is none. */
static char* widgetText(GtkWidget* w, int* start, int* end, int* caret) {
  *start = *end = *caret = -1;
  if (GTK_IS_ENTRY(w)) {
    gtk_editable_get_selection_bounds(GTK_EDITABLE(w), start, end);
    *caret = gtk_editable_get_position(GTK_EDITABLE(w));
    return g_strdup(gtk_entry_get_text(GTK_ENTRY(w)));
  }
  if (GTK_IS_TEXT_VIEW(w)) {
    GtkTextBuffer* buffer = bufferOf(w);
    GtkTextIter a, b, insert;
    gtk_text_buffer_get_selection_bounds(buffer, &a, &b);
    gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
    *start = gtk_text_iter_get_offset(&a);
    *end = gtk_text_iter_get_offset(&b);
    *caret = gtk_text_iter_get_offset(&insert);
    GtkTextIter first, last;
    gtk_text_buffer_get_bounds(buffer, &first, &last);
    return gtk_text_buffer_get_text(buffer, &first, &last, TRUE);
  }
  if (GTK_IS_LABEL(w)) {
    if (gtk_label_get_selectable(GTK_LABEL(w))) {
      if (!gtk_label_get_selection_bounds(GTK_LABEL(w), start, end)) {
        /* No selection: both bounds sit at the caret. */
        g_object_get(w, "cursor-position", start, NULL);
        *end = *start;
      }
      *caret = *start;
    }
    return g_strdup(gtk_label_get_text(GTK_LABEL(w)));
  }
  if (GTK_IS_BUTTON(w)) return g_strdup(gtk_button_get_label(GTK_BUTTON(w)));
  return g_strdup("");
}

static gboolean focusHasCopyableSelection(Fixture* f) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(f->window));
  if (!focus) return FALSE;
  if (GTK_IS_ENTRY(focus)) {
    if (!gtk_entry_get_visibility(GTK_ENTRY(focus))) return FALSE; /* a password is never copied */
    return gtk_editable_get_selection_bounds(GTK_EDITABLE(focus), NULL, NULL);
  }
  if (GTK_IS_TEXT_VIEW(focus)) return gtk_text_buffer_get_has_selection(bufferOf(focus));
  if (GTK_IS_LABEL(focus)) return gtk_label_get_selection_bounds(GTK_LABEL(focus), NULL, NULL);
  return FALSE;
}

static void updateCopyItem(Fixture* f) {
  gboolean enabled = focusHasCopyableSelection(f);
  if (gtk_widget_get_sensitive(f->copyItem) != enabled) {
    gtk_widget_set_sensitive(f->copyItem, enabled);
  }
}

static void onSelectionMaybeChanged(GObject* object, GParamSpec* pspec, gpointer data) {
  (void)object;
  (void)pspec;
  updateCopyItem(data);
}

static void onSetFocus(GtkWindow* window, GtkWidget* widget, gpointer data) {
  (void)window;
  (void)widget;
  updateCopyItem(data);
}

static void onCopy(GtkMenuItem* item, gpointer data) {
  (void)item;
  Fixture* f = data;
  f->copies++;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(f->window));
  if (focus && (GTK_IS_ENTRY(focus) || GTK_IS_TEXT_VIEW(focus) || GTK_IS_LABEL(focus))) {
    g_signal_emit_by_name(focus, "copy-clipboard");
  }
}

static void onPaste(GtkMenuItem* item, gpointer data) {
  (void)item;
  Fixture* f = data;
  f->pastes++;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(f->window));
  if (focus && (GTK_IS_ENTRY(focus) || GTK_IS_TEXT_VIEW(focus))) {
    g_signal_emit_by_name(focus, "paste-clipboard");
  }
}

static void onClicked(GtkButton* button, gpointer data) {
  (void)button;
  ((Fixture*)data)->clicks++;
}

/* One slice of work that holds the main loop, as a busy application's main thread does. */
static gboolean busySlice(gpointer data) {
  Fixture* f = data;
  gint64 end = g_get_monotonic_time() + (gint64)f->busyMs * 1000;
  while (g_get_monotonic_time() < end) {
  }
  if (f->busyChurn) {
    static const char* const texts[] = {"x", "xx", "xxx", "xxxx", "xxxxx"};
    gtk_entry_set_text(GTK_ENTRY(f->entry), texts[f->busySlices++ % G_N_ELEMENTS(texts)]);
  }
  return G_SOURCE_CONTINUE;
}

static void setBusy(Fixture* f, int ms, gboolean churn) {
  if (f->busySource) g_source_remove(f->busySource);
  f->busySource = 0;
  f->busyMs = ms;
  f->busyChurn = churn;
  /* At the default priority: each turn of the main loop handles what has come (an accessibility
   * request, a line of this channel) and runs one slice, so every request waits for a slice. */
  if (ms > 0) f->busySource = g_idle_add_full(G_PRIORITY_DEFAULT, busySlice, f, NULL);
}

/* ---- state -------------------------------------------------------------------------------- */

/* GTK measures in the window's logical pixels; the state speaks in the screen's. */
static int scaleOf(Fixture* f) { return gtk_widget_get_scale_factor(f->window); }

static void appendRect(GString* out, int scale, int x, int y, int width, int height) {
  g_string_append_printf(out, "[%d,%d,%d,%d]", x * scale, y * scale, width * scale, height * scale);
}

static void appendState(Fixture* f, GString* out) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(f->window));
  GdkWindow* gdkWindow = gtk_widget_get_window(f->window);
  int originX = 0, originY = 0;
  if (gdkWindow) gdk_window_get_origin(gdkWindow, &originX, &originY);

  g_string_append_printf(out, "{\"ok\":true,\"pid\":%d,\"title\":", (int)getpid());
  appendJsonString(out, gtk_window_get_title(GTK_WINDOW(f->window)));
  g_string_append(out, ",\"focus\":");
  if (focus && gtk_widget_get_name(focus)[0] && widgetNamed(f, gtk_widget_get_name(focus))) {
    appendJsonString(out, gtk_widget_get_name(focus));
  } else {
    g_string_append(out, "null");
  }
  g_string_append_printf(out, ",\"mapped\":%s,\"active\":%s,\"copyEnabled\":%s",
                         gdkWindow && gdk_window_is_viewable(gdkWindow) ? "true" : "false",
                         gtk_window_is_active(GTK_WINDOW(f->window)) ? "true" : "false",
                         gtk_widget_get_sensitive(f->copyItem) ? "true" : "false");
  g_string_append_printf(out, ",\"copies\":%d,\"pastes\":%d,\"clicks\":%d", f->copies, f->pastes,
                         f->clicks);
  const int scale = scaleOf(f);
  g_string_append_printf(out, ",\"scale\":%d", scale);
  g_string_append(out, ",\"window\":");
  appendRect(out, scale, originX, originY, gtk_widget_get_allocated_width(f->window),
             gtk_widget_get_allocated_height(f->window));
  g_string_append(out, ",\"frame\":");
  GdkRectangle frame = {0, 0, 0, 0};
  if (gdkWindow) gdk_window_get_frame_extents(gdkWindow, &frame);
  appendRect(out, scale, frame.x, frame.y, frame.width, frame.height);

  g_string_append(out, ",\"widgets\":{");
  GtkWidget* widgets[] = {f->entry, f->view, f->password, f->label, f->plain, f->button};
  for (size_t i = 0; i < G_N_ELEMENTS(widgets); ++i) {
    GtkWidget* w = widgets[i];
    int start, end, caret;
    char* text = widgetText(w, &start, &end, &caret);
    if (i) g_string_append_c(out, ',');
    appendJsonString(out, gtk_widget_get_name(w));
    g_string_append(out, ":{\"text\":");
    appendJsonString(out, text);
    g_free(text);
    if (start >= 0) g_string_append_printf(out, ",\"start\":%d,\"end\":%d", start, end);
    if (caret >= 0) g_string_append_printf(out, ",\"caret\":%d", caret);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, f->window, 0, 0, &x, &y);
    g_string_append(out, ",\"rect\":");
    appendRect(out, scale, originX + x, originY + y, gtk_widget_get_allocated_width(w),
               gtk_widget_get_allocated_height(w));
    g_string_append_c(out, '}');
  }
  g_string_append(out, "}}");
}

/* ---- commands ----------------------------------------------------------------------------- */

/* Undoes the escapes of a text argument: \n, \t and \\. */
static char* unescape(const char* text) {
  GString* out = g_string_new(NULL);
  for (const char* p = text; *p;) {
    if (*p == '\\' && p[1]) {
      ++p;
      g_string_append_c(out, *p == 'n' ? '\n' : *p == 't' ? '\t' : *p);
    } else {
      g_string_append_c(out, *p);
    }
    ++p;
  }
  return g_string_free(out, FALSE);
}

static gboolean parseOffset(const char* text, int* out) {
  if (!text || !*text) return FALSE;
  char* end = NULL;
  long value = strtol(text, &end, 10);
  if (*end || value < 0 || value > G_MAXINT) return FALSE;
  *out = (int)value;
  return TRUE;
}

static void setText(GtkWidget* w, const char* text) {
  if (GTK_IS_ENTRY(w)) {
    gtk_entry_set_text(GTK_ENTRY(w), text);
  } else if (GTK_IS_TEXT_VIEW(w)) {
    gtk_text_buffer_set_text(bufferOf(w), text, -1);
  } else if (GTK_IS_LABEL(w)) {
    gtk_label_set_text(GTK_LABEL(w), text);
  } else if (GTK_IS_BUTTON(w)) {
    gtk_button_set_label(GTK_BUTTON(w), text);
  }
}

static gboolean selectRange(GtkWidget* w, int start, int end) {
  if (GTK_IS_ENTRY(w)) {
    gtk_editable_select_region(GTK_EDITABLE(w), start, end);
  } else if (GTK_IS_TEXT_VIEW(w)) {
    GtkTextBuffer* buffer = bufferOf(w);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, start);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, end);
    /* The insert mark goes to END, where the caret of a selection made forwards is. */
    gtk_text_buffer_select_range(buffer, &b, &a);
  } else if (GTK_IS_LABEL(w) && gtk_label_get_selectable(GTK_LABEL(w))) {
    gtk_label_select_region(GTK_LABEL(w), start, end);
  } else {
    return FALSE;
  }
  return TRUE;
}

static gboolean setEditable(GtkWidget* w, gboolean editable) {
  if (GTK_IS_ENTRY(w)) {
    gtk_editable_set_editable(GTK_EDITABLE(w), editable);
  } else if (GTK_IS_TEXT_VIEW(w)) {
    gtk_text_view_set_editable(GTK_TEXT_VIEW(w), editable);
  } else {
    return FALSE;
  }
  return TRUE;
}

static void handleCommand(gpointer data, char* line) {
  Fixture* f = data;
  if (!g_utf8_validate(line, -1, NULL)) {
    replyError("invalid UTF-8");
    return;
  }
  char* rest = strchr(line, ' ');
  if (rest) *rest++ = '\0';
  const char* command = line;

  if (!strcmp(command, "state")) {
    GString* out = g_string_new(NULL);
    appendState(f, out);
    reply(out);
  } else if (!strcmp(command, "focus") || !strcmp(command, "set") || !strcmp(command, "select") ||
             !strcmp(command, "editable") || !strcmp(command, "max-length")) {
    char* argument = rest ? strchr(rest, ' ') : NULL;
    if (argument) *argument++ = '\0';
    GtkWidget* w = rest ? widgetNamed(f, rest) : NULL;
    if (!w) {
      replyError("no such widget");
    } else if (!strcmp(command, "focus")) {
      gtk_widget_grab_focus(w);
      replyOk();
    } else if (!strcmp(command, "set")) {
      char* text = unescape(argument ? argument : "");
      setText(w, text);
      g_free(text);
      replyOk();
    } else if (!strcmp(command, "max-length")) {
      int length = 0;
      if (!GTK_IS_ENTRY(w) || !parseOffset(argument, &length)) {
        replyError("usage: max-length ENTRY N");
      } else {
        gtk_entry_set_max_length(GTK_ENTRY(w), length);
        replyOk();
      }
    } else if (!strcmp(command, "editable")) {
      if (!argument || (strcmp(argument, "0") && strcmp(argument, "1"))) {
        replyError("usage: editable NAME 0|1");
      } else if (!setEditable(w, argument[0] == '1')) {
        replyError("widget has no editable text");
      } else {
        replyOk();
      }
    } else {
      char* second = argument ? strchr(argument, ' ') : NULL;
      if (second) *second++ = '\0';
      int start = 0, end = 0;
      if (!parseOffset(argument, &start) || !parseOffset(second, &end)) {
        replyError("usage: select NAME START END");
      } else if (!selectRange(w, start, end)) {
        replyError("widget has no selection");
      } else {
        replyOk();
      }
    }
  } else if (!strcmp(command, "activate")) {
    gtk_window_present_with_time(GTK_WINDOW(f->window), gtk_get_current_event_time());
    replyOk();
  } else if (!strcmp(command, "move")) {
    char* second = rest ? strchr(rest, ' ') : NULL;
    if (second) *second++ = '\0';
    int x = 0, y = 0;
    if (!parseOffset(rest, &x) || !parseOffset(second, &y)) {
      replyError("usage: move X Y");
    } else {
      gtk_window_move(GTK_WINDOW(f->window), x, y);
      replyOk();
    }
  } else if (!strcmp(command, "clipboard")) {
    replyClipboardText();
  } else if (!strcmp(command, "set-clipboard")) {
    char* text = unescape(rest ? rest : "");
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
    g_free(text);
    replyOk();
  } else if (!strcmp(command, "busy")) {
    char* option = rest ? strchr(rest, ' ') : NULL;
    if (option) *option++ = '\0';
    int ms = 0;
    if (!parseOffset(rest, &ms) || (option && strcmp(option, "churn"))) {
      replyError("usage: busy MS [churn]");
    } else {
      setBusy(f, ms, option != NULL);
      replyOk();
    }
  } else if (!strcmp(command, "quit")) {
    replyOk();
    gtk_widget_destroy(f->window);
  } else {
    replyError("unknown command");
  }
}

/* ---- building the window ------------------------------------------------------------------ */

static GtkWidget* named(GtkWidget* w, const char* name) {
  gtk_widget_set_name(w, name);
  return w;
}

static GtkWidget* buildMenuBar(Fixture* f, GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* edit = gtk_menu_item_new_with_mnemonic("_Edit");
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(edit), menu);
  f->copyItem = gtk_menu_item_new_with_mnemonic("_Copy");
  gtk_widget_add_accelerator(f->copyItem, "activate", accelerators, GDK_KEY_c, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  g_signal_connect(f->copyItem, "activate", G_CALLBACK(onCopy), f);
  GtkWidget* paste = gtk_menu_item_new_with_mnemonic("_Paste");
  gtk_widget_add_accelerator(paste, "activate", accelerators, GDK_KEY_v, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  g_signal_connect(paste, "activate", G_CALLBACK(onPaste), f);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), f->copyItem);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), paste);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), edit);
  return bar;
}

static void onActivate(GtkApplication* app, gpointer data) {
  Fixture* f = data;
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, NULL);

  f->window = gtk_application_window_new(app);
  g_object_add_weak_pointer(G_OBJECT(f->window), (gpointer*)&f->window);
  gtk_window_set_title(GTK_WINDOW(f->window), f->title);
  gtk_window_set_default_size(GTK_WINDOW(f->window), f->width, f->height);
  gtk_window_move(GTK_WINDOW(f->window), f->x, f->y);
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(f->window), accelerators);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(f->window), box);
  gtk_box_pack_start(GTK_BOX(box), buildMenuBar(f, accelerators), FALSE, FALSE, 0);

  f->entry = named(gtk_entry_new(), "entry");
  gtk_entry_set_text(GTK_ENTRY(f->entry), "Caf\u00e9 cr\u00e8me \U0001F600 na\u00efve");
  gtk_box_pack_start(GTK_BOX(box), f->entry, FALSE, FALSE, 0);

  f->view = named(gtk_text_view_new(), "view");
  gtk_text_buffer_set_text(bufferOf(f->view),
                           "Premi\u00e8re ligne, d\u00e9j\u00e0 vue\n"
                           "smile \U0001F600 caf\u00e9 end\n"
                           "third line\n"
                           "last: na\u00efve",
                           -1);
  GtkWidget* scroller = gtk_scrolled_window_new(NULL, NULL);
  gtk_widget_set_size_request(scroller, -1, 120);
  gtk_container_add(GTK_CONTAINER(scroller), f->view);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);

  f->password = named(gtk_entry_new(), "password");
  gtk_entry_set_visibility(GTK_ENTRY(f->password), FALSE);
  gtk_entry_set_text(GTK_ENTRY(f->password), "s3cret");
  gtk_box_pack_start(GTK_BOX(box), f->password, FALSE, FALSE, 0);

  f->label = named(gtk_label_new("Selectable: d\u00e9j\u00e0 vu"), "label");
  gtk_label_set_selectable(GTK_LABEL(f->label), TRUE);
  gtk_box_pack_start(GTK_BOX(box), f->label, FALSE, FALSE, 0);

  f->plain = named(gtk_label_new("Plain label"), "plain");
  gtk_box_pack_start(GTK_BOX(box), f->plain, FALSE, FALSE, 0);

  f->button = named(gtk_button_new_with_label("Press me"), "button");
  g_signal_connect(f->button, "clicked", G_CALLBACK(onClicked), f);
  gtk_box_pack_start(GTK_BOX(box), f->button, FALSE, FALSE, 0);

  /* Copy's sensitivity follows every change of focus or selection. */
  g_signal_connect_after(f->window, "set-focus", G_CALLBACK(onSetFocus), f);
  GtkWidget* selectable[] = {f->entry, f->password, f->label};
  for (size_t i = 0; i < G_N_ELEMENTS(selectable); ++i) {
    g_signal_connect(selectable[i], "notify::cursor-position", G_CALLBACK(onSelectionMaybeChanged),
                     f);
    g_signal_connect(selectable[i], "notify::selection-bound", G_CALLBACK(onSelectionMaybeChanged),
                     f);
  }
  g_signal_connect(bufferOf(f->view), "notify::has-selection", G_CALLBACK(onSelectionMaybeChanged),
                   f);

  gtk_widget_show_all(f->window);
  gtk_widget_grab_focus(f->entry);
  updateCopyItem(f);

  watchControlChannel(handleCommand, f, &f->window);
}

int main(int argc, char** argv) {
  Fixture fixture = {.title = "Wistrel Fixture", .x = 100, .y = 80, .width = 520, .height = 420};
  const char* name = "wistrel-fixture";
  const char* appId = "org.wistrel.Fixture";
  for (int i = 1; i < argc; i += 2) { /* each option and its value */
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(argv[i], "--title") && value) {
      fixture.title = value;
    } else if (!strcmp(argv[i], "--name") && value) {
      name = value;
    } else if (!strcmp(argv[i], "--app-id") && value) {
      appId = value;
    } else if (!strcmp(argv[i], "--geometry") && value) {
      char end = 0;
      if (sscanf(value, "%dx%d+%d+%d%c", &fixture.width, &fixture.height, &fixture.x, &fixture.y,
                 &end) != 4 ||
          fixture.width <= 0 || fixture.height <= 0) {
        fprintf(stderr, "%s: bad geometry %s (WxH+X+Y)\n", argv[0], value);
        return 2;
      }
    } else {
      fprintf(stderr, "usage: %s [--title T] [--name N] [--app-id ID] [--geometry WxH+X+Y]\n",
              argv[0]);
      return 2;
    }
  }
  if (!g_application_id_is_valid(appId)) {
    fprintf(stderr, "%s: invalid application id %s\n", argv[0], appId);
    return 2;
  }
  g_set_prgname(name);
  GtkApplication* app = gtk_application_new(appId, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), &fixture);
  char* arguments[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(app), 1, arguments);
  g_object_unref(app);
  return status;
}
