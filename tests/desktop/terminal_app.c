/* terminal_app: a GTK3 window with a VTE terminal running a program, for desktop tests of what
 * reaches a terminal.
 *
 * The program is /bin/cat: it stays until its terminal sends it an interrupt (Control+C), and the
 * terminal's line discipline echoes what is typed or pasted. Control+Shift+C copies the selection
 * and Control+Shift+V pastes, as in the terminal applications of the desktop (the widget leaves
 * those keys to its application). A control channel independent of
 * accessibility gives the terminal's real state: one command per line on standard input, one
 * JSON line answering it on standard output.
 *   state                  {"ok", "pid", "active", "focus" (the terminal has the keyboard focus),
 *                          "text" (the visible text), "selection" (the selected text or null),
 *                          "input" (every byte the terminal sent to the program, as text),
 *                          "running" (whether the program is still running),
 *                          "rect" ([x, y, w, h] of the terminal on the screen)}
 *   select-all             selects the terminal's whole text
 *   clipboard              the CLIPBOARD text, or null
 *   set-clipboard TEXT     puts TEXT on the CLIPBOARD
 *   quit
 * End of input quits the application.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vte/vte.h>

#include "control_channel.h"

typedef struct {
  GtkWidget* window;
  VteTerminal* terminal;
  GString* input;
  gboolean running;
} App;

static void appendState(App* app, GString* out) {
  g_string_append_printf(out, "{\"ok\":true,\"pid\":%d,\"active\":%s,\"focus\":%s", (int)getpid(),
                         gtk_window_is_active(GTK_WINDOW(app->window)) ? "true" : "false",
                         gtk_widget_has_focus(GTK_WIDGET(app->terminal)) ? "true" : "false");
  char* text = vte_terminal_get_text_range(
      app->terminal, 0, 0, vte_terminal_get_row_count(app->terminal) - 1,
      vte_terminal_get_column_count(app->terminal), NULL, NULL, NULL);
  g_string_append(out, ",\"text\":");
  appendJsonString(out, text ? text : "");
  g_free(text);
  g_string_append(out, ",\"selection\":");
  if (vte_terminal_get_has_selection(app->terminal)) {
    char* selected = vte_terminal_get_text_selected(app->terminal, VTE_FORMAT_TEXT);
    appendJsonString(out, selected ? selected : "");
    g_free(selected);
  } else {
    g_string_append(out, "null");
  }
  g_string_append(out, ",\"input\":");
  appendJsonString(out, app->input->str);
  g_string_append_printf(out, ",\"running\":%s", app->running ? "true" : "false");
  int x = 0, y = 0;
  GdkWindow* gdkWindow = gtk_widget_get_window(app->window);
  if (gdkWindow) gdk_window_get_origin(gdkWindow, &x, &y);
  int wx = 0, wy = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(app->terminal), app->window, 0, 0, &wx, &wy);
  g_string_append_printf(out, ",\"rect\":[%d,%d,%d,%d]}", x + wx, y + wy,
                         gtk_widget_get_allocated_width(GTK_WIDGET(app->terminal)),
                         gtk_widget_get_allocated_height(GTK_WIDGET(app->terminal)));
}

static void handleCommand(gpointer data, char* line) {
  App* app = data;
  char* rest = strchr(line, ' ');
  if (rest) *rest++ = '\0';
  if (!strcmp(line, "state")) {
    GString* out = g_string_new(NULL);
    appendState(app, out);
    reply(out);
  } else if (!strcmp(line, "select-all")) {
    vte_terminal_select_all(app->terminal);
    replyOk();
  } else if (!strcmp(line, "clipboard")) {
    replyClipboardText();
  } else if (!strcmp(line, "set-clipboard")) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), rest ? rest : "", -1);
    replyOk();
  } else if (!strcmp(line, "quit")) {
    replyOk();
    gtk_widget_destroy(app->window);
  } else {
    replyError("unknown command");
  }
}

static void onCommit(VteTerminal* terminal, char* text, guint size, gpointer data) {
  (void)terminal;
  g_string_append_len(((App*)data)->input, text, size);
}

static void onChildExited(VteTerminal* terminal, int status, gpointer data) {
  (void)terminal;
  (void)status;
  ((App*)data)->running = FALSE;
}

static void onSpawned(VteTerminal* terminal, GPid pid, GError* error, gpointer data) {
  (void)terminal;
  ((App*)data)->running = error == NULL && pid > 0;
}

static gboolean onCopyKey(GtkAccelGroup* group, GObject* object, guint key, GdkModifierType mods,
                          gpointer data) {
  (void)group;
  (void)object;
  (void)key;
  (void)mods;
  vte_terminal_copy_clipboard_format(((App*)data)->terminal, VTE_FORMAT_TEXT);
  return TRUE;
}

static gboolean onPasteKey(GtkAccelGroup* group, GObject* object, guint key, GdkModifierType mods,
                           gpointer data) {
  (void)group;
  (void)object;
  (void)key;
  (void)mods;
  vte_terminal_paste_clipboard(((App*)data)->terminal);
  return TRUE;
}

static void onActivate(GtkApplication* application, gpointer data) {
  App* app = data;
  app->window = gtk_application_window_new(application);
  g_object_add_weak_pointer(G_OBJECT(app->window), (gpointer*)&app->window);
  gtk_window_set_title(GTK_WINDOW(app->window), "Wistrel Terminal");
  gtk_window_set_default_size(GTK_WINDOW(app->window), 480, 300);
  gtk_window_move(GTK_WINDOW(app->window), 120, 90);
  app->terminal = VTE_TERMINAL(vte_terminal_new());
  gtk_container_add(GTK_CONTAINER(app->window), GTK_WIDGET(app->terminal));
  g_signal_connect(app->terminal, "commit", G_CALLBACK(onCommit), app);
  g_signal_connect(app->terminal, "child-exited", G_CALLBACK(onChildExited), app);
  GtkAccelGroup* keys = gtk_accel_group_new();
  GdkModifierType controlShift = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
  gtk_accel_group_connect(keys, GDK_KEY_c, controlShift, 0,
                          g_cclosure_new(G_CALLBACK(onCopyKey), app, NULL));
  gtk_accel_group_connect(keys, GDK_KEY_v, controlShift, 0,
                          g_cclosure_new(G_CALLBACK(onPasteKey), app, NULL));
  gtk_window_add_accel_group(GTK_WINDOW(app->window), keys);
  g_object_unref(keys);
  char* argv[] = {"/bin/cat", NULL};
  vte_terminal_spawn_async(app->terminal, VTE_PTY_DEFAULT, NULL, argv, NULL, G_SPAWN_DEFAULT, NULL,
                           NULL, NULL, -1, NULL, onSpawned, app);
  gtk_widget_show_all(app->window);
  gtk_widget_grab_focus(GTK_WIDGET(app->terminal));

  watchControlChannel(handleCommand, app, &app->window);
}

int main(int argc, char** argv) {
  (void)argc;
  App app = {0};
  app.input = g_string_new(NULL);
  g_set_prgname("wistrel-terminal");
  GtkApplication* application =
      gtk_application_new("org.wistrel.Terminal", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &app);
  char* arguments[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(application), 1, arguments);
  g_object_unref(application);
  g_string_free(app.input, TRUE);
  return status;
}
