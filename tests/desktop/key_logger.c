/* key_logger: a GTK3 window with one text entry that records every key press reaching it, with
 * the modifiers the X server says were held, for desktop tests of where keys land.
 *
 * A control channel independent of accessibility: one command per line on standard input, one
 * JSON line answering it on standard output.
 *   state   {"ok", "pid", "active", "focus" (the entry has the keyboard focus), "text" (the
 *           entry's text), "keys" (every key press so far, oldest first, as "ctrl+shift+v": the
 *           held modifiers among ctrl, shift and alt, then the key's name), "events" (every
 *           key press and release, oldest first, as "+Alt_L" and "-Alt_L")}
 *   activate  asks the window manager to activate the window
 *   quit
 * End of input quits the application.
 *
 * Options: --title TEXT, --app-id ID (the application id), --x X (the window's left edge).
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "control_channel.h"

typedef struct {
  const char* title;
  int x;
  GtkWidget* window;
  GtkWidget* entry;
  GPtrArray* keys;   /* owned strings */
  GPtrArray* events; /* owned strings */
} Logger;

static void noteEvent(Logger* logger, GdkEventKey* event) {
  const char* name = gdk_keyval_name(event->keyval);
  g_ptr_array_add(logger->events, g_strdup_printf("%c%s", event->type == GDK_KEY_PRESS ? '+' : '-',
                                                  name ? name : "?"));
}

static gboolean onKeyRelease(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  (void)widget;
  noteEvent(data, event);
  return FALSE;
}

static gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  (void)widget;
  Logger* logger = data;
  noteEvent(logger, event);
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  GString* key = g_string_new(NULL);
  if (event->state & GDK_CONTROL_MASK) g_string_append(key, "ctrl+");
  if (event->state & GDK_SHIFT_MASK) g_string_append(key, "shift+");
  if (event->state & GDK_MOD1_MASK) g_string_append(key, "alt+");
  g_string_append(key, name ? name : "?");
  g_ptr_array_add(logger->keys, g_string_free(key, FALSE));
  return FALSE; /* the entry still gets it */
}

static void handleCommand(gpointer data, char* line) {
  Logger* logger = data;
  if (!strcmp(line, "state")) {
    GString* out = g_string_new(NULL);
    g_string_append_printf(
        out, "{\"ok\":true,\"pid\":%d,\"active\":%s,\"focus\":%s,\"text\":", (int)getpid(),
        gtk_window_is_active(GTK_WINDOW(logger->window)) ? "true" : "false",
        gtk_widget_has_focus(logger->entry) ? "true" : "false");
    appendJsonString(out, gtk_entry_get_text(GTK_ENTRY(logger->entry)));
    g_string_append(out, ",\"keys\":[");
    for (guint i = 0; i < logger->keys->len; ++i) {
      if (i) g_string_append_c(out, ',');
      appendJsonString(out, g_ptr_array_index(logger->keys, i));
    }
    g_string_append(out, "],\"events\":[");
    for (guint i = 0; i < logger->events->len; ++i) {
      if (i) g_string_append_c(out, ',');
      appendJsonString(out, g_ptr_array_index(logger->events, i));
    }
    g_string_append(out, "]}");
    reply(out);
  } else if (!strcmp(line, "activate")) {
    gtk_window_present_with_time(GTK_WINDOW(logger->window), gtk_get_current_event_time());
    replyOk();
  } else if (!strcmp(line, "quit")) {
    replyOk();
    gtk_widget_destroy(logger->window);
  } else {
    replyError("unknown command");
  }
}

static void onActivate(GtkApplication* application, gpointer data) {
  Logger* logger = data;
  logger->window = gtk_application_window_new(application);
  g_object_add_weak_pointer(G_OBJECT(logger->window), (gpointer*)&logger->window);
  gtk_window_set_title(GTK_WINDOW(logger->window), logger->title);
  gtk_window_set_default_size(GTK_WINDOW(logger->window), 360, 120);
  gtk_window_move(GTK_WINDOW(logger->window), logger->x, 100);
  logger->entry = gtk_entry_new();
  gtk_widget_set_name(logger->entry, "entry");
  gtk_container_add(GTK_CONTAINER(logger->window), logger->entry);
  g_signal_connect(logger->window, "key-press-event", G_CALLBACK(onKeyPress), logger);
  g_signal_connect(logger->window, "key-release-event", G_CALLBACK(onKeyRelease), logger);
  gtk_widget_show_all(logger->window);
  gtk_widget_grab_focus(logger->entry);
  watchControlChannel(handleCommand, logger, &logger->window);
}

int main(int argc, char** argv) {
  Logger logger = {"Key logger",
                   100,
                   NULL,
                   NULL,
                   g_ptr_array_new_with_free_func(g_free),
                   g_ptr_array_new_with_free_func(g_free)};
  const char* appId = "org.wistrel.KeyLogger";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--title")) logger.title = argv[i + 1];
    if (!strcmp(argv[i], "--app-id")) appId = argv[i + 1];
    if (!strcmp(argv[i], "--x")) logger.x = atoi(argv[i + 1]);
  }
  GtkApplication* application = gtk_application_new(appId, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &logger);
  char* arguments[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(application), 1, arguments);
  g_object_unref(application);
  g_ptr_array_free(logger.keys, TRUE);
  g_ptr_array_free(logger.events, TRUE);
  return status;
}
