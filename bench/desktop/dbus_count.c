/* dbus_count: an LD_PRELOAD library that counts the D-Bus method calls a process sends.
 *
 *   LD_PRELOAD=libdbus_count.so DBUS_COUNT_FILE=/path/to/file program ...
 *
 * The count is a 64-bit unsigned integer in native byte order at the start of DBUS_COUNT_FILE
 * (created, or reset to 0 when it exists), kept in a shared mapping: another process reads the
 * file at any moment to see how many calls were sent so far. Every method call counts once,
 * whether it goes out through dbus_connection_send, _send_with_reply or
 * _send_with_reply_and_block (one of these calling another inside libdbus counts once), to the
 * bus or to a peer over a direct connection. Signals and replies are not counted. Without
 * DBUS_COUNT_FILE nothing is counted. With DBUS_COUNT_TRACE naming a file as well, each counted
 * call appends a line to it: "INTERFACE.MEMBER PATH DESTINATION".
 */
#define _GNU_SOURCE
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static uint64_t* count;
static FILE* trace;
static __thread int inside;

__attribute__((constructor)) static void openCountFile(void) {
  const char* path = getenv("DBUS_COUNT_FILE");
  if (!path) return;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, sizeof(uint64_t)) == 0) {
    void* mapped = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) {
      count = mapped;
      __atomic_store_n(count, 0, __ATOMIC_RELAXED);
    }
  }
  close(fd);
  const char* tracePath = getenv("DBUS_COUNT_TRACE");
  if (count && tracePath) trace = fopen(tracePath, "ae");
}

static void* lookup(const char* name) { return dlsym(RTLD_NEXT, name); }

static void countCall(DBusMessage* message) {
  if (count && inside == 1 && dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
    __atomic_fetch_add(count, 1, __ATOMIC_RELAXED);
    if (trace) {
      const char* interface = dbus_message_get_interface(message);
      const char* destination = dbus_message_get_destination(message);
      fprintf(trace, "%s.%s %s %s\n", interface ? interface : "-", dbus_message_get_member(message),
              dbus_message_get_path(message), destination ? destination : "-");
      fflush(trace);
    }
  }
}

dbus_bool_t dbus_connection_send(DBusConnection* connection, DBusMessage* message,
                                 dbus_uint32_t* serial) {
  static dbus_bool_t (*real)(DBusConnection*, DBusMessage*, dbus_uint32_t*);
  if (!real) real = lookup("dbus_connection_send");
  ++inside;
  countCall(message);
  dbus_bool_t sent = real(connection, message, serial);
  --inside;
  return sent;
}

dbus_bool_t dbus_connection_send_with_reply(DBusConnection* connection, DBusMessage* message,
                                            DBusPendingCall** pending, int timeout) {
  static dbus_bool_t (*real)(DBusConnection*, DBusMessage*, DBusPendingCall**, int);
  if (!real) real = lookup("dbus_connection_send_with_reply");
  ++inside;
  countCall(message);
  dbus_bool_t sent = real(connection, message, pending, timeout);
  --inside;
  return sent;
}

DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* connection,
                                                       DBusMessage* message, int timeout,
                                                       DBusError* error) {
  static DBusMessage* (*real)(DBusConnection*, DBusMessage*, int, DBusError*);
  if (!real) real = lookup("dbus_connection_send_with_reply_and_block");
  ++inside;
  countCall(message);
  DBusMessage* reply = real(connection, message, timeout, error);
  --inside;
  return reply;
}
