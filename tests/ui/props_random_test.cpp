// Seeded random sessions of printhost props: every page and dialog of both sheets, every
// control, random text and numbers at and beyond their ranges, OK and Cancel in any order,
// several users, with and without the right to change the printer, both builds and all four
// models. Each session ends without a signal or a sanitizer's report; a sheet cancelled leaves
// the printer's data and the watermark stores byte-equal, and a dialog cancelled leaves the
// device mode the sheet hands back as it is when the dialog is cancelled at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/hostrun.h"

namespace {

using qvtest::Host;
using qvtest::HostRun;

constexpr int kSessionsPerShard = qvtest::kSanitized ? 6 : 50;
constexpr int kShards = 6;

// A control and what the user does with it: c click, t type, p pick, s slide, u spin.
struct Control {
  int id;
  char act;
};
struct Form {
  int templateId;     // the page or dialog template
  const char* title;  // a page's tab title; nullptr for a dialog
  std::vector<Control> controls;
  const char* opener = "";  // a dialog's: the actions that open it (on the sheet, or in the Watermark dialog)
};

// The pages of the document sheet, then of the printer sheet, then the dialogs they open.
const std::vector<Form>& DocumentPages() {
  static const std::vector<Form> f = {
      {2004,
       "Basic Settings",
       {{10501, 'p'},
        {10502, 'c'},
        {10503, 'c'},
        {10510, 'p'},
        {10612, 's'},
        {10512, 'p'},
        {10605, 'p'},
        {10514, 'p'},
        {10610, 'c'},
        {10505, 't'},
        {10506, 'u'},
        {10614, 'c'},
        {10507, 'c'},
        {10508, 'c'},
        {10001, 'c'}}},
      {2005, "Layout", {{10702, 'c'}, {10703, 'c'}, {10704, 'c'}, {10706, 'p'}, {10707, 'c'}, {10708, 'c'},
                        {10710, 't'}, {10711, 'u'}, {10712, 'c'}, {10713, 'c'}, {10714, 'c'}, {10715, 'c'},
                        {10716, 'c'}, {10717, 'c'}, {10718, 'c'}, {10719, 'c'}, {10721, 'c'}, {10722, 'c'},
                        {10723, 'c'}, {10700, 'p'}, {10000, 'c'}, {10001, 'c'}}},
      {2006,
       "Graphics",
       {{10800, 'c'},
        {10802, 'c'},
        {10801, 'c'},
        {10813, 'c'},
        {10814, 'c'},
        {10815, 'c'},
        {10816, 'c'},
        {10807, 's'},
        {10810, 's'},
        {10811, 'c'},
        {10812, 'c'},
        {10000, 'c'}}},
      {2007,
       "Font",
       {{10901, 'c'}, {10902, 'c'}, {10903, 'c'}, {10904, 'c'}, {10905, 'c'}, {10906, 'c'}, {10000, 'c'}}},
      {2008,
       "Option",
       {{11001, 'p'}, {11002, 'c'}, {11008, 'p'}, {11010, 'p'}, {11012, 'p'}, {11014, 'c'}, {10000, 'c'}}},
      {2009,
       "Panel",
       {{11200, 'c'},
        {11203, 's'},
        {11206, 's'},
        {11209, 'p'},
        {11211, 'p'},
        {11212, 'c'},
        {11213, 'c'},
        {11214, 'c'},
        {10000, 'c'}}},
      {2011,
       "Overlay",
       {{11300, 'c'},
        {11303, 'p'},
        {11304, 'c'},
        {11305, 'c'},
        {11306, 'c'},
        {11307, 'c'},
        {11308, 'c'},
        {10000, 'c'}}},
      {2010, "Utility", {{11400, 'c'}}},
  };
  return f;
}
const std::vector<Form>& PrinterPages() {
  static const std::vector<Form> f = {
      {2000, "Printer Setup", {{10101, 'p'}, {10105, 'p'}, {10106, 'c'}, {10107, 'c'}, {10001, 'c'}}},
      {2001,
       "Optional Equipment",
       {{10202, 'p'},
        {10205, 'p'},
        {10212, 'p'},
        {10207, 'p'},
        {10213, 'p'},
        {10209, 'p'},
        {10214, 'p'},
        {10210, 'c'},
        {10211, 'c'}}},
      {2002, "Font Substitution", {{10301, 'p'}, {10305, 'p'}, {10000, 'c'}}},
      {2003, "Utility", {{10400, 'c'}}},
  };
  return f;
}
// OK and Cancel (1, 2) are the dialogs' ends, chosen apart from the other actions.
const std::vector<Form>& Dialogs() {
  static const std::vector<Form> f = {
      {2106,
       nullptr,
       {{15401, 'c'},
        {15402, 'c'},
        {15404, 'c'},
        {15405, 'c'},
        {15406, 'c'},
        {15407, 'c'},
        {15408, 'c'},
        {15409, 'c'},
        {15410, 'c'},
        {15412, 'c'},
        {15414, 'c'},
        {15415, 'c'},
        {15417, 'c'},
        {15418, 'c'},
        {15419, 'c'},
        {15420, 'c'},
        {10000, 'c'}},
       "page \"Layout\"\nclick 10712\nclick 10713\n"},
      {2107,
       nullptr,
       {{15502, 'p'}, {15504, 'c'}, {15505, 'c'}, {15507, 'p'}, {15519, 'c'}, {15520, 'c'}, {15510, 's'},
        {15512, 'p'}, {15515, 't'}, {15517, 't'}, {15518, 'u'}, {15534, 't'}, {15535, 'c'}, {15521, 'c'},
        {15524, 's'}, {15526, 's'}, {15528, 's'}, {15530, 'c'}, {15531, 'c'}, {10000, 'c'}},
       "page \"Layout\"\nclick 10714\nclick 10715\nclick 10714\nclick 10715\n"},
      {2108, nullptr, {{15600, 'p'}, {15601, 't'}, {15602, 'c'}, {15603, 'c'}}, "click 15521\n"},
      {2109,
       nullptr,
       {{15703, 't'}, {15704, 'u'}, {15708, 't'}, {15709, 'u'}, {15712, 'c'}, {15713, 'c'}, {10000, 'c'}},
       "page \"Layout\"\nclick 10718\nclick 10719\n"},
      {2110, nullptr, {{15801, 'p'}, {15802, 'p'}}, "page \"Font\"\nclick 10903\n"},
      {2111,
       nullptr,
       {{11501, 'c'}, {11502, 'c'}, {11503, 'c'}, {11504, 'c'}, {11506, 't'}, {11507, 'u'}},
       "page \"Option\"\nclick 11014\n"},
      {2104, nullptr, {{15200, 'p'}}, "page \"Basic Settings\"\npick 10501 3\n"},
      {2105,
       nullptr,
       {{15301, 'c'}, {15302, 'c'}, {15308, 't'}, {15309, 'u'}, {15311, 't'}, {15312, 'u'}},
       "page \"Basic Settings\"\npick 10501 30\n"},
      {2100,
       nullptr,
       {{15001, 'p'},
        {15003, 'p'},
        {15005, 'p'},
        {15007, 'p'},
        {15009, 'p'},
        {15011, 'p'},
        {15012, 'c'},
        {15013, 'c'},
        {15014, 'c'},
        {15015, 'c'},
        {15016, 'c'},
        {15017, 'c'},
        {10000, 'c'}},
       "page \"Printer Setup\"\nclick 10106\n"},
      {2101,
       nullptr,
       {{15101, 'p'},
        {15103, 'p'},
        {15105, 'p'},
        {15107, 'p'},
        {15109, 'p'},
        {15111, 'p'},
        {15113, 'p'},
        {15117, 'p'},
        {15114, 'c'},
        {15115, 'c'},
        {15118, 'c'},
        {15119, 'c'},
        {15120, 'c'},
        {15121, 'c'},
        {10000, 'c'}},
       "page \"Printer Setup\"\nclick 10106\n"},
      {2102, nullptr, {}},
      {2103, nullptr, {}},
  };
  return f;
}

// Text for an edit: mostly numbers at and beyond the ranges the edits take, else words, signs,
// long runs and characters outside the code page.
std::string RandomText(std::mt19937& rng) {
  static const char* const kNumbers[] = {"0",      "1",        "-1",      "49",   "50",  "200",  "201",
                                         "180",    "181",      "-180",    "-181", "999", "1000", "65535",
                                         "-32768", "12345678", "-214748", "9999", "-0",  "007"};
  static const char* const kWords[] = {"1e2",
                                       "abc",
                                       "",
                                       " 5",
                                       "-",
                                       "+7",
                                       "0x10",
                                       "Gr\xc3\xbc\xc3\x9f"
                                       "e",
                                       "\xe6\x97\xa5\xe6\x9c\xac",
                                       "DRAFT",
                                       "A\\\\B",
                                       "\\\"q\\\""};
  if (rng() % 3 != 0) return kNumbers[rng() % (sizeof kNumbers / sizeof kNumbers[0])];
  const int k = (int)(rng() % (sizeof kWords / sizeof kWords[0] + 2));
  if (k < (int)(sizeof kWords / sizeof kWords[0])) return kWords[k];
  const int n = k == (int)(sizeof kWords / sizeof kWords[0]) ? 258 + (int)(rng() % 4) : 1 + (int)(rng() % 12);
  std::string s;
  for (int i = 0; i < n; ++i) s += (char)('a' + rng() % 26);
  return s;
}

std::string RandomAction(std::mt19937& rng, const Control& c) {
  const std::string id = std::to_string(c.id);
  static const int kNumbers[] = {-1000, -201, -101, -51, -50, -1, 0, 1, 3, 4, 5, 50, 100, 101, 200, 201, 1000};
  const int n = kNumbers[rng() % (sizeof kNumbers / sizeof kNumbers[0])];
  switch (c.act) {
    case 't':
      return "type " + id + " \"" + RandomText(rng) + "\"\n";
    case 'p':
      return "pick " + id + " " + std::to_string(rng() % 3 ? (int)(rng() % 6) : n) + "\n";
    case 's':
      return "slide " + id + " " + std::to_string(n) + "\n";
    case 'u':
      return "spin " + id + " " + std::to_string(n) + "\n";
    default:
      return "click " + id + "\n";
  }
}

std::string Actions(std::mt19937& rng, const Form& f, int count) {
  std::string s;
  for (int i = 0; i < count && !f.controls.empty(); ++i) s += RandomAction(rng, f.controls[rng() % f.controls.size()]);
  return s;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The rows of the platform's database a sheet keeps (the printers with their device modes, their
// data and the registry; not the jobs a dialog may send at once), one string per table.
void KeptRows(const std::string& db, std::map<std::string, std::string>& out) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    out[db] = "unreadable";
    return;
  }
  for (const char* q :
       {"SELECT id, name, devmode FROM spl_printers ORDER BY id",
        "SELECT printer, fold, type, data FROM spl_data ORDER BY printer, fold",
        "SELECT key, fold, type, data FROM reg_values ORDER BY key, fold", "SELECT * FROM spl_forms ORDER BY id"}) {
    std::string rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, q, -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const void* b = sqlite3_column_blob(st, c);
          rows.append((const char*)b, b ? (size_t)sqlite3_column_bytes(st, c) : 0);
          rows += '|';
        }
    sqlite3_finalize(st);
    out[db + ": " + q] = rows;
  }
  sqlite3_close(h);
}

