#include "platform/sim/scenario.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace wistrel::sim {

namespace {

using Json = ScenarioJson;

// Thrown inside this file only, for input that does not follow the format; the public functions
// turn it into their message.
struct Invalid : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void invalid(const std::string& where, const std::string& what) {
  throw Invalid(where + ": " + what);
}

std::string show(const Json& j) { return j.dump(); }

void allowKeys(const Json& obj, const std::string& where,
               std::initializer_list<std::string_view> keys) {
  if (!obj.is_object()) invalid(where, "expected an object, got " + show(obj));
  for (const auto& [key, value] : obj.items()) {
    bool known = false;
    for (auto k : keys) known = known || k == key;
    if (!known) invalid(where, "unknown key \"" + key + "\"");
  }
}

int64_t asInt(const Json& j, const std::string& where) {
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) invalid(where, "integer too large");
    return static_cast<int64_t>(j.get<uint64_t>());
  }
  if (j.is_number_integer()) return j.get<int64_t>();
  invalid(where, "expected an integer, got " + show(j));
}

int32_t asPid(const Json& j, const std::string& where) {
  int64_t v = asInt(j, where);
  if (v < INT32_MIN || v > INT32_MAX) invalid(where, "pid outside 32 bits");
  return static_cast<int32_t>(v);
}

double asNumber(const Json& j, const std::string& where) {
  if (!j.is_number()) invalid(where, "expected a number, got " + show(j));
  return j.get<double>();
}

bool asBool(const Json& j, const std::string& where) {
  if (!j.is_boolean()) invalid(where, "expected true or false, got " + show(j));
  return j.get<bool>();
}

std::string asString(const Json& j, const std::string& where) {
  if (!j.is_string()) invalid(where, "expected a string, got " + show(j));
  return j.get<std::string>();
}

std::optional<std::string> asOptionalString(const Json& j, const std::string& where) {
  if (j.is_null()) return std::nullopt;
  return asString(j, where);
}

std::vector<double> numbers(const Json& j, size_t n, const std::string& where) {
  if (!j.is_array() || j.size() != n) {
    invalid(where, "expected " + std::to_string(n) + " numbers, got " + show(j));
  }
  std::vector<double> out;
  for (size_t i = 0; i < n; ++i) out.push_back(asNumber(j[i], where));
  return out;
}

Point asPoint(const Json& j, const std::string& where) {
  auto v = numbers(j, 2, where);
  return Point{v[0], v[1]};
}

Rect asRect(const Json& j, const std::string& where) {
  auto v = numbers(j, 4, where);
  return Rect{{v[0], v[1]}, {v[2], v[3]}};
}

AXError asCode(const Json& j, const std::string& where) {
  int64_t v = asInt(j, where);
  if (v < INT32_MIN || v > INT32_MAX) invalid(where, "error code outside 32 bits");
  return static_cast<AXError>(v);
}

// A value, or {"error": code}.
struct ParsedAttr {
  Value value;
  AXError error = 0;
};

Value parseValue(const Desktop& desk, const Json& j, const std::string& where);

ParsedAttr parseAttr(const Desktop& desk, const Json& j, const std::string& where) {
  if (j.is_object() && j.size() == 1 && j.contains("error")) {
    AXError code = asCode(j["error"], where + ".error");
    if (code == 0) invalid(where, "an error code is not 0");
    return ParsedAttr{Value{}, code};
  }
  return ParsedAttr{parseValue(desk, j, where), 0};
}

Value parseValue(const Desktop& desk, const Json& j, const std::string& where) {
  if (j.is_null()) return Value{};
  if (j.is_string()) return Value{j.get<std::string>()};
  if (j.is_boolean()) return Value{j.get<bool>()};
  if (j.is_number_integer()) return Value{asInt(j, where)};
  if (j.is_number_float()) return Value{j.get<double>()};
  if (j.is_array()) {
    platform::ValueList list;
    for (size_t i = 0; i < j.size(); ++i) {
      list.push_back(parseValue(desk, j[i], where + "[" + std::to_string(i) + "]"));
    }
    return Value{std::move(list)};
  }
  if (j.size() != 1) invalid(where, "a value object has exactly one key, got " + show(j));
  const std::string key = j.begin().key();
  const Json& inner = j.begin().value();
  std::string at = where + "." + key;
  if (key == "element") return desk.ref(asString(inner, at));
  if (key == "elements") {
    if (!inner.is_array()) invalid(at, "expected a list of element ids");
    std::vector<std::string> ids;
    for (const auto& id : inner) ids.push_back(asString(id, at));
    return desk.refs(ids);
  }
  if (key == "point") {
    auto v = numbers(inner, 2, at);
    return pointValue(v[0], v[1]);
  }
  if (key == "size") {
    auto v = numbers(inner, 2, at);
    return sizeValue(v[0], v[1]);
  }
  if (key == "rect") {
    auto v = numbers(inner, 4, at);
    return rectValue(v[0], v[1], v[2], v[3]);
  }
  if (key == "range") {
    if (!inner.is_array() || inner.size() != 2) invalid(at, "expected [location, length]");
    return rangeValue(asInt(inner[0], at), asInt(inner[1], at));
  }
  if (key == "error") invalid(where, "an error is not a value here");
  invalid(where, "unknown value kind \"" + key + "\"");
}

