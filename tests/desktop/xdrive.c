/* xdrive: synthetic user input for desktop tests, through the XTest extension.
 *
 * Reads one command per line on standard input and answers each with one JSON line on standard
 * output once the X server has processed it (XSync), so a caller can wait for the answer:
 *   {"ok":true,...}  or  {"ok":false,"error":"..."}
 *
 * Commands (coordinates are root-window pixels, top-left origin):
 *   move X Y [STEPS [MS]]     pointer motion in STEPS real motion events (default 8), never a
 *                             warp; the X server spaces them MS milliseconds apart (default 0)
 *   down [BUTTON] / up [BUTTON]            button press / release (default button 1)
 *   click [BUTTON] [COUNT]    COUNT press+release pairs back to back (2: double, 3: triple click)
 *   drag X1 Y1 X2 Y2 [STEPS [MS]]  move to X1,Y1, press button 1, move to X2,Y2 in STEPS
 *                             motion events MS milliseconds apart (default 5), release
 *   scroll DX DY              DY > 0 scrolls down (button 5), < 0 up (4); DX right (7) / left (6)
 *   keydown KEY / keyup KEY   one key by keysym name (Shift_L, Control_L, Return, a, eacute...)
 *   key COMBO                 e.g. ctrl+a, shift+Left, ctrl+shift+End: modifiers pressed in order,
 *                             the last key pressed and released, modifiers released in reverse
 *   repeat KEY COUNT MS       COUNT strokes of one key (by keysym name, no modifiers), the X
 *                             server spacing them MS milliseconds apart: a user typing along
 *   type TEXT                 the rest of the line as UTF-8; characters without a key in the
 *                             keymap are typed through spare keycodes remapped for them
 *   pointer                   {"ok":true,"x":X,"y":Y}
 *   monitors                  {"ok":true,"screen":[w,h],"monitors":[[x,y,w,h,primary],...]}
 *   set-monitors GEOM...      replaces the RandR monitors by the given WxH+X+Y rectangles
 *   pointer-map LOGICAL...    physical buttons 1, 2, ... act as these logical buttons (3 2 1: the
 *                             left-handed mapping; 1 2 3 the usual one); later buttons unchanged.
 *                             "busy" while a button it changes is down (a release the window
 *                             manager still holds back counts as down): ask again
 *   sync                      {"ok":true} once everything before has reached the server
 * Modifier names in COMBO: ctrl/control, shift, alt, super; other parts are keysym names.
 */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* kDragPace: milliseconds between the events of a drag. A drag whose events all arrive within
 * one millisecond is not what a hand does, and window managers may miss it. */
enum { kMaxSpare = 64, kMaxCombo = 8, kDefaultSteps = 8, kDragPace = 5 };

/* A keycode with no symbols in the original keymap, lent to characters the keymap lacks. */
typedef struct {
  KeyCode code;
  KeySym sym;        /* what it types now, NoSymbol while unused */
  unsigned long use; /* last use, for least-recently-used reuse */
} Spare;

typedef struct {
  Display* display;
  Window root;
  Spare spares[kMaxSpare];
  int spareCount;
  unsigned long uses;
} Driver;

/* ---- replies ---------------------------------------------------------------------------- */

static void putJsonString(const char* s) {
  putchar('"');
  for (const unsigned char* p = (const unsigned char*)s; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      printf("\\%c", *p);
    } else if (*p < 0x20) {
      printf("\\u%04x", *p);
    } else {
      putchar(*p);
    }
  }
  putchar('"');
}

static int fail(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  fputs("{\"ok\":false,\"error\":", stdout);
  putJsonString(message);
  fputs("}\n", stdout);
  return 0;
}

static int ok(void) {
  fputs("{\"ok\":true}\n", stdout);
  return 1;
}

/* ---- parsing ------------------------------------------------------------------------------ */

static int parseInt(const char* token, long* out) {
  if (!token) return 0;
  char* end = NULL;
  long value = strtol(token, &end, 10);
  if (end == token || *end != '\0') return 0;
  *out = value;
  return 1;
}

/* Optional integer argument: absent → fallback; present but malformed → failure. */
static int optionalInt(const char* token, long fallback, long* out) {
  if (!token) {
    *out = fallback;
    return 1;
  }
  return parseInt(token, out);
}

