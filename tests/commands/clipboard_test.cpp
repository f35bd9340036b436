// Overlapping borrowings of the clipboard: paste-fallback (P), copy-selection (C) and the paste
// path of replace-selection (R), in every order of two and three, at gaps that make them overlap
// in every way (a later one arriving before the earlier one's keystroke, after it, or after the
// earlier one has ended), with the user's own copies before, between and after them. Among them
// are borrowings that would end out of order if they ran side by side: a copy arriving while a
// paste waits for its restore, and a replacement whose paste arrives 150 ms after its request,
// behind a paste-fallback that came later.
//
// Whatever the interleaving: every paste inserts its own text, in the order the borrowings
// arrived; copy-selection answers what the application copied; a paste answers when its turn
// comes (the user's clipboard kept, its text on the clipboard), which for a replacement is 150 ms
// after its request at the earliest; and at the end the clipboard holds the user's newest copy,
// or what it held before, every flavour.
#include "commands/clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "actions/copy_selection.h"
#include "actions/replace_selection.h"
#include "commands/paste_fallback.h"
#include "core/state.h"
#include "platform/sim/desktop.h"
#include "platform/virtual_loop.h"

namespace wistrel {
namespace {

using nlohmann::json;
using platform::PasteboardItem;

constexpr int32_t kPid = 4242;
constexpr double kFirstArrivalMs = 10;

struct Answer {
  std::string id;
  json data;
  double atMs = 0;
  std::string error;
};

// Standard output as answers, each with the virtual time it was written at.
class StampedStreams : public platform::Streams {
 public:
  explicit StampedStreams(platform::VirtualLoop& loop) : loop_(loop) {}
  void writeStdout(std::string_view bytes) override {
    json line = json::parse(bytes);
    answers.push_back({line.at("id"), line.value("data", json()), loop_.nowMicros() / 1000.0,
                       line.value("error", "")});
  }
  void writeStderr(std::string_view) override {}
  std::vector<Answer> answers;

 private:
  platform::VirtualLoop& loop_;
};

std::string flavour(std::string_view type) { return std::string(type); }

// Each item as [type=bytes ...], for readable failures.
std::string describe(const std::vector<PasteboardItem>& items) {
  std::string s;
  for (const PasteboardItem& item : items) {
    s += "[";
    for (const auto& [type, bytes] : item.flavours) s += " " + type + "=" + bytes;
    s += " ]";
  }
  return s;
}

// Two items: a text with an image, and a file.
std::vector<PasteboardItem> userClipboardBefore() {
  return {PasteboardItem{{{flavour(sim::kPlainTextFlavour), "orig"},
                          {flavour(sim::kOtherFlavour), "\x89PNG"}}},
          PasteboardItem{{{"public.file-url", "file:///notes.txt"}}}};
}

// An editor in front with a focused field, whose copy command copies "sel" 10 ms after Command+C
// (or does nothing), and the user's text and image on the clipboard.
struct World {
  explicit World(bool appCopies) {
    desk.setTrusted(true);
    auto app = desk.app(kPid, "com.example.editor", "Editor").frontmost();
    fieldId = app.textField("|").select(1, 0).focus().id();
    app.onCopy(appCopies ? sim::CopyReaction::copies("sel", 10) : sim::CopyReaction::ignore());
    desk.setPasteboardItems(userClipboardBefore());
  }

  // Whether the helper is waiting for the application to act on the clipboard: for the copy it
  // asked for, or to paste the text it put there. The user copying then is a race that no
  // helper can see (a change is the copy's answer, whoever made it; a paste pastes what is
  // there), so the user's copies wait for those moments to pass.
  bool helperAwaitsApplication() const {
    const auto& keys = desk.postedKeys();
    auto copyKeystrokes = std::count_if(keys.begin(), keys.end(),
                                        [](const auto& k) { return k.keyCode == 8 && k.down; });
    auto copyAnswers = std::count_if(streams.answers.begin(), streams.answers.end(),
                                     [](const Answer& a) { return a.data.contains("text"); });
    if (copyKeystrokes > copyAnswers) return true;
    auto text = desk.pasteboardText();
    return desk.pasteboardTransient() && text &&
           desk.textOf(fieldId).value_or("").find(*text) == std::string::npos;
  }

  void userCopies(const std::string& text) {
    if (helperAwaitsApplication()) {
      loop.postAfter(0.001, [this, text] { userCopies(text); });
      return;
    }
    desk.setPasteboard(text);
    lastUserCopy = text;
  }

