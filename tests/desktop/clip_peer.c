/* clip_peer: another X client for selection tests: it owns selections with any targets, reads
 * them (large data in increments both ways), and can play a clipboard manager.
 *
 * One command per line on standard input, one JSON line answering it on standard output:
 *   own SEL TARGET=DATA...   owns SEL (CLIPBOARD, XdndSelection, ...) and offers each TARGET;
 *                            DATA is hex bytes, or @N: N bytes of the test pattern
 *   disown SEL               gives SEL up
 *   read SEL TARGET          {"type", "format", "incr", "size", "hex"}: TARGET of SEL's owner
 *   targets SEL              {"targets": [names]} of SEL's owner
 *   multiple SEL TARGET...   {"results": [hex or null, ...]}: the targets in one MULTIPLE request
 *   manager                  becomes the clipboard manager: on SAVE_TARGETS it copies the
 *                            clipboard owner's targets and offers them as the new owner
 *   takeover                 becomes a clipboard manager that also takes CLIPBOARD over after
 *                            every change: it copies the new owner's targets (whatever marks
 *                            they carry) and offers them itself
 *   delay MS                 answers every later request for its selections MS ms late, as an
 *                            owner busy encoding its data does
 *   after MS own SEL T=D...  answers at once, and owns SEL that much later (quietly)
 *   saved                    {"saves", "targets"}: what the manager copied last
 *   stats                    {"requests", "incrServed"}: requests answered, and those answered
 *                            in increments
 * A failure answers {"ok": false, "error": ...}. End of input ends the program.
 * Data larger than 64 KiB is sent in increments. The test pattern: byte i is
 * (i * 131 + (i >> 8) * 7 + 11) mod 256.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define CHUNK (64 * 1024)
#define MAX_TARGETS 64
#define WAIT_MS 5000

typedef struct {
  Atom target;
  Atom type;
  unsigned char* data;
  size_t size;
} Target;

typedef struct {
  Atom selection;
  Target targets[MAX_TARGETS];
  int count;
} Offer;

typedef struct {
  Window requestor;
  Atom property;
  Atom type;
  unsigned char* data;
  size_t size;
  size_t sent;
  int active;
} Transfer;

static Display* d;
static Window me;
static Offer offers[4];
static Transfer transfers[16];
static long requests, incrServed;
static int isManager, saves, isTakeover, answerDelayMs;
static char* laterOwn;
static double laterOwnAt;
static char savedNames[4096];
static Atom A_TARGETS, A_MULTIPLE, A_INCR, A_ATOM_PAIR, A_PROP, A_MANAGER, A_SAVE, A_CLIPBOARD;

static double nowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static unsigned char patternByte(size_t i) {
  return (unsigned char)((i * 131 + (i >> 8) * 7 + 11) & 0xff);
}

static void printHex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  putchar('"');
  for (size_t i = 0; i < size; ++i) {
    putchar(digits[data[i] >> 4]);
    putchar(digits[data[i] & 15]);
  }
  putchar('"');
}

static void printName(Atom atom) {
  char* name = atom ? XGetAtomName(d, atom) : NULL;
  printf("\"%s\"", name ? name : "None");
  if (name) XFree(name);
}

static void fail(const char* why) {
  printf("{\"ok\":false,\"error\":\"%s\"}\n", why);
  fflush(stdout);
}

/* ---- waiting for events without dropping others ----------------------------------------- */

typedef Bool (*Predicate)(Display*, XEvent*, XPointer);

static int waitEvent(Predicate match, XPointer arg, XEvent* out, double deadline) {
  for (;;) {
    if (XCheckIfEvent(d, out, match, arg)) return 1;
    double left = deadline - nowMs();
    if (left <= 0) return 0;
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, (int)left + 1);
  }
}

typedef struct {
  Atom selection, target;
} Wanted;

static Bool isNotify(Display* dpy, XEvent* e, XPointer arg) {
  (void)dpy;
  Wanted* w = (Wanted*)arg;
  return e->type == SelectionNotify && e->xselection.requestor == me &&
         e->xselection.selection == w->selection && e->xselection.target == w->target;
}

