// The store facade: the operations of the program's steps on the current work area.
#include "tablestore/store.h"

#include <atomic>

#include "tablestore/context.h"
#include "tablestore/host.h"
#include "tablestore/io/os_file.h"
#include "tablestore/process.h"
#include "tablestore/progress.h"
#include "tablestore/restore.h"
#include "tablestore/operation.h"
#include "tablestore/store_errors.h"
#include "tablestore/store_internal.h"

namespace av {

namespace {

// The highest area number DBSELECTAREA accepts. Slot 0 of the vector stays empty, because 0 asks
// for the first free area.
constexpr int kMaxArea = 65534;
constexpr int kCopyArea = kMaxArea + 1;  // holds the target of a copy while it is written

}  // namespace

// One set of work areas with its settings. The vector starts with 65536 null pointers, so an area
// number indexes it directly, and areaNumber makes the WorkArea objects on first use.
struct WorkSession {
  std::vector<std::unique_ptr<WorkArea>> areas = std::vector<std::unique_ptr<WorkArea>>(kCopyArea + 1);
  int current = 1;
  // The area the operations act on, null until the first use. It usually belongs to current, but
  // runInArea points it elsewhere for a time without changing current.
  WorkArea* area = nullptr;
  bool exclusive = true;
  bool unique = false;
};

namespace {

WorkSession g_session;  // the program's work areas: its thread's alone (checked where reached)

// A thread whose context has a session of its own gets that one. Any other caller must be the
// program's thread, or requireProgramThread ends the process.
inline WorkSession& session() {
  WorkSession* own = threadContext().session;
  if (own != nullptr) return *own;
  process().requireProgramThread("the program's work areas");
  return g_session;
}

// Makes the area on first use. n is not checked here, so callers must keep it within 0 to
// kCopyArea. The vector holds pointers, so an area keeps its address and the pointer cached in the
// session stays good.
WorkArea& areaNumber(int n) {
  WorkSession& s = session();
  if (!s.areas[static_cast<size_t>(n)]) s.areas[static_cast<size_t>(n)] = std::make_unique<WorkArea>();
  return *s.areas[static_cast<size_t>(n)];
}

void select(int n) {
  WorkSession& s = session();
  s.current = n;
  s.area = &areaNumber(n);
}

bool isOn(std::string_view v) { return equalIgnoringCase(v, "on"); }

bool isOff(std::string_view v) { return equalIgnoringCase(v, "off"); }

// The field position in the used current area, raising for an unknown name; 0 when there is none.
int fieldIn(WorkArea* a, std::string_view field) {
  // A null area means usedArea has already raised its error and the operation was given up. The 0
  // returned tells callers to give a blank or do nothing.
  if (!a) return 0;
  const int pos = a->table().fieldPos(field);
  if (pos == 0) raiseError(errors::noSuchField(std::string(field)));
  return pos;
}

// Positions count from 1: in a table of 5 fields, 0 and 6 raise noSuchField with the number as its
// text. A null area gives false without a second error.
bool validPos(WorkArea* a, int pos) {
  if (!a) return false;
  if (pos < 1 || pos > static_cast<int>(a->table().fields().size())) {
    raiseError(errors::noSuchField(std::to_string(pos)));
    return false;
  }
  return true;
}

}  // namespace

// The first call of a session finds no area and selects number 1, so operations work before any
// DBSELECTAREA.
WorkArea& currentWorkArea() {
  WorkSession& s = session();
  if (__builtin_expect(!s.area, 0)) select(s.current);
  return *s.area;
}

// Returns null when raiseError comes back because the operation was given up, so every caller must
// test the result before using it.
WorkArea* usedArea() {
  WorkArea& a = currentWorkArea();
  if (a.inUse()) return &a;
  raiseError(errors::notInUse());
  return nullptr;
}

WorkArea& copyTargetArea() { return areaNumber(kCopyArea); }

// Only the pointer is swapped, so currentArea() still gives the selected number while the action
// runs. Restore puts the pointer back even when the action leaves by an error.
void runInArea(WorkArea& area, const Action& action) {
  const Restore<WorkArea*> current(session().area, &area);
  action();
}

bool exclusiveSetting() { return session().exclusive; }
bool uniqueSetting() { return session().unique; }

// The definitions are checked before the current table is closed, so bad ones leave it open. With
// keepOpen that table is closed before the new file is made, and the area stays empty if the
// creation fails.
bool createTableFile(const std::string& name, const std::vector<FieldDef>& defs, bool keepOpen) {
  std::vector<Field> fields;
  if (!normaliseFields(defs, &fields)) {
    raiseError(errors::dataType(name));
    return false;
  }
  if (keepOpen) currentWorkArea().close();
  std::unique_ptr<TableFile> table = TableFile::create(name, fields);
  if (!table) return false;
  if (keepOpen)
    currentWorkArea().attach(std::move(table), true);
  else
    table->close();
  return true;
}

// Values other than on and off leave the setting as it was. DBUSEAREA and DBCREATEINDEX read the
// settings when they run.
void storeSet(int setting, std::string_view value) {
  if (!isOn(value) && !isOff(value)) return;
  if (setting == 8) session().exclusive = isOn(value);
  if (setting == 10) session().unique = isOn(value);
}

// Skips leading spaces and reads digits up to the first other character, so " 12ab" selects area
// 12. A text without digits gives 0, the first free area.
void DBSELECTAREA(std::string_view area) {
  size_t p = 0;
  while (p < area.size() && area[p] == ' ') ++p;
  // The loop stops once n passes kMaxArea, so n is at most 655349 and cannot overflow however long
  // the text is.
  int64_t n = 0;
  while (p < area.size() && area[p] >= '0' && area[p] <= '9' && n <= kMaxArea) n = n * 10 + (area[p++] - '0');
  // Every number too large becomes 65535, which the overload below ignores. That is also the
  // number of the copy area, which therefore cannot be selected this way.
  DBSELECTAREA(static_cast<int>(n > kMaxArea ? kMaxArea + 1 : n));
}

void DBSELECTAREA(int area) {
  if (area == 0) {
    // Area 0 stands for the first free one.
    for (int n = 1; n <= kMaxArea; ++n) {
      // An area never made and one without an open table both count as free, so the area already
      // selected may be chosen again.
      if (!session().areas[static_cast<size_t>(n)] || !session().areas[static_cast<size_t>(n)]->inUse()) {
        select(n);
        return;
      }
    }
    // With every area in use the selection stays as it was, and no error is raised.
    return;
  }
  if (area < 1 || area > kMaxArea) return;
  select(area);
}

int currentArea() { return session().current; }

// The open table is closed before the new one is opened, so a failed open leaves the area without
// a table.
void DBUSEAREA(std::string_view table) {
  OperationScope op("DBUSEAREA");
  WorkArea& a = currentWorkArea();
  a.close();
  std::unique_ptr<TableFile> t = TableFile::open(std::string(table), session().exclusive);
  if (t) a.attach(std::move(t));
}

void DBCLOSEALL() {
  OperationScope op("DBCLOSEALL");
  WorkSession& s = session();
  // The loop takes in the copy area, so the target of a copy that was broken off is closed too.
  for (int n = 1; n <= kCopyArea; ++n) {
    WorkArea* a = s.areas[static_cast<size_t>(n)].get();
    if (!a || !a->inUse()) continue;
    select(n);  // key blocks of open indexes read the area being closed
    a->close();
  }
  select(1);
}

bool areaInUse() { return currentWorkArea().inUse(); }

void DBGOTOP() {
  OperationScope op("DBGOTOP");
  if (WorkArea* a = usedArea()) a->goTop();
}

void DBGOTO(int64_t recno) {
  OperationScope op("DBGOTO");
  if (WorkArea* a = usedArea()) a->goTo(recno);
}

void DBSKIP(int64_t n) {
  OperationScope op("DBSKIP");
  if (WorkArea* a = usedArea()) a->skip(n);
}

// An area without a table counts as being at the end and raises nothing, so a loop that runs until
// DBEOF() stops there.
bool DBEOF() {
  WorkArea& a = currentWorkArea();
  return !a.inUse() || a.eof();
}

Number RECNO() {
  WorkArea& a = currentWorkArea();
  return Number(a.inUse() ? a.recno() : 0);
}

Number RECCOUNT() {
  WorkArea& a = currentWorkArea();
  return Number(a.inUse() ? a.table().count() : 0);
}

bool FOUND() {
  WorkArea& a = currentWorkArea();
  return a.inUse() && a.found();
}

int FIELDPOS(std::string_view field) {
  WorkArea& a = currentWorkArea();
  return a.inUse() ? a.table().fieldPos(field) : 0;
}

Text FIELDTEXT(std::string_view field) {
  OperationScope op("FIELDGET");
  WorkArea* a = usedArea();
  const int pos = fieldIn(a, field);
  return pos ? a->fieldText(pos) : Text();
}

Number FIELDNUM(std::string_view field) {
  OperationScope op("FIELDGET");
  WorkArea* a = usedArea();
  const int pos = fieldIn(a, field);
  return pos ? a->fieldNum(pos) : Number(0);
}

void FIELDPUT(std::string_view field, std::string_view text) {
  OperationScope op("FIELDPUT");
  WorkArea* a = usedArea();
  if (const int pos = fieldIn(a, field)) a->putText(pos, text);
}

void FIELDPUT(std::string_view field, const char* text) { FIELDPUT(field, std::string_view(text)); }

void FIELDPUT(std::string_view field, const Number& value) {
  OperationScope op("FIELDPUT");
  WorkArea* a = usedArea();
  if (const int pos = fieldIn(a, field)) a->putNum(pos, value);
}

Text FIELDTEXT(int pos) {
  OperationScope op("FIELDGET");
  WorkArea* a = usedArea();
  return validPos(a, pos) ? a->fieldText(pos) : Text();
}

std::string_view FIELDVIEW(int pos) {
  OperationScope op("FIELDGET");
  WorkArea* a = usedArea();
  return validPos(a, pos) ? a->fieldView(pos) : std::string_view();
}

Number FIELDNUM(int pos) {
  OperationScope op("FIELDGET");
  WorkArea* a = usedArea();
  return validPos(a, pos) ? a->fieldNum(pos) : Number(0);
}

void FIELDPUT(int pos, std::string_view text) {
  OperationScope op("FIELDPUT");
  WorkArea* a = usedArea();
  if (validPos(a, pos)) a->putText(pos, text);
}

void FIELDPUT(int pos, const Number& value) {
  OperationScope op("FIELDPUT");
  WorkArea* a = usedArea();
  if (validPos(a, pos)) a->putNum(pos, value);
}

void DBAPPEND() {
  OperationScope op("DBAPPEND");
  if (WorkArea* a = usedArea()) a->append();
}

void DBDELETE() {
  OperationScope op("DBDELETE");
  if (WorkArea* a = usedArea()) a->setDeleted(true);
}

void DBRECALL() {
  OperationScope op("DBRECALL");
  if (WorkArea* a = usedArea()) a->setDeleted(false);
}

bool DELETED() {
  WorkArea& a = currentWorkArea();
  return a.inUse() && a.deleted();
}

void DBPACK() {
  // This scope gives the name with its underscores, which errors raised inside carry unless an
  // outer operation is already named.
  OperationScope op("__DBPACK");
  if (WorkArea* a = usedArea()) a->pack();
}

void DBEVAL(const Action& action, const Condition& condition) {
  OperationScope op("DBEVAL");
  if (WorkArea* a = usedArea()) a->eval(action, condition);
}

void DBLOCATE(const Condition& condition) {
  OperationScope op("__DBLOCATE");
  if (WorkArea* a = usedArea()) a->locate(condition);
}

void DBSETFILTER(const Condition& condition, std::string_view text) {
  OperationScope op("DBSETFILTER");
  if (WorkArea* a = usedArea()) a->setFilter(condition, text);
}

void DBCREATEINDEX(std::string_view name, std::string_view keyText, const KeyBlock& keyBlock) {
  OperationScope op("DBCREATEINDEX");
  if (WorkArea* a = usedArea()) a->createIndex(name, keyText, keyBlock, session().unique);
}

// Does nothing when no table is open, unlike ORDLISTADD, which raises notInUse.
void ORDLISTCLEAR() {
  WorkArea& a = currentWorkArea();
  if (a.inUse()) a.clearIndexes();
}

void ORDLISTADD(std::string_view name) {
  OperationScope op("ORDLISTADD");
  if (WorkArea* a = usedArea()) a->addIndex(name);
}

Text ORDKEYVAL() {
  WorkArea* a = usedArea();
  return a ? a->orderKey() : Text();
}

bool DBSEEK(std::string_view value) {
  OperationScope op("DBSEEK");
  WorkArea* a = usedArea();
  return a && a->seek(value);
}

namespace {
std::atomic<int> g_ownSessions{0};  // while any lives, locks are shared between threads
}  // namespace

// fetch_add returns the count before the call, so only the first session turns lock sharing on.
// The caller owns the result and must put it in its thread's context, since session() looks for it
// there.
WorkSession* openWorkSession() {
  if (g_ownSessions.fetch_add(1) == 0) OsFile::shareLocksAcrossThreads(true);
  return new WorkSession;
}

// Must run on the thread whose context still holds own, because closeAllQuietly closes the tables
// of the calling thread's session. The tables are closed before the delete and before the count
// falls, so lock sharing is still on while they close. The context's pointer is not cleared here.
void endWorkSession(WorkSession* own) {
  closeAllQuietly();
  delete own;
  if (g_ownSessions.fetch_sub(1) == 1) OsFile::shareLocksAcrossThreads(false);
}

void closeAllQuietly() {
  // Must be declared before the close, as it holds errors back only while it is in scope.
  const QuietErrors quiet;
  DBCLOSEALL();
}

}  // namespace av