void applyAttributes(const Desktop& desk, const Json& attrs, const std::string& where,
                     const std::function<void(const std::string&, ParsedAttr)>& apply) {
  if (!attrs.is_object()) invalid(where, "expected an object of attributes");
  for (const auto& [name, value] : attrs.items()) {
    apply(name, parseAttr(desk, value, where + "." + name));
  }
}

void applySettable(const Json& settable, const std::string& where,
                   const std::function<void(const std::string&, AXError)>& apply,
                   const std::function<void(const std::string&)>& ignore = nullptr) {
  if (!settable.is_object()) invalid(where, "expected an object of attribute -> code");
  for (const auto& [name, code] : settable.items()) {
    if (ignore && code == "ignored") {
      ignore(name);
    } else {
      apply(name, asCode(code, where + "." + name));
    }
  }
}

CopyReaction parseOnCopy(const Json& j, const std::string& where) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (s == "selection") return CopyReaction::selection();
    if (s == "ignore") return CopyReaction::ignore();
    invalid(where, "expected \"selection\", \"ignore\" or an object, got " + show(j));
  }
  allowKeys(j, where, {"text", "selection", "afterMs"});
  double after = j.contains("afterMs") ? asNumber(j["afterMs"], where + ".afterMs") : 0;
  if (j.contains("selection")) {
    if (j.contains("text")) invalid(where, "either \"text\" or \"selection\"");
    if (!asBool(j["selection"], where + ".selection")) invalid(where, "\"selection\" must be true");
    return CopyReaction::selection(after);
  }
  if (!j.contains("text")) invalid(where, "needs \"text\" (a string or null)");
  return CopyReaction::copies(asOptionalString(j["text"], where + ".text"), after);
}

PasteReaction parseOnPaste(const Json& j, const std::string& where) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (s == "insert") return PasteReaction::inserts();
    if (s == "ignore") return PasteReaction::ignore();
    invalid(where, "expected \"insert\", \"ignore\" or an object, got " + show(j));
  }
  allowKeys(j, where, {"insert", "afterMs"});
  bool insert = j.contains("insert") ? asBool(j["insert"], where + ".insert") : true;
  double after = j.contains("afterMs") ? asNumber(j["afterMs"], where + ".afterMs") : 0;
  return insert ? PasteReaction::inserts(after) : PasteReaction::ignore();
}

void loadApp(Desktop& desk, const Json& j, const std::string& where) {
  allowKeys(j, where,
            {"pid", "bundleId", "name", "attributes", "settable", "onCopy", "onPaste",
             "activateAfterMs"});
  if (!j.contains("pid")) invalid(where, "an app needs a pid");
  int32_t pid = asPid(j["pid"], where + ".pid");
  // A pid already there keeps everything this entry does not give.
  AppBuilder app = desk.app(pid);
  if (j.contains("bundleId")) app.bundleId(asOptionalString(j["bundleId"], where + ".bundleId"));
  if (j.contains("name")) app.name(asOptionalString(j["name"], where + ".name"));
  if (j.contains("attributes")) {
    applyAttributes(desk, j["attributes"], where + ".attributes",
                    [&](const std::string& name, ParsedAttr a) {
                      a.error ? app.fails(name, a.error) : app.attr(name, std::move(a.value));
                    });
  }
  if (j.contains("settable")) {
    applySettable(j["settable"], where + ".settable",
                  [&](const std::string& name, AXError code) { app.settable(name, code); });
  }
  if (j.contains("onCopy")) app.onCopy(parseOnCopy(j["onCopy"], where + ".onCopy"));
  if (j.contains("onPaste")) app.onPaste(parseOnPaste(j["onPaste"], where + ".onPaste"));
  if (j.contains("activateAfterMs")) {
    app.activateAfter(asNumber(j["activateAfterMs"], where + ".activateAfterMs"));
  }
}

void loadApps(Desktop& desk, const Json& j, const std::string& where) {
  if (!j.is_array()) invalid(where, "expected a list of apps");
  for (size_t i = 0; i < j.size(); ++i) loadApp(desk, j[i], where + "[" + std::to_string(i) + "]");
}