static Bool isNewValue(Display* dpy, XEvent* e, XPointer arg) {
  (void)dpy;
  return e->type == PropertyNotify && e->xproperty.window == me &&
         e->xproperty.atom == *(Atom*)arg && e->xproperty.state == PropertyNewValue;
}

/* Reads a property whole (and deletes it); format-32 items come back as 4-byte values. */
static int takeProperty(Atom property, Atom* type, int* format, unsigned char** data,
                        size_t* size) {
  unsigned long n = 0, left = 0;
  unsigned char* raw = NULL;
  if (XGetWindowProperty(d, me, property, 0, 0x1fffffff, True, AnyPropertyType, type, format, &n,
                         &left, &raw) != Success ||
      *type == None) {
    if (raw) XFree(raw);
    return 0;
  }
  size_t unit = *format == 32 ? 4 : *format == 16 ? 2 : 1;
  *size = n * unit;
  *data = malloc(*size + 1);
  for (unsigned long i = 0; i < n; ++i) {
    if (*format == 32) {
      unsigned int v = (unsigned int)((long*)raw)[i];
      memcpy(*data + i * 4, &v, 4);
    } else if (*format == 16) {
      memcpy(*data + i * 2, (short*)raw + i, 2);
    } else {
      (*data)[i] = raw[i];
    }
  }
  if (raw) XFree(raw);
  return 1;
}

/* Converts SEL to TARGET into property `property`; 1 with the data, 0 refused, -1 no answer. */
static int convertInto(Atom selection, Atom target, Atom property, Atom* type, int* format,
                       unsigned char** data, size_t* size, int* incr) {
  *incr = 0;
  XDeleteProperty(d, me, property);
  XConvertSelection(d, selection, target, property, me, CurrentTime);
  XFlush(d);
  Wanted w = {selection, target};
  XEvent e;
  double deadline = nowMs() + WAIT_MS;
  if (!waitEvent(isNotify, (XPointer)&w, &e, deadline)) return -1;
  if (e.xselection.property == None) return 0;
  Atom got = e.xselection.property;
  if (!takeProperty(got, type, format, data, size)) return 0;
  if (*type != A_INCR) return 1;
  free(*data);
  *incr = 1;
  *data = malloc(1);
  *size = 0;
  for (;;) {
    if (!waitEvent(isNewValue, (XPointer)&got, &e, deadline)) return -1;
    Atom partType;
    int partFormat;
    unsigned char* part;
    size_t partSize;
    if (!takeProperty(got, &partType, &partFormat, &part, &partSize)) continue;
    if (partType == A_INCR) {
      free(part);
      continue;
    }
    *type = partType;
    *format = partFormat;
    if (partSize == 0) {
      free(part);
      return 1;
    }
    *data = realloc(*data, *size + partSize + 1);
    memcpy(*data + *size, part, partSize);
    *size += partSize;
    free(part);
  }
}

static int convert(Atom selection, Atom target, Atom* type, int* format, unsigned char** data,
                   size_t* size, int* incr) {
  return convertInto(selection, target, A_PROP, type, format, data, size, incr);
}

/* ---- owning and serving ------------------------------------------------------------------- */

static Offer* offerFor(Atom selection, int create) {
  for (int i = 0; i < 4; ++i) {
    if (offers[i].selection == selection) return &offers[i];
  }
  if (!create) return NULL;
  for (int i = 0; i < 4; ++i) {
    if (offers[i].selection == None) {
      offers[i].selection = selection;
      return &offers[i];
    }
  }
  return NULL;
}

static void clearOffer(Offer* offer) {
  for (int i = 0; i < offer->count; ++i) free(offer->targets[i].data);
  offer->count = 0;
}

static void addTarget(Offer* offer, Atom target, Atom type, const unsigned char* data,
                      size_t size) {
  if (offer->count >= MAX_TARGETS) return;
  Target* t = &offer->targets[offer->count++];
  t->target = target;
  t->type = type;
  t->data = malloc(size + 1);
  memcpy(t->data, data, size);
  t->size = size;
}

