/* The control channel of the desktop tests' GTK applications (fixture_app, terminal_app): one
 * command per line on standard input, one JSON line answering it on standard output, read and
 * answered on the application's main loop. End of input (or a broken channel) means the test is
 * gone: the application's window is destroyed, and with it the application.
 */
#pragma once

#include <gtk/gtk.h>
#include <stdio.h>
#include <unistd.h>

/* ---- JSON output -------------------------------------------------------------------------- */

static inline void appendJsonString(GString* out, const char* text) {
  g_string_append_c(out, '"');
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    switch (*p) {
      case '"':
        g_string_append(out, "\\\"");
        break;
      case '\\':
        g_string_append(out, "\\\\");
        break;
      case '\n':
        g_string_append(out, "\\n");
        break;
      case '\t':
        g_string_append(out, "\\t");
        break;
      default:
        if (*p < 0x20) {
          g_string_append_printf(out, "\\u%04x", *p);
        } else {
          g_string_append_c(out, (char)*p);
        }
    }
  }
  g_string_append_c(out, '"');
}

/* Writes `out` as one line and frees it. */
static inline void reply(GString* out) {
  g_string_append_c(out, '\n');
  fwrite(out->str, 1, out->len, stdout);
  fflush(stdout);
  g_string_free(out, TRUE);
}

static inline void replyOk(void) { reply(g_string_new("{\"ok\":true}")); }

static inline void replyError(const char* message) {
  GString* out = g_string_new("{\"ok\":false,\"error\":");
  appendJsonString(out, message);
  g_string_append_c(out, '}');
  reply(out);
}

/* Answers {"ok":true,"text":...} with the CLIPBOARD's text, or null when it has none. Runs a
 * nested main loop until the owner answers; the control channel is not read meanwhile. */
static inline void replyClipboardText(void) {
  char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  GString* out = g_string_new("{\"ok\":true,\"text\":");
  if (text) {
    appendJsonString(out, text);
  } else {
    g_string_append(out, "null");
  }
  g_string_append_c(out, '}');
  g_free(text);
  reply(out);
}

/* ---- commands ----------------------------------------------------------------------------- */

/* Handles one command line (without its line end); may destroy the window. */
typedef void (*CommandHandler)(gpointer data, char* line);

typedef struct {
  CommandHandler handle;
  gpointer data;
  GtkWidget** window; /* a weak pointer: null once the window is destroyed */
} ControlChannel;

static inline gboolean onControlInput(GIOChannel* channel, GIOCondition condition, gpointer data) {
  ControlChannel* control = data;
  for (;;) {
    char* line = NULL;
    gsize length = 0, terminator = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, &terminator, NULL);
    if (status == G_IO_STATUS_NORMAL) {
      line[terminator] = '\0';
      if (terminator > 0 && line[terminator - 1] == '\r') line[terminator - 1] = '\0';
      control->handle(control->data, line);
      g_free(line);
      if (!*control->window) return G_SOURCE_REMOVE;
      continue;
    }
    g_free(line);
    if (status == G_IO_STATUS_AGAIN && !(condition & (G_IO_HUP | G_IO_ERR))) {
      return G_SOURCE_CONTINUE;
    }
    if (*control->window) gtk_widget_destroy(*control->window);
    return G_SOURCE_REMOVE;
  }
}

/* Starts reading commands from standard input; `*window` must be a weak pointer to the
 * application's window. */
static inline void watchControlChannel(CommandHandler handle, gpointer data, GtkWidget** window) {
  ControlChannel* control = g_new(ControlChannel, 1);
  *control = (ControlChannel){handle, data, window};
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_channel_set_encoding(input, NULL, NULL);
  g_io_channel_set_flags(input, G_IO_FLAG_NONBLOCK, NULL);
  g_io_add_watch_full(input, G_PRIORITY_DEFAULT, G_IO_IN | G_IO_HUP | G_IO_ERR, onControlInput,
                      control, g_free);
  g_io_channel_unref(input);
}