void loadElement(Desktop& desk, const std::string& id, const Json& j, const std::string& where) {
  allowKeys(j, where, {"pid", "attributes", "settable", "bounds"});
  if (!j.contains("pid")) invalid(where, "an element needs a pid");
  ElementBuilder e = desk.element(id, asPid(j["pid"], where + ".pid"));
  if (j.contains("attributes")) {
    applyAttributes(desk, j["attributes"], where + ".attributes",
                    [&](const std::string& name, ParsedAttr a) {
                      a.error ? e.fails(name, a.error) : e.attr(name, std::move(a.value));
                    });
  }
  if (j.contains("settable")) {
    applySettable(
        j["settable"], where + ".settable",
        [&](const std::string& name, AXError code) { e.settable(name, code); },
        [&](const std::string& name) { e.ignores(name); });
  }
  if (j.contains("bounds")) {
    const Json& b = j["bounds"];
    std::string at = where + ".bounds";
    if (b.is_object() && b.size() == 1 && b.contains("layout")) {
      const Json& l = b["layout"];
      allowKeys(l, at + ".layout", {"origin", "charWidth", "lineHeight"});
      for (const char* key : {"origin", "charWidth", "lineHeight"}) {
        if (!l.contains(key)) invalid(at + ".layout", std::string("needs \"") + key + "\"");
      }
      e.layout(asPoint(l["origin"], at + ".layout.origin"),
               asNumber(l["charWidth"], at + ".layout.charWidth"),
               asNumber(l["lineHeight"], at + ".layout.lineHeight"));
    } else {
      ParsedAttr a = parseAttr(desk, b, at);
      a.error ? e.boundsFail(a.error) : e.bounds(std::move(a.value));
    }
  }
}

void loadElements(Desktop& desk, const Json& j, const std::string& where) {
  if (!j.is_object()) invalid(where, "expected an object of id -> element");
  for (const auto& [id, element] : j.items()) loadElement(desk, id, element, where + "." + id);
}

std::vector<HitRegion> parseHitTest(const Json& j, const std::string& where) {
  if (!j.is_array()) invalid(where, "expected a list of regions");
  std::vector<HitRegion> regions;
  for (size_t i = 0; i < j.size(); ++i) {
    std::string at = where + "[" + std::to_string(i) + "]";
    allowKeys(j[i], at, {"rect", "element", "error"});
    if (!j[i].contains("rect")) invalid(at, "a region needs a rect");
    HitRegion region{asRect(j[i]["rect"], at + ".rect"), {}, 0};
    if (j[i].contains("element") == j[i].contains("error")) {
      invalid(at, "a region has either \"element\" or \"error\"");
    }
    if (j[i].contains("element")) region.element = asString(j[i]["element"], at + ".element");
    if (j[i].contains("error")) region.error = asCode(j[i]["error"], at + ".error");
    regions.push_back(std::move(region));
  }
  return regions;
}

std::vector<Rect> parseScreens(const Json& j, const std::string& where) {
  if (!j.is_array()) invalid(where, "expected a list of [x,y,w,h]");
  std::vector<Rect> screens;
  for (const auto& s : j) screens.push_back(asRect(s, where));
  return screens;
}

void setFrontmost(Desktop& desk, const Json& j, const std::string& where) {
  std::optional<int32_t> pid;
  if (!j.is_null()) pid = asPid(j, where);
  if (!desk.setFrontmost(pid)) invalid(where, "no app has pid " + std::to_string(*pid));
}

// {text, other, by?, readDelayMs?, whole?}: another application writes the pasteboard (one
// change); `by` the pid of the application that wrote it, `readDelayMs` and `whole` how it
// answers reads of its content.
void writePasteboard(Desktop& desk, const Json& j, const std::string& where, bool allowCount) {
  if (allowCount) {
    allowKeys(j, where, {"text", "other", "by", "readDelayMs", "whole", "changeCount"});
  } else {
    allowKeys(j, where, {"text", "other", "by", "readDelayMs", "whole"});
  }
  std::optional<std::string> text;
  if (j.contains("text")) text = asOptionalString(j["text"], where + ".text");
  bool other = j.contains("other") && asBool(j["other"], where + ".other");
  std::optional<int32_t> by;
  if (j.contains("by")) by = asPid(j["by"], where + ".by");
  desk.setPasteboard(std::move(text), other, by);
  double delay = j.contains("readDelayMs") ? asNumber(j["readDelayMs"], where + ".readDelayMs") : 0;
  if (delay < 0) invalid(where + ".readDelayMs", "negative time");
  bool whole = !j.contains("whole") || asBool(j["whole"], where + ".whole");
  desk.setPasteboardOwnerReads(delay, whole);
}