static void writeData(Window requestor, Atom property, Atom type, const unsigned char* data,
                      size_t size) {
  if (size <= CHUNK) {
    XChangeProperty(d, requestor, property, type, 8, PropModeReplace, data, (int)size);
    return;
  }
  for (int i = 0; i < 16; ++i) {
    Transfer* t = &transfers[i];
    if (t->active) continue;
    t->active = 1;
    t->requestor = requestor;
    t->property = property;
    t->type = type;
    t->data = malloc(size);
    memcpy(t->data, data, size);
    t->size = size;
    t->sent = 0;
    XSelectInput(d, requestor, PropertyChangeMask);
    long announced = (long)size;
    XChangeProperty(d, requestor, property, A_INCR, 32, PropModeReplace, (unsigned char*)&announced,
                    1);
    ++incrServed;
    return;
  }
}

static void onDeleted(XPropertyEvent* e) {
  for (int i = 0; i < 16; ++i) {
    Transfer* t = &transfers[i];
    if (!t->active || t->requestor != e->window || t->property != e->atom) continue;
    size_t n = t->size - t->sent < CHUNK ? t->size - t->sent : CHUNK;
    XChangeProperty(d, t->requestor, t->property, t->type, 8, PropModeAppend, t->data + t->sent,
                    (int)n);
    t->sent += n;
    if (n == 0) {
      t->active = 0;
      free(t->data);
    }
    XFlush(d);
    return;
  }
}

static const Target* findTarget(Offer* offer, Atom target) {
  for (int i = 0; offer && i < offer->count; ++i) {
    if (offer->targets[i].target == target) return &offer->targets[i];
  }
  return NULL;
}

static int serveTarget(Offer* offer, Window requestor, Atom target, Atom property) {
  if (target == A_TARGETS) {
    Atom list[MAX_TARGETS + 1];
    int n = 0;
    list[n++] = A_TARGETS;
    for (int i = 0; i < offer->count; ++i) list[n++] = offer->targets[i].target;
    XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char*)list, n);
    return 1;
  }
  const Target* t = findTarget(offer, target);
  if (!t) return 0;
  writeData(requestor, property, t->type, t->data, t->size);
  return 1;
}

static void saveClipboard(XSelectionRequestEvent* rq);

static void onRequest(XSelectionRequestEvent* rq) {
  XSelectionEvent ne = {SelectionNotify, 0,          True, d,       rq->requestor,
                        rq->selection,   rq->target, None, rq->time};
  Atom property = rq->property == None ? rq->target : rq->property;
  ++requests;
  if (answerDelayMs > 0) usleep((useconds_t)answerDelayMs * 1000);
  if (isManager && rq->selection == A_MANAGER && rq->target == A_SAVE) {
    saveClipboard(rq);
    ne.property = property;
  } else {
    Offer* offer = offerFor(rq->selection, 0);
    if (offer && serveTarget(offer, rq->requestor, rq->target, property)) ne.property = property;
  }
  XSendEvent(d, rq->requestor, False, 0, (XEvent*)&ne);
  XFlush(d);
}

static void handleEvent(XEvent* e) {
  if (e->type == SelectionRequest) {
    onRequest(&e->xselectionrequest);
  } else if (e->type == SelectionClear) {
    Offer* offer = offerFor(e->xselectionclear.selection, 0);
    if (offer) clearOffer(offer);
  } else if (e->type == PropertyNotify && e->xproperty.state == PropertyDelete) {
    onDeleted(&e->xproperty);
  }
}

/* The clipboard manager: copies every target the owner asked to keep (or all it lists), then
 * owns CLIPBOARD with the copies. Meta targets are not copied. */