// What a cancelled sheet leaves as it was: the platform's data and the watermark stores.
std::map<std::string, std::string> Kept(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name == "platform.db")
      KeptRows(e.path().string(), files);
    else if (name == "QVPSTMPE.DAT" || name == "QVTAGIDS.DAT" || name.rfind("QVPUSE", 0) == 0)
      files[e.path().string()] = Slurp(e.path());
  }
  return files;
}

std::string Differs(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [path, bytes] : a)
    if (!b.count(path) || b.at(path) != bytes) out += path + " changed\n";
  for (const auto& [path, bytes] : b)
    if (!a.count(path)) out += path + " made\n";
  return out;
}

// A session's script and how it is run.
struct Session {
  std::string script, args, user, printer, build;
  bool cancelled = false;     // the sheet ends with Cancel
  bool storeWritten = false;  // a Watermark OK or a preset saved or deleted writes the store
  std::string alone;          // the same session with one cancelled dialog's actions left out
};

Session MakeSession(uint32_t seed, const std::string& dir) {
  std::mt19937 rng(seed);
  Session s;
  const bool document = rng() % 4 != 0;
  const char* const builds[] = {"nt40", "nt35"};
  s.user = "u" + std::to_string(1 + rng() % 3);
  s.printer = "P" + std::to_string(1 + rng() % 4);
  s.build = builds[rng() % 2];
  s.args = "props --printer " + s.printer + " --build " + s.build + (document ? " --document" : "") +
           (rng() % 4 == 0 ? " --user-only" : "");
  // A third of the document sessions check one dialog's Cancel: the sheet written to a file
  // with OK, the dialog opened on purpose, given actions and cancelled, no other dialog acted on.
  const bool check = document && rng() % 3 == 0;
  if (check || (document && rng() % 2)) s.args += " --devmode '" + dir + "/in.bin' -o '" + dir + "/out.bin'";
  const std::vector<Form>& pages = document ? DocumentPages() : PrinterPages();
  std::string sheet = "dialog\n";
  const int visits = 1 + (int)(rng() % 4);
  for (int v = 0; v < visits; ++v) {
    const Form& p = pages[rng() % pages.size()];
    // The Overlay page's dialogs keep what they register.
    if (check && p.templateId == 2011) continue;
    sheet += std::string("page \"") + p.title + "\"\n" + Actions(rng, p, (int)(rng() % 8));
  }
  if (check) {
    static const int kChecked[] = {1, 1, 1, 0, 3, 5, 4};  // the Watermark dialog most
    const Form& f = Dialogs()[kChecked[rng() % (sizeof kChecked / sizeof kChecked[0])]];
    std::string body;
    for (int i = 0, n = 1 + (int)(rng() % 12); i < n; ++i) {
      const Control& c = f.controls[rng() % f.controls.size()];
      if (c.id != 15521) body += RandomAction(rng, c);
    }
    const std::string head = "dialog #" + std::to_string(f.templateId) + "\n";
    sheet += std::string(f.opener) + "click ok\n";
    s.script = sheet + head + body + "escape\n";
    s.alone = sheet + head + "escape\n";
    return s;
  }
  s.cancelled = rng() % 2 == 0;
  const std::string end = s.cancelled ? (rng() % 2 ? "escape\n" : "click cancel\n") : "click ok\n";
  // Dialog scenes: each plays when its dialog opens (a dialog without one is cancelled).
  std::vector<std::string> scenes;
  const int dialogs = (int)(rng() % 5);
  int quiet = -1;  // a dialog that ends with Cancel and opens no other
  for (int d = 0; d < dialogs; ++d) {
    // The Watermark dialog, the one with the most to edit, a third of the time.
    const Form& f = rng() % 3 == 0 ? Dialogs()[1] : Dialogs()[rng() % Dialogs().size()];
    const bool cancel = rng() % 2 == 0;
    std::string body = Actions(rng, f, (int)(rng() % 14));
    // Mostly the dialog is opened on purpose too; the preset dialog is opened by the Watermark
    // dialog's scene.
    if (f.templateId == 2107 && rng() % 3 == 0) body = "click 15521\n" + body;
    if (*f.opener && f.templateId != 2108 && rng() % 4 != 0) sheet += f.opener;
    scenes.push_back("dialog #" + std::to_string(f.templateId) + "\n" + body + (cancel ? "escape\n" : "click ok\n"));
    s.storeWritten = s.storeWritten || (f.templateId == 2107 && !cancel) ||
                     body.find("click 15602") != std::string::npos || body.find("click 15603") != std::string::npos;
    if (cancel && quiet < 0 && body.find("click 15521") == std::string::npos) quiet = d;
  }
  sheet += end;
  auto joined = [&](int without) {
    std::string all = sheet;
    for (int d = 0; d < (int)scenes.size(); ++d)
      all += d == without ? scenes[d].substr(0, scenes[d].find('\n') + 1) + "escape\n" : scenes[d];
    return all;
  };
  s.script = joined(-1);
  // Message boxes take their default answer, so that leaving the actions out changes no answer.
  if (!s.cancelled && quiet >= 0 && s.args.find(" -o ") != std::string::npos &&
      s.script.find("click 1130") == std::string::npos)
    s.alone = joined(quiet);
  return s;
}