/* Decodes one UTF-8 sequence; returns its length, or 0 for an invalid sequence. */
static int decodeUtf8(const unsigned char* s, unsigned long* codepoint) {
  if (s[0] < 0x80) {
    *codepoint = s[0];
    return 1;
  }
  int length = (s[0] & 0xE0) == 0xC0   ? 2
               : (s[0] & 0xF0) == 0xE0 ? 3
               : (s[0] & 0xF8) == 0xF0 ? 4
                                       : 0;
  if (!length) return 0;
  unsigned long value = s[0] & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  static const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codepoint = value;
  return length;
}

static KeySym keysymForCodepoint(unsigned long codepoint) {
  if (codepoint == '\n') return XK_Return;
  if (codepoint == '\t') return XK_Tab;
  if ((codepoint >= 0x20 && codepoint <= 0x7E) || (codepoint >= 0xA0 && codepoint <= 0xFF)) {
    return (KeySym)codepoint; /* Latin-1 keysyms equal their code points */
  }
  return (KeySym)(0x01000000UL | codepoint);
}

static KeySym keysymForName(const char* name) {
  if (!strcasecmp(name, "ctrl") || !strcasecmp(name, "control")) return XK_Control_L;
  if (!strcasecmp(name, "shift")) return XK_Shift_L;
  if (!strcasecmp(name, "alt")) return XK_Alt_L;
  if (!strcasecmp(name, "super")) return XK_Super_L;
  return XStringToKeysym(name);
}

/* ---- keys --------------------------------------------------------------------------------- */

static void findSpareKeycodes(Driver* driver) {
  int low = 0, high = 0, perCode = 0;
  XDisplayKeycodes(driver->display, &low, &high);
  KeySym* map = XGetKeyboardMapping(driver->display, (KeyCode)low, high - low + 1, &perCode);
  if (!map) return;
  /* From the top down: the high keycodes are the ones no real keyboard sends. */
  for (int code = high; code >= low && driver->spareCount < kMaxSpare; --code) {
    int empty = 1;
    for (int i = 0; i < perCode; ++i) {
      if (map[(code - low) * perCode + i] != NoSymbol) empty = 0;
    }
    if (empty) {
      Spare* spare = &driver->spares[driver->spareCount++];
      spare->code = (KeyCode)code;
      spare->sym = NoSymbol;
      spare->use = 0;
    }
  }
  XFree(map);
}

/* Keycode and whether Shift is needed to type sym; borrows a spare keycode when the keymap has
 * no plain or shifted key for it. A spare keeps its symbol until it is the least recently used,
 * so a client that reads the keymap late still finds the symbol that was typed. */
static int keycodeFor(Driver* driver, KeySym sym, KeyCode* code, int* shift) {
  KeyCode found = XKeysymToKeycode(driver->display, sym);
  if (found) {
    for (int level = 0; level < 2; ++level) {
      if (XkbKeycodeToKeysym(driver->display, found, 0, level) == sym) {
        *code = found;
        *shift = level;
        return 1;
      }
    }
  }
  if (!driver->spareCount) return 0;
  Spare* chosen = &driver->spares[0];
  for (int i = 0; i < driver->spareCount; ++i) {
    Spare* spare = &driver->spares[i];
    if (spare->sym == sym) {
      chosen = spare;
      break;
    }
    if (spare->use < chosen->use) chosen = spare;
  }
  if (chosen->sym != sym) {
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(driver->display, chosen->code, 2, both, 1);
    XSync(driver->display, False);
    chosen->sym = sym;
  }
  chosen->use = ++driver->uses;
  *code = chosen->code;
  *shift = 0;
  return 1;
}

static void sendKey(Driver* driver, KeyCode code, int down) {
  XTestFakeKeyEvent(driver->display, code, down ? True : False, CurrentTime);
}

static int keyByName(Driver* driver, const char* name, int down) {
  KeySym sym = keysymForName(name);
  if (sym == NoSymbol) return fail("unknown key: %s", name);
  KeyCode code = XKeysymToKeycode(driver->display, sym);
  int shift = 0;
  if (!code && !keycodeFor(driver, sym, &code, &shift)) return fail("no keycode for %s", name);
  sendKey(driver, code, down);
  return ok();
}