static void saveClipboard(XSelectionRequestEvent* rq) {
  if (XGetSelectionOwner(d, A_CLIPBOARD) == me) return; /* it holds the clipboard already */
  Atom wanted[MAX_TARGETS];
  int n = 0;
  Atom type;
  int format, incr;
  unsigned char* data;
  size_t size;
  if (rq->property != None) {
    unsigned long items = 0, left = 0;
    unsigned char* raw = NULL;
    if (XGetWindowProperty(d, rq->requestor, rq->property, 0, MAX_TARGETS, False, XA_ATOM, &type,
                           &format, &items, &left, &raw) == Success &&
        raw && format == 32) {
      for (unsigned long i = 0; i < items && n < MAX_TARGETS; ++i) wanted[n++] = ((long*)raw)[i];
    }
    if (raw) XFree(raw);
  }
  if (n == 0 && convert(A_CLIPBOARD, A_TARGETS, &type, &format, &data, &size, &incr) == 1) {
    for (size_t i = 0; i + 4 <= size && n < MAX_TARGETS; i += 4) {
      unsigned int v;
      memcpy(&v, data + i, 4);
      if (v != A_TARGETS && v != A_MULTIPLE) wanted[n++] = v;
    }
    free(data);
  }
  Offer copy = {A_CLIPBOARD, {{0}}, 0};
  savedNames[0] = 0;
  for (int i = 0; i < n; ++i) {
    if (convert(A_CLIPBOARD, wanted[i], &type, &format, &data, &size, &incr) != 1) continue;
    addTarget(&copy, wanted[i], type, data, size);
    free(data);
    char* name = XGetAtomName(d, wanted[i]);
    size_t used = strlen(savedNames);
    snprintf(savedNames + used, sizeof savedNames - used, "%s\"%s\"", used ? "," : "",
             name ? name : "?");
    if (name) XFree(name);
  }
  ++saves;
  XSetSelectionOwner(d, A_CLIPBOARD, me, CurrentTime);
  Offer* offer = offerFor(A_CLIPBOARD, 1);
  clearOffer(offer);
  *offer = copy;
}

/* ---- commands ----------------------------------------------------------------------------- */

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static void takeOver(void);

static void cmdOwnAs(char* args, int quiet) {
  char* selName = strtok(args, " ");
  if (!selName) return fail("usage");
  Atom selection = XInternAtom(d, selName, False);
  Offer* offer = offerFor(selection, 1);
  clearOffer(offer);
  for (char* spec = strtok(NULL, " "); spec; spec = strtok(NULL, " ")) {
    char* eq = strrchr(spec, '='); /* target names may hold "=" themselves */
    if (!eq) return fail("bad target");
    *eq = 0;
    Atom target = XInternAtom(d, spec, False);
    Atom type = strcmp(spec, "TEXT") == 0 ? XInternAtom(d, "UTF8_STRING", False) : target;
    const char* value = eq + 1;
    size_t size;
    unsigned char* data;
    if (value[0] == '@') {
      size = strtoul(value + 1, NULL, 10);
      data = malloc(size + 1);
      for (size_t i = 0; i < size; ++i) data[i] = patternByte(i);
    } else {
      size = strlen(value) / 2;
      data = malloc(size + 1);
      for (size_t i = 0; i < size; ++i) {
        int hi = hexValue(value[2 * i]), lo = hexValue(value[2 * i + 1]);
        if (hi < 0 || lo < 0) {
          free(data);
          return fail("bad hex");
        }
        data[i] = (unsigned char)(hi * 16 + lo);
      }
    }
    addTarget(offer, target, type, data, size);
    free(data);
  }
  XSetSelectionOwner(d, selection, me, CurrentTime);
  if (quiet) return;
  if (XGetSelectionOwner(d, selection) != me) return fail("not owner");
  printf("{\"ok\":true}\n");
  fflush(stdout);
}

static void cmdOwn(char* args) { cmdOwnAs(args, 0); }

/* The taking-over manager: copies what the clipboard's new owner offers and owns it. */
static void takeOver(void) {
  Atom type;
  int format, incr;
  unsigned char* data;
  size_t size;
  if (convert(A_CLIPBOARD, A_TARGETS, &type, &format, &data, &size, &incr) != 1) return;
  Atom wanted[MAX_TARGETS];
  int n = 0;
  for (size_t i = 0; i + 4 <= size && n < MAX_TARGETS; i += 4) {
    unsigned int v;
    memcpy(&v, data + i, 4);
    char* name = XGetAtomName(d, v);
    int meta = !name || !strcmp(name, "TARGETS") || !strcmp(name, "MULTIPLE") ||
               !strcmp(name, "TIMESTAMP") || !strcmp(name, "SAVE_TARGETS");
    if (name) XFree(name);
    if (!meta) wanted[n++] = v;
  }
  free(data);
  Offer copy = {A_CLIPBOARD, {{0}}, 0};
  for (int i = 0; i < n; ++i) {
    if (convert(A_CLIPBOARD, wanted[i], &type, &format, &data, &size, &incr) != 1) continue;
    addTarget(&copy, wanted[i], type, data, size);
    free(data);
  }
  XSetSelectionOwner(d, A_CLIPBOARD, me, CurrentTime);
  Offer* offer = offerFor(A_CLIPBOARD, 1);
  clearOffer(offer);
  *offer = copy;
  XFlush(d);
}