// null, or {pid, takesOver?}: a clipboard manager runs.
void setClipboardManager(Desktop& desk, const Json& j, const std::string& where) {
  if (j.is_null()) {
    desk.setClipboardManager(std::nullopt, false);
    return;
  }
  allowKeys(j, where, {"pid", "takesOver"});
  if (!j.contains("pid")) invalid(where, "expected a pid");
  bool takesOver = j.contains("takesOver") && asBool(j["takesOver"], where + ".takesOver");
  desk.setClipboardManager(asPid(j["pid"], where + ".pid"), takesOver);
}

void applyKnobs(Desktop& desk, const Json& j, const std::string& where) {
  if (j.contains("contentLivesWithOwner")) {
    desk.setContentLivesWithOwner(
        asBool(j["contentLivesWithOwner"], where + ".contentLivesWithOwner"));
  }
  if (j.contains("clipboardManager")) {
    setClipboardManager(desk, j["clipboardManager"], where + ".clipboardManager");
  }
  if (j.contains("failPasteboardWrites")) {
    desk.failPasteboardWrites(asBool(j["failPasteboardWrites"], where + ".failPasteboardWrites"));
  }
  if (j.contains("failEventSource")) {
    desk.failEventSource(asBool(j["failEventSource"], where + ".failEventSource"));
  }
  if (j.contains("failKeyEvents")) {
    std::string at = where + ".failKeyEvents";
    if (!j["failKeyEvents"].is_array()) invalid(at, "expected a list of [keyCode, direction]");
    for (const auto& k : j["failKeyEvents"]) {
      if (!k.is_array() || k.size() != 2)
        invalid(at, "expected [keyCode, \"down\"|\"up\"|\"both\"]");
      int64_t code = asInt(k[0], at);
      if (code < 0 || code > 0xFFFF) invalid(at, "key code outside 16 bits");
      std::string dir = asString(k[1], at);
      std::optional<bool> down;
      if (dir == "down") {
        down = true;
      } else if (dir == "up") {
        down = false;
      } else if (dir != "both") {
        invalid(at, "direction is \"down\", \"up\" or \"both\"");
      }
      desk.failKeyEvent(static_cast<uint16_t>(code), down);
    }
  }
  if (j.contains("failMonitors")) {
    std::string at = where + ".failMonitors";
    if (!j["failMonitors"].is_array()) invalid(at, "expected a list of masks");
    for (const auto& m : j["failMonitors"]) desk.failMonitors(static_cast<uint64_t>(asInt(m, at)));
  }
  if (j.contains("failRangeValues")) {
    desk.failRangeValues(asBool(j["failRangeValues"], where + ".failRangeValues"));
  }
}

// A list of platform::kLimit names, each once.
std::vector<std::string> parseLimits(const Json& j, const std::string& where) {
  if (!j.is_array()) invalid(where, "expected a list of limits");
  std::vector<std::string> limits;
  for (const auto& item : j) {
    std::string limit = asString(item, where);
    if (limit != platform::kLimitClipboard && limit != platform::kLimitKeys &&
        limit != platform::kLimitSelectionWatch) {
      invalid(where,
              "unknown limit \"" + limit + "\" (\"clipboard\", \"keys\" or \"selection-watch\")");
    }
    if (std::find(limits.begin(), limits.end(), limit) != limits.end()) {
      invalid(where, "\"" + limit + "\" twice");
    }
    limits.push_back(std::move(limit));
  }
  return limits;
}

// What kind of desktop it is, as to global input and notifications: set at start only.
void loadInputKind(Desktop& desk, const Json& desktop, const std::string& where) {
  if (desktop.contains("globalInput")) {
    std::string input = asString(desktop["globalInput"], where + ".globalInput");
    if (input == "all") {
      desk.setGlobalInput(Desktop::GlobalInput::All);
    } else if (input == "keys") {
      desk.setGlobalInput(Desktop::GlobalInput::Keys);
    } else if (input == "none") {
      desk.setGlobalInput(Desktop::GlobalInput::None);
    } else {
      invalid(where + ".globalInput", "\"all\", \"keys\" or \"none\", got " + show(input));
    }
  }
  if (desktop.contains("selectionNotifications")) {
    desk.setSelectionNotifications(
        asBool(desktop["selectionNotifications"], where + ".selectionNotifications"));
  }
  if (desktop.contains("primaryNotifications")) {
    desk.setPrimaryNotifications(
        asBool(desktop["primaryNotifications"], where + ".primaryNotifications"));
  }
}