  platform::VirtualLoop loop;
  StampedStreams streams{loop};
  sim::Desktop desk{loop};
  platform::Platform platform{desk.platform(streams)};
  State state{platform};
  std::string fieldId;
  std::optional<std::string> lastUserCopy;
};

struct Case {
  std::string kinds;               // one letter per borrowing, in request order: P, C or R
  std::vector<double> gapsMs;      // between two requests
  std::vector<size_t> userCopyAt;  // 0: before the first request, k: after request k
  bool appCopies = true;

  std::string name() const {
    std::string s(1, kinds[0]);
    for (size_t i = 1; i < kinds.size(); ++i) {
      s += " +" + std::to_string(static_cast<int>(gapsMs[i - 1])) + "ms " + kinds[i];
    }
    s += ", user copies at";
    for (size_t at : userCopyAt) s += " " + std::to_string(at);
    s += appCopies ? ", the application copies" : ", the application ignores Command+C";
    return s;
  }
};

std::vector<Case> allCases() {
  const std::string letters = "PCR";
  const std::vector<double> gaps = {5, 100, 600};
  std::vector<Case> cases;
  for (size_t n : {2u, 3u}) {
    std::vector<std::string> orders = {""};
    for (size_t i = 0; i < n; ++i) {
      std::vector<std::string> longer;
      for (const auto& o : orders) {
        for (char l : letters) longer.push_back(o + l);
      }
      orders = longer;
    }
    std::vector<std::vector<double>> gapSets = {{}};
    for (size_t i = 1; i < n; ++i) {
      std::vector<std::vector<double>> longer;
      for (const auto& g : gapSets) {
        for (double gap : gaps) {
          longer.push_back(g);
          longer.back().push_back(gap);
        }
      }
      gapSets = longer;
    }
    std::vector<std::vector<size_t>> copyPlaces = {{}};
    std::vector<size_t> everywhere;
    for (size_t at = 0; at <= n; ++at) {
      copyPlaces.push_back({at});
      everywhere.push_back(at);
    }
    copyPlaces.push_back(everywhere);
    for (const auto& kinds : orders) {
      for (const auto& gapSet : gapSets) {
        for (const auto& places : copyPlaces) {
          cases.push_back({kinds, gapSet, places, true});
          if (kinds.find('C') != std::string::npos) cases.push_back({kinds, gapSet, places, false});
        }
      }
    }
  }
  return cases;
}

TEST(ClipboardBorrowings, EveryInterleavingPastesItsOwnTextAndGivesTheUsersNewestCopyBack) {
  const std::vector<Case> cases = allCases();
  for (const Case& c : cases) {
    World w(c.appCopies);
    std::vector<double> arrivals = {kFirstArrivalMs};
    for (double gap : c.gapsMs) arrivals.push_back(arrivals.back() + gap);

    struct Expected {
      double pasteArrivalMs;  // when its borrowing arrives; the pastes go in this order
      std::string text;
      std::optional<double> answerAtMs;
      double answerNotBeforeMs = 0;  // a replace answers once its paste keystroke went out
    };
    std::map<std::string, Expected> expected;  // by request id

    for (size_t i = 0; i < c.kinds.size(); ++i) {
      std::string id = std::string(1, c.kinds[i]) + std::to_string(i);
      std::string text(1, static_cast<char>('a' + i));
      double at = arrivals[i];
      std::function<void()> request;
      switch (c.kinds[i]) {
        case 'P':
          request = [&w, id, text] { cmdPasteFallback(w.state, id, text); };
          expected[id] = {at, text, std::nullopt};
          break;
        case 'C':
          request = [&w, id] { cmdCopySelection(w.state, id); };
          expected[id] = {-1, "", std::nullopt};
          break;
        default:
          request = [&w, id, text] { cmdReplaceSelection(w.state, id, text, kPid); };
          expected[id] = {at + 150, text, std::nullopt, at + 190};
          break;
      }
      w.loop.postAfter(at / 1000.0, request);
    }
    for (size_t place : c.userCopyAt) {
      double at = place == 0                 ? kFirstArrivalMs / 2
                  : place == arrivals.size() ? arrivals.back() + 50
                                             : (arrivals[place - 1] + arrivals[place]) / 2;
      std::string text = "U" + std::to_string(place);
      w.loop.postAfter(at / 1000.0, [&w, text] { w.userCopies(text); });
    }
    w.loop.advance(arrivals.back() + 1000.0 * static_cast<double>(c.kinds.size()) + 1000);

    const std::string name = c.name();
    // Turns in arrival order (a replacement's 150 ms after its request): each starts when it
    // arrives or when the one before has ended, a paste 290 ms after its start, a copy when it
    // answered.
    std::map<std::string, double> answeredAt;
    for (const Answer& a : w.streams.answers) answeredAt.emplace(a.id, a.atMs);
    std::vector<std::pair<double, std::string>> byArrival;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      std::string id = std::string(1, c.kinds[i]) + std::to_string(i);
      byArrival.emplace_back(arrivals[i] + (c.kinds[i] == 'R' ? 150 : 0), id);
    }
    std::stable_sort(byArrival.begin(), byArrival.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double turnsEnd = 0;
    for (const auto& [arrival, id] : byArrival) {
      double start = std::max(arrival, turnsEnd);
      if (id[0] == 'C') {
        turnsEnd = answeredAt.count(id) ? answeredAt[id] : start;
      } else {
        // A paste answers when its text is on the clipboard; a replacement once its keystroke
        // went out, 40 ms later.
        expected[id].answerAtMs = id[0] == 'R' ? start + 40 : start;
        turnsEnd = start + 290;
      }
    }
    std::map<std::string, int> answers;
    for (const Answer& a : w.streams.answers) {
      ++answers[a.id];
      const Expected& e = expected.at(a.id);
      if (a.id[0] == 'C') {
        EXPECT_EQ(a.data, (json{{"text", c.appCopies ? "sel" : ""}})) << name;
      } else {
        EXPECT_EQ(a.data, (json{{"method", "paste"}})) << name;
        if (e.answerAtMs) {
          EXPECT_EQ(a.atMs, e.answerAtMs) << name << ": " << a.id;
        }
        EXPECT_GE(a.atMs, e.answerNotBeforeMs) << name << ": " << a.id;
      }
    }
    for (const auto& [id, e] : expected) EXPECT_EQ(answers[id], 1) << name << ": " << id;

    std::vector<std::pair<double, std::string>> pastes;
    for (const auto& [id, e] : expected) {
      if (e.pasteArrivalMs >= 0) pastes.emplace_back(e.pasteArrivalMs, e.text);
    }
    std::sort(pastes.begin(), pastes.end());
    std::string field = "|";
    for (const auto& p : pastes) field += p.second;
    EXPECT_EQ(w.desk.textOf(w.fieldId), field) << name;

    std::vector<PasteboardItem> clipboard = userClipboardBefore();
    if (w.lastUserCopy)
      clipboard = {PasteboardItem{{{flavour(sim::kPlainTextFlavour), *w.lastUserCopy}}}};
    EXPECT_EQ(describe(w.desk.pasteboardItems()), describe(clipboard)) << name;
  }
}

// A host that asks faster than borrowings end: past the borrowings already waiting, a copy is
// answered "" at once and a paste is refused with an error; once a turn has ended, one more may
// wait.
TEST(ClipboardBorrowings, AtMostEightWaitAndTheExcessIsRefused) {
  World w(/*appCopies=*/true);
  std::string pasted = "|";
  for (size_t i = 0; i <= kMaxWaitingBorrowings; ++i) {  // one holds the clipboard, eight wait
    std::string text(1, static_cast<char>('a' + i));
    cmdPasteFallback(w.state, "p" + std::to_string(i), text);
    pasted += text;
  }
  cmdCopySelection(w.state, "refused copy");
  cmdPasteFallback(w.state, "refused paste", "z");
  w.loop.runDue();
  auto answered = [&w] {
    std::string s;
    for (const Answer& a : w.streams.answers) s += a.id + "@" + std::to_string(a.atMs) + " ";
    return s;
  };
  // The refused ones at once; of the others, the one whose turn has come.
  ASSERT_EQ(w.streams.answers.size(), 3u) << answered();
  EXPECT_EQ(w.streams.answers[0].id, "refused copy");
  EXPECT_EQ(w.streams.answers[0].data, (json{{"text", ""}}));
  EXPECT_EQ(w.streams.answers[1].id, "refused paste");
  EXPECT_EQ(w.streams.answers[1].error, "clipboard-busy");  // nothing pasted: no ok
  EXPECT_EQ(w.streams.answers[2].id, "p0");
  EXPECT_TRUE(w.desk.postedKeys().empty());  // no Command+C for the refused copy

  w.loop.advance(290);  // the first paste has ended: one more may wait
  cmdCopySelection(w.state, "late copy");
  w.loop.advance(10000);
  EXPECT_EQ(w.desk.textOf(w.fieldId), pasted);
  ASSERT_EQ(w.streams.answers.back().id, "late copy") << answered();
  EXPECT_EQ(w.streams.answers.back().data, (json{{"text", "sel"}}));
  EXPECT_EQ(describe(w.desk.pasteboardItems()), describe(userClipboardBefore()));
}

}  // namespace
}  // namespace wistrel