static void cmdRead(char* args) {
  char* selName = strtok(args, " ");
  char* targetName = strtok(NULL, " ");
  if (!selName || !targetName) return fail("usage");
  Atom type;
  int format, incr;
  unsigned char* data;
  size_t size;
  int got = convert(XInternAtom(d, selName, False), XInternAtom(d, targetName, False), &type,
                    &format, &data, &size, &incr);
  if (got < 0) return fail("timeout");
  if (got == 0) return fail("refused");
  printf("{\"ok\":true,\"type\":");
  printName(type);
  printf(",\"format\":%d,\"incr\":%s,\"size\":%zu,\"hex\":", format, incr ? "true" : "false", size);
  printHex(data, size);
  printf("}\n");
  fflush(stdout);
  free(data);
}

static void cmdTargets(char* args) {
  char* selName = strtok(args, " ");
  if (!selName) return fail("usage");
  Atom type;
  int format, incr;
  unsigned char* data;
  size_t size;
  int got = convert(XInternAtom(d, selName, False), A_TARGETS, &type, &format, &data, &size, &incr);
  if (got < 0) return fail("timeout");
  if (got == 0 || format != 32) return fail("refused");
  printf("{\"ok\":true,\"targets\":[");
  for (size_t i = 0; i + 4 <= size; i += 4) {
    unsigned int v;
    memcpy(&v, data + i, 4);
    if (i) putchar(',');
    printName(v);
  }
  printf("]}\n");
  fflush(stdout);
  free(data);
}

static void cmdMultiple(char* args) {
  char* selName = strtok(args, " ");
  if (!selName) return fail("usage");
  Atom selection = XInternAtom(d, selName, False);
  Atom pairs[2 * MAX_TARGETS];
  int n = 0;
  for (char* name = strtok(NULL, " "); name && n < MAX_TARGETS; name = strtok(NULL, " ")) {
    char property[32];
    snprintf(property, sizeof property, "PEER_MULTI_%d", n);
    pairs[2 * n] = XInternAtom(d, name, False);
    pairs[2 * n + 1] = XInternAtom(d, property, False);
    XDeleteProperty(d, me, pairs[2 * n + 1]);
    ++n;
  }
  long longs[2 * MAX_TARGETS];
  for (int i = 0; i < 2 * n; ++i) longs[i] = (long)pairs[i];
  Atom multiProperty = XInternAtom(d, "PEER_MULTIPLE", False);
  XChangeProperty(d, me, multiProperty, A_ATOM_PAIR, 32, PropModeReplace, (unsigned char*)longs,
                  2 * n);
  XConvertSelection(d, selection, A_MULTIPLE, multiProperty, me, CurrentTime);
  XFlush(d);
  Wanted w = {selection, A_MULTIPLE};
  XEvent e;
  if (!waitEvent(isNotify, (XPointer)&w, &e, nowMs() + WAIT_MS)) return fail("timeout");
  if (e.xselection.property == None) return fail("refused");
  Atom type;
  int format;
  unsigned char* answer;
  size_t size;
  if (!takeProperty(multiProperty, &type, &format, &answer, &size)) return fail("no pairs");
  printf("{\"ok\":true,\"results\":[");
  for (int i = 0; i < n; ++i) {
    unsigned int property = 0;
    if ((size_t)(8 * i + 8) <= size) memcpy(&property, answer + 8 * i + 4, 4);
    unsigned char* data;
    size_t dataSize;
    if (i) putchar(',');
    if (property != None && takeProperty(property, &type, &format, &data, &dataSize)) {
      printHex(data, dataSize);
      free(data);
    } else {
      printf("null");
    }
  }
  printf("]}\n");
  fflush(stdout);
  free(answer);
}