void setAttribute(Desktop& desk, const Json& j, const std::string& where) {
  allowKeys(j, where, {"element", "app", "attribute", "value"});
  if (!j.contains("attribute") || !j.contains("value")) {
    invalid(where, "needs \"attribute\" and \"value\"");
  }
  std::string name = asString(j["attribute"], where + ".attribute");
  ParsedAttr a = parseAttr(desk, j["value"], where + ".value");
  if (j.contains("element") == j.contains("app")) {
    invalid(where, "needs either \"element\" or \"app\"");
  }
  if (j.contains("element")) {
    std::string id = asString(j["element"], where + ".element");
    if (!desk.hasElement(id)) invalid(where, "no element \"" + id + "\"");
    ElementBuilder e = desk.find(id);
    a.error ? e.fails(name, a.error) : e.attr(name, std::move(a.value));
    return;
  }
  int32_t pid = asPid(j["app"], where + ".app");
  if (!desk.hasApp(pid)) invalid(where, "no app has pid " + std::to_string(pid));
  AppBuilder app = desk.app(pid);
  a.error ? app.fails(name, a.error) : app.attr(name, std::move(a.value));
}

template <class F>
std::optional<std::string> guarded(F&& f) {
  try {
    f();
    return std::nullopt;
  } catch (const Invalid& e) {
    return std::string(e.what());
  } catch (const nlohmann::json::exception& e) {
    return std::string("invalid input: ") + e.what();
  }
}

}  // namespace

std::optional<std::string> loadDesktop(Desktop& desk, const ScenarioJson& desktop) {
  return guarded([&] {
    const std::string where = "desktop";
    allowKeys(desktop, where,
              {"trusted",
               "grantOnPrompt",
               "screens",
               "pointer",
               "frontmost",
               "apps",
               "elements",
               "hitTest",
               "pasteboard",
               "changeCount",
               "dragChangeCount",
               "failEventSource",
               "failKeyEvents",
               "failMonitors",
               "failRangeValues",
               "failPasteboardWrites",
               "clipboardManager",
               "contentLivesWithOwner",
               "limits",
               "globalInput",
               "selectionNotifications",
               "primaryNotifications"});
    auto has = [&](const char* key) { return desktop.contains(key); };
    desk.setTrusted(has("trusted") ? asBool(desktop["trusted"], where + ".trusted") : true);
    desk.setGrantOnPrompt(has("grantOnPrompt") &&
                          asBool(desktop["grantOnPrompt"], where + ".grantOnPrompt"));
    desk.setScreens(has("screens") ? parseScreens(desktop["screens"], where + ".screens")
                                   : std::vector<Rect>{Rect{{0, 0}, {1440, 900}}});
    desk.setPointer(has("pointer") ? asPoint(desktop["pointer"], where + ".pointer") : Point{});
    if (has("apps")) loadApps(desk, desktop["apps"], where + ".apps");
    if (has("elements")) loadElements(desk, desktop["elements"], where + ".elements");
    if (has("frontmost")) setFrontmost(desk, desktop["frontmost"], where + ".frontmost");
    if (has("hitTest")) desk.setHitRegions(parseHitTest(desktop["hitTest"], where + ".hitTest"));
    int64_t changeCount = 0;
    if (has("pasteboard")) {
      const Json& p = desktop["pasteboard"];
      writePasteboard(desk, p, where + ".pasteboard", true);
      if (p.contains("changeCount")) {
        changeCount = asInt(p["changeCount"], where + ".pasteboard.changeCount");
      }
    }
    if (has("changeCount")) changeCount = asInt(desktop["changeCount"], where + ".changeCount");
    desk.setChangeCount(changeCount);
    desk.setDragChangeCount(
        has("dragChangeCount") ? asInt(desktop["dragChangeCount"], where + ".dragChangeCount") : 0);
    desk.setLimits(has("limits") ? parseLimits(desktop["limits"], where + ".limits")
                                 : std::vector<std::string>{});
    applyKnobs(desk, desktop, where);
    loadInputKind(desk, desktop, where);
  });
}