static int keyCombo(Driver* driver, char* combo) {
  KeyCode codes[kMaxCombo];
  int count = 0;
  for (char* part = strtok(combo, "+"); part; part = strtok(NULL, "+")) {
    if (count == kMaxCombo) return fail("too many keys in combination");
    KeySym sym = keysymForName(part);
    if (sym == NoSymbol) return fail("unknown key: %s", part);
    KeyCode code = XKeysymToKeycode(driver->display, sym);
    int shift = 0;
    if (!code && !keycodeFor(driver, sym, &code, &shift)) return fail("no keycode for %s", part);
    codes[count++] = code;
  }
  if (!count) return fail("key needs a combination");
  for (int i = 0; i < count; ++i) sendKey(driver, codes[i], 1);
  for (int i = count - 1; i >= 0; --i) sendKey(driver, codes[i], 0);
  return ok();
}

static int repeatKey(Driver* driver, const char* name, long count, long pace) {
  KeySym sym = keysymForName(name);
  if (sym == NoSymbol) return fail("unknown key: %s", name);
  KeyCode code = XKeysymToKeycode(driver->display, sym);
  int shift = 0;
  if (!code && !keycodeFor(driver, sym, &code, &shift)) return fail("no keycode for %s", name);
  for (long i = 0; i < count; ++i) {
    XTestFakeKeyEvent(driver->display, code, True, i ? (unsigned long)pace : CurrentTime);
    XTestFakeKeyEvent(driver->display, code, False, CurrentTime);
    XSync(driver->display, False);
  }
  return ok();
}

static int typeText(Driver* driver, const char* text) {
  KeyCode shiftCode = XKeysymToKeycode(driver->display, XK_Shift_L);
  const unsigned char* p = (const unsigned char*)text;
  while (*p) {
    unsigned long codepoint = 0;
    int length = decodeUtf8(p, &codepoint);
    if (!length) return fail("invalid UTF-8 at byte %ld", (long)(p - (const unsigned char*)text));
    KeyCode code = 0;
    int shift = 0;
    if (!keycodeFor(driver, keysymForCodepoint(codepoint), &code, &shift)) {
      return fail("no keycode for U+%04lX", codepoint);
    }
    if (shift) sendKey(driver, shiftCode, 1);
    sendKey(driver, code, 1);
    sendKey(driver, code, 0);
    if (shift) sendKey(driver, shiftCode, 0);
    p += length;
  }
  return ok();
}

/* ---- pointer ------------------------------------------------------------------------------ */

static void pointerPosition(Driver* driver, int* x, int* y) {
  Window rootReturn, child;
  int windowX, windowY;
  unsigned int mask;
  XQueryPointer(driver->display, driver->root, &rootReturn, &child, x, y, &windowX, &windowY,
                &mask);
}

static void moveTo(Driver* driver, int x, int y, long steps, long pace) {
  int fromX = 0, fromY = 0;
  pointerPosition(driver, &fromX, &fromY);
  if (steps < 1) steps = 1;
  for (long i = 1; i <= steps; ++i) {
    int stepX = fromX + (int)((long)(x - fromX) * i / steps);
    int stepY = fromY + (int)((long)(y - fromY) * i / steps);
    XTestFakeMotionEvent(driver->display, -1, stepX, stepY, (unsigned long)pace);
    XSync(driver->display, False);
  }
}

static void button(Driver* driver, long number, int down) {
  XTestFakeButtonEvent(driver->display, (unsigned int)number, down ? True : False, CurrentTime);
}

static int scroll(Driver* driver, long dx, long dy) {
  long vertical = dy > 0 ? dy : -dy, horizontal = dx > 0 ? dx : -dx;
  for (long i = 0; i < vertical; ++i) {
    button(driver, dy > 0 ? 5 : 4, 1);
    button(driver, dy > 0 ? 5 : 4, 0);
  }
  for (long i = 0; i < horizontal; ++i) {
    button(driver, dx > 0 ? 7 : 6, 1);
    button(driver, dx > 0 ? 7 : 6, 0);
  }
  return ok();
}

/* ---- monitors ----------------------------------------------------------------------------- */