static void command(char* line) {
  char* space = strchr(line, ' ');
  char* args = space ? space + 1 : line + strlen(line);
  if (space) *space = 0;
  if (!strcmp(line, "own")) {
    cmdOwn(args);
  } else if (!strcmp(line, "disown")) {
    XSetSelectionOwner(d, XInternAtom(d, args, False), None, CurrentTime);
    XSync(d, False);
    printf("{\"ok\":true}\n");
  } else if (!strcmp(line, "read")) {
    cmdRead(args);
  } else if (!strcmp(line, "targets")) {
    cmdTargets(args);
  } else if (!strcmp(line, "multiple")) {
    cmdMultiple(args);
  } else if (!strcmp(line, "manager")) {
    XSetSelectionOwner(d, A_MANAGER, me, CurrentTime);
    isManager = XGetSelectionOwner(d, A_MANAGER) == me;
    if (!isManager) return fail("not manager");
    printf("{\"ok\":true}\n");
  } else if (!strcmp(line, "takeover")) {
    XSetSelectionOwner(d, A_MANAGER, me, CurrentTime);
    isManager = XGetSelectionOwner(d, A_MANAGER) == me;
    if (!isManager) return fail("not manager");
    isTakeover = 1;
    printf("{\"ok\":true}\n");
  } else if (!strcmp(line, "delay")) {
    answerDelayMs = atoi(args);
    printf("{\"ok\":true}\n");
  } else if (!strcmp(line, "after")) {
    char* rest = NULL;
    long ms = strtol(args, &rest, 10);
    while (rest && *rest == ' ') ++rest;
    if (!rest || strncmp(rest, "own ", 4) != 0) return fail("usage");
    free(laterOwn);
    laterOwn = strdup(rest + 4);
    laterOwnAt = nowMs() + (double)ms;
    printf("{\"ok\":true}\n");
  } else if (!strcmp(line, "saved")) {
    printf("{\"ok\":true,\"saves\":%d,\"targets\":[%s]}\n", saves, savedNames);
  } else if (!strcmp(line, "stats")) {
    printf("{\"ok\":true,\"requests\":%ld,\"incrServed\":%ld}\n", requests, incrServed);
  } else {
    fail("unknown command");
  }
  fflush(stdout);
}

int main(void) {
  d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "clip_peer: cannot open display\n");
    return 1;
  }
  me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, me, PropertyChangeMask);
  A_TARGETS = XInternAtom(d, "TARGETS", False);
  A_MULTIPLE = XInternAtom(d, "MULTIPLE", False);
  A_INCR = XInternAtom(d, "INCR", False);
  A_ATOM_PAIR = XInternAtom(d, "ATOM_PAIR", False);
  A_PROP = XInternAtom(d, "PEER_SELECTION", False);
  A_MANAGER = XInternAtom(d, "CLIPBOARD_MANAGER", False);
  A_SAVE = XInternAtom(d, "SAVE_TARGETS", False);
  A_CLIPBOARD = XInternAtom(d, "CLIPBOARD", False);
  XFlush(d);

  char* buffer = NULL;
  size_t used = 0, capacity = 0;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      handleEvent(&e);
    }
    if (laterOwn && nowMs() >= laterOwnAt) {
      cmdOwnAs(laterOwn, 1);
      free(laterOwn);
      laterOwn = NULL;
      XFlush(d);
    }
    if (isTakeover) {
      Window owner = XGetSelectionOwner(d, A_CLIPBOARD);
      if (owner != None && owner != me) takeOver();
    }
    int timeout = -1;
    if (isTakeover) timeout = 10;
    if (laterOwn) {
      double left = laterOwnAt - nowMs();
      int wait = left > 0 ? (int)left + 1 : 0;
      if (timeout < 0 || wait < timeout) timeout = wait;
    }
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (used + 65536 > capacity) {
        capacity = (used + 65536) * 2;
        buffer = realloc(buffer, capacity);
      }
      ssize_t n = read(0, buffer + used, capacity - used - 1);
      if (n <= 0) break;
      used += (size_t)n;
      char* newline;
      while ((newline = memchr(buffer, '\n', used)) != NULL) {
        *newline = 0;
        command(buffer);
        size_t rest = used - (size_t)(newline + 1 - buffer);
        memmove(buffer, newline + 1, rest);
        used = rest;
      }
    }
  }
  XCloseDisplay(d);
  return 0;
}