std::optional<std::string> changeDesktop(Desktop& desk, const ScenarioJson& change) {
  return guarded([&] {
    const std::string where = "desktop";
    allowKeys(change, where,
              {"apps",
               "elements",
               "remove",
               "hitTest",
               "set",
               "frontmost",
               "quit",
               "trusted",
               "grantOnPrompt",
               "screens",
               "pointer",
               "pasteboard",
               "drag",
               "failEventSource",
               "failKeyEvents",
               "failMonitors",
               "failRangeValues",
               "failPasteboardWrites",
               "clipboardManager",
               "contentLivesWithOwner",
               "primaryChanged"});
    auto has = [&](const char* key) { return change.contains(key); };
    if (has("apps")) loadApps(desk, change["apps"], where + ".apps");
    if (has("elements")) loadElements(desk, change["elements"], where + ".elements");
    if (has("remove")) {
      const Json& ids = change["remove"];
      if (!ids.is_array()) invalid(where + ".remove", "expected a list of element ids");
      for (const auto& id : ids) {
        std::string s = asString(id, where + ".remove");
        if (!desk.hasElement(s)) invalid(where + ".remove", "no element \"" + s + "\"");
        desk.remove(s);
      }
    }
    if (has("hitTest")) desk.setHitRegions(parseHitTest(change["hitTest"], where + ".hitTest"));
    if (has("set")) {
      const Json& s = change["set"];
      if (s.is_array()) {
        for (size_t i = 0; i < s.size(); ++i) {
          setAttribute(desk, s[i], where + ".set[" + std::to_string(i) + "]");
        }
      } else {
        setAttribute(desk, s, where + ".set");
      }
    }
    if (has("frontmost")) setFrontmost(desk, change["frontmost"], where + ".frontmost");
    if (has("quit")) {
      int32_t pid = asPid(change["quit"], where + ".quit");
      if (!desk.hasApp(pid)) invalid(where + ".quit", "no app has pid " + std::to_string(pid));
      desk.quit(pid);
    }
    if (has("trusted")) desk.setTrusted(asBool(change["trusted"], where + ".trusted"));
    if (has("grantOnPrompt")) {
      desk.setGrantOnPrompt(asBool(change["grantOnPrompt"], where + ".grantOnPrompt"));
    }
    if (has("screens")) desk.setScreens(parseScreens(change["screens"], where + ".screens"));
    if (has("pointer")) desk.setPointer(asPoint(change["pointer"], where + ".pointer"));
    if (has("pasteboard"))
      writePasteboard(desk, change["pasteboard"], where + ".pasteboard", false);
    if (has("drag")) {
      if (!asBool(change["drag"], where + ".drag")) invalid(where + ".drag", "only true");
      desk.drag();
    }
    applyKnobs(desk, change, where);
    if (has("primaryChanged")) {
      if (!asBool(change["primaryChanged"], where + ".primaryChanged")) {
        invalid(where + ".primaryChanged", "only true");
      }
      desk.primaryChanged();
    }
  });
}

namespace {

std::string showText(const std::optional<std::string>& s) {
  return s ? Json(*s).dump() : std::string("null");
}

std::string showRange(const std::optional<Range>& r) {
  return r ? "[" + std::to_string(r->location) + "," + std::to_string(r->length) + "]" : "null";
}

void differs(const std::string& fact, const std::string& expected, const std::string& got) {
  throw Invalid("expectDesktop " + fact + ": expected " + expected + ", got " + got);
}

template <class T>
Json listSince(const std::vector<T>& all, size_t& mark) {
  Json got = Json::array();
  for (size_t i = mark; i < all.size(); ++i) got.push_back(all[i]);
  mark = all.size();
  return got;
}

void checkPids(const Json& expected, Json got, const std::string& fact) {
  if (!expected.is_array()) invalid("expectDesktop." + fact, "expected a list of pids");
  for (const auto& pid : expected) asPid(pid, "expectDesktop." + fact);
  if (expected != got) differs(fact, show(expected), show(got));
}

}  // namespace