static int listMonitors(Driver* driver) {
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(driver->display, driver->root, True, &count);
  Screen* screen = DefaultScreenOfDisplay(driver->display);
  printf("{\"ok\":true,\"screen\":[%d,%d],\"monitors\":[", WidthOfScreen(screen),
         HeightOfScreen(screen));
  for (int i = 0; i < count; ++i) {
    printf("%s[%d,%d,%d,%d,%s]", i ? "," : "", monitors[i].x, monitors[i].y, monitors[i].width,
           monitors[i].height, monitors[i].primary ? "true" : "false");
  }
  fputs("]}\n", stdout);
  if (monitors) XRRFreeMonitors(monitors);
  return 1;
}

/* Replaces the monitors by the given rectangles (WxH+X+Y), the first one primary. The first
 * takes over the screen's output, which hides the server's own monitor for it; the others are
 * monitors without an output, which is how a screen is split into several. */
static int setMonitors(Driver* driver, char** geometries, int count) {
  if (!count) return fail("set-monitors needs at least one WxH+X+Y");
  XRRMonitorInfo* parsed = XRRAllocateMonitor(driver->display, 1);
  for (int i = 0; i < count; ++i) {
    unsigned int width = 0, height = 0;
    int flags = XParseGeometry(geometries[i], &parsed->x, &parsed->y, &width, &height);
    if ((flags & (WidthValue | HeightValue | XValue | YValue)) !=
        (WidthValue | HeightValue | XValue | YValue)) {
      XRRFreeMonitors(parsed);
      return fail("bad monitor geometry: %s", geometries[i]);
    }
  }
  XRRFreeMonitors(parsed);

  /* Only monitors a client defined can be deleted: ours, by their name. */
  int existing = 0;
  XRRMonitorInfo* old = XRRGetMonitors(driver->display, driver->root, False, &existing);
  for (int i = 0; i < existing; ++i) {
    char* name = XGetAtomName(driver->display, old[i].name);
    if (name && !strncmp(name, "TEST-", 5)) {
      XRRDeleteMonitor(driver->display, driver->root, old[i].name);
    }
    if (name) XFree(name);
  }
  if (old) XRRFreeMonitors(old);

  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(driver->display, driver->root);
  for (int i = 0; i < count; ++i) {
    int withOutput = i == 0 && resources && resources->noutput > 0;
    XRRMonitorInfo* monitor = XRRAllocateMonitor(driver->display, withOutput ? 1 : 0);
    unsigned int width = 0, height = 0;
    XParseGeometry(geometries[i], &monitor->x, &monitor->y, &width, &height);
    char name[32];
    snprintf(name, sizeof name, "TEST-%d", i + 1);
    monitor->name = XInternAtom(driver->display, name, False);
    monitor->primary = i == 0;
    monitor->automatic = False;
    monitor->width = (int)width;
    monitor->height = (int)height;
    /* Physical size at 96 dpi, so toolkits that compute a scale from it find 1. */
    monitor->mwidth = (int)(width * 254 / 960);
    monitor->mheight = (int)(height * 254 / 960);
    if (withOutput) monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(driver->display, driver->root, monitor);
    XRRFreeMonitors(monitor);
  }
  if (resources) XRRFreeScreenResources(resources);
  return ok();
}

/* ---- buttons ------------------------------------------------------------------------------ */

/* The pointer's button mapping: physical button i (from 1) acts as logical button map[i - 1];
 * buttons past the given ones keep theirs. */
static int pointerMap(Driver* driver, char** tokens, int count) {
  unsigned char map[256];
  int buttons = XGetPointerMapping(driver->display, map, (int)sizeof map);
  if (count < 1 || count > buttons)
    return fail("usage: pointer-map LOGICAL... (up to %d)", buttons);
  for (int i = 0; i < count; ++i) {
    long logical = 0;
    if (!parseInt(tokens[i], &logical) || logical < 0 || logical > 255) {
      return fail("bad button %s", tokens[i]);
    }
    map[i] = (unsigned char)logical;
  }
  int status = XSetPointerMapping(driver->display, map, buttons);
  if (status == MappingBusy) return fail("busy: a button it changes is down");
  if (status != MappingSuccess) return fail("the mapping was refused");
  return ok();
}

/* ---- dispatch ----------------------------------------------------------------------------- */

enum { kMaxTokens = 16 };

