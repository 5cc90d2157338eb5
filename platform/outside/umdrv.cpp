// Stand-in for the user-mode companion QVUMDRV4: executes the in-band records of the NT 4.0
// stream (validation, page capture of binding jobs, dumps in sheet order, the mailbox text)
// and passes every other byte to the printer.
#include "platform/outside/umdrv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "platform/outside/spoolcmd.h"
#include "platform/spooler/spool.h"

namespace qvp::spl {

// The companion's state for one document.
struct UmdrvJob {
  bool captureMode = false;
  DWORD captureOrder = 0;  // kept; the sheet order is the same for every order
  bool capturing = false;
  WORD mailboxProperty = 0;
  WORD mailboxDevmode = 0;
  int captureFd = -1;             // an unnamed file in the private temporary folder
  uint64_t captured = 0;          // bytes in it
  std::vector<uint64_t> pageEnds;  // end offset of each captured page
  ~UmdrvJob() {
    if (captureFd >= 0) ::close(captureFd);
  }
};

}  // namespace qvp::spl

namespace {

using qvp::spl::UmdrvJob;

enum : LONG { kDone = 1, kFailed = 2, kNotDone = 3 };
constexpr size_t kDumpBlock = 64 * 1024;

std::vector<QVUMDRVCALL>& Calls() {
  static std::vector<QVUMDRVCALL> v;
  return v;
}
bool g_logCalls = false;  // on once a test asks for the log

DWORD _Le32(const BYTE* p) { return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24; }

const CHAR* _MailboxText(const BYTE* payload, DWORD cb) {
  for (const CHAR* text : SpoolMailboxTexts)
    if (std::strlen(text) + 1 == cb && std::memcmp(text, payload, cb) == 0) return text;
  return nullptr;
}

// The contract's validation: the whole hand-over is one record of a known group and code with
// a payload of exactly its form.
bool _IsRecord(const BYTE* p, DWORD n, DWORD& group, DWORD& code) {
  if (!p || n < SPL_HEADER_SIZE || n > SPL_RECORD_MAX || std::memcmp(p, SPL_BEGIN, SPL_BEGIN_SIZE) != 0)
    return false;
  DWORD g = _Le32(p + 6), c = _Le32(p + 10);
  const SpoolCmdForm* form = nullptr;
  for (const SpoolCmdForm& f : SpoolCmdForms)
    if (f.dwGroup == g && c >= f.dwFirstCode && c <= f.dwLastCode) form = &f;
  if (!form) return false;
  const BYTE* payload = p + SPL_HEADER_SIZE;
  DWORD cb = n - SPL_HEADER_SIZE;
  bool ok = false;
  switch (form->wPayload) {
    case SPL_PAY_NONE: ok = cb == 0; break;
    case SPL_PAY_FIXED: ok = cb == form->cbSize; break;
    case SPL_PAY_TEXT:
      ok = cb > 0 && cb <= form->cbSize && payload[cb - 1] == 0 && !std::memchr(payload, 0, cb - 1);
      break;
  }
  if (ok && g == SPL_GRP_MAILBOX && c == SPL_MB_TEXT) ok = _MailboxText(payload, cb) != nullptr;
  if (ok) {
    group = g;
    code = c;
  }
  return ok;
}

bool _Printer(HANDLE printer, const void* p, size_t n) {
  DWORD written = 0;
  return WritePrinter(printer, const_cast<void*>(p), (DWORD)n, &written) && written == n;
}

// An unnamed capture file in the platform's private temporary folder: it cannot be opened by a
// name, and it goes with its descriptor.
int _OpenUnnamed() {
  CHAR dir[MAX_PATH];
  DWORD n = GetTempPathA(sizeof dir, dir);  // makes the private folder
  if (n == 0 || n >= sizeof dir) return -1;
  std::string host = qvp::MapPath(std::string_view(dir, n - 1));
  if (host.empty()) return -1;
  int fd = ::open(host.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = host + "/QVUXXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

bool _CaptureWrite(UmdrvJob& job, const BYTE* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(job.captureFd, p + done, n - done, (off_t)(job.captured + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += (size_t)w;
  }
  job.captured += n;
  return true;
}

// Where printer data goes: the capture file while a page is captured and between captured
// pages until the dump, else the printer.
BOOL _Data(HANDLE printer, UmdrvJob& job, const BYTE* p, DWORD n, LPDWORD written) {
  if (job.capturing || (job.captureFd >= 0 && !job.pageEnds.empty())) {
    *written = 0;
    if (!_CaptureWrite(job, p, n)) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    *written = n;
    return TRUE;
  }
  return WritePrinter(printer, const_cast<BYTE*>(p), n, written);
}

void _DropCapture(UmdrvJob& job) {
  if (job.captureFd >= 0) ::close(job.captureFd);
  job.captureFd = -1;
  job.captured = 0;
  job.pageEnds.clear();
  job.capturing = false;
}

// The page that goes out i-th of n: each full group of four as its pages 1, 4, 2, 3 (the two
// sides of one folded sheet), a last short group in capture order.
size_t _SheetOrder(size_t i, size_t n) {
  static constexpr size_t kSheet[4] = {0, 3, 1, 2};
  return i >= n / 4 * 4 ? i : i / 4 * 4 + kSheet[i % 4];
}

bool _Dump(HANDLE printer, UmdrvJob& job) {
  if (job.captureFd < 0) return true;
  if (job.capturing) {
    job.pageEnds.push_back(job.captured);
    job.capturing = false;
  }
  bool ok = true;
  std::vector<BYTE> block(kDumpBlock);
  size_t n = job.pageEnds.size();
  for (size_t i = 0; ok && i < n; ++i) {
    size_t page = _SheetOrder(i, n);
    uint64_t from = page ? job.pageEnds[page - 1] : 0;
    uint64_t to = page + 1 == n ? job.captured : job.pageEnds[page];
    while (ok && from < to) {
      size_t want = (size_t)std::min<uint64_t>(to - from, block.size());
      ssize_t got = ::pread(job.captureFd, block.data(), want, (off_t)from);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0 && _Printer(printer, block.data(), (size_t)got);
      from += got > 0 ? (uint64_t)got : 0;
    }
  }
  _DropCapture(job);
  return ok;
}

LONG _Execute(HANDLE printer, UmdrvJob& job, DWORD group, DWORD code, const BYTE* payload, DWORD cb) {
  switch (group) {
    case SPL_GRP_PAGESTART:
      if (job.captureMode && !job.capturing) {
        if (job.captureFd < 0) job.captureFd = _OpenUnnamed();
        if (job.captureFd < 0) return kFailed;
        job.capturing = true;
      }
      return kDone;
    case SPL_GRP_PAGEEND:
      if (job.capturing) {
        job.pageEnds.push_back(job.captured);
        job.capturing = false;
      }
      return kDone;
    case SPL_GRP_DUMPRESET:
      return _Dump(printer, job) ? kDone : kFailed;
    case SPL_GRP_DOCEND: {
      // The binding layout ends here: later pages print as they come.
      bool ok = !job.captureMode || _Dump(printer, job);
      job.captureMode = false;
      return ok ? kDone : kFailed;
    }
    case SPL_GRP_BINDING:
      job.captureMode = true;
      job.captureOrder = code;
      return kDone;
    case SPL_GRP_MAILBOX: {
      if (code == SPL_MB_PROPERTY) {
        job.mailboxProperty = (WORD)(payload[0] | payload[1] << 8);
        return kDone;
      }
      if (code == SPL_MB_DEVMODE) {
        job.mailboxDevmode = (WORD)(payload[0] | payload[1] << 8);
        return kDone;
      }
      std::string_view text(_MailboxText(payload, cb));
      size_t at = text.find("%d");
      std::string out(text.substr(0, at));
      out += std::to_string(job.mailboxDevmode);
      out += text.substr(at + 2);
      DWORD written = 0;
      return _Data(printer, job, (const BYTE*)out.data(), (DWORD)out.size(), &written) && written == out.size()
                 ? kDone
                 : kFailed;
    }
    default:  // overlay and watermark records are not executed yet
      return kNotDone;
  }
}

}  // namespace

extern "C" {

BOOL QvUmdrvWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
  using namespace qvp::spl;
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (!written || (!data && size) || Resolve(printer, h, false) != ERROR_SUCCESS || !h->doc)
          return WritePrinter(printer, data, size, written);  // fails as the spooler says
        std::shared_ptr<UmdrvJob>& job = h->doc->umdrv;
        if (!job) job = std::make_shared<UmdrvJob>();
        const auto* p = (const BYTE*)data;
        DWORD group = 0, code = 0;
        if (!_IsRecord(p, size, group, code)) return _Data(printer, *job, p, size, written);
        LONG result = _Execute(printer, *job, group, code, p + SPL_HEADER_SIZE, size - SPL_HEADER_SIZE);
        if (g_logCalls) Calls().push_back(QVUMDRVCALL{group, code, result});
        *written = result == kFailed ? 0 : size;
        if (result == kFailed) SetLastError(ERROR_WRITE_FAULT);
        return result != kFailed;
      },
      FALSE);
}

DWORD QvUmdrvCallCount(void) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  return (DWORD)Calls().size();
}

BOOL QvUmdrvGetCall(DWORD index, QVUMDRVCALL* call) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  if (!call || index >= Calls().size()) return FALSE;
  *call = Calls()[index];
  return TRUE;
}

void QvUmdrvClearCalls(void) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Calls().clear();
  g_logCalls = true;
}

}  // extern "C"