std::optional<std::string> checkDesktop(Desktop& desk, const ScenarioJson& facts,
                                        DesktopMarks& marks) {
  return guarded([&] {
    const std::string where = "expectDesktop";
    allowKeys(facts, where,
              {"pasteboard", "other", "transient", "changeCount", "value", "range", "keys",
               "activated", "manualAccessibility", "selectedText", "dragChangeCount", "frontmost",
               "trusted", "prompts", "monitors", "pasteboardOwner", "observers"});
    auto has = [&](const char* key) { return facts.contains(key); };
    if (has("pasteboardOwner")) {
      std::optional<int32_t> expected;
      if (!facts["pasteboardOwner"].is_null()) {
        expected = asPid(facts["pasteboardOwner"], where + ".pasteboardOwner");
      }
      auto got = desk.pasteboardOwner();
      if (expected != got) {
        differs("pasteboardOwner", expected ? std::to_string(*expected) : "null",
                got ? std::to_string(*got) : "null");
      }
    }
    if (has("pasteboard")) {
      auto expected = asOptionalString(facts["pasteboard"], where + ".pasteboard");
      auto got = desk.pasteboardText();
      if (expected != got) differs("pasteboard", showText(expected), showText(got));
    }
    if (has("other")) {
      bool expected = asBool(facts["other"], where + ".other");
      if (expected != desk.pasteboardHasOther()) {
        differs("other", Json(expected).dump(), Json(!expected).dump());
      }
    }
    if (has("transient")) {
      bool expected = asBool(facts["transient"], where + ".transient");
      if (expected != desk.pasteboardTransient()) {
        differs("transient", Json(expected).dump(), Json(!expected).dump());
      }
    }
    if (has("changeCount")) {
      int64_t expected = asInt(facts["changeCount"], where + ".changeCount");
      if (expected != desk.pasteboardChangeCount()) {
        differs("changeCount", std::to_string(expected),
                std::to_string(desk.pasteboardChangeCount()));
      }
    }
    if (has("dragChangeCount")) {
      int64_t expected = asInt(facts["dragChangeCount"], where + ".dragChangeCount");
      if (expected != desk.dragCount()) {
        differs("dragChangeCount", std::to_string(expected), std::to_string(desk.dragCount()));
      }
    }
    for (const char* fact : {"value", "selectedText"}) {
      if (!has(fact)) continue;
      const Json& byId = facts[fact];
      if (!byId.is_object()) invalid(where + "." + fact, "expected an object of id -> text");
      for (const auto& [id, text] : byId.items()) {
        auto expected = asOptionalString(text, where + "." + fact + "." + id);
        if (!desk.hasElement(id)) invalid(where + "." + fact, "no element \"" + id + "\"");
        auto got = std::string_view(fact) == "value" ? desk.textOf(id) : desk.selectedTextOf(id);
        if (expected != got)
          differs(std::string(fact) + "." + id, showText(expected), showText(got));
      }
    }
    if (has("range")) {
      const Json& byId = facts["range"];
      if (!byId.is_object()) invalid(where + ".range", "expected an object of id -> [loc,len]");
      for (const auto& [id, range] : byId.items()) {
        std::string at = where + ".range." + id;
        std::optional<Range> expected;
        if (!range.is_null()) {
          if (!range.is_array() || range.size() != 2) invalid(at, "expected [location, length]");
          expected = Range{asInt(range[0], at), asInt(range[1], at)};
        }
        if (!desk.hasElement(id)) invalid(where + ".range", "no element \"" + id + "\"");
        auto got = desk.selectionOf(id);
        if (expected != got) differs("range." + id, showRange(expected), showRange(got));
      }
    }
    if (has("keys")) {
      const Json& expected = facts["keys"];
      if (!expected.is_array()) invalid(where + ".keys", "expected a list of keys");
      Json got = Json::array();
      const auto& posted = desk.postedKeys();
      for (size_t i = marks.keys; i < posted.size(); ++i) {
        got.push_back(
            Json::array({posted[i].keyCode, posted[i].down ? "down" : "up", posted[i].flags}));
      }
      marks.keys = posted.size();
      for (const auto& key : expected) {
        if (!key.is_array() || key.size() != 3 || !key[0].is_number_integer() ||
            !key[1].is_string() || !key[2].is_number_integer()) {
          invalid(where + ".keys",
                  "each key is [keyCode, \"down\"|\"up\", flags], got " + show(key));
        }
      }
      if (expected != got) differs("keys", show(expected), show(got));
    }
    if (has("activated")) {
      checkPids(facts["activated"], listSince(desk.activations(), marks.activated), "activated");
    }
    if (has("manualAccessibility")) {
      checkPids(facts["manualAccessibility"],
                listSince(desk.manualAccessibility(), marks.manualAccessibility),
                "manualAccessibility");
    }
    if (has("frontmost")) {
      const Json& f = facts["frontmost"];
      std::optional<int32_t> expected;
      if (!f.is_null()) expected = asPid(f, where + ".frontmost");
      auto got = desk.frontmostPid();
      if (expected != got) {
        differs("frontmost", expected ? std::to_string(*expected) : "null",
                got ? std::to_string(*got) : "null");
      }
    }
    if (has("trusted")) {
      bool expected = asBool(facts["trusted"], where + ".trusted");
      if (expected != desk.trusted()) {
        differs("trusted", Json(expected).dump(), Json(desk.trusted()).dump());
      }
    }
    if (has("prompts")) {
      int64_t expected = asInt(facts["prompts"], where + ".prompts");
      if (expected != desk.prompts()) {
        differs("prompts", std::to_string(expected), std::to_string(desk.prompts()));
      }
    }
    if (has("observers")) {
      const Json& o = facts["observers"];
      allowKeys(o, where + ".observers", {"selection", "primary"});
      for (const char* kind : {"selection", "primary"}) {
        if (!o.contains(kind)) continue;
        int64_t expected = asInt(o[kind], where + ".observers." + kind);
        auto got =
            static_cast<int64_t>(std::string_view(kind) == "selection" ? desk.selectionObservers()
                                                                       : desk.primaryObservers());
        if (expected != got) {
          differs(std::string("observers.") + kind, std::to_string(expected), std::to_string(got));
        }
      }
    }
    if (has("monitors")) {
      const Json& expected = facts["monitors"];
      if (!expected.is_array()) invalid(where + ".monitors", "expected a list of masks");
      Json got = Json::array();
      for (uint64_t mask : desk.monitorMasks()) got.push_back(mask);
      // Compare as integers whatever their JSON signedness.
      bool same = expected.size() == got.size();
      for (size_t i = 0; same && i < got.size(); ++i) {
        same =
            asInt(expected[i], where + ".monitors") == static_cast<int64_t>(got[i].get<uint64_t>());
      }
      if (!same) differs("monitors", show(expected), show(got));
    }
  });
}