static int handle(Driver* driver, char* line) {
  if (!strncmp(line, "type ", 5)) return typeText(driver, line + 5);
  char* tokens[kMaxTokens] = {0};
  int count = 0;
  for (char* token = strtok(line, " \t"); token; token = strtok(NULL, " \t")) {
    if (count == kMaxTokens) return fail("too many arguments");
    tokens[count++] = token;
  }
  if (!count) return fail("empty command");
  const char* command = tokens[0];
  long a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  if (!strcmp(command, "move")) {
    if (!parseInt(tokens[1], &a) || !parseInt(tokens[2], &b) ||
        !optionalInt(tokens[3], kDefaultSteps, &c) || !optionalInt(tokens[4], 0, &d) || d < 0) {
      return fail("usage: move X Y [STEPS [MS]]");
    }
    moveTo(driver, (int)a, (int)b, c, d);
    return ok();
  }
  if (!strcmp(command, "down") || !strcmp(command, "up")) {
    if (!optionalInt(tokens[1], 1, &a) || a < 1 || a > 255) return fail("bad button");
    button(driver, a, command[0] == 'd');
    return ok();
  }
  if (!strcmp(command, "click")) {
    if (!optionalInt(tokens[1], 1, &a) || a < 1 || a > 255 || !optionalInt(tokens[2], 1, &b) ||
        b < 1) {
      return fail("usage: click [BUTTON] [COUNT]");
    }
    for (long i = 0; i < b; ++i) {
      button(driver, a, 1);
      button(driver, a, 0);
    }
    return ok();
  }
  if (!strcmp(command, "drag")) {
    if (!parseInt(tokens[1], &a) || !parseInt(tokens[2], &b) || !parseInt(tokens[3], &c) ||
        !parseInt(tokens[4], &d) || !optionalInt(tokens[5], kDefaultSteps, &e) ||
        !optionalInt(tokens[6], kDragPace, &f) || f < 0) {
      return fail("usage: drag X1 Y1 X2 Y2 [STEPS [MS]]");
    }
    moveTo(driver, (int)a, (int)b, e, 0);
    XTestFakeButtonEvent(driver->display, 1, True, (unsigned long)f);
    XSync(driver->display, False);
    moveTo(driver, (int)c, (int)d, e, f);
    XTestFakeButtonEvent(driver->display, 1, False, (unsigned long)f);
    return ok();
  }
  if (!strcmp(command, "scroll")) {
    if (!parseInt(tokens[1], &a) || !parseInt(tokens[2], &b)) return fail("usage: scroll DX DY");
    return scroll(driver, a, b);
  }
  if (!strcmp(command, "keydown") || !strcmp(command, "keyup")) {
    if (count != 2) return fail("usage: %s KEY", command);
    return keyByName(driver, tokens[1], !strcmp(command, "keydown"));
  }
  if (!strcmp(command, "repeat")) {
    if (count != 4 || !parseInt(tokens[2], &a) || a < 1 || !parseInt(tokens[3], &b) || b < 0) {
      return fail("usage: repeat KEY COUNT MS");
    }
    return repeatKey(driver, tokens[1], a, b);
  }
  if (!strcmp(command, "key")) {
    if (count != 2) return fail("usage: key COMBO");
    return keyCombo(driver, tokens[1]);
  }
  if (!strcmp(command, "pointer")) {
    int x = 0, y = 0;
    pointerPosition(driver, &x, &y);
    printf("{\"ok\":true,\"x\":%d,\"y\":%d}\n", x, y);
    return 1;
  }
  if (!strcmp(command, "monitors")) return listMonitors(driver);
  if (!strcmp(command, "set-monitors")) return setMonitors(driver, tokens + 1, count - 1);
  if (!strcmp(command, "pointer-map")) return pointerMap(driver, tokens + 1, count - 1);
  if (!strcmp(command, "sync")) return ok();
  return fail("unknown command: %s", command);
}

int main(void) {
  Driver driver = {0};
  driver.display = XOpenDisplay(NULL);
  if (!driver.display) {
    fprintf(stderr, "xdrive: cannot open display\n");
    return 1;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(driver.display, &event, &error, &major, &minor)) {
    fprintf(stderr, "xdrive: the X server has no XTest extension\n");
    return 1;
  }
  driver.root = DefaultRootWindow(driver.display);
  findSpareKeycodes(&driver);

  char* line = NULL;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, stdin)) >= 0) {
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
    handle(&driver, line);
    XSync(driver.display, False);
    fflush(stdout);
  }
  free(line);
  XCloseDisplay(driver.display);
  return 0;
}