class PropsRandom : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = qvtest::PrivateDir("props.random." + std::to_string(GetParam()));
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
    for (int m = 1; m <= 4; ++m)
      ASSERT_EQ(Run("install --model VRL-A" + std::to_string(m) + " --name P" + std::to_string(m)).status, 0);
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  HostRun Run(const std::string& args) { return Host("--root '" + root_ + "' " + args); }
  std::string dir_, root_;
  qvtest::KeepUser keep_;
};

// A run ended as a person would see it end: no signal, no sanitizer's report, no failure but a
// printer sheet's Cancel.
std::string Ended(const HostRun& r, bool printerCancel) {
  if (r.out.find("Sanitizer") != std::string::npos || r.out.find("runtime error") != std::string::npos)
    return "a sanitizer's report";
  if (r.status == 0) return "";
  if (r.status == 1 && printerCancel && r.out.find("the printer sheet failed or was cancelled") != std::string::npos)
    return "";
  return "exit status " + std::to_string(r.status);
}

TEST_P(PropsRandom, EverySessionEndsAndACancelKeepsWhatWasThere) {
  for (int i = 0; i < kSessionsPerShard; ++i) {
    const uint32_t seed = (uint32_t)(GetParam() * 1000 + i);
    const Session s = MakeSession(seed, dir_);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": USER=" + s.user + " printhost " + s.args + "\n" + s.script);
    setenv("USER", s.user.c_str(), 1);
    if (s.args.find("--devmode") != std::string::npos) {
      ASSERT_EQ(Run("devmode --printer " + s.printer + " --build " + s.build + " -o '" + dir_ + "/in.bin'").status, 0);
    }
    const std::string path = dir_ + "/s.script";
    // What the sheet writes whenever it opens (the permission record of a new printer) is
    // written by a sheet cancelled at once first.
    if (s.cancelled) {
      std::ofstream(path, std::ios::trunc) << "dialog\nescape\n";
      Run(s.args + " --script '" + path + "'");
    }
    std::ofstream(path, std::ios::trunc) << s.script;
    auto before = Kept(root_);
    const HostRun r = Run(s.args + " --script '" + path + "'");
    const bool printerCancel = s.cancelled && s.args.find("--document") == std::string::npos;
    ASSERT_EQ(Ended(r, printerCancel), "") << r.out;
    auto after = Kept(root_);
    const bool same = Differs(before, after).empty();
    if (s.cancelled) {
      // What a dialog of the sheet stored in the watermark store on its own OK stays.
      for (auto* m : {&before, &after})
        for (auto it = m->begin(); it != m->end();) {
          if (s.storeWritten && it->first.find("platform.db") == std::string::npos)
            it = m->erase(it);
          else
            ++it;
        }
      EXPECT_EQ(Differs(before, after), "") << "a cancelled sheet changed what was kept\n" << r.out;
    }
    if (!s.alone.empty() && same) {
      const std::string first = Slurp(dir_ + "/out.bin");
      std::ofstream(path, std::ios::trunc) << s.alone;
      const HostRun again = Run(s.args + " --script '" + path + "'");
      ASSERT_EQ(Ended(again, false), "") << again.out;
      EXPECT_EQ(Slurp(dir_ + "/out.bin"), first) << "a cancelled dialog changed the device mode\n"
                                                 << s.alone << r.out << again.out;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PropsRandom, ::testing::Range(0, kShards));

}  // namespace