std::optional<Value> valueFromJson(const Desktop& desk, const ScenarioJson& json,
                                   std::string& error) {
  std::optional<Value> out;
  auto problem = guarded([&] { out = parseValue(desk, json, "value"); });
  if (problem) {
    error = *problem;
    return std::nullopt;
  }
  return out;
}

std::optional<uint64_t> flagsFromJson(const ScenarioJson& json, std::string& error) {
  if (json.is_number_integer()) {
    if (json.is_number_unsigned()) return json.get<uint64_t>();
    if (json.get<int64_t>() >= 0) return static_cast<uint64_t>(json.get<int64_t>());
  }
  if (!json.is_array()) {
    error =
        "flags: expected a list of \"shift\", \"control\", \"option\", \"cmd\", got " + show(json);
    return std::nullopt;
  }
  uint64_t mask = 0;
  for (const auto& f : json) {
    std::string name = f.is_string() ? f.get<std::string>() : "";
    if (name == "shift") {
      mask |= platform::kEventFlagMaskShift;
    } else if (name == "control") {
      mask |= platform::kEventFlagMaskControl;
    } else if (name == "option") {
      mask |= platform::kEventFlagMaskAlternate;
    } else if (name == "cmd") {
      mask |= platform::kEventFlagMaskCommand;
    } else {
      error = "flags: unknown flag " + show(f);
      return std::nullopt;
    }
  }
  return mask;
}

std::optional<std::string> applyUserAction(Desktop& desk, const ScenarioJson& u) {
  return guarded([&] {
    const std::string where = "user";
    if (!u.is_object()) invalid(where, "expected an object, got " + show(u));
    static constexpr std::string_view kActions[] = {"mouseDown", "mouseUp", "keyDown",
                                                    "keyUp",     "scroll",  "move"};
    std::string action;
    for (const auto& [key, value] : u.items()) {
      bool isAction = false;
      for (auto a : kActions) isAction = isAction || key == a;
      if (isAction) {
        if (!action.empty()) invalid(where, "one action at a time, got " + show(u));
        action = key;
      } else if (key != "clicks" && key != "flags") {
        invalid(where, "unknown key \"" + key + "\"");
      }
    }
    if (action.empty()) invalid(where, "no action in " + show(u));
    uint64_t flags = 0;
    if (u.contains("flags")) {
      std::string error;
      auto parsed = flagsFromJson(u["flags"], error);
      if (!parsed) invalid(where, error);
      flags = *parsed;
    }
    int64_t clicks = 1;
    if (u.contains("clicks")) {
      if (!u["clicks"].is_number_integer()) invalid(where, "clicks must be an integer");
      clicks = u["clicks"].get<int64_t>();
    }
    const Json& arg = u[action];
    UserInput hand = desk.user();
    if (action == "keyDown" || action == "keyUp") {
      if (u.contains("clicks")) invalid(where, "clicks belong to mouse buttons");
      if (!arg.is_null() && !arg.is_string()) {
        invalid(where, action + " takes a string or null");
      }
      std::optional<std::string> chars;
      if (arg.is_string()) chars = arg.get<std::string>();
      action == "keyDown" ? hand.keyDown(chars, flags) : hand.keyUp(chars, flags);
      return;
    }
    Point p = asPoint(arg, where + "." + action);
    if (action == "mouseDown") {
      hand.mouseDown(p, clicks, flags);
    } else if (action == "mouseUp") {
      hand.mouseUp(p, clicks, flags);
    } else {
      if (u.contains("clicks") || u.contains("flags")) {
        invalid(where, action + " takes neither clicks nor flags");
      }
      action == "scroll" ? hand.scroll(p) : hand.move(p);
    }
  });
}

}  // namespace wistrel::sim
